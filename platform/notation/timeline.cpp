#include "notation/timeline.h"

#include <algorithm>

namespace tq::notation {
namespace {

enum class Mode { none, alCoda, alDoubleCoda, alFine, plain };

struct JumpPlan {
  int target = -1;  // -1: the jump has nowhere to go
  Mode mode = Mode::none;
};

int firstWith(const Score& score, Sign sign) {
  for (auto& bar : score.masterBars)
    if (bar.has(sign)) return bar.index;
  return -1;
}

JumpPlan planJump(const Score& score, Jump jump) {
  int segno = firstWith(score, Sign::segno);
  int segnoSegno = firstWith(score, Sign::segnoSegno);
  switch (jump) {
    case Jump::daCapo: return {0, Mode::plain};
    case Jump::daCapoAlCoda: return {0, Mode::alCoda};
    case Jump::daCapoAlDoubleCoda: return {0, Mode::alDoubleCoda};
    case Jump::daCapoAlFine: return {0, Mode::alFine};
    case Jump::daSegno: return {segno, Mode::plain};
    case Jump::daSegnoAlCoda: return {segno, Mode::alCoda};
    case Jump::daSegnoAlDoubleCoda: return {segno, Mode::alDoubleCoda};
    case Jump::daSegnoAlFine: return {segno, Mode::alFine};
    case Jump::daSegnoSegno: return {segnoSegno, Mode::plain};
    case Jump::daSegnoSegnoAlCoda: return {segnoSegno, Mode::alCoda};
    case Jump::daSegnoSegnoAlDoubleCoda: return {segnoSegno, Mode::alDoubleCoda};
    case Jump::daSegnoSegnoAlFine: return {segnoSegno, Mode::alFine};
    default: return {};
  }
}

struct Step {
  int bar;
  int pass;
};

std::vector<Step> expand(const Score& score) {
  const auto& bars = score.masterBars;
  const int n = static_cast<int>(bars.size());
  // All endings of each run of consecutive ending bars, to know whether another pass follows and
  // which ending is the last.
  std::vector<std::uint32_t> groupMask(bars.size(), 0);
  for (int i = 0; i < n;) {
    if (!bars[static_cast<std::size_t>(i)].endings) {
      ++i;
      continue;
    }
    int j = i;
    std::uint32_t mask = 0;
    while (j < n && bars[static_cast<std::size_t>(j)].endings) mask |= bars[static_cast<std::size_t>(j++)].endings;
    for (int k = i; k < j; ++k) groupMask[static_cast<std::size_t>(k)] = mask;
    i = j;
  }
  auto lastBit = [](std::uint32_t mask) {
    std::uint32_t bit = 1;
    while (mask >>= 1) bit <<= 1;
    return bit;
  };

  std::vector<Step> out;
  std::vector<bool> jumpTaken(bars.size(), false);
  int i = 0, repeatStart = 0, pass = 1;
  Mode mode = Mode::none;
  bool jumped = false;
  bool leftEndings = false;  // the last bar played closed an ending group on its final pass
  while (i >= 0 && i < n && out.size() < kMaxPlayedBars) {
    const MasterBar& bar = bars[static_cast<std::size_t>(i)];
    if (bar.repeatStart && i != repeatStart) {
      repeatStart = i;
      pass = 1;
    }
    if (!bar.endings && leftEndings) pass = 1;
    leftEndings = false;
    if (bar.endings) {
      bool plays = jumped ? (bar.endings & lastBit(groupMask[static_cast<std::size_t>(i)])) != 0
                          : pass <= 32 && (bar.endings & (1u << (pass - 1))) != 0;
      if (!plays) {
        ++i;
        continue;
      }
    }
    out.push_back({i, pass});
    if (jumped && mode == Mode::alFine && bar.has(Sign::fine)) break;

    if (bar.repeatCount > 0 && !jumped) {
      bool again = bar.endings ? pass < 32 && (groupMask[static_cast<std::size_t>(i)] & (1u << pass)) != 0
                               : pass < bar.repeatCount;
      if (again) {
        ++pass;
        i = repeatStart;
        continue;
      }
      if (bar.endings) leftEndings = true;
      else pass = 1;
      repeatStart = i + 1;
    }

    if (bar.jump != Jump::none && !jumpTaken[static_cast<std::size_t>(i)]) {
      if (bar.jump == Jump::daCoda || bar.jump == Jump::daDoubleCoda) {
        bool wanted = jumped && ((bar.jump == Jump::daCoda && mode == Mode::alCoda) ||
                                 (bar.jump == Jump::daDoubleCoda && mode == Mode::alDoubleCoda));
        int target = firstWith(score, bar.jump == Jump::daCoda ? Sign::coda : Sign::doubleCoda);
        if (wanted && target >= 0) {
          jumpTaken[static_cast<std::size_t>(i)] = true;
          mode = Mode::none;
          i = target;
          continue;
        }
      } else if (JumpPlan plan = planJump(score, bar.jump); plan.target >= 0) {
        jumpTaken[static_cast<std::size_t>(i)] = true;
        jumped = true;
        mode = plan.mode;
        pass = 1;
        repeatStart = plan.target;
        i = plan.target;
        continue;
      }
    }
    ++i;
  }
  return out;
}

}  // namespace

std::vector<int> playedBarOrder(const Score& score) {
  std::vector<int> order;
  for (auto& step : expand(score)) order.push_back(step.bar);
  return order;
}

Timeline::Timeline(const Score& score) {
  // The tempo in force at each bar's start, in score order.
  std::vector<double> tempoAtStart(score.masterBars.size());
  double bpm = score.tempo > 0 ? score.tempo : kDefaultBpm;
  for (std::size_t i = 0; i < score.masterBars.size(); ++i) {
    tempoAtStart[i] = bpm;
    for (auto& mark : score.masterBars[i].tempos)
      if (mark.bpm > 0) bpm = mark.bpm;
  }
  std::int64_t tick = 0;
  double sec = 0;
  for (auto& step : expand(score)) {
    const MasterBar& bar = score.masterBars[static_cast<std::size_t>(step.bar)];
    PlayedBar played{step.bar, step.pass, tick, bar.lengthTicks(), sec, sec};
    double current = tempoAtStart[static_cast<std::size_t>(step.bar)];
    int at = 0;
    auto addSegment = [&](double segmentBpm) {
      if (!segments_.empty() && segments_.back().startTick == tick + at) segments_.back().bpm = segmentBpm;
      else if (segments_.empty() || segments_.back().bpm != segmentBpm) segments_.push_back({tick + at, sec, segmentBpm});
    };
    addSegment(current);
    for (auto& mark : bar.tempos) {
      if (mark.bpm <= 0) continue;
      int offset = std::clamp(mark.offsetTicks, 0, played.lengthTicks);
      sec += (offset - at) * 60.0 / (current * kTicksPerQuarter);
      at = offset;
      current = mark.bpm;
      addSegment(current);
    }
    sec += (played.lengthTicks - at) * 60.0 / (current * kTicksPerQuarter);
    played.endSec = sec;
    tick += played.lengthTicks;
    bars_.push_back(played);
  }
  if (segments_.empty()) segments_.push_back({0, 0, score.tempo > 0 ? score.tempo : kDefaultBpm});
}

double Timeline::secondsAt(std::int64_t playedTick) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), playedTick,
                             [](std::int64_t t, const TempoSegment& s) { return t < s.startTick; });
  const TempoSegment& s = it == segments_.begin() ? segments_.front() : *std::prev(it);
  return s.startSec + static_cast<double>(playedTick - s.startTick) * 60.0 / (s.bpm * kTicksPerQuarter);
}

