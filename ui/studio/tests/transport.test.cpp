// The studio's transport over a loaded backing: play with the loop on starts at its start and
// shows it widened, markers at one position stay apart, "[" and "]" make the loop, the screen
// follows the transport at most every 100 ms with the latest status trailing, and the one-shot
// analytics of a backing come back with the next load.
#include <gtest/gtest.h>

#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

namespace {
struct Loaded : StudioRig {
  QString uri;
  Loaded() {
    uri = wav("a.wav", 30);
    studio->loadBacking(uri, "a");
    settle();
  }
};
}  // namespace

TEST(StudioTransport, PlayWithTheLoopOnStartsAtItsStartAndShowsItWidened) {
  Loaded rig;
  rig.studio->setLoop(12, 20);
  rig.studio->togglePlay();
  EXPECT_TRUE(rig.studio->playing());
  EXPECT_DOUBLE_EQ(rig.studio->positionSec(), 12);
  EXPECT_NEAR(rig.studio->viewStart(), 11.2, 1e-9);
  EXPECT_NEAR(rig.studio->viewEnd(), 20.8, 1e-9);
  EXPECT_TRUE(rig.engine->player().isPlaying());
  rig.studio->togglePlay();
  EXPECT_FALSE(rig.studio->playing());
  EXPECT_FALSE(rig.engine->player().isPlaying());
}

TEST(StudioTransport, MarkersAtOnePositionAreDeletedOneAtATime) {
  Loaded rig;
  rig.studio->seekTo(5);
  const QString first = rig.studio->addMarker();
  const QString second = rig.studio->addMarker();
  EXPECT_NE(first, second);
  rig.studio->labelMarker(second, QVariant());  // the label prompt was cancelled: kept, unlabelled
  rig.studio->labelMarker(first, "  Verse ");
  rig.studio->deleteMarker(first);
  ASSERT_EQ(rig.studio->markers().size(), 1u);
  EXPECT_EQ(rig.studio->markers()[0].id, second);
  EXPECT_EQ(rig.studio->markers()[0].label, "");
  rig.studio->moveMarker(second, -3);
  EXPECT_EQ(rig.studio->markers()[0].timeSec, 0);
  const Json row = rig.db.row("SELECT markers FROM backing_settings WHERE id = ?", {rig.uri.toStdString()});
  EXPECT_EQ(parseMarkers(row["markers"].get<std::string>()), rig.studio->markers());
}

// A deleted marker comes back whole and in its place; an undo that arrives once another backing
// is on screen, or for a marker already back, puts nothing anywhere.
TEST(StudioTransport, ADeletedMarkerComesBackOnlyToItsOwnBacking) {
  Loaded rig;
  rig.studio->seekTo(3);
  const QString a = rig.studio->addMarker();
  rig.studio->seekTo(9);
  const QString b = rig.studio->addMarker();
  rig.studio->labelMarker(a, "Intro");
  const QVariantMap gone = rig.studio->deleteMarker(a);
  EXPECT_TRUE(rig.studio->deleteMarker("no such marker").isEmpty());
  rig.studio->restoreMarker(gone);
  rig.studio->restoreMarker(gone);
  ASSERT_EQ(rig.studio->markers().size(), 2u);
  EXPECT_EQ(rig.studio->markers()[0], (StudioMarker{a, 3, "Intro"}));
  EXPECT_EQ(rig.studio->markers()[1].id, b);
  const Json row = rig.db.row("SELECT markers FROM backing_settings WHERE id = ?", {rig.uri.toStdString()});
  EXPECT_EQ(parseMarkers(row["markers"].get<std::string>()), rig.studio->markers());

  const QVariantMap again = rig.studio->deleteMarker(a);
  rig.studio->loadBacking(rig.wav("other.wav", 20), "other.wav");
  rig.settle();
  rig.studio->restoreMarker(again);
  EXPECT_TRUE(rig.studio->markers().empty()) << "another backing's marker stays away";
}

