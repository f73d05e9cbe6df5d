/*
 * Checks how practice activity is timed, closed, saved and restored, and how it turns into a
 * recap. The store's cases move a fake clock with at(), report sources as running or stopped
 * through store.engine, and read activity() and pending(), in some cases after a sweep, a close or
 * hydrating a second store over the same storage. The RecapRules cases pass activities straight to
 * the rule functions, with no store. The last case drives the store through the wiring, with
 * timers fired by hand.
 */
#include "journal/activity.h"

#include "fixture.h"

namespace tq::journal::test {
namespace {

struct ActivityTest : JournalFixture {
  SessionRecapStore store{{tdb.database.get(), storage.get(), &tdb.clock, events.fn()}};
  // Offsets count from start, not from the previous call, so at(4 * MIN) followed by at(6 * MIN)
  // moves the clock by two minutes.
  void at(std::int64_t offset) { clock().setNow(start + offset); }
  std::int64_t start = tdb.clock.nowMs();
  void logSession(std::int64_t startedAt, long long sec, std::optional<long long> bpm = {},
                  std::optional<std::string> piece = {}) {
    db::NewSession s;
    s.startedAt = startedAt;
    s.durationSec = sec;
    s.bpmReached = bpm;
    s.pieceId = piece;
    tdb.repo->logSession(s);
  }
};

// Two bursts, 0 to 4 and 6 to 8 minutes, give 6 active minutes, or 360 seconds; the pause between
// them is left out.
TEST_F(ActivityTest, BurstsCountWallTimeOnceAndTheIdleSweepClosesAtTheLastStop) {
  logSession(start - 86'400'000, 60);  // not a first session
  at(0);
  store.engine("click", true);
  at(4 * MIN);
  store.engine("click", false);
  at(6 * MIN);
  store.engine("click", true);
  at(8 * MIN);
  store.engine("click", false);
  EXPECT_EQ(store.activity()->activeMs, 6 * MIN);

  // 9 min 59 s after the last stop is one second short of the ten idle minutes, so this sweep
  // changes nothing; the next, at exactly ten, closes.
  at(17 * MIN + 59'000);
  store.sweep();
  ASSERT_TRUE(store.activity());
  EXPECT_FALSE(store.pending());

  at(18 * MIN);
  store.sweep();
  EXPECT_FALSE(store.activity());
  ASSERT_TRUE(store.pending());
  // The session logged a day earlier makes this auto; with an empty table the wiring case below
  // gets first.
  EXPECT_EQ(store.pending()->state, "auto");
  EXPECT_EQ(store.pending()->activeSec, 360);
  EXPECT_EQ(store.pending()->closedAt, start + 8 * MIN);
  EXPECT_FALSE(storage->get("tq.sessionRecap"));
}

TEST_F(ActivityTest, OverlappingSourcesEachGetTheFullLength) {
  at(0);
  store.engine("click", true);
  store.engine("transport", true);
  at(3 * MIN);
  store.engine("click", false);
  store.engine("transport", false);
  EXPECT_EQ(store.activity()->activeMs, 3 * MIN);
  EXPECT_EQ(store.activity()->perSource.at("click"), 3 * MIN);
  EXPECT_EQ(store.activity()->perSource.at("transport"), 3 * MIN);
}

TEST_F(ActivityTest, ShortActivityIsCountedButLeavesNoRecap) {
  at(0);
  store.engine("rec", true);
  // The source still runs at the close, so its open burst is counted up to that moment: 4 min 59 s
  // is 299 seconds, under the threshold for a recap.
  at(4 * MIN + 59'000);
  store.close("stop");
  ASSERT_EQ(events.count("session_completed"), 1);
  const tq::Json& e = *events.last("session_completed");
  EXPECT_EQ(e["above_threshold"], false);
  EXPECT_EQ(e["active_sec"], 299);
  EXPECT_EQ(e["close_reason"], "stop");
  EXPECT_EQ(e["sources"], 1);
  EXPECT_FALSE(store.pending());
}

TEST_F(ActivityTest, ReportsInTheSameStateNeverStartOrCutAnything) {
  store.engine("click", false);
  EXPECT_FALSE(store.activity());
  at(0);
  store.engine("click", true);
  at(MIN);
  store.engine("click", true);
  // A repeated start does not end the burst, so no active time is added yet, while lastActiveAt
  // moves forward with the report.
  EXPECT_EQ(store.activity()->activeMs, 0);
  EXPECT_EQ(store.activity()->lastActiveAt, start + MIN);
}

TEST(RecapRules, MinutesShownAreTheLargerOfTheDayAndTheActivity) {
  PracticeActivity a = emptyActivity(0);
  a.activeMs = 12 * MIN;
  struct Case {
    std::optional<long long> today;
    long long shown;
  } cases[] = {{40, 40}, {std::nullopt, 12}, {8, 12}, {12, 12}};
  for (const auto& c : cases) {
    RecapOptions o;
    o.reason = "stop";
    o.minutesToday = c.today;
    EXPECT_EQ(buildRecap(a, 0, o)->minutes, c.shown) << c.today.value_or(-1);
  }
}

TEST(RecapRules, Chips) {
  RecapLabels labels;
  PracticeActivity noSong = emptyActivity(0);
  noSong.perSource = {{"click", 10 * MIN}};
  noSong.firstBpm = 72;
  noSong.maxBpm = 80;
  // Without a song the metronome chip carries the tempo range. The escape takes exactly four hex
  // digits, so the 80 after the arrow stays text.
  EXPECT_EQ(buildChips(noSong, labels), (std::vector<RecapChip>{{"metronome", "Metronome", "72\u219280 BPM"}}));

  PracticeActivity withSong = noSong;
  withSong.pieceId = "p";
  withSong.pieceTitle = "Blue in Green";
  // With a song, the tempo moves to the song's chip, as the highest value alone, and the metronome
  // chip shows its minutes.
  EXPECT_EQ(buildChips(withSong, labels),
            (std::vector<RecapChip>{{"note", "Blue in Green", "80 BPM"}, {"metronome", "Metronome", "10 min"}}));

  PracticeActivity three = withSong;
  three.perSource = {{"click", 20 * MIN}, {"transport", 30 * MIN}, {"rec", 10 * MIN}};
  // Only two chips are left: the song, then the longest source, here transport with 30 minutes.
  EXPECT_EQ(buildChips(three, labels),
            (std::vector<RecapChip>{{"note", "Blue in Green", "80 BPM"}, {"wave", "Play along", "30 min"}}));

  PracticeActivity brief = emptyActivity(0);
  // One millisecond short of a minute earns click no chip, and of two equal lengths transport goes
  // before rec.
  brief.perSource = {{"click", 59'999}, {"rec", 2 * MIN}, {"transport", 2 * MIN}};
  EXPECT_EQ(buildChips(brief, labels),
            (std::vector<RecapChip>{{"wave", "Play along", "2 min"}, {"rec", "Recording", "2 min"}}));
}

TEST(RecapRules, Win) {
  PracticeActivity a = emptyActivity(0);
  a.maxBpm = 96;
  a.pieceTitle = "Song";
  EXPECT_EQ(buildWin(a, 88, false), (RecapWin{"fastest_tempo", 96, 88, "Song"}));
  // Equalling the old best is no win; nor is a higher tempo when the last argument is true or when
  // there is no earlier best to beat.
  EXPECT_FALSE(buildWin(a, 96, false));
  EXPECT_FALSE(buildWin(a, 88, true));
  EXPECT_FALSE(buildWin(a, std::nullopt, false));
}

TEST(RecapRules, ContextOutsideABurstIsIgnoredAndAMissingSongNeverClearsOne) {
  MaybeActivity a = setSource(std::nullopt, "click", true, 0);
  a = noteContext(a, {"p", "Song", 72.4});
  // A note without a song keeps the one already known and still raises the tempo; 72.4 is kept as
  // 72 and 80.5 as 81.
  a = noteContext(a, {std::nullopt, std::nullopt, 80.5});
  EXPECT_EQ(a->pieceTitle, "Song");
  EXPECT_EQ(a->firstBpm, 72);
  EXPECT_EQ(a->maxBpm, 81);
  a = setSource(a, "click", false, MIN);
  EXPECT_EQ(noteContext(a, {"q", "Other", 200}), a);
}

TEST_F(ActivityTest, FiguresComeFromTheSessionsTable) {
  logSession(start - 2 * 86'400'000, 600, 90, std::string("p"));
  logSession(start + MIN, 900, 110, std::string("p"));
  EXPECT_EQ(minutesToday(*tdb.database, start + 2 * MIN), 15);
  // Only sessions before the given moment count, so the 110 logged a minute after start does not
  // hide the 90.
  EXPECT_EQ(previousBestBpm(*tdb.database, std::string("p"), start), 90);
  EXPECT_FALSE(previousBestBpm(*tdb.database, std::nullopt, start));
  EXPECT_FALSE(isFirstSession(*tdb.database, start));
  EXPECT_TRUE(isFirstSession(*tdb.database, start - 3 * 86'400'000));
}

TEST_F(ActivityTest, RestoreClosesAnActivityIdleForTenMinutes) {
  logSession(start - 86'400'000, 60);
  at(0);
  store.engine("click", true);
  at(7 * MIN);
  store.engine("click", true);  // a report during the burst: its last sign of life
  // The program ends mid-burst and opens 11 minutes later.
  at(18 * MIN);
  // A second store over the same database and storage plays the restarted program; the burst is
  // cut at the last report, giving 7 minutes, or 420 seconds.
  SessionRecapStore again{{tdb.database.get(), storage.get(), &tdb.clock, events.fn()}};
  again.hydrate();
  EXPECT_TRUE(again.hydrated());
  EXPECT_FALSE(again.activity());
  ASSERT_TRUE(again.pending());
  EXPECT_EQ(again.pending()->state, "auto");
  EXPECT_EQ(again.pending()->activeSec, 420);
  EXPECT_FALSE(storage->get("tq.sessionRecap"));
}

TEST_F(ActivityTest, RestoreKeepsARecentActivityWithoutItsRunningSources) {
  at(0);
  store.engine("click", true);
  at(2 * MIN);
  SessionRecapStore again{{tdb.database.get(), storage.get(), &tdb.clock, events.fn()}};
  at(3 * MIN);
  again.hydrate();
  ASSERT_TRUE(again.activity());
  // Running sources are not restored, so a burst cannot go on counting across the restart.
  EXPECT_TRUE(again.activity()->running.empty());
  EXPECT_EQ(again.activity()->activeMs, 0);  // the burst counted up to its last report, at 0
  EXPECT_TRUE(storage->get("tq.sessionRecap"));
}

TEST_F(ActivityTest, RestoreDropsOldOrUnusableRecordsSilently) {
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"thirteen hours", ""},
      {"unreadable", "{not json"},
      {"no start stamp", R"({"running":[],"lastActiveAt":1})"},
      {"running not a list", R"({"startedAt":1,"running":"click"})"},
  };
  for (const auto& [name, text] : stored) {
    // The case without text lets a real store write the record: 6 active minutes would be enough
    // for a recap, so it is the 13 hours of age that make it vanish.
    if (text.empty()) {
      at(0);
      store.engine("click", true);
      at(6 * MIN);
      store.engine("click", false);
      at(6 * MIN + 13 * 3'600'000);
    } else {
      ASSERT_TRUE(storage->set("tq.sessionRecap", QString::fromStdString(text)));
    }
    events.sent.clear();
    SessionRecapStore again{{tdb.database.get(), storage.get(), &tdb.clock, events.fn()}};
    again.hydrate();
    EXPECT_TRUE(again.hydrated()) << name;
    EXPECT_FALSE(again.activity()) << name;
    EXPECT_FALSE(again.pending()) << name;
    EXPECT_TRUE(events.sent.empty()) << name;
    EXPECT_FALSE(storage->get("tq.sessionRecap")) << name;
  }
}

TEST_F(ActivityTest, ASourceAfterTenIdleMinutesClosesTheOldActivityAndStartsAFreshOne) {
  logSession(start - 86'400'000, 60);
  at(0);
  store.engine("transport", true);
  at(6 * MIN);
  store.engine("transport", false);
  at(17 * MIN);
  store.engine("transport", true);
  ASSERT_TRUE(store.pending());
  EXPECT_EQ(store.pending()->closedAt, start + 6 * MIN);
  EXPECT_EQ(store.activity()->startedAt, start + 17 * MIN);
}

TEST_F(ActivityTest, WiringFollowsTheMetronomeNotesItsSongAndSweeps) {
  const db::Id piece = tdb.repo->createPiece({QStringLiteral("Autumn Leaves"), {}, {}, 120});
  {
    PracticeActivityDeps deps;
    deps.store = &store;
    deps.repository = tdb.repo.get();
    deps.activePieceId = [&] { return std::optional<std::string>(piece); };
    deps.makeTimer = timers.factory();
    PracticeActivityWiring wiring(deps);
    ASSERT_TRUE(wiring.installed());
    EXPECT_EQ(practiceActivity(), &wiring);
    PracticeActivityWiring second(deps);
    EXPECT_FALSE(second.installed());

    at(0);
    wiring.metronomeChanged({true, 90});  // the tempo at the start is noted at the next change
    EXPECT_FALSE(store.activity()->maxBpm);
    wiring.metronomeChanged({true, 96});
    at(6 * MIN);
    wiring.metronomeChanged({false, 96});
    EXPECT_EQ(store.activity()->pieceTitle, "Autumn Leaves");
    EXPECT_EQ(store.activity()->maxBpm, 96);
    // Ten minutes after the stop at 6, the hand-fired timer runs the sweep that closes the
    // activity.
    at(16 * MIN);
    timers.fireAll();
    ASSERT_TRUE(store.pending());
    EXPECT_EQ(store.pending()->state, "first");
    EXPECT_EQ(store.pending()->chips.front().value, "96 BPM");
  }
  // The wiring's life ended with the block above, which clears the global pointer.
  EXPECT_EQ(practiceActivity(), nullptr);
}

}  // namespace
}  // namespace tq::journal::test
