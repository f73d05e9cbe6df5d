/*
 * Runs session plans through PlanRunStore on a clock the tests move by hand. A typical test stores
 * a plan, starts it, advances the clock, calls check() as the tick would, and then looks at the
 * state, the sessions table, the stored record or the notification jobs. Song blocks run through
 * the shared practice session, while free blocks are logged as a row when they close. The store
 * writes its run to storage, which restart() uses to build a second store. The last fixture covers
 * the notice's buttons, which must act once and only on the block end they were made for.
 */
#include "journal/plan_run.h"

#include "db/repository.h"
#include "fake_host.h"
#include "fixture.h"
#include "journal/notification_client.h"
#include "journal/practice_session.h"

namespace tq::journal::test {
namespace {

tq::Json songBlock(const std::string& pieceId, int minutes, std::optional<std::string> sectionId = {}) {
  tq::Json b = {{"kind", "song"}, {"pieceId", pieceId}, {"minutes", minutes}};
  if (sectionId) b["sectionId"] = *sectionId;
  return b;
}
// A free block has a null pieceId; without a label it is named after its kind.
tq::Json freeBlock(const std::string& kind, int minutes, std::optional<std::string> label = {}) {
  tq::Json b = {{"kind", kind}, {"pieceId", nullptr}, {"minutes", minutes}};
  if (label) b["label"] = *label;
  return b;
}

struct PlanRunTest : JournalFixture {
  PlanRunTest() {
    song = tdb.repo->createPiece({QStringLiteral("Nardis"), {}, {}, 140});
    section = *tdb.repo->createPieceSection(song, QStringLiteral("Bridge"));
    host.autoAnswer = true;
    // Plays the notification service: it reports the permission, records scheduled jobs and counts
    // cancels. The value of granted is read at the time of the call, so a test can withdraw
    // permission midway.
    host.answer = [this](const std::string& command, const tq::Json& args) -> tq::Result<tq::Json> {
      if (command == "notification_permission") return tq::Json{{"granted", granted}, {"canAskAgain", true}};
      if (command == "notification_schedule") scheduled.push_back(args["job"]);
      if (command == "notification_cancel") ++cancels;
      return tq::Json();
    };
  }
  // The callbacks capture the fixture and the pointers refer to its members, so a store built from
  // these must not outlive it.
  PlanRunDeps deps() {
    PlanRunDeps d;
    d.repository = tdb.repo.get();
    d.storage = storage.get();
    d.clock = &tdb.clock;
    d.track = events.fn();
    d.session = &session;
    d.recap = &recap;
    d.notices = &notices;
    d.metronomeRunning = [this] { return metronomeRunning; };
    d.stopMetronome = [this] { metronomeRunning = false; };
    d.setMetronomeBpm = [this](double bpm) { metronomeBpm = bpm; };
    d.applySectionPreset = [this](const tq::Json& p) { presets.push_back(p); };
    d.setActiveSection = [this](const std::optional<std::string>& id) { activeSection = id; };
    d.playChime = [this] { ++chimes; };
    return d;
  }
  std::string plan(std::vector<tq::Json> blocks, const QString& name = QStringLiteral("Evening")) {
    return tdb.repo->createSessionPlan(name, blocks);
  }
  // Soft-deleted rows are included. Rowid breaks the tie between sessions that began at the same
  // millisecond.
  db::Rows sessions() {
    return tdb.database->getAllSync(
        "SELECT piece_id, duration_sec, notes, plan_block_index, started_at, deleted_at FROM sessions ORDER BY started_at, rowid");
  }
  PracticeSessionDeps sessionDeps() {
    PracticeSessionDeps d;
    d.repository = tdb.repo.get();
    d.clock = &tdb.clock;
    d.track = events.fn();
    d.recap = &recap;
    return d;
  }

  db::Id song, section;
  FakeHost host;
  bool granted = true;
  std::vector<tq::Json> scheduled;
  int cancels = 0;
  bool metronomeRunning = false;
  std::optional<double> metronomeBpm;
  std::vector<tq::Json> presets;
  // Starts with a value no section has, so a test can tell "set to none" from "never set".
  std::optional<std::string> activeSection = std::string("before");
  int chimes = 0;
  // From here on the order matters: the session uses the recap, the notices use the client, and
  // the store uses them all. Being last, the store is also destroyed first.
  SessionRecapStore recap{{tdb.database.get(), nullptr, &tdb.clock, events.fn()}};
  PracticeSessionStore session{sessionDeps()};
  NotificationClient client{{&host, &tdb.clock, timers.factory()}};
  PlanBlockNotices notices{&client, &tdb.clock};
  std::unique_ptr<PlanRunStore> store = std::make_unique<PlanRunStore>(deps());

