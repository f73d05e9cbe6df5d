/*
 * Chooses the pitches for one chord symbol. The quality becomes a template of degrees, meaning
 * semitones above the root that may exceed 12; random colours vary it, and the shapes are spread
 * over octaves and hands into many candidates. Each candidate is scored against the previous
 * voicing and the cheapest wins. CompState is read while scoring and rewritten at the end, so
 * calls must come in playing order. Two further helpers set the velocities and accents of a hit
 * once its chord is known.
 */
#include <QRegularExpression>
#include <set>
#include <algorithm>
#include <cmath>
#include <map>

#include "band/piano.h"
#include "charts/chord_symbols.h"

namespace tq::band {
namespace {

// Folds negatives upward: -5 gives 7, where plain % would leave -5.
int pcOf(int v) { return ((v % 12) + 12) % 12; }

// A possible swap of one degree for another, made with the given chance.
struct Colour {
  int from, to;
  double chance;
};

// a and b are alternative shapes of the same chord, and b may be empty. guide holds the two
// degrees that define the chord; the jazz branch reads both, so it must never be shorter.
struct Template {
  std::vector<int> a, b;  // degrees above the root
  std::vector<int> guide;
  std::vector<Colour> coloursA, coloursB;
};

bool has(const QString& q, const char* what) { return q.contains(QLatin1String(what)); }

bool writtenAlterations(const QString& q) {
  for (const char* a : {"b9", "#9", "b13", "#5", "+", "alt", "#11", "b5"})
    if (has(q, a)) return true;
  return false;
}

// The first matching test returns, so the order matters for a quality that sets several flags: sus
// with a seventh has to come before plain sus, and minor with a sixth or seventh before plain
// minor. What is left at the end is a dominant.
Template jazzTemplate(const QString& text, const Quality& q, bool altered) {
  const bool alt = altered || q.alt;
  // If both ninths are written, the flat one wins.
  const int ninth = has(text, "b9") || alt ? 13 : (has(text, "#9") ? 15 : 14);
  int thirteenth = has(text, "b13") || has(text, "#5") || has(text, "+") || alt ? 20 : 21;
  const bool sharp11 = has(text, "#11") || has(text, "b5");
  if (q.dim) return {{3, 6, 9, 14}, {}, {3, 9}, {}, {}};
  if (q.half) return {{3, 6, 10, 17}, {6, 10, 15, 18}, {3, 10}, {{17, 14, 0.25}}, {}};
  if (q.sus2) return {{2, 7, 14}, {}, {2, 7}, {}, {}};
  if (q.sus && q.hasSeventh) return {{5, 10, ninth, thirteenth == 20 ? 20 : 19}, {10, ninth, 17, thirteenth}, {5, 10}, {}, {}};
  if (q.sus) return {{5, 7, 14}, {}, {5, 7}, {}, {}};
  if (q.minor && q.sixth) return {{3, 9, 14, 19}, {9, 14, 15, 19}, {3, 9}, {}, {}};
  if (q.minor && q.maj7) return {{3, 7, 11, 14}, {11, 14, 15, 19}, {3, 11}, {}, {}};
  if (q.minor && q.hasSeventh) return {{3, 7, 10, 14}, {10, 14, 15, 19}, {3, 10}, {{7, 9, 0.2}}, {{19, 21, 0.2}}};
  if (q.minor) return {{3, 7, 14}, {}, {3, 7}, {}, {}};
  if (q.maj7 && sharp11) return {{4, 6, 11, 14}, {11, 14, 16, 18}, {4, 11}, {}, {}};
  // The swaps are tried in order: 7 becomes 6 with chance 0.15, and failing that 9 with chance
  // 0.53, which makes about 45% overall; in about 40% it stays.
  if (q.maj7) return {{4, 7, 11, 14}, {11, 14, 16, 19}, {4, 11}, {{7, 6, 0.15}, {7, 9, 0.53}}, {{19, 18, 0.15}, {19, 21, 0.53}}};
  // A plain major triad lands here too, so it is played with an added sixth and ninth: {4, 9, 14,
  // 19}.
  if (q.sixth || !q.hasSeventh) return {{4, 9, 14, q.fifth + 12}, {9, 14, 16, 21}, {4, 9}, {}, {}};
  // Unaltered this gives {4, 9, 10, 14} and {10, 14, 16, 21}; altered it gives {4, 8, 10, 13} and
  // {10, 13, 16, 20}.
  Template dominant{{4, sharp11 ? 6 : thirteenth - 12, 10, ninth}, {10, ninth, 16, sharp11 ? 18 : thirteenth}, {4, 10}, {}, {}};
  // When a flat or sharp ninth is written but the thirteenth is natural, the thirteenth may be
  // lowered as well, 9 to 8 or 21 to 20.
  if (thirteenth == 21 && ninth != 14 && !sharp11) {
    dominant.coloursA = {{thirteenth - 12, thirteenth - 13, 0.35}};
    dominant.coloursB = {{thirteenth, thirteenth - 1, 0.35}};
  }
  return dominant;
}

// Root, third, fifth and seventh (or sixth), with the written alterations in their place: a flat
// thirteenth (or alt) instead of the fifth, a flat or sharp ninth, a sharp eleventh; alt takes the
// sharp ninth.
Template popTemplate(const QString& text, const Quality& q, bool plain) {
  std::vector<int> a{0, q.third, q.flat13 && q.fifth == 7 ? 8 : q.fifth};
  if (q.sixth) a.push_back(9);
  else if (q.hasSeventh) a.push_back(q.seventh);
  // Matches a bare 9 as in 9 or m9, but not b9, #9 or 69, where the character before it rules it
  // out.
  static const QRegularExpression nine(QStringLiteral("(^|[^0-9b#])9"));
  if (q.sharp9) a.push_back(15);
  else if (q.flat9) a.push_back(13);
  else if (!plain && (q.add9 || text.contains(nine))) a.push_back(14);
  if (q.sharp11 && !q.alt && q.fifth == 7) a.push_back(18);
  std::sort(a.begin(), a.end());
  Template t;
  t.a = a;
  // b moves the root up an octave: {0, 4, 7, 10} gives {4, 7, 10, 12}. With a ninth present it is
  // not ascending; inversions sorts it later.
  if (a.size() > 2) {
    t.b = std::vector<int>(a.begin() + 1, a.end());
    t.b.push_back(a.front() + 12);
  }
  t.guide = {q.third, q.hasSeventh ? q.seventh : (q.sixth ? 9 : q.fifth)};
  return t;
}

// Makes at most one swap. A colour whose degree is absent costs no draw, so the number of draws
// depends on the shape.
std::vector<int> colour(std::vector<int> shape, const std::vector<Colour>& colours, const Rng& rng) {
  for (const Colour& c : colours) {
    auto at = std::find(shape.begin(), shape.end(), c.from);
    if (at == shape.end()) continue;
    if (rng() < c.chance) {
      *at = c.to;
      std::sort(shape.begin(), shape.end());
      break;
    }
  }
  return shape;
}

// Inversions by moving the lowest degree up an octave, those without duplicates.
std::vector<std::vector<int>> inversions(std::vector<int> degrees) {
  std::vector<std::vector<int>> out;
  std::sort(degrees.begin(), degrees.end());
  for (size_t i = 0; i < degrees.size(); ++i) {
    std::vector<int> sorted = degrees;
    std::sort(sorted.begin(), sorted.end());
    // Raising a note can land it on its own octave: {4, 16} turns into {16, 16}, which is skipped.
    // The loop goes on, as a later turn may be free of duplicates again.
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) out.push_back(sorted);
    degrees.front() += 12;
    std::sort(degrees.begin(), degrees.end());
  }
  return out;
}

// Every octave placement of root + degrees inside lo..hi, lowest first.
// Every octave of the degrees over the root that keeps all of them in lo..hi, lowest first.
std::vector<std::vector<int>> placements(int rootPc, const std::vector<int>& degrees, int lo, int hi) {
  // The whole set shifts by octaves and keeps its spacing: root 0 with {4, 10} inside 50..72 gives
  // {52, 58} and {64, 70}. A set that fits nowhere gives an empty list.
  std::vector<std::vector<int>> out;
  if (degrees.empty()) return out;
  const auto [low, high] = std::minmax_element(degrees.begin(), degrees.end());
  for (int k = -2; k <= 8; ++k) {
    if (rootPc + *low + 12 * k < lo || rootPc + *high + 12 * k > hi) continue;
    std::vector<int>& notes = out.emplace_back();
    notes.reserve(degrees.size());
    for (int d : degrees) notes.push_back(rootPc + d + 12 * k);
  }
  return out;
}

// notes is both hands together in ascending order; bias is a handicap added to the cost.
struct Candidate {
  std::vector<int> notes, lh, rh;
  const char* shell = "";  // "third" or "seventh" for a shell over the guide tones
  double bias = 0;
};

// Sorts its argument in place, which the scoring needs to read front and back as the lowest and
// highest note. Chords spanning more than two octaves are refused.
bool usable(std::vector<int>& notes) {
  std::sort(notes.begin(), notes.end());
  if (notes.size() < 2 || std::adjacent_find(notes.begin(), notes.end()) != notes.end()) return false;
  return notes.back() - notes.front() <= 24;
}

}  // namespace

