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
  auto at = [&](int i) -> const MasterBar& { return bars[static_cast<std::size_t>(i)]; };
  // Runs of consecutive ending bars: all their endings, to know whether another pass follows and
  // which ending is the last, and where each run begins.
  std::vector<std::uint32_t> groupMask(bars.size(), 0);
  std::vector<int> groupFirst(bars.size(), -1);
  for (int i = 0; i < n;) {
    if (!at(i).endings) {
      ++i;
      continue;
    }
    int j = i;
    std::uint32_t mask = 0;
    while (j < n && at(j).endings) mask |= at(j++).endings;
    for (int k = i; k < j; ++k) {
      groupMask[static_cast<std::size_t>(k)] = mask;
      groupFirst[static_cast<std::size_t>(k)] = i;
    }
    i = j;
  }
  auto lastBit = [](std::uint32_t mask) {
    std::uint32_t bit = 1;
    while (mask >>= 1) bit <<= 1;
    return bit;
  };
  // Where each repeat goes back to: the last repeat start since the previous repeat closed (an
  // ending run keeps its start for every ending in it), else the start of the piece.
  // A repeat that starts and closes inside one ending run is nested in the repeat the run belongs to,
  // which a later repeat end of the run still closes.
  std::vector<int> target(bars.size(), 0);
  int open = -1, closedIn = -1;  // the open repeat start; the ending run a repeat closed in
  int outer = -1;                // the start open before the last one, for a repeat nested in a run
  for (int i = 0; i < n; ++i) {
    const int group = groupFirst[static_cast<std::size_t>(i)];
    if (closedIn >= 0 && group != closedIn) {
      if (open < closedIn) open = -1;  // past the run: its repeat is closed, a start inside it stays
      closedIn = -1;
    }
    if (at(i).repeatStart) {
      outer = open;
      open = i;
    }
    if (at(i).repeatCount > 0) {
      target[static_cast<std::size_t>(i)] = open >= 0 ? open : 0;
      if (group < 0) open = -1;
      else if (open >= group && outer < group) open = outer;
      else closedIn = group;
    }
  }
  // A repeat that closes in an ending run and goes back before it is driven by the endings; any
  // other (also one inside an ending) by its count.
  auto byEndings = [&](int i) {
    const int group = groupFirst[static_cast<std::size_t>(i)];
    return group >= 0 && target[static_cast<std::size_t>(i)] < group;
  };

  std::vector<Step> out;
  std::vector<bool> jumpTaken(bars.size(), false);
  std::vector<int> timesBack(bars.size(), 0);    // per repeat end: how often it went back so far
  std::vector<int> groupPasses(bars.size(), 0);  // per ending run: passes that went back through it
  int group = -1, groupPass = 1;                  // the ending run being played and its pass
  int pass = 1;
  int resumeAt = -1;  // the bar a repeat went back to: it plays though it is an ending of another pass
  Mode mode = Mode::none;
  bool jumped = false;
  int i = 0;
  auto forward = [&](int from) {
    // Past the end of an ending run on its way on: the repeat it belongs to is done.
    const int g = groupFirst[static_cast<std::size_t>(from)];
    if (g >= 0 && (from + 1 >= n || groupFirst[static_cast<std::size_t>(from + 1)] != g)) {
      groupPasses[static_cast<std::size_t>(g)] = 0;
      group = -1;
      pass = 1;
    }
    return from + 1;
  };
  while (i >= 0 && i < n && out.size() < kMaxPlayedBars) {
    const MasterBar& bar = at(i);
    const int g = groupFirst[static_cast<std::size_t>(i)];
    if (g >= 0) {
      if (g != group) {
        group = g;
        groupPass = groupPasses[static_cast<std::size_t>(g)] + 1;
      }
      bool plays = jumped ? (bar.endings & lastBit(groupMask[static_cast<std::size_t>(i)])) != 0
                          : i == resumeAt || (groupPass <= 32 && (bar.endings & (1u << (groupPass - 1))) != 0);
      if (!plays) {
        i = forward(i);
        continue;
      }
      pass = groupPass;
    } else {
      group = -1;
    }
    out.push_back({i, pass});
    resumeAt = -1;
    if (jumped && mode == Mode::alFine && bar.has(Sign::fine)) break;

    if (bar.repeatCount > 0 && !jumped) {
      auto& back = timesBack[static_cast<std::size_t>(i)];
      bool again = byEndings(i) ? groupPass < 32 && (groupMask[static_cast<std::size_t>(i)] & (1u << groupPass)) != 0
                                : back + 1 < bar.repeatCount;
      if (again) {
        const int to = target[static_cast<std::size_t>(i)];
        if (byEndings(i)) {
          ++groupPasses[static_cast<std::size_t>(g)];
          group = -1;
          pass = groupPass + 1;
        } else {
          ++back;
          pass = back + 1;
          resumeAt = to;
        }
        i = to;
        continue;
      }
      back = 0;  // an outer repeat or a jump back plays it again in full
      if (!byEndings(i) && g < 0) pass = 1;
    }

    if (bar.jump != Jump::none && !jumpTaken[static_cast<std::size_t>(i)]) {
      if (bar.jump == Jump::daCoda || bar.jump == Jump::daDoubleCoda) {
        bool wanted = jumped && ((bar.jump == Jump::daCoda && mode == Mode::alCoda) ||
                                 (bar.jump == Jump::daDoubleCoda && mode == Mode::alDoubleCoda));
        int coda = firstWith(score, bar.jump == Jump::daCoda ? Sign::coda : Sign::doubleCoda);
        if (wanted && coda >= 0) {
          jumpTaken[static_cast<std::size_t>(i)] = true;
          mode = Mode::none;
          group = -1;
          i = coda;
          continue;
        }
      } else if (JumpPlan plan = planJump(score, bar.jump); plan.target >= 0 && !jumped) {
        jumpTaken[static_cast<std::size_t>(i)] = true;
        jumped = true;
        mode = plan.mode;
        pass = 1;
        group = -1;
        i = plan.target;
        continue;
      }
    }
    i = forward(i);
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
