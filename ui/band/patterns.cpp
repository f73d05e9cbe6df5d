/*
 * Holds the band's accompaniment patterns in one registry and plans which of them fill a stretch
 * of music. The registry starts with small built-in patterns; ensurePatternsLoaded replaces them
 * with the bundled index if the reader given to setArrangerAssetReader supplies a usable one.
 * Lists are kept by style, instrument, slot and length in beats. planPatterns and planFill look up
 * the lengths on hand, pick by weight with the caller's random stream and return runs, which
 * runEvents turns into placed notes. The number and order of picks affect the result, since they
 * draw from that stream.
 */
#include "band/patterns.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace tq::band {
namespace {

using Key = std::tuple<QString, Instrument, PatternSlot, double>;

// The length in the key is a double compared exactly, so a pattern is found only under the very
// length it was registered with. generation goes up with each change to the lists; loaded records
// that the bundled index was tried, not that it succeeded.
struct Registry {
  std::map<Key, std::vector<PatternRef>> lists;
  std::uint64_t generation = 0;
  bool loaded = false;
};

Registry& registry();

std::optional<Instrument> instrumentOf(const std::string& text) {
  if (text == "drums") return Instrument::drums;
  if (text == "bass") return Instrument::bass;
  if (text == "piano") return Instrument::piano;
  return std::nullopt;
}

std::optional<PatternSlot> slotOf(const std::string& text) {
  if (text == "A") return PatternSlot::A;
  if (text == "B") return PatternSlot::B;
  if (text == "fill") return PatternSlot::fill;
  return std::nullopt;
}

// Up to twelve significant digits without trailing zeros: 4.0 becomes 4 and 2.5 stays 2.5. The
// text goes into pattern ids, by which the index's weights are looked up, so another format would
// miss them.
QString number(double v) { return QString::number(v, 'g', 12); }

// The placeholders are written as "note@t/dur/vel" words; a "block@t/dur/vel" word is the C7 block.
std::vector<NoteEvent> eventsOf(const char* text) {
  std::vector<NoteEvent> out;
  for (const QString& word : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts)) {
    const QStringList head = word.split(u'@');
    const QStringList rest = head.value(1).split(u'/');
    const double t = rest.value(0).toDouble();
    const double dur = rest.value(1, QStringLiteral("0.25")).toDouble();
    const int vel = rest.value(2, QStringLiteral("90")).toInt();
    if (head.front() == u"block") {
      for (int key : {60, 64, 67, 70}) out.push_back({t, dur, key, vel});
    } else {
      out.push_back({t, dur, head.front().toInt(), vel});
    }
  }
  // The table groups words by drum, so they arrive out of time order. The stable sort keeps notes
  // on the same beat in the order they were written.
  std::stable_sort(out.begin(), out.end(), [](const NoteEvent& a, const NoteEvent& b) { return a.t < b.t; });
  return out;
}

ArrangerPattern placeholder(const char* style, Instrument instrument, PatternSlot slot, double len, int variant,
                            const char* events) {
  ArrangerPattern p;
  p.style = QString::fromLatin1(style);
  p.instrument = instrument;
  p.slot = slot;
  p.lenBeats = len;
  p.variant = variant;
  p.events = eventsOf(events);
  return p;
}

