#pragma once
// The main window's minimum size follows its orientation: 760x390 when landscape, 390x760 when
// portrait, with a dead band of 40 logical pixels around the square in which the orientation (and
// so the floor) stays as it was. Main thread only; the window is reached through FloorWindow.

#include <memory>
#include <optional>
#include <utility>

#include "base/poison_lock.h"

namespace tq::window_min_size {

inline constexpr double kDeadBandPx = 40;
inline constexpr std::pair<double, double> kLandscapeFloor{760, 390};
inline constexpr std::pair<double, double> kPortraitFloor{390, 760};
inline constexpr std::pair<int, int> kFallbackInnerSize{1280, 800};  // physical pixels

class FloorWindow {
 public:
  virtual ~FloorWindow() = default;
  virtual std::optional<std::pair<int, int>> innerSize() const = 0;  // physical pixels
  virtual std::optional<double> scaleFactor() const = 0;
  // A refused minimum size is dropped.
  virtual void setMinSize(double logicalWidth, double logicalHeight) = 0;
};

struct WindowFloorState {
  PoisonLock<bool> landscape;
};

// Classifies the window as it is now (a square counts as landscape) and sets its floor.
std::shared_ptr<WindowFloorState> initWindowFloor(FloorWindow& window);

// A resize to `physical` pixels; other window events are not passed here. Sets the floor only when
// the orientation changes. Nothing happens without a state.
void onWindowFloorResize(FloorWindow& window, WindowFloorState* state, std::pair<int, int> physical);

}  // namespace tq::window_min_size
