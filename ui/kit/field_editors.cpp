/*
 * Formats and parses the values behind the duration, date, time and money fields, and works out
 * the day grid of the date picker. The free functions hold the logic and use std::optional for
 * missing values. FieldFormats wraps them for QML, where a negative number stands for "none" in
 * both directions. Dates are handled as local calendar days and passed as the milliseconds at
 * which the day starts.
 */
#include "kit/field_editors.h"

#include <QDateTime>
#include <QLocale>

#include "foundation/date_formats.h"
#include "foundation/money_format.h"
#include "kit/time_entry.h"

namespace tq::kit {

// Below an hour the text is in minutes, such as "45 min". From 60 on it splits: 95 gives "1h 35m",
// and 120 gives "2h" because a zero rest is dropped.
QString fmtMinutes(int minutes) {
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min");
  const int rest = minutes % 60;
  QString text = QString::number(minutes / 60) + u'h';
  if (rest > 0) text += u' ' + QString::number(rest) + u'm';
  return text;
}

// Both bounds are inclusive: 45 to 60 gives 45 and 60. A range that contains no preset gives an
// empty list.
QList<int> durationPresets(int min, int max) {
  QList<int> out;
  for (int preset : {30, 45, 60, 90})
    if (preset >= min && preset <= max) out << preset;
  return out;
}

QString fmtFieldDate(std::int64_t ms) {
  const QDate date = QDateTime::fromMSecsSinceEpoch(ms).date();
  const QString localized = foundation::fmtLocaleDate(QLocale::system(), date, QStringLiteral("d MMM yyyy"));
  // The locale text can be empty; the date is then put together by hand in the same day, month,
  // year order.
  if (!localized.isEmpty()) return localized;
  return QStringLiteral("%1 %2 %3").arg(date.day()).arg(foundation::shortMonthName(date.month())).arg(date.year());
}

namespace {

std::int64_t dayStartOf(const QDate& date) { return date.startOfDay().toMSecsSinceEpoch(); }
QDate dayOf(std::int64_t ms) { return QDateTime::fromMSecsSinceEpoch(ms).date(); }
// Zero is a valid time, so only negative values mean "none". An instant before 1970 therefore
// cannot be passed through here.
std::optional<std::int64_t> noneIfNegative(double ms) {
  return ms >= 0 ? std::optional(static_cast<std::int64_t>(ms)) : std::nullopt;
}

}  // namespace

// Builds six full weeks, starting on firstDay (1 is Monday, 7 is Sunday). An invalid year or month
// gives no cells.
std::vector<DayCell> monthGrid(int year, int month, int firstDay, std::optional<std::int64_t> minMs,
                               std::optional<std::int64_t> maxMs) {
  const QDate first(year, month, 1);
  if (!first.isValid()) return {};
  // Days shown from the previous month. A month starting on Wednesday (3) in a Monday week gives
  // (3 - 1 + 7) % 7 = 2; adding 7 keeps the value from going negative.
  const int lead = (first.dayOfWeek() - firstDay + 7) % 7;
  const std::optional<QDate> lo = minMs ? std::optional(dayOf(*minMs)) : std::nullopt;
  const std::optional<QDate> hi = maxMs ? std::optional(dayOf(*maxMs)) : std::nullopt;
  std::vector<DayCell> cells;
  cells.reserve(42);
  // At most 6 leading days plus 31 make 37, so 42 cells hold any month and the grid keeps its
  // height. addDays steps by calendar day, so clock changes do not shift a cell.
  for (QDate d = first.addDays(-lead); cells.size() < 42; d = d.addDays(1)) {
    DayCell c;
    c.ms = dayStartOf(d);
    c.day = d.day();
    c.inMonth = d.month() == month;
    // Limits are compared as days, so a minimum at 15:00 still leaves that whole day enabled.
    c.enabled = (!lo || d >= *lo) && (!hi || d <= *hi);
    cells.push_back(c);
  }
  return cells;
}

std::int64_t pickerStartDay(std::optional<std::int64_t> value, std::optional<std::int64_t> defaultDate,
                            std::int64_t nowMs, std::optional<std::int64_t> minMs, std::optional<std::int64_t> maxMs) {
  // The current value wins over the default, and the default over today. The minimum is applied
  // last, so it prevails if the limits contradict each other.
  QDate d = dayOf(value ? *value : defaultDate ? *defaultDate : nowMs);
  if (maxMs && d > dayOf(*maxMs)) d = dayOf(*maxMs);
  if (minMs && d < dayOf(*minMs)) d = dayOf(*minMs);
  return dayStartOf(d);
}

// Text for editing, without needless decimals: 1250 gives "12.5" and 1200 gives "12". The zeros
// stop at the point, so 1000 becomes "10" and not "1".
QString moneyTypingText(std::int64_t cents) {
  QString text = QString::number(static_cast<double>(cents) / 100, 'f', 2);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text;
}

const QList<Currency>& CURRENCIES() {
  static const QList<Currency> all = {{"EUR", "€"},  {"USD", "$"},  {"GBP", "£"},  {"CHF", "CHF"}, {"CAD", "C$"},
                                      {"AUD", "A$"}, {"JPY", "¥"}, {"SEK", "kr"}, {"BRL", "R$"}};
  return all;
}

QString currencySymbol(const QString& code) {
  for (const Currency& c : CURRENCIES())
    if (code == QLatin1String(c.code)) return QString::fromUtf8(c.symbol);
  // An unknown code stands in for its own symbol, so an amount is still labelled.
  return code;
}

QVariantList FieldFormats::durationPresets(int min, int max) const {
  QVariantList out;
  for (int p : kit::durationPresets(min, max)) out << p;
  return out;
}

QString FieldFormats::fmtTime(int minutes) const { return foundation::fmtTime(minutes); }

// -1 reports text that is not a time, since 0 is midnight.
int FieldFormats::parseTimeLoose(const QString& text) const { return kit::parseTimeLoose(text).value_or(-1); }

QString FieldFormats::fmtMoney(double cents, const QString& currency) const { return foundation::fmtMoney(cents, currency); }

double FieldFormats::parseMoney(const QString& text) const {
  const auto cents = foundation::parseMoney(text);
  return cents ? static_cast<double>(*cents) : -1;
}

double FieldFormats::localDayStart(double ms) const {
  return static_cast<double>(foundation::startOfDay(static_cast<std::int64_t>(ms)));
}

QVariantList FieldFormats::monthCells(int year, int month, double minMs, double maxMs) const {
  QVariantList out;
  for (const DayCell& c : monthGrid(year, month, firstDayOfWeek(), noneIfNegative(minMs), noneIfNegative(maxMs)))
    out << QVariantMap{{"ms", static_cast<double>(c.ms)}, {"day", c.day}, {"inMonth", c.inMonth}, {"enabled", c.enabled}};
  return out;
}

double FieldFormats::pickerStartDay(double valueMs, double defaultMs, double minMs, double maxMs) const {
  return static_cast<double>(kit::pickerStartDay(noneIfNegative(valueMs), noneIfNegative(defaultMs),
                                                 QDateTime::currentMSecsSinceEpoch(), noneIfNegative(minMs),
                                                 noneIfNegative(maxMs)));
}

QString FieldFormats::monthTitle(int year, int month) const {
  return QLocale::system().toString(QDate(year, month, 1), QStringLiteral("MMMM yyyy"));
}

QStringList FieldFormats::weekdayNames() const {
  QStringList out;
  const QLocale locale = QLocale::system();
  // The short names: some locales (C among them) give digits as their narrow names.
  for (int i = 0; i < 7; ++i) out << locale.dayName((firstDayOfWeek() - 1 + i) % 7 + 1, QLocale::ShortFormat);
  return out;
}

int FieldFormats::firstDayOfWeek() const { return static_cast<int>(QLocale::system().firstDayOfWeek()); }

QVariantList FieldFormats::currencies() const {
  QVariantList out;
  for (const Currency& c : CURRENCIES())
    out << QVariantMap{{"code", QString::fromLatin1(c.code)}, {"symbol", QString::fromUtf8(c.symbol)}};
  return out;
}

}  // namespace tq::kit
