#pragma once
// The moving parts of the tuner's displays, on times and frame steps handed in: the LED meter's
// glide, snap, zone hysteresis and dwell; the strobe's spin; the readout's 80 ms refresh and its
// 600 ms signal loss. The QML views draw what these hold.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace tq::tuner {

inline constexpr double SIGNAL_LOSS_MS = 600;
inline constexpr double CENTRE_RETURN_MS = 3500;
inline constexpr double READOUT_INTERVAL_MS = 80;
// A move at least this large is shown at once; smaller ones wait for the refresh.
inline constexpr double READOUT_MOVE_CENTS = 1;
// Three frames: enough to keep a zone from flickering at a bound, short enough to follow a move.
inline constexpr double ZONE_DWELL_SEC = 0.05;
inline constexpr double ZONE_HYSTERESIS_CENTS = 0.6;
// A reading that moves the needle less than this glides to it: a held note's jitter (half a cent
// is under 4 pixels on the screen's meter). A larger move is a pitch moving and is drawn where it
// is, so the needle never trails it by a frame of the glide.
inline constexpr double NEEDLE_GLIDE_CENTS = 0.5;
inline constexpr int NO_ZONE = -1;

// TunerMeterModel, StrobeModel, TunerReadout and TunerWatch in the QML module "Tarvello.Tuner"; once.
void registerTunerTypes();

// Zone 4 is in tune, 5..8 the sharp rings, 3..0 the flat ones; near a ring bound the current ring
// is kept (NO_ZONE as current: none).
int meterZone(double cents, int currentZone);
// Horizontal offset of the needle as a fraction of the half span: 0..10 cents fill the inner half.
double needleFraction(double cents);
int meterLedCount(double width, bool dense);
// The LED lit for a zone among `leds` (every LED when there is one).
int litLed(int zone, int leds);
int ledZone(int led, int leds);
// "+3.4¢", "−3.4¢" (U+2212) for the strip, "-3.4¢" for the screen; "0.0¢" at 0.
QString centsText(double cents, bool unicodeMinus);

class MeterState {
 public:
  void reading(double cents, const QString& note, int octave, double nowMs);
  void check(double nowMs);  // every 200 ms
  void setStandby(bool standby);
  void frame(double dtSec);
  // A frame would change what is drawn: the needle glides or a zone dwells.
  bool moving() const;
  // The 200 ms check could still change something: a signal to lose or a needle to bring home.
  bool waiting() const { return signal_ || target_ != 0 || lastNote_.has_value(); }
  double displayed() const { return displayed_; }
  double target() const { return target_; }
  int zone() const { return zone_; }
  bool signal() const { return signal_; }
  bool standby() const { return standby_; }

 private:
  double target_ = 0, displayed_ = 0;
  int zone_ = NO_ZONE;
  int candidate_ = NO_ZONE;
  double dwell_ = 0;
  bool signal_ = false, standby_ = false;
  std::optional<QString> lastNote_;
  std::optional<double> lastReadingMs_;
};

class StrobeState {
 public:
  // Answers true when this reading is the first after a silence (the wheel fades in).
  bool reading(double cents, bool inTune, double nowMs);
  // Answers true when the signal was lost just now.
  bool check(double nowMs);
  void frame(double dtSec);
  void setActive(bool active);
  // The wheel turns, or is about to: frames are needed until it stands.
  bool moving() const;
  double angle() const { return angle_; }  // radians, clockwise for sharp
  double rate() const { return rate_; }
  bool inTune() const { return inTune_; }
  bool signal() const { return signal_; }

 private:
  double target_ = 0, rate_ = 0, angle_ = 0;
  bool inTune_ = false, signal_ = false, active_ = true;
  std::optional<double> lastReadingMs_;
};

