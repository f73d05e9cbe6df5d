/*
 * Keeps the window size and passes changes on to two lists of listeners. Raw listeners are called
 * inside setSize; once a coalescer is installed, later change listeners get only the newest size
 * when its frame or fallback timer fires.
 */
#include "foundation/window_dimensions.h"

#include <algorithm>
#include <optional>

namespace tq::foundation {

namespace {
constexpr int kFrameMs = 16;  // what a frame source that is only a timer waits
}

struct WindowDimensions::Coalescer {
  std::unique_ptr<OneShotTimer> frame;
  std::unique_ptr<OneShotTimer> fallback;
  std::vector<std::shared_ptr<Entry>> listeners;
  std::optional<WindowSize> latest;

  void onRaw(WindowSize size) {
    latest = size;
    // A running timer is not restarted, so steady resizing cannot keep pushing delivery back.
    if (!frame->active()) frame->start(kFrameMs, [this] { deliver(); });
    if (!fallback->active()) fallback->start(COALESCE_FALLBACK_MS, [this] { deliver(); });
  }
  void deliver() {
    // Whichever timer fires first delivers and stops the other, so one burst is delivered once.
    frame->cancel();
    fallback->cancel();
    if (!latest) return;
    WindowSize payload = *latest;
    // Cleared before the listeners run, so a size set by one of them starts a new round.
    latest.reset();
    // Listeners may add or remove others while this runs. The copy keeps the loop valid, and live
    // skips those removed meanwhile.
    auto copy = listeners;
    for (auto& entry : copy)
      if (entry->live) entry->listener(payload);
  }
};

WindowDimensions::WindowDimensions(WindowSize initial) : size_(initial) {}
WindowDimensions::~WindowDimensions() = default;

void WindowDimensions::setSize(WindowSize size) {
  size_ = size;
  auto copy = raw_;
  for (auto& entry : copy)
    if (entry->live) entry->listener(size);
  if (coalescer_) coalescer_->onRaw(size);
}

std::shared_ptr<WindowDimensions::Handle> WindowDimensions::add(std::vector<std::shared_ptr<Entry>>& list,
                                                                Listener listener) {
  auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
  list.push_back(entry);
  auto handle = std::make_shared<Handle>();
  std::weak_ptr<Entry> weak = entry;
  auto* owner = &list;
  // The handle holds the entry weakly, so once the window and its lists are gone, remove_ returns
  // before it uses owner.
  handle->remove_ = [owner, weak] {
    auto e = weak.lock();
    if (!e) return;
    e->live = false;
    owner->erase(std::remove(owner->begin(), owner->end(), e), owner->end());
  };
  return handle;
}

std::shared_ptr<WindowDimensions::Handle> WindowDimensions::addChangeListener(Listener listener) {
  if (coalescer_) return add(coalescer_->listeners, std::move(listener));
  return add(raw_, std::move(listener));
}

std::shared_ptr<WindowDimensions::Handle> WindowDimensions::subscribeRawWindowChange(Listener listener) {
  return add(raw_, std::move(listener));
}

void WindowDimensions::installWindowCoalescer(std::unique_ptr<OneShotTimer> frame,
                                              std::unique_ptr<OneShotTimer> fallback) {
  // A second install is ignored, since handles point into the first coalescer's list.
  if (coalescer_) return;
  coalescer_ = std::make_unique<Coalescer>();
  coalescer_->frame = std::move(frame);
  coalescer_->fallback = std::move(fallback);
}

}  // namespace tq::foundation
