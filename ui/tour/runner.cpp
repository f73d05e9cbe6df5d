/*
 * Plays a guided tour as one long coroutine: runTour snapshots the room, runs the beats in order
 * and then restores the room. A beat runs under runGuarded, which records the starting route and
 * surfaces so that checkWander can tell when the user leaves the path. Waits poll for abort, pause
 * and exploration and return a Flow that the caller passes up. An interrupt leads to recover,
 * after which the same beat runs again with its BeatState kept. The shared pace_ holds the moment
 * at which the next beat may show.
 */
#include "tour/runner.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/js_json.h"
#include "tour/anchors.h"
#include "tour/demo_content.h"
#include "tour/rules.h"

namespace tq::tour {

namespace {

// After a quiet-down's stop requests: how long to wait for the players to say they stopped, and for what
// they had already rendered to play out.
constexpr double QUIET_STOP_WAIT_MS = 1500;
constexpr double PLAYED_OUT_MS = 500;

// Containers that may cover more of the window than an ordinary control.
bool mayBeLarge(const QStringList& anchor) {
  static const QStringList large{QStringLiteral("drumsPanel"), QStringLiteral("mixLanes"), QStringLiteral("banner"),
                                 QStringLiteral("plBlocks"), QStringLiteral("spBpmChart")};
  // One matching name is enough to exempt the whole list from the area limit in tooLarge.
  return std::any_of(anchor.begin(), anchor.end(), [](const QString& a) { return large.contains(a); });
}

double sharedArea(const QRectF& a, const QRectF& b) {
  const QRectF i = a.intersected(b);
  // Rectangles that miss each other or only touch have no valid intersection and count as 0.
  return i.isValid() ? i.width() * i.height() : 0;
}

// Slack lets the outer edges lie that far inside the inner ones, so a container measured a pixel
// or two short still counts as enclosing.
bool containsWithin(const QRectF& outer, const QRectF& inner, double slack) {
  return outer.left() <= inner.left() + slack && outer.top() <= inner.top() + slack &&
         outer.right() >= inner.right() - slack && outer.bottom() >= inner.bottom() - slack;
}

// Smaller differences count as no move, which lets focus skip both the camera change and the wait
// for it.
bool cameraDiffers(const Camera& a, const Camera& b) {
  return std::abs(a.scale - b.scale) >= 0.01 || std::abs(a.x - b.x) >= 1 || std::abs(a.y - b.y) >= 1;
}

}  // namespace

QString beatKindName(BeatKind kind) {
  switch (kind) {
    case BeatKind::prompt: return QStringLiteral("prompt");
    case BeatKind::lines: return QStringLiteral("lines");
    case BeatKind::nav: return QStringLiteral("nav");
    case BeatKind::free: return QStringLiteral("free");
  }
  return {};
}

// Grows rect by margin on each side, then keeps it 3 px inside the window and below insetTop. In a
// 400 by 800 window with inset 40 and margin 8, a 100 by 50 target at (0, 30) ends up with left 3,
// top 40, right 108 and bottom 88.
QRectF growAndClamp(const QRectF& rect, double margin, double winW, double winH, double insetTop) {
  QRectF r = rect.adjusted(-margin, -margin, margin, margin);
  // Without a window size there is nothing to clamp to, and clamping to 0 would collapse the
  // rectangle.
  if (winW <= 0 || winH <= 0) return r;
  const double top = std::max(3.0, insetTop);
  const double left = std::max(r.left(), 3.0);
  const double right = std::min(r.right(), winW - 3);
  const double y0 = std::max(r.top(), top);
  const double bottom = std::min(r.bottom(), winH - 3);
  // A target wholly outside the window gives a size of at least 1 by 1 instead of a negative one.
  return QRectF(left, y0, std::max(1.0, right - left), std::max(1.0, bottom - y0));
}

// Position and size are compared separately, so a target that only grows by 3 px counts as moved.
// stableWait uses this to see that a target has settled, and the follow loops use it to avoid
// redrawing for jitter.
bool movedBy3(const QRectF& a, const QRectF& b) {
  return std::abs(a.x() - b.x()) >= 3 || std::abs(a.y() - b.y()) >= 3 || std::abs(a.width() - b.width()) >= 3 ||
         std::abs(a.height() - b.height()) >= 3;
}

// Passes the stored text through unchanged unless it does not parse, is not a JSON object or names
// the demo backing. The snapshot therefore does not carry the tour's own backing as the user's
// last one.
std::optional<QString> keptLastBacking(const std::optional<QString>& stored) {
  if (!stored) return std::nullopt;
  const Json record = Json::parse(stored->toStdString(), nullptr, false);
  if (!record.is_object()) return std::nullopt;
  // A record without backingId compares as null, differs from the demo id and is kept.
  if (record.value("backingId", Json()) == Json(DEMO_BACKING_ID)) return std::nullopt;
  return stored;
}

// Scores candidate positions and keeps the cheapest. A square pixel over the target costs 3, one
// outside the window 6, one over another anchor 1: covering 100 of the target and 500 of a
// neighbour costs 800.
CardPlacement chooseCardPlacement(const QRectF& target, QSizeF card, double gap, QList<QRectF> others,
                                  CardSide preferred, double winW, double winH, double insetTop) {
  const QRectF window(0, 0, winW, winH);
  others.erase(std::remove_if(others.begin(), others.end(),
                              [&](const QRectF& o) {
                                // An anchor outside the window cannot be covered, and a container
                                // around the target is no obstacle to keep clear of. The first
                                // test is off while the window size is unknown.
                                const bool outside = winW > 0 && winH > 0 && !o.intersects(window);
                                return outside || containsWithin(o, target, 2);
                              }),
               others.end());
  // With nothing left to avoid, the preferred side wins without scoring.
  if (others.isEmpty()) return {preferred, 0};

  const bool roomy = roomyCallouts(winW, winH);
  auto box = [&](CardSide side, double dx) {
    if (roomy) {
      const QRectF area(12, insetTop + 14, winW - 24, winH - CARD_SAFE_BOTTOM - (insetTop + 14));
      return placeMeasuredCard(target, card, area, side, 0, gap);
    }
    // When the range is inverted the lower bound wins. A card 400 wide in a 390 window gives lo 12
    // and hi -22, so it sits at 12 and keeps its left margin.
    const auto clampTo = [](double v, double lo, double hi) { return std::max(lo, std::min(std::max(lo, hi), v)); };
    const double left = clampTo(target.center().x() + dx - card.width() / 2, 12, winW - card.width() - 12);
    const double wanted = side == CardSide::above ? target.top() - gap - card.height() : target.bottom() + gap;
    const double top = clampTo(wanted, CARD_SAFE_TOP, winH - CARD_SAFE_BOTTOM - card.height());
    return QRectF(left, top, card.width(), card.height());
  };
  auto cost = [&](CardSide side, double dx) {
    const QRectF b = box(side, dx);
    const double outside = b.width() * b.height() - sharedArea(b, window);
    double c = 3 * sharedArea(b, target) + 6 * outside;
    for (const QRectF& o : others) c += sharedArea(b, o);
    return c;
  };

  CardPlacement best{preferred, 0};
  double bestCost = cost(preferred, 0);
  const CardSide other = preferred == CardSide::above ? CardSide::below : CardSide::above;
  static const double shifts[] = {0, -70, 70, -140, 140, -210, 210};
  for (CardSide side : {preferred, other}) {
    for (double dx : shifts) {
      // The roomy layout ignores dx, so shifted candidates would only repeat the same cost.
      if (roomy && dx != 0) continue;
      const double c = cost(side, dx);
      // A later candidate has to be cheaper by more than 1. Near ties therefore stay with the
      // earlier one: the preferred side before the other, small shifts before large ones.
      if (c < bestCost - 1) {
        bestCost = c;
        best = {side, dx};
      }
    }
  }
  return best;
}

// A wait that is already over is clamped to 0 and still goes through the timer, so the coroutine
// continues from the timer's callback.
void TourRunner::Sleep::await_suspend(std::coroutine_handle<> h) const {
  runner->deps_.startTimer(std::max(0.0, ms), [h] { h.resume(); });
}

TourRunner::TourRunner(TourStore& store, RunnerDeps deps, QObject* parent)
    : QObject(parent), store_(store), deps_(std::move(deps)) {
  // Just the clock, the timer and the anchor functions get defaults. The other callbacks may stay
  // empty, so test them before calling.
  if (!deps_.clock) deps_.clock = &processClock();
  if (!deps_.startTimer)
    deps_.startTimer = [this](double ms, std::function<void()> fire) {
      // Rounded up, so a wait of 0.4 ms asks for 1 and not 0. With this as the context object, Qt
      // drops the callback once the runner is destroyed.
      QTimer::singleShot(static_cast<int>(std::ceil(ms)), this, std::move(fire));
    };
  if (!deps_.measure) deps_.measure = [](const QStringList& a) { return AnchorRegistry::instance().measure(a); };
  if (!deps_.measureOthers)
    deps_.measureOthers = [](const QStringList& a) { return AnchorRegistry::instance().measureOthers(a); };
  if (!deps_.revealAnchor) deps_.revealAnchor = [](const QString& a, double h) { return tq::tour::revealAnchor(a, h); };

  store_.setCameraFocus([this](const QString& anchor, std::function<void()> done) {
    auto alive = alive_;
    // The lambda takes its data as parameters because they are copied into the coroutine frame,
    // while captures would die with the temporary lambda during the first suspension. The flag is
    // tested after the wait, since the runner may be gone by then.
    [](TourRunner* self, QString a, std::function<void()> then, std::shared_ptr<bool> live) -> QCoro::Task<> {
      co_await self->focusCamera(a);
      if (*live && then) then();
    }(this, anchor, std::move(done), alive);
  });
  connect(&store_, &TourStore::changed, this, [this] {
    if (store_.state().signals_ != lastSignals_) {
      // Updated before the check, so store changes made by checkWander itself do not look like new
      // signals.
      lastSignals_ = store_.state().signals_;
      checkWander();
    }
  });
  connect(&store_.exploration(), &TourExploration::changed, this, &TourRunner::checkWander);
}

// Delayed callbacks hold a copy of this flag and test it before touching the runner. The store's
// camera handler captured this, so it has to be removed as well.
TourRunner::~TourRunner() {
  *alive_ = false;
  store_.setCameraFocus({});
}

void TourRunner::followStore() {
  auto start = [this] {
    if (store_.state().phase == Phase::pending && !running_) runTour();
  };
  connect(&store_, &TourStore::changed, this, start);
  // The direct call covers a store that is already pending, which might not signal another change.
  start();
}

double TourRunner::now() const { return static_cast<double>(deps_.clock->nowMs()); }

void TourRunner::track(const QString& event, const QVariantMap& properties) {
  if (deps_.track) deps_.track(event, properties);
}

// An empty list means that there is no target, and the registry is not asked.
std::optional<QRectF> TourRunner::measure(const QStringList& anchor) const {
  if (anchor.isEmpty()) return std::nullopt;
  return deps_.measure(anchor);
}

// A rectangle over more than 40 % of the window is taken not to be the control itself. In a 400 by
// 800 window the limit is 128000 square pixels: 400 by 300 passes, 400 by 330 does not.
bool TourRunner::tooLarge(const QStringList& anchor, const QRectF& rect) const {
  if (mayBeLarge(anchor)) return false;
  const auto& s = store_.state();
  if (s.winW <= 0 || s.winH <= 0) return false;
  return rect.width() * rect.height() > 0.4 * s.winW * s.winH;
}

// Present with an area, not too large, and reaching into the window below the top inset.
bool TourRunner::usable(const QStringList& anchor, const std::optional<QRectF>& rect) const {
  if (!rect || rect->width() <= 0 || rect->height() <= 0 || tooLarge(anchor, *rect)) return false;
  const auto& s = store_.state();
  return visibleTarget(*rect, s.winW, s.winH, s.insetTop);
}

NavState TourRunner::navState() const { return deps_.navState ? deps_.navState() : NavState{}; }

QString TourRunner::currentRouteName() const {
  const NavState nav = navState();
  const NavRoute* cur = nav.current();
  return cur ? cur->name : QString();
}

// --- waits -------------------------------------------------------------------------------------

QCoro::Task<TourRunner::Flow> TourRunner::pausable(double ms) {
  // Sleeps in slices of at most POLL_MS, so an abort or exploration is noticed within about one
  // slice. A slice that begins paused pushes the deadline on by POLL_MS, which keeps paused time
  // from counting. Both checks run once even when ms is 0.
  double deadline = now() + ms;
  for (;;) {
    if (aborting()) co_return Flow::abort;
    if (explorationCheck()) co_return Flow::interrupt;
    if (paused()) deadline += POLL_MS;
    const double left = deadline - now();
    if (left <= 0) co_return Flow::go;
    co_await sleep(std::min(POLL_MS, left));
  }
}

// A negative offset ends the wait before pace_: with pace_ at 1000, now at 700 and an offset of
// -100 it waits 200 ms.
QCoro::Task<TourRunner::Flow> TourRunner::waitUntilPace(double offset) {
  const double left = pace_ + offset - now();
  // The moment has passed, but abort and exploration are still reported so that a late step cannot
  // run on over them.
  if (left <= 0) {
    if (aborting()) co_return Flow::abort;
    co_return explorationCheck() ? Flow::interrupt : Flow::go;
  }
  co_return co_await pausable(left);
}

// Polls until two measurements in a row differ by less than 3 px, so a target still sliding into
// place is not used. One that keeps moving is accepted as it is STABLE_WAIT_MS after it was first
// seen. The deadline applies to an absent target and ends with Flow::go and no rect, so callers
// must test both.
QCoro::Task<TourRunner::Found> TourRunner::stableWait(const QStringList& anchor, double waitMs) {
  double deadline = now() + waitMs;
  std::optional<double> stableBy;
  std::optional<QRectF> last;
  bool polled = false;
  double pausedMs = 0;
  for (;;) {
    if (aborting()) co_return Found{Flow::abort, std::nullopt};
    if (explorationCheck()) co_return Found{Flow::interrupt, std::nullopt};
    // Paused time moves both limits, but only until it has used up waitMs; after that the clock
    // runs on in spite of the pause. With waitMs at 400 this branch is taken three times, 450 ms
    // in all.
    if (paused() && pausedMs < waitMs) {
      deadline += 150;
      if (stableBy) *stableBy += 150;
      pausedMs += 150;
      co_await sleep(150);
      continue;
    }
    std::optional<QRectF> r = measure(anchor);
    // An empty or oversized rectangle counts as not being there yet.
    if (r && (r->width() <= 0 || r->height() <= 0 || tooLarge(anchor, *r))) r.reset();
    if (r && !stableBy) stableBy = now() + STABLE_WAIT_MS;
    if (r && polled && last && !movedBy3(*r, *last)) co_return Found{Flow::go, r};
    last = r;
    polled = true;
    if ((r && stableBy && now() >= *stableBy) || (!r && now() >= deadline)) co_return Found{Flow::go, last};
    co_await sleep(STABLE_POLL_MS);
  }
}

// Lets the target settle, then asks revealAnchor to bring it into view and lets it settle again if
// that did something. A target that exists but is not visible below the inset comes back without a
// rect, so callers handle it like an absent one.
QCoro::Task<TourRunner::Found> TourRunner::findAnchor(const QStringList& anchor, double waitMs) {
  Found found = co_await stableWait(anchor, waitMs);
  if (found.flow != Flow::go || !found.rect) co_return found;
  const auto& s = store_.state();
  if (s.winH > 0 && anchor.size() == 1 && deps_.revealAnchor(anchor.first(), s.winH)) {
    found = co_await stableWait(anchor, waitMs);
    if (found.flow != Flow::go || !found.rect) co_return found;
  }
  if (!visibleTarget(*found.rect, s.winW, s.winH, s.insetTop)) found.rect.reset();
  co_return found;
}

// --- camera ------------------------------------------------------------------------------------

QCoro::Task<> TourRunner::focusCamera(QString anchor) {
  const QStringList list = anchor.isEmpty() ? QStringList{} : QStringList{anchor};
  (void)co_await focus(list);
}

// Points the camera at the anchor if it may be zoomed, otherwise home, and waits out the move. An
// anchor that cannot be measured also sends the camera home.
QCoro::Task<TourRunner::Flow> TourRunner::focus(const QStringList& anchorIn) {
  QStringList anchor = anchorIn;
  if (anchor == QStringList{QStringLiteral("bannerClose")}) anchor = {QStringLiteral("banner")};
  const auto& s = store_.state();
  if (s.winW <= 0 || s.winH <= 0 || s.phase == Phase::aborting) co_return Flow::go;
  static const QStringList snapHome{QStringLiteral("paAddBacking"), QStringLiteral("scAdd"), QStringLiteral("jPlanRow")};
  // For these anchors the camera jumps home with no duration, so the CAMERA_MS wait is skipped.
  if (anchor.size() == 1 && snapHome.contains(anchor.first())) {
    Camera snap = CAMERA_HOME;
    snap.durationMs = 0;
    store_.setCamera(snap);
    co_return Flow::go;
  }
  Camera target = CAMERA_HOME;
  const bool beside = (deps_.sidebarShown && deps_.sidebarShown()) || (deps_.hasPanels && deps_.hasPanels());
  const bool phone = deps_.phoneWindow && deps_.phoneWindow();
  if (anchor.size() == 1 && cameraZoomable(anchor.first(), beside, phone)) {
    if (const auto r = measure(anchor)) {
      const QRectF frame = s.camFrame.width() > 0 ? s.camFrame : QRectF(0, 0, s.winW, s.winH);
      // The measured rectangle already contains the current zoom. It is converted back first,
      // because a move from a zoomed view would otherwise add the old zoom to the new one.
      target = cameraForRectIn(unprojectRectIn(*r, s.camera, frame), frame);
    }
  }
  if (!cameraDiffers(target, store_.state().camera)) co_return Flow::go;
  store_.setCamera(target);
  const Flow flow = co_await pausable(CAMERA_MS + 32);
  // Moves forward only: a camera move that ran past the planned moment delays the next show, an
  // earlier one leaves the plan as it was.
  pace_ = std::max(pace_, now());
  co_return flow;
}

// --- overlay and placement ---------------------------------------------------------------------

void TourRunner::clearOverlay(const QString& how) {
  if (store_.state().overlay == "none") return;
  const int seq = store_.state().spotSeq;
  store_.clearOverlay(how);
  auto alive = alive_;
  // The spot stays in the store while the overlay fades. If another spotlight has come up by then,
  // spotSeq or the overlay differs and the newer spot is left alone.
  deps_.startTimer(FADE_MS, [this, seq, alive] {
    if (*alive && store_.state().spotSeq == seq && store_.state().overlay == "none") store_.clearSpot();
  });
}

CardPlacement TourRunner::placement(const QRectF& target, QSizeF card, double gap, const QStringList& anchor,
                                    CardSide preferred) {
  const auto& s = store_.state();
  return chooseCardPlacement(target, card, gap, deps_.measureOthers(anchor), preferred, s.winW, s.winH, s.insetTop);
}

// --- exploration -------------------------------------------------------------------------------

void TourRunner::checkWander() {
  // Compares the present route, surfaces and recording state with what runGuarded recorded, then
  // enters or resumes exploration. Nav beats are exempt because they change the route themselves.
  // The checking_ flag stops re-entry, since the calls below can signal changes that are connected
  // to this method.
  if (!armed_ || checking_ || !guarded_ || guarded_->kind == BeatKind::nav || aborting()) return;
  checking_ = true;
  const TourBeat& beat = *guarded_;
  BeatState& st = *guardedState_;
  auto& ex = store_.exploration();

  const NavState nav = navState();
  const NavRoute* cur = nav.current();
  const NavRoute* start = startNav_.current();
  // Routes are compared by key, so another instance of the same screen counts as leaving. The
  // beat's own destination is the one other route it accepts.
  const bool leftRoute = cur && start && cur->key != start->key && cur->name != destination_;
  bool offPath = false;
  QStringList surfaceNames;
  for (auto it = ex.surfaces().begin(); it != ex.surfaces().end(); ++it) {
    surfaceNames << it->name;
    // A surface that was open when the beat began is tolerated as long as the same key still
    // carries the same name.
    const bool keptOpen = startSurfaces_.contains(it.key()) && startSurfaces_.value(it.key()) == it->name;
    if (!keptOpen && !tourSurfaceAllowed(beat.id, it->name)) offPath = true;
  }
  const bool recording = deps_.recordingActive && deps_.recordingActive();
  // Latches the result even when this very check goes on to enter exploration, so the rerun of the
  // beat finds the prompt done.
  if (beat.kind == BeatKind::prompt && st.entered) (void)doneNow(beat, st);

  const bool wandered = leftRoute || offPath || recording;
  // While the user explores, a line on screen may lose its purpose because they have just tried
  // what it points at. Its index goes into explored, and runLines then skips it.
  if ((wandered || ex.active()) && beat.kind == BeatKind::lines && st.lineOnScreen >= 0 &&
      store_.state().overlay == "lines") {
    const TourLine& line = beat.lines[st.lineOnScreen];
    ExplorationView view{cur ? cur->name : QString(), surfaceNames, recording, store_.state().signals_};
    if (!line.anchor.isEmpty() && exploredTourAnchor({line.anchor}, view)) st.explored.insert(st.lineOnScreen);
  }
  if (wandered) {
    wandered_ = true;
    if (!ex.active()) {
      ex.enter();
      store_.setCamera(CAMERA_HOME);
    }
  } else if (wandered_ && ex.active()) {
    // Only exploration begun by wandering ends by coming back to the path. After a target could
    // not be found, wandered_ is still false, so being on the right route does not resume the
    // tour.
    wandered_ = false;
    ex.resume();
  }
  checking_ = false;
}

// Checks afresh before answering, so the result does not depend on a signal having arrived. While
// armed_ is off the answer is false.
bool TourRunner::explorationCheck() {
  checkWander();
  return armed_ && !aborting() && store_.exploration().active();
}

// --- silencing ---------------------------------------------------------------------------------

QCoro::Task<> TourRunner::quiet(double ms) {
  // Fades the room down, stops the players and raises the level again once they are silent. The
  // revision is read before the fade so that exploration which began and ended during it is
  // noticed too.
  auto& ex = store_.exploration();
  const int revision = ex.revision();
  if (deps_.fadeDuckGain) deps_.fadeDuckGain(0, ms);
  QVariantMap fade{{QStringLiteral("fadeOutMs"), ms}};
  intents().studio->request(fade);
  intents().score->request(fade);
  co_await sleep(ms);
  // If the user explored during the fade, the sound is left to them: the level comes back at once
  // and nothing is stopped. An abort skips this exit and stops the players in any case.
  if (!aborting() && (ex.active() || ex.revision() != revision)) {
    if (deps_.fadeDuckGain) deps_.fadeDuckGain(1, 0);
    co_return;
  }
  // From here on the players are asked to stop, and most of them answer later through signals. The
  // wait for roomPlaying is capped at QUIET_STOP_WAIT_MS, so a player that does not report back
  // cannot hold the level at 0.
  if (deps_.stopMetronome) deps_.stopMetronome();
  intents().home->request({{QStringLiteral("drumsPanel"), false}});
  intents().score->request({{QStringLiteral("stop"), true}});
  intents().studio->request({{QStringLiteral("stemsSheet"), false},
                             {QStringLiteral("pause"), true},
                             {QStringLiteral("speedPct"), 100},
                             {QStringLiteral("pitchSt"), 0},
                             {QStringLiteral("soloStem"), QVariant::fromValue(nullptr)},
                             {QStringLiteral("rewind"), true}});
  // The screens stop their players on their own turn, and a stopped player's output still plays what it
  // had rendered (its queue and its fade-out, 0.35-0.4 s on the desk): the level at once would let the
  // end of the song through at full level.
  for (double waited = 0; waited < QUIET_STOP_WAIT_MS && roomPlaying(); waited += POLL_MS) co_await sleep(POLL_MS);
  co_await sleep(PLAYED_OUT_MS);
  if (deps_.fadeDuckGain) deps_.fadeDuckGain(1, 0);
}

// A signal that is absent or not a real boolean counts as not playing.
bool TourRunner::roomPlaying() const {
  if (deps_.metronomeRunning && deps_.metronomeRunning()) return true;
  const QVariantMap& signals_ = store_.state().signals_;
  for (const char* playing : {"studioPlaying", "gpPlaying", "chartPlaying"})
    if (isExactlyTrue(signals_.value(QString::fromLatin1(playing)))) return true;
  return false;
}

QCoro::Task<> TourRunner::silenceRoom(double ms) {
  // Silencings take turns, because two at once would work against each other on the same gain, one
  // raising it while the other fades. An error is reported and not passed on, so releaseSilence
  // still runs; without it the waiting ones would not get their turn.
  co_await SilenceTurn{this};
  try {
    co_await quiet(ms);
  } catch (const std::exception& e) {
    if (deps_.reportError) deps_.reportError(QStringLiteral("tour"), QString::fromUtf8(e.what()));
  }
  releaseSilence();
}

// When someone is waiting, silenceBusy_ stays true during the handover, so a newcomer cannot slip
// in before the one at the front of the queue.
void TourRunner::releaseSilence() {
  if (silenceWaiters_.empty()) {
    silenceBusy_ = false;
    return;
  }
  const std::coroutine_handle<> next = silenceWaiters_.front();
  silenceWaiters_.pop_front();
  // Resumed from a timer and not inline, so the finishing silencing unwinds before the next one
  // begins.
  deps_.startTimer(0, [next] { next.resume(); });
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle.
void TourRunner::startSilence(double ms) { silenceRoom(ms); }

// Times the fade to end at the given moment. With at 5000, ms 800 and now 3000 it starts after
// 1200 ms and fades from 4200 to 5000. If the start has already passed, it begins at once and ends
// late.
void TourRunner::scheduleQuiet(double at, double ms) {
  const int revision = store_.exploration().revision();
  const double delay = at - ms - now();
  if (delay <= 0) {
    startSilence(ms);
    return;
  }
  auto alive = alive_;
  deps_.startTimer(delay, [this, alive, revision, ms] {
    if (!*alive) return;
    // A changed revision means that the user explored in the meantime, so the planned silencing no
    // longer applies.
    if (!aborting() && !store_.exploration().active() && store_.exploration().revision() == revision) startSilence(ms);
  });
}

// --- beats -------------------------------------------------------------------------------------

bool TourRunner::doneNow(const TourBeat& beat, BeatState& st) {
  // The condition may hold only briefly, so the first true is kept and done() is not asked again
  // for this BeatState.
  if (!st.doneLatch && beat.done && beat.done()) st.doneLatch = true;
  return st.doneLatch;
}

QCoro::Task<> TourRunner::runAfterOnce(const TourBeat& beat, BeatState& st) {
  if (st.afterRan) co_return;
  // Set before the call, so a beat that is interrupted and run again does not repeat its
  // after-step.
  st.afterRan = true;
  if (beat.after.run) co_await beat.after.run();
}

TourRunner::Flow TourRunner::missingTarget(const TourBeat& beat) {
  track(QStringLiteral("tour_anchor_missing"), {{QStringLiteral("step"), beat.id}, {QStringLiteral("anchor"), beat.anchor.join(',')}});
  // Tells recover to rebuild the route and reload the content. Since wandered_ is not set here,
  // the tour stays in exploration until a resume is pending.
  missing_ = true;
  store_.exploration().enter();
  return Flow::interrupt;
}

// Done before the spotlight showed: no spotlight, only the after-time.
QCoro::Task<> TourRunner::endDonePrompt(const TourBeat& beat, BeatState& st) {
  // The after-time counts from when the action began, if that is known. With startedAt 2000 and a
  // dur of 3000, longer than FADE_MS, pace_ becomes 5000 even if it is already 2600.
  const double start = (beat.after.startedAt ? beat.after.startedAt() : std::nullopt).value_or(now());
  co_await runAfterOnce(beat, st);
  pace_ = start + std::max(FADE_MS, beat.after.dur.value_or(FADE_MS));
  if (beat.quiet) scheduleQuiet(pace_, beat.quietMs.value_or(AUDIO_FADE_MS));
}

QCoro::Task<TourRunner::Flow> TourRunner::runBeat(const TourBeat& beat, BeatState& st) {
  // These kinds have no anchor of their own to focus, so the camera goes home before they start.
  if (beat.kind == BeatKind::nav || beat.kind == BeatKind::free) {
    const QStringList home;
    if (const Flow f = co_await focus(home); f != Flow::go) co_return f;
  }
  switch (beat.kind) {
    case BeatKind::free: co_return co_await runFree(beat);
    case BeatKind::prompt: co_return co_await runPrompt(beat, st);
    case BeatKind::lines: co_return co_await runLines(beat, st);
    case BeatKind::nav: co_return co_await runNav(beat);
  }
  co_return Flow::go;
}

QCoro::Task<TourRunner::Flow> TourRunner::runFree(const TourBeat& beat) {
  clearOverlay(QStringLiteral("fade"));
  // Taken before the work starts, so time spent in run() does not lengthen the beat: from a mark
  // of 1000 and a dur of 4000 the next beat is due at 5000.
  const double mark = pace_;
  if (const Flow f = co_await waitUntilPace(); f != Flow::go) co_return f;
  if (beat.quiet) startSilence(beat.quietMs.value_or(AUDIO_FADE_MS));
  if (beat.run) co_await beat.run();
  pace_ = mark + beat.dur;
  co_return Flow::go;
}

QCoro::Task<TourRunner::Flow> TourRunner::runPrompt(const TourBeat& beat, BeatState& st) {
  // The user may be ahead of the tour, or the beat may be running again after exploration with its
  // result latched.
  if (doneNow(beat, st)) {
    co_await endDonePrompt(beat, st);
    co_return Flow::go;
  }
  if (const Flow f = co_await focus(beat.anchor); f != Flow::go) co_return f;
  // Measuring starts MEASURE_BUDGET_MS early, so the target can settle and the spotlight still
  // appear at pace_.
  if (const Flow f = co_await waitUntilPace(-MEASURE_BUDGET_MS); f != Flow::go) co_return f;

  Found found = co_await findAnchor(beat.anchor);
  if (found.flow != Flow::go) co_return found.flow;
  if (!found.rect) co_return missingTarget(beat);
  if (const Flow f = co_await waitUntilPace(); f != Flow::go) co_return f;
  // Done while the spotlight was still on its way: show none.
  if (doneNow(beat, st)) {
    co_await endDonePrompt(beat, st);
    co_return Flow::go;
  }
  const auto again = measure(beat.anchor);
  // The layout may have changed during the wait for pace_. The usable test comes first because it
  // also rejects an empty measurement, which movedBy3 could not take.
  if (!usable(beat.anchor, again) || movedBy3(*again, *found.rect)) {
    found = co_await findAnchor(beat.anchor);
    if (found.flow != Flow::go) co_return found.flow;
    if (!found.rect) co_return missingTarget(beat);
  }

  const auto& s = store_.state();
  const QRectF hole = growAndClamp(*found.rect, PAD_PROMPT, s.winW, s.winH, s.insetTop);
  // A hole that starts less than 160 px from the top leaves little room above it. This is only a
  // preference, and chooseCardPlacement may turn the label over to avoid other anchors.
  const CardSide preferred = hole.top() < 160 ? CardSide::below : CardSide::above;
  const QSizeF label(CARD_EST::promptW(beat.cmd), CARD_EST::promptH(beat.cmd, beat.sub));
  const CardPlacement place = placement(hole, label, calloutGap(s.winW, s.winH, LABEL_GAP), beat.anchor, preferred);
  PromptOptions options;
  options.cmd = beat.cmd;
  options.sub = beat.sub;
  options.shape = beat.shape;
  options.side = place.side == CardSide::above ? QStringLiteral("above") : QStringLiteral("below");
  options.dx = place.dx;
  options.keepScene = beat.keepScene;
  store_.showPrompt(hole, options);

  if (const Flow f = co_await followPrompt(beat, st); f != Flow::go) co_return f;

  const double start = (beat.after.startedAt ? beat.after.startedAt() : std::nullopt).value_or(now());
  // The spotlight stays while the user keeps playing, until end has passed and more than 1800 ms
  // have gone by since the last input. With end at 5000 and the last touch at 4500, it closes
  // after 6300. An interrupt here is harmless to the result: the latch sends the rerun through
  // endDonePrompt.
  if (beat.liveAfter) {
    co_await runAfterOnce(beat, st);
    const double end = start + beat.after.dur.value_or(FADE_MS);
    for (;;) {
      const double lastTouch = static_cast<double>(store_.exploration().lastInputAt());
      if (now() > std::max(end, lastTouch + 1800)) break;
      if (const Flow f = co_await pausable(POLL_MS); f != Flow::go) co_return f;
    }
    clearOverlay(QStringLiteral("snap-all"));
    pace_ = now();
    co_return Flow::go;
  }
  // The overlay goes first, so the after-step plays without the spotlight over it.
  clearOverlay(beat.keepScene ? QStringLiteral("tap") : QStringLiteral("snap-all"));
  co_await runAfterOnce(beat, st);
  pace_ = start + std::max(FADE_MS, beat.after.dur.value_or(FADE_MS));
  if (beat.quiet) scheduleQuiet(pace_, beat.quietMs.value_or(AUDIO_FADE_MS));
  co_return Flow::go;
}

// Keeps the spotlight on a moving target until the beat is done. It gives up when SIGNAL_DEAD_ACKS
// touches were acknowledged without a result, or when the target was unusable for longer than
// SIGNAL_LOST_MS. Giving up enters exploration with missing_ set, as for a target that was not
// found.
QCoro::Task<TourRunner::Flow> TourRunner::followPrompt(const TourBeat& beat, BeatState& st) {
  std::optional<double> ackedSince;
  int deadTouches = 0;
  std::optional<double> lostFor;  // ms lost, not counting paused time
  double nextFollow = now() + FOLLOW_MS;
  int resizeSeq = store_.state().resizeSeq;
  const int spot = store_.state().spotSeq;
  QString why;
  for (;;) {
    if (aborting()) co_return Flow::abort;
    if (explorationCheck()) co_return Flow::interrupt;
    // A prompt does not finish during a pause, though checkWander may latch its result meanwhile.
    if (!paused() && doneNow(beat, st)) co_return Flow::go;
    if (store_.state().acked) {
      // An acknowledgement with no result within ACK_GRACE_MS is withdrawn and counted as one dead
      // touch, which lets the next touch be timed afresh.
      if (!ackedSince) {
        ackedSince = now();
      } else if (now() - *ackedSince > ACK_GRACE_MS) {
        store_.unack();
        ackedSince.reset();
        if (++deadTouches >= SIGNAL_DEAD_ACKS) {
          why = QStringLiteral("%1 tocchi senza risposta").arg(deadTouches);
          break;
        }
      }
    } else {
      ackedSince.reset();
    }
    if (lostFor && *lostFor > SIGNAL_LOST_MS) {
      why = QStringLiteral("il controllo non è più montato");
      break;
    }
    // A resize forces a measurement at once, because the old hole would be in the wrong place
    // until the next FOLLOW_MS step.
    if (now() >= nextFollow || store_.state().resizeSeq != resizeSeq) {
      nextFollow = now() + FOLLOW_MS;
      resizeSeq = store_.state().resizeSeq;
      const auto r = measure(beat.anchor);
      const auto& s = store_.state();
      if (s.spotSeq == spot && s.overlay == "prompt") {
        if (!usable(beat.anchor, r)) {
          // Starts the count of lost time but does not restart one already under way. A single
          // usable measurement clears it, so a control that briefly disappears does not end the
          // prompt.
          if (!lostFor) lostFor = 0;
          store_.setHole(std::nullopt);
        } else {
          lostFor.reset();
          const QRectF grown = growAndClamp(*r, PAD_PROMPT, s.winW, s.winH, s.insetTop);
          if (!s.holeRect || movedBy3(*s.holeRect, grown)) store_.setHole(grown);
        }
      }
    }
    const double before = now();
    co_await sleep(POLL_MS);
    // Adds the time that really passed, since a sleep can last longer than POLL_MS.
    if (lostFor && !paused()) *lostFor += now() - before;
  }
  track(QStringLiteral("tour_prompt_unanswered"),
        {{QStringLiteral("step"), beat.id}, {QStringLiteral("anchor"), beat.anchor.join(',')}, {QStringLiteral("why"), why}});
  store_.unack();
  missing_ = true;
  store_.exploration().enter();
  co_return Flow::interrupt;
}

QCoro::Task<TourRunner::Flow> TourRunner::runLines(const TourBeat& beat, BeatState& st) {
  // linesShown is the place to resume: interrupted on index 2, it still holds 2, and the rerun
  // shows that line again without repeating the first two.
  const bool fresh = st.linesShown == 0;
  const auto& s = store_.state();
  QString lastHow = QStringLiteral("time");
  for (int i = st.linesShown; i < beat.lines.size(); ++i) {
    const TourLine& line = beat.lines[i];
    const bool last = i == beat.lines.size() - 1;
    // The user has already tried this one while exploring. It counts as shown and as tapped, which
    // selects the tap fade if no other line follows.
    if (st.explored.contains(i)) {
      st.linesShown = i + 1;
      lastHow = QStringLiteral("tap");
      continue;
    }
    const QStringList anchor = line.anchor.isEmpty() ? QStringList{} : QStringList{line.anchor};
    if (const Flow f = co_await focus(anchor); f != Flow::go) co_return f;
    // The opening line alone is tied to pace_; later lines follow as soon as the one before has
    // cleared.
    if (i == 0 && fresh) {
      if (const Flow f = co_await waitUntilPace(-MEASURE_BUDGET_MS); f != Flow::go) co_return f;
    }
    std::optional<QRectF> target;
    if (!line.hero && !anchor.isEmpty()) {
      const Found found = co_await findAnchor(anchor, LINE_ANCHOR_WAIT_MS);
      if (found.flow != Flow::go) co_return found.flow;
      target = found.rect;
    }
    if (i == 0 && fresh) {
      if (const Flow f = co_await waitUntilPace(); f != Flow::go) co_return f;
    }
    std::optional<QRectF> ring;
    if (target) ring = growAndClamp(*target, PAD_RING, s.winW, s.winH, s.insetTop);
    // This line waits for the user to open a sheet, which they cannot do without the control, so
    // it is skipped. Other lines whose target is not found are shown without a ring.
    if (!line.actionSheet.isEmpty() && !ring) {
      track(QStringLiteral("tour_anchor_missing"), {{QStringLiteral("step"), beat.id}, {QStringLiteral("anchor"), line.anchor}});
      st.linesShown = i + 1;
      lastHow = QStringLiteral("tap");
      continue;
    }
    QString side;
    double dx = 0;
    if (ring) {
      const bool hasEb = !line.eb.isEmpty();
      const QSizeF card(CARD_EST::lineW(hasEb), CARD_EST::lineH(line.text, hasEb));
      const double gap = calloutGap(s.winW, s.winH, line.arrowColor.isEmpty() ? 12 : LABEL_GAP);
      // An unknown window height counts as 900. The card is preferred on the side facing the
      // larger part of the window: below a ring in the upper half, above one in the lower half.
      const double h = s.winH > 0 ? s.winH : 900;
      const CardSide preferred = ring->center().y() < h / 2 ? CardSide::below : CardSide::above;
      const CardPlacement place = placement(*ring, card, gap, anchor, preferred);
      side = place.side == CardSide::above ? QStringLiteral("above") : QStringLiteral("below");
      dx = place.dx;
    }
    store_.showLine(ring, line, side, dx);
    // Lets checkWander know which line the user may be trying out. An interrupt returns without
    // resetting it, so the line can still be marked as explored during the excursion.
    st.lineOnScreen = i;
    const int spot = store_.state().spotSeq;
    // Read after the line is shown, so an earlier tap cannot dismiss it.
    const int skip = store_.state().skipSeq;

    // A line without its own time waits for a tap, but no longer than MANUAL_LINE_MAX_MS. Paused
    // slices are added to the deadline at the end of the loop.
    double deadline = now() + line.autoAdvanceMs.value_or(MANUAL_LINE_MAX_MS);
    double nextFollow = now() + FOLLOW_MS;
    QString how;
    for (;;) {
      if (aborting()) co_return Flow::abort;
      if (explorationCheck()) co_return Flow::interrupt;
      if (!paused() && !line.actionSheet.isEmpty() &&
          store_.state().signals_.value(QStringLiteral("homeSheet")).toString() == line.actionSheet) {
        how = QStringLiteral("tap");
        break;
      }
      if (!line.hero && !anchor.isEmpty() && now() >= nextFollow) {
        nextFollow = now() + FOLLOW_MS;
        const auto r = measure(anchor);
        if (store_.state().spotSeq == spot) {
          if (usable(anchor, r)) {
            const QRectF grown = growAndClamp(*r, PAD_RING, s.winW, s.winH, s.insetTop);
            if (!s.ringRect || movedBy3(*s.ringRect, grown)) store_.setRing(grown);
          } else if (s.ringRect) {
            // Losing the target only removes the ring; the text stays until a tap or the deadline.
            store_.setRing(std::nullopt);
          }
        }
      }
      if (store_.state().skipSeq != skip) {
        how = QStringLiteral("tap");
        break;
      }
      if (now() >= deadline) {
        how = QStringLiteral("time");
        break;
      }
      co_await sleep(POLL_MS);
      if (paused()) deadline += POLL_MS;
    }
    st.lineOnScreen = -1;
    st.linesShown = i + 1;
    lastHow = how;
    if (!last) {
      store_.clearLine(how == "tap" ? QStringLiteral("tap") : QStringLiteral("fade"));
      co_await sleep(how == "tap" ? TAP_FADE_MS : FADE_MS + LINE_GAP_MS);
    }
  }
  // Back to the start, so a rerun caused by an interrupt in the closing wait begins with the first
  // line that was not explored.
  st.linesShown = 0;
  const bool tapped = lastHow == "tap";
  clearOverlay(tapped ? QStringLiteral("tap") : QStringLiteral("fade"));
  // The gap after the last line is put into pace_ instead of being slept here, so the next beat
  // can prepare during it.
  pace_ = now() + (tapped ? TAP_FADE_MS : FADE_MS + LINE_GAP_MS);
  co_return Flow::go;
}

void TourRunner::navigateTo(const QString& route, const QVariantMap& params) {
  if (!deps_.navReady || !deps_.navReady()) return;
  // The section is selected even when the route is already current, so this has to come before the
  // early returns.
  if (deps_.isSectionRoute && deps_.isSectionRoute(route) && deps_.selectSection) deps_.selectSection(route);
  const NavState nav = navState();
  const NavRoute* cur = nav.current();
  if (cur && cur->name == route) {
    if (route == "Home") return;
    const QVariant scoreId = params.value(QStringLiteral("scoreId"));
    // The screen is already showing, so it is pushed again only for a different, valid scoreId.
    // Without one, or with the same one, it stays as it is.
    if (scoreId.isValid() && scoreId != cur->params.value(QStringLiteral("scoreId")) && deps_.push) deps_.push(route, params);
    return;
  }
  if (deps_.navigate) deps_.navigate(route, params);
}

QCoro::Task<TourRunner::Flow> TourRunner::runNav(const TourBeat& beat) {
  clearOverlay(QStringLiteral("fade"));
  // Waits for the later of the two, so clearSpot does not cut off the overlay's fade when pace_ is
  // already past.
  const double until = std::max(pace_, now() + FADE_MS);
  if (const Flow f = co_await pausable(until - now()); f != Flow::go) co_return f;
  store_.clearSpot();
  const QStringList anchor = beat.awaitAnchor.isEmpty() ? QStringList{} : QStringList{beat.awaitAnchor};
  if (beat.seamless) {
    navigateTo(beat.route, beat.params);
    if (anchor.isEmpty()) {
      if (const Flow f = co_await pausable(120); f != Flow::go) co_return f;
    } else {
      // A target that does not turn up is no failure here: the tour goes on, and the next beat
      // looks for its own.
      const Found found = co_await stableWait(anchor, LINE_ANCHOR_WAIT_MS);
      if (found.flow != Flow::go) co_return found.flow;
    }
    pace_ = now();
    co_return Flow::go;
  }
  const double veilMs = beat.veilMs.value_or(XFADE_MS);
  // The veil covers the change of screen from here on, so each return below lifts it first; keep
  // that when adding one. The sleep that follows cannot be interrupted, hence the abort test after
  // it.
  store_.setVeil(true, veilMs);
  co_await sleep(veilMs);
  if (aborting()) {
    store_.setVeil(false, veilMs);
    co_return Flow::abort;
  }
  navigateTo(beat.route, beat.params);
  const double blackUntil = now() + NAV_BLACK_MAX_MS;
  if (!anchor.isEmpty()) {
    const double left = blackUntil - now();
    Found found{Flow::go, std::nullopt};
    if (left > 0) found = co_await stableWait(anchor, left);
    if (found.flow == Flow::abort) {
      store_.setVeil(false, veilMs);
      co_return Flow::abort;
    }
    // The dark time is limited by NAV_BLACK_MAX_MS. If the target has not appeared by then, the
    // veil lifts and the wait goes on in the open for NAV_ANCHOR_WAIT_MS.
    if (!found.rect) {
      store_.setVeil(false, veilMs);
      co_await sleep(veilMs);
      const Found later = co_await stableWait(anchor, NAV_ANCHOR_WAIT_MS);
      pace_ = now();
      // An interrupt becomes go, because runGuarded checks for exploration again right after the
      // beat.
      co_return later.flow == Flow::abort ? Flow::abort : Flow::go;
    }
  } else {
    const Flow f = co_await pausable(std::min(SETTLE_MS, std::max(0.0, blackUntil - now())));
    if (f == Flow::abort) {
      store_.setVeil(false, veilMs);
      co_return Flow::abort;
    }
  }
  store_.setVeil(false, veilMs);
  co_await sleep(veilMs);
  pace_ = now();
  co_return Flow::go;
}

// --- the guard and recovery --------------------------------------------------------------------

QCoro::Task<TourRunner::Flow> TourRunner::runGuarded(const TourBeat& beat, BeatState& st) {
  // Records the baseline before armed_ is set. Armed earlier, checkWander would measure this beat
  // against the route and surfaces of the one before.
  startNav_ = navState();
  startSurfaces_.clear();
  const auto& surfaces = store_.exploration().surfaces();
  for (auto it = surfaces.begin(); it != surfaces.end(); ++it) startSurfaces_.insert(it.key(), it->name);
  destination_ = tourDestination(beat.id);
  // Plain pointers into beats_ and states_. Both lists are filled before the first beat and must
  // not change size during a run; runTour clears the pointers at the end.
  guarded_ = &beat;
  guardedState_ = &st;
  wandered_ = false;
  missing_ = false;
  armed_ = true;
  if (!st.entered) {
    // Set before enter() runs, so a prompt fulfilled while it is still working is already latched.
    st.entered = true;
    if (beat.enter) co_await beat.enter();
  }
  for (;;) {
    Flow flow = co_await runBeat(beat, st);
    // A finished beat is final only after its closing time and one more check, so wandering off in
    // that time also leads to recovery.
    if (flow == Flow::go) flow = co_await waitUntilPace();
    if (flow == Flow::go && explorationCheck()) flow = Flow::interrupt;
    if (flow != Flow::interrupt || aborting()) co_return aborting() ? Flow::abort : flow;
    if (co_await recover(beat) == Flow::abort) co_return Flow::abort;
  }
}

QCoro::Task<TourRunner::Flow> TourRunner::recover(const TourBeat& beat) {
  auto& ex = store_.exploration();
  // Holds until a resume is pending, then puts the room back as the beat found it. The repeated
  // check lets coming back to the path trigger that resume.
  while (!ex.resumePending() && !aborting()) {
    checkWander();
    co_await sleep(POLL_MS);
  }
  if (aborting()) co_return Flow::abort;
  checkWander();
  // The dismissals, navigation and requests below change routes and surfaces, which would read as
  // wandering while the guard is on.
  armed_ = false;
  if (deps_.recordingActive && deps_.recordingActive()) {
    // Space right after another stop is swallowed; ask again until the take has stopped.
    while (deps_.recordingActive() && !aborting()) {
      if (deps_.stopRecording) deps_.stopRecording();
      co_await sleep(POLL_MS);
    }
    co_await sleep(500);
  }
  // Dismissing edits the surface map; take the closers first.
  QList<std::function<void()>> dismissals;
  for (auto it = ex.surfaces().begin(); it != ex.surfaces().end(); ++it) {
    const bool keptOpen = startSurfaces_.value(it.key()) == it->name;
    if (!keptOpen && !tourSurfaceAllowed(beat.id, it->name) && it->dismiss) dismissals << it->dismiss;
  }
  for (const auto& dismiss : dismissals) dismiss();
  store_.clearSpot();

  NavState saved = startNav_;
  // A new key makes the saved route differ from the current one, so navigation is reset even if
  // the user never left the screen. At clock 5000 the key "a" becomes "a:tour:5000". The change is
  // made to a copy.
  if (missing_ && saved.current())
    saved.routes[saved.index].key = saved.current()->key + QStringLiteral(":tour:") + QString::number(deps_.clock->nowMs());
  const NavState nav = navState();
  const bool moved = !(nav.current() && saved.current() && nav.current()->key == saved.current()->key);
  if (moved && deps_.resetNavigation && saved.current()) deps_.resetNavigation(saved);
  store_.setCamera(CAMERA_HOME);
  co_await sleep(200);

  const QString route = saved.current() ? saved.current()->name : QString();
  const QString& id = beat.id;
  if (route == "Home") {
    if (missing_ && id == "accents" && deps_.tempoTrainerOff) deps_.tempoTrainerOff();
    // These beats need their sheet or panel open before their target can be found. For other beats
    // on Home, a sheet left open is closed.
    if (id == "ts-window" || id == "ts-open") {
      intents().home->request({{QStringLiteral("openSheet"), QStringLiteral("timesig")}});
    } else if (id == "sub-4" || id == "sub-8" || id == "sub-3") {
      intents().home->request({{QStringLiteral("openSheet"), QStringLiteral("subdivision")}});
    } else if (id == "groove") {
      intents().home->request({{QStringLiteral("drumsPanel"), true}});
    } else if (!store_.state().signals_.value(QStringLiteral("homeSheet")).toString().isEmpty()) {
      intents().home->request({{QStringLiteral("closeSheet"), true}});
    }
  }
  if (route == "Recording" && id != "import") {
    const bool loaded = isExactlyTrue(store_.state().signals_.value(QStringLiteral("paLoaded")));
    // The demo stays if something is loaded and the target was there. After a target that could
    // not be found it is loaded again, even when paLoaded is true.
    if (!(loaded && !missing_)) {
      if (deps_.seedPocketGroove) co_await deps_.seedPocketGroove(true);
      intents().studio->request({{QStringLiteral("loadBackingId"), QString::fromLatin1(DEMO_BACKING_ID)}});
      co_await sleep(350);
    }
  }
  if (id == "play2" || id == "fourtracks" || id == "solo") {
    intents().studio->request({{QStringLiteral("stemsSheet"), true}});
  } else if (isExactlyTrue(store_.state().signals_.value(QStringLiteral("stemsSheet")))) {
    intents().studio->request({{QStringLiteral("stemsSheet"), false}});
  }
  // Gives the screens time to act on the requests before exploration is settled and the guard
  // comes back on.
  co_await sleep(500);
  ex.settle();
  // The old value belongs to the time before the excursion, so timing starts again from now.
  pace_ = now();
  wandered_ = false;
  missing_ = false;
  // A reset may have given the route a new key, and comparing with the old one would read as
  // leaving at once.
  startNav_ = navState();
  armed_ = true;
  co_return aborting() ? Flow::abort : Flow::go;
}

// --- the run -----------------------------------------------------------------------------------

void TourRunner::takeSnapshot() {
  snapshot_ = RoomSnapshot{};
  if (deps_.snapshotMetronome) snapshot_.metronome = deps_.snapshotMetronome();
  snapshot_.metronomeRunning = deps_.metronomeRunning && deps_.metronomeRunning();
  // If the store has kept a tuner state, the tuner may already be off for the tour's offer, so the
  // kept value wins over the present one.
  const auto& restore = store_.state().tunerRestore;
  snapshot_.tunerOn = restore ? *restore : (deps_.tunerOn && deps_.tunerOn());
  snapshot_.lastBacking = keptLastBacking(deps_.readLastBacking ? deps_.readLastBacking() : std::nullopt);
  if (deps_.snapshotPanes) snapshot_.desktopPanes = deps_.snapshotPanes();
  if (deps_.keepSnapshot) deps_.keepSnapshot(snapshot_);
}

// Called before a run and after its restore, so requests left from one do not act in the other.
void TourRunner::clearIntents() {
  intents().home->clear();
  intents().studio->clear();
  intents().score->clear();
  intents().journal->clear();
}

// Only tells the store. The running coroutine notices at its next aborting() check and restores
// the room itself.
void TourRunner::stopTour() { store_.skip(); }

QCoro::Task<> TourRunner::sleepFor(double ms) { co_await sleep(ms); }

QCoro::Task<> TourRunner::runTour() {
  // running_ stays set until restore is done, so a second start cannot overlap with the clean-up.
  if (running_) co_return;
  running_ = true;
  auto alive = alive_;
  bool complete = false;
  QString failedAt;
  try {
    beats_ = deps_.beats ? deps_.beats() : QList<TourBeat>{};
    states_ = QList<BeatState>(beats_.size());
    // Has to come before the panes are cleared and the tuner is switched off, or the tour's own
    // state would be saved as the user's.
    takeSnapshot();
    store_.exploration().reset();
    clearIntents();
    if (deps_.clearPanes) deps_.clearPanes();
    pace_ = now();
    store_.begin(static_cast<int>(beats_.size()));
    if (deps_.setTunerOn) deps_.setTunerOn(false);
    track(QStringLiteral("tour_started"));

    if (deps_.cleanupTourContent) co_await deps_.cleanupTourContent();
    // Gives navigation up to 8 s in steps of 50 ms and then goes on regardless; navigateTo does
    // nothing while it is not ready.
    for (double waited = 0; waited < 8000 && !(deps_.navReady && deps_.navReady()) && !aborting(); waited += 50)
      co_await sleep(50);

    for (int i = 0; i < beats_.size() && !aborting(); ++i) {
      const TourBeat& beat = beats_.at(i);
      // A beat passed over here is not set as the current one and reports no completion.
      if (beat.precondition && !beat.precondition()) continue;
      store_.setBeat(i, beat.id);
      (void)co_await runGuarded(beat, states_[i]);
      if (aborting()) break;
      // Prompt and free beats deal with quiet inside their own run functions. Here the tour waits
      // until the room is silent before it moves on.
      if (beat.quiet && (beat.kind == BeatKind::lines || beat.kind == BeatKind::nav))
        co_await silenceRoom(beat.quietMs.value_or(AUDIO_FADE_MS));
      track(QStringLiteral("tour_step_completed"),
            {{QStringLiteral("step"), beat.id}, {QStringLiteral("index"), i}, {QStringLiteral("how"), beatKindName(beat.kind)}});
    }
    complete = !aborting();
  } catch (const std::exception& e) {
    // A failure ends the run as not complete but still goes through the restore below.
    complete = false;
    if (deps_.reportError) deps_.reportError(QStringLiteral("tour"), QString::fromUtf8(e.what()));
  }
  // The runner may have been destroyed during a suspension, and then no member may be touched.
  if (!*alive) co_return;
  const QString step = store_.state().beatId.isEmpty() ? QStringLiteral("unknown") : store_.state().beatId;
  if (complete)
    track(QStringLiteral("tour_completed"));
  else
    track(QStringLiteral("tour_skipped"), {{QStringLiteral("step"), step}});
  store_.setCamera(CAMERA_HOME);
  // The guard goes off before its pointers are cleared and before the exploration reset, which can
  // call checkWander.
  armed_ = false;
  guarded_ = nullptr;
  guardedState_ = nullptr;
  store_.exploration().reset();
  // Needed after a complete run too: restore takes any phase other than aborting to mean that a
  // replay was offered meanwhile.
  store_.skip();
  co_await restore(complete);
  running_ = false;
  // A replay asked for while this run was ending.
  if (*alive && store_.state().phase == Phase::pending) runTour();
}

QCoro::Task<> TourRunner::restore(bool complete) {
  try {
    co_await silenceRoom();
    const RoomSnapshot& snap = snapshot_;
    // Stopped before the slower steps, so the metronome does not sound through the clean-up if it
    // was off before the tour.
    if (!snap.metronomeRunning && deps_.stopMetronome) deps_.stopMetronome();
    // A replay offered meanwhile keeps the tuner off for its offer and carries its state on.
    const bool replayed = store_.state().phase != Phase::aborting;
    // After a completed tour the tuner is not switched back here.
    if (!complete && !replayed && deps_.setTunerOn) deps_.setTunerOn(snap.tunerOn);
    if (deps_.cleanupTourContent) co_await deps_.cleanupTourContent();
    if (deps_.writeLastBacking) deps_.writeLastBacking(snap.lastBacking);
    if (deps_.restorePanes) deps_.restorePanes(snap.desktopPanes);
    if (deps_.navReady && deps_.navReady() && currentRouteName() != "Home") {
      if (deps_.popToTop) deps_.popToTop();
      co_await sleep(SETTLE_MS);
    }
    if (deps_.isSectionRoute && deps_.isSectionRoute(QStringLiteral("Home")) && deps_.selectSection)
      deps_.selectSection(QStringLiteral("Home"));
    if (deps_.restoreMetronome) deps_.restoreMetronome(snap.metronome);
    // Asked again because restoreMetronome came in between; a metronome that was off before the
    // tour should end up off.
    if (!snap.metronomeRunning && deps_.stopMetronome) deps_.stopMetronome();
  } catch (const std::exception& e) {
    if (deps_.reportError) deps_.reportError(QStringLiteral("tour-restore"), QString::fromUtf8(e.what()));
  }
  // Reached after a reported failure as well, so a kept snapshot does not outlast the run.
  if (deps_.dropSnapshot) deps_.dropSnapshot();
  clearIntents();
  // A replay offered meanwhile keeps its offer.
  if (store_.state().phase != Phase::aborting) co_return;
  if (complete)
    store_.finish();
  else
    store_.reset();
}

}  // namespace tq::tour
