#pragma once
// The band bounced offline: a blues chart, its choruses planned and timed as the chart arranger sends
// them live (swung, humanised), with the mixer's default gains for the style, and the bounce itself
// through the engine's arranger voices.

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "audio/engine.h"
#include "audio/renders.h"
#include "band/arranger.h"

namespace tq::bandbench {

// The first `bars` bars (1 to 12) of a 12-bar blues in F, the meter declared on its first bar.
std::vector<charts::ChartMeasure> bluesChart(const QString& meter, int bars = 12);
double beatQOf(const QString& meter);  // quarters per beat: 4 / the denominator

struct NoteRange {
  int count = 0, low = 128, high = -1;
};
struct BandBounce {
  audio::ArrangementRenderRequest request;
  std::array<NoteRange, 3> ranges;  // drums, bass, piano
  band::SwingGrid grid;
  QStringList warnings;
};
// `bpm` counts the chart's beats (`beatQ` quarters each).
BandBounce bandRequest(const std::vector<charts::ChartMeasure>& measures, const band::Style& style, int choruses,
                       const band::PlanOptions& plan, double bpm, double beatQ);

// Renders on `engine`, pumping it until the answer comes.
std::optional<audio::RenderResult> bounce(audio::TarvelloAudio& engine, const audio::ArrangementRenderRequest& request);

}  // namespace tq::bandbench
