/*
 * Makes the bass part in two ways. patternBassStep takes patterns written over C, or a figure
 * built from the meter, and moves their notes onto the chords; walkSpan composes a walking line
 * from weighted random draws. Both read the chord name through parseQuality and take chord tones
 * and scale from the result. The caller owns the state that links one chord to the next, so chords
 * have to be passed in playing order. Finished notes go through cutBassAtChordChanges, here for
 * patterns and at the caller for walking lines.
 */
#include "band/bass.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "charts/chord_symbols.h"

namespace tq::band {
namespace {

// Tolerance in beats for comparing onsets.
constexpr double kTiny = 1e-9;

// C++ keeps the sign in a remainder; this turns -1 into 11.
int mod12(int v) { return ((v % 12) + 12) % 12; }

// An even count averages the middle two and rounds: 90 and 95 give 93. An empty list gives 0,
// which bassGrammarFor takes as no value.
int medianOf(std::vector<int> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return static_cast<int>(std::lround((values[n / 2 - 1] + values[n / 2]) / 2.0));
}

// The slash bass is left out, so C7 and C7/G count as the same chord for the alternation in
// patternBassStep.
QString chordKey(const MeasureChord& c) { return c.root + u'|' + c.qual; }

// Here the slash bass counts, since a new bass note has to cut the old one off.
bool sameHarmony(const MeasureChord& a, const MeasureChord& b) {
  return a.root == b.root && a.qual == b.qual && a.bassNote == b.bassNote;
}

// One event per eighth from the run's start, for lines the shuffle turns into quarters.
bool isEighthLine(const std::vector<NoteEvent>& events, double from, double length) {
  // A run of 2 beats has to hold exactly four events, at 0, 0.5, 1 and 1.5 from its start.
  const int eighths = static_cast<int>(std::lround(length * 2));
  if (length < 1 - kTiny || static_cast<int>(events.size()) != eighths) return false;
  for (int i = 0; i < eighths; ++i)
    if (std::abs(events[static_cast<size_t>(i)].t - (from + 0.5 * i)) > 1e-6) return false;
  return true;
}

// Plays half of an eighth line at half speed. For eight eighths, alternation 0 takes notes 0, 1,
// 2, 3 and alternation 1 takes 0, 4, 5, 6, so a repeated chord brings in the second half while the
// downbeat stays.
std::vector<NoteEvent> asQuarters(const std::vector<NoteEvent>& eighths, double from, int alternation) {
  const int length = static_cast<int>(std::lround(eighths.size() / 2.0));
  std::vector<NoteEvent> out;
  for (int k = 0; k < length; ++k) {
    const int pick = alternation == 0 || k == 0 ? k : (length + k - 1) % (2 * length);
    NoteEvent e = eighths[static_cast<size_t>(pick)];
    e.t = from + k;
    e.dur = std::min(2 * e.dur, 1.0);
    out.push_back(e);
  }
  return out;
}

// The start value is one that a real generation isn't expected to have, so the first call fills
// the cache. Empty results are stored too, which saves searching again for a style without
// patterns.
struct GrammarCache {
  std::uint64_t generation = ~0ull;
  std::map<std::pair<QString, PatternSlot>, std::optional<BassGrammar>> byKey;
};

}  // namespace

// Reads a chord suffix by the signs in it: - for minor, o for diminished, h for half-diminished, ^
// for a major seventh. Later tests override earlier ones, so their order matters.
Quality parseQuality(const QString& text) {
  Quality q;
  q.sus = text.contains(u"sus");
  q.sus2 = text.contains(u"sus2");
  q.alt = text.contains(u"alt");
  static const QRegularExpression strip(QStringLiteral("add[0-9]+|sus[0-9]*|alt"));
  QString core = text;
  // The digits of add, sus and alt parts go first, or the 9 of add9 would be read as an extension
  // that brings in a seventh.
  core.remove(strip);
  std::set<int> numbers;
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  // Digit runs are read whole. 13 isn't a 1 and a 3, and 69 is neither a 6 nor a 9 in this set, so
  // a 69 chord gets its sixth without a seventh.
  for (auto it = digits.globalMatch(core); it.hasNext();) numbers.insert(it.next().captured().toInt());
  q.minor = text.contains(u'-');
  q.dim = text.contains(u'o');
  q.half = text.contains(u'h');
  q.maj7 = text.contains(u'^');
  q.sixth = core.contains(u'6') && !core.contains(u"13");
  q.add9 = text.contains(u"add2") || text.contains(u"add9") || (!q.sus2 && numbers.count(2));
  // Holds whatever stands in the third's place: a sus chord puts 5 here and sus2 puts 2.
  q.third = q.minor || q.dim || q.half ? 3 : 4;
  if (q.sus2) q.third = 2;
  else if (q.sus) q.third = 5;
  // A written b5 or #5 overrides the fifth that comes with the chord type.
  q.fifth = q.dim || q.half ? 6 : 7;
  if (text.contains(u"b5")) q.fifth = 6;
  if (text.contains(u"#5") || text.contains(u'+')) q.fifth = 8;
  // This is filled in even for chords without a seventh, so hasSeventh has to be checked before it
  // is used.
  q.seventh = q.maj7 ? 11 : (q.dim ? 9 : 10);
  // A plain minor chord counts as a minor seventh; with a sixth or an added ninth it doesn't.
  q.hasSeventh = q.maj7 || q.half || q.alt || numbers.count(7) || numbers.count(9) || numbers.count(11) ||
                 numbers.count(13) || (q.minor && !q.sixth && !q.add9);
  q.flat9 = q.alt || text.contains(u"b9");
  q.sharp9 = q.alt || text.contains(u"#9");
  q.sharp11 = q.alt || text.contains(u"#11");
  q.flat13 = q.alt || text.contains(u"b13");
  // Makes -7b5 the same as h. It needs the fifth and hasSeventh, so it comes last.
  if (q.minor && q.fifth == 6 && q.hasSeventh && !q.maj7) q.half = true;
  return q;
}

// The set sorts the tones and drops doubles. A chord without a seventh gets the sixth as its
// fourth tone: 7 gives 0, 4, 7, 10 and a plain major chord 0, 4, 7, 9.
std::vector<int> chordToneSemitones(const Quality& q) {
  std::set<int> tones{0, q.third, q.fifth, q.sixth || !q.hasSeventh ? 9 : q.seventh};
  return {tones.begin(), tones.end()};
}

// Diminished, altered and half-diminished chords have fixed scales. Others are put together from
// the chord's own tones and alterations, so a 7 chord gives 0, 2, 4, 5, 7, 9, 10 and a b9 swaps
// the 2 for 1.
std::vector<int> scaleSemitones(const Quality& q) {
  if (q.dim) return {0, 2, 3, 5, 6, 8, 9};
  if (q.alt) return {0, 1, 3, 4, 6, 8, 10};
  if (q.half) return {0, 2, 3, 5, 6, 8, 10};
  std::set<int> s{0, q.flat9 || q.sharp9 ? 1 : 2, q.third, q.sharp11 ? 6 : 5, q.fifth, q.flat13 || q.fifth == 8 ? 8 : 9};
  if (q.sharp9) s.insert(3);
  if (q.hasSeventh) s.insert(q.seventh);
  return {s.begin(), s.end()};
}

bool inScale(const Quality& q, int semitones) {
  const std::vector<int> s = scaleSemitones(q);
  return std::find(s.begin(), s.end(), mod12(semitones)) != s.end();
}

// Searches outward and tries the lower note first, so over a 7 chord 1 becomes 0 and 11 becomes
// 10. Six steps cover the octave. The result lies in 0 to 11, so the caller has to add the octave
// back.
int nearestScaleTone(const Quality& q, int semitones) {
  const int d = mod12(semitones);
  for (int step = 0; step <= 6; ++step) {
    if (inScale(q, d - step)) return mod12(d - step);
    if (inScale(q, d + step)) return mod12(d + step);
  }
  return d;
}

// Bends a pattern's degree to the chord: either third becomes the chord's third and either seventh
// its seventh, or the sixth if it has none. Other degrees pass unchanged.
int degreeSemitone(const Quality& q, int degree) {
  const int d = mod12(degree);
  if (d == 3 || d == 4) return q.third;
  if (d == 7) return q.fifth;
  if (d == 10 || d == 11) return q.hasSeventh ? q.seventh : 9;
  return degree;
}

// A slash bass wins; if it can't be read, the root is used.
std::optional<int> bassRootPc(const MeasureChord& chord) {
  if (!chord.bassNote.isEmpty())
    if (auto pc = charts::notePc(chord.bassNote)) return pc;
  return charts::notePc(chord.root);
}

// Ignores the slash bass, because scale and chord tones are counted from the harmony's root.
std::optional<int> harmonyRootPc(const MeasureChord& chord) { return charts::notePc(chord.root); }

// Moves by octaves and so keeps the pitch class. The final clamp matters if the range is narrower
// than an octave and no octave fits. Sixteen moves bound each loop.
int foldIntoRange(int note, int lo, int hi) {
  for (int moves = 0; moves < 16 && note < lo; ++moves) note += 12;
  for (int moves = 0; moves < 16 && note > hi; ++moves) note -= 12;
  return std::clamp(note, lo, hi);
}

// Takes the octave nearest to a given note: pitch class 11 near 36 has offset 11, which becomes -1
// and gives 35.
int fitRange(int pitchClass, int near, int lo, int hi) {
  int offset = mod12(pitchClass - near);
  if (offset > 6) offset -= 12;
  return foldIntoRange(near + offset, lo, hi);
}

// Puts a root between 31 and 42: pitch class 7 gives 31, 0 gives 36 and 6 gives 42.
int bassRootPitch(int pitchClass) { return 31 + mod12(pitchClass - 7); }

// The octave of the pattern's lowest C counts as its home; without a C the lowest note decides.
// floor keeps octaves below PATTERN_C correct, where integer division would round towards zero.
int bassPatternBaseOctave(const std::vector<NoteEvent>& events) {
  if (events.empty()) return -2;
  std::optional<int> lowestC;
  int lowest = events.front().note;
  for (const NoteEvent& e : events) {
    lowest = std::min(lowest, e.note);
    if (mod12(e.note) == 0 && (!lowestC || e.note < *lowestC)) lowestC = e.note;
  }
  return static_cast<int>(std::floor((lowestC.value_or(lowest) - PATTERN_C) / 12.0));
}

// Semitones from the home C up to the highest note, used to see whether the whole pattern fits
// under the cap.
int bassPatternSpan(const std::vector<NoteEvent>& events, int baseOctave) {
  int highest = PATTERN_C + 12 * baseOctave;
  for (const NoteEvent& e : events) highest = std::max(highest, e.note);
  return std::max(0, highest - (PATTERN_C + 12 * baseOctave));
}

// Splits a pattern note into degree and octave above the home C and rebuilds it on the chord.
// Without a chord, or with an unreadable root, there is no note and the caller skips the event.
std::optional<int> bassNoteForEvent(const NoteEvent& event, const BassMapping& m) {
  if (!m.chord) return std::nullopt;
  const auto bassPc = bassRootPc(*m.chord);
  const auto rootPc = harmonyRootPc(*m.chord);
  if (!bassPc || !rootPc) return std::nullopt;
  const int h = event.note - (PATTERN_C + 12 * m.baseOctave);
  const int degree = mod12(h);
  // floor makes the note just below the home C, h = -1, degree 11 of octave -1.
  const int octave = static_cast<int>(std::floor(h / 12.0));
  const int cap = m.hi > 0 ? m.hi : BASS_HI;
  int v = bassRootPitch(*bassPc);
  // If the top of the pattern would pass the cap, the root drops an octave so the figure keeps its
  // shape, rather than having its high notes folded down one by one. It stays put if that would
  // fall below BASS_LO.
  if (v + m.span > cap && v - 12 >= BASS_LO) v -= 12;
  // A B just under the home C leads into the next chord, so it becomes the semitone below the next
  // root: before an F at 41 it is 40.
  if (degree == 11 && h < 0 && m.next)
    if (const auto nextPc = bassRootPc(*m.next)) return foldIntoRange(bassRootPitch(*nextPc) - 1, BASS_LO, cap);
  // The root degree follows the slash bass while the others stand on the harmony's root: over C/E,
  // degree 0 gives E and degree 7 gives G.
  if (degree == 0) return foldIntoRange(v + 12 * octave, BASS_LO, cap);
  const int root = fitRange(*rootPc, v, BASS_LO, BASS_HI);
  const Quality q = parseQuality(m.chord->qual);
  int semis = degreeSemitone(q, degree);
  if (degree == 7) semis = nearestScaleTone(q, semis);  // an altered chord has no plain fifth
  return foldIntoRange(root + semis + 12 * octave, BASS_LO, cap);
}

// A flat 12 for notes less than half a pulse from a back beat, in styles that accent them.
int BassFeel::accentVel(double position, const std::vector<double>& backBeats, double halfPulse) const {
  if (!accentBackBeats) return 0;
  return std::any_of(backBeats.begin(), backBeats.end(), [&](double b) { return std::abs(position - b) < halfPulse; }) ? 12 : 0;
}

BassFeel bassFeelFor(const QString& styleId) {
  struct Row {
    const char* style;
    const char* name;
    double legato, max, min;
    int hiCap;
  };
  static const Row rows[] = {
      {"swing", "walk", 0.95, 1.2, 0.11, 48},         {"bossa", "bossa", 0.92, 2.6, 0.11, 43},
      {"latin", "latin", 0.94, 3.2, 0.11, 43},        {"pop", "pop", 0.88, 2.2, 0.11, 43},
      {"rock128", "rock128", 0.9, 2.4, 0.11, 43},     {"shuffle", "shuffle", 0.66, 0.46, 0.1, 48},
      {"soul", "soul", 0.55, 0.55, 0.1, 43},          {"reggae", "reggae", 0.8, 1.3, 0.14, 43},
      {"funk_pocket", "funkPocket", 0.62, 0.75, 0.1, 48}, {"funk_tight", "funkTight", 0.46, 0.38, 0.09, 48},
      {"rnb_smooth", "rnbSmooth", 0.62, 0.8, 0.1, 43}, {"rnb_classic", "rnbClassic", 0.45, 0.45, 0.09, 41},
  };
  // Used for style ids that have no row in the table.
  Row row{"", "default", 0.9, 2, 0.11, 48};
  for (const Row& r : rows)
    if (styleId == QLatin1String(r.style)) row = r;
  BassFeel feel;
  feel.hiCap = row.hiCap;
  feel.accentBackBeats = styleId == u"swing";
  // Slot B is a little longer than A: swing goes from 0.95 of the gap and at most 1.2 beats to
  // 1.02 and 1.38.
  const auto entries = [](const char* name, double legato, double max, double min) {
    return std::pair{BassArticulation{QString::fromLatin1(name) + u'A', legato, min, max},
                     BassArticulation{QString::fromLatin1(name) + u'B', std::min(1.02, legato + 0.07), min, 1.15 * max}};
  };
  auto [a, b] = entries(row.name, row.legato, row.max, row.min);
  // Pop has separate values for slot B. They go through the same lengthening, hence the second of
  // the pair.
  if (styleId == u"pop") b = entries("pop8", 0.86, 0.55, row.min).second;
  feel.a = a;
  feel.b = b;
  return feel;
}

const BassArticulation& bassArticulationFor(const BassFeel& feel, PatternSlot slot) {
  return slot == PatternSlot::B ? feel.b : feel.a;
}

// The share of the gap is held between the two limits: in swing's slot A a gap of 1 gives 0.95,
// and a gap of 2 gives 1.9, cut to 1.2.
double bassSoundingLength(const BassArticulation& artic, double gapBeats) {
  return std::min(artic.maxBeats, std::max(artic.minBeats, gapBeats * artic.legato));
}

// Sets lengths from the distance to the next onset and overwrites those the notes came with. It
// sorts pointers, so the notes keep their places in the list.
void applyBassArticulation(std::vector<ArrangerEvent>& notes, double barBeats, const BassArticulation& artic) {
  std::vector<ArrangerEvent*> order;
  for (ArrangerEvent& n : notes) order.push_back(&n);
  std::stable_sort(order.begin(), order.end(), [](const ArrangerEvent* a, const ArrangerEvent* b) { return a->beatFrac < b->beatFrac; });
  for (size_t i = 0; i < order.size(); ++i) {
    ArrangerEvent& n = *order[i];
    // The last onset rings towards the bar's end. Notes at the same onset are passed over in the
    // search, so they share a length.
    double next = barBeats;
    for (size_t j = i + 1; j < order.size(); ++j)
      if (order[j]->beatFrac > n.beatFrac + kTiny) {
        next = order[j]->beatFrac;
        break;
      }
    const double length = std::min(bassSoundingLength(artic, next - n.beatFrac), barBeats - n.beatFrac);
    n.durBeats = std::max(0.05, length);
  }
}

// Measures the stored patterns of a style, how dense they are and how loud, so that
// meterBassFigure can build a line of similar character for a meter they don't fit. Without
// patterns the result is empty.
std::optional<BassGrammar> bassGrammarFor(const QString& style, PatternSlot slot) {
  static GrammarCache cache;
  // A new generation means the stored patterns changed, so the measurements are thrown away.
  if (cache.generation != patternGeneration()) {
    cache.byKey.clear();
    cache.generation = patternGeneration();
  }
  const auto key = std::pair{style, slot};
  if (const auto found = cache.byKey.find(key); found != cache.byKey.end()) return found->second;
  std::optional<BassGrammar> grammar;
  const std::vector<double> lengths = availableLengths(style, Instrument::bass, slot);
  if (!lengths.empty()) {
    // Measurements come from the patterns of the first available length.
    const std::vector<PatternRef> patterns = listPatterns(style, Instrument::bass, slot, lengths.front());
    BassGrammar g;
    double density = 0;
    std::vector<int> heads, inner;
    bool anyAtZero = false;
    for (const PatternRef& p : patterns) {
      std::set<long long> onsets;
      double first = std::numeric_limits<double>::infinity();
      for (const NoteEvent& e : p->events) {
        // Notes struck together count as one onset.
        onsets.insert(std::llround(e.t * 1e6));
        first = std::min(first, e.t);
      }
      density += p->lenBeats > 0 ? static_cast<double>(onsets.size()) / p->lenBeats : 0;
      // Notes on a pattern's first onset count as heads, the rest as inner notes, even if the
      // pattern starts late.
      for (const NoteEvent& e : p->events) (std::abs(e.t - first) < 1e-6 ? heads : inner).push_back(e.vel);
      if (!p->events.empty() && std::abs(first) < 1e-6) anyAtZero = true;
    }
    g.density = patterns.empty() ? 0 : density / static_cast<double>(patterns.size());
    g.velHead = medianOf(heads);
    // Without a usable head velocity 96 stands in, and without inner notes they get 8 less, so 88.
    if (g.velHead == 0) g.velHead = 96;
    g.velInner = inner.empty() ? std::max(1, g.velHead - 8) : medianOf(inner);
    // No pattern starts on its first beat, so the built figure will hold back its first note as
    // well.
    g.headless = !anyAtZero;
    grammar = g;
  }
  cache.byKey[key] = grammar;
  return grammar;
}

bool meterNeedsBassGrammar(const charts::BarMeter& meter) { return meter.cells.size() > 1 || charts::isPulseMeter(meter); }

// Density is in onsets per beat: the sparsest styles play group starts, the middle ones add notes
// inside long groups and the densest fill the steps.
BassTier bassTierFor(double density) {
  if (density < 0.7) return BassTier::heads;
  if (density < 1.5) return BassTier::groups;
  return BassTier::pulse;
}

// Collects onsets from the meter's groups and then gives them pitch, loudness and length. With a
// pulse of 0.5 and groups of 2, 2 and 3 at 0, 1 and 2, the groups tier adds the third pulse of the
// long group and gives 0, 1, 2, 3. Positions are counted in the bar, and the returned events from
// the chord's start.
std::vector<NoteEvent> meterBassFigure(const charts::BarMeter& meter, double from, double durBeats,
                                       const BassGrammar& grammar, bool changes) {
  const BassTier tier = bassTierFor(grammar.density);
  const double end = from + durBeats;
  const double step = std::min(meter.pulse, 0.5);
  // Only a chord on the bar's first beat is held back, by one step.
  const double delay = grammar.headless && std::abs(from) < kTiny ? step : 0;
  const double first = from + delay;
  std::vector<double> onsets{first};
  std::vector<double> groupStarts;
  // The start is included and the end is not, so a group at the next chord's start belongs to that
  // chord.
  const auto inside = [&](double p) { return p >= from - kTiny && p < end - kTiny; };
  for (const charts::BeatGroup& g : meter.cells) {
    if (inside(g.at)) {
      const double at = std::abs(g.at - from) < kTiny ? first : g.at;
      onsets.push_back(at);
      // A held-back first note isn't recorded as a group start, so it gets the inner velocity.
      if (std::abs(g.at - from) >= kTiny || delay == 0) groupStarts.push_back(at);
    }
    if (tier != BassTier::heads && g.pulses >= 3 && inside(g.at + 2 * meter.pulse)) onsets.push_back(g.at + 2 * meter.pulse);
  }
  if (tier == BassTier::pulse)
    for (double p = first + step; p < end - kTiny; p += step) onsets.push_back(p);
  std::sort(onsets.begin(), onsets.end());
  // Group starts and filled steps often coincide. The sort must come first, because unique removes
  // only neighbours.
  onsets.erase(std::unique(onsets.begin(), onsets.end(), [](double a, double b) { return std::abs(a - b) < kTiny; }), onsets.end());
  const auto isGroupStart = [&](double p) {
    return std::any_of(groupStarts.begin(), groupStarts.end(), [&](double g) { return std::abs(g - p) < kTiny; });
  };
  std::vector<NoteEvent> out;
  for (size_t i = 0; i < onsets.size(); ++i) {
    const double at = onsets[i];
    const bool head = isGroupStart(at);
    const bool last = i + 1 == onsets.size();
    // Pitches are written over C for bassNoteForEvent: 36 is the root, 43 the fifth, and 35 the
    // lead-in below the next root. The last note moves off the root unless it starts a group.
    int note = 36;
    if (last && !head) note = changes ? 35 : 43;
    int vel = grammar.velInner;
    // The bar's first beat gets the full head velocity, other group starts the midpoint: 96 and 88
    // give 92.
    if (head) vel = std::abs(at) < kTiny ? grammar.velHead : static_cast<int>(std::lround((grammar.velHead + grammar.velInner) / 2.0));
    const double next = last ? end : onsets[i + 1];
    out.push_back({at - from, std::max(0.05, next - at), note, vel});
  }
  return out;
}

// For each chord it takes a figure built from the meter or a planned pattern, maps the notes and
// adds them to the bar. Lengths are set once the bar's notes are all there, since they depend on
// the next onset across chords.
void patternBassStep(const Style& style, const BassBar& bar, const Rng& bandStream, PatternBassState& state,
                     std::vector<ArrangerEvent>& out) {
  const QString id = QString::fromLatin1(style.id);
  const BassFeel feel = bassFeelFor(id);
  const std::vector<double> backBeats = charts::backBeatsOf(bar.meter);
  std::vector<ArrangerEvent> notes;
  for (const ChordEntry* entry : bar.chords) {
    if (isNoChord(entry->chord)) continue;
    const QString key = chordKey(entry->chord);
    // Flips when the chord repeats and goes back to 0 when it changes. The state lives across
    // bars, so a chord held for two bars gets both halves of an eighth line.
    state.alternation = state.lastChord == key ? 1 - state.alternation : 0;
    state.lastChord = key;
    const auto nextPc = entry->next ? bassRootPc(*entry->next) : std::nullopt;
    const bool changes = nextPc && nextPc != bassRootPc(entry->chord);

    std::vector<PatternRun> runs;
    // Stored patterns are asked for only when this gives no figure, so bandStream isn't drawn from
    // here.
    if (meterNeedsBassGrammar(bar.meter))
      if (const auto grammar = bassGrammarFor(id, bar.slot)) {
        auto figure = std::make_shared<ArrangerPattern>();
        figure->style = id;
        figure->instrument = Instrument::bass;
        figure->slot = bar.slot;
        figure->lenBeats = entry->durBeats;
        figure->events = meterBassFigure(bar.meter, entry->startBeat, entry->durBeats, *grammar, changes);
        if (!figure->events.empty()) runs.push_back({figure, 0, entry->durBeats, 0, QStringLiteral("meter:bass")});
      }
    if (runs.empty()) runs = planPatterns(id, Instrument::bass, bar.slot, entry->durBeats, bandStream);

    for (const PatternRun& run : runs) {
      // Octave and span come from the whole pattern, so notes of one run move together.
      BassMapping mapping{&entry->chord, entry->next, bassPatternBaseOctave(run.pattern->events), 0, feel.hiCap};
      mapping.span = bassPatternSpan(run.pattern->events, mapping.baseOctave);
      std::vector<NoteEvent> events = runEvents(run);
      // Needs a quarter-note pulse, since the halved line puts one note on each quarter.
      if (style.bassQuarters && bar.meter.pulse == 1 && isEighthLine(events, run.offsetBeats, run.lenBeats))
        events = asQuarters(events, run.offsetBeats, state.alternation);
      const QString patternName = run.id.isEmpty() ? patternId(*run.pattern) : run.id;
      for (const NoteEvent& e : events) {
        const auto note = bassNoteForEvent(e, mapping);
        if (!note) continue;
        const double at = entry->startBeat + e.t;
        const int vel = static_cast<int>(std::clamp(std::round(e.vel + feel.accentVel(at, backBeats, bar.meter.pulse / 2)), 1.0, 127.0));
        const double length = std::max(0.05, std::min(e.dur, bar.meter.beats - at));
        notes.push_back({bar.bar, at, Instrument::bass, *note, vel, length, bar.slot, patternName});
      }
    }
  }
  // The cut has to follow, because articulation writes new lengths that may reach over a chord
  // change.
  applyBassArticulation(notes, bar.meter.beats, bassArticulationFor(feel, bar.slot));
  cutBassAtChordChanges(notes, bar);
  out.insert(out.end(), notes.begin(), notes.end());
}

// Shortens a note that would ring into a different chord in the same bar: one at beat 1 lasting 2
// beats ends at 2 if the chord changes there. With fewer than two chords there is nothing to cut.
void cutBassAtChordChanges(std::vector<ArrangerEvent>& notes, const BassBar& bar) {
  if (bar.chords.size() < 2) return;
  for (ArrangerEvent& n : notes) {
    // A marked anticipation belongs to the coming chord and is left to ring across the change.
    if (n.patternId.endsWith(QLatin1String(ANTICIPATION_MARK))) continue;
    const ChordEntry* sounding = nullptr;
    // Chords are in order of start, so the last match is the one sounding when the note begins.
    for (const ChordEntry* e : bar.chords)
      if (e->startBeat <= n.beatFrac + kTiny) sounding = e;
    for (const ChordEntry* e : bar.chords) {
      if (e->startBeat <= n.beatFrac + kTiny || e->startBeat >= n.beatFrac + n.durBeats - kTiny) continue;
      // A repeat of the same chord doesn't end the note; the search goes on to a later change.
      if (sounding && sameHarmony(e->chord, sounding->chord)) continue;
      n.durBeats = std::max(0.05, e->startBeat - n.beatFrac);
      break;
    }
  }
}

}  // namespace tq::band

