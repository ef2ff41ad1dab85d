/*
 * GoogleTest finds these PrintTo overloads by argument-dependent lookup, so they stand in the
 * global namespace, where the Qt types are declared.
 */
#pragma once
// Readable GoogleTest output for Qt values.

#include <QString>
#include <QStringList>
#include <QUuid>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QUuid& u, std::ostream* os) { *os << u.toString().toStdString(); }
