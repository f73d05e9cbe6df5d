#include "band/bass.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "charts/chord_symbols.h"

namespace tq::band {
namespace {

constexpr double kTiny = 1e-9;

int mod12(int v) { return ((v % 12) + 12) % 12; }

int medianOf(std::vector<int> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return static_cast<int>(std::lround((values[n / 2 - 1] + values[n / 2]) / 2.0));
}

QString chordKey(const MeasureChord& c) { return c.root + u'|' + c.qual; }

bool sameHarmony(const MeasureChord& a, const MeasureChord& b) {
  return a.root == b.root && a.qual == b.qual && a.bassNote == b.bassNote;
}

// One event per eighth from the run's start, for lines the shuffle turns into quarters.
bool isEighthLine(const std::vector<NoteEvent>& events, double from, double length) {
  const int eighths = static_cast<int>(std::lround(length * 2));
  if (length < 1 - kTiny || static_cast<int>(events.size()) != eighths) return false;
  for (int i = 0; i < eighths; ++i)
    if (std::abs(events[static_cast<size_t>(i)].t - (from + 0.5 * i)) > 1e-6) return false;
  return true;
}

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

struct GrammarCache {
  std::uint64_t generation = ~0ull;
  std::map<std::pair<QString, PatternSlot>, std::optional<BassGrammar>> byKey;
};

}  // namespace

Quality parseQuality(const QString& text) {
  Quality q;
  q.sus = text.contains(u"sus");
  q.sus2 = text.contains(u"sus2");
  q.alt = text.contains(u"alt");
  static const QRegularExpression strip(QStringLiteral("add[0-9]+|sus[0-9]*|alt"));
  QString core = text;
  core.remove(strip);
  std::set<int> numbers;
  static const QRegularExpression digits(QStringLiteral("[0-9]+"));
  for (auto it = digits.globalMatch(core); it.hasNext();) numbers.insert(it.next().captured().toInt());
  q.minor = text.contains(u'-');
  q.dim = text.contains(u'o');
  q.half = text.contains(u'h');
  q.maj7 = text.contains(u'^');
  q.sixth = core.contains(u'6') && !core.contains(u"13");
  q.add9 = text.contains(u"add2") || text.contains(u"add9") || (!q.sus2 && numbers.count(2));
  q.third = q.minor || q.dim || q.half ? 3 : 4;
  if (q.sus2) q.third = 2;
  else if (q.sus) q.third = 5;
  q.fifth = q.dim || q.half ? 6 : 7;
  if (text.contains(u"b5")) q.fifth = 6;
  if (text.contains(u"#5") || text.contains(u'+')) q.fifth = 8;
  q.seventh = q.maj7 ? 11 : (q.dim ? 9 : 10);
  q.hasSeventh = q.maj7 || q.half || q.alt || numbers.count(7) || numbers.count(9) || numbers.count(11) ||
                 numbers.count(13) || (q.minor && !q.sixth && !q.add9);
  return q;
}

std::vector<int> chordToneSemitones(const Quality& q) {
  std::set<int> tones{0, q.third, q.fifth, q.sixth || !q.hasSeventh ? 9 : q.seventh};
  return {tones.begin(), tones.end()};
}

std::vector<int> scaleSemitones(const Quality& q) {
  if (q.dim) return {0, 2, 3, 5, 6, 8, 9};
  if (q.hasSeventh) return {0, 2, q.third, 5, q.fifth, 9, q.seventh};
  return {0, 2, q.third, 5, q.fifth, 9};
}

int degreeSemitone(const Quality& q, int degree) {
  const int d = mod12(degree);
  if (d == 3 || d == 4) return q.third;
  if (d == 7) return q.fifth;
  if (d == 10 || d == 11) return q.hasSeventh ? q.seventh : 9;
  return degree;
}

std::optional<int> bassRootPc(const MeasureChord& chord) {
  if (!chord.bassNote.isEmpty())
    if (auto pc = charts::notePc(chord.bassNote)) return pc;
  return charts::notePc(chord.root);
}

std::optional<int> harmonyRootPc(const MeasureChord& chord) { return charts::notePc(chord.root); }

int foldIntoRange(int note, int lo, int hi) {
  for (int moves = 0; moves < 16 && note < lo; ++moves) note += 12;
  for (int moves = 0; moves < 16 && note > hi; ++moves) note -= 12;
  return std::clamp(note, lo, hi);
}

int fitRange(int pitchClass, int near, int lo, int hi) {
  int offset = mod12(pitchClass - near);
  if (offset > 6) offset -= 12;
  return foldIntoRange(near + offset, lo, hi);
}

int bassRootPitch(int pitchClass) { return 31 + mod12(pitchClass - 7); }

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

int bassPatternSpan(const std::vector<NoteEvent>& events, int baseOctave) {
  int highest = PATTERN_C + 12 * baseOctave;
  for (const NoteEvent& e : events) highest = std::max(highest, e.note);
  return std::max(0, highest - (PATTERN_C + 12 * baseOctave));
}

std::optional<int> bassNoteForEvent(const NoteEvent& event, const BassMapping& m) {
  if (!m.chord) return std::nullopt;
  const auto bassPc = bassRootPc(*m.chord);
  const auto rootPc = harmonyRootPc(*m.chord);
  if (!bassPc || !rootPc) return std::nullopt;
  const int h = event.note - (PATTERN_C + 12 * m.baseOctave);
  const int degree = mod12(h);
  const int octave = static_cast<int>(std::floor(h / 12.0));
  const int cap = m.hi > 0 ? m.hi : BASS_HI;
  int v = bassRootPitch(*bassPc);
  if (v + m.span > cap && v - 12 >= BASS_LO) v -= 12;
  if (degree == 11 && h < 0 && m.next)
    if (const auto nextPc = bassRootPc(*m.next)) return foldIntoRange(bassRootPitch(*nextPc) - 1, BASS_LO, cap);
  if (degree == 0) return foldIntoRange(v + 12 * octave, BASS_LO, cap);
  const int root = fitRange(*rootPc, v, BASS_LO, BASS_HI);
  return foldIntoRange(root + degreeSemitone(parseQuality(m.chord->qual), degree) + 12 * octave, BASS_LO, cap);
}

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
  Row row{"", "default", 0.9, 2, 0.11, 48};
  for (const Row& r : rows)
    if (styleId == QLatin1String(r.style)) row = r;
  BassFeel feel;
  feel.hiCap = row.hiCap;
  feel.accentBackBeats = styleId == u"swing";
  const auto entries = [](const char* name, double legato, double max, double min) {
    return std::pair{BassArticulation{QString::fromLatin1(name) + u'A', legato, min, max},
                     BassArticulation{QString::fromLatin1(name) + u'B', std::min(1.02, legato + 0.07), min, 1.15 * max}};
  };
  auto [a, b] = entries(row.name, row.legato, row.max, row.min);
  if (styleId == u"pop") b = entries("pop8", 0.86, 0.55, row.min).second;
  feel.a = a;
  feel.b = b;
  return feel;
}

