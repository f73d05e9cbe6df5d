/*
 * Turns tuner readings into what a needle meter, a strobe and a text readout show. Readings set
 * targets at once, frame() moves the drawn values towards them, and check() must be called
 * regularly, as silence is noticed only there. MeterState and StrobeState hold the motion and take
 * the time as an argument; the QML models wrap them, supply the monotonic clock and emit signals.
 * The readout has no motion and limits how often its text changes instead.
 */
#include "tuner/displays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <QQmlEngine>

#include "audio/live_tuner.h"
#include "audio/engine.h"
#include "base/clock.h"
#include "tuner/tuner_store.h"

namespace tq::tuner {

namespace {

// Upper bounds of the rings in cents, inclusive: 3 is still ring 0, 3.1 is ring 1, and beyond 30
// is ring 4.
constexpr std::array<double, 4> kRingBounds{3, 8, 15, 30};
// The glide of a held note's jitter (a move is drawn where it is): short, as it only hides a frame's wobble.
constexpr double kGlideSec = 0.03;
constexpr double kStrobeFullRate = 6;  // rad/s at 50 cents
// Shares of the gap closed per second: a 16 ms frame closes about 22% while following a signal and
// 4% while coasting to a stop.
constexpr double kStrobeFollow = 14, kStrobeCoast = 2.5;
constexpr double kSettledCents = 0.01;
constexpr double kSettledRate = 1e-4;  // rad/s: a degree in three minutes

// A zero, negative or NaN step counts as 16 ms, and a long stall as 50 ms, so the motion doesn't
// leap after a pause.
double frameStep(double dtSec) { return std::min(dtSec > 0 ? dtSec : 0.016, 0.05); }
// NaN would pass straight through clamp and stick in the displayed value, so non-finite input
// becomes 0.
double clampCents(double c) { return std::clamp(std::isfinite(c) ? c : 0.0, -50.0, 50.0); }
double nowMs() { return processClock().monotonicMs(); }

std::optional<double> postedOf(const QVariantMap& r) {
  if (!r.contains("postedMs")) return std::nullopt;
  return r.value("postedMs").toDouble();
}

std::string ms(double v) { return QString::number(v, 'f', 1).toStdString(); }

int ringOf(double absCents) {
  for (int r = 0; r < 4; ++r)
    if (kRingBounds[static_cast<std::size_t>(r)] >= absCents) return r;
  return 4;
}

}  // namespace

void registerTunerTypes() {
  static const bool once = [] {
    const char* uri = "Tarvello.Tuner";
    qmlRegisterType<TunerMeterModel>(uri, 1, 0, "TunerMeterModel");
    qmlRegisterType<StrobeModel>(uri, 1, 0, "StrobeModel");
    qmlRegisterType<TunerReadout>(uri, 1, 0, "TunerReadout");
    qmlRegisterType<TunerWatch>(uri, 1, 0, "TunerWatch");
    return true;
  }();
  (void)once;
}

// Zones run from 0 to 8 with 4 in the middle: +10 cents falls in ring 2 and gives zone 6, -10
// gives zone 2. Passing NO_ZONE as the current zone turns the hysteresis off.
int meterZone(double cents, int currentZone) {
  const double a = std::abs(cents);
  int ring = ringOf(a);
  if (currentZone != NO_ZONE) {
    const int currentRing = std::abs(currentZone - 4);
    if (currentRing != ring) {
      // The bound belongs to the inner of the two rings: between rings 1 and 2 it is 8 cents. As
      // the rings differ, the smaller is at most 3, so the index stays in range.
      const double bound = kRingBounds[static_cast<std::size_t>(std::min(currentRing, ring))];
      if (std::abs(a - bound) <= ZONE_HYSTERESIS_CENTS) ring = currentRing;
    }
  }
  if (ring == 0) return 4;
  // The side follows the sign of the new cents alone; hysteresis holds only the distance from the
  // centre.
  return cents > 0 ? 4 + ring : 4 - ring;
}

double needleFraction(double cents) {
  const double c = clampCents(cents);
  const double a = std::abs(c);
  // The first 10 cents take half the travel and the other 40 share the rest: 5 gives 0.25, 30
  // gives 0.75 and -50 gives -1.
  const double f = a <= 10 ? a / 10 * 0.5 : 0.5 + (a - 10) / 40 * 0.5;
  return c < 0 ? -f : f;
}

int meterLedCount(double width, bool dense) {
  if (!dense) return 9;
  int n = static_cast<int>(std::lround(width / 22.6));
  // An odd count leaves one LED in the exact middle. A width of 400 gives 17.7, rounded to 18 and
  // raised to 19.
  if (n % 2 == 0) ++n;
  return std::max(9, n);
}

int litLed(int zone, int leds) {
  if (zone == NO_ZONE || leds <= 0) return -1;
  if (leds == 1) return 0;
  // Spreads the nine zones over the strip: with 19 LEDs zone 4 lights index 9, the middle. With 9
  // the index equals the zone.
  return static_cast<int>(std::lround(zone / 8.0 * (leds - 1)));
}

int ledZone(int led, int leds) {
  // Also keeps the division below from dividing by zero.
  if (leds <= 1) return 4;
  return static_cast<int>(std::lround(static_cast<double>(led) / (leds - 1) * 8));
}

QString centsText(double cents, bool unicodeMinus) {
  // Rounded before the sign is chosen, so -0.04 shows as 0.0 with no minus.
  const double rounded = std::round(cents * 10) / 10;
  QString sign;
  if (rounded > 0) sign = QStringLiteral("+");
  else if (rounded < 0) sign = unicodeMinus ? QStringLiteral("\u2212") : QStringLiteral("-");
  return sign + QString::number(std::abs(rounded), 'f', 1) + QStringLiteral("\u00A2");
}

void MeterState::reading(double cents, const QString& note, int octave, double now) {
  if (standby_) return;
  target_ = clampCents(cents);
  signal_ = true;
  lastReadingMs_ = now;
  const QString key = note + QString::number(octave);
  // Snapped here rather than at the next frame: the frame that follows already draws the new note.
  if (lastNote_ && *lastNote_ != key) {
    displayed_ = target_;
    // Another note has no history with the old zone, so neither hysteresis nor dwell applies.
    zone_ = meterZone(displayed_, NO_ZONE);
    candidate_ = NO_ZONE;
  } else if (std::abs(target_ - displayed_) >= NEEDLE_GLIDE_CENTS) {
    // Larger moves jump; smaller ones are left to the glide in frame().
    displayed_ = target_;
  }
  lastNote_ = key;
}

void MeterState::check(double now) {
  // With no reading so far the silence counts as endless.
  const double quiet = lastReadingMs_ ? now - *lastReadingMs_ : 1e12;
  if (quiet > SIGNAL_LOSS_MS) signal_ = false;
  // Loss comes in two stages: the zone goes dark first, and the needle heads for the centre only
  // after the longer silence. Forgetting the note means the next reading isn't taken for a note
  // change.
  if (!signal_ && quiet > CENTRE_RETURN_MS) {
    target_ = 0;
    lastNote_.reset();
  }
}

void MeterState::setStandby(bool standby) {
  standby_ = standby;
  if (standby) {
    target_ = 0;
    // Leaving standby doesn't relight the meter; that takes a new reading.
    signal_ = false;
  }
}

void MeterState::frame(double dtSec) {
  const double dt = frameStep(dtSec);
  const bool dark = standby_ || !signal_;
  // A 16 ms frame closes about 53% of the gap. The cap at 1 keeps a step longer than 30 ms from
  // overshooting.
  displayed_ += (target_ - displayed_) * std::min(1.0, dt / kGlideSec);
  // The glide never quite arrives; a hundredth of a cent is far below a pixel, so it lands.
  if (std::abs(target_ - displayed_) < kSettledCents) displayed_ = target_;
  // Going dark or lighting up takes effect at once. A change between two lit zones must hold for
  // ZONE_DWELL_SEC, and a different candidate restarts the count, so a reading on a boundary
  // doesn't flicker.
  const int z = dark ? NO_ZONE : meterZone(displayed_, zone_);
  if (z == zone_) {
    candidate_ = NO_ZONE;
  } else if (z == NO_ZONE || zone_ == NO_ZONE) {
    zone_ = z;
    candidate_ = NO_ZONE;
  } else if (z != candidate_) {
    candidate_ = z;
    dwell_ = 0;
  } else if ((dwell_ += dt) >= ZONE_DWELL_SEC - 1e-9) {
    zone_ = z;
    candidate_ = NO_ZONE;
  }
}

bool MeterState::moving() const {
  // Tells whether a further frame would change anything. The zone test below catches a resting
  // needle whose light has yet to go out after a loss or standby.
  if (displayed_ != target_ || candidate_ != NO_ZONE) return true;
  const int z = standby_ || !signal_ ? NO_ZONE : meterZone(displayed_, zone_);
  return z != zone_;
}

// True only for the first reading after silence, which the model turns into fadeIn.
bool StrobeState::reading(double cents, bool inTune, double now) {
  if (!active_) return false;
  const bool first = !signal_;
  target_ = clampCents(cents);
  inTune_ = inTune;
  signal_ = true;
  lastReadingMs_ = now;
  return first;
}

// True once per loss, as signal_ is cleared on the way.
bool StrobeState::check(double now) {
  if (!signal_ || !lastReadingMs_ || now - *lastReadingMs_ <= SIGNAL_LOSS_MS) return false;
  signal_ = false;
  inTune_ = false;
  return true;
}

void StrobeState::setActive(bool active) {
  active_ = active;
  if (!active) {
    signal_ = false;
    inTune_ = false;
  }
}

void StrobeState::frame(double dtSec) {
  if (!active_) return;
  const double dt = frameStep(dtSec);
  // The speed is proportional to the error: 25 cents gives 3 rad/s, and a flat note turns the
  // other way. Without a signal the wanted speed is 0 and the strobe coasts down.
  const double wanted = signal_ ? target_ / 50 * kStrobeFullRate : 0;
  const double k = signal_ ? kStrobeFollow : kStrobeCoast;
  rate_ += (wanted - rate_) * std::min(1.0, dt * k);
  // Lands on the exact value, since moving() compares the rate with 0 and would otherwise stay
  // true long after the strobe looks still.
  if (std::abs(wanted - rate_) < kSettledRate) rate_ = wanted;
  angle_ = std::fmod(angle_ + rate_ * dt, 2 * std::numbers::pi);
}

bool StrobeState::moving() const {
  const double wanted = signal_ ? target_ / 50 * kStrobeFullRate : 0;
  return active_ && (rate_ != 0 || wanted != 0);
}

void TunerMeterModel::setStandby(bool standby) {
  if (standby == state_.standby()) return;
  state_.setStandby(standby);
  emit changed();
}

bool TunerMeterModel::timing() const { return audio::tunerTimingTraced(); }

void TunerMeterModel::reading(const QVariantMap& r) {
  state_.reading(r.value("cents").toDouble(), r.value("note").toString(), r.value("octave").toInt(), nowMs());
  if (auto posted = postedOf(r)) postedMs_ = posted;
  emit changed();
}

void TunerMeterModel::drawn() {
  // Logs only when tracing is on and the needle has moved since the last line, so repeated draws
  // of one position add nothing.
  if (!timing() || !postedMs_ || state_.displayed() == tracedDisplayed_) return;
  tracedDisplayed_ = state_.displayed();
  audio::traceLog("tuner timing: meter drawn posted=" + ms(*postedMs_) + " drawn=+" + ms(nowMs() - *postedMs_) +
                  " displayed=" + QString::number(state_.displayed(), 'f', 2).toStdString() +
                  " target=" + QString::number(state_.target(), 'f', 2).toStdString());
}

void TunerMeterModel::check() {
  // The state is compared before and after, so a check that changes nothing causes no redraw.
  const bool signalWas = state_.signal(), waitingWas = state_.waiting(), movingWas = state_.moving();
  state_.check(nowMs());
  if (signalWas != state_.signal() || waitingWas != state_.waiting() || movingWas != state_.moving()) emit changed();
}

void TunerMeterModel::frame(double dtSec) {
  state_.frame(dtSec);
  emit changed();
}

void StrobeModel::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  state_.setActive(active);
  emit changed();
}

