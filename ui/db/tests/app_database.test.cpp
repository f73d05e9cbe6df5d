/*
 * Runs the database with its real wiring instead of the fake clock and timers used elsewhere. The
 * test points the data folder at a temporary one, inserts a row, and waits for the save timer to
 * write the image file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "db/app_database.h"
#include "test_support.h"

namespace tq::db {
namespace {

// The program's own wiring: files in the data root, real timers, the named lock.
TEST(AppDatabase, SavesIntoTheDataRootOnItsOwnTimer) {
  test::ensureApp();
  test::TempDir dir;
  ::setenv("TQ_DATA_DIR", dir.path().c_str(), 1);
  test::Logged logged;
  auto app = AppDatabase::create([&](LogLevel, const std::string& line) {
    std::lock_guard lock(logged.mutex);
    logged.lines.emplace_back(LogLevel::info, line);
  });
  ASSERT_TRUE(app.ok()) << app.reason();
  Database& db = (*app)->database();
  ASSERT_TRUE(db.preloadWebDb().ok());
  EXPECT_FALSE(db.degraded());
  EXPECT_TRUE(logged.contains("[db] navigator.storage.persist() → true"));
  db.runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('p', 'timed', 1, 1)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto image = dir.path() / kCurrentImageKey;
  // The timer needs a running event loop, so each pass processes events, waits for saves under way
  // and reads the image again.
  while (test::pieceTitles(test::readFile(image)).empty() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents();
    db.waitForSaves();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The 5 second deadline only ends the loop; this check is what fails if the row never arrived.
  EXPECT_EQ(test::pieceTitles(test::readFile(image)), std::vector<std::string>{"timed"});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "locks" / "selmarin-db.lock"));
  ::unsetenv("TQ_DATA_DIR");
}

}  // namespace
}  // namespace tq::db
