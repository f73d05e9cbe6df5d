/*
 * Drives the splash through its phases: wait until the fonts and the motion preference are both
 * known, measure, run, fade out, finish. Nothing here schedules frames: the animation clock, the
 * time limits and the fade advance when the view calls tick(). enter() leads into the phases after
 * idle except the last; finish() leads into that one, from the end of the fade or from a wait or a
 * measuring that took too long. Each phase's times count from the moment enter() recorded.
 */
#include "firstrun/splash_run.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>

#include "assets/app_assets.h"
#include "base/clock.h"
#include "firstrun/splash_timeline.h"

namespace tq::firstrun {

SplashRun::SplashRun(QObject* parent) : QObject(parent) {}

double SplashRun::now() const { return processClock().monotonicMs(); }

QString SplashRun::phaseName() const {
  switch (phase_) {
    case Phase::idle: return QStringLiteral("idle");
    case Phase::wait: return QStringLiteral("wait");
    case Phase::measure: return QStringLiteral("measure");
    case Phase::run: return QStringLiteral("run");
    case Phase::handover: return QStringLiteral("handover");
    case Phase::finished: return QStringLiteral("finished");
  }
  // Reached only by a value outside the enum, since the switch covers each phase.
  return {};
}

double SplashRun::total() const { return short_ ? SHORT::total : T::total; }

QVariantList SplashRun::sentence() const {
  QVariantList lines;
  for (const SplashLine& line : SENTENCE()) {
    QVariantList pieces;
    for (const SplashPiece& p : line)
      pieces.push_back(QVariantMap{{"text", p.text},
                                   {"kind", p.kind == SplashPiece::key ? "key" : p.kind == SplashPiece::space ? "space" : "ink"},
                                   {"keyIndex", p.keyIndex}});
    // push_back keeps the line as one nested list; append() given a list of the same type would
    // splice its pieces into the outer one.
    lines.push_back(pieces);
  }
  return lines;
}

QVariantList SplashRun::wordmarkOf(const QString& productName) const {
  QVariantList pieces;
  // A name of spaces alone also takes the built-in wordmark; wordmarkPieces() would give no pieces
  // for it.
  const std::vector<WordmarkPiece> mark = productName.trimmed().isEmpty() ? WORDMARK() : wordmarkPieces(productName);
  for (const WordmarkPiece& p : mark) pieces.push_back(QVariantMap{{"text", p.text}, {"accent", p.accent}});
  return pieces;
}

void SplashRun::start(bool shortForm) {
  // The wait has to begin before the answers arrive, because maybeMeasure() acts on them only in
  // that phase. Installing the fonts therefore counts towards WAIT_GIVE_UP.
  begin(shortForm);
  const SplashFaces faces = installSplashFaces();
  setFontsSettled(faces.hand, faces.wordmark);
  QPointer<SplashRun> self(this);
  readReducedMotion(this, [self](bool reduced) {
    if (self) self->setMotionPreference(reduced);
  });
}

void SplashRun::begin(bool shortForm) {
  if (phase_ != Phase::idle) return;
  short_ = shortForm;
  enter(Phase::wait, now());
}

void SplashRun::setMotionPreference(bool reduced) {
  reduced_ = reduced;
  maybeMeasure(now());
}

void SplashRun::setFontsSettled(const QString& handFamily, const QString& wordmarkFamily) {
  fontsSettled_ = true;
  handFamily_ = handFamily;
  wordmarkFamily_ = wordmarkFamily;
  Q_EMIT fontsChanged();
  maybeMeasure(now());
}

void SplashRun::maybeMeasure(double at) {
  // Called after either answer, so their order does not matter. The phase test keeps a late or
  // repeated answer from restarting a splash that has moved on.
  if (phase_ == Phase::wait && reduced_.has_value() && fontsSettled_) enter(Phase::measure, at);
}

void SplashRun::enter(Phase phase, double at) {
  phase_ = phase;
  enteredAt_ = at;
  if (phase == Phase::measure) {
    // The new round number makes a setMeasured() for the old layout miss. The hand-over time must
    // go as well: one left from a tap before a resize would end the new run early.
    ++measureRound_;
    clock_ = 0;
    handOverAt_.reset();
  }
  // With reduced motion the clock jumps to the end of the current form (4080 or 900) and the
  // finished picture holds for 900 ms before the fade.
  if (phase == Phase::run && reduced_.value_or(false)) {
    clock_ = total();
    handOverAt_ = at + STATIC_HOLD;
  }
  Q_EMIT changed();
}

void SplashRun::setMeasured(int round) {
  if (phase_ == Phase::measure && round == measureRound_) enter(Phase::run, now());
}

void SplashRun::windowResized() {
  // A resize during measuring also restarts the MEASURE_GIVE_UP limit, as enter() dates the phase
  // anew. Once the fade has begun, a resize changes nothing.
  if (phase_ == Phase::measure || phase_ == Phase::run) enter(Phase::measure, now());
}

void SplashRun::tap() {
  // A hand-over time already set means the finished picture is showing, so a second tap must not
  // push the fade further back.
  if (phase_ != Phase::run || handOverAt_) return;
  clock_ = total();
  handOverAt_ = now() + TAP_HOLD;
  Q_EMIT changed();
}

void SplashRun::tick() {
  const double at = now();
  switch (phase_) {
    case Phase::idle:
    case Phase::finished: return;
    case Phase::wait:
      if (at - enteredAt_ >= WAIT_GIVE_UP) finish();
      return;
    case Phase::measure:
      if (at - enteredAt_ >= MEASURE_GIVE_UP) finish();
      return;
    case Phase::run:
      // Skipped once the hand-over is due at a known time; otherwise the elapsed time would
      // overwrite the clock that a tap or reduced motion moved to the end.
      if (!handOverAt_) {
        clock_ = std::min(at - enteredAt_, total());
        if (clock_ >= total()) handOverAt_ = enteredAt_ + total();
      }
      if (!handOverAt_ || at < *handOverAt_) {
        Q_EMIT changed();
        return;
      }
      // The fade counts from when the hand-over was due, not from the frame that noticed it.
      enter(Phase::handover, *handOverAt_);
      // Falling through draws the fade in this same frame. In the full form a tick at 4090 ms
      // enters the fade dated 4080 and draws it 10 ms in; a tick at 5000 ms finishes at once.
      [[fallthrough]];
    case Phase::handover: {
      const double p = std::clamp((at - enteredAt_) / HANDOVER, 0.0, 1.0);
      opacity_ = 1 - p * p;  // ease in
      if (p >= 1) finish();
      else Q_EMIT changed();
      return;
    }
  }
}

void SplashRun::finish() {
  phase_ = Phase::finished;
  opacity_ = 0;
  Q_EMIT changed();
  // The phase is set before either signal and the flag before done(), so a handler that calls
  // tick() or tap() from here cannot cause a second done().
  if (doneSent_) return;
  doneSent_ = true;
  Q_EMIT done();
}

double SplashRun::reveal(int line, double t) const { return revealAt(line, t); }
double SplashRun::pen(int line, double t) const { return penOpacity(line, t); }
double SplashRun::keyPrint(int line, double endFraction, double t) const { return keyPrintAt(line, endFraction, t); }
double SplashRun::evaporation(int n, double t) const { return evaporationAt(n, t); }
double SplashRun::conversion(double t) const { return conversionAt(t); }
double SplashRun::flourish(double t) const { return flourishAt(t, short_); }
double SplashRun::shortWordmark(double t) const { return shortWordmarkAt(t); }
double SplashRun::tilt(int line) const { return lineTiltDeg(line); }
double SplashRun::shift(int line) const { return lineShift(line); }
double SplashRun::scaleFor(double w, double h) const { return typeScale(w, h); }

SplashFaces installSplashFaces() {
  SplashFaces faces;
  // Both tests are needed: the result may be missing or hold no family name, and front() on an
  // empty list is undefined.
  if (auto hand = assets::installAppFont("/assets/fonts/Caveat-Regular.ttf"); hand && !hand->isEmpty()) faces.hand = hand->front();
  if (auto mark = assets::installAppFont("/assets/fonts/InstrumentSans-SemiBold.ttf"); mark && !mark->isEmpty())
    faces.wordmark = mark->front();
  return faces;
}

void readReducedMotion(QObject* context, std::function<void(bool)> answer) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    // The answer comes from the event loop and not from inside this call, as it does when the bus
    // replies.
    QTimer::singleShot(0, context, [answer] { answer(false); });
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                     QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
  // The 1000 ms limit lies below WAIT_GIVE_UP (1600), so a silent portal still turns into "not
  // reduced" with 600 ms to spare, less the time the fonts took.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 1000), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer] {
    watcher->deleteLater();
    QDBusPendingReply<QVariant> reply = *watcher;
    if (reply.isError()) return answer(false);
    QVariant v = reply.value();
    // The portal wraps the value once more than the signature says.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    // The setting says whether animations are on, so it is inverted here. A value that is not a
    // bool counts as no wish for reduced motion.
    answer(v.typeId() == QMetaType::Bool && !v.toBool());
  });
}

}  // namespace tq::firstrun