namespace tq::band {
namespace {

enum class Degree { R, b9, n9, n3, n4, b5, n5, n6, n7 };

struct DegreeWeight {
  Degree degree;
  double weight;
};

struct Cell {
  Degree degrees[4];
  double weight;
};

// Weights are relative, since drawWeighted divides by their sum. One cell starts on the third, so
// a chord opened on its third gets that cell; the others start on the root.
const std::vector<Cell>& walkCells() {
  using enum Degree;
  static const std::vector<Cell> cells = {
      {{R, R, n5, n5}, 6},    {{R, n7, n6, n5}, 9.3}, {{n3, R, n5, R}, 9.1}, {{R, n9, n3, n5}, 8.5},
      {{R, n7, n5, n3}, 6.4}, {{R, n5, n3, n4}, 3.2}, {{R, b9, n9, n3}, 2.6}, {{R, n7, n5, n7}, 2.3},
      {{R, R, n9, n3}, 2},    {{R, R, n3, n5}, 1.8},  {{R, R, n3, R}, 1.6},   {{R, n3, n5, n6}, 3.5},
      {{R, n9, n3, n4}, 3},   {{R, n6, n5, n3}, 3},
  };
  return cells;
}

// Favours shapes that run well into the next root. motion is the number of semitones up to it,
// from 0 to 11, or -1 if there is none.
double cellMultiplier(const Cell& c, int motion) {
  using enum Degree;
  const auto is = [&](Degree a, Degree b, Degree d, Degree e) {
    return c.degrees[0] == a && c.degrees[1] == b && c.degrees[2] == d && c.degrees[3] == e;
  };
  if (motion == 5) return is(R, n7, n6, n5) ? 1.6 : is(R, n7, n5, n3) ? 1.4 : 1;
  if (motion == 11) return is(R, n9, n3, n5) ? 1.5 : is(R, n7, n6, n5) ? 1.4 : 1;
  if (motion == 2) return is(n3, R, n5, R) ? 1.5 : is(R, R, n5, n5) ? 1.3 : 1;
  return 1;
}

// Degrees for single beats: table 0 is for the bar's first beat, 3 for its last slot, and 1 and 2
// for those between.
const std::vector<DegreeWeight>& classTable(int beatClass) {
  using enum Degree;
  static const std::vector<DegreeWeight> tables[4] = {
      {{n5, 0.37}, {R, 0.31}, {n3, 0.24}, {b5, 0.07}},
      {{R, 0.45}, {n7, 0.25}, {n9, 0.1}, {n5, 0.08}, {n3, 0.08}, {b9, 0.04}},
      {{n5, 0.37}, {n3, 0.24}, {n9, 0.12}, {R, 0.1}, {n6, 0.09}, {n4, 0.08}},
      {{n5, 0.46}, {n3, 0.19}, {R, 0.17}, {n7, 0.08}, {n4, 0.05}, {n6, 0.05}},
  };
  return tables[std::clamp(beatClass, 0, 3)];
}

struct IntervalWeight {
  int interval;
  double weight;
};

// Intervals are counted from the next root, so -1 is the semitone below it. The table depends on
// how far the roots move, with a general one for other distances.
const std::vector<IntervalWeight>& approachTable(int motion) {
  static const std::map<int, std::vector<IntervalWeight>> tables = {
      {5, {{2, 0.33}, {7, 0.23}, {-1, 0.215}, {-2, 0.1}, {1, 0.06}, {0, 0.03}, {-7, 0.035}}},
      {11, {{-3, 0.42}, {1, 0.24}, {-7, 0.17}, {7, 0.04}, {3, 0.04}, {0, 0.04}, {-1, 0.05}}},
      {2, {{-7, 0.44}, {2, 0.245}, {-2, 0.15}, {3, 0.06}, {1, 0.04}, {0, 0.03}, {-1, 0.035}}},
      {7, {{0, 0.43}, {-3, 0.275}, {-7, 0.14}, {1, 0.12}, {-2, 0.03}}},
      {9, {{-2, 0.38}, {3, 0.29}, {7, 0.17}, {1, 0.06}, {-1, 0.06}, {2, 0.04}}},
      {6, {{1, 0.52}, {-2, 0.21}, {6, 0.18}, {-1, 0.06}, {2, 0.03}}},
      {3, {{1, 0.34}, {3, 0.19}, {-3, 0.17}, {0, 0.11}, {6, 0.1}, {2, 0.08}}},
  };
  static const std::vector<IntervalWeight> other = {{2, 0.2}, {7, 0.19}, {-1, 0.13}, {1, 0.1}, {-2, 0.1},
                                                    {-3, 0.07}, {0, 0.07}, {-7, 0.065}, {3, 0.05}, {6, 0.02}};
  const auto found = tables.find(motion);
  return found == tables.end() ? other : found->second;
}

// One draw; weights subtracted in table order, the last entry when rounding leaves a rest.
template <class T>
const T& drawWeighted(const std::vector<T>& table, const Rng& rng, const std::function<double(const T&)>& weightOf) {
  // With weights 6 and 2 and a draw of 0.8, rest starts at 6.4, falls to 0.4 and then to -1.6,
  // which picks the second entry. The table must not be empty.
  double total = 0;
  for (const T& e : table) total += weightOf(e);
  double rest = rng() * total;
  for (const T& e : table) {
    rest -= weightOf(e);
    if (rest <= 0) return e;
  }
  return table.back();
}

// Third, fifth and seventh follow the chord. The rest are fixed, and walkSpan moves them to the
// nearest scale tone.
int degreeOffset(Degree d, const Quality& q) {
  switch (d) {
    case Degree::R: return 0;
    case Degree::b9: return 1;
    case Degree::n9: return 2;
    case Degree::n3: return q.third;
    case Degree::n4: return 5;
    case Degree::b5: return 6;
    case Degree::n5: return q.fifth;
    case Degree::n6: return 9;
    case Degree::n7: return q.hasSeventh ? q.seventh : 9;
  }
  return 0;
}

// Shifts the line's centre from bar to bar over four bars, in semitones from BASS_HOME, so it
// rises to the third bar and comes back.
constexpr double kDrift[4] = {-1.5, 0.5, 2.5, 0.5};

int sign(int v) { return (v > 0) - (v < 0); }

// Keeps the last two notes and the length of the run in one direction. A repeated note changes
// neither direction nor run. chooseOctave reads this, so it has to be called as notes are placed.
void noteMoved(WalkState& s, int note) {
  if (s.last) {
    const int move = note - *s.last;
    if (move != 0) {
      s.runLen = sign(move) == s.dir ? s.runLen + 1 : 1;
      s.dir = sign(move);
    }
  }
  s.prev2 = s.last;
  s.last = note;
}

// Tries each octave of the pitch class in range and takes the cheapest, then records it in the
// state. A random part is drawn for each candidate, so close calls vary.
int chooseOctave(int pitchClass, WalkState& s, double target, bool allowRepeat, std::optional<int> pull, const Rng& rng) {
  const int last = s.last.value_or(BASS_HOME);
  const int prevLeap = s.prev2 ? last - *s.prev2 : 0;
  std::optional<int> best;
  double bestCost = 0;
  for (int p = BASS_LO; p <= BASS_HI; ++p) {
    if (mod12(p - pitchClass) != 0) continue;
    const int move = p - last;
    // Closeness to the last note weighs most, then closeness to the target; pitches above 43 or
    // below 32 cost extra. From 36 with target 36, a G at 43 costs 7 + 3.85 = 10.85 and one at 31
    // costs 5 + 2.75 + 0.9 = 8.65, so the line goes down.
    double cost = std::abs(move) + 0.55 * std::abs(p - target) + 1.3 * std::max(0, p - 43) + 0.9 * std::max(0, 32 - p);
    if (std::abs(move) > 7) cost += 3;
    if (pull) cost += 0.6 * std::abs(p - *pull);
    cost += 0.2 * rng();
    if (move == 0) cost += allowRepeat ? 0.5 : 6;
    // After a leap of a third or more the line should turn back.
    if (std::abs(prevLeap) >= 4 && move != 0 && sign(move) == sign(prevLeap)) cost += 3.2;
    // Three moves the same way make a fourth dearer; after four the cost of 40 all but forces a
    // turn.
    if (s.runLen >= 3 && move != 0 && sign(move) == s.dir) cost += s.runLen >= 4 ? 40 : 3.5;
    if (!best || cost < bestCost) {
      best = p;
      bestCost = cost;
    }
  }
  const int chosen = best.value_or(last);
  noteMoved(s, chosen);
  return chosen;
}

}  // namespace

// Writes the walking line for one chord: first note, degrees for the other slots, approach to the
// next chord, octaves, ornaments, then ghost notes. The draws happen in this order, so moving or
// adding one changes the line for a given seed.
std::vector<WalkNote> walkSpan(const WalkSpan& span, WalkState& state, const Rng& rng) {
  std::vector<WalkNote> notes;
  const auto b = span.chord ? bassRootPc(*span.chord) : std::nullopt;
  const auto h = span.chord ? harmonyRootPc(*span.chord) : std::nullopt;
  // Without a readable chord or a length, the position moves on and the rest of the state stays as
  // it was.
  if (!b || !h || !(span.lengthBeats > 0)) {
    state.beatPos += std::max(0.0, span.lengthBeats);
    return notes;
  }
  const charts::BarMeter& meter = span.meter;
  const Quality quality = parseQuality(span.chord->qual);
  const std::vector<charts::Slot> spanSlots = charts::walkSlotsFor(meter, span.posInBar, span.lengthBeats);
  const std::vector<charts::Slot> barSlots = charts::walkSlotsFor(meter, 0, meter.beats);
  const std::vector<double> backBeats = charts::backBeatsOf(meter);
  const size_t n = spanSlots.size();
  // Slots count from the start of the chord; this gives the place in the bar.
  const auto inBar = [&](size_t k) { return span.posInBar + spanSlots[k].at; };
  const auto slotIndexInBar = [&](size_t k) {
    size_t index = 0;
    for (size_t i = 0; i < barSlots.size(); ++i)
      if (barSlots[i].at <= inBar(k) + 1e-6) index = i;
    return static_cast<int>(index);
  };
  // In a four-beat bar the beats give 0, 1, 2, 3, in a three-beat bar 0, 1, 3: the last slot is 3
  // whatever the bar's length.
  const auto beatClass = [&](size_t k) {
    if (std::abs(inBar(k)) < 1e-6) return 0;
    if (std::abs(inBar(k) + spanSlots[k].len - meter.beats) < 1e-6) return 3;
    return std::min(charts::isPulseMeter(meter) ? slotIndexInBar(k) : static_cast<int>(std::floor(inBar(k) + 1e-6)), 2);
  };
  const auto backBeatIndex = [&](size_t k) {
    for (size_t i = 0; i < backBeats.size(); ++i)
      if (std::abs(backBeats[i] - inBar(k)) < 1e-6) return static_cast<int>(i);
    return -1;
  };
  // Between -3 and 3.
  const auto jitter = [&] { return 6 * (rng() - 0.5); };

  const std::optional<int> nextRoot = span.next ? bassRootPc(*span.next) : std::nullopt;
  const int nextPc = nextRoot.value_or(*b);
  const bool changes = nextRoot.has_value() && nextPc != *b;
  const bool sameRoot = state.prevRootPc == b && span.chord->bassNote.isEmpty();
  // Read together with ledIn before the state is overwritten below.
  const bool fresh = !state.prevRootPc || !state.last;
  const bool ledIn = state.ledIn;
  state.prevRootPc = b;
  state.ledIn = false;

  // The first note: the root, now and then another chord tone once the walk is under way.
  const int root = bassRootPitch(*b);
  const int harmonyRoot = fitRange(*h, root);
  int first = root;
  Degree firstDegree = Degree::R;
  bool firstIsCellHead = true;  // a root or a third can start a four-note cell
  // Only a chord that fills at least a bar may open on something other than its root.
  if (n >= barSlots.size() && !fresh) {
    // Drawn before ledIn is considered, so a led-in chord uses as many draws as another.
    const double r = rng();
    const auto tone = [&](int semis, Degree d) {
      if (ledIn) return;  // the step into this chord lands on its root
      semis = nearestScaleTone(quality, semis);
      first = foldIntoRange(harmonyRoot + semis > 43 ? harmonyRoot + semis - 12 : harmonyRoot + semis);
      firstDegree = d;
      firstIsCellHead = d == Degree::n3;
    };
    if (sameRoot) {
      // Nine times in ten the root stays. The rest splits into the third, the fifth and, if it
      // reaches no higher than 45, the root an octave up.
      if (r >= 0.9 && r < 0.95) tone(quality.third, Degree::n3);
      else if (r >= 0.95 && r < 0.98) tone(quality.fifth, Degree::n5);
      else if (r >= 0.98 && root + 12 <= 45 && !ledIn) first = root + 12;
    } else {
      if (r >= 0.9 && r < 0.955) tone(quality.third, Degree::n3);
      else if (r >= 0.955 && r < 0.98) tone(quality.fifth, Degree::n5);
      else if (r >= 0.98) tone(quality.hasSeventh && !quality.sixth ? quality.seventh : 9, Degree::n7);
    }
  }
  noteMoved(state, first);
  const auto accent = [&](size_t k) { return backBeatIndex(k) >= 0 ? 8 : 0; };
  // A note ends with its chord even if the slot runs on, but lasts at least a quarter of a beat.
  const auto lengthOf = [&](size_t k) { return std::max(0.25, std::min(spanSlots[k].len, span.lengthBeats - spanSlots[k].at)); };
  notes.push_back({0, first, lengthOf(0), 96 + accent(0) + static_cast<int>(std::lround(jitter()))});
  if (n == 1) {
    state.beatPos += span.lengthBeats;
    return notes;
  }

  // Degrees of the other spanSlots: four-note cells from a four-slot bar's downbeat, else one per slot.
  const int motion = nextRoot ? mod12(nextPc - *b) : -1;
  std::vector<std::optional<Degree>> degrees(n);
  for (size_t k = 0; k < n;) {
    // Cells fit bars of exactly four slots and need all four inside this chord.
    const bool cellHere = std::abs(inBar(k)) < 1e-6 && barSlots.size() == 4 && n - k >= 4;
    if (cellHere) {
      // Later bars of a long chord lead with the root. In the first one the cell has to start on
      // the note already chosen, and if that can't head a cell the slots are drawn one by one.
      const bool led = k > 0 || firstIsCellHead;
      const Degree lead = k > 0 ? Degree::R : firstDegree;
      if (led) {
        std::vector<Cell> fitting;
        for (const Cell& c : walkCells())
          if (c.degrees[0] == lead) fitting.push_back(c);
        const Cell& pick = drawWeighted<Cell>(fitting, rng, [&](const Cell& c) { return c.weight * cellMultiplier(c, motion); });
        for (size_t i = 0; i < 4; ++i)
          if (k + i > 0) degrees[k + i] = pick.degrees[i];
      } else {
        for (size_t i = 0; i < 4; ++i) {
          // The draw is made for slot 0 too, though its note is already set.
          const Degree d = drawWeighted<DegreeWeight>(classTable(beatClass(k + i)), rng, [](const DegreeWeight& w) { return w.weight; }).degree;
          if (k + i > 0) degrees[k + i] = d;
        }
      }
      k += 4;
      continue;
    }
    if (k > 0) degrees[k] = drawWeighted<DegreeWeight>(classTable(beatClass(k)), rng, [](const DegreeWeight& w) { return w.weight; }).degree;
    ++k;
  }

  // The approach into the next chord.
  std::optional<int> t;
  // A pitch class set here takes the place of the slot's degree.
  std::vector<std::optional<int>> approachPc(n);
  if (changes) {
    t = bassRootPitch(nextPc);
    struct Pair {
      int a, b;
      double weight;
    };
    static const std::vector<Pair> enclosures = {{1, -1, 0.3}, {2, -1, 0.3}, {-1, 1, 0.2}, {-2, 1, 0.2}};
    // Now and then the last two notes surround the next root from both sides: before a C at 36, 37
    // and then 35. It takes three slots, so the chord's first note remains.
    if (n >= 3 && rng() < 0.08) {
      const Pair& p = drawWeighted<Pair>(enclosures, rng, [](const Pair& e) { return e.weight; });
      approachPc[n - 2] = mod12(foldIntoRange(*t + p.a));
      approachPc[n - 1] = mod12(foldIntoRange(*t + p.b));
    } else {
      const std::vector<int> tones = chordToneSemitones(quality);
      const std::vector<int> scale = scaleSemitones(quality);
      // A note outside the scale may only lead in by a step.
      const auto acceptance = [&](int pc) {
        // Chord tones are taken at once, scale tones nine times in ten, and other notes within two
        // semitones of the target about half the time. The shorter way round the octave counts, so
        // 11 semitones up is 1 away.
        const int rel = mod12(pc - *h);
        if (std::find(tones.begin(), tones.end(), rel) != tones.end()) return 1.0;
        if (std::find(scale.begin(), scale.end(), rel) != scale.end()) return 0.9;
        const int away = mod12(pc - *t);
        return std::min(away, 12 - away) <= 2 ? 0.55 : 0.0;
      };
      // A refused interval is drawn again, up to five times.
      for (int attempt = 0; attempt < 5 && !approachPc[n - 1]; ++attempt) {
        const int interval = drawWeighted<IntervalWeight>(approachTable(motion), rng, [](const IntervalWeight& w) { return w.weight; }).interval;
        std::vector<int> candidates{mod12(*t + interval)};
        // A third above or below may be minor or major; the one that fits the chord better is
        // tried first.
        if (interval == 3) candidates.push_back(mod12(*t + 4));
        if (interval == -3) candidates.push_back(mod12(*t - 4));
        std::stable_sort(candidates.begin(), candidates.end(), [&](int x, int y) { return acceptance(x) > acceptance(y); });
        for (int pc : candidates)
          if (rng() < acceptance(pc)) {
            approachPc[n - 1] = pc;
            break;
          }
      }
      // If nothing was accepted, the fifth above the bass note is used, moved into the chord's
      // scale, so a chord change has an approach in any case.
      if (!approachPc[n - 1]) approachPc[n - 1] = mod12(*h + nearestScaleTone(quality, *b + 7 - *h));
    }
  }

  const double barLen = meter.beats > 0 ? meter.beats : 4;
  for (size_t k = 1; k < n; ++k) {
    const double position = span.absStart + spanSlots[k].at;
    // Taking off the place in the bar gives the bar's start, and the small margin keeps rounding
    // from landing one bar too low. The remainder below picks the place in the four-bar drift.
    const int barNumber = static_cast<int>(std::floor((position - inBar(k)) / barLen + 1e-6));
    // The centre climbs 0.45 semitone per beat: on beat 2 of the third bar it is BASS_HOME + 2.5 +
    // 0.9.
    const double target = BASS_HOME + kDrift[((barNumber % 4) + 4) % 4] + 0.45 * inBar(k);
    int pitch;
    if (approachPc[k]) {
      // An approach sits next to its target, whatever octave the line is in.
      pitch = fitRange(*approachPc[k], *t);
      noteMoved(state, pitch);
    } else {
      int pc = mod12(*h + nearestScaleTone(quality, degreeOffset(degrees[k].value_or(Degree::R), quality)));
      const int bb = backBeatIndex(k);
      // A note may be repeated on back beats only, more often on the first of them.
      const bool allowRepeat = bb >= 0 && rng() < (bb == 0 ? 0.18 : 0.1);
      // Otherwise a different degree is drawn from those that don't land on the same pitch class.
      // If there is none, the repeat stands.
      if (!allowRepeat && state.last && mod12(*state.last) == pc) {
        std::vector<DegreeWeight> others;
        for (const DegreeWeight& w : classTable(beatClass(k)))
          if (mod12(*h + nearestScaleTone(quality, degreeOffset(w.degree, quality))) != pc) others.push_back(w);
        if (!others.empty())
          pc = mod12(*h + nearestScaleTone(quality, degreeOffset(drawWeighted<DegreeWeight>(others, rng, [](const DegreeWeight& w) { return w.weight; }).degree, quality)));
      }
      pitch = chooseOctave(pc, state, target, allowRepeat, std::nullopt, rng);
    }
    // Approach notes are slightly louder to stress the move into the next chord.
    notes.push_back({spanSlots[k].at, pitch, lengthOf(k), (approachPc[k] ? 86 : 84) + accent(k)});
  }

  // Ornaments on back beats: a chromatic turn into the bar's next root, or a passing tone.
  for (size_t k = 1; k < n; ++k) {
    // Approaches are left alone, since they already lead somewhere. After the last slot the line
    // heads for the next root, or for this one if the bass stays.
    if (approachPc[k] || backBeatIndex(k) < 0) continue;
    const int following = k + 1 < n ? notes[k + 1].note : (t ? *t : root);
    const bool endsBar = std::abs(inBar(k) + spanSlots[k].len - meter.beats) < 1e-6;
    // With no change ahead, the bar's last note may become a semitone neighbour of the coming
    // root, mostly from below.
    if (endsBar && !changes && rng() < 0.18) {
      notes[k].note = foldIntoRange(rng() < 0.7 ? following - 1 : following + 1);
    } else if (std::abs(following - notes[k - 1].note) == 2 && rng() < 0.62) {
      // Fills a whole step with the note between: 38 and 40 give 39.
      notes[k].note = (following + notes[k - 1].note) / 2;
    }
  }
  // The first note is left out, as its jitter was added when it was made.
  for (size_t k = 1; k < n; ++k) notes[k].vel += static_cast<int>(std::lround(jitter()));
  // A last note (or enclosure) outside the scale steps into the next root, which the next chord then
  // starts on.
  state.last = notes.back().note;
  // Uses the finished notes rather than the recorded ones, since ornaments may have changed a
  // pitch after noteMoved saw it. It has to run before ghosts are added, while the last entry is
  // still the last walking note.
  state.ledIn = !inScale(quality, notes.back().note - *h) || (n >= 2 && approachPc[n - 2] && !inScale(quality, notes[n - 2].note - *h));

  // Skip notes: once per whole bar of spanSlots, a shortened note and a ghost after it.
  struct BeatWeight {
    int beat;
    double weight;
  };
  static const std::vector<BeatWeight> skipBeats = {{0, 0.31}, {1, 0.28}, {3, 0.26}, {2, 0.15}};
  struct GhostWeight {
    int interval;
    double weight;
  };
  static const std::vector<GhostWeight> ghosts = {{0, 0.4}, {-8, 0.2}, {-2, 0.15}, {2, 0.15}, {12, 0.1}};
  // At least 1, so the division below is defined for a bar without slots.
  const size_t perBar = std::max<size_t>(1, barSlots.size());
  std::vector<WalkNote> ghostNotes;
  // Integer division: a chord shorter than a bar gets no skip notes.
  for (size_t whole = 0; whole < n / perBar; ++whole) {
    if (rng() >= 0.42) continue;
    const int beat = drawWeighted<BeatWeight>(skipBeats, rng, [](const BeatWeight& w) { return w.weight; }).beat;
    const size_t k = whole * perBar + static_cast<size_t>(beat);
    // A beat drawn for four slots may not exist in a shorter bar.
    if (k >= n) continue;
    if (beat == 3 && span.noLastBeatSkip) continue;
    // The three notes before a chord change stay plain so that the approach is clear; with four
    // slots that leaves the first.
    if (changes && n - 1 - k < 3) continue;
    // Halfway through the slot, or on its last pulse in a pulse meter: a slot of 1.5 with a pulse
    // of 0.5 puts the ghost 1.0 in.
    const double ghostAt = spanSlots[k].at + (charts::isPulseMeter(meter) ? std::max(meter.pulse, spanSlots[k].len - meter.pulse) : spanSlots[k].len / 2);
    if (ghostAt >= span.lengthBeats - 1e-6) continue;
    // The main note is shortened to set it apart from the ghost that follows.
    notes[k].durBeats = 0.67;
    const int vel = 58 + static_cast<int>(std::lround(6 * rng()));
    const int interval = drawWeighted<GhostWeight>(ghosts, rng, [](const GhostWeight& w) { return w.weight; }).interval;
    // A ghost outside the scale (or after a note outside it) repeats its note instead.
    int ghost = foldIntoRange(notes[k].note + interval);
    if (!inScale(quality, ghost - *h) || !inScale(quality, notes[k].note - *h)) ghost = notes[k].note;
    ghostNotes.push_back({ghostAt, ghost, 0.29, vel});
  }
  // Ghosts were kept apart until now because the code above finds notes by slot number.
  notes.insert(notes.end(), ghostNotes.begin(), ghostNotes.end());
  std::stable_sort(notes.begin(), notes.end(), [](const WalkNote& x, const WalkNote& y) { return x.beat < y.beat; });
  // Done last, after accents and jitter have been added.
  for (WalkNote& w : notes) w.vel = std::clamp(w.vel, 1, 127);
  state.beatPos += span.lengthBeats;
  return notes;
}

}  // namespace tq::band