std::vector<ArrangerPattern> makePlaceholders() {
  using enum Instrument;
  using enum PatternSlot;
  // Rows that share style, instrument, slot and length need different variant numbers, since add
  // replaces a pattern whose variant is already there. Swing has no bass rows, so hasPatterns
  // reports none for it while these are the only patterns registered.
  return {
      // Swing: ride with the pedal hat on 2 and 4 and a feathered kick; Charleston and push comping.
      placeholder("swing", drums, A, 4, 1, "51@0/0.3/92 51@1/0.3/80 51@1.5/0.2/64 51@2/0.3/90 51@3/0.3/80 51@3.5/0.2/64 44@1/0.2/70 44@3/0.2/70 36@0/0.2/26 36@1/0.2/26 36@2/0.2/26 36@3/0.2/26"),
      placeholder("swing", drums, A, 4, 2, "51@0/0.3/90 51@1/0.3/82 51@1.5/0.2/62 51@2/0.3/88 51@3/0.3/82 51@3.5/0.2/62 44@1/0.2/70 44@3/0.2/70 38@2.5/0.2/34 36@0/0.2/26 36@2/0.2/26"),
      placeholder("swing", drums, B, 4, 1, "51@0/0.3/100 51@1/0.3/88 51@1.5/0.2/72 51@2/0.3/98 51@3/0.3/88 51@3.5/0.2/72 44@1/0.2/76 44@3/0.2/76 38@1.5/0.2/46 38@3.5/0.2/52 36@0/0.2/34 36@2/0.2/34"),
      placeholder("swing", drums, B, 4, 2, "51@0/0.3/98 51@1/0.3/90 51@1.5/0.2/70 51@2/0.3/96 51@3/0.3/90 51@3.5/0.2/70 44@1/0.2/76 44@3/0.2/76 38@2.5/0.2/50 36@3.5/0.2/44"),
      placeholder("swing", drums, fill, 4, 1, "51@0/0.3/92 44@1/0.2/70 38@2/0.2/70 38@2.5/0.2/60 38@3/0.2/84 38@3.5/0.2/96 36@0/0.2/30"),
      placeholder("swing", drums, fill, 4, 2, "51@0/0.3/92 44@1/0.2/70 38@2.5/0.2/76 48@3/0.2/88 45@3.5/0.2/96 36@3.5/0.2/60"),
      placeholder("swing", piano, A, 1, 1, "block@0/0.6/78"),
      placeholder("swing", piano, A, 2, 1, "block@0/0.6/80 block@1.5/0.4/70"),
      placeholder("swing", piano, A, 4, 1, "block@0/0.8/80 block@1.5/0.4/72"),
      placeholder("swing", piano, A, 4, 2, "block@1.5/0.5/74 block@3.5/0.4/70"),
      placeholder("swing", piano, B, 1, 1, "block@0/0.5/84"),
      placeholder("swing", piano, B, 2, 1, "block@0.5/0.4/80 block@1.5/0.4/76"),
      placeholder("swing", piano, B, 4, 1, "block@0/0.5/86 block@1.5/0.4/78 block@3/0.5/80"),
      placeholder("swing", piano, B, 4, 2, "block@0.5/0.4/82 block@2/0.6/80 block@3.5/0.4/78"),
      // Bossa nova: cross-stick clave over hi-hat eighths and a kick on 1 and the "and" of 2.
      placeholder("bossa", drums, A, 8, 1, "42@0/0.2/70 42@0.5/0.2/55 42@1/0.2/70 42@1.5/0.2/55 42@2/0.2/70 42@2.5/0.2/55 42@3/0.2/70 42@3.5/0.2/55 42@4/0.2/70 42@4.5/0.2/55 42@5/0.2/70 42@5.5/0.2/55 42@6/0.2/70 42@6.5/0.2/55 42@7/0.2/70 42@7.5/0.2/55 37@0/0.2/80 37@1.5/0.2/76 37@3/0.2/80 37@5/0.2/78 37@6.5/0.2/76 36@0/0.3/80 36@1.5/0.2/60 36@2/0.3/78 36@3.5/0.2/60 36@4/0.3/80 36@5.5/0.2/60 36@6/0.3/78 36@7.5/0.2/60"),
      placeholder("bossa", drums, B, 8, 1, "51@0/0.2/74 51@0.5/0.2/58 51@1/0.2/74 51@1.5/0.2/58 51@2/0.2/74 51@2.5/0.2/58 51@3/0.2/74 51@3.5/0.2/58 51@4/0.2/74 51@4.5/0.2/58 51@5/0.2/74 51@5.5/0.2/58 51@6/0.2/74 51@6.5/0.2/58 51@7/0.2/74 51@7.5/0.2/58 37@0/0.2/84 37@1.5/0.2/80 37@3/0.2/84 37@5/0.2/82 37@6.5/0.2/80 36@0/0.3/84 36@1.5/0.2/64 36@2/0.3/80 36@4/0.3/84 36@5.5/0.2/64 36@6/0.3/80"),
      placeholder("bossa", drums, fill, 4, 1, "42@0/0.2/70 42@1/0.2/70 37@1.5/0.2/76 38@2/0.2/70 38@2.5/0.2/74 45@3/0.2/80 45@3.5/0.2/86 36@0/0.3/80"),
      placeholder("bossa", drums, fill, 4, 2, "42@0/0.2/70 42@1/0.2/70 37@1/0.2/76 38@2.5/0.2/76 48@3/0.2/82 47@3.5/0.2/88 36@0/0.3/80"),
      placeholder("bossa", bass, A, 1, 1, "36@0/0.9/96"),
      placeholder("bossa", bass, A, 2, 1, "36@0/1.4/96 31@1.5/0.5/86"),
      placeholder("bossa", bass, A, 4, 1, "36@0/1.5/98 31@1.5/0.5/86 31@2/1.5/94 36@3.5/0.5/86"),
      placeholder("bossa", bass, A, 8, 1, "36@0/1.5/98 31@1.5/0.5/86 31@2/1.5/94 36@3.5/0.5/86 36@4/1.5/96 31@5.5/0.5/84 31@6/1.5/92 35@7.5/0.5/84"),
      placeholder("bossa", bass, B, 1, 1, "36@0/0.9/100"),
      placeholder("bossa", bass, B, 2, 1, "36@0/1.4/100 43@1.5/0.5/88"),
      placeholder("bossa", bass, B, 4, 1, "36@0/1.5/100 31@1.5/0.5/88 31@2/1.5/96 35@3.5/0.5/88"),
      placeholder("bossa", bass, B, 8, 1, "36@0/1.5/100 31@1.5/0.5/88 31@2/1.5/96 36@3.5/0.5/88 36@4/1.5/98 43@5.5/0.5/86 43@6/1.5/94 35@7.5/0.5/86"),
      placeholder("bossa", piano, A, 1, 1, "block@0/0.9/70"),
      placeholder("bossa", piano, A, 2, 1, "block@0/1.2/70 block@1.5/0.4/64"),
      placeholder("bossa", piano, A, 4, 1, "block@0/1.2/72 block@1.5/0.4/64 block@3/0.9/68"),
      placeholder("bossa", piano, B, 1, 1, "block@0/0.9/76"),
      placeholder("bossa", piano, B, 2, 1, "block@0.5/0.9/74 block@1.5/0.4/68"),
      placeholder("bossa", piano, B, 4, 1, "block@0/0.9/76 block@1.5/0.4/68 block@2.5/0.4/70 block@3.5/0.4/66"),
      // Pop rock: hi-hat eighths, kick on 1 and 3, snare on 2 and 4; root eighths in the bass; block chords.
      placeholder("pop", drums, A, 4, 1, "42@0/0.2/84 42@0.5/0.2/60 42@1/0.2/80 42@1.5/0.2/60 42@2/0.2/84 42@2.5/0.2/60 42@3/0.2/80 42@3.5/0.2/60 36@0/0.3/100 36@2/0.3/96 36@2.5/0.2/70 38@1/0.3/100 38@3/0.3/102"),
      placeholder("pop", drums, B, 4, 1, "51@0/0.2/90 51@0.5/0.2/70 51@1/0.2/86 51@1.5/0.2/70 51@2/0.2/90 51@2.5/0.2/70 51@3/0.2/86 51@3.5/0.2/70 36@0/0.3/104 36@1.5/0.2/80 36@2/0.3/100 38@1/0.3/106 38@3/0.3/108"),
      placeholder("pop", drums, fill, 4, 1, "42@0/0.2/84 36@0/0.3/100 38@1/0.3/100 38@2/0.2/90 38@2.5/0.2/92 48@3/0.2/98 45@3.5/0.2/104"),
      placeholder("pop", bass, A, 4, 1, "36@0/0.45/100 36@0.5/0.45/80 36@1/0.45/90 36@1.5/0.45/80 36@2/0.45/96 36@2.5/0.45/80 43@3/0.45/90 43@3.5/0.45/82"),
      placeholder("pop", bass, B, 4, 1, "36@0/0.45/104 36@0.5/0.45/84 36@1/0.45/94 40@1.5/0.45/84 43@2/0.45/98 43@2.5/0.45/84 46@3/0.45/92 43@3.5/0.45/86"),
      placeholder("pop", piano, A, 2, 1, "block@0/0.9/82 block@1/0.9/70"),
      placeholder("pop", piano, A, 4, 1, "block@0/0.45/86 block@0.5/0.45/60 block@1/0.45/86 block@1.5/0.45/60 block@2/0.45/86 block@2.5/0.45/60 block@3/0.45/86 block@3.5/0.45/60"),
      placeholder("pop", piano, B, 4, 1, "block@0/1.4/88 block@1.5/0.9/76 block@2.5/1.4/84"),
  };
}

