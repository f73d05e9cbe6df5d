#pragma once
// Tests of the calendar run in Berlin, whose 2026 clock changes fall on Sunday 29 March (a 23-hour
// day) and Sunday 25 October (a 25-hour day).

#include <QDateTime>
#include <QStringList>
#include <cstdint>
#include <ostream>
#include <string>
#include <cstdlib>
#include <ctime>

namespace tq::teaching::testing {

inline void useBerlinTime() {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
}

inline std::int64_t localMs(int y, int m, int d, int h = 0, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toMSecsSinceEpoch();
}

inline std::string dayText(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

}  // namespace tq::teaching::testing

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}
inline std::ostream& operator<<(std::ostream& os, const QString& text) { return os << text.toStdString(); }
