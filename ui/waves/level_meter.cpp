/*
 * Turns raw input levels into what a segmented meter draws. While a model is active, the installed
 * source feeds peak and RMS amplitudes into its MeterBallistics through report; a timer calls
 * update, which converts them to decibels and applies the fall and hold rules, and levelChanged
 * follows if the bar or the held peak moved. The source sits in one process-wide slot that is read
 * when a model becomes active, so it has to be installed before that. The free functions map
 * decibels to bar positions, colour zones and text.
 */
#include "waves/level_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <QPointer>

#include "base/clock.h"

namespace tq::waves {

namespace {

struct ScalePoint {
  double db, x;
};
constexpr std::array<ScalePoint, 5> kMeterScale{{{-60, 0}, {-24, 0.25}, {-12, 0.5}, {-6, 0.75}, {0, 1}}};

InputLevelSubscribe& levelSource() {
  static InputLevelSubscribe source;
  return source;
}

}  // namespace

double ampToDb(double level) {
  // The negated test sends NaN to the floor along with zero and negative levels.
  if (!(level > 0)) return METER_FLOOR_DB;
  return std::max(METER_FLOOR_DB, 20 * std::log10(level));
}

double dbToX(double db) {
  if (!(db > kMeterScale.front().db)) return 0;
  if (db >= kMeterScale.back().db) return 1;
  for (std::size_t i = 1; i < kMeterScale.size(); ++i) {
    const auto& a = kMeterScale[i - 1];
    const auto& b = kMeterScale[i];
    // Interpolates inside one piece of the scale: -20 dB lies between -24 and -12, so x = 0.25 +
    // 4/12 * 0.25 = 0.333.
    if (db <= b.db) return a.x + (db - a.db) / (b.db - a.db) * (b.x - a.x);
  }
  return 1;
}

MeterZone segmentZone(int i, int n) {
  const double centre = (i + 0.5) / std::max(1, n);
  if (centre >= dbToX(METER_CLIP_DB)) return MeterZone::red;
  if (centre >= dbToX(-12)) return MeterZone::amber;
  return MeterZone::green;
}

bool segmentInClipZone(int i, int n) { return (i + 0.5) / std::max(1, n) >= dbToX(METER_CLIP_DB); }

int litSegments(double barX, int n) {
  int lit = 0;
  for (int i = 0; i < n; ++i)
    if (barX >= (i + 0.5) / n) lit = i + 1;
  return lit;
}

QString meterDbText(double peakDb) {
  if (!(peakDb > METER_SILENT_DB)) return QStringLiteral("\u2212\u221E");
  const QString digits = QString::number(std::abs(peakDb), 'f', 1);
  // The sign is chosen after rounding: -0.04 gives the digits 0.0 and loses its minus.
  return peakDb < 0 && digits != QStringLiteral("0.0") ? QStringLiteral("\u2212") + digits : digits;
}

void MeterBallistics::report(double peak, double rms) {
  if (std::isfinite(peak) && peak > peak_) peak_ = peak;
  rms_ = std::isfinite(rms) ? rms : 0;
}

void MeterBallistics::update(double nowMs) {
  const double rmsDb = ampToDb(rms_);
  const double peakDb = ampToDb(peak_);
  // The next update must see just the peaks reported after this one; rms_ stays, since it holds
  // the latest value.
  peak_ = 0;
  barDb_ = rmsDb >= barDb_ ? rmsDb : std::max(METER_FLOOR_DB, barDb_ - METER_BAR_FALL_DB);
  if (!heldOnce_ || peakDb >= heldDb_) {
    heldDb_ = peakDb;
    heldAtMs_ = nowMs;
    heldOnce_ = true;
  } else if (nowMs - heldAtMs_ > METER_PEAK_HOLD_MS) {
    heldDb_ = std::max(METER_FLOOR_DB, heldDb_ - METER_PEAK_FALL_DB);
  }
}

void MeterBallistics::reset() { *this = MeterBallistics{}; }

void setInputLevelSource(InputLevelSubscribe subscribe) { levelSource() = std::move(subscribe); }

bool inputMeterAvailable() { return static_cast<bool>(levelSource()); }

InputLevelMeterModel::InputLevelMeterModel(QObject* parent) : QObject(parent) {
  timer_.setInterval(METER_UPDATE_MS);
  connect(&timer_, &QTimer::timeout, this, &InputLevelMeterModel::updateNow);
}

InputLevelMeterModel::~InputLevelMeterModel() {
  // The member is emptied before the call, so the source is told to unsubscribe at most once.
  if (auto u = std::exchange(unsubscribe_, nullptr)) u();
}

void InputLevelMeterModel::setActive(bool on) {
  if (on == active_) return;
  active_ = on;
  if (on) {
    if (const auto& source = levelSource()) {
      // The callback holds a guarded pointer, so a report that arrives after the model is gone
      // does nothing.
      QPointer<InputLevelMeterModel> self(this);
      unsubscribe_ = source([self](double peak, double rms) {
        if (self) self->meter_.report(peak, rms);
      });
      timer_.start();
    }
  } else {
    timer_.stop();
    if (auto u = std::exchange(unsubscribe_, nullptr)) u();
    // Without the reset, the next activation would start from the old bar and held peak.
    meter_.reset();
    emit levelChanged();
  }
  emit activeChanged();
}

void InputLevelMeterModel::setCompact(bool on) {
  if (on == compact_) return;
  compact_ = on;
  emit compactChanged();
  emit levelChanged();
}

void InputLevelMeterModel::updateNow() {
  const double bar = meter_.barDb(), held = meter_.heldPeakDb();
  meter_.update(processClock().monotonicMs());
  // A silent input at the floor changes nothing: no frame is drawn for it.
  if (meter_.barDb() != bar || meter_.heldPeakDb() != held) emit levelChanged();
}

}  // namespace tq::waves