void clearAll(Registry& r) {
  r.lists.clear();
  ++r.generation;
}

// Replacing puts a new shared object in the old one's place and leaves the old object untouched,
// so runs and lists that still hold it stay valid. The new pattern also takes over the old
// position, which keeps the order of the list that picks are made from.
void add(Registry& r, ArrangerPattern pattern) {
  auto ref = std::make_shared<const ArrangerPattern>(std::move(pattern));
  auto& list = r.lists[Key{ref->style, ref->instrument, ref->slot, ref->lenBeats}];
  auto same = std::find_if(list.begin(), list.end(), [&](const PatternRef& p) { return p->variant == ref->variant; });
  if (same != list.end()) *same = std::move(ref);
  else list.push_back(std::move(ref));
  ++r.generation;
}

Registry& registry() {
  // Built on first use and not destroyed at exit. It is filled through add and not
  // registerPattern, which would call registry() again while this static is still being
  // initialised.
  static Registry* r = [] {
    auto* made = new Registry;
    for (const ArrangerPattern& p : PLACEHOLDER_PATTERNS()) add(*made, p);
    return made;
  }();
  return *r;
}

// Style, instrument, slot, length and events are required with the right type, and an entry
// lacking one is dropped whole. The variant defaults to 1, so of two entries that share a key and
// both leave it out, the later replaces the earlier.
std::optional<ArrangerPattern> patternOf(const nlohmann::json& e) {
  if (!e.is_object()) return std::nullopt;
  const auto style = e.find("style");
  const auto instrument = e.find("instrument");
  const auto slot = e.find("slot");
  const auto len = e.find("lenBeats");
  const auto events = e.find("events");
  if (style == e.end() || !style->is_string() || instrument == e.end() || !instrument->is_string() ||
      slot == e.end() || !slot->is_string() || len == e.end() || !len->is_number() || events == e.end() ||
      !events->is_array())
    return std::nullopt;
  const auto inst = instrumentOf(instrument->get<std::string>());
  const auto sl = slotOf(slot->get<std::string>());
  const double length = len->get<double>();
  if (!inst || !sl || !(length > 0)) return std::nullopt;
  ArrangerPattern p;
  p.style = QString::fromStdString(style->get<std::string>());
  p.instrument = *inst;
  p.slot = *sl;
  p.lenBeats = length;
  p.variant = e.value("variant", 1);
  if (const auto w = e.find("weight"); w != e.end() && w->is_number()) p.weight = w->get<double>();
  if (const auto ts = e.find("timeSig"); ts != e.end() && ts->is_string()) p.timeSig = QString::fromStdString(ts->get<std::string>());
  p.warnings = e.value("warnings", 0);
  for (const auto& ev : *events) {
    if (!ev.is_object()) continue;
    NoteEvent n;
    n.t = ev.value("t", 0.0);
    n.dur = ev.value("dur", 0.0);
    n.note = ev.value("note", 60);
    n.vel = ev.value("vel", 100);
    p.events.push_back(n);
  }
  return p;
}

