/*
 * Turns stored piano patterns into bars of accompaniment in two stages: compCellsFor builds a pool
 * of one-bar rhythm cells for a style and meter, and compBarHits picks a cell and shapes it into
 * timed hits. CompPhraseState carries the current cell, its age, the place in a two-bar unit and
 * the tie and push flags between calls, so bars must be requested in playing order. Random draws
 * come from the caller's rng and their number depends on the branch taken, so adding or reordering
 * a draw changes later bars. Times are beats from the bar start.
 */
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>

#include "band/piano.h"

namespace tq::band {
namespace {

// Tolerance in beats for comparing times; mergedOnsets rounds its keys to the same resolution.
constexpr double kAt = 1e-6;
// Indexed by phrase position and multiplied by ARC_DENSITY. In newCell the product is the base of
// a power: above 1 it favours cells with more onsets than average, below 1 sparser ones.
constexpr double PHRASE_DENSITY[8] = {0.85, 0.8, 1, 0.95, 1.05, 1.1, 1.2, 0.55};
constexpr int PHRASE_LIFT[8] = {0, 1, 2, 2, 3, 4, 6, 2};
constexpr double ARC_DENSITY[3] = {0.75, 1, 1.2};
constexpr int ARC_VELOCITY[3] = {-8, 0, 7};

// Chance of a silent bar at phrase position 7; a fill bar there uses it as the chance of keeping
// only the protected hits.
double restChance(CompRole role) {
  switch (role) {
    case CompRole::jazz: return 0.44;
    case CompRole::groove: return 0.16;
    case CompRole::pad: return 0.06;
  }
  return 0.44;
}

bool near(double a, double b) { return std::abs(a - b) < kAt; }
bool onAny(double t, const std::vector<double>& points) {
  return std::any_of(points.begin(), points.end(), [&](double p) { return near(p, t); });
}
// The tolerance applies to the ratio, so it is measured in pulses, not beats. A zero pulse gives
// false instead of a division.
bool wholePulse(double t, double pulse) { return pulse > 0 && near(t / pulse, std::round(t / pulse)); }

// Events merged per start: the longest length and the highest velocity.
std::vector<CompOnset> mergedOnsets(const std::vector<NoteEvent>& events, double from, double to) {
  std::map<long long, CompOnset> byStart;
  for (const NoteEvent& e : events) {
    // Both ends shift down by the tolerance, so adjoining windows such as 0 to bar and bar to 2 *
    // bar neither lose nor share an event that sits a rounding error off the boundary.
    if (e.t < from - kAt || e.t >= to - kAt) continue;
    // Chord notes with tiny rounding differences share a key, and the ordered map returns the
    // onsets sorted by time, which later uses of front, back and neighbouring gaps rely on.
    const long long key = std::llround((e.t - from) * 1e6);
    auto [it, fresh] = byStart.try_emplace(key, CompOnset{e.t - from, e.dur, e.vel});
    if (!fresh) {
      it->second.dur = std::max(it->second.dur, e.dur);
      it->second.vel = std::max(it->second.vel, e.vel);
    }
  }
  std::vector<CompOnset> out;
  for (const auto& [key, onset] : byStart) out.push_back(onset);
  return out;
}

std::vector<double> timesOf(const std::vector<CompOnset>& onsets) {
  std::vector<double> out;
  for (const CompOnset& o : onsets) out.push_back(o.t);
  return out;
}

// Roles depend on the final hit count and order, so this must run after the last insertion or
// removal and before lengths and velocities are set.
void assignRoles(std::vector<CompHit>& hits) {
  for (size_t i = 0; i < hits.size(); ++i)
    hits[i].role = hits.size() == 1 ? CompHit::Role::only
                   : i == 0         ? CompHit::Role::head
                   : i + 1 == hits.size() ? CompHit::Role::last
                                          : CompHit::Role::inner;
}

}  // namespace

// Call before compBarHits for the bar the tie leads into: the flag prevents a full rest, makes
// losing the downbeat likely and softens the first half, and is then cleared.
void markTied(CompPhraseState& state) { state.tied = true; }

// Sources are tried in order: two-bar call-and-answer patterns (not for pads), one-bar patterns,
// then patterns of another length fitted to the bar. Pad shapes are added on top of whatever was
// found. The pool can still be empty.
std::vector<CompCell> compCellsFor(const QString& style, PatternSlot slot, const charts::BarMeter& meter, CompRole role,
                                   PadShape padShape) {
  const double bar = meter.beats;
  std::vector<CompCell> pool;
  const std::vector<double> lengths = availableLengths(style, Instrument::piano, slot);
  if (role != CompRole::pad) {
    // Becomes the locked flag of the two-bar cells, which makes compBarHits repeat the heaviest
    // one without variation. In a four-beat bar a four-beat length sets it; in a two-beat bar it
    // does not, being no shorter than two bars.
    const bool shortExists = std::any_of(lengths.begin(), lengths.end(), [&](double l) { return l <= 4 && l < 2 * bar - kAt; });
    for (const PatternRef& p : listPatterns(style, Instrument::piano, slot, 2 * bar)) {
      CompCell cell;
      cell.onsets = mergedOnsets(p->events, 0, bar);
      const std::vector<CompOnset> second = mergedOnsets(p->events, bar, 2 * bar);
      // A pattern counts as call and answer only if both halves have onsets and their start times
      // differ; a change of velocity alone is not enough.
      if (cell.onsets.empty() || second.empty() || timesOf(cell.onsets) == timesOf(second)) continue;
      cell.answer = second;
      cell.weight = std::max(1.0, p->weight);
      cell.id = patternId(*p);
      cell.locked = shortExists;
      pool.push_back(std::move(cell));
    }
    // Two-bar cells replace the one-bar ones instead of joining them, so the locked flag of the
    // first cell holds for the whole pool.
    if (!pool.empty()) return pool;
  }
  for (const PatternRef& p : listPatterns(style, Instrument::piano, slot, bar)) {
    CompCell cell{mergedOnsets(p->events, 0, bar), std::nullopt, p->weight, patternId(*p), false};
    if (role == CompRole::pad && padShape != PadShape::triplets && cell.onsets.size() > 5) continue;
    if (!cell.onsets.empty()) pool.push_back(std::move(cell));
  }
  if (pool.empty() && !lengths.empty()) {
    // Takes the first listed length of at most four beats, or the last listed one if all are
    // longer.
    double length = lengths.back();
    for (double l : lengths)
      if (l <= 4 + kAt) {
        length = l;
        break;
      }
    const std::vector<double> grid = charts::metricGrid(meter);
    QStringList pulses;
    // The beat grouping goes into the cell ids, so 3+2 and 2+3 give different pool keys and a
    // change between them restarts the phrase state.
    for (const charts::BeatGroup& g : meter.cells) pulses << QString::number(g.pulses);
    const double step = std::min(meter.pulse, 0.5);
    for (const PatternRef& p : listPatterns(style, Instrument::piano, slot, length)) {
      const std::vector<CompOnset> onsets = mergedOnsets(p->events, 0, length);
      if (onsets.empty() || grid.empty()) continue;
      // A bar of quarters shorter than the pattern (3/4) plays the pattern's own rhythm up to its end,
      // its closing push moved to the bar's last off-beat, so the figures differ as the patterns do.
      if (!charts::isPulseMeter(meter) && bar < length - kAt) {
        CompCell cell;
        // Onsets past the bar are dropped and the rest cut at the bar line: with a three-beat bar,
        // one at 2 lasting 1.5 keeps 1 beat.
        for (const CompOnset& o : onsets)
          if (o.t < bar - kAt) cell.onsets.push_back({o.t, std::max(0.05, std::min(o.dur, bar - o.t)), o.vel});
        const CompOnset& last = onsets.back();
        // A closing push is a last onset within the final beat and off the whole beat. One at 3.5
        // of a four-beat pattern moves to 2.5 in 3/4, unless a kept onset is already there or
        // later.
        const bool pushes = last.t >= length - 1 - kAt && !near(last.t, std::round(last.t));
        if (pushes && !cell.onsets.empty() && cell.onsets.back().t < bar - step - kAt)
          cell.onsets.push_back({bar - step, std::min(last.dur, step), last.vel});
        if (!cell.onsets.empty()) {
          cell.weight = p->weight;
          cell.id = patternId(*p) + u'@' + pulses.join(u'+');
          pool.push_back(std::move(cell));
          continue;
        }
      }
      // Keeps the pattern's density: 5 onsets over 4 beats become 4 in a three-beat bar (3.75
      // rounded). The points come from the front of the grid and are sorted only afterwards, so
      // grid order decides which positions are used. The clamp needs the non-empty grid checked
      // above.
      const int count = std::clamp(static_cast<int>(std::lround(onsets.size() * bar / length)), 1, static_cast<int>(grid.size()));
      std::vector<double> points(grid.begin(), grid.begin() + count);
      std::sort(points.begin(), points.end());
      // A pattern that starts after the downbeat keeps that trait: every point moves later by one
      // step, but not beyond the last off-beat.
      if (onsets.front().t > kAt)
        for (double& q : points) q = std::min(q + step, bar - step);
      const CompOnset& last = onsets.back();
      const bool offBeatEnd = last.t >= length - 1 - kAt && !near(last.t, std::round(last.t));
      if (offBeatEnd && points.back() < bar - step - kAt) points.back() = bar - step;
      CompCell cell;
      for (size_t k = 0; k < points.size(); ++k) {
        // Wraps around when the bar needs more points than the pattern has onsets, reusing lengths
        // and velocities from its start.
        const CompOnset& from = onsets[k % onsets.size()];
        cell.onsets.push_back({points[k], std::max(0.05, std::min(from.dur, bar - points[k])), from.vel});
      }
      cell.weight = p->weight;
      cell.id = patternId(*p) + u'@' + pulses.join(u'+');
      pool.push_back(std::move(cell));
    }
  }
  if (role == CompRole::pad) {
    const double split = charts::barSplitOf(meter);
    if (padShape == PadShape::blocks13) {
      pool.push_back({{{0, split, 84}, {split, bar - split, 80}}, std::nullopt, 70, QStringLiteral("pad:blocks13"), false});
    } else if (padShape == PadShape::triplets) {
      // Four beats in thirds give 12 steps. Those at 0 and at the split are loud and held for up
      // to two beats; the others last one step.
      const double step = charts::isPulseMeter(meter) ? meter.pulse : 1.0 / 3;
      CompCell cell{{}, std::nullopt, 40, QStringLiteral("pad:triplets"), false};
      const int steps = static_cast<int>(std::lround(bar / step));
      for (int k = 0; k < steps; ++k) {
        const double t = k * step;
        if (near(t, 0) || near(t, split)) cell.onsets.push_back({t, std::min({2.0, split, bar - t}), 92});
        else cell.onsets.push_back({t, step, 58});
      }
      pool.push_back(std::move(cell));
    }
  }
  return pool;
}

// The order is fixed: choose the cell and advance the state, remove hits, cover the chords, then
// set roles, lengths and velocities, each stage reading the result of the one before.
std::vector<CompHit> compBarHits(const std::vector<CompCell>& pool, CompPhraseState& state, const Rng& rng,
                                 const CompBarContext& ctx) {
  const double bar = ctx.barBeats;
  const double pulse = ctx.meter.pulse;
  const double lastOff = bar - pulse / 2;
  if (pool.empty()) {
    state.pushed = false;
    return {};
  }
  QStringList ids;
  for (const CompCell& c : pool) ids << c.id;
  // A stored cell is meaningful only for the pool it came from, so a different list of ids
  // discards it and starts a new two-bar unit.
  if (ids.join(u'|') != state.poolKey) {
    state.poolKey = ids.join(u'|');
    state.cell.reset();
    state.unitPos = 0;
    state.cellAge = 0;
  }
  const double density = PHRASE_DENSITY[std::clamp(ctx.phrasePos, 0, 7)] * ARC_DENSITY[std::clamp(ctx.chorusArc, 0, 2)];
  std::vector<std::pair<double, double>> spans;
  // A chord lasts until the next slot or the bar end: slots 0 and 2 in a four-beat bar give 0 to 2
  // and 2 to 4.
  for (size_t i = 0; i < ctx.chordSlots.size(); ++i)
    spans.push_back({ctx.chordSlots[i], i + 1 < ctx.chordSlots.size() ? ctx.chordSlots[i + 1] : bar});
  const bool locked = pool.front().locked;

  bool rest = false;
  // Bars that must be heard skip the draw. A fill bar at position 7 is left to the thinning
  // further down. The draw happens before the chord count is tested, and only a bar with exactly
  // one chord can rest.
  if (!locked && !ctx.isSectionStart && !state.tied && !(ctx.isFillBar && ctx.phrasePos == 7) && ctx.protectedSlots.empty()) {
    const double r = rng();
    const double chance = ctx.phrasePos == 7 ? restChance(ctx.role) : (ctx.phrasePos == 3 ? 0.16 : 0.07);
    rest = r < chance && spans.size() == 1;
  }

  const auto onBass = [&](const CompCell& c) {
    if (c.onsets.empty()) return 0.0;
    double count = 0;
    for (const CompOnset& o : c.onsets) count += onAny(o.t, ctx.bassSlots) ? 1 : 0;
    return count / static_cast<double>(c.onsets.size());
  };
  const auto newCell = [&]() -> CompCell {
    double weightSum = 0, onsetSum = 0;
    for (const CompCell& c : pool) {
      weightSum += c.weight;
      onsetSum += c.weight * static_cast<double>(c.onsets.size());
    }
    // Mean onset count weighted by pattern weight: weights 3 and 1 with 2 and 6 onsets give 3.
    const double mean = weightSum > 0 ? onsetSum / weightSum : 0;
    std::vector<double> f(pool.size(), 1);
    const bool biased = ctx.downbeatBias && *ctx.downbeatBias != 1;
    if (biased) {
      for (size_t i = 0; i < pool.size(); ++i) {
        double whole = 0;
        for (const CompOnset& o : pool[i].onsets) whole += wholePulse(o.t, pulse) ? 1 : 0;
        // Raises the bias to the share of onsets on whole pulses: a bias of 2 with half of them
        // there gives about 1.41.
        f[i] = std::pow(*ctx.downbeatBias, pool[i].onsets.empty() ? 0 : whole / static_cast<double>(pool[i].onsets.size()));
      }
    }
    const double maxF = *std::max_element(f.begin(), f.end());
    std::vector<double> weights;
    double total = 0;
    for (size_t i = 0; i < pool.size(); ++i) {
      const CompCell& c = pool[i];
      // At density 1.44 a cell with two onsets more than the mean gains a factor of about 2.07. A
      // cell lying entirely on the bass keeps a tenth of its weight.
      double w = c.weight * std::pow(std::max(0.35, density), static_cast<double>(c.onsets.size()) - mean) * (1 - 0.9 * onBass(c));
      if (spans.size() >= 2) {
        int empty = 0;
        for (const auto& [from, to] : spans)
          if (std::none_of(c.onsets.begin(), c.onsets.end(), [&](const CompOnset& o) { return o.t >= from - kAt && o.t < to - kAt; })) ++empty;
        // Each chord without an onset costs a factor of 0.18, so two leave about 0.03; such cells
        // become rare but stay possible.
        w *= std::pow(0.18, empty);
      }
      if (biased) w *= 0.18 + 0.82 * f[i] / maxF;
      weights.push_back(w);
      total += w;
    }
    // Weighted draw by subtraction; the last cell is the fallback when rounding leaves a small
    // remainder.
    double pick = rng() * total;
    for (size_t i = 0; i < pool.size(); ++i) {
      pick -= weights[i];
      if (pick <= 0) return pool[i];
    }
    return pool.back();
  };
  // Either borrows one start from another cell, preferring those away from the bass, or removes
  // one onset. With nothing to borrow the cell comes back unchanged.
  const auto variation = [&](CompCell c) {
    const double r = rng();
    if (r < 0.5 || c.onsets.size() == 1) {
      std::vector<CompOnset> offBass, all;
      for (const CompCell& other : pool) {
        if (other.id == c.id) continue;
        for (const CompOnset& o : other.onsets) {
          if (o.t >= bar - kAt || onAny(o.t, timesOf(c.onsets))) continue;
          if (std::any_of(all.begin(), all.end(), [&](const CompOnset& a) { return near(a.t, o.t); })) continue;
          all.push_back(o);
          if (!onAny(o.t, ctx.bassSlots)) offBass.push_back(o);
        }
      }
      const std::vector<CompOnset>& from = offBass.empty() ? all : offBass;
      if (!from.empty()) {
        c.onsets.push_back(from[std::min(from.size() - 1, static_cast<size_t>(rng() * static_cast<double>(from.size())))]);
        std::sort(c.onsets.begin(), c.onsets.end(), [](const CompOnset& a, const CompOnset& b) { return a.t < b.t; });
        c.id += u'+';
      }
    } else {
      // The index runs from 1 to the last onset, so the first always survives. The branch above
      // takes single-onset cells, which keeps size - 2 from wrapping.
      const size_t k = 1 + std::min(c.onsets.size() - 2, static_cast<size_t>(rng() * static_cast<double>(c.onsets.size() - 1)));
      c.onsets.erase(c.onsets.begin() + static_cast<std::ptrdiff_t>(k));
      c.id += u'-';
      // The stored answer belonged to the full call; without it the second bar follows the thinned
      // one.
      c.answer.reset();
    }
    return c;
  };
  // Gives the second bar a push half a beat before the bar line, taken from the first cell in the
  // pool that has one. Onsets from that point on go first, so the list stays sorted.
  const auto answerPush = [&](CompCell c) {
    if (std::any_of(c.onsets.begin(), c.onsets.end(), [&](const CompOnset& o) { return near(o.t, bar - 0.5); })) return c;
    for (const CompCell& other : pool)
      for (const CompOnset& o : other.onsets)
        if (near(o.t, bar - 0.5)) {
          c.onsets.erase(std::remove_if(c.onsets.begin(), c.onsets.end(), [&](const CompOnset& x) { return x.t >= bar - 0.5 - kAt; }),
                         c.onsets.end());
          c.onsets.push_back(o);
          c.id += u'>';
          return c;
        }
    return c;
  };

  CompCell playing;
  const bool callBar = state.unitPos == 0;
  bool fresh = false;
  if (locked) {
    if (ctx.isSectionStart) state.unitPos = 0;
    const CompCell* heaviest = &pool.front();
    // Equal weights are settled by the smaller id, so the choice needs no random draw and does not
    // depend on pool order.
    for (const CompCell& c : pool)
      if (c.weight > heaviest->weight || (c.weight == heaviest->weight && c.id < heaviest->id)) heaviest = &c;
    state.cell = *heaviest;
    playing = *heaviest;
    if (state.unitPos == 1 && heaviest->answer) {
      playing.onsets = *heaviest->answer;
      playing.id += QStringLiteral("#2");
    }
  } else if (!state.cell) {
    playing = newCell();
    fresh = true;
  } else if (state.unitPos == 0) {
    // The age counts bars, so a cell is replaced after two complete two-bar units.
    if (state.cellAge >= 4) {
      playing = newCell();
      fresh = true;
    } else {
      const double r = rng();
      // By default a draw below 0.74 repeats the cell, below 0.87 varies it, and the rest picks
      // anew. For cells of five or more onsets the first two ranges pass 1, so they are repeated
      // or varied.
      const double hold = state.cell->onsets.size() >= 5 ? 0.95 : (ctx.compHold ? ctx.compHold->hold : 0.74);
      if (r < hold) playing = *state.cell;
      else if (r < hold + 0.13) playing = variation(*state.cell), fresh = true;
      else playing = newCell(), fresh = true;
    }
  } else {
    const double r = rng();
    if (state.cell->answer) {
      playing = *state.cell;
      playing.onsets = *state.cell->answer;
      playing.id += QStringLiteral("#2");
    } else if (r < (state.cell->onsets.size() >= 5 ? 1.0 : 0.88)) {
      playing = *state.cell;
    } else {
      playing = answerPush(*state.cell);
    }
  }
  // Only the call bar is stored; an answer or added push in the second bar does not carry into the
  // next unit.
  if (!locked && (state.unitPos == 0 || !state.cell)) state.cell = playing;
  if (fresh) {
    state.cellAge = 0;
    state.dropped.reset();
  }
  ++state.cellAge;
  // Advances before the rest returns, so a silent bar still counts and the two-bar phase holds.
  state.unitPos = 1 - state.unitPos;

  if (rest) {
    state.tied = false;
    state.pushed = false;
    return {};
  }
  std::vector<CompHit> hits;
  for (const CompOnset& o : playing.onsets)
    if (o.t < bar - kAt) hits.push_back({o.t, o.dur, o.vel, playing.id, CompHit::Role::only, false});
  if (!hits.empty()) {
    const double t = hits.back().t;
    // In a four-beat bar with pulse 1, hits at 3.5 and 3.25 both count as pushes; one at 3 does
    // not.
    hits.back().push = near(t, bar - std::min(pulse, 0.5)) || (!wholePulse(t, pulse) && t >= bar - 1.01 - kAt);
  }
  const auto dropDownbeat = [&] { hits.erase(std::remove_if(hits.begin(), hits.end(), [](const CompHit& h) { return near(h.t, 0); }), hits.end()); };
  if (!locked) {
    if (state.tied && hits.size() > 1 && rng() < 0.85) dropDownbeat();
    // Unlike the tie rule above, this involves no chance and may remove the only hit.
    if (ctx.noAdjacentSixteenths && (state.tied || state.pushed)) dropDownbeat();
    // A fill bar makes room: one draw keeps only protected hits, or every second hit cut to half a
    // beat, or leaves all of them.
    if (ctx.isFillBar && !ctx.isSectionStart && !state.tied) {
      const double r = rng();
      const double first = ctx.phrasePos == 7 ? restChance(ctx.role) : 0.06;
      if (r < first) {
        hits.erase(std::remove_if(hits.begin(), hits.end(), [&](const CompHit& h) { return !onAny(h.t, ctx.protectedSlots); }), hits.end());
      } else if (r < first + 0.32) {
        std::vector<CompHit> kept;
        for (size_t i = 0; i < hits.size(); i += 2) {
          kept.push_back(hits[i]);
          kept.back().dur = std::min(kept.back().dur, 0.5);
        }
        hits = kept;
      }
    }
    if (ctx.role != CompRole::pad && hits.size() > 1) {
      // Chosen once per fresh cell among hits that double the bass, and stored as times so repeats
      // keep the same gaps. An empty list also counts as decided.
      if (!state.dropped) {
        state.dropped.emplace();
        const double chance = ctx.walking ? 0.5 : 0.6;
        for (size_t i = 0; i < hits.size(); ++i) {
          const CompHit& h = hits[i];
          if (onAny(h.t, ctx.protectedSlots) || (ctx.isSectionStart && i == 0) || !onAny(h.t, ctx.bassSlots)) continue;
          if (rng() < chance) state.dropped->push_back(h.t);
        }
      }
      std::vector<CompHit> kept;
      for (size_t i = 0; i < hits.size(); ++i) {
        const CompHit& h = hits[i];
        const bool spared = onAny(h.t, ctx.protectedSlots) || (ctx.isSectionStart && i == 0);
        if (spared || !onAny(h.t, *state.dropped)) kept.push_back(h);
      }
      // Thinning must not silence the bar, so the first hit returns if nothing is left.
      if (kept.empty()) kept.push_back(hits.front());
      hits = kept;
    }
  }

  if (spans.size() >= 2) {
    // Half a pulse, or the cell's own tightest spacing if smaller. Chords shorter than this get no
    // hit of their own.
    double minGap = pulse / 2;
    for (size_t i = 0; i + 1 < playing.onsets.size(); ++i) minGap = std::min(minGap, playing.onsets[i + 1].t - playing.onsets[i].t);
    std::vector<bool> added(hits.size(), false);
    for (size_t s = 0; s < spans.size(); ++s) {
      const auto [from, to] = spans[s];
      if (to - from < minGap - kAt) continue;
      // Here pushed still describes the previous bar, whose last hit may already sound this chord;
      // it is overwritten only at the end.
      if (s == 0 && (state.tied || state.pushed) && ctx.carriesFirstChord) continue;
      const bool covered = std::any_of(hits.begin(), hits.end(), [&](const CompHit& h) {
        return ctx.exactChordOnsets ? near(h.t, from) : (h.t >= from - kAt && h.t < to - kAt);
      });
      if (covered) continue;
      const CompOnset* nearest = nullptr;
      for (const CompOnset& o : playing.onsets)
        if (!nearest || std::abs(o.t - from) < std::abs(nearest->t - from)) nearest = &o;
      CompHit hit{from, nearest ? nearest->dur : to - from, nearest ? nearest->vel : 80, playing.id, CompHit::Role::only, false};
      const auto at = std::find_if(hits.begin(), hits.end(), [&](const CompHit& h) { return h.t > from; });
      // The flags parallel the hits and must be updated first, because inserting into hits
      // invalidates the iterator.
      added.insert(added.begin() + (at - hits.begin()), true);
      hits.insert(at, hit);
    }
    const auto spanStart = [&](double t) {
      double start = spans.front().first;
      for (const auto& [from, to] : spans)
        if (from <= t + kAt) start = from;
      return start;
    };
    // Separates pairs that became too close through an inserted hit; tight spacing native to the
    // cell stays. The scan restarts after each change because indices shift.
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i + 1 < hits.size(); ++i) {
        if (hits[i + 1].t - hits[i].t >= minGap - kAt || !(added[i] || added[i + 1])) continue;
        const bool firstOnStart = onAny(hits[i].t, ctx.chordSlots), secondOnStart = onAny(hits[i + 1].t, ctx.chordSlots);
        // The hit on a chord start stays, and if both or neither are on one, the later gives way.
        // With a gap of 0.5, hits at 1.75 and an added 2 make 1.75 the mover.
        const size_t mover = firstOnStart && !secondOnStart ? i + 1 : (!firstOnStart && secondOnStart ? i : i + 1);
        const double start = spanStart(hits[mover].t);
        const int inSpan = static_cast<int>(std::count_if(hits.begin(), hits.end(), [&](const CompHit& h) { return near(spanStart(h.t), start); }));
        // The mover is shifted to its chord's start if it is that chord's only hit; otherwise it
        // is removed.
        if (inSpan == 1 && !onAny(hits[mover].t, ctx.chordSlots) && !std::any_of(hits.begin(), hits.end(), [&](const CompHit& h) { return near(h.t, start); })) {
          hits[mover].t = start;
          std::stable_sort(hits.begin(), hits.end(), [](const CompHit& a, const CompHit& b) { return a.t < b.t; });
        } else {
          hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(mover));
          added.erase(added.begin() + static_cast<std::ptrdiff_t>(mover));
        }
        changed = true;
        break;
      }
    }
  }
  assignRoles(hits);

  // Later rules override earlier ones, and the final cap keeps every hit inside the bar.
  for (size_t i = 0; i < hits.size(); ++i) {
    CompHit& h = hits[i];
    const double restOfBar = bar - h.t;
    const double gap = i + 1 < hits.size() ? hits[i + 1].t - h.t : restOfBar;
    const bool onBeat = wholePulse(h.t, pulse);
    if (h.role == CompHit::Role::only) h.dur = std::max(h.dur, ctx.role == CompRole::pad ? restOfBar : std::min(restOfBar, 2.0));
    if (h.push) h.dur = restOfBar;
    if (ctx.role == CompRole::pad && onBeat) h.dur = gap;
    if (ctx.compHold && onBeat) h.dur = std::max(h.dur, std::min({gap, ctx.compHold->legato, restOfBar}));
    // Middling off-pulse lengths become short, pushes included: one at 3.25 of four beats first
    // gets 0.75, then 0.5. Lengths of 1.5 or more keep sustaining.
    if (!onBeat && h.dur > 0.55 && h.dur < 1.5) h.dur = 0.5;
    h.dur = std::min(h.dur, restOfBar);
  }

  const std::vector<double> backBeats = charts::backBeatsOf(ctx.meter);
  const bool longOnBeats = hits.size() <= 2 && std::all_of(hits.begin(), hits.end(), [&](const CompHit& h) {
    return wholePulse(h.t, pulse) && h.dur >= 1 - kAt;
  });
  // Alternating accents start strong in the call bar and weak in the answer. Groove gets them only
  // when at most two hits, all long and on the pulse, fill the bar.
  const bool alternate = ctx.role == CompRole::pad || (ctx.role == CompRole::groove && longOnBeats);
  int sign = callBar ? 1 : -1;
  for (CompHit& h : hits) {
    // Soft hits keep their velocity and do not use up a turn of the alternation.
    if (h.vel <= 50) continue;
    // For example, 80 at phrase position 6 and arc 2 becomes 93, and 99 as the last hit, before
    // any other accents.
    int v = h.vel + PHRASE_LIFT[std::clamp(ctx.phrasePos, 0, 7)] + ARC_VELOCITY[std::clamp(ctx.chorusArc, 0, 2)];
    if (h.role == CompHit::Role::inner) v -= 12;
    if (h.role == CompHit::Role::last || h.role == CompHit::Role::only) v += 6;
    if (ctx.isSectionStart && h.role != CompHit::Role::inner) v += 5;
    if (onAny(h.t, ctx.protectedSlots)) v += 5;
    if (state.tied && h.t < bar / 2) v -= 6;
    if (ctx.role != CompRole::jazz && onAny(h.t, backBeats)) v += 6;
    if (alternate) {
      v += sign * (ctx.role == CompRole::pad ? 10 : 9);
      sign = -sign;
    }
    h.vel = std::clamp(v, 28, 120);
  }
  // Cleared only now because the velocity loop still reads it.
  state.tied = false;
  // Tested on the final hits, so inserted ones count: with four beats and pulse 1, a hit at 3.5
  // tells the next bar that it was anticipated.
  state.pushed = std::any_of(hits.begin(), hits.end(), [&](const CompHit& h) { return near(h.t, lastOff); });
  return hits;
}

}  // namespace tq::band
