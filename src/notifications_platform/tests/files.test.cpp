/*
 * Exercises the file helpers in a folder named after the process id, so parallel runs do not
 * collide. One target goes through being absent, written and replaced, then come writes that must
 * fail and removals of a missing file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "notifications_platform/files.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;

TEST(Files, AtomicReplaceLeavesWholeFilesAndNoTemporary) {
  const fs::path dir = fs::temp_directory_path() / ("tq-files-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "tq-reminder-daily-delivered.json";
  EXPECT_EQ(temporaryPathFor(target).filename().string(),
            "tq-reminder-daily-delivered." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(temporaryPathFor(dir / "consent.json").filename().string(), "consent." + std::to_string(::getpid()) + ".tmp");
  // A missing file is a successful read holding no value, distinct from a read error.
  EXPECT_FALSE(readWhole(target).value().has_value());
  ASSERT_TRUE(writeAtomic(target, "old"));
  // A stale temporary of ours is truncated, not appended to.
  std::ofstream(temporaryPathFor(target)) << "a much longer stale text";
  // The explicit length 9 keeps the embedded NUL, where a plain C string would stop after "new".
  // The stale text has 24 bytes, so without truncation 15 of them would trail the new content.
  ASSERT_TRUE(writeAtomic(target, std::string("new\0bytes", 9)));
  EXPECT_EQ(readWhole(target).value().value(), std::string("new\0bytes", 9));
  EXPECT_FALSE(fs::exists(temporaryPathFor(target)));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  auto missingFolder = writeAtomic(dir / "no" / "x.json", "x");
  ASSERT_FALSE(missingFolder);
  EXPECT_EQ(missingFolder.reason(), "No such file or directory");
  // A target that is a folder: the rename fails and the temporary goes.
  fs::create_directories(dir / "busy.json" / "inner");
  EXPECT_FALSE(writeAtomic(dir / "busy.json", "x"));
  EXPECT_FALSE(fs::exists(temporaryPathFor(dir / "busy.json")));
  EXPECT_TRUE(removeFile(dir / "absent", true));
  EXPECT_FALSE(removeFile(dir / "absent", false));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tq::notify
