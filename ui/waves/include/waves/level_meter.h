#pragma once
// The input level meter: its scale (dB to a fraction of the bar by straight lines through
// (-60, 0), (-24, 0.25), (-12, 0.5), (-6, 0.75), (0, 1)), its ballistics (the bar jumps up and
// falls 30 dB/s; the peak holds 1.5 s and then falls 20 dB/s) and the QML-creatable model behind
// `InputLevelMeter`, which subscribes to the input levels only while it is active. The source of
// the levels is given once at start (`setInputLevelSource`); without one the meter stays at "−∞".
// Main thread.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace tq::waves {

inline constexpr double METER_FLOOR_DB = -60;
inline constexpr double METER_CLIP_DB = -3;
inline constexpr int METER_SEGMENTS = 20;
inline constexpr int METER_SEGMENTS_COMPACT = 12;
inline constexpr int METER_UPDATE_MS = 40;
inline constexpr double METER_PEAK_HOLD_MS = 1500;
inline constexpr double METER_BAR_FALL_DB = 1.2;   // per update: 30 dB/s
inline constexpr double METER_PEAK_FALL_DB = 0.8;  // per update: 20 dB/s
inline constexpr double METER_SILENT_DB = -59.5;   // a held peak at or below this reads "−∞"

// 20 log10(level), at least METER_FLOOR_DB; 0 or less (or not a number) gives the floor.
double ampToDb(double level);
// The fraction 0..1 of the bar for a level in dB.
double dbToX(double db);

enum class MeterZone { green, amber, red };
// By the segment's centre (i + 0.5) / n: red from dbToX(-3) = 0.875, amber from dbToX(-12) = 0.5.
MeterZone segmentZone(int i, int n);
// Segments whose centre reaches the clip point lie under the clip zone.
bool segmentInClipZone(int i, int n);
// How many segments of n are lit at a bar position: those with (i + 0.5) / n <= barX.
int litSegments(double barX, int n);
// The held peak as the meter writes it: "−2.0", "0.0", "−∞" at or below METER_SILENT_DB.
QString meterDbText(double peakDb);

// The bar level and the held peak, moved by reports and by one update every METER_UPDATE_MS.
class MeterBallistics {
 public:
  // One report of the engine: the highest peak since the last update is kept, the RMS replaced.
  void report(double peak, double rms);
  // One update at `nowMs` (monotonic); the stored peak starts again from 0.
  void update(double nowMs);
  void reset();
  double barDb() const { return barDb_; }
  double heldPeakDb() const { return heldDb_; }
  double barX() const { return dbToX(barDb_); }
  double peakX() const { return dbToX(heldDb_); }
  bool peakShown() const { return heldDb_ > METER_SILENT_DB; }

 private:
  double peak_ = 0, rms_ = 0;
  double barDb_ = METER_FLOOR_DB, heldDb_ = METER_FLOOR_DB;
  double heldAtMs_ = 0;
  bool heldOnce_ = false;
};

using InputLevelCallback = std::function<void(double peak, double rms)>;
// Starts a subscription to the linear peak and RMS of the chosen input; answers its end.
using InputLevelSubscribe = std::function<std::function<void()>(InputLevelCallback)>;

// The program's input levels; empty to take them away. Called on the main thread at start.
void setInputLevelSource(InputLevelSubscribe subscribe);
// Whether the engine meters its input (the studio shows the meter only then).
bool inputMeterAvailable();

// `InputLevelMeterModel { active; compact }`: the numbers the meter draws.
class InputLevelMeterModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
  Q_PROPERTY(bool available READ available CONSTANT)
  Q_PROPERTY(int segments READ segments NOTIFY compactChanged)
  Q_PROPERTY(int lit READ lit NOTIFY levelChanged)
  Q_PROPERTY(double barX READ barX NOTIFY levelChanged)
  Q_PROPERTY(double peakX READ peakX NOTIFY levelChanged)
  Q_PROPERTY(double peakDb READ peakDb NOTIFY levelChanged)
  Q_PROPERTY(bool peakShown READ peakShown NOTIFY levelChanged)
  Q_PROPERTY(bool peakHot READ peakHot NOTIFY levelChanged)
  Q_PROPERTY(QString text READ text NOTIFY levelChanged)

 public:
  explicit InputLevelMeterModel(QObject* parent = nullptr);
  ~InputLevelMeterModel() override;

  bool active() const { return active_; }
  void setActive(bool on);
  bool compact() const { return compact_; }
  void setCompact(bool on);
  bool available() const { return inputMeterAvailable(); }
  int segments() const { return compact_ ? METER_SEGMENTS_COMPACT : METER_SEGMENTS; }
  int lit() const { return litSegments(meter_.barX(), segments()); }
  double barX() const { return meter_.barX(); }
  double peakX() const { return meter_.peakX(); }
  double peakDb() const { return meter_.heldPeakDb(); }
  bool peakShown() const { return meter_.peakShown(); }
  bool peakHot() const { return meter_.heldPeakDb() >= METER_CLIP_DB; }
  QString text() const { return meterDbText(meter_.heldPeakDb()); }
  // 0 green, 1 amber, 2 red: the colour segment i takes when lit.
  Q_INVOKABLE int zoneOf(int i) const { return static_cast<int>(segmentZone(i, segments())); }
  Q_INVOKABLE bool inClipZone(int i) const { return segmentInClipZone(i, segments()); }
  // One update now, as the 40 ms timer does.
  void updateNow();

 signals:
  void activeChanged();
  void compactChanged();
  void levelChanged();

 private:
  MeterBallistics meter_;
  QTimer timer_;
  std::function<void()> unsubscribe_;
  bool active_ = false, compact_ = false;
};

}  // namespace tq::waves