  // The program is started again on the same storage and database.
  void restart() {
    // The old store goes first, so that two never work on the same record. The session store is
    // not rebuilt.
    store.reset();
    store = std::make_unique<PlanRunStore>(deps());
    // A new store knows nothing of the earlier run until hydrate() has read the record.
    store->hydrate();
  }
};

TEST_F(PlanRunTest, ExtendingCountsFromNowAfterTheEndAndAddsToTheTimeLeftBeforeIt) {
  // A 15-minute block, extended 3 minutes after its end, gets 5 minutes from now; extended 3
  // minutes before its end, it gets the 3 left plus 5, so 8.
  struct Case {
    std::int64_t atFromEndMs;
    std::int64_t endFromNowMs;
  } cases[] = {{3 * MIN, 5 * MIN}, {-3 * MIN, 8 * MIN}};
  for (const auto& c : cases) {
    ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("warmup", 15), freeBlock("technique", 10)}))));
    clock().advance(15 * MIN + c.atFromEndMs);
    // In the first case this marks the block as done, which extend() has to undo.
    store->check();
    store->extend();
    EXPECT_EQ(*store->state().blockEndsAt - now(), c.endFromNowMs) << c.atFromEndMs;
    EXPECT_FALSE(store->state().done);
    ASSERT_FALSE(scheduled.empty());
    // The notice gives the planned length plus the extension, 15 + 5 = 20, in both cases, even
    // though the ends differ.
    EXPECT_EQ(scheduled.back()["title"], "Block done \u2014 20 min on Warm up");
    EXPECT_EQ(scheduled.back()["body"], "Next: Technique \u00b7 10 min");
    EXPECT_EQ(scheduled.back()["data"]["at"], *store->state().blockEndsAt);
    store->stop(false);
  }
}

TEST_F(PlanRunTest, ClosingABlockCountsNoTimeAfterItsEnd) {
  // The 15-minute block closed after 35 minutes logs 900 s, its full length; closed after 4
  // minutes it logs the 240 s that passed.
  struct Case {
    std::int64_t afterStartMs;
    long long loggedSec;
  } cases[] = {{35 * MIN, 900}, {4 * MIN, 240}};
  for (const auto& c : cases) {
    // Rows from the case before would shift the indexes used below.
    tdb.database->runSync("DELETE FROM sessions");
    ASSERT_TRUE(store->startPlan(QString::fromStdString(
        plan({freeBlock("custom", 15, "Long tones"), songBlock(song, 10)}))));
    clock().advance(c.afterStartMs);
    store->check();
    store->advance();
    auto rows = sessions();
    ASSERT_EQ(rows.size(), 2u);  // the free block's row and the song block's running session
    EXPECT_EQ(rows[0]["duration_sec"], c.loggedSec);
    EXPECT_EQ(rows[0]["notes"], "Long tones");
    EXPECT_TRUE(rows[0]["piece_id"].is_null());
    EXPECT_EQ(rows[0]["plan_block_index"], 0);
    // The song block: its session is ended at the block's end, however late it is closed.
    clock().advance(25 * MIN);
    // No check() comes before this, so advance() itself must cap the session at 10 minutes, or 600
    // s, although 25 have passed. It is the last block, so the run ends too.
    store->advance();
    rows = sessions();
    EXPECT_EQ(rows[1]["piece_id"], song);
    EXPECT_EQ(rows[1]["duration_sec"], 600);
    EXPECT_EQ(rows[1]["plan_block_index"], 1);
    EXPECT_FALSE(store->active());
  }
}

TEST_F(PlanRunTest, SkippingDropsWhatWasPractised) {
  ASSERT_TRUE(store->startPlan(QString::fromStdString(
      plan({songBlock(song, 10), freeBlock("warmup", 5), freeBlock("technique", 5), freeBlock("technique", 5)}))));
  ASSERT_TRUE(session.state().sessionId);
  const std::string songSession = *session.state().sessionId;
  clock().advance(6 * MIN);
  store->skip();  // the song block's row is soft-deleted
  EXPECT_FALSE(tdb.row("SELECT deleted_at FROM sessions WHERE id = ?", {songSession})["deleted_at"].is_null());
  // Skipping also ends the practice session, so that it does not run on into the free block.
  EXPECT_FALSE(session.state().sessionId);
  clock().advance(3 * MIN);
  store->skip();  // a free block skipped logs nothing
  clock().advance(400);
  store->advance();  // a free block closed within half a second logs 0 s: nothing
  // The one row is the song's soft-deleted one, since sessions() does not filter those out.
  EXPECT_EQ(sessions().size(), 1u);
  EXPECT_EQ(store->state().index, 3);
}

