#pragma once
// The band's 4/4 patterns for drums, bass and piano, and how a bar picks among them: by style, instrument,
// slot and length, with weighted draws from the band's random stream. Bass and piano patterns are written
// over a C chord (bass around C2, piano as the C7 block 60 64 67 70 that only carries rhythm and velocity);
// the chord moves them later. Drum keys are General MIDI percussion keys.
//
// One registry per process, filled from the bundled pattern set once and holding a small placeholder set
// until then, so the band always has something to play. Interface thread.

#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "band/random.h"
#include "charts/meters.h"

namespace tq::band {

enum class Instrument { drums, bass, piano };
enum class PatternSlot { A, B, fill };

struct NoteEvent {
  double t = 0;    // quarters from the pattern start (pulses in a meter cell)
  double dur = 0;  // quarters (pulses in a meter cell)
  int note = 60;
  int vel = 100;
  bool operator==(const NoteEvent&) const = default;
};

struct ArrangerPattern {
  QString style;
  Instrument instrument = Instrument::drums;
  PatternSlot slot = PatternSlot::A;
  double lenBeats = 4;
  int variant = 1;
  QString timeSig = QStringLiteral("4/4");
  double weight = 1;
  std::vector<NoteEvent> events;
  int warnings = 0;
};
using PatternRef = std::shared_ptr<const ArrangerPattern>;

// style.instrument.slot lenBeats v variant: "bossa.bass.A4v1".
QString patternId(const ArrangerPattern& pattern);
QString patternFile(const ArrangerPattern& pattern);    // the id and ".json"
QString patternSource(const ArrangerPattern& pattern);  // "bossa/bass/A_4_1.mid"
QString instrumentName(Instrument instrument);
QString slotName(PatternSlot slot);

struct PatternRun {
  PatternRef pattern;
  double offsetBeats = 0;  // where it starts in the bar
  double lenBeats = 0;     // how much of it plays
  double sliceFrom = 0;    // where in the pattern playing starts
  QString id;              // a meter cell's run id; empty for patterns
};

// Registering a variant already listed replaces it; every registration bumps the generation, which
// caches built over the patterns (the bass grammar) compare against.
void registerPattern(ArrangerPattern pattern);
int registerPatterns(std::vector<ArrangerPattern> patterns);
// A pattern set: {"patterns": [...], "weights": {id: weight}} or a bare list. Invalid entries are
// skipped; with at least one valid entry the registry is cleared first (dropping the placeholders).
int registerIndex(const nlohmann::json& index);
// The bundled pattern and cell sets are read through this (the program's asset table); nothing is read
// before it is set.
using AssetRead = std::function<std::optional<QByteArray>(const QString& key)>;
void setArrangerAssetReader(AssetRead read);
std::optional<QByteArray> readArrangerAsset(const QString& key);
// "/assets/arranger/patterns/index.json"; a read failure leaves the registry as it is.
int loadBundledPatterns();
void ensurePatternsLoaded();
void resetRegistry(bool withPlaceholders = true);
std::uint64_t patternGeneration();

std::vector<PatternRef> listPatterns(const QString& style, Instrument instrument, PatternSlot slot, double lenBeats);
// Lengths with at least one pattern, longest first.
std::vector<double> availableLengths(const QString& style, Instrument instrument, PatternSlot slot);
bool hasPatterns(const QString& style, Instrument instrument);

// One draw whenever there are two or more candidates, none otherwise.
template <class T>
std::optional<T> weightedFrom(const std::vector<T>& list, const Rng& rng, const std::function<double(const T&)>& weightOf);
PatternRef weightedFrom(const std::vector<PatternRef>& list, const Rng& rng);
PatternRef weightedRandom(const QString& style, Instrument instrument, PatternSlot slot, double lenBeats, const Rng& rng);

std::vector<PatternRun> planPatterns(const QString& style, Instrument instrument, PatternSlot slot, double beats,
                                     const Rng& rng);
PatternRef pickCyclePattern(const QString& style, Instrument instrument, PatternSlot slot, double cycleBeats,
                            const Rng& rng);

struct FillPlan {
  std::vector<PatternRun> runs;
  double grooveHead = 0;  // the bar plays its groove up to here
};
std::optional<FillPlan> planFill(const QString& style, double barBeats, const std::vector<charts::BeatGroup>& groups,
                                 const Rng& rng);

// The run's notes placed in the bar, cut at its end and at least 0.05 quarters long.
std::vector<NoteEvent> runEvents(const PatternRun& run);

const std::vector<ArrangerPattern>& PLACEHOLDER_PATTERNS();

template <class T>
std::optional<T> weightedFrom(const std::vector<T>& list, const Rng& rng, const std::function<double(const T&)>& weightOf) {
  if (list.empty()) return std::nullopt;
  if (list.size() == 1) return list.front();
  double total = 0;
  for (const T& item : list) total += std::max(0.0, weightOf(item));
  const double r = rng();
  if (total <= 0) return list[std::min(list.size() - 1, static_cast<size_t>(r * static_cast<double>(list.size())))];
  double rest = r * total;
  for (const T& item : list) {
    rest -= std::max(0.0, weightOf(item));
    if (rest <= 0) return item;
  }
  return list.back();
}

}  // namespace tq::band
