// What the simulated line and controller were busy with, as stretches of time on the clock: the
// UART bytes on the line (either direction), the bridge's latency timer holding the device's
// answers back, and the controller's own work. Work the controller does while bytes travel or
// wait in the bridge costs no time of its own; the figures say how much of it did, so a bound
// made of these parts counts every moment once.
//
// Recording is switched on by whoever wants the figures (a benchmark run), for a stretch of time:
// a device served for days would otherwise collect stretches without end.
#pragma once

#include <QtGlobal>

#include <vector>

class TSimActivity {
public:
    enum class Kind { Line, Latency, Controller };

    void add(Kind kind, qint64 fromNs, qint64 toNs);

    // The figures of the recorded stretches inside [fromNs, toNs).
    struct TFigures {
        qint64 lineNs = 0;           // the line busy in either direction
        qint64 latencyNs = 0;        // the latency timer holding answers while the line was quiet
        qint64 workNs = 0;           // the controller's work in all
        qint64 exposedWorkNs = 0;    // of it, the work while the line was quiet and nothing was held
        qint64 busyNs() const { return lineNs + latencyNs + exposedWorkNs; }
    };
    TFigures figures(qint64 fromNs, qint64 toNs) const;

    struct TStretch {
        qint64 from, to;
    };

private:
    std::vector<TStretch> line, latency, work;
};
