/*
 * Checks that a LiveQuery runs once when created, then again only after one of its named tables
 * changes, and that several changes in one event loop turn are gathered into a single rerun.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "db/live_query.h"
#include "test_support.h"

namespace tq::db {
namespace {

TEST(LiveQuery, RerunsOncePerTurnAfterChangesOfItsTables) {
  test::ensureApp();
  test::TempDir dir;
  test::Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  LiveQuery titles(*h.db, {"pieces"}, [](Database& db) { return db.getAllSync("SELECT title FROM pieces ORDER BY title"); });
  int notified = 0;
  QObject::connect(&titles, &LiveQuery::rowsChanged, [&] { ++notified; });
  EXPECT_EQ(titles.runs(), 1);
  EXPECT_TRUE(titles.result().empty());

  // Three writes to pieces give one rerun, so runs() goes from 1 to 2 and rowsChanged fires once.
  for (const char* t : {"a", "b", "c"})
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES (?, ?, 1, 1)", {t, t});
  h.db->runSync("UPDATE settings SET haptics = 1");
  EXPECT_EQ(titles.runs(), 1);  // not inside the writes' own turn
  // The rerun waits in the event loop, and this call lets it happen.
  QCoreApplication::processEvents();
  EXPECT_EQ(titles.runs(), 2);
  EXPECT_EQ(titles.result().size(), 3u);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(titles.rows().at(0).toMap().value("title").toString(), "a");

  h.db->runSync("UPDATE settings SET haptics = 0");  // a table it does not read
  QCoreApplication::processEvents();
  EXPECT_EQ(titles.runs(), 2);
}

}  // namespace
}  // namespace tq::db
