/*
 * Switches a window's minimum size between a landscape and a portrait floor as the window changes
 * shape. initWindowFloor has to run first: it sets a floor at once and returns the shared state,
 * which onWindowFloorResize then reads and updates under its lock.
 */
#include "window_min_size/window_min_size.h"

namespace tq::window_min_size {
namespace {

std::pair<double, double> logical(std::pair<int, int> physical, double scale) {
  return {physical.first / scale, physical.second / scale};
}

void setFloor(FloorWindow& window, bool landscape) {
  const auto floor = landscape ? kLandscapeFloor : kPortraitFloor;
  window.setMinSize(floor.first, floor.second);
}

}  // namespace

std::shared_ptr<WindowFloorState> initWindowFloor(FloorWindow& window) {
  const auto physical = window.innerSize().value_or(kFallbackInnerSize);
  const double scale = window.scaleFactor().value_or(1.0);
  const auto [w, h] = logical(physical, scale);
  const bool landscape = (w - h > kDeadBandPx) || !(h > w);
  setFloor(window, landscape);
  auto state = std::make_shared<WindowFloorState>();
  **state->landscape.lock() = landscape;
  return state;
}

void onWindowFloorResize(FloorWindow& window, WindowFloorState* state, std::pair<int, int> physical) {
  const double scale = window.scaleFactor().value_or(1.0);
  const auto [w, h] = logical(physical, scale);
  if (!state) return;
  auto guard = state->landscape.lock();
  if (!guard) return;
  bool& landscape = **guard;
  bool next = landscape;
  // Within kDeadBandPx neither branch runs and the stored orientation stands, so dragging a nearly
  // square window does not flip its floor back and forth.
  if (w - h > kDeadBandPx) next = true;
  else if (h - w > kDeadBandPx) next = false;
  if (next == landscape) return;
  landscape = next;
  setFloor(window, next);
}

}  // namespace tq::window_min_size
