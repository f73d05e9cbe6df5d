/*
 * Turns window sizes into a layout snapshot and delays mode flips while sizes keep changing. Free
 * functions judge one size against limits that depend on the previous state. LayoutEngine runs
 * them on each size event and either publishes the result at once or keeps it in held_ until a
 * timer fires or the last hold is released. LayoutStore feeds the engine from the window and turns
 * its notifications into Qt signals.
 */
#include "foundation/layout_snapshot.h"

#include <algorithm>

#include "foundation/platform_flags.h"
#include "foundation/window_dimensions.h"

namespace tq::foundation {

bool phoneWindowAt(double w, double h, bool desktopClass, bool wasPhoneWindow) {
  if (!desktopClass) return false;
  if (wasPhoneWindow) return w < PHONE_WIN_EXIT_W || h < PHONE_WIN_EXIT_H;
  return w < PHONE_WIN_W || h < PHONE_WIN_H;
}

bool sidebarShown(LayoutMode mode, bool desktopClass, bool phoneWindow) {
  return (desktopClass && !phoneWindow) || mode == LayoutMode::desktop;
}

namespace {
double contentWidth(double w, LayoutMode mode, bool desktopClass, bool phoneWindow) {
  return sidebarShown(mode, desktopClass, phoneWindow) ? w - SIDEBAR_W : w;
}
}  // namespace

// The ratio uses the width left beside the sidebar. A zero or negative height or content width
// answers false before the division.
bool squareWindowAt(double w, double h, LayoutMode mode, bool small, bool wasSquare, bool desktopClass) {
  if (mode != LayoutMode::phone) return false;
  if (!small && !desktopClass) return false;
  double cw = contentWidth(w, mode, desktopClass, small);
  if (!(h > 0 && cw > 0)) return false;
  return cw / h > (wasSquare ? SQ_RATIO_EXIT : SQ_RATIO_ENTER);
}

bool landscapeAt(double w, double h, LayoutMode mode, bool small, bool wasLandscape, bool desktopClass) {
  if (mode != LayoutMode::phone) return false;
  if (!small && desktopClass) return false;
  if (small && w < (wasLandscape ? LAND_MIN_W_STAY : LAND_MIN_W_ENTER)) return false;
  // This equals w: the mode is phone here, and a desktop-class window gets this far only as a
  // phone window, so no sidebar is taken off.
  double cw = contentWidth(w, mode, desktopClass, small);
  if (!(h > 0 && cw > 0)) return false;
  return cw / h > (wasLandscape ? LAND_RATIO_EXIT : LAND_RATIO_ENTER);
}

bool stripAt(double w, double h, bool phoneWindow, bool wasStrip, bool desktopClass) {
  if (!desktopClass) return false;
  // A low height alone can make a phone window, so one that is still wide enough, and wider than
  // tall, may count as a strip all the same.
  bool wide = w >= PHONE_WIN_W && w > h;
  if (phoneWindow && !wide) return false;
  return h < (wasStrip ? STRIP_EXIT_H : STRIP_ENTER_H);
}

LayoutSnapshot computeSnapshot(double w, double h, const LayoutSnapshot* previous, bool desktopClass) {
  const LayoutSnapshot prev = previous ? *previous : LayoutSnapshot{};
  LayoutSnapshot next;
  next.phoneWindow = phoneWindowAt(w, h, desktopClass, prev.phoneWindow);
  // A phone window has phone mode whatever came before. Otherwise the previous mode picks the
  // limit: from phone, 999 stays phone and 1000 (DESKTOP_MIN) becomes desktop, while desktop lasts
  // until the width falls below DESKTOP_EXIT_W.
  if (next.phoneWindow)
    next.mode = LayoutMode::phone;
  else if (prev.mode == LayoutMode::desktop)
    next.mode = w < DESKTOP_EXIT_W ? LayoutMode::phone : LayoutMode::desktop;
  else
    next.mode = w >= DESKTOP_MIN ? LayoutMode::desktop : LayoutMode::phone;
  next.padCompact = false;
  next.landscape = landscapeAt(w, h, next.mode, next.phoneWindow, prev.landscape, desktopClass);
  next.squareWindow = squareWindowAt(w, h, next.mode, next.phoneWindow, prev.squareWindow, desktopClass);
  return next;
}

LayoutEngine::LayoutEngine(double w, double h, bool desktopClass, const Clock& clock, OneShotTimer& settleTimer)
    : desktopClass_(desktopClass), clock_(clock), timer_(settleTimer) {
  published_ = computeSnapshot(w, h, nullptr, desktopClass_);
  strip_ = stripAt(w, h, published_.phoneWindow, false, desktopClass_);
}

void LayoutEngine::onWindowSize(double w, double h) {
  // A flip still held back is the basis for the next judgement, so the limits follow the latest
  // decision and not the one on show. The reference points into held_ or published_ and must not
  // be used once either is changed below.
  const LayoutSnapshot& basis = held_ ? *held_ : published_;
  bool phoneWindow = phoneWindowAt(w, h, desktopClass_, basis.phoneWindow);
  bool strip = stripAt(w, h, phoneWindow, strip_, desktopClass_);
  if (strip != strip_) {
    strip_ = strip;
    notifyStrip();
  }
  LayoutSnapshot candidate = computeSnapshot(w, h, &basis, desktopClass_);

  double nowMs = clock_.monotonicMs();
  bool burst = lastEventMs_ && nowMs - *lastEventMs_ < LAYOUT_BURST_GAP_MS;
  lastEventMs_ = nowMs;

  // With no flip to make, a held one is obsolete: a window dragged over a limit and back drops it
  // here, and landscape or square changes go out at once.
  if (candidate.mode == published_.mode && candidate.phoneWindow == published_.phoneWindow) {
    held_.reset();
    timer_.cancel();
    publish(candidate);
    return;
  }
  if (holds_ == 0 && !burst && !timer_.active()) {
    held_.reset();
    publish(candidate);
    return;
  }
  held_ = candidate;
  LayoutSnapshot interim = candidate;
  // The old mode stays on show until the flip is due, so landscape and square are worked out again
  // for it; the candidate's values belong to the mode being held.
  interim.mode = published_.mode;
  interim.phoneWindow = published_.phoneWindow;
  interim.landscape = landscapeAt(w, h, published_.mode, published_.phoneWindow, published_.landscape, desktopClass_);
  interim.squareWindow =
      squareWindowAt(w, h, published_.mode, published_.phoneWindow, published_.squareWindow, desktopClass_);
  publish(interim);
  if (holds_ > 0)
    timer_.cancel();  // the last release publishes
  else
    timer_.start(LAYOUT_SETTLE_MS, [this] { settle(); });
}

void LayoutEngine::settle() {
  // A hold taken while the timer was running does not stop the timer, so the flip stays in held_
  // for the last release to publish.
  if (holds_ > 0) return;
  if (!held_) return;
  LayoutSnapshot next = *held_;
  held_.reset();
  publish(next);
}

LayoutRelease LayoutEngine::holdLayoutFlip() {
  ++holds_;
  std::weak_ptr<int> generation = holdGeneration_;
  int issuedAt = *holdGeneration_;
  auto used = std::make_shared<bool>(false);
  // The release counts once even when copied, because copies share `used`. It does nothing after
  // the engine is gone or after a resync raised the generation, so an old release cannot end a
  // newer hold.
  return [this, generation, issuedAt, used] {
    auto alive = generation.lock();
    if (!alive || *alive != issuedAt || *used) return;
    *used = true;
    holds_ = std::max(0, holds_ - 1);
    if (holds_ == 0 && held_) {
      LayoutSnapshot next = *held_;
      held_.reset();
      timer_.cancel();
      publish(next);
    }
  };
}

void LayoutEngine::resyncLayoutFromWindow(double w, double h) {
  held_.reset();
  timer_.cancel();
  holds_ = 0;
  ++*holdGeneration_;
  // Judged without history, and listeners are told even when the result is unchanged, unlike in
  // publish().
  published_ = computeSnapshot(w, h, nullptr, desktopClass_);
  ++flips_.publishes;
  strip_ = stripAt(w, h, published_.phoneWindow, false, desktopClass_);
  notifyLayout();
  notifyStrip();
}

void LayoutEngine::publish(const LayoutSnapshot& next) {
  if (next == published_) return;
  if (next.mode != published_.mode) ++flips_.mode;
  if (next.landscape != published_.landscape) ++flips_.landscape;
  if (next.phoneWindow != published_.phoneWindow) ++flips_.phoneWindow;
  ++flips_.publishes;
  published_ = next;
  notifyLayout();
}

LayoutNow LayoutEngine::layoutNow() const {
  LayoutNow now;
  now.snapshot = published_;
  now.strip = strip_;
  if (held_) now.heldMode = held_->mode;
  now.flips = flips_;
  return now;
}

int LayoutEngine::subscribeLayout(std::function<void()> listener) {
  // Both lists draw ids from one counter, so unsubscribe() can erase from both without removing
  // another listener.
  int id = nextListenerId_++;
  layoutListeners_.emplace(id, std::move(listener));
  return id;
}

int LayoutEngine::subscribeStrip(std::function<void()> listener) {
  int id = nextListenerId_++;
  stripListeners_.emplace(id, std::move(listener));
  return id;
}

void LayoutEngine::unsubscribe(int id) {
  layoutListeners_.erase(id);
  stripListeners_.erase(id);
}

void LayoutEngine::notifyLayout() {
  // A listener removed during the round is still called in that round.
  auto copy = layoutListeners_;  // a listener may unsubscribe
  for (auto& [id, listener] : copy) listener();
}

void LayoutEngine::notifyStrip() {
  auto copy = stripListeners_;
  for (auto& [id, listener] : copy) listener();
}

LayoutStore::LayoutStore(WindowDimensions& window, const Clock& clock, std::unique_ptr<OneShotTimer> settleTimer,
                         QObject* parent)
    : QObject(parent), window_(window), timer_(std::move(settleTimer)) {
  WindowSize size = window_.size();
  engine_ = std::make_unique<LayoutEngine>(size.width, size.height, isDesktopClassDevice(size.width), clock, *timer_);
  engine_->subscribeLayout([this] { emit snapshotChanged(); });
  engine_->subscribeStrip([this] { emit stripChanged(); });
  // The raw subscription brings every size even once the coalescer is installed, as the engine
  // times the gaps between events itself.
  handle_ = window_.subscribeRawWindowChange([this](WindowSize s) { engine_->onWindowSize(s.width, s.height); });
}

LayoutStore::~LayoutStore() {
  if (handle_) handle_->remove();
}

QString LayoutStore::mode() const {
  return engine_->snapshot().mode == LayoutMode::desktop ? QStringLiteral("desktop") : QStringLiteral("phone");
}

bool LayoutStore::sidebarShownNow() const {
  const LayoutSnapshot& s = engine_->snapshot();
  return sidebarShown(s.mode, engine_->desktopClass(), s.phoneWindow);
}

void LayoutStore::resyncLayoutFromWindow() {
  WindowSize size = window_.size();
  engine_->resyncLayoutFromWindow(size.width, size.height);
}

}  // namespace tq::foundation