TEST_F(PlanRunTest, TheRecapCountsTheBlockThatWasCurrentAsDone) {
  const std::vector<tq::Json> five = {freeBlock("warmup", 5), freeBlock("technique", 5), freeBlock("technique", 5),
                                      freeBlock("technique", 5), freeBlock("technique", 5)};
  const std::string id = plan(five);
  const std::int64_t startedAt = now();
  ASSERT_TRUE(store->startPlan(QString::fromStdString(id)));
  clock().advance(5 * MIN);
  store->advance();
  // Two minutes into the second block; that block counts as done though it was cut short, which
  // makes 2 of 5.
  clock().advance(2 * MIN);
  store->stop();
  ASSERT_TRUE(store->recap());
  EXPECT_EQ(*store->recap(), (PlanRunRecap{id, "Evening", startedAt, 2, 5}));
  // A stopped run leaves no record, so a restart would not bring it back.
  EXPECT_FALSE(storage->get("tq.sessionPlanRun"));
  EXPECT_GT(cancels, 0);

  ASSERT_TRUE(store->startPlan(QString::fromStdString(id)));
  EXPECT_FALSE(store->recap());  // a new run clears the last recap
  // Advancing past the fifth block ends the run and leaves a recap without a call to stop().
  for (int i = 0; i < 5; ++i) store->advance();
  ASSERT_TRUE(store->recap());
  EXPECT_EQ(store->recap()->blocksDone, 5);
  EXPECT_EQ(store->recap()->blocksTotal, 5);

  ASSERT_TRUE(store->startPlan(QString::fromStdString(id)));
  store->stop(false);  // the tour's stop leaves none
  EXPECT_FALSE(store->recap());
}

