/*
 * Exercises a file store that addresses entries by lists of path segments below a root folder.
 * Paths are checked twice: refusal() judges the segments by their text, and the file operations
 * also look at the disk, where a link on the way is refused even if its name is plain. The rest
 * covers how results tell a missing folder, a missing file and an empty folder apart.
 */
#include "webview/private_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

using tq::webview::EntryInfo;
using tq::webview::PrivateFileSystem;
namespace fs = std::filesystem;

namespace {
// Members are initialized in this order, and each needs the one before it. Every test gets a new
// temporary root.
struct Fixture : ::testing::Test {
  QTemporaryDir dir;
  fs::path root{dir.path().toStdString()};
  PrivateFileSystem files{root};
};
// Empty parts are kept, so "Documents//a" gives an empty middle segment for the refusal test.
QStringList segs(const char* path) { return QString(path).split('/'); }
}  // namespace

using PrivateFiles = Fixture;

TEST_F(PrivateFiles, RefusesSegmentsThatCouldLeaveTheRoots) {
  const struct {
    // The case with a NUL is built from pieces, because a const char* would end at it.
    QStringList segments;
    bool refused;
  } cases[] = {
      {segs("Documents/rec/a.wav"), false},
      {segs("Caches/x.wav"), false},
      {segs("Documents/../storage/app.json"), true},
      {segs("Documents/.."), true},
      {segs("Documents/./a"), true},
      {segs("Documents//a"), true},
      {{"Documents", "a\\b"}, true},
      {{"Documents", QString("a") + QChar(0) + "b"}, true},
      {segs("storage/app.json"), true},
      {segs("locks/x.lock"), true},
      {{}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PrivateFileSystem::refusal(c.segments).has_value(), c.refused) << c.segments.join('|').toStdString();
    if (c.refused) {
      // The operations must apply the rule themselves, without relying on callers to ask refusal()
      // first.
      EXPECT_FALSE(files.write(c.segments, "x").ok());
      EXPECT_EQ(files.read(c.segments).error, PrivateFileSystem::ReadError::refused);
    }
  }
  EXPECT_FALSE(fs::exists(root / "storage"));
}

TEST_F(PrivateFiles, WriteReadInfoListRemove) {
  // The folder rec does not exist yet, so write has to create it; the second write replaces the
  // content.
  ASSERT_TRUE(files.write(segs("Documents/rec/take.wav"), "RIFF").ok());
  ASSERT_TRUE(files.write(segs("Documents/rec/take.wav"), "RIFF2").ok());
  auto read = files.read(segs("Documents/rec/take.wav"));
  EXPECT_EQ(read.error, PrivateFileSystem::ReadError::none);
  EXPECT_EQ(read.bytes, "RIFF2");
  EntryInfo info = files.info(segs("Documents/rec/take.wav"));
  EXPECT_EQ(info.kind, EntryInfo::Kind::file);
  EXPECT_EQ(info.sizeBytes, 5);
  EXPECT_GT(info.modifiedSec, 1e9);
  EXPECT_EQ(files.info(segs("Documents/rec")).kind, EntryInfo::Kind::directory);
  EXPECT_EQ(files.list(segs("Documents/rec")).value(), QStringList{"take.wav"});
  // The folder still holds take.wav, so this removes it with its content.
  EXPECT_EQ(files.remove(segs("Documents/rec")).value(), true);
  EXPECT_EQ(files.info(segs("Documents/rec")).kind, EntryInfo::Kind::missing);
}

TEST_F(PrivateFiles, MissingThingsAreToldApart) {
  ASSERT_TRUE(files.makeDirectory(segs("Documents/a/b")).ok());
  EXPECT_EQ(files.read(segs("Documents/missing/a.wav")).error, PrivateFileSystem::ReadError::missingFolder);
  EXPECT_EQ(files.read(segs("Documents/a/none.wav")).error, PrivateFileSystem::ReadError::missingFile);
  // A missing folder gives no value, while the empty one below gives an empty list. Removing
  // something missing is a plain false, not an error.
  EXPECT_FALSE(files.list(segs("Documents/missing")).has_value());
  EXPECT_EQ(files.remove(segs("Documents/missing/x")).value(), false);
  EXPECT_TRUE(files.list(segs("Documents/a/b"))->isEmpty());
}

TEST_F(PrivateFiles, LinksAreNotFollowed) {
  fs::create_directories(root / "Documents");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "secret.txt") << "secret";
  fs::create_directory_symlink(root / "outside", root / "Documents" / "link");
  // The segments pass the text check, so the refusal here comes from finding the link on disk.
  EXPECT_EQ(files.read(segs("Documents/link/secret.txt")).error, PrivateFileSystem::ReadError::refused);
  EXPECT_FALSE(files.write(segs("Documents/link/new.txt"), "x").ok());
  EXPECT_FALSE(fs::exists(root / "outside" / "new.txt"));
  EXPECT_EQ(files.remove(segs("Documents/link")).value(), true);  // removes the link only
  EXPECT_TRUE(fs::exists(root / "outside" / "secret.txt"));
}

// The host path handed to the audio engine and the recorder follows the same rule as reads and
// writes: a link anywhere on the way, or the entry itself a link, is refused.
TEST_F(PrivateFiles, AHostPathThroughALinkIsRefusedAsAReadWouldBe) {
  fs::create_directories(root / "Documents" / "real");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "secret.wav") << "RIFF";
  std::ofstream(root / "Documents" / "real" / "take.wav") << "RIFF";
  fs::create_directory_symlink(root / "outside", root / "Documents" / "link");
  fs::create_symlink(root / "outside" / "secret.wav", root / "Documents" / "real" / "leaf.wav");
  // Here the top folder itself is a link. The list below also has a link as the last segment and a
  // path whose part beyond the link does not exist yet.
  fs::create_directory_symlink(root / "outside", root / "Caches");
  for (const char* path : {"Documents/link/secret.wav", "Documents/link", "Documents/real/leaf.wav", "Caches/secret.wav",
                           "Documents/link/new/take.wav"}) {
    EXPECT_FALSE(files.hostPath(segs(path)).ok()) << path;
    EXPECT_NE(files.read(segs(path)).error, PrivateFileSystem::ReadError::none) << path;
  }
  EXPECT_EQ(files.hostPath(segs("Documents/real/take.wav")).value(), root / "Documents" / "real" / "take.wav");
  EXPECT_EQ(files.hostPath(segs("Documents/new/take.wav")).value(), root / "Documents" / "new" / "take.wav")
      << "a folder still to be made";
}

TEST_F(PrivateFiles, ExclusiveCreateNeverReplaces) {
  EXPECT_EQ(files.createExclusive(segs("Caches/a.json"), "first").value(), true);
  // An existing file is an ordinary false with a value, not a failure, and the first content
  // stays.
  EXPECT_EQ(files.createExclusive(segs("Caches/a.json"), "second").value(), false);
  EXPECT_EQ(files.read(segs("Caches/a.json")).bytes, "first");
  EXPECT_EQ(files.list(segs("Caches")).value(), QStringList{"a.json"});
}
