/*
 * Checks the list of beats that getBeats builds, then plays single beats on the runner. The first
 * tests compare the list with tables of order, anchors, words and times, and call the beats'
 * conditions directly, so they need no clock. ScriptRun picks beats by id and plays them on fake
 * timers, to check waits that depend on a signal or on the click stopping. Some tests index the
 * list by position, so inserting a beat shifts those numbers along with the SCRIPT table.
 */
#include <gtest/gtest.h>

#include "runner_fixture.h"
#include "tour/demo_content.h"
#include "tour/script.h"

namespace tq::tour {
namespace {

// Every beat in order: kind, the anchors it points at, and its words (a prompt's command, or each
// line's eyebrow and text joined by " | ", lines by " / ").
struct Row {
  // For a nav beat, anchors holds the one it waits for after navigating. words is empty for nav
  // and free beats.
  const char* id;
  BeatKind kind;
  const char* anchors;
  const char* words;
};
// A line without an eyebrow keeps the separator, which is why some words start with " | ". An
// empty anchors on a lines beat means that its lines point at nothing.
const Row SCRIPT[] = {
    {"start", BeatKind::prompt, "dial", "Tap to start the click"},
    {"accents", BeatKind::prompt, "beatDots", "Tap a dot to change accents"},
    {"drums", BeatKind::prompt, "drumsGlyph", "Turn the click into a drummer"},
    {"groove", BeatKind::prompt, "drumsPanel", "Pick a groove"},
    {"drums-close", BeatKind::free, "", ""},
    {"smart", BeatKind::lines, "pillRow", " | These are the Smart Features"},
    {"ts", BeatKind::lines, "pillTs", "TIME SIGNATURE | Set the meter. The click and drummer follow."},
    {"ts-open", BeatKind::free, "", ""},
    {"ts-window", BeatKind::lines, "tsWindow", " | Standard or custom meters. We’ve got you!"},
    {"ts-close", BeatKind::free, "", ""},
    {"panels", BeatKind::lines, "pillRow", " | These tools stay open beside the metronome."},
    {"sub", BeatKind::lines, "pillSub", "SUBDIVISION | Set the click to eighth notes, triplets and more."},
    {"sub-open", BeatKind::free, "", ""},
    {"sub-4", BeatKind::free, "", ""},
    {"sub-8", BeatKind::prompt, "subEighths", "Try eighth notes"},
    {"sub-3", BeatKind::prompt, "subTriplets", "Switch to triplets"},
    {"sub-close", BeatKind::free, "", ""},
    {"pills", BeatKind::lines, "pillAccel,pillTimer",
     "Your tempo trainer. | Increases or decreases the BPM automatically. / TIMER | Stops the metronome after a set duration."},
    {"home-quiet", BeatKind::free, "", ""},
    {"play-dock", BeatKind::prompt, "dockPlay", "Professional audio editor"},
    {"import", BeatKind::prompt, "paAddBacking", "Load any audio or video file"},
    {"play1", BeatKind::prompt, "paPlay", "Hit play to start"},
    {"speed", BeatKind::prompt, "paSpeedRow", "Slow the song down"},
    {"pitch", BeatKind::prompt, "paPitchUp", "Raise the key one semitone"},
    {"stop", BeatKind::prompt, "paPlay", "Stop the song"},
    {"stems", BeatKind::prompt, "paStems", "Split the song into stems"},
    {"play2", BeatKind::prompt, "mixPlay", "Play the separated tracks"},
    {"fourtracks", BeatKind::lines, "mixLanes", " | The song is split into four separate tracks."},
    {"solo", BeatKind::prompt, "mixSoloDrums", "Hear the drums on their own"},
    {"to-home-1", BeatKind::nav, "dockScores", ""},
    {"scores", BeatKind::prompt, "dockScores", "Open scores and chord charts"},
    {"addscore", BeatKind::prompt, "scAdd", "Add a score or a chart"},
    {"play3", BeatKind::prompt, "gpPlay", "Hit play to hear the score"},
    {"formats", BeatKind::lines, "",
     " | Tarvello can open and play any Guitar Pro or MusicXML file.\nPDF and images are also supported."},
    {"to-chart", BeatKind::nav, "chartPlay", ""},
    {"play4", BeatKind::prompt, "chartPlay", "The band plays your chart!"},
    {"arranger", BeatKind::lines, "", " | Tarvello can open and play iReal charts.\nYou can also edit and create your own."},
    {"to-home-2", BeatKind::nav, "dockJournal", ""},
    {"journal", BeatKind::prompt, "dockJournal", "Track every practice session"},
    {"plan", BeatKind::prompt, "jPlanRow", "Build tonight's practice plan"},
    {"addblock", BeatKind::lines, "plAddBlock", "BLOCKS | One block for each thing you want to practice tonight."},
    {"blocks-in", BeatKind::free, "", ""},
    {"moreblocks", BeatKind::lines, "plBlocks", "BLOCKS | Add as many blocks as you want."},
    {"plantotal", BeatKind::lines, "plTotal", "MINUTES | This is the total time of your session"},
    {"startsession", BeatKind::prompt, "plStart", "Let's jam!"},
    {"to-home-3", BeatKind::nav, "banner", ""},
    {"bannerlines", BeatKind::lines, "banner,banner",
     "PRACTICING | Your session runs up here. /  | Every action you take is registered and logged in the journal."},
    {"end", BeatKind::prompt, "bannerClose", "End the session"},
    {"to-journal", BeatKind::nav, "jSongRow", ""},
    {"jtour", BeatKind::lines, "jSongRow", "YOUR SONGS | Add the songs you're practicing to the journal."},
    {"journal-top", BeatKind::free, "", ""},
    {"to-song", BeatKind::nav, "spBpmChart", ""},
    {"stour", BeatKind::lines, "spBpmChart",
     " | Customize every song page with notes, scores and audio files. / BPM PROGRESS | The journal shows your progress over time."},
    {"to-tools", BeatKind::nav, "homeTuner", ""},
    {"tools-tuner", BeatKind::lines, "homeTuner", "TUNER | Tune your instrument here."},
    {"tools-play", BeatKind::prompt, "homeKeyboard", "Play it!"},
    {"tools-record", BeatKind::lines, "homeRecord", "RECORD | Record your performances."},
    {"tools-takes", BeatKind::lines, "dockTakes", "TAKES | All your recordings, in one place."},
};

// Lines without an anchor are left out while repeats stay: stour has two lines and yields
// spBpmChart alone, and bannerlines yields banner,banner. A free beat has no lines and yields an
// empty string.
QString anchorsOf(const TourBeat& b) {
  if (b.kind == BeatKind::nav) return b.awaitAnchor;
  if (b.kind == BeatKind::prompt) return b.anchor.join(',');
  QStringList out;
  for (const TourLine& l : b.lines)
    if (!l.anchor.isEmpty()) out << l.anchor;
  return out.join(',');
}
QString wordsOf(const TourBeat& b) {
  // Free and nav beats need no case of their own: they have no lines, so the loop leaves the list
  // empty and the result is an empty string.
  if (b.kind == BeatKind::prompt) return b.cmd;
  QStringList out;
  for (const TourLine& l : b.lines) out << l.eb + " | " + l.text;
  return out.join(" / ");
}

TEST(TourScript, FiftyEightBeatsInOrderWithTheirTargetsAndWords) {
  // Empty deps still give the full list, because preconditions are stored on the beats and not
  // applied by getBeats.
  const QList<TourBeat> beats = getBeats({});
  // Both sizes are asserted before the loop because it indexes the two lists with the same i; a
  // shorter one would be read past its end.
  ASSERT_EQ(beats.size(), 58);
  ASSERT_EQ(std::size(SCRIPT), 58u);
  QStringList ids;
  for (int i = 0; i < 58; ++i) {
    SCOPED_TRACE(SCRIPT[i].id);
    EXPECT_EQ(beats[i].id, QString::fromUtf8(SCRIPT[i].id));
    EXPECT_EQ(beats[i].kind, SCRIPT[i].kind);
    EXPECT_EQ(anchorsOf(beats[i]), QString::fromUtf8(SCRIPT[i].anchors));
    EXPECT_EQ(wordsOf(beats[i]), QString::fromUtf8(SCRIPT[i].words));
    ids << beats[i].id;
  }
  // beatIds gives the ids without a list of beats, so it has to agree with getBeats in content and
  // order.
  EXPECT_EQ(beatIds(), ids);
}

TEST(TourScript, TimingsOfTheScenes) {
  const QList<TourBeat> beats = getBeats({});
  // Returns a copy. An unknown id is reported as a failure and answered with an empty beat, so the
  // rest of the table is still checked.
  auto beat = [&](const char* id) {
    for (const TourBeat& b : beats)
      if (b.id == id) return b;
    ADD_FAILURE() << id;
    return TourBeat{};
  };
  struct Case {
    const char* id;
    double ms;  // a prompt's after-time, a free beat's length
  } cases[] = {{"start", 2000},      {"accents", 3000},     {"drums", 3500},     {"groove", 2000},    {"drums-close", 1600},
               {"ts-close", 150},    {"sub-4", 2000},       {"sub-8", 2000},     {"sub-close", 1600}, {"play-dock", 250},
               {"import", 550},      {"play1", 4500},       {"speed", 3200},     {"pitch", 3200},     {"stop", 550},
               {"play2", 200},       {"solo", 4400},        {"play3", 5538},     {"play4", 200},      {"blocks-in", 1350},
               {"journal-top", 125}, {"tools-play", 2000}};
  for (const auto& c : cases) {
    const TourBeat b = beat(c.id);
    // The field that holds the time depends on the kind: dur for a free beat, the after-time for a
    // prompt. A prompt with no after-time reads as -1 and matches no row.
    EXPECT_EQ(b.kind == BeatKind::free ? b.dur : b.after.dur.value_or(-1), c.ms) << c.id;
  }
  struct Quiet {
    const char* id;
    double ms;
  } quiets[] = {{"drums-close", 1400}, {"sub-close", 900}, {"home-quiet", 1500}, {"stop", 600}, {"solo", 1400},
                {"formats", 600},      {"arranger", 1600}, {"end", 600},         {"stour", 600}};
  int quietBeats = 0;
  // A bool adds up as 0 or 1. Comparing the total with the table's size makes a quiet beat that is
  // absent from the table fail too, not just one with a wrong time.
  for (const TourBeat& b : beats) quietBeats += b.quiet;
  EXPECT_EQ(quietBeats, static_cast<int>(std::size(quiets)));
  // A quiet beat that sets no time of its own is compared as AUDIO_FADE_MS.
  for (const auto& q : quiets) EXPECT_EQ(beat(q.id).quietMs.value_or(AUDIO_FADE_MS), q.ms) << q.id;
  EXPECT_EQ(beat("to-home-1").veilMs, 350);
  EXPECT_EQ(beat("to-chart").veilMs, 325);
  EXPECT_EQ(beat("smart").lines[0].autoAdvanceMs, 2600);
  EXPECT_EQ(beat("fourtracks").lines[0].autoAdvanceMs, 2200);
  EXPECT_TRUE(beat("to-home-2").seamless && !beat("to-home-1").seamless);
  EXPECT_EQ(beat("to-chart").params.value("scoreId"), QString::fromLatin1(DEMO_SCORE_CHART_ID));
  EXPECT_EQ(beat("to-song").params.value("pieceId"), QString::fromLatin1(DEMO_PIECE_BLACKBIRD_ID));
}

TEST(TourScript, PreconditionsSkipTheBeatsWhoseFeatureOrContentIsMissing) {
  // Which beats run with everything present, and which go when one thing is missing.
  struct Case {
    const char* missing;
    QStringList skipped;
  } cases[] = {
      {"panels", {"panels"}},
      {"stems", {"stems", "play2", "fourtracks", "solo"}},
      {"score", {"play3"}},
      {"chart", {"to-chart", "play4", "arranger"}},
      {"song", {"to-song", "stour"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    // Each pass turns one dep off and leaves the other four on, so the skipped ids are due to that
    // dep alone.
    const QString missing = QString::fromLatin1(c.missing);
    ScriptDeps d;
    d.hasPanels = missing != "panels";
    d.stemsAvailable = [=] { return missing != "stems"; };
    d.demoScorePresent = [=] { return missing != "score"; };
    d.demoChartPresent = [=] { return missing != "chart"; };
    d.demoSongPresent = [=] { return missing != "song"; };
    QStringList skipped;
    // A beat without a precondition is never skipped, and testing for one first avoids calling an
    // empty function.
    for (const TourBeat& b : getBeats(d))
      if (b.precondition && !b.precondition()) skipped << b.id;
    EXPECT_EQ(skipped, c.skipped);
  }
}

TEST(TourScript, SubWaitsForNextBesidePanelsAndForTheSheetOnAPhone) {
  ScriptDeps desk;
  desk.hasPanels = true;
  ScriptDeps phone;
  // Positions 11 and 6 are sub and ts in SCRIPT. With panels the sub line names no sheet; without
  // them it names subdivision, just as ts names timesig.
  EXPECT_EQ(getBeats(desk)[11].lines[0].actionSheet, "");
  EXPECT_EQ(getBeats(phone)[11].lines[0].actionSheet, "subdivision");
  EXPECT_EQ(getBeats(phone)[6].lines[0].actionSheet, "timesig");
}

TEST(TourScript, SpeedAndPitchAreDoneOnlyByTheChangesAsked) {
  TourStore store;
  ScriptDeps d;
  // The beats' done conditions read their signals from this store, so it is set before getBeats is
  // called and has to outlive the beats.
  d.store = &store;
  const QList<TourBeat> beats = getBeats(d);
  const TourBeat& speed = beats[22];
  const TourBeat& pitch = beats[23];
  // Guards the fixed positions: if the script shifts, the test stops here instead of blaming the
  // wrong beat in the rows below.
  ASSERT_EQ(speed.id, "speed");
  // For speed, 75 passes while 100 and 125 do not; for pitch, both 1 and -1 pass. An invalid
  // QVariant converts to 0, which would read as slower than 100, so a signal without a value has
  // to be ruled out on its own.
  struct Case {
    const char* signal;
    QVariant value;
    bool done;
  } cases[] = {{"speedPct", QVariant(), false}, {"speedPct", 100, false}, {"speedPct", 125, false},
               {"speedPct", 75, true},          {"pitchSt", QVariant(), false}, {"pitchSt", 0, false},
               {"pitchSt", 1, true},            {"pitchSt", -1, true}};
  for (const auto& c : cases) {
    // One store serves both beats, but the signals have separate names, so the 75 left by the last
    // speed row does not affect pitch.
    store.setSignal(QString::fromLatin1(c.signal), c.value);
    const TourBeat& beat = QString::fromLatin1(c.signal) == "speedPct" ? speed : pitch;
    EXPECT_EQ(beat.done(), c.done) << c.signal << " " << c.value.toString().toStdString();
  }
}

class ScriptRun : public ::testing::Test, public testing::RunnerFixture {
 protected:
  // Runs only the named beats of the script, on this fixture's runner.
  void runOnly(const QStringList& ids, ScriptDeps sd = {}) {
    // The runner is built here and not left to start() because the script's sleep needs it: its
    // waits go through sleepFor and so run on fake time. A store or sleep passed in by the caller
    // is overwritten.
    runner = std::make_unique<TourRunner>(*store, deps());
    sd.store = store.get();
    TourRunner* r = runner.get();
    sd.sleep = [r](double ms) { return r->sleepFor(ms); };
    beats.clear();
    // The beats keep the script's order whatever the order of ids, and an id that the script lacks
    // is passed over silently.
    for (const TourBeat& b : getBeats(sd))
      if (ids.contains(b.id)) beats << b;
    start();
  }
};

TEST_F(ScriptRun, SubCloseSetsTheSubdivisionBackOnceTheClickStopsOrAfterThreeSeconds) {
  for (bool skipMeanwhile : {false, true}) {
    SCOPED_TRACE(skipMeanwhile);
    int subdivision = 3;
    ScriptDeps sd;
    sd.metronomeRunning = [] { return true; };  // a click that never stops
    sd.setSubdivision = [&](int n) { subdivision = n; };
    runOnly({"sub-close"}, sd);
    // The wait for the click is capped at 3000 ms. 2800 falls short of the cap and 2800 + 400 =
    // 3200 lies past it, so the two checks bracket it.
    timers.advance(2800);
    EXPECT_EQ(subdivision, 3) << "still waiting for the click to stop";
    if (skipMeanwhile) runner->stopTour();
    timers.advance(400);
    // A skip during the wait must leave the subdivision at 3: the beat may not change the room
    // after the tour was stopped.
    EXPECT_EQ(subdivision, skipMeanwhile ? 3 : 1);
    ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 10000));
    // Taken down from the user to the used: the task runs on the runner, and the runner refers to
    // the store. runOnly builds a new runner for the next pass.
    task.reset();
    runner.reset();
    store->reset();
  }
}

TEST_F(ScriptRun, ArrangerShowsItsCardAfterFourBarsOrAfterThirtySeconds) {
  // -1 stands for a signal that never comes, so in that pass the 30-second limit has to bring up
  // the card.
  for (double fourBarsAt : {5000.0, -1.0}) {
    SCOPED_TRACE(fourBarsAt);
    // Fake time goes on across both passes, so each one measures from its own start.
    const double t0 = timers.elapsed();
    ScriptDeps sd;
    sd.demoChartPresent = [] { return true; };
    runOnly({"arranger"}, sd);
    if (fourBarsAt > 0) {
      timers.advance(fourBarsAt);
      store->setSignal("chartFourBars", true);
    }
    ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "lines"; }, 40000));
    const double expected = fourBarsAt > 0 ? fourBarsAt : 30000;
    EXPECT_GE(timers.elapsed() - t0, expected);
    EXPECT_LE(timers.elapsed() - t0, expected + 3 * POLL_MS);
    EXPECT_TRUE(store->state().line->hero);
    runner->stopTour();
    ASSERT_TRUE(timers.advanceUntil([&] { return finished(); }, 10000));
    task.reset();
    runner.reset();
    store->reset();
  }
}

