// The program's sounds: 63 WAVE resources by number, played without waiting; a number outside the
// table, or no audio output, gives the system beep.
#pragma once

#include <QString>

inline constexpr int SND_Count = 63;

// Sound numbers the program uses.
enum : int {
    SND_NumUpdate = 17,         // the update run's end
    SND_NumKey = 30,            // the update run's error restart
    SND_NumFailure = 21,
    SND_NumSecondStart = 23,
    SND_NumSuccess = 30,
    SND_NumLogRestarted = 32,
    SND_NumNothingDropped = 47,
};

// Resource name of sound n (0..62), "" outside the table.
QString SND_Name(int n);

// Only the low 7 bits of the number count.
void SND_Play(int n);

// Success sound 30, failure sound 21.
void SND_Result(bool ok);