double StrobeModel::angleDeg() const { return state_.angle() * 180 / std::numbers::pi; }

void StrobeModel::reading(const QVariantMap& r) {
  // Must be read before the state takes the reading, or the step into tune couldn't be seen. While
  // inactive the state ignores readings, so neither signal fires.
  const bool wasInTune = state_.inTune();
  // The strobe prefers rawCents and falls back on cents when the reading has none.
  const double cents = r.contains("rawCents") ? r.value("rawCents").toDouble() : r.value("cents").toDouble();
  if (state_.reading(cents, r.value("inTune").toBool(), nowMs())) emit fadeIn();
  if (state_.inTune() && !wasInTune) emit becameInTune();
  emit changed();
}

void StrobeModel::check() {
  if (state_.check(nowMs())) {
    emit signalLost();
    emit changed();
  }
}

void StrobeModel::frame(double dtSec) {
  if (!active_) return;
  state_.frame(dtSec);
  emit changed();
}

bool TunerReadout::timing() const { return audio::tunerTimingTraced(); }

void TunerReadout::reading(const QVariantMap& r) {
  const double now = nowMs();
  lastReadingMs_ = now;
  // A new note, a move of a cent or a step into or out of tune shows at once; the jitter of a held note at most every 80 ms,
  // so its digits stay legible. The newest of those waits.
  const QString note = r.value("note").toString();
  const int octave = r.value("octave").toInt();
  // Coming into tune or leaving it is the news a tuning waits for, however small the step.
  const bool moved = !has_ || note != note_ || octave != octave_ || r.value("inTune").toBool() != inTune_ ||
                     std::abs(r.value("cents").toDouble() - cents_) >= READOUT_MOVE_CENTS;
  // The comparison above is with the values last shown, not last received, so a slow drift adds up
  // until it counts as a move.
  if (!moved && lastShownMs_ && now - *lastShownMs_ < READOUT_INTERVAL_MS) {
    waiting_ = r;
    return;
  }
  show(r, now);
}

