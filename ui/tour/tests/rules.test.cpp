/*
 * Checks the tour's rule functions directly, with no runner or store: which control ids leave the
 * tour, which surfaces a beat tolerates, where a beat leads, and which anchors count as already
 * explored.
 */
#include <gtest/gtest.h>

#include "tour/rules.h"

namespace tq::tour {
namespace {

// The exceptions match to the last character: close-plan is no exit, while close-plans and
// close:plan are. In the same way backdrop-tap leaves the tour and background does not.
TEST(TourExit, ClosingControlsAreExitsWithTheirExceptions) {
  struct Case {
    const char* id;
    bool exit;
  } cases[] = {
      {"Close", true},          {"tap:close-drums", true}, {"btn:Cancel", true},   {"back", true},
      {"back-home", true},      {"Go back", true},         {"close: sheet", true}, {"exit tour", true},
      {"dismiss", true},        {"backdrop-tap", true},    {"sheet-close", true},  {"chiudi", true},
      {"indietro", true},       {"annulla", true},         {"close-plan", false},  {"tap:Close Session", false},
      {"btn:close-hi-hat", false}, {"close:plan", true},   {"background", false},  {"backing", false},
      {"cancelled", false},     {"", false},               {"tap:record", false},  {"close-plans", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isTourExit(c.id), c.exit) << c.id;
}

TEST(TourExploration, SurfacesAllowedDuringTheirBeats) {
  EXPECT_TRUE(tourSurfaceAllowed("groove", "drums"));
  EXPECT_TRUE(tourSurfaceAllowed("sub-8", "subdivision"));
  EXPECT_FALSE(tourSurfaceAllowed("ts", "drums"));
  EXPECT_FALSE(tourSurfaceAllowed("ts", "sheet"));
  EXPECT_EQ(tourDestination("addscore"), "Score");
  EXPECT_EQ(tourDestination("startsession"), "Home");
  EXPECT_EQ(tourDestination("dial"), "");
}

TEST(TourExploration, ExploredAnchors) {
  ExplorationView view;
  view.route = "Tuner";
  EXPECT_TRUE(exploredTourAnchor({"homeTuner"}, view));
  EXPECT_TRUE(exploredTourAnchor({"pillTs", "homeTuner"}, view)) << "any member of a list";
  EXPECT_FALSE(exploredTourAnchor({}, view));
  EXPECT_FALSE(exploredTourAnchor({"dial"}, view));
  // An int 1 in a QVariant converts to true, so a rule that used toBool instead of checking for a
  // real boolean would fail here.
  view.signals_.insert("pianoPlayed", 1);
  EXPECT_FALSE(exploredTourAnchor({"homeKeyboard"}, view)) << "only the boolean true counts";
  view.signals_.insert("pianoPlayed", true);
  EXPECT_TRUE(exploredTourAnchor({"homeKeyboard"}, view));
  view.surfaces = {"plan-block"};
  EXPECT_TRUE(exploredTourAnchor({"plBlocks"}, view));
}

}  // namespace
}  // namespace tq::tour