TEST_F(PlanRunTest, ARestartFindsTheBlockWhereTheClockLeftIt) {
  const std::string id = plan({freeBlock("warmup", 30), freeBlock("technique", 10), freeBlock("technique", 10)});
  // The block lasts 30 minutes. Closed for 10 it has 20 left; closed for 40 it ended in the
  // meantime and is found done at 0 s; after 13 hours the run is dropped.
  struct Case {
    std::string name;
    std::int64_t closedForMs;
    bool active;
    bool done;
    int remainingSec;
    int chimes;
  } cases[] = {
      {"10 minutes in", 10 * MIN, true, false, 20 * 60, 0},
      {"after the block's end", 40 * MIN, true, true, 0, 1},
      {"13 hours after the last write", 13 * 60 * MIN, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    chimes = 0;
    ASSERT_TRUE(store->startPlan(QString::fromStdString(id)));
    // The clock moves before the restart and the old store is never ticked, so the end of the
    // block has to be noticed by hydrate(), which also plays the missed chime.
    clock().advance(c.closedForMs);
    restart();
    EXPECT_TRUE(store->hydrated());
    EXPECT_EQ(store->active(), c.active) << c.name;
    EXPECT_EQ(store->done(), c.done) << c.name;
    EXPECT_EQ(store->remainingSec(), c.remainingSec) << c.name;
    EXPECT_EQ(chimes, c.chimes) << c.name;
    // The record stays exactly as long as the run does; a run judged too old is removed from
    // storage as well.
    EXPECT_EQ(storage->get("tq.sessionPlanRun").has_value(), c.active) << c.name;
    store->stop(false);
  }
}

TEST_F(PlanRunTest, RestoredRecordsAreReadWithTolerance) {
  const tq::Json blocks = tq::Json::array({freeBlock("warmup", 5), freeBlock("technique", 5), freeBlock("technique", 5)});
  // An index of 7 with three blocks falls back to the last, 2, and a missing one is read as 0.
  // Without blocks, without a planId or with broken JSON there is no run. No plan "p" exists in
  // the database, so the blocks come from the record itself.
  struct Case {
    std::string text;
    bool active;
    int index;
  } cases[] = {
      {tq::Json{{"planId", "p"}, {"blocks", blocks}, {"index", 7}, {"armedAt", now()}}.dump(), true, 2},
      {tq::Json{{"planId", "p"}, {"blocks", blocks}}.dump(), true, 0},
      {tq::Json{{"planId", "p"}, {"blocks", tq::Json::array()}}.dump(), false, 0},
      {tq::Json{{"blocks", blocks}}.dump(), false, 0},
      {"{not json", false, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storage->set("tq.sessionPlanRun", QString::fromStdString(c.text)));
    restart();
    EXPECT_EQ(store->active(), c.active) << c.text;
    EXPECT_EQ(store->state().index, c.index) << c.text;
    // A record that cannot be used is deleted, so it is not tried again at the next start.
    EXPECT_EQ(storage->get("tq.sessionPlanRun").has_value(), c.active) << c.text;
    store->stop(false);
  }
}

TEST_F(PlanRunTest, APlanWithoutBlocksIsRefusedAndMinutesAreClamped) {
  const std::string running = plan({freeBlock("warmup", 0), freeBlock("technique", 500)});
  ASSERT_TRUE(store->startPlan(QString::fromStdString(running)));
  // 0 minutes runs as 1, and the 500 of the second block as 240.
  EXPECT_EQ(*store->state().blockEndsAt - now(), 1 * MIN);
  EXPECT_FALSE(store->startPlan(QString::fromStdString(plan({}))));
  EXPECT_FALSE(store->startPlan(QStringLiteral("no-such-plan")));
  // Both refusals leave the current run as it was; a plan is checked before the running one is
  // replaced.
  EXPECT_EQ(store->state().planId, running);
  store->advance();
  EXPECT_EQ(*store->state().blockEndsAt - now(), 240 * MIN);
}

TEST_F(PlanRunTest, StartingAPlanWhileAFreeBlockRunsLogsItsTime) {
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("custom", 15, "Scales")}))));
  clock().advance(7 * MIN);
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({songBlock(song, 10)}, QStringLiteral("Next")))));
  const auto rows = sessions();
  ASSERT_EQ(rows.size(), 2u);
  // The block being replaced is closed as if it were finished: 7 minutes give 420 s. The second
  // row is the new song's session.
  EXPECT_EQ(rows[0]["duration_sec"], 420);
  EXPECT_EQ(rows[0]["notes"], "Scales");
  // A run replaced by another leaves no recap.
  EXPECT_FALSE(store->recap());
  EXPECT_EQ(store->state().planName, "Next");
}

TEST_F(PlanRunTest, ASongBlockRunsASessionAndSetsTheMetronomeFromItsSection) {
  // The tempo is set on the section, not on the piece, and is the one the metronome has to take
  // up.
  tdb.repo->updatePieceSection(section, {{"bpmCurrent", 96}});
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({songBlock(song, 10, section), freeBlock("warmup", 5)}))));
  EXPECT_EQ(session.state().pieceId, song);
  EXPECT_EQ(tdb.row("SELECT section_id, plan_block_index FROM sessions WHERE id = ?", {*session.state().sessionId})["section_id"],
            section);
  EXPECT_EQ(activeSection, section);
  EXPECT_EQ(metronomeBpm, 96);
  EXPECT_EQ(store->headline(0), "Song \u00b7 Nardis");
  EXPECT_EQ(store->headline(1), "Warm up");
  // A deleted section: no section is active.
  tdb.repo->softDeletePieceSection(section);
  store->startPlan(QString::fromStdString(plan({songBlock(song, 10, section)})));
  EXPECT_FALSE(activeSection);
}

TEST_F(PlanRunTest, TheBlockEndStopsTheMetronomeChimesOnceAndWaits) {
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("warmup", 5), freeBlock("technique", 5)}))));
  metronomeRunning = true;
  // One millisecond before the end the block still runs; exactly at the end it is done.
  clock().advance(5 * MIN - 1);
  store->check();
  EXPECT_FALSE(store->done());
  clock().advance(1);
  store->check();
  // A second tick after the end must not chime again.
  store->check();
  EXPECT_TRUE(store->done());
  EXPECT_FALSE(metronomeRunning);
  EXPECT_EQ(chimes, 1);
  EXPECT_EQ(store->state().index, 0);  // the next block never begins by itself
  const auto record = tq::Json::parse(storage->get("tq.sessionPlanRun")->toStdString());
  EXPECT_EQ(record["done"], true);
  // The record is stamped anew when the block ends, here 5 minutes after the start.
  EXPECT_EQ(record["armedAt"], now());
}

