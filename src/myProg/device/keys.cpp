#include "myProg/device/keys.h"

#include "myProg/device/devframe.h"
#include "utLib/fmt.h"
#include "utLib/uiview.h"

quint32 KEY_Flags = 0;

namespace {
void skip(QByteArray& s, int n) { s.remove(0, qMin<qsizetype>(n, s.size())); }

struct TKEY_STATE {
    // Keys pressed since the last mask went out: a click shorter than a poll period is still
    // sent once, held until then.
    quint32 clicked = 0;
};

TKEY_STATE& keys()
{
    static TKEY_STATE s;
    return s;
}
} // namespace

void KEY_Down(int n)
{
    if (n >= 0 && n < 6) {
        KEY_Flags |= 1u << n;
        keys().clicked |= 1u << n;
    }
}

void KEY_Up(int n)
{
    if (n >= 0 && n < 6)
        KEY_Flags &= ~(1u << n);
}

// Values not listed are grey, among them the 0 that KEY_HandleStatus uses for a key without a
// state byte.
quint32 KEY_StateColour(quint8 state)
{
    switch (state) {
    case 16: case 17: return CLR_Lime;
    case 32: case 33: return CLR_Yellow;
    case 48: case 49: return CLR_Green;
    case 128: return CLR_Red;
    default: return CLR_Grey;
    }
}

quint32 KEY_LedColour(quint8 ledState)
{
    static constexpr quint32 colours[4] = {CLR_Silver, CLR_Lime, CLR_Red, CLR_Orange};
    // The mask keeps the index within the table: 6 & 3 is 2, which is red.
    return colours[ledState & 3];
}

void KEY_ShowState(const QString& shape, bool flagA, quint8 state, bool flagB)
{
    TView& view = UI_View();
    view.setProp(shape, TViewProp::PenWidth, flagA ? 3 : 1);
    view.setProp(shape, TViewProp::BrushColor, KEY_StateColour(state));
    view.setProp(shape, TViewProp::PenColor, flagB ? CLR_Red : CLR_Black);
}

void KEY_PollStatus()
{
    KEY_HandleStatus(DEV_Request(DEV_CMD_STATE, 0x0100, BIN_MakeLE(4, 128)));
}

void KEY_HandleStatus(QByteArray s)
{
    if (BIN_GetU(s, 4) != KEY_StatusTag)
        return;   // a wrong record or a failed exchange: nothing this tick, not even the keys
    skip(s, 4 + 1 + 1);
    const quint8 led = quint8(BIN_GetU(s, 1));
    skip(s, 1 + 2);
    const quint32 flagsA = BIN_GetU(s, 1);
    const quint32 flagsB = BIN_GetU(s, 1);
    const QByteArray states = BIN_GetCounted(s, 0);
    QByteArray counters = BIN_GetCounted(s, 0);
    skip(counters, 1 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 4);
    const quint32 seconds = BIN_GetU(counters, 4);
    UI_Caption(QStringLiteral("LB_DevHrs"), FMT_OperatingTime(seconds, 7));

    if (KEY_Flags != 0 || keys().clicked != 0) {
        const quint32 mask = (KEY_Flags | keys().clicked) & 0x3F;
        keys().clicked = 0;
        DEV_Request(DEV_CMD_KEYS, 0x0102, BIN_MakeLE(1, mask));
        if (mask != 0)
            KEY_Flags |= KEY_SentFlag;
        else
            KEY_Flags &= ~KEY_SentFlag;
    }
    UI_Brush(QStringLiteral("SHP_SysLED"), KEY_LedColour(led));
    for (int n = 0; n < 6; ++n) {
        // The n+1-th byte (counted from 1) belongs to key n.
        const quint8 state = n < states.size() ? quint8(states[n]) : 0;
        KEY_ShowState(QStringLiteral("SHP_KeyT%1").arg(n), flagsA & (1u << n), state, flagsB & (1u << n));
    }
}

void KEY_Reset()
{
    KEY_Flags = 0;
    keys() = TKEY_STATE();
}
