/*
 * Writes a cent amount as text with its currency symbol and reads typed amounts back into cents,
 * the latter from the digits alone so that no floating-point rounding enters.
 */
#include "foundation/money_format.h"

#include <QRegularExpression>
#include <cmath>

#include "base/js_json.h"

namespace tq::foundation {

namespace {
QString symbolOf(const QString& currency) {
  if (currency == QLatin1String("EUR")) return QStringLiteral("\u20AC");
  if (currency == QLatin1String("USD")) return QStringLiteral("$");
  if (currency == QLatin1String("GBP")) return QStringLiteral("\u00A3");
  if (currency == QLatin1String("CHF")) return QStringLiteral("CHF ");
  if (currency == QLatin1String("AUD")) return QStringLiteral("A$");
  // A code not listed above stands for itself: 3000 cents in SEK give "SEK 30".
  return currency + QLatin1Char(' ');
}
}  // namespace

QString fmtMoney(std::optional<double> cents, const QString& currency) {
  if (!cents) return QStringLiteral("\u2014");
  double amount = *cents / 100;
  // 1999 cents make 19.99, shown with two decimals; 500 make 5, shown without.
  bool whole = std::isfinite(amount) && amount == std::trunc(amount);
  QString number = whole || !std::isfinite(amount) ? QString::fromStdString(jsNumber(amount))
                                                   : QString::number(amount, 'f', 2);
  return symbolOf(currency) + number;
}

std::optional<std::int64_t> parseMoney(const QString& text) {
  QString t = text;
  qsizetype comma = t.indexOf(QLatin1Char(','));
  // Only the first comma becomes a point, so "1,234.50" turns into "1.234.50" and fails the
  // pattern.
  if (comma >= 0) t[comma] = QLatin1Char('.');
  static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+)(?:\\.([0-9]{0,2}))?\\s*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  auto match = pattern.match(t);
  if (!match.hasMatch()) return std::nullopt;
  // Counted in whole digits, so 0.29 is 29 cents and not 28.999… rounded.
  QString units = match.captured(1);
  while (units.size() > 1 && units.startsWith(QLatin1Char('0'))) units.remove(0, 1);
  // Fifteen digits times 100 stay far below the limit of a 64-bit integer, so the sum below cannot
  // overflow.
  if (units.size() > 15) return std::nullopt;
  // Padded on the right: "5" means 50 cents, and an empty fraction means 0.
  QString fraction = match.captured(2).leftJustified(2, QLatin1Char('0'));
  return units.toLongLong() * 100 + fraction.toLongLong();
}

}  // namespace tq::foundation
