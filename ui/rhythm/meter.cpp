/*
 * Splits a bar into beat groups and derives accents and printed beat numbers from them.
 * meterGroups chooses between the compound and the simple rules by denominator; defaultAccentsFor
 * marks the group starts, and beatNumbers counts afresh in each group, with groups taken from the
 * accents where those mark any. Beat counts given as doubles pass through beatCount first, while
 * the int versions expect a count of at least 1.
 */
#include "rhythm/meter.h"

#include <algorithm>
#include <cmath>

#include "rhythm/metronome_config.h"

namespace tq::rhythm {

namespace {

int beatCount(double beats) {
  const double r = std::isfinite(beats) ? roundHalfUp(beats) : 1;
  // The upper bound keeps the cast within int and limits the size of the lists built from the
  // count.
  return r < 1 ? 1 : static_cast<int>(std::min(r, 1e6));
}

bool compoundDenominator(int d) { return d == 8 || d == 16; }

// n must be a multiple of length, since the division would silently drop the remainder.
std::vector<int> repeat(int n, int length) { return std::vector<int>(static_cast<std::size_t>(n / length), length); }

std::vector<int> simpleGroups(int n) {
  if (n <= 4) return {n};
  if (n % 3 == 0) return repeat(n, 3);
  switch (n) {
    case 5: return {3, 2};
    case 7: return {4, 3};
    case 10: return {3, 2, 3, 2};
    case 11: return {4, 4, 3};
    case 13: return {4, 4, 3, 2};
    case 14: return {4, 3, 4, 3};
    default: break;
  }
  std::vector<int> groups;
  int rest = n;
  while (rest > 4) {
    groups.push_back(4);
    rest -= 4;
  }
  // A lone last beat is avoided by borrowing one from the group before: 17 becomes 4, 4, 4, 3, 2.
  if (rest == 1) {
    groups.back() = 3;
    groups.push_back(2);
  } else {
    groups.push_back(rest);
  }
  return groups;
}

}  // namespace

// Differs from std::round for negative halves: -1.5 gives -1, not -2.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

double clampBpm(double value) { return std::clamp(roundHalfUp(value), BPM_MIN, BPM_MAX); }

double clampBpmFine(double value) { return std::clamp(roundHalfUp(value * 10) / 10, BPM_MIN, BPM_MAX); }

bool shuffleFeelApplies(int denominator) { return denominator == 2 || denominator == 4; }

std::vector<int> compoundGroups(int n) {
  if (n % 3 == 0 && n >= 6) return repeat(n, 3);
  switch (n) {
    case 1: return {1};
    case 2: return {2};
    case 3: return {3};
    case 4: return {2, 2};
    case 5: return {2, 3};
    case 7: return {2, 2, 3};
    case 8: return {3, 3, 2};
    case 10: return {3, 3, 2, 2};
    case 11: return {3, 3, 3, 2};
    case 13: return {2, 2, 2, 3, 2, 2};
    case 14: return {2, 2, 3, 2, 2, 3};
    default: break;
  }
  if (n % 2 == 0) return repeat(n, 2);
  // Odd counts not listed above get a single group of three, with two pairs after it: 17 becomes
  // 2, 2, 2, 2, 2, 3, 2, 2.
  const int twos = (n - 3) / 2;
  std::vector<int> groups(static_cast<std::size_t>(twos), 2);
  groups.insert(groups.begin() + std::max(0, twos - 2), 3);
  return groups;
}

std::vector<int> meterGroups(double beats, int denominator) {
  const int n = beatCount(beats);
  if (compoundDenominator(denominator)) {
    // Four stays whole here although compoundGroups would split it into 2+2, so 4/8 is numbered
    // straight through.
    if (n == 2 || n == 4) return {n};
    return compoundGroups(n);
  }
  return simpleGroups(n);
}

std::vector<int> defaultAccentsFor(double beats, int denominator) {
  const int n = beatCount(beats);
  std::vector<int> accents(static_cast<std::size_t>(n), 1);
  int at = 0;
  for (int length : meterGroups(n, denominator)) {
    accents[static_cast<std::size_t>(at)] = 2;
    at += length;
  }
  // Must follow the loop, which has put 2 on the first beat. Seven eighths in groups 2, 2, 3 give
  // 3 1 2 1 2 1 1.
  accents[0] = 3;
  return accents;
}

std::vector<int> accentsForMeter(const std::vector<double>& accents, double beats, int denominator) {
  if (accents.size() != static_cast<std::size_t>(beatCount(beats))) return defaultAccentsFor(beats, denominator);
  std::vector<int> out;
  out.reserve(accents.size());
  for (double a : accents) out.push_back(std::isfinite(a) ? static_cast<int>(std::clamp(roundHalfUp(a), 0.0, 3.0)) : 1);
  return out;
}

bool numbersRunStraight(int n, int denominator) {
  // 6/4 is numbered 1 to 6, but 6/8 has two groups and so reads 1 2 3 1 2 3.
  return n <= 6 && !(compoundDenominator(denominator) && meterGroups(n, denominator).size() >= 2);
}

std::vector<int> accentGroups(int n, int denominator, const std::optional<std::vector<double>>& accents) {
  std::vector<int> starts{0};
  if (accents)
    for (int b = 1; b < n; ++b)
      if (static_cast<std::size_t>(b) < accents->size() && (*accents)[static_cast<std::size_t>(b)] >= 2) starts.push_back(b);
  if (starts.size() == 1) return meterGroups(n, denominator);
  std::vector<int> groups;
  for (std::size_t k = 0; k < starts.size(); ++k)
    groups.push_back((k + 1 < starts.size() ? starts[k + 1] : n) - starts[k]);
  return groups;
}

std::vector<int> beatNumbers(double beats, int denominator, const std::optional<std::vector<double>>& accents) {
  const int n = beatCount(beats);
  std::vector<int> numbers;
  numbers.reserve(static_cast<std::size_t>(n));
  if (numbersRunStraight(n, denominator)) {
    for (int b = 1; b <= n; ++b) numbers.push_back(b);
    return numbers;
  }
  for (int length : accentGroups(n, denominator, accents))
    for (int b = 1; b <= length; ++b) numbers.push_back(b);
  return numbers;
}

}  // namespace tq::rhythm
