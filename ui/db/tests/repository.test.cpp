/*
 * Checks the repository's writes by reading the tables back with plain SQL, on a fresh database
 * for each test. SetUp must load the database before the Repository is built on it, and the
 * fixture collects the tracking events that the repository passes to its callback. Several tests
 * first start a practice session and make it the active one, because changes to its song are then
 * also noted in the session_events timeline. The fake clock stands still unless a test moves it,
 * so stored times can be compared exactly.
 */
#include <gtest/gtest.h>

#include "db/repository.h"
#include "test_support.h"

namespace tq::db {
namespace {

struct Repo : ::testing::Test {
  // Member order matters: h opens the folder of dir, and repo refers to both h's database and
  // tracked. Being last, repo is destroyed first.
  test::TempDir dir;
  test::Harness h{dir.path()};
  std::vector<std::pair<std::string, tq::Json>> tracked;
  std::unique_ptr<Repository> repo;
  void SetUp() override {
    ASSERT_TRUE(h.db->preloadWebDb().ok());
    repo = std::make_unique<Repository>(*h.db, [this](const std::string& e, const tq::Json& p) { tracked.emplace_back(e, p); });
  }
  // Returns the first match, so calls without a WHERE clause rely on the table holding a single
  // row at that point.
  Row row(const std::string& sql, const Params& p = {}) { return h.db->getFirstSync(sql, p).value(); }
  // Sorted by rowid, not by `at`: events written while the clock stands still share one time, and
  // the rowid still gives their order of insertion.
  Rows events(const Id& session) {
    return h.db->getAllSync("SELECT type, ref_table, ref_id, label, at FROM session_events WHERE session_id = ? ORDER BY rowid", {session});
  }
  // Starting a session and making it the active one are separate calls. Tests that expect changes
  // to show up in the timeline need both.
  Id runningSession(const Id& piece) {
    Id s = repo->startPracticeSession(piece).value();
    repo->setActivePracticeSession(ActivePracticeSession{s, piece});
    return s;
  }
};

TEST_F(Repo, CreatePieceAppliesDefaultsAndStamps) {
  // A title of blanks counts as no title and gets the default.
  Id id = repo->createPiece({QString("   ")});
  Row p = row("SELECT * FROM pieces WHERE id = ?", {id});
  EXPECT_EQ(p["title"], "Senza titolo");
  EXPECT_EQ(p["target_bpm"], 120);
  EXPECT_EQ(p["phase"], "memorization");
  EXPECT_EQ(p["study_level"], 0);
  EXPECT_TRUE(p["composer"].is_null());
  EXPECT_EQ(p["created_at"], h.clock.nowMs());
  EXPECT_EQ(p["updated_at"], h.clock.nowMs());
  EXPECT_EQ(p["version"], 0);
  EXPECT_EQ(p["is_dirty"], 1);
  // Clears the flag set by the creation, so that the checks below show which later call sets it
  // again.
  h.db->runSync("UPDATE pieces SET is_dirty = 0");
  h.clock.advance(10);
  repo->touchOpened(id);
  EXPECT_EQ(row("SELECT is_dirty FROM pieces")["is_dirty"], 0);  // opening is local, never dirty
  repo->archivePiece(id);
  Row a = row("SELECT * FROM pieces");
  EXPECT_EQ(a["archived_at"], h.clock.nowMs());
  EXPECT_EQ(a["is_dirty"], 1);
  // Archiving marks the row dirty but leaves its version at 0, so a local change is not a new
  // version.
  EXPECT_EQ(a["version"], 0);
}

TEST_F(Repo, PatchesNameColumnsByKeyAndRefuseUnknownKeys) {
  Id id = repo->createPiece({QString("Song")});
  repo->updatePiece(id, Patch{{"targetBpm", 140}, {"composer", "Someone"}});
  EXPECT_EQ(row("SELECT target_bpm FROM pieces")["target_bpm"], 140);
  // Column names cannot be bound as SQL parameters, so a patch key has to match a known column
  // before it becomes part of the statement. This key would otherwise set the title as well, which
  // the last check rules out.
  EXPECT_THROW(repo->updatePiece(id, Patch{{"title = 'x', phase", "y"}}), std::invalid_argument);
  // A known key is not enough: a JSON object is refused as a value for a column.
  EXPECT_THROW(repo->updatePiece(id, Patch{{"notes", tq::Json::object()}}), std::invalid_argument);
  EXPECT_EQ(row("SELECT title FROM pieces")["title"], "Song");
}

TEST_F(Repo, NoteEventsCutLongTextsAndEachNoteIsItsOwnEvent) {
  Id piece = repo->createPiece({QString("Song")});
  Id s = runningSession(piece);
  const QString body = QString(100, QChar(0x00e9));  // 100 UTF-16 units
  repo->createPieceNote(piece, body);
  repo->createPieceNote(piece, body);
  // A blank note returns nothing and leaves no trace, neither a row nor an event, as the counts of
  // 2 and 3 below confirm.
  EXPECT_FALSE(repo->createPieceNote(piece, "   "));
  Rows ev = events(s);
  ASSERT_EQ(ev.size(), 3u);  // start, note, note
  // The label is cut to 80 UTF-16 units: 79 letters and the ellipsis. The letter é takes two bytes
  // in UTF-8, so a cut by bytes would come out shorter.
  EXPECT_EQ(QString::fromStdString(ev[1]["label"]), QString(79, QChar(0x00e9)) + QString::fromUtf8("…"));
  EXPECT_NE(ev[1]["ref_id"], ev[2]["ref_id"]);
  EXPECT_EQ(h.db->getAllSync("SELECT id FROM piece_notes").size(), 2u);
}

TEST_F(Repo, RepeatedTempoIsLoggedOnceInTheTimeline) {
  Id piece = repo->createPiece({QString("Song")});
  Id s = runningSession(piece);
  // A tempo is compared with the last one in the timeline, not with all earlier ones. 120, 120,
  // 125, 120 gives the events 120, 125, 120, while each call still adds its row to bpm_progress.
  for (long long bpm : {120, 120, 125, 120}) repo->logBpm(piece, bpm);
  // A silent log skips the timeline but still adds the fifth progress row and sets the song's
  // current tempo to 130.
  repo->logBpm(piece, 130, std::nullopt, /*silentEvent=*/true);
  EXPECT_EQ(h.db->getAllSync("SELECT id FROM bpm_progress").size(), 5u);
  std::vector<std::string> labels;
  for (const Row& e : events(s))
    if (e["type"] == "bpm") labels.push_back(e["label"]);
  EXPECT_EQ(labels, (std::vector<std::string>{"120", "125", "120"}));
  EXPECT_EQ(row("SELECT current_bpm FROM pieces")["current_bpm"], 130);
}

TEST_F(Repo, PhaseChangesOfTheRunningSongAreNoted) {
  Id piece = repo->createPiece({QString("Song")});
  Id s = runningSession(piece);
  // 4.4 already gives the phase speeding-up, so going on to 5 stores the new level without a
  // second event. The timeline holds the start and one phase change.
  repo->setStudyLevel(piece, 4.4);
  repo->setStudyLevel(piece, 5);  // same phase: no event
  Row p = row("SELECT phase, study_level FROM pieces");
  EXPECT_EQ(p["phase"], "speeding-up");
  EXPECT_EQ(p["study_level"], 5);
  Rows ev = events(s);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1]["type"], "phase");
  EXPECT_EQ(ev[1]["label"], "speeding-up");
  EXPECT_EQ(ev[1]["ref_table"], "pieces");
}