TEST_F(PlanRunTest, TheNoticeIsTheJobTheServiceShowsWithItsTwoButtons) {
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({songBlock(song, 10), freeBlock("custom", 5, "Scales")}))));
  ASSERT_EQ(scheduled.size(), 1u);
  const tq::Json job = scheduled[0];
  EXPECT_EQ(job["id"], "tq-plan-block");
  // The title uses the block's headline, so the song's name follows its kind.
  EXPECT_EQ(job["title"], "Block done \u2014 10 min on Song \u00b7 Nardis");
  EXPECT_EQ(job["body"], "Next: Free exercise \u00b7 Scales \u00b7 5 min");
  EXPECT_EQ(job["silent"], false);
  // The block's end travels in the data as well as in the trigger, so that a button pressed later
  // can be matched to the end it was made for.
  EXPECT_EQ(job["data"], (tq::Json{{"tag", "plan"}, {"at", now() + 10 * MIN}}));
  EXPECT_EQ(job["trigger"]["kind"], "date");
  EXPECT_EQ(job["trigger"]["at"], now() + 10 * MIN);
  // These ids come back as the actionIdentifier of a response, so they must match what
  // PlanBlockActions looks for.
  EXPECT_EQ(job["actions"], tq::Json::parse(R"([{"id":"tq-plan-extend","title":"+5 min"},{"id":"tq-plan-next","title":"Start"}])"));
  store->advance();
  // There is no block after this one, so the body announces the end of the session.
  EXPECT_EQ(scheduled.back()["body"], "Session complete.");
  EXPECT_EQ(scheduled.back()["title"], "Block done \u2014 5 min on Free exercise \u00b7 Scales");

  // Without permission nothing is scheduled; the run goes on.
  granted = false;
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("warmup", 5)}))));
  // Still the two from the first run, one from its start and one from advance().
  EXPECT_EQ(scheduled.size(), 2u);
}

TEST_F(PlanRunTest, OnlyTheLatestScheduleOrCancelWins) {
  // The host holds its answers back, so the requests from the start and from extend() are both
  // unfinished when stop() cancels.
  host.autoAnswer = false;
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("warmup", 5), freeBlock("warmup", 5)}))));
  store->extend();
  store->stop(false);  // cancels while both schedules still wait on the host
  host.autoAnswer = true;
  // The answers now arrive late, and neither of the outdated requests may go on to schedule a
  // notice.
  host.answerAll();
  EXPECT_TRUE(scheduled.empty());
}

TEST(PlanNoticeText, NamesTheBlockAndWhatComesNext) {
  EXPECT_EQ(planBlockNoticeText({0, 15, std::nullopt, std::nullopt, std::nullopt}).title, "Block done \u2014 15 min on free practice");
  EXPECT_EQ(planBlockNoticeText({0, 15, std::nullopt, std::nullopt, std::nullopt}).body, "Session complete.");
  // The next block's minutes decide whether there is one: with minutes but no name it is called
  // free practice, without either the session is complete.
  EXPECT_EQ(planBlockNoticeText({0, 15, QStringLiteral("Song \u00b7 Solar"), std::nullopt, 10}).body,
            "Next: free practice \u00b7 10 min");
}

struct ActionsTest : PlanRunTest {
  // Builds a response in the shape the notification client delivers. The date tells one response
  // from another, and a missing at leaves the key out.
  tq::Json response(const std::string& action, std::optional<std::int64_t> at, std::int64_t date = 1) {
    tq::Json data = {{"tag", "plan"}};
    if (at) data["at"] = *at;
    return {{"actionIdentifier", action},
            {"notification", {{"date", date}, {"request", {{"identifier", "tq-plan-block"}, {"content", {{"data", data}}}}}}}};
  }
  // Logs which callbacks ran, in order. They do not touch the store, so a test that needs the run
  // to change must call the store itself.
  std::vector<std::string> done;
  // Work that arrived before the run was restored; the test runs it by hand after setting
  // restored.
  std::vector<std::function<void()>> waiting;
  bool tour = false;
  bool restored = false;
  // The callbacks go in by position: wait for the restore, check the block end, extend, advance,
  // ask about the tour, open the planner. A response without a block end passes the check.
  PlanBlockActions actions{{&client,
                            [this](std::function<void()> f) {
                              if (restored) f();
                              else waiting.push_back(std::move(f));
                            },
                            [this](std::optional<std::int64_t> at) { return !at || at == store->state().blockEndsAt; },
                            [this] { done.push_back("extend"); }, [this] { done.push_back("advance"); },
                            [this] { return tour; }, [this] { done.push_back("planner"); }}};
};