const BassArticulation& bassArticulationFor(const BassFeel& feel, PatternSlot slot) {
  return slot == PatternSlot::B ? feel.b : feel.a;
}

double bassSoundingLength(const BassArticulation& artic, double gapBeats) {
  return std::min(artic.maxBeats, std::max(artic.minBeats, gapBeats * artic.legato));
}

void applyBassArticulation(std::vector<ArrangerEvent>& notes, double barBeats, const BassArticulation& artic) {
  std::vector<ArrangerEvent*> order;
  for (ArrangerEvent& n : notes) order.push_back(&n);
  std::stable_sort(order.begin(), order.end(), [](const ArrangerEvent* a, const ArrangerEvent* b) { return a->beatFrac < b->beatFrac; });
  for (size_t i = 0; i < order.size(); ++i) {
    ArrangerEvent& n = *order[i];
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

std::optional<BassGrammar> bassGrammarFor(const QString& style, PatternSlot slot) {
  static GrammarCache cache;
  if (cache.generation != patternGeneration()) {
    cache.byKey.clear();
    cache.generation = patternGeneration();
  }
  const auto key = std::pair{style, slot};
  if (const auto found = cache.byKey.find(key); found != cache.byKey.end()) return found->second;
  std::optional<BassGrammar> grammar;
  const std::vector<double> lengths = availableLengths(style, Instrument::bass, slot);
  if (!lengths.empty()) {
    const std::vector<PatternRef> patterns = listPatterns(style, Instrument::bass, slot, lengths.front());
    BassGrammar g;
    double density = 0;
    std::vector<int> heads, inner;
    bool anyAtZero = false;
    for (const PatternRef& p : patterns) {
      std::set<long long> onsets;
      double first = std::numeric_limits<double>::infinity();
      for (const NoteEvent& e : p->events) {
        onsets.insert(std::llround(e.t * 1e6));
        first = std::min(first, e.t);
      }
      density += p->lenBeats > 0 ? static_cast<double>(onsets.size()) / p->lenBeats : 0;
      for (const NoteEvent& e : p->events) (std::abs(e.t - first) < 1e-6 ? heads : inner).push_back(e.vel);
      if (!p->events.empty() && std::abs(first) < 1e-6) anyAtZero = true;
    }
    g.density = patterns.empty() ? 0 : density / static_cast<double>(patterns.size());
    g.velHead = medianOf(heads);
    if (g.velHead == 0) g.velHead = 96;
    g.velInner = inner.empty() ? std::max(1, g.velHead - 8) : medianOf(inner);
    g.headless = !anyAtZero;
    grammar = g;
  }
  cache.byKey[key] = grammar;
  return grammar;
}

bool meterNeedsBassGrammar(const charts::BarMeter& meter) { return meter.cells.size() > 1 || charts::isPulseMeter(meter); }

BassTier bassTierFor(double density) {
  if (density < 0.7) return BassTier::heads;
  if (density < 1.5) return BassTier::groups;
  return BassTier::pulse;
}

std::vector<NoteEvent> meterBassFigure(const charts::BarMeter& meter, double from, double durBeats,
                                       const BassGrammar& grammar, bool changes) {
  const BassTier tier = bassTierFor(grammar.density);
  const double end = from + durBeats;
  const double step = std::min(meter.pulse, 0.5);
  const double delay = grammar.headless && std::abs(from) < kTiny ? step : 0;
  const double first = from + delay;
  std::vector<double> onsets{first};
  std::vector<double> groupStarts;
  const auto inside = [&](double p) { return p >= from - kTiny && p < end - kTiny; };
  for (const charts::BeatGroup& g : meter.cells) {
    if (inside(g.at)) {
      const double at = std::abs(g.at - from) < kTiny ? first : g.at;
      onsets.push_back(at);
      if (std::abs(g.at - from) >= kTiny || delay == 0) groupStarts.push_back(at);
    }
    if (tier != BassTier::heads && g.pulses >= 3 && inside(g.at + 2 * meter.pulse)) onsets.push_back(g.at + 2 * meter.pulse);
  }
  if (tier == BassTier::pulse)
    for (double p = first + step; p < end - kTiny; p += step) onsets.push_back(p);
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end(), [](double a, double b) { return std::abs(a - b) < kTiny; }), onsets.end());
  const auto isGroupStart = [&](double p) {
    return std::any_of(groupStarts.begin(), groupStarts.end(), [&](double g) { return std::abs(g - p) < kTiny; });
  };
  std::vector<NoteEvent> out;
  for (size_t i = 0; i < onsets.size(); ++i) {
    const double at = onsets[i];
    const bool head = isGroupStart(at);
    const bool last = i + 1 == onsets.size();
    int note = 36;
    if (last && !head) note = changes ? 35 : 43;
    int vel = grammar.velInner;
    if (head) vel = std::abs(at) < kTiny ? grammar.velHead : static_cast<int>(std::lround((grammar.velHead + grammar.velInner) / 2.0));
    const double next = last ? end : onsets[i + 1];
    out.push_back({at - from, std::max(0.05, next - at), note, vel});
  }
  return out;
}

