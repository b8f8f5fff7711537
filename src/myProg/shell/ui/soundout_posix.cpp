#include "myProg/shell/ui/soundout.h"

#include <QAudioDevice>
#include <QHash>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

struct TSoundOutput::TPlayers {
    QObject* owner;
    QHash<QString, QSoundEffect*> effects;
};

TSoundOutput::TSoundOutput(QObject* owner) : players(new TPlayers{owner, {}}) {}

TSoundOutput::~TSoundOutput() = default;

bool TSoundOutput::present() { return !QMediaDevices::audioOutputs().isEmpty(); }

bool TSoundOutput::play(const QString& resourceName)
{
    if (!present())
        return false;
    QSoundEffect*& effect = players->effects[resourceName];
    if (!effect) {
        effect = new QSoundEffect(players->owner);
        effect->setSource(QUrl(QStringLiteral("qrc:/") + resourceName));
    }
    // Fire and forget: never waited for.
    effect->stop();
    effect->play();
    return true;
}
