/*
 * Turns a groove id or a drawn pattern into lanes of step velocities for a meter, and single steps
 * into drum hits and beat positions. fitGroove first tries resolveGroove for a built-in id and
 * otherwise sends the drawn pattern through rebarPattern. resolveGroove reads the table for 4/4
 * and builds one bar by rule for other meters, from quarter-note cells or from beat groups. The
 * lanes of one result share a length: beats times steps per beat times bars. Nothing is kept
 * between calls except the constant table.
 */
#include "rhythm/grooves.h"

#include <algorithm>
#include <cmath>

#include "rhythm/meter.h"

namespace tq::rhythm {

namespace {

// Keeps a step's position below 1, so that it cannot land on the next beat.
constexpr double kMaxFrac = 0.999999;

enum class Style { rock, funk, dance, blues, swing };

Style styleOf(std::string_view id) {
  if (id == "funk") return Style::funk;
  if (id == "dance") return Style::dance;
  if (id == "blues") return Style::blues;
  if (id == "swing") return Style::swing;
  // resolveGroove has already turned away ids that are not in the table, so only "rock" arrives
  // here.
  return Style::rock;
}

void append(std::vector<double>& lane, std::string_view letters) {
  const auto parsed = parseLane(letters);
  lane.insert(lane.end(), parsed.begin(), parsed.end());
}

// One cell per quarter-note beat: K (kick), S (snare) or - (neither).
ResolvedGroove simpleBuild(Style style, int n) {
  std::vector<char> cells(static_cast<std::size_t>(n));
  for (int c = 0; c < n; ++c) cells[static_cast<std::size_t>(c)] = c % 2 == 0 ? 'K' : 'S';
  // Three beats do not alternate: blues plays K S S, the other straight styles K - S. Swing keeps
  // K S K from the loop above.
  if (n == 3 && style != Style::swing) cells = style == Style::blues ? std::vector<char>{'K', 'S', 'S'}
                                                                     : std::vector<char>{'K', '-', 'S'};
  // Stays -1 when the bar has no snare cell, as with a single beat; the comparisons below then
  // match no cell.
  int lastS = -1;
  for (int c = 0; c < n; ++c)
    if (cells[static_cast<std::size_t>(c)] == 'S') lastS = c;

  std::vector<double> kick, snare, hihat;
  for (int c = 0; c < n; ++c) {
    const char cell = cells[static_cast<std::size_t>(c)];
    const bool k = cell == 'K', s = cell == 'S';
    const char next = c + 1 < n ? cells[static_cast<std::size_t>(c + 1)] : 0;
    switch (style) {
      case Style::rock:
        // The kick just before the last snare is doubled, unless it opens the bar: with six beats
        // (K S K S K S) beat index 4 gets "x-x-".
        append(kick, k ? (c > 0 && c + 1 == lastS ? "x-x-" : "x---") : "----");
        append(snare, s ? "x---" : "----");
        append(hihat, "x-.-");
        break;
      case Style::funk:
        // A snare that leads back to a kick gets a soft kick on its last sixteenth as a pickup.
        append(kick, k ? "x---" : (s && next == 'K' ? "---o" : "----"));
        append(snare, s ? "x---" : "----");
        append(hihat, "x...");
        break;
      case Style::dance:
        append(kick, "x---");
        append(snare, s ? "x---" : "----");
        append(hihat, "o-x-");
        break;
      case Style::blues:
        append(kick, k ? "o-" : "--");
        append(snare, s ? "x-" : "--");
        append(hihat, "ox");
        break;
      case Style::swing:
        // Kick and snare are sparse here: one light kick opens the bar and one light snare falls
        // on the second half of the last snare beat, while the hi-hat carries the pulse.
        append(kick, c == 0 ? ".-" : "--");
        append(snare, c == lastS ? "-." : "--");
        append(hihat, s ? "x." : "o-");
        break;
    }
  }
  // Five beats have a snare figure of their own, replacing the whole lane. Its ten letters must
  // match five beats of two steps.
  if (style == Style::swing && n == 5) snare = parseLane("-- -x -- x- -.");
  const bool fourStep = style == Style::rock || style == Style::funk || style == Style::dance;
  // The step count must equal the number of letters appended per cell above, four or two;
  // otherwise the lanes would no longer line up with the beats.
  return {{{"kick", kick}, {"snare", snare}, {"hihat", hihat}}, fourStep ? 4 : 2, 1, style == Style::rock};
}

// Accepts a grouping only if its lengths are positive and add up to n. compoundBuild uses them as
// offsets into lanes of n steps, so a longer sum would write past the end.
bool validGrouping(const std::optional<std::vector<int>>& grouping, int n) {
  if (!grouping || grouping->empty()) return false;
  long sum = 0;
  for (int g : *grouping) {
    if (g < 1) return false;
    sum += g;
  }
  return sum == n;
}

// One step per beat, one group per beat group.
ResolvedGroove compoundBuild(Style style, int n, const std::optional<std::vector<int>>& grouping) {
  const std::vector<int> groups = validGrouping(grouping, n) ? *grouping : compoundGroups(n);
  std::vector<double> kick(static_cast<std::size_t>(n), 0), snare(kick), hihat(kick);
  int at = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Groups alternate kick and snare, beginning with kick. Rock over 3+3 gives kick 1 at step 0,
    // snare 1 at step 3 and a hi-hat of 1, 0.35, 0.35 in both groups.
    const bool k = g % 2 == 0;
    const int length = groups[g];
    const auto first = static_cast<std::size_t>(at);
    switch (style) {
      case Style::swing:
        (k ? kick : snare)[first] = k ? 0.35 : 0.7;
        break;
      case Style::dance:
        kick[first] = 1;
        if (!k) snare[first] = 1;
        break;
      default:
        if (k) kick[first] = g == 0 ? 1 : 0.7;
        else snare[first] = 1;
        break;
    }
    for (int j = 0; j < length; ++j) {
      double h = 0;
      switch (style) {
        case Style::dance: h = j == length - 1 ? 1 : 0; break;
        // The step at index 2 exists only in groups of three or more, so a group of two gets just
        // its opening stroke.
        case Style::swing: h = j == 0 ? (k ? 0.7 : 1) : (j == 2 ? 0.7 : 0); break;
        case Style::blues: h = j == 0 ? 1 : 0.7; break;
        default: h = j == 0 ? 1 : 0.35; break;
      }
      hihat[static_cast<std::size_t>(at + j)] = h;
    }
    at += length;
  }
  // A bar whose last group is a kick group of three or more would run into the next bar's kick
  // with no snare between, so some styles add a quiet one on the final step. Nine beats as 3+3+3
  // end this way: rock and blues put 0.7 on step 8, swing 0.35. Six beats as 3+3 end on a snare
  // group and get nothing.
  const bool endsOnKick = groups.back() >= 3 && (groups.size() - 1) % 2 == 0;
  auto& last = snare.back();
  if (endsOnKick && last <= VEL_EPS) {
    if (style == Style::rock || style == Style::blues) last = 0.7;
    if (style == Style::swing) last = 0.35;
  }
  return {{{"kick", kick}, {"snare", snare}, {"hihat", hihat}}, 1, 1, false};
}

int roundedCount(double v, int lo, int hi) {
  const double r = std::isfinite(v) ? roundHalfUp(v) : lo;
  // The clamp comes before the cast because a double outside the range of int cannot be converted
  // safely.
  return static_cast<int>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
}

bool hasLanes(const GroovePattern& p) { return !p.empty(); }

}  // namespace

