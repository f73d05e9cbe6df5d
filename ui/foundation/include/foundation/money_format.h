#pragma once
// Money as whole cents with a three-letter currency code: teaching mode's fees and the kit's money
// fields. Pure; any thread.

#include <QString>
#include <cstdint>
#include <optional>

namespace tq::foundation {

// "—" for no amount; else the currency's symbol and cents / 100, whole without decimals, otherwise
// with two: fmtMoney(1250) -> "€12.50", fmtMoney(3000, "CHF") -> "CHF 30".
QString fmtMoney(std::optional<double> cents, const QString& currency = QStringLiteral("EUR"));
// Whole cents of "12,5", "12.50" (1250) or "12." (1200); nothing for a sign, a thousands separator or
// three decimals.
std::optional<std::int64_t> parseMoney(const QString& text);

}  // namespace tq::foundation
