// The window's sound output: soundout_posix.cpp plays through Qt Multimedia, soundout_win.cpp
// through the system's wave output.
#pragma once

#include <QString>

#include <memory>

class QObject;

class TSoundOutput {
public:
    explicit TSoundOutput(QObject* owner);
    ~TSoundOutput();
    TSoundOutput(const TSoundOutput&) = delete;
    TSoundOutput& operator=(const TSoundOutput&) = delete;

    // True when the system has an audio output. The sound library is asked only here, at the
    // first sound, never at start-up.
    static bool present();
    // Starts the WAVE resource ":/<name>" and returns at once; a sound still playing is
    // restarted. False when there is no output to play it on.
    bool play(const QString& resourceName);

private:
    struct TPlayers;
    std::unique_ptr<TPlayers> players;
};
