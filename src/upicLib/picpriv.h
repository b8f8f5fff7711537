// Helpers shared by the programmer's layers: trace lines, hex texts, developer mode.
#pragma once

#include "upicLib/pic.h"
#include "utLib/fmt.h"

#include <concepts>

namespace picpriv {

void log(const QString& line);
inline bool traced(qint32 bit) { return (picCfg().logLevel & bit) != 0; }
inline void trace(qint32 bit, const QString& line) { if (traced(bit)) log(line); }
// The line is made only when its trace bit is on: the lines of shifts, SIX and packet words
// would otherwise cost a string every few pin changes.
template <std::invocable F>
void trace(qint32 bit, F&& line)
{
    if (traced(bit))
        log(line());
}
bool devMode();

inline QString hex(quint64 v, int digits) { return FMT_Hex(v, digits); }
inline QString hex0x(quint64 v, int digits) { return FMT_Hex0x(v, digits); }
inline QString boolText(bool b) { return NUM_BoolText(b); }
inline QString bytesHex(const QByteArray& bytes) { return FMT_BytesToHex(bytes); }
inline QString durationMs(quint32 ms) { return FMT_Duration(ms, true); }

// The chip table back to its built-in rows (the unit's reset).
void dropAddedChips();

// The CBUS byte every sequence starts from: the last one queued, else the link's stored value.
quint8 storedBus();

// A programming step: while one is open, pin calls queue (picBusFlush); the outermost one sends
// what is left when it ends.
class TPinStep {
public:
    TPinStep();
    ~TPinStep();
    TPinStep(const TPinStep&) = delete;
    TPinStep& operator=(const TPinStep&) = delete;
};

// A pin read whose value lands in dst at the next flush (at once when nothing is queued).
void readLater(quint8& dst);

// A REGOUT whose 16 PGD levels land in levels[0..15] at the next flush, and the VISI value they
// give: a run of reads whose values decide nothing until the end goes out in one queue.
void regoutLater(quint8* levels);
quint16 regoutValue(const quint8* levels);

// The waits of the programmer: what is queued goes out first, so the wait counts from there.
void waitMicros(qint64 micros);
void waitMillis(quint32 millis);

} // namespace picpriv
