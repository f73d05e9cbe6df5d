/*
 * Reads a typed time of day into minutes after midnight, from 0 to 1439, or nothing when the text
 * does not fit.
 */
#include "kit/time_entry.h"

#include <QRegularExpression>

#include "foundation/date_formats.h"

namespace tq::kit {

std::optional<int> parseTimeLoose(const QString& text) {
  QString t = text.trimmed().toLower();
  t.remove(QRegularExpression(QStringLiteral("\\s")));
  QString suffix;
  if (t.endsWith(QLatin1String("am")) || t.endsWith(QLatin1String("pm"))) {
    suffix = t.right(2);
    t.chop(2);
  }
  if (t.isEmpty()) return std::nullopt;
  std::optional<int> minutes;
  static const QRegularExpression hoursOnly(QStringLiteral("^\\d{1,2}$"));
  if (hoursOnly.match(t).hasMatch()) minutes = t.toInt() * 60;
  else minutes = foundation::parseTime(t);
  if (!minutes) return std::nullopt;
  if (!suffix.isEmpty()) {
    const int hour = *minutes / 60;
    if (hour > 12) return std::nullopt;
    // 12 counts as 0 before the pm half is added: 12am gives 0, 12pm gives 720 and 7pm gives 19 *
    // 60 = 1140.
    minutes = (hour % 12 + (suffix == QLatin1String("pm") ? 12 : 0)) * 60 + *minutes % 60;
  }
  // A bare 24 gives 1440 and is refused here.
  if (*minutes < 0 || *minutes > 1439) return std::nullopt;
  return minutes;
}

}  // namespace tq::kit
