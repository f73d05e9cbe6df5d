/*
 * Runs a database that works in memory against image files in a temporary folder, and checks what
 * reaches the disk and when. A test seeds files under the current and recovery keys, lets
 * preloadWebDb load them, runs SQL, moves a fake clock until the delayed save falls due, then
 * reads the files back. Seeding has to come before the load, and the load before any SQL. Harness
 * provides a store whose reads and saves can be made to fail, while HeldStore stands in where a
 * save has to block a real thread.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <fstream>
#include <optional>
#include <thread>

#include "test_support.h"
#include "test_support/fake_clock.h"

namespace tq::db {
namespace {

using test::Harness;
using test::TempDir;
namespace fs = std::filesystem;

// What lies under an image key before the load. garbage and headerOnly can be read but are not
// usable databases, whereas unreadable makes the read itself fail. The load treats the two groups
// differently, so keep them apart when adding a value.
enum class Stored { none, valid, garbage, headerOnly, unreadable };

void put(const fs::path& path, Stored what, const std::string& title) {
  switch (what) {
    case Stored::none: break;
    case Stored::valid: test::writeFile(path, test::imageWithPiece(title)); break;
    // Ten bytes, shorter than SQLite's 16-byte header string, so this image already fails on its
    // header.
    case Stored::garbage: test::writeFile(path, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'b', '!', '\n'}); break;
    case Stored::headerOnly: {
      // The right 16-byte header over pages of noise: passes the header test, fails the check.
      Bytes b = test::imageWithPiece(title);
      // SQLite's file header takes the first 100 bytes, so it survives while the page content
      // behind it is overwritten. The cast keeps the low byte: i = 100 gives 700, stored as 188.
      for (std::size_t i = 100; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
      test::writeFile(path, b);
      break;
    }
    case Stored::unreadable: fs::create_directory(path); break;  // reading a folder fails
  }
}

// One load case: the two files found at the start, then what must hold after the load and after
// two saves. Where currentWritten is false, not a single save may reach the store.
struct Scenario {
  const char* name;
  Stored current;
  Stored prev;
  bool degraded;
  std::vector<std::string> openedTitles;  // songs found after the load
  const char* logLine;                    // a line the load writes, or null
  bool prevKeptAsIs;                      // the recovery copy on disk is the same after saves
  bool currentWritten;                    // a save replaced the current image
  bool invalidKept = false;               // the image that failed its check is kept aside
};

// GoogleTest finds this by argument lookup and prints the case name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class PersistenceScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(PersistenceScenario, LoadsSavesAndKeepsWhatIsStored) {
  const Scenario& sc = GetParam();
  TempDir dir;
  const fs::path cur = dir.path() / kCurrentImageKey;
  const fs::path prev = dir.path() / kRecoveryImageKey;
  put(cur, sc.current, "current");
  put(prev, sc.prev, "recovery");
  // A missing file and a folder both count as empty bytes, here and in the comparisons after the
  // saves. So "unchanged" also covers absence: in firstStart, two saves must leave no recovery
  // file behind.
  const Bytes curBefore = fs::is_regular_file(cur) ? test::readFile(cur) : Bytes{};
  const Bytes prevBefore = fs::is_regular_file(prev) ? test::readFile(prev) : Bytes{};

  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  EXPECT_EQ(h.db->getWebDbHealth().degradedRead, sc.degraded);
  // The warning follows the degraded flag exactly. A successful restore from the recovery copy is
  // logged but shows no warning.
  EXPECT_EQ(h.db->warning().isEmpty(), !sc.degraded);
  std::vector<std::string> titles;
  for (const Row& r : h.db->getAllSync("SELECT title FROM pieces ORDER BY title")) titles.push_back(r["title"]);
  EXPECT_EQ(titles, sc.openedTitles);
  if (sc.logLine) {
    EXPECT_TRUE(h.logged.contains(sc.logLine)) << sc.logLine;
  }

  // Writes work in memory in every case; two saves apart.
  h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('n1', 'new', 1, 1)");
  // 400 ms lets the delayed save fall due, so the INSERT and the UPDATE go out separately. A
  // recovery copy replaced by either save would then show up in the prevKeptAsIs check.
  h.advance(400);
  h.db->runSync("UPDATE pieces SET title = 'newer' WHERE id = 'n1'");
  h.advance(400);
  EXPECT_EQ(h.db->getFirstSync("SELECT title FROM pieces WHERE id = 'n1'").value()["title"], "newer");

  const fs::path invalid = dir.path() / kInvalidImageKey;
  EXPECT_EQ(fs::exists(invalid), sc.invalidKept);
  if (sc.invalidKept) {
    // The image set aside must equal the rejected one byte for byte, although the current key has
    // been overwritten by a save since.
    EXPECT_EQ(test::readFile(invalid), curBefore);
  }
  if (sc.prevKeptAsIs) {
    EXPECT_EQ(fs::is_regular_file(prev) ? test::readFile(prev) : Bytes{}, prevBefore);
  }
  if (sc.currentWritten) {
    // Looks for the title from the UPDATE, which proves that the second save landed and not just
    // the first.
    auto saved = test::pieceTitles(test::readFile(cur));
    EXPECT_NE(std::find(saved.begin(), saved.end(), "newer"), saved.end());
  } else {
    // A degraded run accepts writes in memory, yet the store sees no save and the current file
    // keeps its bytes.
    EXPECT_EQ(h.store.saves, 0);
    EXPECT_EQ(fs::is_regular_file(cur) ? test::readFile(cur) : Bytes{}, curBefore);
  }
}

// A restore needs a current image that is missing or proven invalid. unreadableCurrent also has a
// valid copy beside it, but opens empty, degraded and without saving. Likewise a missing image
// beside an unreadable copy is not taken for a first start, since that would allow saves.
const Scenario kScenarios[] = {
    {"firstStart", Stored::none, Stored::none, false, {}, nullptr, true, true},
    {"invalidCurrentValidCopy", Stored::garbage, Stored::valid, false, {"recovery"},
     "[db] 'selmarin.db' is not a valid SQLite file — restoring 'selmarin.db.prev' instead.", true, true, true},
    {"failedCheckValidCopy", Stored::headerOnly, Stored::valid, false, {"recovery"},
     "is not a valid SQLite file — restoring", true, true, true},
    {"invalidCurrentNoCopy", Stored::garbage, Stored::none, true, {},
     "Reason: 'selmarin.db' is not a valid SQLite file and no usable backup exists", true, false},
    {"invalidCurrentInvalidCopy", Stored::garbage, Stored::garbage, true, {}, "no usable backup exists", true, false},
    {"unreadableCurrent", Stored::unreadable, Stored::valid, true, {},
     "Reason: could not read 'selmarin.db' after 3 attempts (", true, false},
    {"missingCurrentValidCopy", Stored::none, Stored::valid, false, {"recovery"},
     "[db] 'selmarin.db' is missing but 'selmarin.db.prev' is intact — restoring from the backup.", true, true},
    {"missingCurrentUnreadableCopy", Stored::none, Stored::unreadable, true, {},
     "'selmarin.db.prev' could not be read after 3 attempts", true, false},
};

// The case name becomes part of the test name, so GoogleTest needs it to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, PersistenceScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The recovery copy is the image as this run found it, written together with the run's first save.
// `carried` notes for each save whether the copy went along: true once, then false for the three
// inserts. The copy therefore still equals the seeded bytes at the end, while the current image
// holds 1 + 3 = 4 songs.
TEST(Persistence, SecondStartRotatesTheImageFoundAtStartOnce) {
  TempDir dir;
  const Bytes first = test::imageWithPiece("first");
  test::writeFile(dir.path() / kCurrentImageKey, first);
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  h.advance(400);  // the schema step's save
  ASSERT_EQ(h.store.saves, 1);
  EXPECT_EQ(test::readFile(dir.path() / kRecoveryImageKey), first);
  for (int i = 0; i < 3; ++i) {
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES (?, 'later', 1, 1)", {"x" + std::to_string(i)});
    h.advance(400);
  }
  EXPECT_EQ(h.store.carried, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(test::readFile(dir.path() / kRecoveryImageKey), first);
  EXPECT_EQ(test::pieceTitles(test::readFile(dir.path() / kCurrentImageKey)).size(), 4u);
}

TEST(Persistence, TenWritesApartGiveOneSaveAfterTheLast) {
  TempDir dir;
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  h.advance(400);
  const int before = h.store.saves;
  for (int i = 0; i < 10; ++i) {
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES (?, 't', 1, 1)", {std::to_string(i)});
    // Each write restarts the 400 ms wait. Writes fall at 0, 100, ... 900 ms, so nothing is due at
    // 900 + 399 = 1299 ms and the save comes at 1300 ms, still below the 2 s limit for steady
    // writes.
    h.advance(i < 9 ? 100 : 399);
  }
  EXPECT_EQ(h.store.saves, before);
  h.advance(1);
  EXPECT_EQ(h.store.saves, before + 1);
  // A finished save must leave no timer behind that would write the same image again.
  h.advance(5000);
  EXPECT_EQ(h.store.saves, before + 1);
}

// An import writing a row every 300 ms never leaves a 400 ms gap: it still saves every 2 s.
TEST(Persistence, SteadyWritesStillSaveWithinTheLongestWait) {
  TempDir dir;
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  h.advance(400);
  const int before = h.store.saves;
  for (int i = 0; i < 20; ++i) {
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES (?, 't', 1, 1)", {std::to_string(i)});
    h.advance(300);
  }
  // 6 s of writes: a save 2 s after the first unsaved write, and again 2 s after the next one.
  EXPECT_EQ(h.store.saves, before + 2);
  // Writes fall at 0, 300, ... 5700 ms. The first save at 2000 ms holds the 7 writes up to 1800.
  // The next unsaved write is at 2100, so the second save at 4100 ms adds those up to 3900: 14
  // songs. The write at 4200 would reach its limit at 6200, after the 6000 ms run so far.
  EXPECT_EQ(test::pieceTitles(test::readFile(dir.path() / kCurrentImageKey)).size(), 14u);
  // The last write was at 5700 ms, so the ordinary 400 ms wait ends at 6100 ms and brings in the
  // remaining 6 songs.
  h.advance(400);
  EXPECT_EQ(test::pieceTitles(test::readFile(dir.path() / kCurrentImageKey)).size(), 20u);
}

// An erasure killed after any of its writes never leaves the row gone from the current image while
// the recovery copy still holds it.
TEST(Persistence, AKillDuringAnErasureNeverLeavesTheErasedRowOnlyInTheCopy) {
  for (int writes = 0; writes <= 3; ++writes) {
    TempDir dir;
    Harness h(dir.path());
    ASSERT_TRUE(h.db->preloadWebDb().ok());
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('s', 'secret', 1, 1)");
    h.advance(400);
    // As a later run's first save leaves it: the recovery copy holds the row too.
    ASSERT_FALSE(h.files.put(kRecoveryImageKey, h.db->exportImage()));
    // The number of store writes that still succeed before the simulated death. It is set after
    // the setup has saved, so the count covers the erasure and the closing flush alone.
    h.store.writesBeforeKill = writes;
    (void)h.db->eraseForGood([&] { h.db->runSync("DELETE FROM pieces WHERE id = 's'"); });
    h.db.reset();  // its closing flush finds the process dead too
    auto holds = [&](const char* key) {
      const auto titles = test::pieceTitles(test::readFile(dir.path() / key));
      return std::find(titles.begin(), titles.end(), "secret") != titles.end();
    };
    const bool inCurrent = holds(kCurrentImageKey), inCopy = holds(kRecoveryImageKey);
    // Halfway through, the row may remain in the current image but be gone from the copy. The
    // reverse would let it come back, because a load restores from the copy when the current image
    // is missing or invalid. The copy must therefore not be the last to be cleaned.
    EXPECT_FALSE(!inCurrent && inCopy) << "killed after " << writes << " writes";
    // Two writes are enough to clear both images, so from then on a kill must find the row in
    // neither.
    if (writes >= 2) EXPECT_FALSE(inCurrent || inCopy) << writes;
  }
}

TEST(Persistence, FlushWritesAPendingSaveAtOnce) {
  TempDir dir;
  Harness h(dir.path(), /*background=*/true);
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  // Gets the schema step's save out of the way, so that `before` is settled and the next save can
  // be put down to the INSERT.
  h.db->flushSave();
  const int before = h.store.saves;
  h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('p', 'hidden', 1, 1)");
  // Half the 400 ms delay: the timer cannot have fired, so the save counted below comes from the
  // flush. The file is read straight afterwards, so flushSave must return only once the image is
  // written, also with background saving.
  h.advance(200);
  h.db->flushSave();  // the window was hidden
  EXPECT_EQ(h.store.saves, before + 1);
  EXPECT_EQ(test::pieceTitles(test::readFile(dir.path() / kCurrentImageKey)), std::vector<std::string>{"hidden"});
  // The flush has to cancel the timer it overtakes, or the same image would be saved again when
  // that timer fires.
  EXPECT_EQ(h.timers.pending(), 0u);
  h.db->flushSave();  // nothing pending: nothing written
  EXPECT_EQ(h.store.saves, before + 1);
}

