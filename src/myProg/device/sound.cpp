/*
 * Maps sound numbers to resource names and plays them, with the system beep standing in for
 * numbers that have no name. SND_Result reduces an outcome to one of two fixed numbers and goes
 * through SND_Play like other callers.
 */
#include "myProg/device/sound.h"

#include "utLib/env.h"
#include "utLib/uiview.h"

#include <array>

namespace {
// The position is the sound number, so inserting or sorting names would change what the SND_Num
// constants play: 30 is SND_KEY, 21 is SND_DUCK.
constexpr std::array<const char*, SND_Count> soundNames{
    "SND_ALRIGHT", "SND_ARCADE", "SND_ATTENTION", "SND_BEBEEP", "SND_BLRP", "SND_BLUBB",
    "SND_BLZZ", "SND_BOINK", "SND_BUTTON", "SND_CLAVES", "SND_PHONEBEEP", "SND_CONSOLEUP",
    "SND_CRICKET1", "SND_CRICKET2", "SND_CROW", "SND_CUCKOO", "SND_DADI", "SND_DIDA",
    "SND_DIDELDI", "SND_DOI", "SND_DRIP", "SND_DUCK", "SND_EEEP", "SND_EXOTIC", "SND_FACE",
    "SND_FDL", "SND_FIDDEL", "SND_GLUCK", "SND_GUITAR", "SND_HONKHONK", "SND_KEY", "SND_KLING",
    "SND_KNISTER", "SND_LASER", "SND_MEEPMEEP", "SND_PENALTY", "SND_PITY", "SND_POPP",
    "SND_SLIDEDN", "SND_SLIDEIP", "SND_SLIDEDNUP", "SND_START", "SND_STOP", "SND_STRINGBRK",
    "SND_SYNTH", "SND_TICK", "SND_TRUMPET", "SND_WOING", "SND_YEEHAA", "SND_STICKS", "SND_CLICK",
    "SND_SONAR", "SND_FASTSONAR", "SND_DOINK", "SND_GIGI", "SND_NEIN", "SND_WIIP", "SND_HOE",
    "SND_MEOW", "SND_DONKEY", "SND_BLOED", "SND_NENENE", "SND_SCHEISSTAG",
};
} // namespace

QString SND_Name(int n)
{
    if (n < 0 || n >= SND_Count)
        return QString();
    return QString::fromLatin1(soundNames[size_t(n)]);
}

void SND_Play(int n)
{
    // 158 plays sound 30, and -1 becomes 127 and beeps. After the mask the number cannot be
    // negative, so only the upper bound needs a test.
    n &= 0x7F;
    if (n >= SND_Count) {
        UI_View().beep();
        return;
    }
    SND_PlayResource(SND_Name(n));
}

void SND_Result(bool ok) { SND_Play(ok ? SND_NumSuccess : SND_NumFailure); }
