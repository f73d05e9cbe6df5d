#pragma once
// The band's seeded random streams: FNV-1a over the seed's parts and the mulberry32 generator. Both are
// part of the result: the same seed always gives the same notes, and one extra draw shifts every choice
// after it. Pure; any thread (a generator belongs to one caller).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace tq::band {

// Draws in [0, 1).
using Rng = std::function<double()>;

// 32-bit FNV-1a over the UTF-16 units of the parts joined by U+0001.
std::uint32_t hashSeed(const QStringList& parts);

class Mulberry32 {
 public:
  explicit Mulberry32(std::uint32_t seed) : state_(seed) {}
  double operator()();

 private:
  std::uint32_t state_;
};

}  // namespace tq::band
