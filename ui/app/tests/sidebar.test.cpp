/*
 * Pins the tempo rules behind the metronome pane: how a step button moves the tempo, how a tempo
 * is shown, and which typed text counts as one.
 */
#include <gtest/gtest.h>

#include "ui_app/metronome_pane.h"

namespace tq::ui_app {
namespace {

// The limit applies after the step, so 290 stepped down gives 280, and 99.96 stepped up lands on
// 101, not 100.96.
TEST(MetronomePane, SlowerAndFasterStayWithinOneAndTwoHundredEighty) {
  struct Case {
    double bpm, step, want;
  } cases[] = {
      {280, 1, 280}, {290, 1, 280}, {290, -1, 280}, {120.5, 1, 121.5}, {120.5, -1, 119.5}, {1, -1, 1}, {99.96, 1, 101},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(paneNudged(c.bpm, c.step), c.want) << c.bpm << " " << c.step;
}

TEST(MetronomePane, TempoReadsWholeOrWithOneDecimal) {
  EXPECT_EQ(paneTempoText(120), "120");
  EXPECT_EQ(paneTempoText(92.5), "92.5");
  EXPECT_EQ(paneTempoText(300), "300");
}

// A comma works as a decimal point and a second one ends the number. 350 is returned uncapped.
TEST(MetronomePane, TypedTempoNeedsANumberAboveZero) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"0", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"350", 350},
               {"12.", 12},         {"92,5", 92.5},     {"1,2,3", 1.2},      {"abc", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(typedTempo(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tq::ui_app
