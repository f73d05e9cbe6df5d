#pragma once
// Fitting a notation score to the page: as many bars to a staff system as fit (at least two), each bar's width weight nudged
// until the bars of a system are drawn equally wide, the stretch tuned so a lone bar at the end is
// as wide as the others (and not spread across the page), track names off. The print uses it on a
// copy of the score's engraving; the page view ("Fit page (A4)") on the one shown, and gives the
// engraving back as it was when it ends. Main thread.

#include <functional>
#include <optional>
#include <vector>

#include "engraving/layout.h"

namespace tq::engraving {
class ScoreEngraving;
}

namespace tq::scoreprint {

inline constexpr int FITA4_BARS_PER_ROW = 2;
inline constexpr double FITA4_EQ_TOL_PX = 0.5;
inline constexpr int FITA4_EQ_MAX_PASSES = 4;
inline constexpr double FITA4_PRINT_SCALE = 0.75;
inline constexpr double FITA4_STRETCH = 0.9;

struct EqualizeStep {
  std::vector<double> w;  // per master bar
  bool changed = false;   // some bar stood more than the tolerance off its system's mean
};
// Moves each bar's weight towards its system's mean width (within 0.2..5), for systems of two bars or more.
EqualizeStep fitA4EqualizeStep(const std::vector<engraving::System>& systems, std::vector<double> weights);
// How many bars a printed system holds: as many as the layout's own fill puts in every system but the
// last, and never fewer than FITA4_BARS_PER_ROW.
int fitA4BarsPerRow(const std::vector<engraving::System>& filledSystems);
// The mean width of a bar over the systems that hold at least two; 0 when none do.
double fitA4MeanBarWidth(const std::vector<engraving::System>& systems);

struct TailSample {
  double force = 0, width = 0;
};
struct OddTailStep {
  std::optional<double> stretch;  // the new stretch, when it moved by more than 0.01
  std::optional<TailSample> sample;
};
// A last system of one bar: the stretch that brings its width to the mean, by the slope between
// this sample and the previous one when there is one.
OddTailStep fitA4EqualizeOddTail(const std::vector<engraving::System>& systems, double meanBarWidth,
                                 std::optional<TailSample> previous, double currentForce);

void fitA4WriteBarWeights(engraving::ScoreEngraving& engraving, const std::vector<double>& weights);

struct PrintRelayoutOptions {
  double scale = FITA4_PRINT_SCALE;
  std::function<void(engraving::ScoreEngraving&)> beforeRender;  // settings the caller adds to each layout
};
enum class Rerender { yes, no };
// Puts back everything the relayout changed, laying out again unless told not to.
using PrintRestore = std::function<void(Rerender)>;
// Lays the score out at `widthPx` for the page and runs the fit passes; answers how to undo it.
PrintRestore relayoutForPrint(engraving::ScoreEngraving& engraving, double widthPx, const PrintRelayoutOptions& options = {});

}  // namespace tq::scoreprint