// Slack in beats for comparisons, so that times and lengths built from fractions such as thirds
// still count as equal.
constexpr double kFit = 1e-6;

}  // namespace

QString instrumentName(Instrument instrument) {
  switch (instrument) {
    case Instrument::drums: return QStringLiteral("drums");
    case Instrument::bass: return QStringLiteral("bass");
    case Instrument::piano: return QStringLiteral("piano");
  }
  return {};
}

QString slotName(PatternSlot slot) {
  switch (slot) {
    case PatternSlot::A: return QStringLiteral("A");
    case PatternSlot::B: return QStringLiteral("B");
    case PatternSlot::fill: return QStringLiteral("fill");
  }
  return {};
}

// Gives, for example, swing.drums.A4v1. registerIndex looks up weights under this text, so its
// form has to stay in step with the index.
QString patternId(const ArrangerPattern& p) {
  return p.style + u'.' + instrumentName(p.instrument) + u'.' + slotName(p.slot) + number(p.lenBeats) + u'v' +
         QString::number(p.variant);
}

QString patternFile(const ArrangerPattern& p) { return patternId(p) + QStringLiteral(".json"); }

QString patternSource(const ArrangerPattern& p) {
  return p.style + u'/' + instrumentName(p.instrument) + u'/' + slotName(p.slot) + u'_' + number(p.lenBeats) + u'_' +
         QString::number(p.variant) + QStringLiteral(".mid");
}

