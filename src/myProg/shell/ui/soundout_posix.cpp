#include "myProg/shell/ui/soundout.h"

#include "utLib/envfacts.h"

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

// Qt Multimedia reports a sound server it cannot reach on standard error, so it is asked only
// where the system has a sound device at all.
bool TSoundOutput::present() { return ENVF_SoundOutput() && !QMediaDevices::audioOutputs().isEmpty(); }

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