const std::vector<GrooveDefinition>& grooves() {
  // Each lane string spells out all bars of its groove in 4/4, so its letters without blanks
  // number 4 * stepsPerBeat * bars: 16 for rock, 32 for the four bars of swing. A changed count
  // needs changed strings. getGroove hands out pointers into this table, which stay valid because
  // it is static and const.
  static const std::vector<GrooveDefinition> table = {
      {"rock", "Rock", "Straight eighths", 4, 1, false, true, "x--- ---- x-x- ----", "---- x--- ---- x---",
       "x-.- x-.- x-.- x-.-"},
      {"funk", "Funk", "Sixteenth-note funk", 4, 1, false, false, "x--- ---o --o- ----", "---- x--- ---- x---",
       "x... x... ...x ...x"},
      {"dance", "Dance", "Four-on-the-floor", 4, 1, false, false, "x--- x--- x--- x---", "---- x--- ---- x---",
       "x..x x-.x ...x ...x"},
      {"blues", "Blues", "Shuffle", 2, 1, true, false, "o- -. -- --", "-- x- -- x-", ".x o. x. .o"},
      {"swing", "Swing", "Jazz ride · 4 bars", 2, 4, true, false,
       ".- -- -- --  -- -- -- --  -- -- -- --  -- -- -- --", "-- -- -- --  -- -- -- --  -- -- -- --  -- -- -. --",
       ".- x. .- x.  .- x. .- x.  .- x. .- x.  .- x. .- x."},
  };
  return table;
}

