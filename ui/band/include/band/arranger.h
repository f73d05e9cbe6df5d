#pragma once
// The chart arranger: a chord chart played by a generated band, one chorus at a time. Each chorus is
// planned whole (the bar loop calls the instruments in a fixed order, all drawing from one seeded band
// stream; velocities and timing are humanised from streams of their own), so the same chart, style, seed
// and chorus always give the same notes. The plan is sent beat by beat, shortly before each beat sounds,
// with the style's swing applied at the moment of sending. Also the pump that plans which beats a caller
// sends, the beat phase that lines the metronome up with a chart, and the resume record that keeps a
// chart playing across a layout switch. Interface thread; `prepareNext` posts its work to the event loop.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "band/drums.h"
#include "band/styles.h"
#include "charts/chart_compile.h"

namespace tq::band {

struct PlannedNote {
  double q = 0;  // quarters from the chorus start
  double durQ = 0;
  Instrument inst = Instrument::drums;
  int note = 0;
  int vel = 100;
  double offMs = 0;  // timing offset, -25 to 25
  bool operator==(const PlannedNote&) const = default;
};

struct ChorusPlan {
  int chorus = 1;
  std::vector<charts::CompiledBar> bars;
  std::vector<double> barStarts;  // one more than bars: the chorus length last
  double totalQ = 0;
  std::vector<PlannedNote> events;  // by q
  QStringList warnings;
};

class NoteSink {
 public:
  virtual ~NoteSink() = default;
  virtual void noteOn(Instrument inst, int note, int vel, double atSec, double durSec) = 0;
  virtual void allOff() = 0;
  virtual double now() = 0;  // seconds on the clock of `atSec`
};

enum class Feel { automatic, straight, swing };

struct Instruments {
  bool drums = true;
  bool bass = true;
  bool piano = true;
};

struct PlanOptions {
  bool expandRepeats = true;
  Instruments instruments;
  bool constantEighths = false;
  bool extensions = true;
};

// The band's last note of all, for a bounce that ends: one bar from q 0 on the chord the form comes
// home to (the chart's last chord, or its first when the last is a dominant leading back to the top),
// the piano's voicing, the bass's root and a crash with the bass drum, held a bar.
std::vector<PlannedNote> finalHit(const ChorusPlan& plan, const Style& style, const PlanOptions& options);

struct ArrangeOptions {
  QString style;  // a style id, or a chart's own style text
  QString seed = QStringLiteral("arranger");
  int chorusCount = 1;
  int chorusNumber = 1;
  bool expandRepeats = true;
  Instruments instruments;
  bool constantEighths = false;
  bool extensions = true;
  std::optional<BassKind> bass;  // overrides the style's bass kind
};

struct Arrangement {
  std::vector<ArrangerEvent> events;
  charts::CompiledChart timeline;
  const Style* style = nullptr;
  QStringList warnings;
};

Arrangement arrange(const std::vector<charts::ChartMeasure>& measures, const ArrangeOptions& options);
Arrangement arrangeTimeline(const charts::CompiledChart& timeline, const Style& style, const ArrangeOptions& options);
ChorusPlan planChorus(const std::vector<charts::ChartMeasure>& measures, const Style& style, const QString& seed, int chorus,
                      const PlanOptions& options);

struct SwingGrid {
  double ratio = 0.5;
  SwingUnit unit = SwingUnit::eighth;
  bool operator==(const SwingGrid&) const = default;
};
inline constexpr ForcedSwing DEFAULT_FORCED_SWING{0.62, SwingUnit::eighth};
double swingWarp(double x, double ratio);
double swungBeats(double beats, double ratio, SwingUnit unit);
SwingGrid feelGrid(const Style& style, Feel feel, double bpm);
QString timingVoiceOf(Instrument inst, int note);

struct ArrangerOptions {
  QString style;  // a style id
  std::vector<charts::ChartMeasure> measures;
  QString seed;
  NoteSink* sink = nullptr;  // outlives the arranger
  double beatQ = 1;          // quarters a beat: 4 / the chart's denominator
  double aheadSec = 0.2;
  double humanizeTiming = 1;
  Feel feel = Feel::automatic;
  PlanOptions plan;
  // Runs the planning of the next chorus after the current call returns; the event loop by default.
  std::function<void(std::function<void()>)> post;
};

class ChartArranger {
 public:
  explicit ChartArranger(ArrangerOptions options);
  ~ChartArranger();
  ChartArranger(const ChartArranger&) = delete;
  ChartArranger& operator=(const ChartArranger&) = delete;

  const QString& key() const { return key_; }
  const Style& style() const { return *style_; }
  double aheadSec() const { return options_.aheadSec; }
  int chorus() const { return plan_.chorus; }
  const std::vector<charts::CompiledBar>& bars() const { return plan_.bars; }
  const std::vector<double>& barStarts() const { return plan_.barStarts; }
  double totalQ() const { return plan_.totalQ; }
  int eventCount() const { return static_cast<int>(plan_.events.size()); }
  const QStringList& warnings() const { return plan_.warnings; }
  const ChorusPlan& plan() const { return plan_; }
  bool hasQueued() const { return queued_.has_value(); }
  // Notes not sent because they were more than 20 ms late, since the arranger was made.
  int droppedLate() const { return droppedLate_; }

  int barIndexAt(double q) const;
  int sourceBarAt(double q) const;
  double qForSourceBar(int sourceBar) const;
  double qAfterSourceBar(int sourceBar) const;
  void seek(double q);
  int scheduleBeat(double atSec, double posQ, double secPerBeat);
  void nextChorus();
  void stop();
  // Sends the final hit (`finalHit`) on the beat at `atSec`; the number of notes sent.
  int scheduleFinalHit(double atSec, double secPerBeat);

 private:
  void prepareNext();

  ArrangerOptions options_;
  const Style* style_;
  QString key_;
  ChorusPlan plan_;
  std::optional<ChorusPlan> queued_;
  size_t cursor_ = 0;
  int droppedLate_ = 0;
  std::shared_ptr<bool> alive_;
};

inline constexpr int AUDIO_PUMP_MS = 40;
inline constexpr double AUDIO_HORIZON_SEC = 0.4;
inline constexpr double RESIZE_HORIZON_SEC = 6;
inline constexpr int RESIZE_TAIL_MS = 1200;

struct PumpPlan {
  int skip = 0;
  std::vector<double> beats;  // start times of the beats to send
  double nextFreeBeat = 0;
};
PumpPlan planPump(double nextFreeBeat, double nowSec, double secPerBeat, double horizonSec);

inline constexpr double MIN_ALIGN_LEAD_SEC = 0.06;
struct ChartBeatPhase {
  double at = 0;  // seconds
  int beatInBar = 0;
  double secPerBeat = 0;
  bool frameClock = false;  // wall-clock seconds rather than the audio clock
};
struct BeatPhaseStart {
  double delaySec = 0;
  int startBeatInBar = 0;
  double at = 0;
  bool frameClock = false;
};
std::optional<BeatPhaseStart> nextBeatPhase(const std::optional<ChartBeatPhase>& phase, double nowSec, double beatsPerBar);

inline constexpr double RESUME_WINDOW_MS = 2000;
struct ChartResume {
  QString uri;
  int bar = 0;
  QString mode;  // the layout mode it was saved in
  double at = 0;  // wall-clock ms
};
void saveChartResume(ChartResume record);
// The bar to resume at, for the same chart in another layout mode within the window; the record is gone.
std::optional<int> takeChartResume(const QString& uri, const QString& mode, double nowMs);
void clearChartResume();

}  // namespace tq::band
