/*
 * Drives a JSON-backed key-value store through its public calls and compares its answers with the
 * text of its file. A set or remove shows in memory at once and a background writer takes it to
 * disk after a coalescing wait, so the tests flush, close the store or poll health().pending
 * before they expect the change on disk. Write failures come from an injected replaceFile or from
 * a folder moved out of the way, and crashes from forked children killed with SIGKILL. The last
 * tests go through localStorage() and privateFiles(), which follow TQ_DATA_DIR.
 */
#include "webview/key_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "webview/named_lock.h"
#include "webview/private_files.h"

using tq::webview::KeyValueStore;
namespace fs = std::filesystem;

namespace {

fs::path tempFolder(QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

// Uses EXPECT_TRUE because ASSERT_TRUE returns without a value and so cannot stand in a function
// that returns a store. The unique_ptr has to be moved out of the result, as it cannot be copied.
std::unique_ptr<KeyValueStore> openStore(const fs::path& file) {
  auto opened = KeyValueStore::open(file);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.reason());
  return std::move(opened.value());
}

}  // namespace

TEST(KeyValueStore, ValuesSurviveReopenExactly) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "storage" / "app.json";
  // Each value strains the encoding in its own way: an empty string must come back as a present
  // value, not as a missing key, and quotes, backslashes, control characters and a character
  // outside the 16-bit range must come through the JSON unchanged.
  const QString values[] = {QStringLiteral(""), QStringLiteral("1"), QStringLiteral("{\"design\":\"modern\"}"),
                            QStringLiteral("C:\\Music\\Tarvello"), QStringLiteral("naïve — 🎵 \"q\"\n\t")};
  {
    // The block closes this store before the file is opened again. Nothing is flushed, so the
    // changes reach the disk through the writer or the closing.
    auto store = openStore(file);
    int i = 0;
    for (const QString& v : values) ASSERT_TRUE(store->set("tq.k" + QString::number(i++), v).ok());
    ASSERT_TRUE(store->set("tq.gone", "x").ok());
    ASSERT_TRUE(store->remove("tq.gone").ok());
  }
  auto store = openStore(file);
  int i = 0;
  for (const QString& v : values) EXPECT_EQ(store->get("tq.k" + QString::number(i++)), v);
  EXPECT_FALSE(store->get("tq.gone").has_value());
  EXPECT_EQ(store->keys().size(), 5);
}

// Returns the raw bytes, so a comparison also covers key order and spacing. A file that cannot be
// opened gives an empty string.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A disk that fills up and frees again, in front of the real atomic replace.
struct FillingDisk {
  // The lambdas in the options hold copies of these shared pointers, so a test can switch the disk
  // to full after the store is open, and the state lives as long as the store may call it. The
  // flag is atomic and the lines have a mutex because the store's writer runs beside the test.
  std::shared_ptr<std::atomic<bool>> full = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> linesMutex = std::make_shared<std::mutex>();
  // Tests pass 60,000 to keep the writer waiting while they look at the state before a write, and
  // 0 to have a change written without a wait.
  tq::webview::KeyValueOptions options(int coalesceMs = 20) const {
    tq::webview::KeyValueOptions o;
    o.coalesceMs = coalesceMs;
    o.replaceFile = [full = full](const fs::path& file, std::string_view bytes) -> tq::Status {
      // Fails before the file is opened, so whatever it held is untouched.
      if (*full) return tq::fail("cannot write " + file.string() + ": No space left on device");
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      return {};
    };
    o.log = [lines = lines, m = linesMutex](const std::string& line) {
      std::lock_guard lock(*m);
      lines->push_back(line);
    };
    return o;
  }
};