const GrooveDefinition* getGroove(std::string_view id) {
  for (const auto& g : grooves())
    if (g.id == id) return &g;
  return nullptr;
}

std::vector<double> parseLane(std::string_view letters) {
  std::vector<double> lane;
  for (char c : letters) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    lane.push_back(c == 'x' ? 1 : c == 'o' ? 0.7 : c == '.' ? 0.35 : 0);
  }
  return lane;
}

std::optional<ResolvedGroove> resolveGroove(std::string_view grooveId, double beatsPerBar, int denominator,
                                            const std::optional<std::vector<int>>& grouping) {
  const GrooveDefinition* def = getGroove(grooveId);
  if (!def) return std::nullopt;
  const int n = roundedCount(beatsPerBar, 1, 64);
  // Only 4/4 uses the written lanes, and only here can a result have more than one bar. The
  // grouping matters only for denominators other than 2 and 4.
  if (n == 4 && denominator == 4)
    return ResolvedGroove{{{"kick", parseLane(def->kick)}, {"snare", parseLane(def->snare)},
                           {"hihat", parseLane(def->hihat)}},
                          def->stepsPerBeat,
                          def->bars,
                          def->swingEighth};
  const Style style = styleOf(grooveId);
  if (denominator == 2) {
    // A half-note beat holds two quarter-note cells, so twice the cells are built and the steps
    // per beat doubled to match. Rock in 3/2 becomes 6 cells of 4 steps, 24 in all, or 8 per beat.
    ResolvedGroove r = simpleBuild(style, 2 * n);
    r.stepsPerBeat *= 2;
    return r;
  }
  if (denominator == 4) return simpleBuild(style, n);
  return compoundBuild(style, n, grouping);
}

RebarredPattern rebarPattern(const GroovePattern& pattern, int beatsPerBar, int stepsPerBeat, int denominator,
                             int newBeatsPerBar, int newDenominator) {
  const int drawnSpb = std::max(1, stepsPerBeat);
  // Keeps a step's note length when the beat unit changes: 4 steps on a quarter become 2 on an
  // eighth, or 8 on a half. The result is held to 1..8, so beyond those limits the note length
  // does change.
  const double scaled = static_cast<double>(drawnSpb) * denominator / std::max(1, newDenominator);
  const int spb = static_cast<int>(std::clamp(roundHalfUp(scaled), 1.0, 8.0));
  const std::size_t drawnSteps = static_cast<std::size_t>(std::max(1, beatsPerBar)) * static_cast<std::size_t>(drawnSpb);
  const std::size_t steps = static_cast<std::size_t>(std::max(1, newBeatsPerBar)) * static_cast<std::size_t>(spb);
  RebarredPattern out{{}, spb};
  for (const auto& [name, lane] : pattern) {
    std::vector<double> fitted(steps, 0);
    for (std::size_t k = 0; k < steps; ++k) {
      // A longer bar starts the drawing over and a shorter one cuts it off. From 4/4 to 5/4 with 4
      // steps per beat, steps 16 to 19 repeat 0 to 3. A lane shorter than the drawing is filled
      // with rests.
      const std::size_t from = k % drawnSteps;
      fitted[k] = from < lane.size() ? lane[from] : 0;
    }
    out.pattern[name] = std::move(fitted);
  }
  return out;
}

std::optional<GrooveConfig> fitGroove(const GrooveConfig& groove, double beatsPerBar, int denominator,
                                      const std::optional<std::vector<int>>& grouping) {
  GrooveConfig out = groove;
  if (auto r = resolveGroove(groove.grooveId, beatsPerBar, denominator, grouping)) {
    out.pattern = std::move(r->pattern);
    out.stepsPerBeat = r->stepsPerBeat;
    out.bars = r->bars;
    out.swingEighth = r->swingEighth;
    return out;
  }
  DrawnGroove drawn;
  // Fitting starts from the drawing and not from the last fitted pattern, so going from 4/4 to 3/4
  // and back restores the fourth beat. Without a drawing the current pattern is taken as one bar
  // of 4/4.
  if (groove.base) drawn = *groove.base;
  else if (hasLanes(groove.pattern)) drawn = {groove.pattern, 4, 4, groove.stepsPerBeat};
  else return std::nullopt;
  auto r = rebarPattern(drawn.pattern, drawn.beatsPerBar, drawn.stepsPerBeat, drawn.denominator,
                        roundedCount(beatsPerBar, 1, 1 << 20), denominator);
  out.pattern = std::move(r.pattern);
  out.stepsPerBeat = r.stepsPerBeat;
  out.bars = 1;
  out.swingEighth = false;
  return out;
}

