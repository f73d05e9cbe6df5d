/*
 * Puts a real database on fake timers, a fake clock and a store that fails on request. The Harness
 * connects them: the database saves through the ScriptedStore, which passes on to the file store
 * whatever it is not told to fail. The helpers below build images and read them back.
 */
#include "test_support.h"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support/qt_app.h"

#include <fstream>

namespace tq::db::test {

ImageRead ScriptedStore::read(const std::string& key) {
  if (failReads > 0) {
    --failReads;
    ImageRead r;
    r.kind = ImageRead::Kind::failed;
    r.error = "scripted read failure";
    return r;
  }
  return inner_.read(key);
}

// Every write after the kill is lost, as it would be in a process that no longer runs.
bool ScriptedStore::killed() {
  // The count is shared by put and save. With 2, two writes go through; it then stays at 0 and
  // refuses the rest.
  if (writesBeforeKill < 0) return false;
  if (writesBeforeKill == 0) return true;
  --writesBeforeKill;
  return false;
}

std::optional<StoreError> ScriptedStore::put(const std::string& key, const Bytes& bytes) {
  if (killed()) return StoreError{"IoError", "killed"};
  return inner_.put(key, bytes);
}

std::optional<StoreError> ScriptedStore::save(const Bytes& bytes, RecoveryCopy copy) {
  // The order matters: a write uses up the kill count even if a scripted failure follows, and a
  // full disk does not use up an entry of failSaves.
  if (killed()) return StoreError{"IoError", "killed"};
  if (quotaWhenCarrying && copy == RecoveryCopy::carry) return StoreError{"QuotaExceededError", "no space left on device"};
  if (!failSaves.empty()) {
    StoreError e = failSaves.front();
    failSaves.erase(failSaves.begin());
    return e;
  }
  auto e = inner_.save(bytes, copy);
  if (!e) {
    ++saves;
    carried.push_back(copy == RecoveryCopy::carry);
  }
  return e;
}

bool Logged::contains(const std::string& text) {
  // Lines can arrive from a background save, so reading takes the same lock as the log callback.
  std::lock_guard lock(mutex);
  for (auto& [level, line] : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

Harness::Harness(const std::filesystem::path& folder, bool background, WriterLock* lock) : files(folder) {
  DatabaseDeps deps;
  deps.store = &store;
  deps.timers = &timers;
  deps.lock = lock;
  deps.clock = &clock;
  // Records the wait without sleeping or moving the clock.
  deps.sleep = [this](std::int64_t ms) { sleeps.push_back(ms); };
  deps.log = [this](LogLevel level, const std::string& text) {
    std::lock_guard l(logged.mutex);
    logged.lines.emplace_back(level, text);
  };
  deps.backgroundSaves = background;
  db = std::make_unique<Database>(std::move(deps));
}

void ensureApp() { test_support::qtApp(); }

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes imageWithPiece(const std::string& title) {
  TempDir dir;
  Harness h(dir.path());
  EXPECT_TRUE(h.db->preloadWebDb().ok());
  // The id comes from the title, so images with different titles hold different rows.
  h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES (?, ?, 1, 1)", {"p-" + title, title});
  return h.db->exportImage();
}

std::vector<std::string> pieceTitles(const Bytes& image) {
  auto db = openImage(image);
  if (!db) return {};
  std::vector<std::string> titles;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(*db, "SELECT title FROM pieces ORDER BY title", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  // Also reached when prepare failed; finalizing a null statement is a no-op.
  sqlite3_finalize(stmt);
  sqlite3_close(*db);
  return titles;
}

}  // namespace tq::db::test
