#pragma once
// The geometry of the timeline views: time and place in a view window, the ruler's tick step and
// ticks, the two-lane view's length, window and clips, and the window moves a host applies for
// zoom, pan and scroll. The views only draw what their host owns (window, loop, position) and report
// what the user asks; these functions are what both sides compute. Pure; any thread.

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace tq::waves {

inline constexpr double WAVE_COLUMN_PX = 1.5;    // one display column per 1.5 px, at least 2
inline constexpr double STUDIO_WAVE_H = 120;     // StudioWaveform's default height
inline constexpr double MTV_RULER_H = 20;
inline constexpr double MTV_LANE_H = 54;
inline constexpr double MTV_LANE_GAP = 6;
inline constexpr double MTV_HEIGHT = MTV_RULER_H + MTV_LANE_H + MTV_LANE_GAP + MTV_LANE_H;  // 134
inline constexpr double MTV_SCRUB_BAND_H = 24;   // a press this close to the top always scrubs
inline constexpr double STUDIO_DIVIDER_H = 20;
inline constexpr double TIME_RULER_H = 18;
inline constexpr std::array<double, 11> NICE_STEPS{1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600};
inline constexpr double MIN_TICK_PX = 68;
inline constexpr double MIN_VIEW_SPAN_SEC = 0.000001;
inline constexpr double ZOOM_MIN_SPAN_SEC = 0.5;  // the shortest window a host zooms to
inline constexpr double ZOOM_SCALE_MIN = 0.2, ZOOM_SCALE_MAX = 5;

struct TimeWindow {
  double startSec = 0, endSec = 0;
  double span() const { return endSec - startSec; }
};

// x = (t - s) / (e - s) * W, with e - s at least a microsecond.
double timeToX(double t, TimeWindow view, double width);
// The time under x, clamped to 0..total.
double xToTime(double x, TimeWindow view, double width, double total);
// max(2, floor(W / 1.5)).
int columnCount(double width);

// The ruler's step: the first nice step at least span / max(2, floor(W / 68)), else 600 s.
double niceTickSec(double spanSec, double width);
// Whole seconds as m:ss, never negative.
QString fmtTick(double sec);
struct RulerTick {
  double x = 0, sec = 0;
  bool labelled = false;  // a label fits: x < W - 26
};
// Ticks at the step's multiples from the first at or after the start to the end, stopping past W + 1.
std::vector<RulerTick> rulerTicks(TimeWindow view, double width);
// The standalone ruler's shown end: min(duration (0.001 when 0), max(end, start + a microsecond)).
TimeWindow rulerWindow(double durationSec, double viewStartSec, double viewEndSec);

// The two-lane view: its length max(0.001, backing, take offset + take), and its window (the start
// clamped into it, the end when given and after the start, else the whole length).
double timelineLength(double backingDurationSec, double takeOffsetSec, double takeDurationSec);
TimeWindow timelineWindow(double totalSec, std::optional<double> viewStartSec, std::optional<double> viewEndSec);

// Where a clip (startSec..startSec + durationSec on the timeline) shows in the view: from the x of
// its visible start, at least 2 px wide, and which part of its own peaks (their time runs at
// peaksDurationSec / durationSec of the clip's, 1 when either is missing) that part draws.
struct ClipSpan {
  bool visible = false;
  double x = 0, width = 0;
  double peaksFromSec = 0, peaksToSec = 0;
};
ClipSpan clipSpan(double startSec, double durationSec, double peaksDurationSec, TimeWindow view, double width);

// A window as a host keeps it: non-finite values change nothing (none); the span within
// minSpan..total (total 0.001 when 0), the start within 0..total - span.
std::optional<TimeWindow> fitWindow(double startSec, double endSec, double totalSec,
                                    double minSpanSec = ZOOM_MIN_SPAN_SEC);
// A pinch or ctrl-wheel zoom: the span divided by the scale (clamped to 0.2..5), the time under the
// focus fraction (0..1) kept under it, then fitted.
TimeWindow zoomWindow(TimeWindow view, double scale, double focus, double totalSec,
                      double minSpanSec = ZOOM_MIN_SPAN_SEC);
// A pan or scroll by a fraction of the span, then fitted.
TimeWindow panWindow(TimeWindow view, double fraction, double totalSec, double minSpanSec = ZOOM_MIN_SPAN_SEC);

// The window's scroll bar under a waveform: the thumb spans the window (at least 16 px wide); a
// press within 16 px of an edge of the thumb drags that edge, elsewhere on the thumb the whole
// window, and outside it first centres the window on the pressed time.
inline constexpr double SCROLL_BAR_H = 14;
inline constexpr double SCROLL_THUMB_MIN_PX = 16;
inline constexpr double SCROLL_EDGE_GRAB_PX = 16;
struct ScrollThumb {
  double x = 0, width = 0;
};
ScrollThumb scrollThumb(TimeWindow view, double totalSec, double width);
enum class ScrollGrab { leftEdge, rightEdge, body };
struct ScrollPress {
  ScrollGrab grab = ScrollGrab::body;
  TimeWindow base;  // the window the drag moves from (centred on the press when it missed the thumb)
};
ScrollPress scrollPress(double x, TimeWindow view, double totalSec, double width,
                        double minSpanSec = ZOOM_MIN_SPAN_SEC);
// The window after moving `dx` px from the press: an edge keeps the span at least minSpan and the
// window inside 0..total; the body keeps the span.
TimeWindow scrollDrag(const ScrollPress& press, double dx, double totalSec, double width,
                      double minSpanSec = ZOOM_MIN_SPAN_SEC);

}  // namespace tq::waves
