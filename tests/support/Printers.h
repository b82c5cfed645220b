// Readable failure messages for Qt strings in test output.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}
// So that a failing check can add the texts it looked at: `<< warnings`.
inline std::ostream& operator<<(std::ostream& os, const QStringList& l) {
    PrintTo(l, &os);
    return os;
}