TEST(StudioTransport, BracketKeysMakeTheLoopOnlyWhenItIsValid) {
  Loaded rig;
  rig.studio->seekTo(8);
  rig.studio->setLoopEndHere();
  EXPECT_FALSE(rig.studio->loopEnabled()) << "one bound is no loop";
  rig.studio->seekTo(4);
  rig.studio->setLoopStartHere();
  EXPECT_TRUE(rig.studio->loopEnabled());
  // "]" at 2 s, before the start: both bounds are kept, the loop is off.
  rig.studio->seekTo(2);
  rig.studio->setLoopEndHere();
  EXPECT_FALSE(rig.studio->loopEnabled());
  EXPECT_EQ(rig.studio->loopStart(), 4.0);
  EXPECT_EQ(rig.studio->loopEnd(), 2.0);
  const Json row = rig.db.row("SELECT * FROM backing_settings WHERE id = ?", {rig.uri.toStdString()});
  EXPECT_EQ(row["loop_enabled"], 0);
  EXPECT_EQ(row["loop_start_sec"], 4.0);
  EXPECT_EQ(row["loop_end_sec"], 2.0);
  rig.studio->clearLoop();
  EXPECT_EQ(rig.studio->cycleText(), "Drag on the waveform to set the loop");
  // The bounds read as their nearest seconds: a loop dragged over 1.99..4.01 s is 0:02 → 0:04.
  rig.studio->setLoopRegion(1.99, 4.01, true);
  EXPECT_EQ(rig.studio->cycleText(), "0:02 \u2192 0:04");
}

TEST(StudioTransport, TheScreenFollowsAtMostEveryHundredMillisecondsWithTheLatestTrailing) {
  Loaded rig;
  int passes = 0;
  QObject::connect(rig.studio.get(), &StudioController::positionChanged, [&] { ++passes; });
  rig.timers.advance(1000);
  rig.studio->onTransport({1.0, 30, true, false});  // playing changed: at once
  EXPECT_EQ(passes, 1);
  rig.timers.advance(16);
  rig.studio->onTransport({1.016, 30, true, false});
  rig.timers.advance(16);
  rig.studio->onTransport({1.032, 30, true, false});
  EXPECT_EQ(passes, 1);
  EXPECT_DOUBLE_EQ(rig.studio->positionSec(), 1.0);
  rig.timers.advance(68);  // 100 ms after the last pass-on: the latest status
  EXPECT_EQ(passes, 2);
  EXPECT_DOUBLE_EQ(rig.studio->positionSec(), 1.032);
}

TEST(StudioTransport, SpeedAnalyticsGoOncePerBacking) {
  Loaded rig;
  rig.studio->changeSpeed(70);
  rig.studio->changeSpeed(80);
  rig.studio->changePitch(-2);
  auto count = [&](const std::string& kind) {
    return std::count_if(rig.tracked.begin(), rig.tracked.end(),
                         [&](const auto& t) { return t.first == "playback_adjusted" && t.second.value("kind", "") == kind; });
  };
  EXPECT_EQ(count("speed"), 1);
  EXPECT_EQ(count("pitch"), 1);
  EXPECT_DOUBLE_EQ(rig.engine->player().rate(), 0.8);
  rig.studio->loadBacking(rig.wav("b.wav", 1), "b");
  rig.settle();
  rig.studio->changeSpeed(90);
  EXPECT_EQ(count("speed"), 2);
}