TEST_F(Repo, EndingASessionCountsPausesAndGathersTakes) {
  Id piece = repo->createPiece({QString("Song")});
  const std::int64_t t0 = h.clock.nowMs();
  Id s = repo->startPracticeSession(piece).value();
  h.clock.advance(5 * 60'000);
  // Logged with neither a song nor a session. Ending the session claims it, because it was made 5
  // minutes into the 10 that the session lasted.
  Id take = repo->logRecording({"Take 1", 0, 12.5, "opfs://Documents/recordings/t.webm"});
  repo->endPracticeSession(s, t0 + 10 * 60'000, 120'000);
  // 10 minutes are 600 s, less 120 s of pauses: 480 s.
  EXPECT_EQ(row("SELECT duration_sec FROM sessions")["duration_sec"], 480);
  EXPECT_EQ(row("SELECT session_id FROM recordings WHERE id = ?", {take})["session_id"], s);
  // Ending a session twice must change nothing: the later time is ignored and no second 'end'
  // event is written.
  repo->endPracticeSession(s, t0 + 20 * 60'000);
  EXPECT_EQ(row("SELECT duration_sec FROM sessions")["duration_sec"], 480);
  EXPECT_EQ(h.db->getAllSync("SELECT id FROM session_events WHERE type = 'end'").size(), 1u);
  EXPECT_FALSE(repo->startPracticeSession("missing"));
  Id practice = repo->createPiece({QString("Practice")});
  // A song titled "Practice" cannot start a session, just like an id that does not exist.
  EXPECT_FALSE(repo->startPracticeSession(practice));
}

TEST_F(Repo, StaleSessionsEndAtTheirLastTrace) {
  Id piece = repo->createPiece({QString("Song")});
  const std::int64_t t0 = h.clock.nowMs();
  Id s = repo->startPracticeSession(piece).value();
  repo->logSessionEvent({s, piece, std::nullopt, t0 + 20 * 60'000, "pause"});
  h.clock.advance(25 * 60'000);
  repo->logRecording({"Late", 0, 3, "f", piece, std::nullopt, s});
  // The traces are a pause event at 20 minutes and a take at 25, so the session ends at the later
  // one, 25 minutes after its start. The 99 minutes of pause are cut to those 25, which gives a
  // duration of 0 and not a negative one.
  repo->finalizeStaleSession(s, 99 * 60'000);  // a pause longer than the session is cut to it
  Row ended = row("SELECT duration_sec FROM sessions");
  EXPECT_EQ(ended["duration_sec"], 0);
  EXPECT_EQ(row("SELECT MAX(at) AS at FROM session_events WHERE type = 'end'")["at"], t0 + 25 * 60'000);
}

TEST_F(Repo, MetronomeRunsKeepTheHighestTempo) {
  Id piece = repo->createPiece({QString("Song")});
  Id s = repo->startPracticeSession(piece).value();
  // Puts a higher tempo in place than the first run reaches. The run to 120 must leave 130 alone,
  // and the run to 140 must raise it; the first run is still noted in the timeline.
  h.db->runSync("UPDATE sessions SET bpm_reached = 130");
  repo->foldMetronomeRun(s, 95, 120);
  EXPECT_EQ(row("SELECT label FROM session_events WHERE type = 'metronome'")["label"], "95|120");
  EXPECT_EQ(row("SELECT bpm_reached FROM sessions")["bpm_reached"], 130);
  repo->foldMetronomeRun(s, 10.5, 140);
  EXPECT_EQ(row("SELECT bpm_reached FROM sessions")["bpm_reached"], 140);
}

TEST_F(Repo, OrdersOfScoresAndPlans) {
  Id a = repo->createScore({"pdf", std::nullopt, "a.pdf", "opfs://Documents/a.pdf"});
  Id b = repo->createScore({"pdf", QString(" "), "b.pdf", "opfs://Documents/b.pdf"});
  Id c = repo->createScore({"pdf", QString("C"), "c.pdf", "opfs://Documents/c.pdf"});
  const long long oa = row("SELECT sort_order FROM scores WHERE id = ?", {a})["sort_order"];
  const long long ob = row("SELECT sort_order FROM scores WHERE id = ?", {b})["sort_order"];
  const long long oc = row("SELECT sort_order FROM scores WHERE id = ?", {c})["sort_order"];
  // New scores go to the end of their list, so the order numbers rise. Session plans below go to
  // the front instead, counting down 0, -1, -2.
  EXPECT_LT(oa, ob);
  EXPECT_LT(ob, oc);
  // A blank title falls back to the file name on creation, but to the fixed word "Score" on a
  // rename.
  EXPECT_EQ(row("SELECT title FROM scores WHERE id = ?", {b})["title"], "b.pdf");
  repo->renameScore(c, "  ");
  EXPECT_EQ(row("SELECT title FROM scores WHERE id = ?", {c})["title"], "Score");

  Id p0 = repo->createSessionPlan(std::nullopt);
  Id p1 = repo->createSessionPlan(QString("Two"));
  Id p2 = repo->createSessionPlan(QString("Three"), {tq::Json{{"kind", "warmup"}, {"minutes", 500}}});
  EXPECT_EQ(row("SELECT sort_order FROM session_plans WHERE id = ?", {p0})["sort_order"], 0);
  EXPECT_EQ(row("SELECT sort_order FROM session_plans WHERE id = ?", {p1})["sort_order"], -1);
  EXPECT_EQ(row("SELECT sort_order FROM session_plans WHERE id = ?", {p2})["sort_order"], -2);
  auto plan = repo->getSessionPlan(p2);
  ASSERT_TRUE(plan);
  // The 500 minutes asked for are cut to 240 for a block.
  EXPECT_EQ(plan->blocks.at(0)["minutes"], 240);
  EXPECT_EQ(repo->getSessionPlan(p0)->name, "Session plan");
  repo->softDeleteSessionPlan(p0);
  EXPECT_FALSE(repo->getSessionPlan(p0));
}

TEST_F(Repo, TasksDefaultToAWeekAndRollOver) {
  Id t = repo->createTask({});
  Row task = row("SELECT * FROM tasks");
  EXPECT_EQ(task["title"], "Homework");
  // 604,800,000 ms are 7 x 24 hours.
  EXPECT_EQ(task["range_end"].get<long long>() - task["range_start"].get<long long>(), 604'800'000);
  Id done = repo->createTask({QString("Done")});
  repo->toggleTask(done, false);
  Id student = repo->createTask({QString("Student's")});
  repo->updateTask(student, Patch{{"studentId", "s1"}});
  // Three outcomes in one call: the toggled task is archived, the open one gets 42 as its new end,
  // and the task with a student id is left as it was.
  repo->rolloverTasks(42);
  EXPECT_FALSE(row("SELECT archived_at FROM tasks WHERE id = ?", {done})["archived_at"].is_null());
  EXPECT_EQ(row("SELECT range_end FROM tasks WHERE id = ?", {t})["range_end"], 42);
  Row other = row("SELECT archived_at, range_end FROM tasks WHERE id = ?", {student});
  EXPECT_TRUE(other["archived_at"].is_null());
  EXPECT_NE(other["range_end"], 42);
}

TEST_F(Repo, BackingImportsReportTheirFormat) {
  struct Case { const char* file; const char* format; };
  // The format is the lower-cased part after the dot, or the whole name if there is no dot, which
  // is how "demo" becomes its own format. Endings of up to four characters are passed on here,
  // while the longer "flac2024" and "README" are reported as other.
  const Case cases[] = {{"Song.MP3", "mp3"}, {"track.flac2024", "other"}, {"demo", "demo"}, {"README", "other"}};
  for (const Case& c : cases) repo->createBacking({std::nullopt, c.file, "opfs://Documents/x"});
  ASSERT_EQ(tracked.size(), 4u);
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    EXPECT_EQ(tracked[i].first, "backing_imported");
    EXPECT_EQ(tracked[i].second["format"], cases[i].format) << cases[i].file;
    EXPECT_EQ(tracked[i].second["source"], "file");
  }
}

TEST_F(Repo, BulkTakeDeletionIsOneTransactionWithOneTime) {
  std::vector<Id> ids;
  for (int i = 0; i < 450; ++i) ids.push_back(repo->logRecording({"T", 0, 1, "f"}));
  repo->upsertBackingSettings(ids[7], Patch{{"speedPercent", 80}});
  int statements = 0;
  // Adds 1 for each change event on recordings. The same deletion also touches backing_settings,
  // and those events must not count.
  auto sub = h.db->addDatabaseChangeListener([&](const DatabaseChangeEvent& e) { statements += e.tableName == "recordings"; });
  h.clock.advance(1000);
  repo->softDeleteRecordings(ids);
  EXPECT_EQ(statements, 3);  // batches of 200, 200 and 50
  Row r = row("SELECT COUNT(*) AS n, MIN(deleted_at) AS lo, MAX(deleted_at) AS hi FROM recordings");
  EXPECT_EQ(r["n"], 450);
  EXPECT_EQ(r["lo"], r["hi"]);
  // The settings stored for one of the takes are deleted along with it.
  EXPECT_FALSE(row("SELECT deleted_at FROM backing_settings")["deleted_at"].is_null());
}

TEST_F(Repo, CurrentProjectAndSong) {
  Id dead = repo->createProject({QString("Old")});
  Id live = repo->createProject({});
  EXPECT_EQ(row("SELECT title FROM projects WHERE id = ?", {live})["title"], "Untitled project");
  Id older = repo->logRecording({"a", 0, 1, "f"});
  repo->assignRecordingToProject(older, live);
  // The current project is that of the newest take, so the two takes need different times.
  h.clock.advance(1000);
  Id newer = repo->logRecording({"b", 0, 1, "f"});
  repo->assignRecordingToProject(newer, dead);
  EXPECT_EQ(repo->resolveCurrentProject(), dead);
  repo->softDeleteProject(dead);
  repo->assignRecordingToProject(newer, dead);  // still pointing at the deleted project
  // With the newest take on a deleted project the answer is none. It does not fall back to the
  // live project of the older take.
  EXPECT_FALSE(repo->resolveCurrentProject());

  Id practice = repo->createPiece({QString("Practice")});
  repo->updateSettings(Patch{{"activePieceId", practice}});
  // The "Practice" song that cannot start a session does not count as the current song either,
  // even when the settings point to it.
  EXPECT_FALSE(repo->resolveCurrentSong());
  Id song = repo->createPiece({QString("Real")});
  repo->updateSettings(Patch{{"activePieceId", song}});
  EXPECT_EQ(repo->resolveCurrentSong(), song);
}

TEST_F(Repo, SharedPreferencesStampTheirOwnTime) {
  h.clock.advance(50);
  repo->updateSettings(Patch{{"haptics", 1}});
  // haptics is not a shared preference, so its change leaves the shared time at 0 although the
  // clock has moved. weeklyGoalDays is one and sets both times.
  EXPECT_EQ(row("SELECT shared_updated_at FROM settings")["shared_updated_at"], 0);
  h.clock.advance(50);
  repo->updateSettings(Patch{{"weeklyGoalDays", 3}});
  Row s = row("SELECT shared_updated_at, updated_at FROM settings");
  EXPECT_EQ(s["shared_updated_at"], h.clock.nowMs());
  EXPECT_EQ(s["updated_at"], h.clock.nowMs());
  auto keyed = repo->getSettings();
  ASSERT_TRUE(keyed);
  EXPECT_EQ((*keyed)["weeklyGoalDays"], 3);
  EXPECT_FALSE(keyed->contains("streakLastLen"));
}

TEST_F(Repo, DeletingASongCascadesSoftlyAndDetachesTakes) {
  Id piece = repo->createPiece({QString("Song")});
  repo->logBpm(piece, 100);
  Id section = repo->createPieceSection(piece, "Intro").value();
  EXPECT_EQ(repo->createPieceSection(piece, "Verse").has_value(), true);
  // Sections are numbered from 0 within the song: Intro gets 0 and Verse gets 1.
  EXPECT_EQ(row("SELECT MAX(sort_order) AS m FROM piece_sections")["m"], 1);
  repo->createPieceNote(piece, "note", section);
  Id take = repo->logRecording({"t", 0, 1, "f", piece, section});
  repo->softDeletePiece(piece);
  for (const char* t : {"pieces", "bpm_progress", "piece_notes", "piece_sections"})
    EXPECT_EQ(h.db->getAllSync(std::string("SELECT id FROM ") + t + " WHERE deleted_at IS NULL").size(), 0u) << t;
  Row r = row("SELECT piece_id, deleted_at FROM recordings WHERE id = ?", {take});
  // The song's tempos, notes and sections are marked deleted with it, but a take outlives its song
  // and merely loses the link.
  EXPECT_TRUE(r["piece_id"].is_null());
  EXPECT_TRUE(r["deleted_at"].is_null());
}

TEST_F(Repo, ATakeWithoutItsRequiredFieldsThrowsAndWritesNothing) {
  // The table itself refuses the row, so the rule holds for SQL that goes around the repository
  // too.
  EXPECT_THROW(h.db->runSync("INSERT INTO recordings (id, created_at, updated_at) VALUES ('x', 1, 1)"), DbError);
  EXPECT_TRUE(h.db->getAllSync("SELECT id FROM recordings").empty());
  Id clicked = repo->logRecording({"t", 90, 1, "f"});
  // The empty braces leave the optional fields unset to reach the origin in last place. This take
  // has 0 where the one above has 90, yet must also be stored with with_click set.
  Id score = repo->logRecording({"t", 0, 1, "f", {}, {}, {}, {}, {}, {}, {}, {}, {}, std::string("score")});
  EXPECT_EQ(row("SELECT with_click FROM recordings WHERE id = ?", {clicked})["with_click"], 1);
  EXPECT_EQ(row("SELECT with_click FROM recordings WHERE id = ?", {score})["with_click"], 1);
  EXPECT_EQ(row("SELECT origin FROM recordings WHERE id = ?", {clicked})["origin"], "rec");
}

}  // namespace
}  // namespace tq::db
