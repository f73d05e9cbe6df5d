#include "webview/key_value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <thread>

using tq::webview::KeyValueStore;
namespace fs = std::filesystem;

namespace {

fs::path tempFolder(QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

std::unique_ptr<KeyValueStore> openStore(const fs::path& file) {
  auto opened = KeyValueStore::open(file);
  EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.reason());
  return std::move(opened.value());
}

}  // namespace

TEST(KeyValueStore, ValuesSurviveReopenExactly) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "storage" / "app.json";
  const QString values[] = {QStringLiteral(""), QStringLiteral("1"), QStringLiteral("{\"design\":\"modern\"}"),
                            QStringLiteral("C:\\Music\\Tarvello"), QStringLiteral("naïve — 🎵 \"q\"\n\t")};
  {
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

TEST(KeyValueStore, FailedWriteLeavesMemoryAsItWas) {
  QTemporaryDir dir;
  fs::path folder = tempFolder(dir) / "storage";
  auto store = openStore(folder / "app.json");
  ASSERT_TRUE(store->set("tq.a", "old").ok());
  // The folder turns into a plain file: no temporary file can be made there.
  fs::remove_all(folder);
  std::ofstream(folder) << "in the way";
  EXPECT_FALSE(store->set("tq.a", "new").ok());
  EXPECT_FALSE(store->remove("tq.a").ok());
  EXPECT_EQ(store->get("tq.a"), QStringLiteral("old"));
}

TEST(KeyValueStore, MemoryOnlyStoreRefusesWrites) {
  auto store = openStore({});
  EXPECT_FALSE(store->set("tq.a", "1").ok());
  EXPECT_FALSE(store->get("tq.a").has_value());
}

TEST(KeyValueStore, ForeignFileIsRefusedAndKept) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "app.json";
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
  for (int i = 0; i < 20; ++i) (void)store->setAsync("tq.n", QString::number(i));
  (void)store->removeAsync("tq.other");
  auto last = store->getAsync("tq.n");
  last.waitForFinished();
  EXPECT_EQ(last.result(), QStringLiteral("19"));
}

// A writer killed at any moment leaves the value it had or the one it was writing, never a mix.
TEST(KeyValueStore, KillNineMidWriteLeavesOldOrNewValue) {
  QTemporaryDir dir;
  fs::path file = tempFolder(dir) / "storage" / "app.json";
  const int length = 1 << 20;
  auto valueOf = [&](int generation) {
    return QString::number(generation) + ":" + QString(length, QChar('a' + generation % 26));
  };
  int killedMidWrite = 0;
  for (int round = 0; round < 6; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto opened = KeyValueStore::open(file);
      if (!opened.ok()) ::_exit(2);
      for (int g = 0;; ++g) {
        if (!opened.value()->set("tq.big", valueOf(g)).ok()) ::_exit(3);
        if (g == 1) {
          std::ofstream(file.parent_path() / "started") << "1";
        }
      }
    }
    while (!fs::exists(file.parent_path() / "started")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (round % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 + 13 * round));
    } else {
      // Strike while a temporary file is being written.
      auto writing = [&] {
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
    fs::remove(file.parent_path() / "started");
    for (auto& entry : fs::directory_iterator(file.parent_path()))
      if (entry.path().filename().string().find(".tq-tmp-") != std::string::npos) ++killedMidWrite;

    auto reopened = KeyValueStore::open(file);
    ASSERT_TRUE(reopened.ok()) << reopened.reason();
    auto value = reopened.value()->get("tq.big");
    ASSERT_TRUE(value.has_value());
    int generation = value->section(':', 0, 0).toInt();
    EXPECT_EQ(*value, valueOf(generation)) << "torn value in round " << round;
  }
  RecordProperty("killedMidWrite", killedMidWrite);
  // The killed writers' temporary files are swept by the next opening.
  int leftovers = 0;
  for (auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename() != "app.json") ++leftovers;
  EXPECT_EQ(leftovers, 0);
}