void registerPattern(ArrangerPattern pattern) { add(registry(), std::move(pattern)); }

int registerPatterns(std::vector<ArrangerPattern> patterns) {
  int count = 0;
  for (ArrangerPattern& p : patterns) {
    add(registry(), std::move(p));
    ++count;
  }
  return count;
}

// Takes either a bare array of entries or an object with patterns and, optionally, weights by
// pattern id. A weight from there overrides the one in the entry.
int registerIndex(const nlohmann::json& index) {
  const nlohmann::json* list = &index;
  if (index.is_object()) {
    const auto found = index.find("patterns");
    if (found == index.end()) return 0;
    list = &*found;
  }
  if (!list->is_array()) return 0;
  const nlohmann::json* weights = nullptr;
  if (index.is_object())
    if (const auto w = index.find("weights"); w != index.end() && w->is_object()) weights = &*w;
  std::vector<ArrangerPattern> valid;
  for (const auto& entry : *list) {
    auto p = patternOf(entry);
    if (!p) continue;
    if (weights) {
      const auto w = weights->find(patternId(*p).toStdString());
      if (w != weights->end() && w->is_number()) p->weight = w->get<double>();
    }
    valid.push_back(std::move(*p));
  }
  // Checked before clearing, so an index with nothing usable leaves the present patterns in place.
  // A single valid entry is enough to replace the whole registry, and styles the index lacks then
  // lose their placeholders.
  if (valid.empty()) return 0;
  clearAll(registry());
  return registerPatterns(std::move(valid));
}

AssetRead& assetReader() {
  static AssetRead read;
  return read;
}

void setArrangerAssetReader(AssetRead read) { assetReader() = std::move(read); }

std::optional<QByteArray> readArrangerAsset(const QString& key) {
  return assetReader() ? assetReader()(key) : std::nullopt;
}

int loadBundledPatterns() {
  const std::optional<QByteArray> bytes = readArrangerAsset(QStringLiteral("/assets/arranger/patterns/index.json"));
  if (!bytes) return 0;
  const nlohmann::json index = nlohmann::json::parse(bytes->constData(), bytes->constData() + bytes->size(), nullptr, false);
  if (index.is_discarded()) return 0;
  return registerIndex(index);
}

