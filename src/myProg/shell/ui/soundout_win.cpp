#include "myProg/shell/ui/soundout.h"

#include <QFile>
#include <QHash>

#include <windows.h>
#include <mmsystem.h>

struct TSoundOutput::TPlayers {
    // The system plays from these bytes while the call has long returned: they live as long as
    // the output.
    QHash<QString, QByteArray> waves;
};

TSoundOutput::TSoundOutput(QObject*) : players(new TPlayers) {}

TSoundOutput::~TSoundOutput()
{
    // Stops a sound still playing from memory that is about to go.
    PlaySoundW(nullptr, nullptr, 0);
}

bool TSoundOutput::present() { return waveOutGetNumDevs() > 0; }

bool TSoundOutput::play(const QString& resourceName)
{
    if (!present())
        return false;
    QByteArray& wave = players->waves[resourceName];
    if (wave.isEmpty()) {
        QFile f(QStringLiteral(":/") + resourceName);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        wave = f.readAll();
    }
    // A new sound ends the one playing, as a restart does.
    return PlaySoundW(reinterpret_cast<LPCWSTR>(wave.constData()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}
