// The six on-screen keys and the status poll: held keys go to the device as a mask on every tick,
// the device's key states, LEDs and operating hours come back and are shown.
#pragma once

#include <QByteArray>
#include <QString>

inline constexpr quint32 KEY_SentFlag = 0x1000;   // a mask other than 0 went out, its release not yet
inline constexpr quint32 KEY_StatusTag = 0x19670006;

// Bits 0x01..0x20: key T0..T5 held on screen; KEY_SentFlag.
extern quint32 KEY_Flags;

void KEY_Down(int n);
void KEY_Up(int n);

// One status step of the device cycle.
void KEY_PollStatus();
// The status step on a reply already at hand (the request is the caller's).
void KEY_HandleStatus(QByteArray status);

// Border width, fill and border colour of a key shape.
void KEY_ShowState(const QString& shape, bool flagA, quint8 state, bool flagB);
quint32 KEY_StateColour(quint8 state);   // 0xBBGGRR
quint32 KEY_LedColour(quint8 ledState);  // 0xBBGGRR

void KEY_Reset();
