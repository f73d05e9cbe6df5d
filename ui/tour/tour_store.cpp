/*
 * Holds everything the tour shows in one state value and changes it through update(), which
 * applies a change and then signals it. The phases run from idle through offered, pending and
 * running to done, with aborting after a skip, and reset() leads back to idle. Only offer() and
 * skip() check the phase they start from; the other steps set theirs unconditionally, so their
 * callers keep the order. Each prompt or line shown raises spotSeq, and an answer carrying an
 * older number is ignored. Touches and mounted surfaces live in a separate exploration object with
 * a change signal of its own.
 */
#include "tour/tour_store.h"

#include "base/clock.h"
#include "tour/demo_content.h"
#include "tour/rules.h"

namespace tq::tour {

QString TourStore::demoSongId() { return QString::fromLatin1(DEMO_PIECE_BLACKBIRD_ID); }

QString phaseName(Phase phase) {
  switch (phase) {
    case Phase::idle: return QStringLiteral("idle");
    case Phase::offered: return QStringLiteral("offered");
    case Phase::pending: return QStringLiteral("pending");
    case Phase::running: return QStringLiteral("running");
    case Phase::aborting: return QStringLiteral("aborting");
    case Phase::done: return QStringLiteral("done");
  }
  // There is no default case, so a compiler can warn when a new phase is left out; this return
  // serves only values outside the enumeration.
  return {};
}

namespace {

// Nothing on screen: no overlay, no hole, no ring, no line.
void clearShown(TourState& s) {
  s.overlay = QStringLiteral("none");
  s.holeRect.reset();
  s.ringRect.reset();
  s.line.reset();
}

}  // namespace

// The process clock is looked up once, here; one installed later does not reach this store's
// exploration. The exploration is a child object and is deleted with the store.
TourStore::TourStore(QObject* parent) : QObject(parent), exploration_(new TourExploration(processClock(), this)) {}

TourStore& TourStore::instance() {
  // Never deleted, so the store is still there for code that runs while static objects are being
  // destroyed.
  static TourStore* store = new TourStore;
  return *store;
}

double TourStore::cameraDurationMs() const { return s_.camera.durationMs.value_or(CAMERA_MS); }

// Observers are told after the whole change is in place, so fields that belong together must be
// set in one call or a half-changed state becomes visible. The signal is sent even when nothing
// differs; setters that want silence return before calling this.
void TourStore::update(const std::function<void(TourState&)>& change) {
  change(s_);
  Q_EMIT changed();
}

void TourStore::offer(std::optional<bool> tunerWasOn, bool veil) {
  if (s_.phase != Phase::idle) return;
  update([&](TourState& s) {
    s.phase = Phase::offered;
    s.tunerRestore = tunerWasOn;
    s.homeVeil = veil ? QStringLiteral("rising") : QStringLiteral("off");
  });
}

void TourStore::replay(bool tunerOnNow) {
  // The remembered value is the tuner's state from before the tour, which the tour may have
  // changed since. Offered with true and replayed while the tuner is off, the new offer still
  // carries true. It must be read before reset(), which clears it.
  const bool underWay = s_.phase != Phase::idle && s_.tunerRestore.has_value();
  const bool tunerWasOn = underWay ? *s_.tunerRestore : tunerOnNow;
  reset();
  offer(tunerWasOn);
}

void TourStore::handOverToHome() {
  // Only a rising veil is handed over; one that is off stays off, and a holding one causes no
  // second signal.
  if (s_.homeVeil != "rising") return;
  update([](TourState& s) { s.homeVeil = QStringLiteral("holding"); });
}

void TourStore::endHomeVeil() {
  update([](TourState& s) { s.homeVeil = QStringLiteral("off"); });
}

void TourStore::requestStart() {
  update([](TourState& s) { s.phase = Phase::pending; });
}

void TourStore::begin(int count) {
  update([count](TourState& s) {
    s.phase = Phase::running;
    s.beatCount = count;
    s.beatIndex = 0;
    s.beatId.clear();
    clearShown(s);
    s.spotSeq = s.skipSeq = 0;
    s.acked = s.lineConsumed = s.nextReady = s.keepScene = false;
    s.veil = false;
    s.veilDurMs = XFADE_MS;
    s.signals_.clear();
    s.signalsSeen.clear();
  });
}

void TourStore::setBeat(int index, const QString& id) {
  update([&](TourState& s) {
    s.beatIndex = index;
    s.beatId = id;
    // What was seen counts for one beat only, while the signals' current values stay until the
    // next run or a reset.
    s.signalsSeen.clear();
  });
}

void TourStore::showPrompt(const QRectF& hole, const PromptOptions& o) {
  update([&](TourState& s) {
    s.overlay = QStringLiteral("prompt");
    s.holeRect = hole;
    s.ringRect.reset();
    s.line.reset();
    // The new number makes a setNextReady() or tapToContinue() still on its way for the previous
    // overlay stale.
    ++s.spotSeq;
    s.cmd = o.cmd;
    s.cmdSub = o.sub;
    s.shape = o.shape;
    s.side = o.side;
    s.dx = o.dx;
    s.out = {FADE_MS, FADE_MS};
    s.acked = s.lineConsumed = s.nextReady = false;
    s.keepScene = o.keepScene;
  });
}

void TourStore::showLine(const std::optional<QRectF>& ring, const TourLine& line, const QString& side, double dx) {
  update([&](TourState& s) {
    s.overlay = QStringLiteral("lines");
    s.ringRect = ring;
    s.line = line;
    // A prompt's hole and a line's ring exclude each other: each way of showing clears what
    // belongs to the other.
    s.holeRect.reset();
    s.cmd.clear();
    s.cmdSub.clear();
    s.shape = QStringLiteral("rect");
    ++s.spotSeq;
    s.cardSide = side;
    s.dx = dx;
    s.out = {FADE_MS, FADE_MS};
    s.acked = s.lineConsumed = s.nextReady = s.keepScene = false;
  });
}

void TourStore::clearLine(const QString& how) {
  update([&](TourState& s) {
    // The overlay stays "lines" with no line in it, and tapToContinue() refuses in that state.
    s.line.reset();
    s.out = {how == "tap" ? TAP_FADE_MS : FADE_MS, FADE_MS};
  });
}

void TourStore::clearOverlay(const QString& how) {
  update([&](TourState& s) {
    // The hole and ring keep their places, so the spot still has a shape while it fades;
    // clearSpot() removes them.
    s.overlay = QStringLiteral("none");
    // Any word but "tap" and "fade" snaps the spot. The scrim snaps only for "snap-all", so with
    // "snap" the spot goes quickly while the scrim still fades.
    s.out.spot = how == "tap" ? TAP_FADE_MS : (how == "fade" ? FADE_MS : SNAP_MS);
    s.out.scrim = how == "snap-all" ? SNAP_MS : FADE_MS;
    s.lineConsumed = s.nextReady = false;
  });
}

void TourStore::clearSpot() {
  update([](TourState& s) {
    clearShown(s);
    s.cmd.clear();
    s.cmdSub.clear();
    s.cardSide.clear();
    s.dx = 0;
  });
}

void TourStore::setHole(const std::optional<QRectF>& rect) {
  update([&](TourState& s) { s.holeRect = rect; });
}

void TourStore::setRing(const std::optional<QRectF>& rect) {
  update([&](TourState& s) { s.ringRect = rect; });
}

void TourStore::setNextReady(int seq) {
  if (seq != s_.spotSeq) return;
  update([](TourState& s) { s.nextReady = true; });
}

bool TourStore::tapToContinue(std::optional<int> seq) {
  // A tap counts only for a line that waits for one: Next is showing, no action sheet or advance
  // time is set, the tour is not paused and the line has not been consumed. Without a number the
  // tap is meant for whatever line is up; with one it must match the current line.
  const bool takes = (!seq || *seq == s_.spotSeq) && s_.overlay == "lines" && s_.line &&
                     s_.line->actionSheet.isEmpty() && !s_.line->autoAdvanceMs && s_.nextReady && !s_.lineConsumed &&
                     !s_.paused;
  if (!takes) return false;
  update([](TourState& s) {
    ++s.skipSeq;
    // Consuming the line makes a double tap count once, until the next prompt or line clears the
    // mark.
    s.lineConsumed = true;
  });
  return true;
}

void TourStore::ackTouch() {
  if (s_.overlay != "prompt" || s_.acked) return;
  update([](TourState& s) { s.acked = true; });
}

void TourStore::unack() {
  if (!s_.acked) return;
  update([](TourState& s) { s.acked = false; });
}

void TourStore::setSignal(const QString& name, const QVariant& value) {
  update([&](TourState& s) {
    QVariantMap next = s.signals_;  // a new map each time, so observers comparing maps see the change
    next.insert(name, value);
    s.signals_ = std::move(next);
    // The seen mark outlives the value: true followed by false leaves the signal at false but
    // still seen in this beat.
    if (isExactlyTrue(value)) s.signalsSeen.insert(name, true);
  });
}

void TourStore::setVeil(bool on, double ms) {
  update([&](TourState& s) {
    s.veil = on;
    s.veilDurMs = ms;
  });
}

void TourStore::setCamera(const Camera& camera) {
  update([&](TourState& s) { s.camera = camera; });
}

void TourStore::setCamFrame(const QRectF& rect) {
  if (rect == s_.camFrame) return;
  update([&](TourState& s) { s.camFrame = rect; });
}

void TourStore::setWin(double w, double h, std::optional<double> insetTop) {
  // A call without an inset keeps the present one, and a call that changes none of the three
  // values sends no signal.
  const double inset = insetTop.value_or(s_.insetTop);
  if (w == s_.winW && h == s_.winH && inset == s_.insetTop) return;
  update([&](TourState& s) {
    s.winW = w;
    s.winH = h;
    s.insetTop = inset;
  });
}

void TourStore::noteResize() {
  update([](TourState& s) { ++s.resizeSeq; });
}

void TourStore::setPaused(bool paused) {
  update([paused](TourState& s) { s.paused = paused; });
}

void TourStore::skip() {
  // An offer cannot be skipped, nor can a tour that is aborting or done. The overlay stays up
  // while aborting; finish() is what clears it.
  if (s_.phase != Phase::running && s_.phase != Phase::pending) return;
  update([](TourState& s) { s.phase = Phase::aborting; });
}

void TourStore::finish() {
  // The remembered tuner state is kept here, so it can still be read after the tour has ended;
  // reset() forgets it.
  update([](TourState& s) {
    s.phase = Phase::done;
    clearShown(s);
    s.veil = false;
  });
}

void TourStore::reset() {
  // The spot number, camera, window size and exploration are left alone; a new run sets the spot
  // number back in begin().
  update([](TourState& s) {
    s.phase = Phase::idle;
    s.beatIndex = s.beatCount = 0;
    s.beatId.clear();
    clearShown(s);
    s.cmd.clear();
    s.cmdSub.clear();
    s.skipSeq = 0;
    s.acked = s.lineConsumed = s.nextReady = s.keepScene = false;
    s.veil = false;
    s.veilDurMs = XFADE_MS;
    s.homeVeil = QStringLiteral("off");
    s.signals_.clear();
    s.signalsSeen.clear();
    s.tunerRestore.reset();
    s.paused = false;
  });
}

bool TourStore::atBeat(std::initializer_list<QString> ids) const {
  if (!tourActive()) return false;
  for (const QString& id : ids)
    if (id == s_.beatId) return true;
  return false;
}

bool TourStore::claimTourAction(const QString&) const {
  // The name plays no part. Actions pass when no tour is on or while it runs, and are refused
  // while it is offered, pending, aborting or done.
  return s_.phase == Phase::idle || s_.phase == Phase::running;
}

void TourStore::noteTourTouch(double x, double y) {
  if (s_.phase == Phase::running) exploration_->touch();
  if (s_.overlay == "prompt" && !s_.acked && s_.holeRect) {
    const QRectF& h = *s_.holeRect;
    // Both edges count: a hole at 100 with a width of 50 takes x from 100 to 150.
    if (x >= h.left() && x <= h.right() && y >= h.top() && y <= h.bottom()) ackTouch();
  }
}

void TourStore::focusCamera(const QString& anchor, std::function<void()> done) {
  // With no camera handler installed the callback runs at once, so a caller waiting for the camera
  // still goes on.
  if (cameraFocus_) cameraFocus_(anchor, std::move(done));
  else if (done) done();
}

void TourStore::focusCamera(const QString& anchor, const QJSValue& callback) {
  focusCamera(anchor, [callback]() mutable {
    if (callback.isCallable()) callback.call();
  });
}

bool TourStore::exitDisabled(const QString& actionId) const {
  return s_.phase == Phase::running && isTourExit(actionId);
}

TourExploration::TourExploration(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

QStringList TourExploration::surfaceNames() const {
  QStringList names;
  for (const Surface& s : surfaces_) names << s.name;
  return names;
}

void TourExploration::enter() {
  if (active_) return;
  active_ = true;
  // Entering uses up a waiting resume. When already active the early return leaves it waiting.
  resumePending_ = false;
  ++revision_;
  Q_EMIT changed();
}

void TourExploration::resume() {
  // The counter grows with every request, so a second resume can be told apart while the first is
  // still pending.
  ++resumeSeq_;
  resumePending_ = true;
  Q_EMIT changed();
}

void TourExploration::touch() {
  lastInputAt_ = clock_.nowMs();
  Q_EMIT changed();
}

void TourExploration::mount(const QString& key, Surface surface) {
  surfaces_.insert(key, std::move(surface));
  Q_EMIT changed();
}

void TourExploration::unmount(const QString& key) {
  // An unknown key changes nothing and sends no signal.
  if (surfaces_.remove(key)) Q_EMIT changed();
}

void TourExploration::reset() {
  active_ = false;
  resumePending_ = false;
  lastInputAt_ = 0;
  ++revision_;
  Q_EMIT changed();
}

// Does what reset() does except raise the revision, so observers that watch the revision do not
// take it for a new round. Surfaces and the resume counter stay in both.
void TourExploration::settle() {
  active_ = false;
  resumePending_ = false;
  lastInputAt_ = 0;
  Q_EMIT changed();
}

}  // namespace tq::tour