TEST_F(ScriptRun, SoloCountsItsAfterTimeFromWhenTheSoloWasSwitchedOn) {
  screen["mixSoloDrums"] = QRectF(400, 400, 80, 40);
  ScriptDeps sd;
  sd.stemsAvailable = [] { return true; };
  // tools-takes is included so that its beatId marks the moment when solo's after-time has ended.
  runOnly({"solo", "tools-takes"}, sd);
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().overlay == "prompt"; }, 6000));
  EXPECT_EQ(intents().studio->fields().value("play"), true) << "the stems play for the solo";
  // Taken from the process clock and not from timers.elapsed(), because the signal carries a time
  // of that clock.
  const double soloAt = static_cast<double>(clock.nowMs());
  store->setSignal("soloStartedAt", soloAt);
  timers.advance(1000);  // the runner notices later
  store->setSignal("soloDrums", true);
  // The solo is noticed 1000 ms after soloAt. Counting 4400 from soloAt leaves about 3400 from
  // here; counting from here would end the beat about 5400 after soloAt and fail both checks
  // below.
  const double noticed = static_cast<double>(clock.nowMs());
  ASSERT_TRUE(timers.advanceUntil([&] { return store->state().beatId == "tools-takes"; }, 10000));
  EXPECT_NEAR(static_cast<double>(clock.nowMs()) - soloAt, 4400, 2 * POLL_MS);
  EXPECT_LT(static_cast<double>(clock.nowMs()) - noticed, 4400);
}

}  // namespace
}  // namespace tq::tour
