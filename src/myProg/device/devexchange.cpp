// One request-reply exchange with the running firmware: drain stale input, send, wait for the
// reply under the deadline rules, check it, and leave the trace lines in the protocol log.
#include "myProg/device/devframe.h"
#include "usLib/serobj.h"
#include "utLib/clock.h"
#include "utLib/env.h"
#include "utLib/fmt.h"
#include "utLib/log.h"

namespace {

constexpr qint64 NsPerMs = 1'000'000;

QString traceText(const char* tag, qsizetype len, const QByteArray& bytes, const QDateTime& at = FMT_Now())
{
    return FMT_LogStamp(at) + QLatin1String(tag) + FMT_Hex(quint64(len), 3) + QStringLiteral(") ")
           + FMT_BytesToHex(bytes);
}

quint8 byteSum(const QByteArray& b)
{
    quint8 sum = 0;
    for (char c : b)
        sum = quint8(sum + quint8(c));
    return sum;
}

// Result code of a non-empty receive buffer against the request, in the order of the checks.
qint32 checkReply(const QByteArray& buf, qint32 announced, quint8 startByte, quint8 endByte, int command)
{
    if (quint8(buf[0]) != startByte)
        return DEV_ERR_START;
    if (buf.size() < 3 || buf.size() != announced)
        return DEV_ERR_LENGTH;
    if (quint8(buf[buf.size() - 1]) != endByte)
        return DEV_ERR_END;
    if ((quint8(buf[2]) & 0x3F) != ((command ^ 0x20) & 0x3F))
        return DEV_ERR_COMMAND;
    if (byteSum(buf) != 0)
        return DEV_ERR_CHECKSUM;
    return DEV_OK;
}

// Receives one frame into buf until it is whole or the deadline passes (once its header is in,
// 5 ms per announced byte instead); returns the announced length (-1: no header).
qint32 receiveFrame(qint64 deadline, quint8 startByte, QByteArray& buf)
{
    TClock& clock = TIM_Clock();
    qint32 announced = -1;
    while (clock.nowNs() < deadline) {
        const qint32 n = serGetRxBytes();
        if (n <= 0) {
            // Sleeps until bytes come or the deadline passes; false also when the link is
            // gone, which must not turn into a spinning loop.
            if (!serWaitRx(deadline))
                break;
            continue;
        }
        const QByteArray chunk = serRx(n);
        if (chunk.isEmpty())
            continue;
        const bool wasEmpty = buf.isEmpty();
        buf.append(chunk);
        if (wasEmpty) {
            // Resynchronise on the first chunk only; later bytes all count.
            const qsizetype at = buf.indexOf(char(startByte));
            buf.remove(0, at < 0 ? buf.size() : at);
        }
        if (buf.size() >= 3 && announced < 0) {
            announced = (quint8(buf[2]) & 0xC0) * 4 + quint8(buf[1]);
            deadline = clock.nowNs() + qint64(announced) * DEV_MsPerAnnouncedByte * NsPerMs;
        }
        if (announced > 0 && buf.size() >= announced)
            break;
    }
    return announced;
}

} // namespace

TDEV_EXCHANGE DEV_Exchange(const QByteArray& frame, qint32 timeoutMs)
{
    TDEV_PROTOCOL& protocol = devframe_detail::protocol;
    TDEV_EXCHANGE x;
    x.result = DEV_ERR_NOREPLY;
    const bool trace = devTrace;
    const quint8 startByte = frame.isEmpty() ? DEV_FrameStart : quint8(frame.front());
    const quint8 endByte = frame.isEmpty() ? DEV_FrameEnd : quint8(frame.back());
    const int command = frame.size() > 2 ? quint8(frame[2]) : 0;

    // A late reply to an earlier request must never satisfy this one.
    const qint32 stale = serGetRxBytes();
    if (stale > 0) {
        const QByteArray dropped = serRx(stale);
        if (ENV_Devl())
            LOG_Write(QStringLiteral("ROTZ: ") + FMT_BytesToHex(dropped));
    }

    serTx(frame);   // its success flag tells nothing the reply would not
    // The frames' hex texts are made only for the trace or an error report; the send time is kept
    // for the latter.
    const QDateTime txAt = FMT_Now();
    if (trace)
        LOG_Write(traceText(" tx:(", frame.size(), frame, txAt));

    TClock& clock = TIM_Clock();
    qint32 timeout = timeoutMs != 0 ? timeoutMs : protocol.nextTimeout;
    protocol.nextTimeout = 0;
    if (timeout == 0)
        timeout = DEV_DefaultTimeoutMs;

    if (timeout < 0) {
        x.result = DEV_OK;   // send-only
    } else {
        QByteArray& buf = x.raw;
        const qint32 announced = receiveFrame(clock.nowNs() + qint64(timeout) * NsPerMs, startByte, buf);
        const QDateTime rxAt = FMT_Now();
        if (trace)
            LOG_Write(traceText(" rx:(", buf.size(), buf, rxAt));
        if (!buf.isEmpty()) {
            x.result = checkReply(buf, announced, startByte, endByte, command);
            if (x.result == DEV_OK) {
                x.reply = buf.mid(3, buf.size() - 5);
                if (trace)
                    LOG_Write(traceText(" rl:(", x.reply.size(), x.reply));
            }
        }
        if (x.result != DEV_OK) {
            if (trace)
                LOG_Write(QStringLiteral(" ERROR: ") + QString::number(x.result));
            LOG_Write(QStringLiteral("ETX: ") + traceText(" tx:(", frame.size(), frame, txAt));
            LOG_Write(QStringLiteral("ERX: ") + traceText(" rx:(", buf.size(), buf, rxAt));
        }
    }
    protocol.lastError = x.result;
    return x;
}

QByteArray DEV_Request(int command, int value, const QByteArray& payload, qint32 timeoutMs)
{
    return DEV_Exchange(DEV_BuildFrame(command, value, payload), timeoutMs).reply;
}

namespace {

// Waits up to the default time-out for one more reply frame and drops it once it is whole.
void dropOneMoreReply()
{
    QByteArray buf;
    receiveFrame(TIM_Clock().nowNs() + qint64(DEV_DefaultTimeoutMs) * NsPerMs, DEV_FrameStart, buf);
    if (ENV_Devl() && !buf.isEmpty())
        LOG_Write(QStringLiteral("ROTZ: ") + FMT_BytesToHex(buf));
}

} // namespace

QByteArray DEV_RequestRead(int command, int value, const QByteArray& payload)
{
    const QByteArray frame = DEV_BuildFrame(command, value, payload);
    TDEV_EXCHANGE x = DEV_Exchange(frame);
    if (x.result >= DEV_ERR_NOREPLY && x.result <= DEV_ERR_CHECKSUM) {
        // The repeat goes out at once: a reply to the first request that is only late answers it
        // as well, being the reply to the same request. Then two replies may be on their way, and
        // the one still to come is waited for (until it is whole, or for a time-out) so that it
        // never meets the next request. A device that sent nothing to either stays silent.
        const bool secondReplyDue = x.result == DEV_ERR_NOREPLY;
        x = DEV_Exchange(frame);
        if (secondReplyDue && x.result == DEV_OK)
            dropOneMoreReply();
    }
    return x.reply;
}
