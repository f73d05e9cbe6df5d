#pragma once
// The window-dimension service: the main window's size in logical pixels and its change events. The
// shell calls setSize on every resize. Once the coalescer is installed, listeners registered from then
// on get at most one event per animation frame (or per 24 ms when no frame comes); listeners
// registered before, and raw subscriptions, get every event. Main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "foundation/timers.h"

namespace tq::foundation {

struct WindowSize {
  double width = 0;
  double height = 0;
};

inline constexpr int COALESCE_FALLBACK_MS = 24;

// Answered for every registration; removing it twice does nothing.
class WindowDimensionsHandle {
 public:
  void remove() {
    if (auto r = std::move(remove_)) r();
    remove_ = nullptr;
  }

 private:
  friend class WindowDimensions;
  std::function<void()> remove_;
};

class WindowDimensions {
 public:
  using Listener = std::function<void(WindowSize)>;

  explicit WindowDimensions(WindowSize initial = {1280, 800});
  ~WindowDimensions();

  WindowSize size() const { return size_; }
  // A raw window-size change: stores it and tells the listeners.
  void setSize(WindowSize size);

  using Handle = WindowDimensionsHandle;
  // A listener for the change event: raw before the coalescer is installed, coalesced after.
  std::shared_ptr<Handle> addChangeListener(Listener listener);
  std::shared_ptr<Handle> subscribeRawWindowChange(Listener listener);

  // Installs the coalescer once; `frame` stands for the animation frame, `fallback` for the 24 ms timer.
  void installWindowCoalescer(std::unique_ptr<OneShotTimer> frame, std::unique_ptr<OneShotTimer> fallback);
  bool coalescerInstalled() const { return coalescer_ != nullptr; }

 private:
  struct Entry {
    Listener listener;
    bool live = true;
  };
  struct Coalescer;
  std::shared_ptr<Handle> add(std::vector<std::shared_ptr<Entry>>& list, Listener listener);

  WindowSize size_;
  std::vector<std::shared_ptr<Entry>> raw_;
  std::unique_ptr<Coalescer> coalescer_;
};

// Diagnostic resize counters read only by the automation bridge, which is off: never enabled, so
// they stay 0.
struct ResizeMeterCounts {
  int raw = 0, moved = 0, burst = 0, subs = 0, subsMax = 0, maxGapMs = 0, calls = 0, rerenders = 0;
};

class ResizeMeter {
 public:
  static constexpr bool enabled = false;
  void install() {}
  ResizeMeterCounts read() const { return counts_; }
  void reset() {
    int subs = counts_.subs;
    counts_ = {};
    counts_.subs = subs;
    counts_.subsMax = subs;
  }

 private:
  ResizeMeterCounts counts_;
};

inline ResizeMeter& resizeMeter() {
  static ResizeMeter meter;
  return meter;
}

}  // namespace tq::foundation