TEST_F(ActionsTest, AButtonActsOnceAndOnlyForTheCurrentBlockEnd) {
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("warmup", 5), freeBlock("warmup", 5)}))));
  const std::int64_t end = *store->state().blockEndsAt;
  // Delivered at start-up: it waits until the run is restored.
  actions.handleResponse(response("tq-plan-extend", end, 1));
  // Acting now would compare the response with a run that has not been read back yet.
  EXPECT_TRUE(done.empty());
  restored = true;
  for (auto& f : waiting) f();
  EXPECT_EQ(done, (std::vector<std::string>{"extend"}));
  // The date is 1 again, so this is taken as a repeat and dropped.
  actions.handleResponse(response("tq-plan-extend", end, 1));  // the same response again
  // Moves the block's end 5 minutes on, which makes the old end out of date for the response
  // below.
  store->extend();
  actions.handleResponse(response("tq-plan-next", end, 2));  // its block end was since extended
  actions.handleResponse(response("tq-plan-next", *store->state().blockEndsAt, 3));
  // A tap on the notice itself, not on a button, opens the planner.
  actions.handleResponse(response("default", std::nullopt, 4));
  tour = true;
  // Nothing happens during the tour, even though a response without an end would pass the block
  // check.
  actions.handleResponse(response("tq-plan-next", std::nullopt, 5));
  EXPECT_EQ(done, (std::vector<std::string>{"extend", "advance", "planner"}));
  // Another notification's response is not the plan's.
  tour = false;
  tq::Json other = response("default", std::nullopt, 6);
  // Without the plan's tag the response is ignored, although its identifier is still the plan's.
  other["notification"]["request"]["content"]["data"] = {{"type", "practice_reminder"}};
  actions.handleResponse(other);
  EXPECT_EQ(done.size(), 3u);
}

TEST_F(PlanRunTest, TheFiguresCountExtensionsAndSkipsOnTheInjectedClock) {
  ASSERT_TRUE(store->startPlan(QString::fromStdString(plan({freeBlock("warmup", 4), freeBlock("technique", 1), freeBlock("cooldown", 10)}))));
  // Asks for the figures afresh each time, since they change with the clock and with calls to the
  // store.
  auto figures = [&] { return store->figures(); };
  EXPECT_EQ(figures().remainingSec, 240);
  EXPECT_EQ(figures().minutesLeft, 15);
  EXPECT_EQ(figures().totalMinutes, 15);

  // One minute in, 3 are left and the extension makes it 8. The block is then 1 + 8 = 9 minutes
  // long, 8 + 1 + 10 = 19 are left in the plan, and the total grows from 15 to 20.
  clock().advance(60'000);
  store->extend();  // 3 min left of a 4-minute block, then +5
  EXPECT_EQ(figures().blockMinutes, 9) << "the block's length counts its extension";
  EXPECT_EQ(figures().minutesLeft, 19);
  EXPECT_EQ(figures().totalMinutes, 20) << "never fewer minutes in all than are left";
  EXPECT_NEAR(figures().progress, 1.0 / 9, 1e-9);

  // Read on the store's clock at the tick: one figure for every view, rounded to the nearest second.
  clock().advance(4 * MIN + 4'600);
  store->check();
  EXPECT_EQ(figures().remainingSec, 235);

  store->skip();
  EXPECT_EQ(store->state().skipped, std::vector<int>{0});
  EXPECT_EQ(figures().blockMinutes, 1);
  // Ten minutes into a 1-minute block: the time past its end must not count towards its length or
  // push progress beyond 1.
  clock().advance(10 * MIN);
  store->check();
  EXPECT_EQ(figures().remainingSec, 0);
  EXPECT_EQ(figures().blockMinutes, 1) << "an ended 1-minute block is still 1 minute long";
  EXPECT_EQ(figures().progress, 1.0);

  restart();
  EXPECT_EQ(store->state().skipped, std::vector<int>{0}) << "kept across a restart";
  store->advance();
  // Stopped on the third block: three were reached and one of them was skipped, so two are done.
  store->stop();
  ASSERT_TRUE(store->recap());
  EXPECT_EQ(store->recap()->blocksDone, 2) << "the skipped block is not done";
  EXPECT_EQ(store->recap()->blocksTotal, 3);
}

}  // namespace
}  // namespace tq::journal::test