// Holds every save inside the store until the test lets it go.
class HeldStore final : public ImageStore {
 public:
  // Keeps a reference only, so the inner store must outlive this object.
  explicit HeldStore(ImageStore& inner) : inner_(inner) {}
  ImageRead read(const std::string& key) override { return inner_.read(key); }
  std::optional<StoreError> put(const std::string& key, const Bytes& bytes) override { return inner_.put(key, bytes); }
  // Reports its arrival, then waits with the mutex given up so that the test can get in. released_
  // is not set back, so after the first release later saves pass straight through; the flush at
  // the end of the test depends on that.
  std::optional<StoreError> save(const Bytes& bytes, RecoveryCopy copy) override {
    std::unique_lock lock(mutex_);
    inside_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return released_; });
    return inner_.save(bytes, copy);
  }
  // Waits on a flag rather than on the bare signal, so it also returns when the save got there
  // first.
  void waitUntilInside() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return inside_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  // Lets the save go after `limitSec` unless `done` came first; true when the limit did it.
  bool releaseUnless(const std::function<bool()>& done, int limitSec) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's final value, so `came` is false only if the limit ran out
    // with `done` still unset.
    const bool came = cv_.wait_for(lock, std::chrono::seconds(limitSec), [&] { return done(); });
    // Released in both outcomes, since a writer thread left waiting here would block the test for
    // good.
    released_ = true;
    cv_.notify_all();
    return !came;
  }
  void notify() { cv_.notify_all(); }

 private:
  ImageStore& inner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool inside_ = false;
  bool released_ = false;
};

