/*
 * Runs restoreBackupInBackground and checks what the calling thread sees of it. backupOf parses a
 * small backup, start hands it over with callbacks that record into a Seen, and waitFor turns the
 * event loop until a result is there. The tests cover a full restore, the release of its rows,
 * writes made while it is under way, failures that must leave the database alone, and a database
 * destroyed before the answer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

#include "backup/backup.h"
#include "db/repository.h"
#include "db_testing/test_database.h"
#include "test_support/qt_app.h"

namespace tq::backup {
namespace {

using test_support::qtApp;

// Keys are the prefix and a count, so the first piece created here is id-1; two tests rely on that
// to make a row of the file meet a local one.
struct RestoreTarget : db::testing::TestDatabase {
  explicit RestoreTarget(const std::string& idPrefix = "id") : TestDatabase("restore", 1'772'870'700'000, idPrefix) {
    EXPECT_TRUE(opened);
  }
  db::Database& db() { return *database; }
};

// Both arguments are JSON text set into the file's frame as they stand, so settings may be an
// object or null.
std::shared_ptr<BackupFile> backupOf(const std::string& tables, const std::string& settings = "null") {
  ParseResult p = parseBackup(R"({"format":"tq-backup","schemaVersion":1,"tables":)" + tables +
                              R"(,"deviceLocal":{"settings":)" + settings + "}}");
  EXPECT_TRUE(p.ok) << p.reason;
  return std::make_shared<BackupFile>(std::move(p.backup));
}

// manyPieces(2) gives the rows p0 and p1; such ids cannot meet the id-1, id-2 keys of pieces
// created locally.
std::string manyPieces(int n) {
  std::string rows;
  for (int i = 0; i < n; ++i) rows += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","title":"T","created_at":1})";
  return R"({"pieces":[)" + rows + "]}";
}

// What the main thread saw of one background restore.
struct Seen {
  // Empty until the restore has answered, which is what waitFor watches.
  std::optional<RestoreResult> result;
  std::vector<double> progress;
  std::vector<std::string> changed;
  int hydrated = 0;
  bool allOnMain = true;
};

// The callbacks hold seen by reference, so it has to live until the restore has answered or can no
// longer do so.
void start(RestoreTarget& t, std::shared_ptr<BackupFile> backup, Seen& seen) {
  // The thread that calls start counts as the main one; a single callback elsewhere leaves
  // allOnMain false.
  QThread* main = QThread::currentThread();
  restoreBackupInBackground(
      t.db(), std::move(backup), {}, t.clock.nowMs(),
      [&seen, main] {
        ++seen.hydrated;
        seen.allOnMain &= QThread::currentThread() == main;
      },
      [&seen, main](double share) {
        seen.progress.push_back(share);
        seen.allOnMain &= QThread::currentThread() == main;
      },
      [&seen, main](RestoreResult r) {
        seen.result = std::move(r);
        seen.allOnMain &= QThread::currentThread() == main;
      });
}

void waitFor(const Seen& seen) {
  // Each turn without a result sleeps 1 ms, so a restore that never answers fails the test after a
  // minute or more instead of hanging it.
  for (int i = 0; i < 60'000 && !seen.result; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!seen.result) QThread::msleep(1);
  }
  ASSERT_TRUE(seen.result) << "the restore never answered";
}

TEST(BackgroundRestore, WritesTheRowsOffTheMainThreadAndAnswersThere) {
  qtApp();
  RestoreTarget t;
  Seen seen;
  auto sub = t.db().addDatabaseChangeListener([&](const db::DatabaseChangeEvent& e) { seen.changed.push_back(e.tableName); });
  start(t, backupOf(manyPieces(3000), R"({"weekly_goal_minutes":45})"), seen);
  EXPECT_FALSE(seen.result) << "answers later, on the main thread";
  waitFor(seen);
  ASSERT_TRUE(seen.result->ok) << seen.result->message;
  EXPECT_EQ(seen.result->counts.pieces, 3000);
  EXPECT_EQ(seen.result->result.inserted, 3000);
  EXPECT_TRUE(seen.result->result.settingsApplied);
  // Asked of the database itself, so the counts in the result are checked against rows really
  // stored.
  EXPECT_EQ(t.row("SELECT count(*) AS n FROM pieces")["n"], 3000);
  EXPECT_EQ(t.row("SELECT weekly_goal_minutes FROM settings")["weekly_goal_minutes"], 45);
  EXPECT_EQ(seen.hydrated, 1);
  EXPECT_TRUE(seen.allOnMain);
  ASSERT_FALSE(seen.progress.empty());
  EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
  EXPECT_EQ(seen.progress.back(), 1.0);
  // Screens hear of the restored tables once, after the whole restore.
  EXPECT_EQ(std::count(seen.changed.begin(), seen.changed.end(), "pieces"), 1);
  EXPECT_EQ(std::count(seen.changed.begin(), seen.changed.end(), "settings"), 1);
}

TEST(BackgroundRestore, LetsEachRowGoOnceWritten) {
  qtApp();
  RestoreTarget t;
  Seen seen;
  // The test keeps its own pointer so that it can look into the backup after the restore is done
  // with it.
  auto backup = backupOf(manyPieces(20));
  start(t, backup, seen);
  waitFor(seen);
  ASSERT_TRUE(seen.result->ok) << seen.result->message;
  // The list keeps its 20 places but each row has become null: rows are emptied in place, so the
  // backup no longer holds them afterwards.
  const tq::Json& rows = (*backup)["tables"]["pieces"];
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const tq::Json& row) { return row.is_null(); }));
}

TEST(BackgroundRestore, WritesMadeMeanwhileAreKept) {
  qtApp();
  RestoreTarget t;
  const db::Id edited = t.repo->createPiece({QString("Before")});
  Seen seen;
  start(t, backupOf(manyPieces(200)), seen);
  // Runs after start and before the event loop turns, so this insert falls between the start of
  // the restore and its answer.
  const db::Id mine = t.repo->createPiece({QString("Written during the restore")});
  // A transaction rolled back meanwhile stays undone.
  EXPECT_THROW(t.db().withTransactionSync([&] {
    t.db().runSync("UPDATE pieces SET title = 'Edited' WHERE id = ?", {edited});
    t.db().runSync("UPDATE pieces SET title = 'Undone' WHERE id = ?", {mine});
    throw std::runtime_error("rolled back");
  }), std::runtime_error);
  waitFor(seen);
  ASSERT_TRUE(seen.result->ok) << seen.result->message;
  EXPECT_EQ(t.row("SELECT title FROM pieces WHERE id = ?", {mine})["title"], "Written during the restore");
  EXPECT_EQ(t.row("SELECT title FROM pieces WHERE id = ?", {edited})["title"], "Before");
  // 200 rows from the file and the two created here.
  EXPECT_EQ(t.row("SELECT count(*) AS n FROM pieces")["n"], 202);
  EXPECT_EQ(seen.hydrated, 1);
}

TEST(BackgroundRestore, AWriteMeanwhileThatClashesWithTheRestoreKeepsTheDatabaseAsItIs) {
  qtApp();
  RestoreTarget t;
  Seen seen;
  start(t, backupOf(R"({"pieces":[{"id":"id-1","title":"From the file","created_at":1},{"id":"other","title":"T","created_at":1}]})"), seen);
  const db::Id mine = t.repo->createPiece({QString("Mine")});  // id-1, as a row of the file
  ASSERT_EQ(mine, "id-1");
  waitFor(seen);
  EXPECT_FALSE(seen.result->ok);
  EXPECT_NE(seen.result->message.find("UNIQUE"), std::string::npos) << seen.result->message;
  EXPECT_EQ(seen.hydrated, 0);
  EXPECT_EQ(t.row("SELECT title FROM pieces WHERE id = 'id-1'")["title"], "Mine");
  // The row "other" clashes with nothing and is missing all the same: the file goes in whole or
  // not at all.
  EXPECT_EQ(t.row("SELECT count(*) AS n FROM pieces")["n"], 1);
}

TEST(BackgroundRestore, AFailingStatementLeavesTheDatabaseAsItWas) {
  qtApp();
  RestoreTarget t;
  t.repo->createPiece({QString("Kept")});
  // Comparing whole images covers the other tables too, not only pieces.
  const db::Bytes before = t.db().exportImage();
  Seen seen;
  // The second piece is new and lacks its title: its insert fails after the first row was written.
  start(t, backupOf(R"({"pieces":[{"id":"id-1","title":"Changed"},{"id":"fresh","composer":"X"}]})"), seen);
  waitFor(seen);
  EXPECT_FALSE(seen.result->ok);
  EXPECT_NE(seen.result->message.find("NOT NULL"), std::string::npos) << seen.result->message;
  EXPECT_EQ(seen.hydrated, 0);
  EXPECT_EQ(t.db().exportImage(), before);
}

TEST(BackgroundRestore, NothingAnswersOnceTheDatabaseIsGone) {
  qtApp();
  Seen seen;
  {
    // t is destroyed at the end of this block, when the restore may still be running; seen lives
    // outside it to show a late callback.
    RestoreTarget t;
    start(t, backupOf(manyPieces(50)), seen);
  }
  for (int i = 0; i < 200; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  // Waits out work still in the pool; the loop then turns once more, so that whatever this work
  // queued for the main thread would arrive before the checks.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_FALSE(seen.result);
  EXPECT_EQ(seen.hydrated, 0);
}

}  // namespace
}  // namespace tq::backup
