#pragma once
// Whole numbers read from chart texts.

#include <QStringView>
#include <climits>
#include <optional>

namespace tq::charts::internal {

// ASCII digits only, no sign; nothing for an empty text or one past INT_MAX.
inline std::optional<int> readDigits(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  long long value = 0;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c.unicode() - u'0');
    if (value > INT_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace tq::charts::internal
