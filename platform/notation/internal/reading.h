#pragma once
// Pieces the readers share: text to numbers that refuse junk, pitch arithmetic, duration values,
// the checks every reader applies to what it builds.

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "notation/score.h"

namespace tq::notation {

inline std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

inline std::optional<long long> parseInteger(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

inline std::optional<double> parseNumber(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || v != v) return std::nullopt;
  return v;
}

inline bool validDenominator(int d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32 || d == 64; }

// Ticks of a note value (1 whole ... 128) with dots and a tuplet.
inline int beatTicks(int duration, int dots, int tupletNumerator, int tupletDenominator) {
  long long base = 4LL * kTicksPerQuarter / (duration > 0 ? duration : 4);
  long long total = base, add = base;
  for (int i = 0; i < dots; ++i) {
    add /= 2;
    total += add;
  }
  if (tupletNumerator > 0 && tupletDenominator > 0) total = total * tupletDenominator / tupletNumerator;
  return static_cast<int>(total);
}

// Semitones a natural harmonic at a fret sounds above the open string; 0 where no harmonic is.
inline int naturalHarmonicSemitones(int fret) {
  switch (fret) {
    case 12: return 12;
    case 7: case 19: return 19;
    case 5: case 24: return 24;
    case 4: case 9: case 16: return 28;
    case 3: return 31;
    case 2: return 36;
    default: return 0;
  }
}

// The same for a node between frets, as Guitar Pro writes them (2.4, 2.7, 3.2, 5.8, 9.6...): the
// harmonic whose node lies there, the string's length ratio being 2^(-fret/12).
inline int harmonicSemitonesAt(double fret) {
  if (!(fret > 0 && fret <= 36)) return 0;
  if (std::abs(fret - std::round(fret)) < 0.05) return naturalHarmonicSemitones(static_cast<int>(std::lround(fret)));
  const double node = 1 - std::pow(2.0, -fret / 12);
  for (int n = 2; n <= 16; ++n)
    for (int k = 1; k < n; ++k)
      if (std::abs(node - static_cast<double>(k) / n) < 0.006) return static_cast<int>(std::lround(12 * std::log2(n)));
  return 0;
}

// For formats that keep a loudness per note rather than a mark: writes the dynamic ("ppp" ... "fff")
// at each beat whose notes change the staff's level, and at its first note where that is not the
// format's default. Call after the bars are read.
void markDynamicChanges(Score& score, int defaultVelocity);

// For formats that mark every beat under a hairpin: keeps the hairpin at its first beat and closes it
// at the voice's next beat without it.
void markHairpinSpans(Score& score);

// Refuses a score the timeline and the view cannot work with.
Status checkScore(const Score& score);
Result<Score> checked(Result<Score> score);

}  // namespace tq::notation
