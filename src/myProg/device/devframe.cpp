// Frame building and the process-wide protocol state.
#include "myProg/device/devframe.h"

TDEV_PROTOCOL devframe_detail::protocol;

void DEV_ResetProtocol() { devframe_detail::protocol = TDEV_PROTOCOL(); }

void DEV_SetNextTimeout(qint32 ms) { devframe_detail::protocol.nextTimeout = ms; }

QByteArray DEV_BuildFrame(int command, int value, const QByteArray& payload)
{
    QByteArray frame;
    frame.reserve(7 + payload.size());
    frame.append(char(DEV_FrameStart));
    frame.append(char(0));
    frame.append(char(0));
    BIN_PutLE(frame, 2, quint32(value) & 0xFFFF);
    frame.append(payload);
    frame.append(char(0));
    frame.append(char(DEV_FrameEnd));
    const qsizetype len = frame.size();
    frame[1] = char(len & 0xFF);
    frame[2] = char((command & 0x3F) | ((len >> 2) & 0xC0));
    quint8 sum = 0;
    for (char c : std::as_const(frame))
        sum = quint8(sum + quint8(c));
    frame[len - 2] = char(quint8(0 - sum));
    return frame;
}
