/*
 * Follows a file path from a command line to the record returned for it. Names are first tried
 * against isOpenableFile alone, with paths that need not exist. queueExternalOpen then fills a
 * PendingFiles queue, and externalOpenTakePending empties it, checking each file on disk once more
 * before building its record. The queue is therefore filled before files are changed or removed,
 * and taken afterwards. The TakePending fixture supplies real files in a temporary folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "shell/opened_files.h"

namespace tq::shell {
namespace {

namespace fs = std::filesystem;

// Device names are compared without regard to case and up to the first dot, so con.pdf and
// aux.tar.gp are refused, while console.pdf and com0.pdf pass.
TEST(OpenedFileNames, ExtensionsPrefixesAndDeviceNames) {
  struct Case {
    const char* path;
    bool openable;
  } cases[] = {
      {"/m/Song.GP5", true},      {"/m/chart.HTM", true},     {"/m/song.gp6", false},     {"/m/notes.txt", false},
      {"/m/plan.tqplan", false},  {"/m/.gp5", false},         {"/m/..", false},           {"/m/noext", false},
      {"/m/con.pdf", false},      {"/m/LPT9.mp3", false},     {"/m/aux.tar.gp", false},   {"/m/nul .wav", false},
      {"/m/con1.pdf", true},      {"/m/com0.pdf", true},      {"/m/console.pdf", true},   {"/m/COM1.flac", false},
      {"\\\\?\\C:\\x.pdf", false}, {"//./C:/x.pdf", false},   {"/\\?/x.pdf", false},      {"\\\\server\\share\\x.pdf", true},
      {"/m/a.averyveryverylongext", false}, {"/m/a.aiff", true}, {"/m/x.\xff\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenableFile(c.path), c.openable) << c.path;
}

TEST(OpenedFiles, CollectingKeepsTheFirst64InOrderAndSkipsOptions) {
  PendingFiles pending;
  // The first element is the program path. "-x.pdf" has an openable extension and is skipped only
  // for its leading dash.
  std::vector<std::string> args{"/usr/bin/tarvello", "--flag", "-x.pdf"};
  // Seventy paths overrun the limit by six, so 64.pdf to 69.pdf are dropped.
  for (int i = 0; i < 70; ++i) args.push_back("/m/" + std::to_string(i) + ".pdf");
  EXPECT_TRUE(queueExternalOpen(pending, args, "/cwd"));
  {
    // The inner block releases this guard before the same queue is used again below.
    auto list = pending.lock();
    ASSERT_EQ((*list)->size(), 64u);
    EXPECT_EQ((*list)->front(), "/m/0.pdf");
    EXPECT_EQ((*list)->back(), "/m/63.pdf");
  }
  EXPECT_FALSE(queueExternalOpen(pending, {"/usr/bin/tarvello", "/m/late.pdf"}, std::nullopt));
  EXPECT_FALSE(queueExternalOpen(pending, {"/usr/bin/tarvello"}, std::nullopt));

  PendingFiles relative;
  // Relative names are joined to the given folder: scores/x.pdf becomes /home/u/scores/x.pdf,
  // while /abs/y.pdf stays as it is.
  EXPECT_TRUE(queueExternalOpen(relative, {"tarvello", "scores/x.pdf", "/abs/y.pdf", "z.pdf"}, "/home/u"));
  EXPECT_FALSE(queueExternalOpen(relative, {"/home/u/a.pdf"}, "/"));  // the program path is never taken
  auto list = relative.lock();
  EXPECT_EQ(**list, (std::vector<std::string>{"/home/u/scores/x.pdf", "/abs/y.pdf", "/home/u/z.pdf"}));

  PendingFiles broken;
  // A poisoned queue must give a plain false and an empty array, not an exception.
  broken.poison();
  EXPECT_FALSE(queueExternalOpen(broken, {"tarvello", "/m/a.pdf"}, std::nullopt));
  EXPECT_EQ(externalOpenTakePending(broken, nullptr), Json::array());
}

class TakePending : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    dir_ = tmp_.path().toStdString();
  }
  std::string file(const std::string& name, std::uintmax_t size = 3) {
    auto p = dir_ + "/" + name;
    std::ofstream(p) << "abc";
    fs::resize_file(p, size);  // sparse: no disk is used for the large ones
    return p;
  }
  QTemporaryDir tmp_;
  std::string dir_;
};

TEST_F(TakePending, EachFileIsCheckedAgainAndBadOnesDropSilently) {
  const auto ok = file("a.pdf");
  // The limit is inclusive: a file of exactly this size is taken, one byte more is not.
  const auto exact = file("exact.wav", kMaxOpenedFileBytes);
  const auto over = file("over.wav", kMaxOpenedFileBytes + 1);
  const auto huge = file("huge.mp3", 2ull << 30);
  const auto fifo = dir_ + "/pipe.mp3";
  // Opening a FIFO for reading blocks until a writer comes, so a check that opened it would hang
  // here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto folder = dir_ + "/folder.pdf";
  fs::create_directory(folder);
  const auto link = dir_ + "/link.pdf";
  fs::create_symlink(ok, link);
  const auto dangling = dir_ + "/dangling.pdf";
  fs::create_symlink(dir_ + "/gone.pdf", dangling);
  const auto deleted = file("deleted.pdf");
  const auto refused = file("refused.pdf");

  PendingFiles pending;
  ASSERT_TRUE(queueExternalOpen(pending,
                                {"tarvello", ok, exact, over, huge, fifo, folder, link, dangling, deleted, refused, ok},
                                std::nullopt));
  // Removed between queueing and taking, so only a check made at the take can notice it.
  fs::remove(deleted);
  std::vector<std::string> granted;
  auto answer = externalOpenTakePending(pending, [&](const std::string& p) {
    granted.push_back(p);
    return p != refused;
  });
  Json expected = Json::array();
  for (const auto& p : {ok, exact, link, ok}) {
    Json record = Json::object();
    record["path"] = p;
    record["name"] = fs::path(p).filename().string();
    expected.push_back(record);
  }
  EXPECT_EQ(answer, expected);
  // The callback sees only files that passed the other checks. The refused one was asked about but
  // is absent from the answer, and the duplicate is asked about twice.
  EXPECT_EQ(granted, (std::vector<std::string>{ok, exact, link, refused, ok}));
  EXPECT_EQ(externalOpenTakePending(pending, nullptr), Json::array()) << "a second take finds nothing";
}

TEST_F(TakePending, NamesThatAreNotUtf8AreWrittenWithReplacementCharacters) {
  // A lone 0xE9 byte is not valid UTF-8, so the name carries U+FFFD, written as EF BF BD.
  const auto p = file("caf\xe9.pdf");
  auto record = acceptExternalOpenFile(p, nullptr);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["name"], "caf\xEF\xBF\xBD.pdf");
}

}  // namespace
}  // namespace tq::shell