TEST(Persistence, WritesAndHealthNeverWaitForASaveOnDisk) {
  test::ensureApp();
  TempDir dir;
  // The deps below carry plain pointers to the stores, clock and timers. Declaring these before db
  // makes them outlive it, including the flush in its destructor.
  FileImageStore files(dir.path());
  HeldStore held(files);
  test_support::FakeClock clock;
  testing::FakeTimerSource timers(clock);
  DatabaseDeps deps;
  deps.store = &held;
  deps.timers = &timers;
  deps.clock = &clock;
  deps.log = [](LogLevel, const std::string&) {};
  Database db(deps);
  ASSERT_TRUE(db.preloadWebDb().ok());
  timers.advance(SAVE_DELAY_MS);  // the schema's save, now held inside the store on the writer thread
  held.waitUntilInside();

  std::atomic<bool> done{false};
  bool limitReached = false;
  // If a write did wait for the held save, this thread would let the save go after 20 s. The test
  // then fails with a message instead of hanging.
  std::thread guard([&] { limitReached = held.releaseUnless([&] { return done.load(); }, 20); });
  db.runSync("UPDATE settings SET weekly_goal_minutes = 45 WHERE id = 'default'");
  EXPECT_FALSE(db.degraded());
  EXPECT_EQ(db.warning(), "");
  EXPECT_EQ(db.getWebDbHealth().failedWrites, 0);
  done = true;
  held.notify();
  // limitReached is a plain bool written by the guard thread, so it may be read only after the
  // join.
  guard.join();
  EXPECT_FALSE(limitReached) << "the write waited for the save on disk";

  // The held save got its bytes before the UPDATE ran. Finding 45 on disk therefore takes a
  // further save, which the flush has to make.
  db.flushSave();
  auto saved = openImage(test::readFile(dir.path() / kCurrentImageKey));
  ASSERT_TRUE(saved.ok()) << saved.reason();
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(*saved, "SELECT weekly_goal_minutes FROM settings WHERE id = 'default'", -1, &query, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(query, 0), 45);
  // Finalize comes first because sqlite3_close refuses to close a connection that still has open
  // statements.
  sqlite3_finalize(query);
  sqlite3_close(*saved);
}

