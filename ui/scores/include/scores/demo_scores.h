#pragma once
// The tour's demo scores: the Guitar Pro score "Oh Susanna!" (the embedded file copied to
// "Documents/scores/demo-oh-susanna.gp") and the chord chart "All Mine" (written to
// "Documents/scores/demo-all-mine.ireal.json"), each with its song. Rows carry the fixed demo
// identifiers and are inserted only when absent; the tour's clean-up removes them again and leaves
// the files. Main thread (blocking file and database calls; nothing stays in flight afterwards).

#include "charts/chart_file.h"
#include "tour/demo_seeding.h"

namespace tq::scores {

inline constexpr const char* DEMO_SCORE_FILE = "opfs://Documents/scores/demo-oh-susanna.gp";
inline constexpr const char* DEMO_CHART_FILE = "opfs://Documents/scores/demo-all-mine.ireal.json";
inline constexpr const char* DEMO_SCORE_ASSET = "/assets/demo/oh-susanna.gp";

// The embedded Guitar Pro file is `asset`(DEMO_SCORE_ASSET).
using DemoScoreDeps = tour::DemoSeedDeps;

// The demo chart: 32 bars of "All Mine" in C, Medium Swing at 140, one cell per chord.
charts::ChartFile allMineChart();

// Seeds both scores when they were never seeded and the demo score's row is absent, or always with
// `force`; marks the scores as seeded either way. An error is reported (tag "demo-seed-scores") and
// ends the seeding where it stands. True when it seeded.
bool seedScores(const DemoScoreDeps& deps, bool force);

}  // namespace tq::scores