TEST(KeyValueStore, ReadAfterSetSeesTheValueBeforeTheFileDoes) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  FillingDisk disk;
  // With a wait of a minute the background writer cannot get in before the checks below, so the
  // missing file shows the delay and the flush is what creates it.
  auto store = std::move(KeyValueStore::open(file, disk.options(60'000)).value());
  ASSERT_TRUE(store->set("tq.a", "1").ok());
  EXPECT_EQ(store->get("tq.a"), QStringLiteral("1"));
  EXPECT_TRUE(store->health().pending);
  EXPECT_FALSE(fs::exists(file));  // the writer still waits for the rest of the burst
  ASSERT_TRUE(store->flush().ok());
  EXPECT_EQ(fileText(file), R"({"tq.a":"1"})");
  EXPECT_FALSE(store->health().pending);
}

TEST(KeyValueStore, BurstOfSetsIsOneFileWriteWithTheLatestOfEveryKey) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  FillingDisk disk;
  auto store = std::move(KeyValueStore::open(file, disk.options(60'000)).value());
  // Key k is set a hundred times, last with 990 + k: tq.k7 gets 7, 17 and so on up to 997. The
  // later check on the reopened store relies on this.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(store->set("tq.k" + QString::number(i % 10), QString::number(i)).ok());
  ASSERT_TRUE(store->remove("tq.k0").ok());
  ASSERT_TRUE(store->flush().ok());
  // The long coalescing wait keeps the writer from starting in the middle of the loop, so 1,000
  // sets and the remove must end in exactly one replace.
  EXPECT_EQ(store->fileWrites(), 1u);
  auto reopened = openStore(file);
  EXPECT_FALSE(reopened->get("tq.k0").has_value());
  for (int k = 1; k < 10; ++k) EXPECT_EQ(reopened->get("tq.k" + QString::number(k)), QString::number(990 + k));
}

TEST(KeyValueStore, WritesReachTheFileWithoutAFlush) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  auto store = openStore(file);
  ASSERT_TRUE(store->set("tq.a", "1").ok());
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls because the default wait and the disk decide when the write happens. After 20 seconds
  // the loop ends anyway and the comparison below reports the failure instead of the test hanging.
  while (store->health().pending && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(fileText(file), R"({"tq.a":"1"})");
}

// A full disk: the file keeps what it held, the failure is logged and counted, and the change goes
// to disk with the next change once there is room again.
TEST(KeyValueStore, FailedWriteKeepsTheFileAndIsRetriedWithTheNextChange) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  FillingDisk disk;
  auto store = std::move(KeyValueStore::open(file, disk.options(0)).value());
  ASSERT_TRUE(store->set("tq.a", "old").ok());
  ASSERT_TRUE(store->flush().ok());
  *disk.full = true;
  ASSERT_TRUE(store->set("tq.a", "new").ok());
  EXPECT_FALSE(store->flush().ok());
  // Memory and disk now differ on purpose: readers get the new value while the file still has the
  // last one that was written.
  EXPECT_EQ(store->get("tq.a"), QStringLiteral("new"));
  EXPECT_EQ(fileText(file), R"({"tq.a":"old"})");
  const auto health = store->health();
  // A lower bound, since both the background writer and the flush may have tried, and how often
  // depends on timing.
  EXPECT_GE(health.failedWrites, 1);
  EXPECT_TRUE(health.pending);
  ASSERT_TRUE(health.lastError.has_value());
  EXPECT_NE(health.lastError->find("No space left"), std::string::npos);
  {
    // The writer may still be logging from its own thread, so the lines are read under the same
    // mutex that the log callback takes.
    std::lock_guard lock(*disk.linesMutex);
    ASSERT_FALSE(disk.lines->empty());
    // rfind with position 0 matches at the start only, which makes this a prefix test.
    EXPECT_EQ(disk.lines->front().rfind("[storage] key-value write failed", 0), 0u) << disk.lines->front();
  }
  *disk.full = false;
  ASSERT_TRUE(store->set("tq.b", "2").ok());
  ASSERT_TRUE(store->flush().ok());
  // Only tq.b was set after the disk freed, yet tq.a is new as well: a write carries the whole
  // map, so one success also delivers the changes that failed earlier.
  EXPECT_EQ(fileText(file), R"({"tq.a":"new","tq.b":"2"})");
  EXPECT_EQ(store->health().failedWrites, 0);
}

// The quit: no change comes after the failure, so the flush itself tries again.
TEST(KeyValueStore, FlushRetriesAChangeWhoseWriteFailed) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  FillingDisk disk;
  *disk.full = true;
  {
    // The disk frees before this block ends and no set or flush follows, so the store's destructor
    // is what has to make the last attempt.
    auto store = std::move(KeyValueStore::open(file, disk.options(0)).value());
    ASSERT_TRUE(store->set("tq.a", "1").ok());
    EXPECT_FALSE(store->flush().ok());
    EXPECT_FALSE(fs::exists(file));
    *disk.full = false;
  }  // closing writes what is pending
  EXPECT_EQ(fileText(file), R"({"tq.a":"1"})");
}

// The real file system refusing the write: the old file stays whole.
TEST(KeyValueStore, UnwritableFolderKeepsTheStoredFile) {
  QTemporaryDir dir;
  fs::path folder = tempFolder(dir) / "storage";
  auto store = openStore(folder / "app.json");
  ASSERT_TRUE(store->set("tq.a", "old").ok());
  ASSERT_TRUE(store->flush().ok());
  // A plain file now stands where the folder was, so no path below it can be created. Unlike a
  // change of permission bits, this also stops a test run by root.
  fs::rename(folder, tempFolder(dir) / "moved");
  std::ofstream(folder) << "in the way";
  ASSERT_TRUE(store->set("tq.a", "new").ok());
  EXPECT_FALSE(store->flush().ok());
  EXPECT_EQ(store->get("tq.a"), QStringLiteral("new"));
  // With the folder back in place, the flush alone must write the change, as it is still pending
  // and no new set announces it.
  fs::remove(folder);
  fs::rename(tempFolder(dir) / "moved", folder);
  EXPECT_TRUE(store->flush().ok());
  EXPECT_EQ(fileText(folder / "app.json"), R"({"tq.a":"new"})");
}

TEST(KeyValueStore, MemoryOnlyStoreRefusesWrites) {
  // An empty path opens without error but gives a store with no file behind it. Its set fails and
  // leaves nothing to read, unlike the store without the writer lock further down, which accepts
  // changes in memory.
  auto store = openStore({});
  EXPECT_FALSE(store->set("tq.a", "1").ok());
  EXPECT_FALSE(store->get("tq.a").has_value());
}

TEST(KeyValueStore, ForeignFileIsRefusedAndKept) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  // Three ways to be foreign: no JSON at all, JSON that is not an object, and an object with a
  // value that is not a string.
  for (const char* content : {"not json", "[1,2]", "{\"a\":3}"}) {
    std::ofstream(file) << content;
    auto opened = KeyValueStore::open(file);
    EXPECT_FALSE(opened.ok()) << content;
    std::ifstream in(file);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, content);
  }
}

