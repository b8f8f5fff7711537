// Readable gtest output for Qt text types.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// gtest finds PrintTo by argument-dependent lookup, so these overloads must stay in the global
// namespace beside the Qt types, or failures would print raw elements.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << "{";
    for (const QString& s : l)
        *os << "\n  \"" << s.toStdString() << '"';
    *os << " }";
}
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << "hex " << b.toHex().toStdString(); }
