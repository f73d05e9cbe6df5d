/*
 * Checks how metronome on and off changes become practice records, with a clock that moves only
 * when a test advances it. A long enough run outside a session ends as a session row of its own,
 * while a run during a live session folds into it as a `metronome` event labelled seconds, a bar,
 * then tempo. The log, the session store and the recap share one database and clock, so each
 * result is read back as rows.
 */
#include "journal/metronome_runs.h"

#include "db/repository.h"
#include "fixture.h"
#include "journal/practice_session.h"

namespace tq::journal::test {
namespace {

struct RunTest : JournalFixture {
  SessionRecapStore recap{{tdb.database.get(), storage.get(), &tdb.clock, events.fn()}};
  PracticeSessionDeps sessionDeps() {
    PracticeSessionDeps d;
    d.repository = tdb.repo.get();
    d.clock = &tdb.clock;
    d.track = events.fn();
    d.setActivePiece = [this](const std::optional<std::string>& id) {
      tdb.repo->updateSettings({{"activePieceId", id ? tq::Json(*id) : tq::Json()}});
    };
    d.recap = &recap;
    return d;
  }
  PracticeSessionStore session{sessionDeps()};
  // Members are built in declaration order: the session takes the address of `recap`, and this log
  // takes that of `session`, so the three must keep this order.
  MetronomeRunLog runs{{tdb.repo.get(), &session, &tdb.clock, events.fn(), {}}};
  std::unique_ptr<PracticeActivityWiring> wiring;
  void install() {
    PracticeActivityDeps deps;
    deps.store = &recap;
    deps.repository = tdb.repo.get();
    deps.makeTimer = timers.factory();
    wiring = std::make_unique<PracticeActivityWiring>(deps);
    setMetronomeRunLog(&runs);
  }
  // The log is registered through a global pointer, which must be cleared before `runs` is
  // destroyed or it would dangle into the next test.
  ~RunTest() override { setMetronomeRunLog(nullptr); }
  tq::Json sessions() { return tdb.database->getAllSync("SELECT s.*, p.title FROM sessions s LEFT JOIN pieces p ON p.id = s.piece_id"); }
};

TEST_F(RunTest, ASixMinuteRunLeavesOneSessionRowAndARecap) {
  install();
  noteMetronome({true, 80});
  clock().advance(1000);
  noteMetronome({true, 92});
  // 1 s plus 6 min less 1 s makes the 360 s expected below, so the tempo change neither restarts
  // nor splits the run, and its last tempo is stored.
  clock().advance(6 * MIN - 1000);
  noteMetronome({false, 92});
  const tq::Json rows = sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["duration_sec"], 360);
  EXPECT_EQ(rows[0]["bpm_reached"], 92);
  EXPECT_EQ(rows[0]["title"], "Practice");
  EXPECT_EQ(rows[0]["started_at"], now() - 6 * MIN);
  EXPECT_EQ((*events.last("practice_session_completed"))["duration_sec"], 360);

  clock().advance(10 * MIN);
  timers.fireAll();
  ASSERT_TRUE(recap.pending());
  EXPECT_EQ(recap.pending()->state, "first");  // no session started before the activity
  EXPECT_EQ(recap.pending()->minutes, 6);
  EXPECT_EQ(recap.pending()->activeSec, 360);
}

TEST_F(RunTest, ShortRunsAreNotLoggedAndARunOnTheSessionSongFoldsIntoIt) {
  noteMetronome({true, 80});  // nothing installed: nothing happens
  runs.changed({true, 80});
  clock().advance(59'000);
  runs.changed({false, 80});
  EXPECT_TRUE(sessions().empty());

  const db::Id song = tdb.repo->createPiece({QStringLiteral("Giant Steps"), {}, {}, 240});
  ASSERT_TRUE(session.start(song, std::string("Giant Steps")));
  runs.changed({true, 150});
  clock().advance(2 * MIN);
  runs.changed({false, 150});
  const tq::Json rows = sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["bpm_reached"], 150);
  // The two minutes become 120 seconds, followed by the tempo of 150; the single row above is the
  // session itself.
  EXPECT_EQ(tdb.row("SELECT label FROM session_events WHERE type = 'metronome'")["label"], "120|150");
}

TEST_F(RunTest, EndingASessionUnderARunningMetronomeFoldsTheRunInsteadOfLoggingItAgain) {
  const db::Id song = tdb.repo->createPiece({QStringLiteral("Giant Steps"), {}, {}, 240});
  ASSERT_TRUE(session.start(song, std::string("Giant Steps")));
  runs.changed({true, 120});
  clock().advance(1000);
  runs.changed({true, 132});
  clock().advance(6 * MIN - 1000);
  session.end();
  clock().advance(23'000);
  runs.changed({false, 132});
  tq::Json rows = sessions();
  ASSERT_EQ(rows.size(), 1u) << "the 23 s after the end are no row of their own";
  EXPECT_EQ(rows[0]["duration_sec"], 360);
  EXPECT_EQ(rows[0]["bpm_reached"], 132);
  EXPECT_EQ(tdb.row("SELECT label FROM session_events WHERE type = 'metronome'")["label"], "360|132");

  // The run goes on as a new one once the session is over: a long tail is logged on its own.
  runs.changed({true, 100});
  // This time the metronome is already on when the session starts, so the run spans time inside
  // the session and time after it.
  session.start(song, std::string("Giant Steps"));
  clock().advance(30'000);
  session.end();
  clock().advance(2 * MIN);
  runs.changed({false, 100});
  rows = sessions();
  EXPECT_EQ(rows.size(), 3u) << "the second session, then the two minutes after it";
  EXPECT_EQ(tdb.database->getAllSync("SELECT id FROM session_events WHERE type = 'metronome'").size(), 1u)
      << "a run of half a minute folds nothing";
}

}  // namespace
}  // namespace tq::journal::test