GroovePattern emptyPattern(const std::vector<std::string>& lanes, int beatsPerBar, int stepsPerBeat) {
  GroovePattern p;
  const auto steps = static_cast<std::size_t>(std::max(0, beatsPerBar) * std::max(0, stepsPerBeat));
  for (const auto& name : lanes) p[name] = std::vector<double>(steps, 0);
  return p;
}

double nextStepVelocity(double velocity) {
  // Velocities run 0, 0.7, 1, 0.35 and back to 0. The tolerance lets a value with small rounding
  // errors still find its place; one that matches no entry becomes 0.
  for (std::size_t k = 0; k < STEP_CYCLE.size(); ++k)
    if (std::abs(STEP_CYCLE[k] - velocity) <= 0.01) return STEP_CYCLE[(k + 1) % STEP_CYCLE.size()];
  return 0;
}

int stepLevel(double velocity) {
  // Written as a negated comparison so that NaN also counts as silent. The cycle's values 0.35,
  // 0.7 and 1 fall into levels 1, 2 and 3.
  if (!(velocity > VEL_EPS)) return 0;
  if (velocity < 0.5) return 1;
  if (velocity < 0.85) return 2;
  return 3;
}

double snapGain(double velocity) { return velocity >= 0.98 ? 1 : velocity; }

void appendGrooveStepHits(std::vector<DrumHit>& out, double kick, double snare, double hihat, int stepInBeat,
                          int stepsPerBeat) {
  const bool hasKick = kick > VEL_EPS, hasSnare = snare > VEL_EPS;
  // The kick's strength is expressed by the choice of sample, so its gain stays 1: 0.7 picks the
  // loud one, 0.35 the soft one.
  if (hasKick) out.push_back({kick >= 0.6 ? DrumSlot::kickLoud : DrumSlot::kickSoft, 1});
  if (hasSnare) out.push_back({DrumSlot::snare, snapGain(snare)});
  if (hihat > VEL_EPS) {
    DrumSlot slot = DrumSlot::hihatAlone;
    // The hi-hat sample depends on what else sounds in the step, and a kick takes precedence over
    // a snare. The sixteenth sample is used only for a hi-hat alone on step 1 or 3 of a four-step
    // beat.
    if (hasKick) slot = DrumSlot::hihatKick;
    else if (hasSnare) slot = DrumSlot::hihatSnare;
    else if (stepsPerBeat == 4 && stepInBeat % 2 == 1) slot = DrumSlot::hihat16th;
    out.push_back({slot, snapGain(hihat)});
  }
}

std::vector<DrumHit> grooveStepHits(double kick, double snare, double hihat, int stepInBeat, int stepsPerBeat) {
  std::vector<DrumHit> hits;
  appendGrooveStepHits(hits, kick, snare, hihat, stepInBeat, stepsPerBeat);
  return hits;
}

double grooveStepFrac(int step, int stepsPerBeat, bool swingEighth, double swing) {
  const int a = std::max(1, stepsPerBeat);
  // Swing needs pairs of steps, so odd grids stay even; grids divisible by 3, such as 6, are left
  // alone too.
  const bool swings = swing > 0 && a % 2 == 0 && a % 3 != 0;
  double frac = 0;
  if (!swings) {
    frac = static_cast<double>(step) / a;
  } else {
    // The off-beat moves from 0.5 without swing to 0.75 at swing 1; a swing of 0.667 gives about
    // 0.667, a triplet feel.
    const double r = 0.5 + 0.25 * swing;
    if (swingEighth) {
      const int h = std::max(1, a / 2);
      const int within = step % h;
      const double part = static_cast<double>(within) / h;
      // Stretches the first half of the beat to r and squeezes the second into the rest. Four
      // steps with r = 0.667 fall at 0, 0.333, 0.667 and 0.833.
      frac = step < h ? part * r : r + part * (1 - r);
    } else {
      // Here each pair of steps swings by itself, and step / 2 must stay an integer division to
      // find the pair. Four steps with r = 0.667 fall at 0, 0.333, 0.5 and 0.833.
      frac = 2.0 * (step / 2) / a + (step % 2 == 1 ? 2.0 / a * r : 0);
    }
  }
  return std::clamp(frac, 0.0, kMaxFrac);
}

}  // namespace tq::rhythm