TEST(Persistence, ReadRetriesWaitThenUseTheImage) {
  TempDir dir;
  test::writeFile(dir.path() / kCurrentImageKey, test::imageWithPiece("kept"));
  Harness h(dir.path());
  h.store.failReads = 2;
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  // Two failed reads cost waits of 150 and 300 ms, then the third attempt succeeds. Three is also
  // the limit named in the log lines of the unreadable cases.
  EXPECT_EQ(h.sleeps, (std::vector<std::int64_t>{150, 300}));
  EXPECT_FALSE(h.db->getWebDbHealth().degradedRead);
  EXPECT_EQ(h.db->getAllSync("SELECT title FROM pieces").size(), 1u);
}

TEST(Persistence, FullDiskOnTheFirstSaveSavesWithoutTheCopy) {
  TempDir dir;
  test::writeFile(dir.path() / kCurrentImageKey, test::imageWithPiece("old"));
  Harness h(dir.path());
  h.store.quotaWhenCarrying = true;
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  h.advance(400);
  DbHealth health = h.db->getWebDbHealth();
  EXPECT_EQ(health.failedWrites, 0);
  EXPECT_EQ(health.lastError.value_or(""), "QuotaExceededError: saved without the recovery backup (storage nearly full)");
  // The save with the copy was refused and repeated without it, which counts as no failure.
  // `carried` lists just the attempt that went through.
  EXPECT_EQ(h.store.carried, std::vector<bool>{false});
  EXPECT_FALSE(fs::exists(dir.path() / kRecoveryImageKey));
  h.db->runSync("UPDATE pieces SET title = 'x'");
  h.advance(400);
  EXPECT_EQ(h.store.carried, (std::vector<bool>{false, false}));
  // quotaWhenCarrying is still on, so another try at the copy would have set the error again. An
  // empty lastError shows that the run has given up on carrying it.
  EXPECT_FALSE(h.db->getWebDbHealth().lastError);
}