void ensurePatternsLoaded() {
  Registry& r = registry();
  if (r.loaded) return;
  // Set before loading, so a failed attempt is not repeated at the next call; resetRegistry allows
  // another. The asset reader therefore has to be in place before the first call.
  r.loaded = true;
  loadBundledPatterns();
}

void resetRegistry(bool withPlaceholders) {
  Registry& r = registry();
  clearAll(r);
  r.loaded = false;
  if (withPlaceholders)
    for (const ArrangerPattern& p : PLACEHOLDER_PATTERNS()) add(r, p);
}

// Compare with an earlier value to see whether the lists were changed in between. It counts steps
// and not patterns: registering an index of 10 valid entries adds 11, one of them for the
// clearing.
std::uint64_t patternGeneration() { return registry().generation; }

std::vector<PatternRef> listPatterns(const QString& style, Instrument instrument, PatternSlot slot, double lenBeats) {
  const auto& lists = registry().lists;
  const auto found = lists.find(Key{style, instrument, slot, lenBeats});
  return found == lists.end() ? std::vector<PatternRef>{} : found->second;
}

// A key holds one length, so no length appears twice. The order, longest first, matters to
// callers: planPatterns relies on it for its greedy choice and planFill for finding the shortest
// fill that covers its span.
std::vector<double> availableLengths(const QString& style, Instrument instrument, PatternSlot slot) {
  std::vector<double> out;
  for (const auto& [key, list] : registry().lists)
    if (std::get<0>(key) == style && std::get<1>(key) == instrument && std::get<2>(key) == slot && !list.empty())
      out.push_back(std::get<3>(key));
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

bool hasPatterns(const QString& style, Instrument instrument) {
  for (const auto& [key, list] : registry().lists)
    if (std::get<0>(key) == style && std::get<1>(key) == instrument && !list.empty()) return true;
  return false;
}

// Returns null when the template picks nothing, so callers have to test the result before using
// it.
PatternRef weightedFrom(const std::vector<PatternRef>& list, const Rng& rng) {
  return weightedFrom<PatternRef>(list, rng, [](const PatternRef& p) { return p->weight; }).value_or(nullptr);
}

PatternRef weightedRandom(const QString& style, Instrument instrument, PatternSlot slot, double lenBeats, const Rng& rng) {
  return weightedFrom(listPatterns(style, instrument, slot, lenBeats), rng);
}

// Works from the front and takes the longest length that still fits. Seven beats with lengths 4, 2
// and 1 on hand give runs at 0, 4 and 6, with one pick for each.
std::vector<PatternRun> planPatterns(const QString& style, Instrument instrument, PatternSlot slot, double beats,
                                     const Rng& rng) {
  std::vector<PatternRun> runs;
  const std::vector<double> lengths = availableLengths(style, instrument, slot);
  if (lengths.empty() || !(beats > 0)) return runs;
  double at = 0;
  // A rest of half a beat is still filled, while a shorter one is left empty. The cap of 64 rounds
  // bounds the loop when the lengths are tiny.
  for (int round = 0; round < 64 && beats - at > 0.499999; ++round) {
    const double rest = beats - at;
    const auto fits = std::find_if(lengths.begin(), lengths.end(), [&](double len) { return len <= rest + kFit; });
    // When nothing fits, the shortest pattern is used and cut to the rest: with length 4 alone, 7
    // beats give a full run and one of 3.
    const double len = fits != lengths.end() ? *fits : lengths.back();
    PatternRef pick = weightedRandom(style, instrument, slot, len, rng);
    if (!pick) break;
    const double plays = fits != lengths.end() ? len : rest;
    runs.push_back({std::move(pick), at, plays, 0, {}});
    at += plays;
  }
  return runs;
}

// Asks for the cycle's length and falls back to no other, so the result can be null.
PatternRef pickCyclePattern(const QString& style, Instrument instrument, PatternSlot slot, double cycleBeats,
                            const Rng& rng) {
  return weightedRandom(style, instrument, slot, cycleBeats, rng);
}

std::optional<FillPlan> planFill(const QString& style, double barBeats, const std::vector<charts::BeatGroup>& groups,
                                 const Rng& rng) {
  const std::vector<double> lengths = availableLengths(style, Instrument::drums, PatternSlot::fill);
  if (lengths.empty() || !(barBeats > 0)) return std::nullopt;
  // The fill begins with the bar's last beat group. If that is shorter than half a beat, the group
  // before it is taken instead; without groups the fill spans the whole bar.
  double start = groups.empty() ? 0 : groups.back().at;
  if (groups.size() > 1 && groups.back().len < 0.5) start = groups[groups.size() - 2].at;
  double span = barBeats - start;
  // The shortest fill at least as long as the span, else the longest one.
  double c = lengths.front();
  // Lengths run from long to short, so the last one that passes is the shortest that covers the
  // span. A span of 2 with lengths 4 and 2 ends on 2.
  for (double len : lengths)
    if (len + kFit >= span) c = len;
  // Even the longest fill is too short here, so it is moved to the end of the bar: a span of 6
  // from beat 0 with fills of 4 starts at beat 2.
  if (c < span) {
    start = barBeats - c;
    span = c;
  }
  std::vector<PatternRef> candidates;
  double sliceFrom = 0;
  for (const PatternRef& p : listPatterns(style, Instrument::drums, PatternSlot::fill, c)) {
    double lastEvent = 0;
    for (const NoteEvent& e : p->events) lastEvent = std::max(lastEvent, e.t);
    // A fill longer than the span plays its tail: length 4 over a span of 3 is read from beat 1.
    // The lastEvent limit pulls that point back when the notes end earlier, so the slice does not
    // begin after the last note.
    const double from = std::max(0.0, std::min(c - span, lastEvent));
    // Fills without a note inside the slice are kept out of the draw, otherwise the pick could be
    // a silent one.
    const bool sounds = std::any_of(p->events.begin(), p->events.end(),
                                    [&](const NoteEvent& e) { return e.t >= from - kFit && e.t < from + span - kFit; });
    if (sounds) candidates.push_back(p);
  }
  PatternRef pick = weightedFrom(candidates, rng);
  if (!pick) return std::nullopt;
  // Worked out again for the chosen fill, since the start of the slice depends on its own last
  // event.
  double lastEvent = 0;
  for (const NoteEvent& e : pick->events) lastEvent = std::max(lastEvent, e.t);
  sliceFrom = std::max(0.0, std::min(c - span, lastEvent));
  return FillPlan{{PatternRun{pick, start, span, sliceFrom, {}}}, start};
}

// Shifts notes from pattern time to the time offsetBeats is measured in. With a slice from 1 and
// an offset of 0, a note at 3.5 lands at 2.5. A run without a pattern gives no notes.
std::vector<NoteEvent> runEvents(const PatternRun& run) {
  std::vector<NoteEvent> out;
  if (!run.pattern) return out;
  const double end = run.offsetBeats + run.lenBeats;
  for (const NoteEvent& e : run.pattern->events) {
    // The slack comes off both limits, so a note a hair before the slice still belongs to it and
    // one a hair before its end does not.
    if (e.t < run.sliceFrom - kFit || e.t >= run.sliceFrom + run.lenBeats - kFit) continue;
    NoteEvent placed = e;
    placed.t = run.offsetBeats + (e.t - run.sliceFrom);
    // Cuts a note where the run ends, so it does not ring on into what follows: a note of 1.5
    // beats starting one beat before the end lasts 1. The floor of 0.05 keeps a very late note
    // from vanishing, even if it then passes the end slightly.
    placed.dur = std::max(0.05, std::min(e.dur, end - placed.t));
    out.push_back(placed);
  }
  return out;
}

const std::vector<ArrangerPattern>& PLACEHOLDER_PATTERNS() {
  static const std::vector<ArrangerPattern> patterns = makePlaceholders();
  return patterns;
}

}  // namespace tq::band