// The QML side of the meter; `now` is the process clock.
class TunerMeterModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool standby READ standby WRITE setStandby NOTIFY changed)
  Q_PROPERTY(double displayed READ displayed NOTIFY changed)
  Q_PROPERTY(int zone READ zone NOTIFY changed)
  Q_PROPERTY(bool signal READ signal NOTIFY changed)
  Q_PROPERTY(double needle READ needle NOTIFY changed)
  Q_PROPERTY(bool moving READ moving NOTIFY changed)
  Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
  Q_PROPERTY(bool timing READ timing CONSTANT)
 public:
  using QObject::QObject;
  bool timing() const;
  bool standby() const { return state_.standby(); }
  void setStandby(bool standby);
  double displayed() const { return state_.displayed(); }
  int zone() const { return state_.zone(); }
  bool signal() const { return state_.signal(); }
  double needle() const { return needleFraction(state_.displayed()); }
  bool moving() const { return state_.moving(); }
  bool waiting() const { return state_.waiting(); }
  Q_INVOKABLE void reading(const QVariantMap& reading);
  Q_INVOKABLE void check();
  Q_INVOKABLE void frame(double dtSec);
  Q_INVOKABLE int ledCount(double width, bool dense) const { return meterLedCount(width, dense); }
  Q_INVOKABLE int lit(int leds) const { return litLed(state_.zone(), leds); }
  Q_INVOKABLE int zoneOfLed(int led, int leds) const { return ledZone(led, leds); }
  // The window showed a frame: with the timing trace on, a line for a needle that moved.
  Q_INVOKABLE void drawn();

 signals:
  void changed();

 private:
  MeterState state_;
  std::optional<double> postedMs_;
  double tracedDisplayed_ = 0;
};

class StrobeModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
  Q_PROPERTY(double angleDeg READ angleDeg NOTIFY changed)
  Q_PROPERTY(bool inTune READ inTune NOTIFY changed)
  Q_PROPERTY(bool signal READ signal NOTIFY changed)
  Q_PROPERTY(bool moving READ moving NOTIFY changed)
 public:
  using QObject::QObject;
  bool active() const { return active_; }
  bool moving() const { return active_ && state_.moving(); }
  void setActive(bool active);
  double angleDeg() const;
  bool inTune() const { return state_.inTune(); }
  bool signal() const { return state_.signal(); }
  Q_INVOKABLE void reading(const QVariantMap& reading);
  Q_INVOKABLE void check();
  Q_INVOKABLE void frame(double dtSec);

 signals:
  void changed();
  void fadeIn();
  void signalLost();
  void becameInTune();

 private:
  StrobeState state_;
  bool active_ = true;
};

// The note, cents and frequency a screen or the strip shows: a new note or a move of a cent at
// once, smaller changes at most every 80 ms (the newest shown when the 80 ms are up, at the next
// reading or check), cleared after 600 ms without a reading.
class TunerReadout : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool hasReading READ hasReading NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(int octave READ octave NOTIFY changed)
  Q_PROPERTY(double cents READ cents NOTIFY changed)
  Q_PROPERTY(bool inTune READ inTune NOTIFY changed)
  Q_PROPERTY(double hz READ hz NOTIFY changed)
  Q_PROPERTY(double clarity READ clarity NOTIFY changed)
  Q_PROPERTY(bool timing READ timing CONSTANT)
 public:
  using QObject::QObject;
  bool timing() const;
  bool hasReading() const { return has_; }
  QString note() const { return note_; }
  int octave() const { return octave_; }
  double cents() const { return cents_; }
  bool inTune() const { return inTune_; }
  double hz() const { return hz_; }
  double clarity() const { return clarity_; }
  Q_INVOKABLE void reading(const QVariantMap& reading);
  Q_INVOKABLE void check();
  Q_INVOKABLE void clear();
  Q_INVOKABLE QString centsLabel(bool unicodeMinus) const { return centsText(cents_, unicodeMinus); }
  // The window showed a frame: with the timing trace on, a line for the reading it showed first.
  Q_INVOKABLE void drawn();

 signals:
  void changed();

 private:
  void show(const QVariantMap& reading, double nowMs);
  struct Shown {
    double postedMs, shownMs;
  };
  std::optional<Shown> undrawn_;
  std::optional<QVariantMap> waiting_;
  bool has_ = false, inTune_ = false;
  QString note_;
  int octave_ = 0;
  double cents_ = 0, hz_ = 0, clarity_ = 0;
  std::optional<double> lastShownMs_, lastReadingMs_;
};

}  // namespace tq::tuner