TEST(KeyValueStore, AsynchronousCallsApplyInCallOrder) {
  QTemporaryDir dir;
  auto store = openStore(tempFolder(dir) / "app.json");
  // The futures are dropped without waiting, so twenty sets may still be queued when the get is
  // issued. It must run after them and see 19, the last value.
  for (int i = 0; i < 20; ++i) (void)store->setAsync("tq.n", QString::number(i));
  (void)store->removeAsync("tq.other");
  auto last = store->getAsync("tq.n");
  last.waitForFinished();
  EXPECT_EQ(last.result(), QStringLiteral("19"));
  ASSERT_TRUE(store->flush().ok());
  // The first store is still open here, so the flush above is needed for the second one to find
  // the value in the file.
  EXPECT_EQ(openStore(store->file())->get("tq.n"), QStringLiteral("19"));
}

// A writer killed at any moment leaves the value it had or the one it was writing, never a mix.
TEST(KeyValueStore, KillNineMidWriteLeavesOldOrNewValue) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "storage" / "app.json";
  // About a million characters make each write long enough for a kill to land inside it.
  const int length = 1 << 20;
  // A value names its own generation, so the whole of it can be rebuilt from the prefix:
  // generation 27 is "27:" followed by 1,048,576 times 'b', since 27 % 26 is 1. A mix of two
  // generations cannot match.
  auto valueOf = [&](int generation) {
    return QString::number(generation) + ":" + QString(length, QChar('a' + generation % 26));
  };
  int killedMidWrite = 0;
  for (int round = 0; round < 6; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The store is opened after the fork because threads do not carry over into a child. The child
    // leaves through _exit, which skips destructors, so it never deletes the parent's temporary
    // folder.
    if (child == 0) {
      auto opened = KeyValueStore::open(file);
      if (!opened.ok()) ::_exit(2);
      for (int g = 0;; ++g) {
        if (!opened.value()->set("tq.big", valueOf(g)).ok() || !opened.value()->flush().ok()) ::_exit(3);
        // Signals after the second flush, so the parent never strikes before a complete value is
        // on disk and later writes replace an existing file.
        if (g == 1) {
          std::ofstream(file.parent_path() / "started") << "1";
        }
      }
    }
    while (!fs::exists(file.parent_path() / "started")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Even rounds strike after a fixed delay of 5, 31 and 57 ms, wherever the writer happens to
    // be; odd rounds wait for a temporary file to show up.
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + 13 * round));
    } else {
      // Strike while a temporary file is being written.
      auto writing = [&] {
        // Files come and go while the folder is listed, so errors end the search through the error
        // code instead of throwing.
        std::error_code ec;
        for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec))
          if (it->path().filename().string().find(".tq-tmp-") != std::string::npos) return true;
        return false;
      };
      auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!writing() && std::chrono::steady_clock::now() < giveUp) {
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own with " << WEXITSTATUS(status);
    // The next round waits for this marker, so a stale one would let it kill its child too early.
    // It would also count as a leftover at the end.
    fs::remove(file.parent_path() / "started");
    // Counted before the store is opened again, because opening removes these files.
    for (auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().find(".tq-tmp-") != std::string::npos) ++killedMidWrite;

    auto reopened = KeyValueStore::open(file);
    ASSERT_TRUE(reopened.ok()) << reopened.reason();
    auto value = reopened.value()->get("tq.big");
    ASSERT_TRUE(value.has_value());
    int generation = value->section(':', 0, 0).toInt();
    EXPECT_EQ(*value, valueOf(generation)) << "torn value in round " << round;
  }
  // Recorded and not asserted, since timing decides whether a kill really lands inside a write.
  RecordProperty("killedMidWrite", killedMidWrite);
  // The killed writers' temporary files are swept by the next opening.
  int leftovers = 0;
  for (auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename() != "app.json") ++leftovers;
  EXPECT_EQ(leftovers, 0);
}

