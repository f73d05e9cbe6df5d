/*
 * Checks how a score's audio and its recorded takes are lined up for export. planSheetAudio turns
 * a request into a render request: it works out the count-in, derives from it the pre-roll before
 * the score, and shifts each take so that its musical zero meets the score's start.
 * exportSheetAudio passes such a plan to a render function supplied by the caller and reports the
 * outcome through a callback. The render is a stub here, so no sound is made and the callback has
 * run by the time the export call returns.
 */
#include "scoreprint/sheet_audio.h"

#include <gtest/gtest.h>

using namespace tq::scoreprint;

namespace {

// The shared starting point: one bar of four beats at 120 bpm is 4 x 0.5 = 2 s of count-in, and
// the take has gain 0.8 and its musical zero 1.2 s into its file. The other tests change single
// fields of it.
SheetAudioRequest scoreWithOneTake() {
  SheetAudioRequest q;
  q.baseUri = "opfs://Caches/renders/score.wav";
  q.baseDurationSec = 10;
  q.takes = {{"opfs://Documents/recordings/take-1.m4a", 0.8, 1.2, 0, 6}};
  q.countInBars = 1;
  q.beatsPerBar = 4;
  q.bpm = 120;
  q.beatQ = 1;
  return q;
}

}  // namespace

TEST(SheetAudioPlan, PutsTheCountInRightBeforeTheScoreAndEachTakeAtItsZero) {
  const SheetAudioPlan plan = planSheetAudio(scoreWithOneTake(), true);
  ASSERT_EQ(plan.error, SheetAudioError::none);
  EXPECT_DOUBLE_EQ(plan.countInSec, 2.0);
  EXPECT_DOUBLE_EQ(plan.preRollSec, 2.0);
  const auto& r = plan.render;
  EXPECT_EQ(r.countInAtSec, (std::vector<double>{0, 0.5, 1, 1.5}));
  EXPECT_EQ(r.countInLevels, (std::vector<double>{2, 1, 1, 1}));
  // The score's music starts at 0 of its file; the take's zero sits 1.2 s into it.
  EXPECT_EQ(r.takePaths, (std::vector<std::string>{"opfs://Caches/renders/score.wav", "opfs://Documents/recordings/take-1.m4a"}));
  // The score starts after the 2 s pre-roll. The take starts at 2.0 - 1.2 = 0.8, so its zero also
  // falls at 2.0. The total length is 2 + 10 = 12 s.
  EXPECT_EQ(r.takeAtSec, (std::vector<double>{2.0, 0.8}));
  EXPECT_EQ(r.takeGains, (std::vector<double>{1, 0.8}));
  EXPECT_DOUBLE_EQ(r.durSecTotal, 12);
  EXPECT_EQ(plan.takeCount, 1);
  EXPECT_TRUE(r.midi.empty()) << "no band notes";
  EXPECT_EQ(r.presets, (std::vector<double>{0, 1, 128, 0, 1, 0, 0, 33, 2, 0, 0, 0}));
  EXPECT_EQ(r.format, "mp3");
}

