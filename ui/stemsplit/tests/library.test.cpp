/*
 * Checks the stem library against a working key-value store and file tree, both under one
 * temporary directory. The fixture builds the library on first use, so a test can put text in the
 * store before the library reads it. Adding and deleting are coroutines, which await() carries to
 * their end by running the Qt event loop. The outcome is then compared in the library's own list,
 * the stored JSON and the song folders on disk.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/app_files.h"
#include "stemsplit/library.h"
#include "test_support/qt_app.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::stemsplit {
namespace {

namespace fs = std::filesystem;

// A plain function: a lambda coroutine's captures would die before it resumes.
QCoro::Task<> markDone(QCoro::Task<> task, bool& done) {
  // The flag changes only after the task has run to its end, which is what await() polls for.
  co_await task;
  done = true;
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    storage = webview::KeyValueStore::open(dir.path() / "storage/app.json").value();
  }
  // Resetting `lib` makes the next call build a new owner over the same storage, as a restart of
  // the program would.
  StemLibrary& library() {
    if (!lib) lib = std::make_unique<StemLibrary>(LibraryDeps{storage.get(), &files});
    return *lib;
  }
  // Writes a one-byte drums file first, so the song's folder is on disk before addSong() gets the
  // song. The bass stem is listed without a file.
  StemSong song(const char* id, std::optional<QString> key) {
    StemSong s{QString::fromLatin1(id), QStringLiteral("Song"), {QStringLiteral("drums"), QStringLiteral("bass")}, 12.5, 1000, key, {}, {}};
    EXPECT_TRUE(files.writeAsBytes(stemPath(s, QStringLiteral("drums")), "x").ok());
    return s;
  }
  // A QCoro task starts at once and may then suspend; spinning the event loop lets it resume on
  // this thread. After 60 s the test fails instead of hanging.
  void await(QCoro::Task<> task) {
    bool done = false;
    markDone(std::move(task), done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
  }
  bool folderExists(const char* id) { return fs::exists(dir.path() / "Documents/stems" / id); }
  // A missing key reads as JSON null and broken text as a discarded value, so neither throws
  // inside a test.
  Json stored() { return Json::parse(storage->get(QString::fromLatin1(kStemSongsKey)).value_or("null").toStdString(), nullptr, false); }

  // The order of these members matters: each is built from those above it, and destruction in
  // reverse drops the library before the storage and files it points to.
  test_support::TempDir dir{"tq-stem-library"};
  webview::PrivateFileSystem privateFiles{dir.path()};
  foundation::AppFiles files{&privateFiles};
  std::unique_ptr<webview::KeyValueStore> storage;
  std::unique_ptr<StemLibrary> lib;
};

TEST_F(Library, ReadsTheStoredListOnceAndTakesUnreadableTextAsEmpty) {
  for (const char* text : {"not json", "{\"id\":1}", "[{\"name\":\"no id\"}]"}) {
    lib.reset();
    ASSERT_TRUE(storage->set(QString::fromLatin1(kStemSongsKey), QString::fromLatin1(text)).ok());
    EXPECT_TRUE(library().listSongs().empty()) << text;
  }
  // The library built in the loop has already taken its list, so a new one is needed to read this
  // text.
  lib.reset();
  ASSERT_TRUE(storage->set(QString::fromLatin1(kStemSongsKey),
                           R"([{"id":"local-a","name":"A","stems":["drums","bass","other","vocals"],"durationSec":3,"createdAt":7,"sourceKey":"k","gains":{"bass":{"v":0.35,"m":false}}}])")
                  .ok());
  ASSERT_EQ(library().listSongs().size(), 1u);
  EXPECT_EQ(library().findSongForSource(QStringLiteral("k"))->stems.size(), 4u);
  // Compared as text, so the key order and the number forms count too: 3 must not come back as
  // 3.0.
  EXPECT_EQ(toJsJson(library().listSongs()[0].toJson()),
            R"({"id":"local-a","name":"A","stems":["drums","bass","other","vocals"],"durationSec":3,"createdAt":7,"sourceKey":"k","gains":{"bass":{"v":0.35,"m":false}}})");
  // A writer that went around the owner is not read again: the owner's list is the list.
  ASSERT_TRUE(storage->set(QString::fromLatin1(kStemSongsKey), "[]").ok());
  EXPECT_EQ(library().listSongs().size(), 1u);
}

// Only local-4 shares a key with an earlier song, so only local-1 goes. An empty key and an absent
// one do not match each other, and new songs stand first.
TEST_F(Library, ANewSplitReplacesTheSameSourceOnlyAndDeletesItsFolderAfterwards) {
  await(library().addSong(song("local-1", QStringLiteral("k"))));
  await(library().addSong(song("local-2", QStringLiteral(""))));
  await(library().addSong(song("local-3", std::nullopt)));
  await(library().addSong(song("local-4", QStringLiteral("k"))));
  std::vector<QString> ids;
  for (const auto& s : library().listSongs()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<QString>{"local-4", "local-3", "local-2"}));
  EXPECT_FALSE(folderExists("local-1"));
  EXPECT_TRUE(folderExists("local-2") && folderExists("local-3") && folderExists("local-4"));
  ASSERT_EQ(stored().size(), 3u);
  EXPECT_EQ(stored()[0]["id"], "local-4");
}

TEST_F(Library, ChangesMadeOneAfterAnotherAllHoldAndADeletedSongStaysDeleted) {
  await(library().addSong(song("local-1", QStringLiteral("a"))));
  await(library().addSong(song("local-2", QStringLiteral("b"))));
  // A delete whose folder is still going while gains are saved and a split lands.
  auto deleting = library().deleteSong(QStringLiteral("local-1"));
  // Gains saved for the song being deleted must not bring it back, while those for local-2 must
  // survive both the delete and the add.
  library().saveSongGains(QStringLiteral("local-1"), Json{{"drums", {{"v", 0.5}, {"m", true}}}});
  library().saveSongGains(QStringLiteral("local-2"), Json{{"bass", {{"v", 0.35}, {"m", false}}}});
  auto adding = library().addSong(song("local-3", QStringLiteral("c")));
  await(std::move(deleting));
  await(std::move(adding));
  const Json list = stored();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "local-3");
  EXPECT_EQ(list[1]["id"], "local-2");
  EXPECT_EQ(toJsJson(list[1]["gains"]), R"({"bass":{"v":0.35,"m":false}})");
  EXPECT_FALSE(folderExists("local-1"));
  EXPECT_FALSE(library().findSongForSource(QStringLiteral("a")));
  // Another owner reading the stored key sees the same.
  StemLibrary reopened(LibraryDeps{storage.get(), &files});
  EXPECT_EQ(reopened.listSongs().size(), 2u);
}

TEST_F(Library, PathsAndIdentifiersFollowTheirShape) {
  StemSong s;
  s.id = QStringLiteral("local-x");
  EXPECT_EQ(songStemDir(s.id), QStringLiteral("opfs://Documents/stems/local-x/"));
  EXPECT_EQ(stemPath(s, QStringLiteral("vocals")), QStringLiteral("opfs://Documents/stems/local-x/vocals.mp3"));
  const QString id = makeStemSongId(1'700'000'000'000, 123456);
  EXPECT_TRUE(id.startsWith(QStringLiteral("local-") + QString::number(1'700'000'000'000LL, 36) + QLatin1Char('-')));
  EXPECT_LE(id.size() - id.lastIndexOf(QLatin1Char('-')) - 1, 4);
}

}  // namespace
}  // namespace tq::stemsplit