std::int64_t Timeline::tickAt(double sec) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), sec,
                             [](double t, const TempoSegment& s) { return t < s.startSec; });
  const TempoSegment& s = it == segments_.begin() ? segments_.front() : *std::prev(it);
  return s.startTick + static_cast<std::int64_t>((sec - s.startSec) * s.bpm * kTicksPerQuarter / 60.0 + 1e-6);
}

double Timeline::bpmAt(std::int64_t playedTick) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), playedTick,
                             [](std::int64_t t, const TempoSegment& s) { return t < s.startTick; });
  return it == segments_.begin() ? segments_.front().bpm : std::prev(it)->bpm;
}

std::optional<std::size_t> Timeline::playedBarAt(double sec) const {
  if (bars_.empty()) return std::nullopt;
  auto it = std::upper_bound(bars_.begin(), bars_.end(), sec, [](double t, const PlayedBar& b) { return t < b.startSec; });
  if (it == bars_.begin()) return 0;
  return static_cast<std::size_t>(std::prev(it) - bars_.begin());
}

std::optional<BeatPosition> Timeline::beatAt(const Score& score, double sec, int track, int staff, int voice) const {
  auto played = playedBarAt(sec);
  if (!played || track < 0 || static_cast<std::size_t>(track) >= score.tracks.size()) return std::nullopt;
  const auto& staves = score.tracks[static_cast<std::size_t>(track)].staves;
  if (staff < 0 || static_cast<std::size_t>(staff) >= staves.size()) return std::nullopt;
  const PlayedBar& bar = bars_[*played];
  const auto& voices = staves[static_cast<std::size_t>(staff)].bars[static_cast<std::size_t>(bar.masterBar)].voices;
  if (voice < 0 || static_cast<std::size_t>(voice) >= voices.size()) return std::nullopt;
  const auto& beats = voices[static_cast<std::size_t>(voice)].beats;
  std::int64_t offset = tickAt(sec) - bar.startTick;
  std::optional<BeatPosition> found;
  for (std::size_t b = 0; b < beats.size(); ++b) {
    if (beats[b].startTicks > offset) break;
    std::int64_t start = bar.startTick + beats[b].startTicks;
    found = BeatPosition{*played, bar.masterBar, static_cast<int>(b), start, secondsAt(start)};
  }
  return found;
}

}  // namespace tq::notation
