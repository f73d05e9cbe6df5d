/*
 * Runs the practice session store through start, pause, end and restart, with a test database, a
 * clock moved by hand and recorded events. The outcome is read from several places that have to
 * agree: the session's row and its events, the active song, and the record kept in storage for a
 * restart. Tests that look at a row take the session id from the state before they end the
 * session, because ending clears it. A restart is played by building a second store from the same
 * dependencies and calling hydrate() on it.
 */
#include "journal/practice_session.h"

#include "db/repository.h"
#include "fixture.h"

namespace tq::journal::test {
namespace {

// Creates two ordinary songs and the catch-all piece titled "Practice", which start() refuses.
struct SessionTest : JournalFixture {
  SessionTest() {
    song = tdb.repo->createPiece({QStringLiteral("Nardis"), {}, {}, 140});
    other = tdb.repo->createPiece({QStringLiteral("Solar"), {}, {}, 140});
    practice = tdb.repo->createPiece({QStringLiteral("Practice"), {}, {}, {}});
  }
  // A second store made from this shares the repository, storage and clock of the first, so it
  // finds what the first one left behind.
  PracticeSessionDeps deps() {
    PracticeSessionDeps d;
    d.repository = tdb.repo.get();
    d.storage = storage.get();
    d.clock = &tdb.clock;
    d.track = events.fn();
    d.setActivePiece = [this](const std::optional<std::string>& id) { activePiece = id; };
    d.activePieceId = [this] { return activePiece; };
    d.noteSessionForActivation = [this] { ++activations; };
    d.recap = &recap;
    return d;
  }
  tq::Json session(const std::string& id) { return tdb.row("SELECT * FROM sessions WHERE id = ?", {id}); }
  // The clock stands still between calls, so two events can carry the same time; rowid then keeps
  // them in the order they were written.
  std::vector<std::string> eventTypes(const std::string& id) {
    std::vector<std::string> out;
    for (const auto& r : tdb.database->getAllSync("SELECT type FROM session_events WHERE session_id = ? ORDER BY at, rowid", {id}))
      out.push_back(r["type"].get<std::string>());
    return out;
  }
  db::Id song, other, practice;
  // Starts with a value no song has, so a test can see that the store cleared it even when no
  // session ever ran.
  std::optional<std::string> activePiece = std::string("stale");
  int activations = 0;
  SessionRecapStore recap{{tdb.database.get(), nullptr, &tdb.clock, events.fn()}};
  // Declared last because deps() hands out pointers and callbacks to the members above; it is also
  // destroyed before them.
  PracticeSessionStore store{deps()};
};

// Of 25 minutes on the clock, the 5 between the two toggles are paused, which leaves 20 minutes or
// 1200 seconds.
TEST_F(SessionTest, PausesAreLeftOutOfTheDuration) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string id = *store.state().sessionId;
  EXPECT_EQ(activePiece, song);
  EXPECT_EQ(tdb.repo->getActivePracticeSession()->sessionId, id);
  clock().advance(10 * MIN);
  store.togglePause();
  clock().advance(5 * MIN);
  store.togglePause();
  clock().advance(10 * MIN);
  EXPECT_EQ(store.elapsedMs(), 20 * MIN);
  store.end();
  EXPECT_EQ(session(id)["duration_sec"], 1200);
  EXPECT_EQ(eventTypes(id), (std::vector<std::string>{"start", "pause", "resume", "end"}));
  EXPECT_EQ((*events.last("practice_session_completed"))["duration_sec"], 1200);
  EXPECT_EQ(activations, 1);
  EXPECT_FALSE(activePiece);
  EXPECT_FALSE(tdb.repo->getActivePracticeSession());
  EXPECT_FALSE(storage->get("tq.practiceSession"));
}

// No resume comes before the end, so the open pause of 7 minutes has to be closed by end() itself:
// 600 seconds remain of 17 minutes.
TEST_F(SessionTest, EndingWhilePausedLeavesTheRunningPauseOut) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string id = *store.state().sessionId;
  clock().advance(10 * MIN);
  store.togglePause();
  clock().advance(7 * MIN);
  store.end();
  EXPECT_EQ(session(id)["duration_sec"], 600);
  EXPECT_EQ((*events.last("practice_session_completed"))["duration_sec"], 600);
}

TEST_F(SessionTest, ASecondSongEndsTheFirstAndClosesTheActivity) {
  recap.engine("click", true);
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string first = *store.state().sessionId;
  clock().advance(6 * MIN);
  // Starting another song needs no end() before it: the first session is closed at its 6 minutes,
  // and a new row is opened whose duration stays null while it runs.
  ASSERT_TRUE(store.start(other, std::string("Solar")));
  EXPECT_EQ(session(first)["duration_sec"], 360);
  EXPECT_NE(*store.state().sessionId, first);
  EXPECT_TRUE(session(*store.state().sessionId)["duration_sec"].is_null());
  EXPECT_TRUE(recap.pending());
  EXPECT_FALSE(recap.activity());  // the metronome's later stop starts nothing
  recap.engine("click", false);
  EXPECT_FALSE(recap.activity());
}