TEST(SheetAudioPlan, FollowsTheMixAndTheChoices) {
  // Without a count-in the pre-roll is the take's 1.2 s, because the take cannot start before 0;
  // the score then waits until 1.2. A bpm of 0 gives no beat length and ends up the same way. In
  // the last case 2.4 bars count as 2, so 6 clicks of 0.25 s make 1.5 s and the take starts at 1.5
  // - 1.2 = 0.3.
  const struct {
    const char* name;
    std::function<void(SheetAudioRequest&)> change;
    bool banks;
    SheetAudioError error;
    std::vector<double> takeAt;
    std::size_t clicks;
  } cases[] = {
      {"no banks", [](SheetAudioRequest&) {}, false, SheetAudioError::noBanks, {}, 0},
      {"the score muted renders the take alone after the count-in", [](SheetAudioRequest& q) { q.baseGain = 0; }, true,
       SheetAudioError::none, {0.8}, 4},
      {"score only leaves the takes out", [](SheetAudioRequest& q) { q.withTakes = false; }, true, SheetAudioError::none, {2.0}, 4},
      {"everything muted", [](SheetAudioRequest& q) { q.baseGain = 0; q.takes[0].gain = 0; }, true, SheetAudioError::noAudio, {}, 0},
      {"no count-in: a take whose zero is late sets the pre-roll", [](SheetAudioRequest& q) { q.countInBars = 0; }, true,
       SheetAudioError::none, {1.2, 0}, 0},
      {"no tempo, no count-in", [](SheetAudioRequest& q) { q.bpm = 0; }, true, SheetAudioError::none, {1.2, 0}, 0},
      {"two bars of 3 in eighths", [](SheetAudioRequest& q) { q.countInBars = 2.4; q.beatsPerBar = 3; q.beatQ = 0.5; }, true,
       SheetAudioError::none, {1.5, 0.3}, 6},
  };
  for (const auto& c : cases) {
    SheetAudioRequest q = scoreWithOneTake();
    c.change(q);
    const SheetAudioPlan plan = planSheetAudio(q, c.banks);
    EXPECT_EQ(plan.error, c.error) << c.name;
    // A refused plan is checked for its error alone, so the positions and clicks listed for those
    // cases are not compared.
    if (plan.error != SheetAudioError::none) continue;
    ASSERT_EQ(plan.render.takeAtSec.size(), c.takeAt.size()) << c.name;
    for (std::size_t i = 0; i < c.takeAt.size(); ++i) EXPECT_NEAR(plan.render.takeAtSec[i], c.takeAt[i], 1e-9) << c.name;
    EXPECT_EQ(plan.render.countInAtSec.size(), c.clicks) << c.name;
    if (c.clicks) {
      // The beat after the last click must be the score's first: with four clicks, 1.5 + 0.5 =
      // 2.0. This holds because the count-in is longer than the take's 1.2 s in each case that has
      // clicks, and so sets the pre-roll.
      EXPECT_NEAR(plan.render.countInAtSec.back() + (plan.countInSec / c.clicks), plan.preRollSec, 1e-9) << c.name;
    }
  }
}

TEST(SheetAudioExport, AnswersTheRenderOrItsFailure) {
  SheetAudioDeps deps;
  deps.banksFound = [] { return true; };
  std::optional<tq::audio::ArrangementRenderRequest> asked;
  deps.render = [&](const tq::audio::ArrangementRenderRequest& r, tq::audio::RenderDone done) {
    asked = r;
    done(tq::audio::RenderResult{"opfs://Caches/renders/r-1.mp3", 12.5});
  };
  SheetAudioResult got;
  exportSheetAudio(scoreWithOneTake(), deps, [&](SheetAudioResult r) { got = r; });
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(got.error, SheetAudioError::none);
  EXPECT_EQ(got.uri, "opfs://Caches/renders/r-1.mp3");
  EXPECT_DOUBLE_EQ(got.durationSec, 12.5);
  EXPECT_EQ(got.takeCount, 1);

  deps.render = [](const tq::audio::ArrangementRenderRequest&, tq::audio::RenderDone done) { done(std::nullopt); };
  exportSheetAudio(scoreWithOneTake(), deps, [&](SheetAudioResult r) { got = r; });
  EXPECT_EQ(sheetAudioErrorCode(got.error), "render-failed");
  // An exception from the render must not leave exportSheetAudio; it reaches the callback as the
  // same error as an empty result.
  deps.render = [](const tq::audio::ArrangementRenderRequest&, tq::audio::RenderDone) { throw std::runtime_error("boom"); };
  exportSheetAudio(scoreWithOneTake(), deps, [&](SheetAudioResult r) { got = r; });
  EXPECT_EQ(sheetAudioErrorCode(got.error), "render-failed");
  // The render still throws at this point, so getting "no-banks" instead of "render-failed" shows
  // that missing banks decide the answer first.
  deps.banksFound = [] { return false; };
  exportSheetAudio(scoreWithOneTake(), deps, [&](SheetAudioResult r) { got = r; });
  EXPECT_EQ(sheetAudioErrorCode(got.error), "no-banks");
}