// Pairs voices from the bottom, so both lists should be ascending. {52, 58, 64} against {53, 57}
// costs 4 for the missing voice and 1 + 1 for the moves, 6 in all.
int voicingDistance(const std::vector<int>& a, const std::vector<int>& b) {
  int d = 4 * std::abs(static_cast<int>(a.size()) - static_cast<int>(b.size()));
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d += std::abs(a[i] - b[i]);
  return d;
}

// Brings out the top note and softens the lowest: velocity 74 on three ascending notes gives 69,
// 74, 80. A single note gets just the +6.
std::vector<int> hitVelocities(const std::vector<int>& notes, int velocity) {
  std::vector<int> out(notes.size(), velocity);
  if (notes.empty()) return out;
  const auto top = std::max_element(notes.begin(), notes.end()) - notes.begin();
  const auto low = std::min_element(notes.begin(), notes.end()) - notes.begin();
  if (notes.size() > 1) out[static_cast<size_t>(low)] -= 5;
  out[static_cast<size_t>(top)] += 6;
  for (int& v : out) v = std::clamp(v, 1, 127);
  return out;
}

// Looks up one of 16 quarter-beat steps that repeat every 4 beats: swing at t = 0.5 is step 2,
// worth 7, and so is t = 4.5. A hit off that grid, such as one at a third of a beat, or with a
// velocity up to 50 gets no accent.
int compAccentPoints(CompAccent table, double t, int velocity) {
  static const int swing[16] = {4, 0, 7, 0, -6, 0, 7, 0, -2, 0, 7, 0, -6, 0, 7, 0};
  static const int clave[16] = {2, 0, 0, 0, -2, 0, -6, 0, -2, 0, 8, 0, -4, 0, 6, 0};
  static const int sixteenth[16] = {4, 4, 2, 4, -3, 4, 2, 4, -2, 4, 2, 4, -3, 4, 2, 4};
  const int* points = table == CompAccent::swing ? swing : table == CompAccent::clave ? clave : table == CompAccent::sixteenth ? sixteenth : nullptr;
  if (!points || velocity <= 50) return 0;
  const double index = 4 * t;
  if (std::abs(index - std::round(index)) > 1e-6) return 0;
  return points[((static_cast<long long>(std::llround(index)) % 16) + 16) % 16];
}

