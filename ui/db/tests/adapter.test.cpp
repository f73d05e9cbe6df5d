/*
 * Checks the database adapter: which change events a statement raises, how transactions nest and
 * roll back, how values are bound, and what new ids look like. The event and transaction tests
 * share Fixture, which opens a database on fake timers and records the table name of each event.
 * Writes schedule a save on those timers, so a test moves time with h.advance(400) to let it run
 * and reads pending() or the store's save count to see it. Each test starts from its own temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "test_support.h"

namespace tq::db {
namespace {

using test::Harness;
using test::TempDir;

struct Fixture : ::testing::Test {
  TempDir dir;
  Harness h{dir.path()};
  // Declared before sub because the listener writes here: members are destroyed in reverse order,
  // so the subscription goes first.
  std::vector<std::string> events;
  ChangeSubscription sub;
  void SetUp() override {
    ASSERT_TRUE(h.db->preloadWebDb().ok());
    // Lets the save scheduled by opening run, so the tests start with no pending timer and can
    // count from zero.
    h.advance(400);
    sub = h.db->addDatabaseChangeListener([this](const DatabaseChangeEvent& e) {
      EXPECT_EQ(e.databaseName, "selmarin.db");
      EXPECT_EQ(e.rowId, 0);
      events.push_back(e.tableName);
    });
  }
};

using ChangeEvents = Fixture;

TEST_F(ChangeEvents, NameTheTableTheStatementWrites) {
  // This write's timer is still pending when the first case runs, and that case expects a count of
  // 1: a second write does not add a second timer.
  h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('a', 'x', 1, 1)");
  struct Case { const char* sql; std::vector<std::string> tables; };
  const std::vector<Case> cases = {
      {"  insert into pieces (id, title, created_at, updated_at) VALUES ('b', 'x', 1, 1)", {"pieces"}},
      {"INSERT OR REPLACE INTO \"pieces\" (id, title, created_at, updated_at) VALUES ('c', 'x', 1, 1)", {"pieces"}},
      {"UPDATE OR IGNORE [pieces] SET title = 'y'", {"pieces"}},
      {"update `session_events` set label = 'z'", {"session_events"}},
      {"UPDATE pieces SET title = 'q' WHERE id = 'nobody'", {"pieces"}},  // no row changed: still an event
      {"DELETE FROM 'bpm_progress' WHERE 0", {"bpm_progress"}},
      {"REPLACE INTO projects (id, title, created_at, updated_at) VALUES ('p', 't', 1, 1)", {"projects"}},
      {"SELECT * FROM pieces", {}},
  };
  for (const Case& c : cases) {
    events.clear();
    h.db->runSync(c.sql);
    // Compares the whole list, so a table named twice or an extra event fails as well.
    EXPECT_EQ(events, c.tables) << c.sql;
    EXPECT_EQ(h.timers.pending(), c.tables.empty() ? 0u : 1u) << c.sql;
    // Fires this case's save so that the final SELECT can expect 0 pending timers.
    h.advance(400);
  }
}

TEST_F(ChangeEvents, AWriteThatNamesNoTableReachesEveryDeclaredTable) {
  h.db->runSync("WITH x AS (SELECT 1) SELECT * FROM x");
  EXPECT_TRUE(events.empty());
  // No blank between the verb and the name: the event goes to every declared table.
  h.db->runSync("UPDATE\"pieces\" SET title = 'x'");
  // 33 is the number of declared tables; adding or removing one in the schema changes it.
  EXPECT_EQ(events.size(), 33u);
  EXPECT_NE(std::find(events.begin(), events.end(), "score_folders"), events.end());
}

TEST_F(ChangeEvents, FailingStatementsRaiseNothingAndThrowingListenersAreSkipped) {
  // The missing title makes the insert fail, and a failed statement must leave neither an event
  // nor a save timer.
  EXPECT_THROW(h.db->runSync("INSERT INTO pieces (id) VALUES ('no title')"), DbError);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(h.timers.pending(), 0u);

  int later = 0;
  // Added before the counting listener: later reaching 1 shows that the exception neither stops
  // the other listeners nor reaches the caller of runSync.
  auto bad = h.db->addDatabaseChangeListener([](const DatabaseChangeEvent&) { throw std::runtime_error("listener bug"); });
  auto good = h.db->addDatabaseChangeListener([&](const DatabaseChangeEvent&) { ++later; });
  h.db->runSync("UPDATE settings SET haptics = 1");
  EXPECT_EQ(later, 1);
  good.remove();
  h.db->runSync("UPDATE settings SET haptics = 0");
  EXPECT_EQ(later, 1);
  // The fixture's own listener heard both settings updates, and removing good did not affect it.
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(ChangeEvents, ExecJudgesItsTextAndSavesAfterSchemaChanges) {
  h.db->execSync("UPDATE settings SET haptics = 1; UPDATE pieces SET title = 'x'");
  // Only the first statement's table is reported, although the text also updates pieces.
  EXPECT_EQ(events, std::vector<std::string>{"settings"});
  h.advance(400);
  events.clear();
  h.db->execSync("CREATE TABLE IF NOT EXISTS scratch (a)");
  EXPECT_TRUE(events.empty());
  // A schema change raises no event but still has to be saved, unlike a plain SELECT, which leaves
  // no timer.
  EXPECT_EQ(h.timers.pending(), 1u);
}

using Transactions = Fixture;

TEST_F(Transactions, NestedCallsRunInlineAndAFailureRollsBackTheWhole) {
  const int savesBefore = h.store.saves;
  // The inner call opens no transaction of its own, so its exception passes through both calls and
  // takes the outer row away too.
  EXPECT_THROW(h.db->withTransactionSync([&] {
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('outer', 'o', 1, 1)");
    h.db->withTransactionSync([&] {
      EXPECT_TRUE(h.db->inTransaction());
      h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('inner', 'i', 1, 1)");
      throw std::runtime_error("inner failed");
    });
  }), std::runtime_error);
  EXPECT_FALSE(h.db->inTransaction());
  EXPECT_TRUE(h.db->getAllSync("SELECT id FROM pieces").empty());
  EXPECT_EQ(h.timers.pending(), 1u);  // a save is scheduled after a rollback too
  h.advance(400);
  EXPECT_EQ(h.store.saves, savesBefore + 1);

  // A transaction after the rollback commits normally, and 'k' is the only row because 'outer' and
  // 'inner' are gone.
  h.db->withTransactionSync([&] { h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('k', 'k', 1, 1)"); });
  EXPECT_EQ(h.db->getAllSync("SELECT id FROM pieces").size(), 1u);
}

TEST_F(Transactions, TheSaveTimerWaitsForAnOpenTransaction) {
  h.db->runSync("UPDATE settings SET haptics = 1");
  const int before = h.store.saves;
  h.db->withTransactionSync([&] {
    h.advance(400);  // the timer falls due while the transaction is open
    EXPECT_EQ(h.store.saves, before);
  });
  // The save put off by the open transaction happens within another 400 ms, and once only.
  h.advance(400);
  EXPECT_EQ(h.store.saves, before + 1);
}

TEST(Adapter, BindsValuesAndRefusesUseBeforeOpen) {
  TempDir dir;
  Harness h(dir.path());
  try {
    h.db->getAllSync("SELECT 1");
    FAIL();
  } catch (const DbError& e) {
    // rfind with position 0 is a prefix test: the message must begin with "[db] ".
    EXPECT_EQ(std::string(e.what()).rfind("[db] ", 0), 0u);
  }
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  ASSERT_TRUE(h.db->preloadWebDb().ok());  // already open: nothing
  std::optional<std::string> absent;
  // An empty optional binds as NULL and true as 1, while the text with a quote and a semicolon
  // comes back unchanged, as data and not as SQL.
  auto row = h.db->getFirstSync("SELECT ? AS a, ? AS b, ? AS c, ? AS d, ? AS e", {absent, 7, 2.5, "it's; DROP TABLE pieces", true});
  ASSERT_TRUE(row);
  EXPECT_TRUE((*row)["a"].is_null());
  EXPECT_EQ((*row)["b"], 7);
  EXPECT_EQ((*row)["c"], 2.5);
  EXPECT_EQ((*row)["d"], "it's; DROP TABLE pieces");
  EXPECT_EQ((*row)["e"], 1);
  EXPECT_FALSE(h.db->getFirstSync("SELECT 1 WHERE 0"));
  EXPECT_EQ(h.db->runSync("UPDATE settings SET haptics = 1").changes, 1);
  EXPECT_EQ(h.db->runSync("UPDATE settings SET haptics = 1 WHERE id = 'none'").changes, 0);
  // Raw results are arrays in RETURNING column order, not objects keyed by column name.
  auto raw = h.db->prepareSync("UPDATE settings SET haptics = 0 RETURNING id, haptics").executeForRawResultSync();
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0], tq::Json::parse(R"(["default",0])"));
  Statement byId = h.db->prepareSync("UPDATE settings SET haptics = ? WHERE id = ? RETURNING haptics");
  ExecuteResult done = byId.executeSync({1, "default"});
  EXPECT_EQ(done.changes, 1);
  EXPECT_EQ(done.getFirstSync().value()["haptics"], 1);
  // The same prepared statement runs again with new values, and its count starts afresh: 0 here,
  // not the 1 from before.
  EXPECT_EQ(byId.executeSync({0, "nobody"}).changes, 0);
}

TEST(Adapter, NewIdsAreVersionFourUuids) {
  TempDir dir;
  Harness h(dir.path());
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = h.db->newId();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    // Position 14 holds the UUID version and position 19 the variant, whose two fixed top bits
    // allow just 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    for (char c : id) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(h.db->now(), h.clock.nowMs());
}

}  // namespace
}  // namespace tq::db