TEST(Persistence, FailedSavesAreCountedAndTheNextWriteTriesAgain) {
  TempDir dir;
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  // The second save fails with a full disk both with and without the copy.
  h.store.failSaves = {{"IoError", "disk on fire"}, {"QuotaExceededError", "no space"}, {"QuotaExceededError", "no space"}};
  h.advance(400);
  EXPECT_EQ(h.db->getWebDbHealth().failedWrites, 1);
  EXPECT_EQ(h.db->getWebDbHealth().lastError.value_or(""), "disk on fire");
  EXPECT_TRUE(h.logged.contains("[db] IndexedDB write failed (1 consecutive failure(s)): disk on fire"));
  EXPECT_FALSE(h.db->warning().isEmpty());
  // The retry of the failed save is due after 1 s, so this write's own save at 400 ms gets there
  // first and takes the next two errors. Two attempts in one save raise the count by one.
  h.db->runSync("UPDATE settings SET haptics = 1");
  h.advance(400);
  EXPECT_EQ(h.db->getWebDbHealth().failedWrites, 2);
  EXPECT_EQ(h.db->getWebDbHealth().lastError.value_or(""), "QuotaExceededError (storage full): no space");
  h.db->runSync("UPDATE settings SET haptics = 0");
  h.advance(400);
  EXPECT_EQ(h.db->getWebDbHealth().failedWrites, 0);
  EXPECT_FALSE(h.db->getWebDbHealth().lastError);
  EXPECT_TRUE(h.db->warning().isEmpty());
}

