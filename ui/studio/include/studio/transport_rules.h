#pragma once
// The studio's transport rules over a loaded backing: the clamps of speed, pitch and correction, the
// loop's validity, the visible window (zoom, "To start", the window shown when a loop plays, paging
// and centring on the playhead) and the marker ids. Pure; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "studio/backing_settings.h"

namespace tq::studio {

inline constexpr int kSpeedMin = 20, kSpeedMax = 200;
inline constexpr int kPitchMax = 12;
inline constexpr int kCentsMax = 50;
inline constexpr double kMinSpanSec = 0.5;
inline constexpr double kMinLoopSec = 0.05;
inline constexpr int TP_UI_MS = 100;
inline constexpr int kSmoothFollowMs = 700;

// Rounded and clamped; none for a value that is not a number.
std::optional<int> clampSpeed(double percent);
int clampPitch(double semitones);
int clampCents(double cents);
bool loopIsValid(std::optional<double> start, std::optional<double> end);

struct ViewWindow {
  double start = 0, end = 0;  // end 0: the total
  bool operator==(const ViewWindow&) const = default;
};
double spanOf(ViewWindow w, double totalSec);
// Non-finite values leave the window as it was.
ViewWindow setViewWindow(ViewWindow current, double start, double end, double totalSec);
// The loop widened by a tenth of its length on each side, clamped to the track.
ViewWindow loopPlayWindow(double loopStart, double loopEnd, double totalSec);
// From the point minus a quarter of the total to the point plus three quarters.
ViewWindow toStartWindow(double atSec, double totalSec);
// Buttons: factor 2 out, 0.5 in; centred on the loop when one is on, else on the playhead.
ViewWindow zoomWindow(ViewWindow w, double factor, double totalSec, double positionSec,
                      std::optional<std::pair<double, double>> loop);
// The window after one passed-on status; none when it stays.
struct FollowInput {
  ViewWindow window;
  double totalSec = 0, positionSec = 0;
  bool playing = false, dragging = false, following = true, loopEnabled = false;
  std::optional<double> smoothFromStart;  // a smooth follow runs from this window start
  double smoothElapsedMs = 0;
};
struct FollowResult {
  std::optional<ViewWindow> window;
  bool endSmooth = false;
};
FollowResult followPlayhead(const FollowInput& in);

// The position in milliseconds as text, with "-2", "-3", ... when another marker holds it already.
QString newMarkerId(const std::vector<StudioMarker>& markers, double timeSec);
// "m:ss", minutes without hours.
QString mmss(double sec);

}  // namespace tq::studio
