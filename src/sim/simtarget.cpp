#include "sim/simtarget.h"

namespace {
constexpr int MaxSteps = 100000;
}

void SIM_RunTarget(TSimTarget& target, qint64 tNs, const std::function<qint64()>& nextByteEndNs,
                   const std::function<QByteArray(qint64 upToNs, qint64& lastEndNs)>& takeBytes)
{
    qint64 lastEvent = std::numeric_limits<qint64>::min();
    for (int step = 0; step < MaxSteps; ++step) {
        const qint64 delivery = nextByteEndNs();
        qint64 event = target.nextEventNs();
        if (event <= lastEvent)   // a target that reports a time already served is not asked again
            event = std::numeric_limits<qint64>::max();
        if (delivery <= tNs && delivery <= event) {
            // Every byte due by the next thing the target does goes in one piece.
            qint64 end = delivery;
            const QByteArray chunk = takeBytes(std::min(tNs, event), end);
            target.advanceTo(end);
            if (!chunk.isEmpty())
                target.uartReceive(chunk, end);
        } else if (event <= tNs) {
            target.advanceTo(event);
            lastEvent = event;
        } else {
            break;
        }
    }
    target.advanceTo(tNs);
}
