// Helpers shared by the programmer's layers: trace lines, hex texts, developer mode.
#pragma once

#include "upicLib/pic.h"

namespace picpriv {

void log(const QString& line);
inline bool traced(qint32 bit) { return (picCfg().logLevel & bit) != 0; }
inline void trace(qint32 bit, const QString& line) { if (traced(bit)) log(line); }
bool devMode();

inline QString hex(quint64 v, int digits) { return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0')); }
inline QString hex0x(quint64 v, int digits) { return QStringLiteral("0x") + hex(v, digits); }
inline QString boolText(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
QString bytesHex(const QByteArray& bytes);
QString durationMs(quint32 ms);

// The link's stored CBUS byte: every sequence starts from it.
quint8 storedBus();

} // namespace picpriv
