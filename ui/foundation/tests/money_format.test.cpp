/*
 * Checks both directions of money text: fmtMoney shows cents with a currency sign or code and
 * leaves out a zero fraction, and parseMoney reads typed amounts back into cents.
 */
#include "foundation/money_format.h"

#include <gtest/gtest.h>

using namespace tq::foundation;

TEST(MoneyFormat, ShowsAndReadsCents) {
  const struct { std::optional<double> cents; const char* currency; const char* text; } shown[] = {
      {1250, "EUR", "€12.50"}, {1500, "EUR", "€15"}, {3000, "CHF", "CHF 30"}, {525, "SEK", "SEK 5.25"},
      {1999, "USD", "$19.99"}, {100, "GBP", "£1"}, {4005, "AUD", "A$40.05"}, {0, "EUR", "€0"},
      {std::nullopt, "EUR", "—"}};
  for (const auto& c : shown) EXPECT_EQ(fmtMoney(c.cents, c.currency), QString::fromUtf8(c.text)) << c.text;
  EXPECT_EQ(fmtMoney(1250), QString::fromUtf8("€12.50"));

  // 0.29 and 1.15 times 100 fall just below 29 and 115 in binary floating point, so cutting off
  // the fraction would lose a cent.
  const struct { const char* text; std::optional<std::int64_t> cents; } read[] = {
      {"12,5", 1250}, {"12.50", 1250}, {"12.", 1200}, {" 12 ", 1200}, {"0.29", 29}, {"1.15", 115},
      {"007", 700}, {"12,34", 1234}, {"12.345", std::nullopt}, {"-3", std::nullopt},
      {"1,234.50", std::nullopt}, {"", std::nullopt}, {".5", std::nullopt}, {"1e3", std::nullopt},
      {"12,5,0", std::nullopt}};
  for (const auto& c : read) EXPECT_EQ(parseMoney(c.text), c.cents) << c.text;
}