void patternBassStep(const Style& style, const BassBar& bar, const Rng& bandStream, PatternBassState& state,
                     std::vector<ArrangerEvent>& out) {
  const QString id = QString::fromLatin1(style.id);
  const BassFeel feel = bassFeelFor(id);
  const std::vector<double> backBeats = charts::backBeatsOf(bar.meter);
  std::vector<ArrangerEvent> notes;
  for (const ChordEntry* entry : bar.chords) {
    if (isNoChord(entry->chord)) continue;
    const QString key = chordKey(entry->chord);
    state.alternation = state.lastChord == key ? 1 - state.alternation : 0;
    state.lastChord = key;
    const auto nextPc = entry->next ? bassRootPc(*entry->next) : std::nullopt;
    const bool changes = nextPc && nextPc != bassRootPc(entry->chord);

    std::vector<PatternRun> runs;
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
      BassMapping mapping{&entry->chord, entry->next, bassPatternBaseOctave(run.pattern->events), 0, feel.hiCap};
      mapping.span = bassPatternSpan(run.pattern->events, mapping.baseOctave);
      std::vector<NoteEvent> events = runEvents(run);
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
  applyBassArticulation(notes, bar.meter.beats, bassArticulationFor(feel, bar.slot));
  cutBassAtChordChanges(notes, bar);
  out.insert(out.end(), notes.begin(), notes.end());
}

void cutBassAtChordChanges(std::vector<ArrangerEvent>& notes, const BassBar& bar) {
  if (bar.chords.size() < 2) return;
  for (ArrangerEvent& n : notes) {
    if (n.patternId.endsWith(QLatin1String(ANTICIPATION_MARK))) continue;
    const ChordEntry* sounding = nullptr;
    for (const ChordEntry* e : bar.chords)
      if (e->startBeat <= n.beatFrac + kTiny) sounding = e;
    for (const ChordEntry* e : bar.chords) {
      if (e->startBeat <= n.beatFrac + kTiny || e->startBeat >= n.beatFrac + n.durBeats - kTiny) continue;
      if (sounding && sameHarmony(e->chord, sounding->chord)) continue;
      n.durBeats = std::max(0.05, e->startBeat - n.beatFrac);
      break;
    }
  }
}

}  // namespace tq::band