namespace {

// Gives up silently after 30 seconds; the caller's later assertions then show what is wrong.
void waitForFile(const fs::path& path) {
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The existence of the file is the signal between processes; its content is never read.
void touch(const fs::path& path) { std::ofstream(path) << "1"; }

}  // namespace

// Killed once a burst of 1,000 sets is written (the writer follows within tens of milliseconds, see
// bench_foundation), while a second burst runs: the first burst is on disk whole, and the file is one
// the store can open.
TEST(KeyValueStore, KillNineAfterABurstKeepsTheBurst) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "storage" / "app.json";
  fs::path quiet = tempFolder(dir) / "quiet";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto opened = KeyValueStore::open(file);
    if (!opened.ok()) ::_exit(2);
    KeyValueStore& store = *opened.value();
    for (int i = 0; i < 1000; ++i) (void)store.set("tq.burst" + QString::number(i), QString::number(i));
    // No flush: the store's own writer takes the burst to disk.
    for (int spins = 0; store.health().pending && spins < 30'000; ++spins)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    touch(quiet);
    // Keeps the file being rewritten while the kill arrives. These keys differ from the first
    // burst's, so its values must come through each rewrite unchanged.
    for (int i = 0;; ++i) (void)store.set("tq.after" + QString::number(i % 500), QString::number(i));
  }
  waitForFile(quiet);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);
  auto reopened = KeyValueStore::open(file);
  ASSERT_TRUE(reopened.ok()) << reopened.reason();
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(reopened.value()->get("tq.burst" + QString::number(i)), QString::number(i)) << "key " << i;
}

// A second program on the same data folder finds the writer lock taken: it works in memory and
// leaves the first one's file exactly as that one wrote it.
TEST(KeyValueStore, StoreWithoutTheWriterLockNeverWritesTheFile) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "storage" / "app.json";
  fs::path locks = tempFolder(dir) / "locks";
  fs::path held = tempFolder(dir) / "held";
  {
    auto first = openStore(file);
    ASSERT_TRUE(first->set("tq.metronome.config", R"({"bpm":96})").ok());
  }
  // Taken after the first store has closed, and with that written its change.
  const std::string before = fileText(file);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The holder must be another process, because a process that asks again for a lock it already
  // holds is granted it.
  if (child == 0) {
    auto grant = tq::webview::requestLockIfAvailable(locks, "selmarin-db");
    if (!grant.ok() || *grant != tq::webview::LockGrant::granted) ::_exit(2);
    touch(held);
    for (;;) ::pause();
  }
  waitForFile(held);
  {
    tq::webview::KeyValueOptions options;
    options.writerLock = "selmarin-db";
    options.lockFolder = locks;
    options.log = [](const std::string&) {};
    auto opened = KeyValueStore::open(file, options);
    ASSERT_TRUE(opened.ok()) << opened.reason();
    KeyValueStore& second = *opened.value();
    // A taken lock is no error: opening succeeds, the stored values are readable, and the changes
    // below are accepted in memory.
    EXPECT_TRUE(second.health().readOnly);
    EXPECT_EQ(second.get("tq.metronome.config"), QStringLiteral(R"({"bpm":96})"));
    ASSERT_TRUE(second.set("tq.theme", "dark").ok());
    ASSERT_TRUE(second.remove("tq.metronome.config").ok());
    EXPECT_EQ(second.get("tq.theme"), QStringLiteral("dark"));
    EXPECT_TRUE(second.flush().ok());
  }
  // Compared after the second store has been closed, so a write from its destructor would show up
  // here too.
  EXPECT_EQ(fileText(file), before);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Run by root on another user's folder, the replaced file keeps that user and its mode.