Voicing compVoicingForChord(const MeasureChord& chord, CompFamily family, CompState& state, const Rng& rng,
                            const VoicingOptions& options) {
  const auto root = charts::notePc(chord.root);
  // An unreadable root gives an empty voicing and leaves state untouched, so the next chord is
  // still led from the last one that was voiced.
  if (!root) return {};
  const int r = *root;
  const Quality q = parseQuality(chord.qual);
  const int voices = std::clamp(options.voices.value_or(4), 3, 5);
  // Plain overrides the requested family and also switches off the colours and the added
  // alterations.
  if (options.plain) family = CompFamily::pop;
  const bool pads = options.role == CompRole::pad;

  bool altered = false;
  if (!options.plain) {
    const bool dominant = q.hasSeventh && !q.maj7 && !q.minor && !q.dim && !q.half && !q.sus && !q.sixth;
    const auto nextRoot = options.next ? charts::notePc(options.next->root) : std::nullopt;
    // A difference of 5 means the next root lies a fourth above, as from G to C: 0 - 7 folds to 5.
    // Such a dominant may be altered, far more often before a minor or diminished kind of chord.
    // Written alterations rule this out, so the notation wins.
    if (dominant && !writtenAlterations(chord.qual) && nextRoot && pcOf(*nextRoot - r) == 5) {
      const Quality nq = parseQuality(options.next->qual);
      const double chance = nq.minor || nq.half || nq.dim ? 0.75 : 0.2;
      altered = rng() < chance;
    }
  }
  const Template tpl = family == CompFamily::pop ? popTemplate(chord.qual, q, options.plain) : jazzTemplate(chord.qual, q, altered);

  struct Shape {
    std::vector<int> degrees;
    double bias;
  };
  std::vector<Shape> shapes;
  const std::vector<int> colouredA = options.plain ? tpl.a : colour(tpl.a, tpl.coloursA, rng);
  const std::vector<int> colouredB = options.plain || tpl.b.empty() ? tpl.b : colour(tpl.b, tpl.coloursB, rng);
  shapes.push_back({colouredA, 0});
  if (!colouredB.empty()) shapes.push_back({colouredB, 0});
  // The uncoloured shape stays in the running with a handicap of 1.5, so it can still win when it
  // connects clearly better.
  if (colouredA != tpl.a) shapes.push_back({tpl.a, 1.5});
  if (!tpl.b.empty() && colouredB != tpl.b) shapes.push_back({tpl.b, 1.5});

  // The root is compulsory over a slash bass, when no bass supplies it, in diminished chords and
  // in pop chords without a seventh.
  bool includeRoot = options.slashPc.has_value() || !options.bassOwnsRoot || q.dim || (family == CompFamily::pop && !q.hasSeventh);
  if (!includeRoot) {
    // Elsewhere chance decides: the root stays in 85% of cases for pads, 40% for groove and 15%
    // otherwise.
    const double keepOut = pads ? 0.15 : (options.role == CompRole::groove ? 0.6 : 0.85);
    includeRoot = rng() >= keepOut;
  }
  // The degree of the written bass, 4 for C/E; it takes the place of the root as the low note.
  const int lowDegree = options.slashPc ? pcOf(*options.slashPc - r) : 0;

  std::vector<Candidate> candidates;
  candidates.reserve(512);
  // Over a slash bass the chord itself must be heard: its root and its fifth stay in the right hand.
  const bool slashed = options.slashPc && pcOf(*options.slashPc - r) != 0;
  const int slashFifth = q.flat13 && q.fifth == 7 ? 8 : q.fifth;
  const auto keptOverSlash = [&](int d) { return slashed && (pcOf(d) == 0 || pcOf(d) == pcOf(slashFifth)); };
  for (const Shape& shape : shapes) {
    std::vector<int> degrees;
    for (int d : shape.degrees)
      if (includeRoot || pcOf(d) != 0) degrees.push_back(d);
    if (slashed && family == CompFamily::jazz) {
      // For C/E the degrees {4, 9, 14, 19} gain 12, while 19 already covers the fifth.
      for (int d : {12, slashFifth + 12})
        if (std::none_of(degrees.begin(), degrees.end(), [&](int x) { return pcOf(x) == pcOf(d); })) degrees.push_back(d);
      std::sort(degrees.begin(), degrees.end());
    }
    if (family == CompFamily::jazz) {
      const int g1 = tpl.guide.at(0), g2 = tpl.guide.at(1);
      // The right hand takes what the shell leaves, raised to the octave above the root: {4, 9,
      // 10, 14} with guides 4 and 10 becomes {21, 14}.
      std::vector<int> rhBase;
      for (int d : degrees)
        if (pcOf(d) != pcOf(g1) && pcOf(d) != pcOf(g2) && (pcOf(d) != 0 || slashed)) rhBase.push_back(d < 12 ? d + 12 : d);
      std::vector<std::vector<int>> variants{rhBase};
      // The shell already counts for two voices. If the rest is too many, a second variant drops
      // one note, the fifth first, but none that the slash rule keeps. The full set remains a
      // candidate.
      if (static_cast<int>(rhBase.size()) > voices - 2 && !rhBase.empty()) {
        std::vector<int> fewer = rhBase;
        auto drop = std::find_if(fewer.begin(), fewer.end(), [&](int d) { return pcOf(d) == 7 && !keptOverSlash(d); });
        if (drop == fewer.end()) drop = std::find_if(fewer.begin(), fewer.end(), [&](int d) { return !keptOverSlash(d); });
        if (drop != fewer.end()) {
          fewer.erase(drop);
          variants.push_back(fewer);
        }
      }
      // With too few notes the highest is doubled an octave up: for five voices {21, 14} gives
      // {21, 14, 33}.
      if (static_cast<int>(rhBase.size()) < voices - 2 && !rhBase.empty()) {
        std::vector<int> more = rhBase;
        more.push_back(*std::max_element(more.begin(), more.end()) + 12);
        variants.push_back(more);
      }
      const std::pair<const char*, std::vector<int>> shells[] = {
          {"third", {g1, g2 > g1 ? g2 : g2 + 12}}, {"seventh", {g2, g1 > g2 ? g1 : g1 + 12}}};
      for (const auto& [name, shellDegrees] : shells) {
        std::vector<int> shell = shellDegrees;
        if (includeRoot) {
          // The low note has to end up under the shell: for Cmaj7/E, 4 is not below {4, 11}, so it
          // drops to -8.
          int low = lowDegree;
          while (low >= shell.front()) low -= 12;
          shell.insert(shell.begin(), low);
        }
        for (const std::vector<int>& lh : placements(r, shell, LH_LO, LH_HI)) {
          if (lh.front() > 59) continue;
          // The right hand starts above the top of the left, so the hands cannot cross.
          for (const std::vector<int>& variant : variants)
            for (const std::vector<int>& inv : inversions(variant))
              for (const std::vector<int>& rh : placements(r, inv, std::max(RH_LO, lh.back() + 1), RH_HI)) {
                Candidate c{lh, lh, rh, name, shape.bias};
                c.notes.insert(c.notes.end(), rh.begin(), rh.end());
                if (usable(c.notes)) candidates.push_back(std::move(c));
              }
        }
      }
      // The degrees are also tried as one stack, divided at key 60. The left hand gets at least
      // two notes, since it becomes the voicing's guide.
      std::vector<int> whole = degrees;
      if (includeRoot) whole.push_back(lowDegree);
      if (whole.size() >= 3)
        for (const std::vector<int>& inv : inversions(whole))
          for (std::vector<int> notes : placements(r, inv, COMP_LO, COMP_HI)) {
            Candidate c;
            for (int n : notes) (n < 60 ? c.lh : c.rh).push_back(n);
            if (c.lh.size() < 2) {
              c.lh = {notes[0], notes[1]};
              c.rh.assign(notes.begin() + 2, notes.end());
            }
            c.notes = notes;
            c.bias = shape.bias;
            if (usable(c.notes)) candidates.push_back(std::move(c));
          }
    } else {
      std::vector<int> whole = degrees;
      // Lowered an octave, the written bass starts out beneath the rest of the chord.
      if (includeRoot && options.slashPc && lowDegree != 0) whole.push_back(lowDegree - 12);
      if (whole.size() < 2) continue;
      for (const std::vector<int>& inv : inversions(whole))
        for (std::vector<int> notes : placements(r, inv, pads ? 55 : 50, COMP_HI)) {
          Candidate c;
          c.notes = notes;
          c.lh = {notes[0], notes[1]};
          c.rh.assign(notes.begin() + 2, notes.end());
          c.bias = shape.bias;
          if (usable(c.notes)) candidates.push_back(std::move(c));
        }
    }
  }

  const int thirdPc = pcOf(r + q.third);
  const int fifthDegree = pcOf(q.fifth);
  const std::set<int> prevPcs = [&] {
    std::set<int> pcs;
    for (int n : state.prev) pcs.insert(pcOf(n));
    return pcs;
  }();
  // True when the root falls a fifth or, equally, rises a fourth.
  const bool rootFellFifth = state.prevRootPc && pcOf(r - *state.prevRootPc) == 5;
  const int bandLo = pads ? 57 : 50, bandHi = 72;
  const Candidate* best = nullptr;
  double bestCost = 0;
  for (const Candidate& c : candidates) {
    const std::vector<int>& n = c.notes;
    const int top = n.back(), bottom = n.front();
    double cost = state.prev.empty() ? 0 : voicingDistance(n, state.prev);
    // The top voice may move two semitones for nothing; a leap of 5 costs 9.
    if (state.prevTop) cost += 3 * std::max(0, std::abs(top - *state.prevTop) - 2);
    for (int x : n) cost += 2 * (std::max(0, bandLo - x) + std::max(0, x - bandHi));
    for (size_t i = 0; i < n.size(); ++i)
      for (size_t j = i + 1; j < n.size(); ++j) {
        // A semitone clash costs 20 per pair, also when octaves spread it into a major seventh or
        // minor ninth. Pairs with a root at the very bottom are exempt, otherwise a root-position
        // major seventh chord would be punished.
        const int gap = pcOf(n[j] - n[i]);
        if (gap != 1 && gap != 11) continue;
        if (i == 0 && pcOf(bottom) == r) continue;
        cost += 20;
      }
    if (std::count_if(n.begin(), n.end(), [&](int x) { return pcOf(x) == thirdPc; }) >= 2) cost += 12;
    if (options.bassOwnsRoot && !slashed && std::any_of(n.begin(), n.end(), [&](int x) { return pcOf(x) == r; })) cost += 10;
    for (size_t i = 0; i + 1 < n.size(); ++i) {
      // Wide gaps are discouraged from key 60 up, narrow ones below it, where close notes blur.
      const int gap = n[i + 1] - n[i];
      if (gap > 7 && n[i] >= 60) cost += 4;
      if (gap < 4 && n[i] < 60) cost += 4;
    }
    const int bottomDegree = pcOf(bottom - r);
    // Discourages keeping the root or fifth at the bottom while the root itself moves, which would
    // slide the chords in parallel.
    if (!state.prevDeg.empty() && bottomDegree == state.prevDeg.front() && (bottomDegree == 0 || bottomDegree == fifthDegree) &&
        state.prevRootPc != r)
      cost += 6;
    cost += 2 * std::abs(static_cast<int>(n.size()) - voices);
    // Rewards, once, a note whose pitch class was held over or reached by a semitone down, the
    // usual resolution after a falling fifth.
    if (rootFellFifth && std::any_of(n.begin(), n.end(), [&](int x) {
          return prevPcs.count(pcOf(x)) || prevPcs.count(pcOf(x + 1));
        }))
      cost -= 5;
    for (int x : n)
      if (std::find(state.prev.begin(), state.prev.end(), x) != state.prev.end()) cost -= 8.5;
    if (state.prevTop) {
      const int move = std::abs(top - *state.prevTop);
      if (move == 1 || move == 2) cost -= 1.5;
      // topRun counts repeats after the first, so the same top note is penalised from its fourth
      // chord in a row.
      if (top == *state.prevTop && state.topRun >= 2) cost += 3;
      if (top > *state.prevTop) cost += 1.2;
    }
    if (pcOf(top - r) == fifthDegree) cost += pads ? 18 : 13;
    if (pcOf(top) == r) cost += 2.5;
    if (!pads) {
      if (bottom >= 60) cost += 9;
      else if (*c.shell || (n.size() > 1 && n[1] < 60 && bottomDegree != fifthDegree)) cost -= 2;
    }
    cost += 0.2 * std::abs((bottom + top) / 2.0 - 61);
    cost += c.bias;
    // Settles near ties differently from time to time. It takes one draw per candidate, so the
    // number of draws depends on how many were built.
    cost += 0.4 * rng();
    if (!best || cost < bestCost) {
      best = &c;
      bestCost = cost;
    }
  }

  Voicing v;
  if (best) {
    v.notes = best->notes;
    v.guide = best->lh;
    v.rh = best->rh;
    state.prevShell = QString::fromLatin1(best->shell);
  } else {
    // No candidate fitted, so the first template shape is stacked from the octave that reaches
    // COMP_LO. Clamping can push several notes onto one key, hence the unique below.
    int base = r + 12;
    while (base + tpl.a.front() < COMP_LO) base += 12;
    for (int d : tpl.a) v.notes.push_back(std::clamp(base + d, COMP_LO, COMP_HI));
    std::sort(v.notes.begin(), v.notes.end());
    v.notes.erase(std::unique(v.notes.begin(), v.notes.end()), v.notes.end());
    for (int n : v.notes)
      if (std::any_of(tpl.guide.begin(), tpl.guide.end(), [&](int g) { return pcOf(g) == pcOf(n - r); })) v.guide.push_back(n);
    if (v.guide.empty()) v.guide.assign(v.notes.begin(), v.notes.begin() + std::min<size_t>(2, v.notes.size()));
    for (int n : v.notes)
      if (std::find(v.guide.begin(), v.guide.end(), n) == v.guide.end()) v.rh.push_back(n);
    state.prevShell.clear();
  }
  for (int n : v.notes) v.degrees.push_back(pcOf(n - r));
  // guide is the left hand as played, while guideTones collects the template's guide degrees from
  // either hand.
  for (int n : v.notes)
    if (std::any_of(tpl.guide.begin(), tpl.guide.end(), [&](int g) { return pcOf(g) == pcOf(n - r); })) v.guideTones.push_back(n);
  v.rootless = std::none_of(v.degrees.begin(), v.degrees.end(), [](int d) { return d == 0; });
  const int top = v.notes.empty() ? 0 : v.notes.back();
  // Compares with the old prevTop, so it must run before that is overwritten.
  state.topRun = state.prevTop && *state.prevTop == top ? state.topRun + 1 : 0;
  state.prevTop = top;
  state.prev = v.notes;
  state.prevDeg = v.degrees;
  state.prevRootPc = r;
  return v;
}

}  // namespace tq::band
