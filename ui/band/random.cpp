/*
 * Hashes strings into a repeatable 32-bit seed and draws repeatable numbers from 0 up to, but not
 * including, 1.
 */
#include "band/random.h"

namespace tq::band {

std::uint32_t hashSeed(const QStringList& parts) {
  // The separator keeps {"ab", "c"} apart from {"a", "bc"}.
  const QString text = parts.join(QChar(0x0001));
  std::uint32_t h = 2166136261u;
  for (const QChar c : text) {
    h ^= c.unicode();
    h *= 16777619u;
  }
  return h;
}

double Mulberry32::operator()() {
  state_ += 0x6D2B79F5u;
  std::uint32_t t = (state_ ^ (state_ >> 15)) * (state_ | 1u);
  t = (t + ((t ^ (t >> 7)) * (t | 61u))) ^ t;
  return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

}  // namespace tq::band