TEST(KeyValueStore, ReplacedFileKeepsItsOwnerAndMode) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
  {
    auto store = openStore(file);
    ASSERT_TRUE(store->set("tq.a", "1").ok());
  }
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Root can hand the file to another id, which makes the check stronger; any other user cannot,
  // so the test then expects its own ids.
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
  }
  {
    auto store = openStore(file);
    ASSERT_TRUE(store->set("tq.a", "2").ok());
    ASSERT_TRUE(store->flush().ok());
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(fileText(file), R"({"tq.a":"2"})");
}

// The program's own storage on a data folder whose database another running program holds: the
// second program never writes the file, so what the first one stores afterwards stays.
TEST(LocalStorage, ASecondProgramOnTheSameDataFolderNeverErasesTheFirstsKeys) {
  QTemporaryDir dir;
  const fs::path root = tempFolder(dir);
  const fs::path file = root / "storage" / "app.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "{}";
  // Marker files set the order: the first program holds the lock, the second reads the storage,
  // the parent writes the file, and then the second one makes its change from what is by now an
  // outdated view.
  auto mark = [&](const char* name) { return root / name; };
  pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    ::setenv("TQ_DATA_DIR", root.c_str(), 1);
    auto grant = tq::webview::requestLockIfAvailable("selmarin-db");  // the database takes it at start
    if (!grant.ok() || *grant != tq::webview::LockGrant::granted) ::_exit(2);
    touch(mark("first-running"));
    for (;;) ::pause();
  }
  waitForFile(mark("first-running"));
  pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    ::setenv("TQ_DATA_DIR", root.c_str(), 1);
    (void)tq::webview::localStorage().get("tq.theme");  // opened with what the file holds now
    touch(mark("second-open"));
    waitForFile(mark("first-stored"));
    (void)tq::webview::localStorage().set("tq.theme", "dark");
    // _exit runs no destructors, so without this pause a background write that should not happen
    // could go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // what a writer would need to write
    ::_exit(0);
  }
  waitForFile(mark("second-open"));
  const std::string stored = R"({"tq.metronome.config":"{\"bpm\":96}"})";
  // The stream is a temporary that closes at the end of this statement, so the text is complete
  // before the marker below lets the second program go on.
  std::ofstream(file, std::ios::trunc) << stored;  // the first program stores its tempo
  touch(mark("first-stored"));
  int status = 0;
  ::waitpid(second, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fileText(file), stored);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
}

// A process that moves to another data folder (a test process sets one per case) reads and writes
// that folder's storage and files, not the first folder's: what one case stored never shows in the
// next, and nothing lands in a folder that has since gone.
TEST(LocalStorage, TheStorageAndFilesAreTheDataFolderInForces) {
  const char* was = std::getenv("TQ_DATA_DIR");
  // Copied because setenv may invalidate the pointer that getenv gave; afterwards that pointer is
  // only tested for null.
  const std::string before = was ? was : "";
  QTemporaryDir first, second;
  // The first folder comes up twice: its second visit must find the "dark" stored on the first
  // one, although "light" was stored elsewhere in between.
  const struct {
    QTemporaryDir* dir;
    const char* theme;
  } folders[] = {{&first, nullptr}, {&second, nullptr}, {&first, "dark"}};
  for (const auto& f : folders) {
    const fs::path root = tempFolder(*f.dir);
    ::setenv("TQ_DATA_DIR", root.c_str(), 1);
    // Fetched anew in each round, after the variable has changed, since the call picks the storage
    // for the folder now in force.
    auto& storage = tq::webview::localStorage();
    EXPECT_EQ(storage.file(), root / "storage" / "app.json");
    const auto theme = storage.get("tq.theme");
    if (f.theme) {
      EXPECT_EQ(theme.value_or("none"), f.theme) << root;
    } else {
      EXPECT_FALSE(theme.has_value()) << "a key from another folder in " << root;
    }
    if (!theme) {
      ASSERT_TRUE(storage.set("tq.theme", f.dir == &first ? "dark" : "light").ok());
      ASSERT_TRUE(storage.flush().ok());
    }
    auto* files = tq::webview::privateFiles();
    ASSERT_NE(files, nullptr);
    const auto path = files->hostPath({QStringLiteral("Documents"), QStringLiteral("cover.png")});
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, root / "Documents" / "cover.png");
  }
  EXPECT_EQ(fileText(tempFolder(first) / "storage" / "app.json"), R"({"tq.theme":"dark"})");
  EXPECT_EQ(fileText(tempFolder(second) / "storage" / "app.json"), R"({"tq.theme":"light"})");
  if (was) ::setenv("TQ_DATA_DIR", before.c_str(), 1);
  else ::unsetenv("TQ_DATA_DIR");
}