void TunerReadout::show(const QVariantMap& reading, double now) {
  const QVariantMap r = reading;  // it may be the waiting one, which goes
  waiting_.reset();
  lastShownMs_ = now;
  // Keeps the earliest reading not yet drawn: if several are shown before one draw, the delay is
  // measured from the first.
  if (const auto posted = timing() ? postedOf(r) : std::nullopt; posted && !undrawn_) undrawn_ = Shown{*posted, now};
  has_ = true;
  note_ = r.value("note").toString();
  octave_ = r.value("octave").toInt();
  cents_ = r.value("cents").toDouble();
  inTune_ = r.value("inTune").toBool();
  hz_ = r.value("hz").toDouble();
  clarity_ = r.value("clarity").toDouble();
  emit changed();
}

void TunerReadout::drawn() {
  if (!undrawn_) return;
  // The times are those of the earliest undrawn reading, while note and cents are the ones showing
  // now.
  audio::traceLog("tuner timing: readout drawn posted=" + ms(undrawn_->postedMs) + " shown=+" +
                  ms(undrawn_->shownMs - undrawn_->postedMs) + " drawn=+" + ms(nowMs() - undrawn_->postedMs) + " note=" +
                  note_.toStdString() + std::to_string(octave_) + " cents=" + QString::number(cents_, 'f', 2).toStdString());
  undrawn_.reset();
}

void TunerReadout::check() {
  const double now = nowMs();
  // Loss is tested first, so a waiting reading is dropped rather than shown after the signal has
  // gone.
  if (has_ && lastReadingMs_ && now - *lastReadingMs_ > SIGNAL_LOSS_MS) clear();
  else if (waiting_ && lastShownMs_ && now - *lastShownMs_ >= READOUT_INTERVAL_MS) show(*waiting_, now);
}

void TunerReadout::clear() {
  waiting_.reset();
  if (!has_) return;
  // The old values stay in their fields, but with has_ false the next reading counts as moved and
  // shows without waiting.
  has_ = false;
  emit changed();
}

}  // namespace tq::tuner
