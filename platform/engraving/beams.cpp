#include <algorithm>
#include <cstdlib>

#include "engraving/layout.h"

namespace tq::engraving {
namespace {

using notation::kTicksPerQuarter;

// Where the meter's beat groups begin, in ticks from the bar's start, the bar's end last.
std::vector<int> groupStarts(const notation::Voice& voice, const notation::MasterBar& bar) {
  const int num = std::max(1, bar.timeNumerator), den = std::max(1, bar.timeDenominator);
  const int unit = 4 * kTicksPerQuarter / den;
  std::vector<int> lengths;
  if (den >= 8 && num % 3 == 0) {
    lengths.assign(static_cast<std::size_t>(num / 3), unit * 3);
  } else if (den >= 8 && num > 3) {
    // 5/8 as 3+2; 7/8 and longer odd meters as twos ending in a three; even ones in twos.
    if (num == 5) lengths = {unit * 3, unit * 2};
    else {
      int twos = num % 2 == 0 ? num / 2 : (num - 3) / 2;
      lengths.assign(static_cast<std::size_t>(twos), unit * 2);
      if (num % 2 != 0) lengths.push_back(unit * 3);
    }
  } else if (den >= 8) {
    lengths = {unit * num};
  } else {
    lengths.assign(static_cast<std::size_t>(num), unit);
    // Common time beams eighths by the half bar, when nothing shorter than an eighth shares it.
    if (num == 4 && den == 4) {
      bool shortNotes = std::any_of(voice.beats.begin(), voice.beats.end(), [](const notation::Beat& b) {
        return !b.rest && b.duration > 8 && b.tupletNumerator == 1;
      });
      if (!shortNotes) lengths = {unit * 2, unit * 2};
    }
  }
  // A pickup is the end of a full bar: its groups are counted back from its end.
  const int full = num * unit;
  const int shift = bar.pickupTicks > 0 && bar.pickupTicks < full ? bar.pickupTicks - full : 0;
  std::vector<int> starts{shift};
  for (int l : lengths) starts.push_back(starts.back() + l);
  return starts;
}

bool beamable(const notation::Beat& b) { return !b.rest && !b.notes.empty() && b.duration >= 8; }

}  // namespace

std::vector<std::vector<int>> tupletGroups(const notation::Voice& voice) {
  std::vector<std::vector<int>> groups;
  std::vector<int> current;
  int filled = 0, shortest = 0;
  for (std::size_t i = 0; i < voice.beats.size(); ++i) {
    const notation::Beat& b = voice.beats[i];
    if (b.tupletNumerator <= 1 || b.tupletDenominator <= 0) {
      current.clear();
      continue;
    }
    if (!current.empty()) {
      const notation::Beat& first = voice.beats[static_cast<std::size_t>(current.front())];
      if (b.tupletStart || first.tupletNumerator != b.tupletNumerator || first.tupletDenominator != b.tupletDenominator) current.clear();
    }
    const int plain = b.durationTicks * b.tupletNumerator / b.tupletDenominator;  // as written, with its dots
    if (current.empty()) filled = 0, shortest = plain;
    current.push_back(static_cast<int>(i));
    filled += b.durationTicks;
    shortest = std::min(shortest, plain);
    // A tuplet n:m of a note value spans m of that value's plain lengths; the value is not written, so
    // the group closes at the first value (plain or dotted), no shorter than its shortest note, whose m
    // lengths it fills.
    const int tolerance = static_cast<int>(current.size());  // each note's length rounded to a tick
    for (int unit = 8 * kTicksPerQuarter; unit >= shortest / 2; unit /= 2) {
      const bool fills = (unit >= shortest && std::abs(filled - b.tupletDenominator * unit) <= tolerance) ||
                         (unit * 3 / 2 >= shortest && std::abs(filled - b.tupletDenominator * unit * 3 / 2) <= tolerance);
      if (fills) {
        groups.push_back(current);
        current.clear();
        break;
      }
    }
  }
  return groups;
}

std::vector<std::vector<int>> beamGroups(const notation::Voice& voice, const notation::MasterBar& bar) {
  const std::vector<int> starts = groupStarts(voice, bar);
  std::vector<int> tupletOf(voice.beats.size(), -1);
  {
    int g = 0;
    for (const auto& group : tupletGroups(voice)) {
      for (int i : group) tupletOf[static_cast<std::size_t>(i)] = g;
      ++g;
    }
  }
  auto groupOf = [&](const notation::Beat& b) {
    auto it = std::upper_bound(starts.begin(), starts.end(), b.startTicks);
    return static_cast<int>(it - starts.begin());
  };
  std::vector<std::vector<int>> groups;
  std::vector<int> current;
  auto close = [&] {
    if (current.size() >= 2) groups.push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i < voice.beats.size(); ++i) {
    const notation::Beat& b = voice.beats[i];
    if (!beamable(b)) {
      close();
      continue;
    }
    if (!current.empty()) {
      const notation::Beat& prev = voice.beats[static_cast<std::size_t>(current.back())];
      const int t = tupletOf[i], tp = tupletOf[static_cast<std::size_t>(current.back())];
      // A tuplet keeps its beam whole across the meter's groups; outside one the meter decides.
      bool same = t >= 0 || tp >= 0 ? t == tp : groupOf(prev) == groupOf(b);
      if (!same) close();
    }
    current.push_back(static_cast<int>(i));
  }
  close();
  return groups;
}

}  // namespace tq::engraving