TEST_F(SessionTest, TheCatchAllSongIsRefusedAfterTheRunningSessionEnded) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string first = *store.state().sessionId;
  clock().advance(MIN);
  // The refusal comes after the running session was ended, so a false result does not mean that
  // nothing changed. No row is written for the refused song.
  EXPECT_FALSE(store.start(practice, std::string("Practice")));
  EXPECT_EQ(session(first)["duration_sec"], 60);
  EXPECT_FALSE(store.state().sessionId);
  EXPECT_FALSE(activePiece);
  EXPECT_EQ(tdb.row("SELECT COUNT(*) AS n FROM sessions")["n"], 1);
}

// There is nothing to complete, so no event is sent, but the active song is cleared all the same.
TEST_F(SessionTest, EndWithoutASessionStillClearsTheActiveSong) {
  store.end();
  EXPECT_FALSE(activePiece);
  EXPECT_EQ(events.count("practice_session_completed"), 0);
}

TEST_F(SessionTest, AnEndFromAPlanLeavesTheActivityOpen) {
  recap.engine("click", true);
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  clock().advance(6 * MIN);
  // The second argument marks an end that comes from a plan: the activity goes on and no recap
  // becomes pending, unlike when a second song takes over.
  store.end(std::nullopt, true);
  EXPECT_TRUE(recap.activity());
  EXPECT_FALSE(recap.pending());
}

TEST_F(SessionTest, ARunningSessionComesBackAfterARestart) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string id = *store.state().sessionId;
  clock().advance(MIN);
  store.togglePause();
  // Clears what hydrate() has to restore, so the checks below cannot pass on values left by the
  // first store.
  tdb.repo->setActivePracticeSession(std::nullopt);
  activePiece.reset();
  clock().advance(30 * MIN);
  // The new title shows that hydrate() reads it from the song and does not reuse the one given at
  // the start.
  tdb.repo->updatePiece(song, {{"title", "Nardis (live)"}});
  PracticeSessionStore again{deps()};
  again.hydrate();
  EXPECT_TRUE(again.hydrated());
  EXPECT_EQ(again.state().sessionId, id);
  EXPECT_EQ(again.state().pieceTitle, "Nardis (live)");
  EXPECT_TRUE(again.paused());
  EXPECT_EQ(again.elapsedMs(), MIN);  // the time closed counts as paused
  EXPECT_EQ(activePiece, song);
  EXPECT_EQ(tdb.repo->getActivePracticeSession()->sessionId, id);
}

TEST_F(SessionTest, AStaleSessionEndsAtItsLastSignOfLife) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string id = *store.state().sessionId;
  clock().advance(20 * MIN);
  store.togglePause();  // the last event
  // After 13 hours the session is too old to resume, whereas the 30 minutes of the test above were
  // not. It ends at the pause, 20 minutes in, not at the time of the restart.
  clock().advance(13 * 3'600'000LL);
  // Emptied so that the check below sees only what hydrate() sends, which is nothing.
  events.sent.clear();
  PracticeSessionStore again{deps()};
  again.hydrate();
  EXPECT_FALSE(again.state().sessionId);
  EXPECT_EQ(session(id)["duration_sec"], 1200);
  EXPECT_FALSE(activePiece);
  EXPECT_FALSE(storage->get("tq.practiceSession"));
  EXPECT_TRUE(events.sent.empty());
  EXPECT_FALSE(recap.pending());
}

TEST_F(SessionTest, ARecordWithoutItsStartStampIsClosedAsStale) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string id = *store.state().sessionId;
  clock().advance(5 * MIN);
  store.togglePause();
  // The session is just 5 minutes old here, so it is the missing start time, not its age, that
  // closes it. The duration again runs to the last event: 300 seconds, without the minute that
  // follows.
  ASSERT_TRUE(storage->set("tq.practiceSession",
                           QString::fromStdString(R"({"sessionId":")" + id + R"(","pieceId":")" + song + R"(","startedAt":null})")));
  clock().advance(MIN);
  PracticeSessionStore again{deps()};
  again.hydrate();
  EXPECT_FALSE(again.state().sessionId);
  EXPECT_EQ(session(id)["duration_sec"], 300);
  EXPECT_FALSE(storage->get("tq.practiceSession"));
}

TEST_F(SessionTest, InconsistentRecordsAreDropped) {
  ASSERT_TRUE(store.start(song, std::string("Nardis")));
  const std::string id = *store.state().sessionId;
  // A complete record that would be accepted if its row were still open; the clock has not moved,
  // so now() is also the start time.
  const std::string rec = R"({"sessionId":")" + id + R"(","pieceId":")" + song + R"(","startedAt":)" +
                          std::to_string(now()) + "}";
  store.end();
  // The three cases are a session that has already ended, text that is not JSON, and a record
  // without a session id. In each, hydrate() still finishes and removes the record, so the next
  // start does not meet it again.
  for (const std::string& text : {rec /* the row was ended */, std::string("{oops"), std::string(R"({"pieceId":"x"})")}) {
    ASSERT_TRUE(storage->set("tq.practiceSession", QString::fromStdString(text)));
    PracticeSessionStore again{deps()};
    again.hydrate();
    EXPECT_TRUE(again.hydrated());
    EXPECT_FALSE(again.state().sessionId) << text;
    EXPECT_FALSE(storage->get("tq.practiceSession")) << text;
  }
}

}  // namespace
}  // namespace tq::journal::test