// A change made while the disk is full reaches the disk once there is room again, with no further
// write: the image stays unsaved and is retried after 1 s, 2 s, 4 s, ...
TEST(Persistence, ChangeMadeOnAFullDiskIsSavedOnceThereIsRoom) {
  TempDir dir;
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  h.advance(400);
  const StoreError full{"QuotaExceededError", "No space left on device"};
  // The schema's save has succeeded already, so no copy is due and each failing save uses up one
  // entry: three failures, then success.
  h.store.failSaves = {full, full, full};
  h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('p', 'while full', 1, 1)");
  h.advance(400);
  EXPECT_EQ(h.db->failedWrites(), 1);
  EXPECT_TRUE(h.db->unsaved());
  // The user reads what happened, not the store's error name.
  EXPECT_TRUE(h.db->warning().contains("the disk is full")) << h.db->warning().toStdString();
  EXPECT_FALSE(h.db->warning().contains("QuotaExceededError")) << h.db->warning().toStdString();
  struct Step {
    std::int64_t advanceMs;
    int failedWrites;
  };
  // The failure count drives the wait. After failure 1 the retry comes at 1000 ms (999 + 1), after
  // failure 2 at 2000 ms, and after failure 3 at 4000 ms (3999 + 1), where it succeeds and resets
  // the count to 0.
  for (const Step& step : {Step{999, 1}, Step{1, 2}, Step{2000, 3}, Step{3999, 3}, Step{1, 0}}) {
    h.advance(step.advanceMs);
    EXPECT_EQ(h.db->failedWrites(), step.failedWrites) << "after " << step.advanceMs << " ms more";
  }
  EXPECT_FALSE(h.db->unsaved());
  EXPECT_EQ(test::pieceTitles(test::readFile(dir.path() / kCurrentImageKey)), std::vector<std::string>{"while full"});
  const int saves = h.store.saves;
  // Two minutes exceed the longest retry wait of one minute, so a retry left behind would show.
  h.advance(120'000);
  EXPECT_EQ(h.store.saves, saves);  // nothing left to retry
}

TEST(Persistence, RetryWaitGrowsToAMinute) {
  EXPECT_EQ(Database::retryDelayMs(1), 1000);
  EXPECT_EQ(Database::retryDelayMs(2), 2000);
  EXPECT_EQ(Database::retryDelayMs(6), 32'000);
  // The wait doubles from 1 s with each consecutive failure. The seventh would give 64 s and is
  // cut to 60 s; the cap must also hold for counts such as 500, where plain doubling would
  // overflow.
  EXPECT_EQ(Database::retryDelayMs(7), 60'000);
  EXPECT_EQ(Database::retryDelayMs(500), 60'000);
}

// Quitting before a retry: the flush writes the change whose save failed, though no save is pending.
TEST(Persistence, FlushAtQuitWritesAChangeWhoseSaveFailed) {
  for (bool background : {false, true}) {
    TempDir dir;
    Harness h(dir.path(), background);
    ASSERT_TRUE(h.db->preloadWebDb().ok());
    h.db->flushSave();
    h.store.failSaves = {{"QuotaExceededError", "No space left on device"}};
    h.db->runSync("INSERT INTO pieces (id, title, created_at, updated_at) VALUES ('p', 'before quit', 1, 1)");
    h.advance(400);
    // With background saving the failure is reported from another thread, so the count is settled
    // only after this wait. The clock then stands still, which leaves the flush as the one thing
    // that can write the change.
    h.db->waitForSaves();
    EXPECT_EQ(h.db->failedWrites(), 1);
    h.db->flushSave();
    EXPECT_EQ(h.db->failedWrites(), 0) << "background " << background;
    EXPECT_EQ(test::pieceTitles(test::readFile(dir.path() / kCurrentImageKey)), std::vector<std::string>{"before quit"});
  }
}

// Root working on another user's library: the saved image stays that user's, with its mode.
TEST(Persistence, SavedImageKeepsTheOwnerAndModeOfTheOneItReplaces) {
  TempDir dir;
  const fs::path current = dir.path() / kCurrentImageKey;
  test::writeFile(current, test::imageWithPiece("theirs"));
  ASSERT_EQ(::chmod(current.c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  // Only root can give a file away, so other users check against their own ids.
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  if (root) {
    ASSERT_EQ(::chown(current.c_str(), owner, group), 0);
  }
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  h.db->runSync("UPDATE pieces SET title = 'changed'");
  h.db->flushSave();
  // The first save carries the recovery copy and the second replaces an image this run wrote
  // itself. Owner and mode must survive both steps.
  h.db->runSync("UPDATE pieces SET title = 'changed again'");
  h.db->flushSave();
  for (const char* key : {kCurrentImageKey, kRecoveryImageKey}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir.path() / key).c_str(), &st), 0) << key;
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << key;
    EXPECT_EQ(st.st_uid, owner) << key;
    EXPECT_EQ(st.st_gid, group) << key;
  }
  EXPECT_EQ(test::pieceTitles(test::readFile(current)), std::vector<std::string>{"changed again"});
}

TEST(Persistence, ASecondProcessHoldingTheLockMakesThisRunDegraded) {
  TempDir dir;
  test::writeFile(dir.path() / kCurrentImageKey, test::imageWithPiece("shared"));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child replaces itself at once with the helper program, whose output goes into the pipe.
  // _exit is reached only if execl fails, and ends the child without running the test program's
  // exit handlers.
  if (child == 0) {
    ::dup2(ready[1], STDOUT_FILENO);
    ::execl(DB_TEST_PROCESS, DB_TEST_PROCESS, "hold-lock", dir.path().c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ready[1]);
  char c = 0;
  // Blocks until the helper writes a byte. The parent has closed its own write end, so a helper
  // that dies early gives 0 here instead of an endless wait.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // the other process holds the lock now
  const Bytes before = test::readFile(dir.path() / kCurrentImageKey);

  NamedWriterLock lock(dir.path());
  Harness h(dir.path(), false, &lock);
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  EXPECT_TRUE(h.db->getWebDbHealth().degradedRead);
  EXPECT_EQ(h.db->getWebDbHealth().lastError.value_or(""), "another Tarvello window is already running and owns the database");
  EXPECT_EQ(h.db->getAllSync("SELECT title FROM pieces").size(), 1u);  // works on the stored image
  h.db->runSync("UPDATE pieces SET title = 'mine'");
  // Goes well past the 400 ms delay and then flushes, so neither the timer nor the flush may write
  // while another process owns the lock.
  h.advance(1000);
  h.db->flushSave();
  EXPECT_EQ(h.store.saves, 0);
  EXPECT_EQ(test::readFile(dir.path() / kCurrentImageKey), before);

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  // Once the other process is gone the lock is free again.
  NamedWriterLock after(dir.path());
  EXPECT_EQ(after.tryAcquire().kind, LockAnswer::Kind::granted);
}

}  // namespace
}  // namespace tq::db