TEST(StudioTransport, FocusTellsTheOpeningOnceInThreeSecondsAndAMinuteOfPlayIsACompletedSession) {
  int activations = 0;
  StudioRig rig([&](StudioDeps& d) { d.noteSessionForActivation = [&] { ++activations; }; });
  const QString uri = rig.wav("a.wav", 30);
  rig.studio->loadBacking(uri, "a");
  rig.settle();
  auto count = [&](const std::string& event) {
    return std::count_if(rig.tracked.begin(), rig.tracked.end(), [&](const auto& t) { return t.first == event; });
  };
  rig.studio->setFocused(true);
  rig.timers.advance(299);
  EXPECT_EQ(count("playalong_opened"), 0);
  rig.timers.advance(1);
  ASSERT_EQ(count("playalong_opened"), 1);
  EXPECT_EQ(rig.tracked.back().second, (Json{{"has_backing", true}, {"multitrack", false}, {"stems", false}}));
  // Back within 3 s: no second opening; a focus lost within 300 ms sends none either.
  rig.studio->setFocused(false);
  rig.timers.advance(1000);
  rig.studio->setFocused(true);
  rig.timers.advance(300);
  EXPECT_EQ(count("playalong_opened"), 1);
  rig.studio->setFocused(false);
  rig.timers.advance(5000);
  rig.studio->setFocused(true);
  rig.timers.advance(100);
  rig.studio->setFocused(false);
  rig.timers.advance(1000);
  EXPECT_EQ(count("playalong_opened"), 1);
  rig.studio->setFocused(true);
  rig.timers.advance(300);
  EXPECT_EQ(count("playalong_opened"), 2);
  // Played 40 s, paused, played 25 s more: 65 s in all, one start told. The engine confirms each start.
  rig.studio->togglePlay();
  rig.pumpFor(50);
  rig.timers.advance(40'000);
  rig.studio->togglePlay();
  rig.timers.advance(5'000);
  rig.studio->togglePlay();
  rig.pumpFor(50);
  rig.timers.advance(25'000);
  EXPECT_EQ(count("practice_session_started"), 1);
  rig.studio->setFocused(false);
  ASSERT_EQ(count("practice_session_completed"), 1);
  const auto done = std::find_if(rig.tracked.begin(), rig.tracked.end(), [](const auto& t) { return t.first == "practice_session_completed"; });
  EXPECT_EQ(done->second, (Json{{"duration_sec", 65}, {"tool", "playalong"}}));
  EXPECT_EQ(activations, 1);
  // Under a minute since the report: nothing more; a start after the report is told again.
  rig.studio->togglePlay();
  rig.timers.advance(10'000);
  rig.studio->setFocused(true);
  rig.studio->setFocused(false);
  EXPECT_EQ(count("practice_session_completed"), 1);
  rig.studio->togglePlay();
  rig.pumpFor(50);
  EXPECT_EQ(count("practice_session_started"), 2);
}

TEST(StudioTransport, AFadeOutSilencesTheBackingAndGivesItsGainBack) {
  Loaded rig;
  rig.db.repo->upsertBackingSettings(rig.uri.toStdString(), {{"volumeBacking", 0.5}});
  rig.studio->loadBacking(rig.uri, "a");
  rig.settle();
  rig.intent.ask({{"fadeOutMs", 1000}});
  rig.timers.advance(500);
  EXPECT_NEAR(rig.engine->player().trackVolume(1), 0.25, 0.02);
  rig.timers.advance(525);
  EXPECT_EQ(rig.engine->player().trackVolume(1), 0);
  rig.timers.advance(120);
  EXPECT_DOUBLE_EQ(rig.engine->player().trackVolume(1), 0.5);
  // A fade the screen leaves behind stops with it.
  rig.intent.ask({{"fadeOutMs", 1000}});
  rig.timers.advance(100);
  rig.studio->unmount();
  rig.timers.advance(2000);
  EXPECT_DOUBLE_EQ(rig.engine->player().trackVolume(1), 1);
}

TEST(StudioTransport, PinchZoomKeepsTheTimeUnderTheFingersAndTheScrollBarStopsFollowing) {
  Loaded rig;
  rig.studio->setViewWindow(10, 20);
  rig.studio->zoomBy(2, 0.25);  // 12.5 s stays a quarter in
  EXPECT_NEAR(rig.studio->viewStart(), 11.25, 1e-9);
  EXPECT_NEAR(rig.studio->viewEnd(), 16.25, 1e-9);
  rig.studio->zoomBy(100, 0.5);  // the scale is held to 5 and the span to 0.5 s
  EXPECT_NEAR(rig.studio->viewEnd() - rig.studio->viewStart(), 1.0, 1e-9);
  rig.studio->setWindowFromBar(0, 4);
  rig.studio->togglePlay();  // play turns following on again ...
  rig.pumpFor(50);
  rig.studio->setWindowFromBar(0, 4);  // ... and the bar off
  rig.studio->onTransport({3.0, 30, true, false});
  rig.timers.advance(200);
  rig.studio->onTransport({3.2, 30, true, false});
  EXPECT_DOUBLE_EQ(rig.studio->viewStart(), 0) << "not centred while following is off";
  rig.studio->onTransport({4.5, 30, true, false});
  rig.timers.advance(200);
  EXPECT_NEAR(rig.studio->viewStart(), 4.1, 1e-9) << "past the edge it pages, 10 % in";
}
