#pragma once
// The press, drag and release logic both timeline views share: a press near a loop handle drags
// that end, near the playhead (or in the host's scrub band) scrubs, elsewhere a drag of more than
// 6 px draws a new loop and a tap seeks. A finger resting in an edge zone scrolls the view on a
// 33 ms tick. The inputs are read at event time, so the host may move the window, loop or position
// during a gesture. The reports are the host's to act on; nothing here keeps a window or a loop.
// Main thread.

#include <functional>
#include <optional>

#include "waves/timeline.h"

namespace tq::waves {

inline constexpr double GESTURE_CREATE_PX = 6;       // movement before a press on empty space draws a loop
inline constexpr double GESTURE_DRAG_PX = 2;         // movement before a handle or playhead press drags
inline constexpr double GESTURE_HANDLE_GRAB_PX = 16;
inline constexpr double GESTURE_PLAYHEAD_GRAB_PX = 14;
inline constexpr double GESTURE_EDGE_ZONE = 0.12;    // of the width, at each side
inline constexpr int GESTURE_AUTOSCROLL_MS = 33;
inline constexpr double LOOP_MIN_SEC = 0.05;

struct LoopRange {
  std::optional<double> startSec, endSec;
  bool enabled = false;
  bool complete() const { return startSec && endSec; }
};

struct PendingLoop {
  double startSec = 0, endSec = 0;
};

enum class GestureMode { none, idle, create, leftHandle, rightHandle, scrub, pinch };

struct TimelineGestureInputs {
  std::function<double()> width;
  std::function<TimeWindow()> view;
  std::function<double()> total;
  std::function<LoopRange()> loop;
  std::function<double()> position;
  std::function<bool(double x, double y)> scrubBand;  // optional
};

struct TimelineGestureReports {
  std::function<void(double sec)> seek;
  std::function<void(double startSec, double endSec)> setLoop;
  std::function<void()> clearLoop;
  std::function<void(double fraction)> panView;  // optional
  std::function<void(bool active)> dragActive;   // optional
};

class TimelineGestures {
 public:
  TimelineGestures(TimelineGestureInputs inputs, TimelineGestureReports reports);

  // One finger down at (x, y) in the view.
  void press(double x, double y);
  // The finger moved; a second finger turns the gesture into a pinch.
  void move(double x, int fingers = 1);
  void release(double x);
  // Another responder took the gesture over.
  void cancel();
  // One tick of the automatic scroll; the host calls it every 33 ms while `scrolling()`.
  void autoScrollTick();

  GestureMode mode() const { return mode_; }
  bool scrolling() const { return timer_; }
  // The loop being dragged, drawn in place of the loop until release.
  std::optional<PendingLoop> pending() const { return pending_; }

  // What a press at x grabs (idle when nothing).
  static GestureMode grabAt(double x, double y, double width, TimeWindow view, const LoopRange& loop,
                            double positionSec, bool inScrubBand);

 private:
  double timeAt(double x) const;
  void follow(double x);  // step 2 at x once moved
  void end();

  TimelineGestureInputs in_;
  TimelineGestureReports out_;
  GestureMode mode_ = GestureMode::none;
  double pressX_ = 0, lastX_ = 0, t0_ = 0;
  LoopRange baseLoop_;
  bool moved_ = false, timer_ = false;
  std::optional<PendingLoop> pending_;
};

// The divider under the studio's waveform: a drag resizes, a double press (within 320 ms) resets.
inline constexpr double DIVIDER_DOUBLE_PRESS_MS = 320;
class WaveDividerDrag {
 public:
  // Answers true for a double press: the host resets at once and nothing is committed.
  bool press(double nowMs, double currentHeight);
  // Vertical movement since the press; a height to show once it exceeds 1 px.
  std::optional<double> move(double dy, double minHeight, double maxHeight);
  // The height to commit, none after a reset.
  std::optional<double> release();

 private:
  double base_ = 0, last_ = 0;
  double lastPressMs_ = -1e18;
  bool reset_ = false, responder_ = false, down_ = false;
};

}  // namespace tq::waves
