#pragma once
// Readable failure output for Qt strings in the PDF engine's tests.

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << "\" (hex " << b.toHex().toStdString() << ')'; }
