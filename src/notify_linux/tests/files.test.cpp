/*
 * Checks whole-file replacement on a real folder: what a reader finds after a normal write, after
 * a failed one and after a writer is killed. Each test makes a folder named after its process id
 * and removes it at the end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <fstream>

#include "notify_linux/files.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;

TEST(Files, AtomicReplaceLeavesWholeFilesAndNoTemporary) {
  const fs::path dir = fs::temp_directory_path() / ("tq-files-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "tq-reminder-daily-delivered.json";
  // The extension gives way to the process id and .tmp, so two processes writing one target do not
  // share a temporary.
  EXPECT_EQ(temporaryPathFor(target).filename().string(),
            "tq-reminder-daily-delivered." + std::to_string(::getpid()) + ".tmp");
  EXPECT_EQ(temporaryPathFor(dir / "consent.json").filename().string(), "consent." + std::to_string(::getpid()) + ".tmp");
  // An absent file is a successful read with an empty optional, apart from a read error.
  EXPECT_FALSE(readWhole(target).value().has_value());
  ASSERT_TRUE(writeAtomic(target, "old"));
  // A stale temporary of ours is truncated, not appended to.
  std::ofstream(temporaryPathFor(target)) << "a much longer stale text";
  // The length is given because the literal holds a zero byte, where a plain conversion would
  // stop: 3 + 1 + 5 = 9.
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
  // The second argument decides whether an absent file counts as success.
  EXPECT_TRUE(removeFile(dir / "absent", true));
  EXPECT_FALSE(removeFile(dir / "absent", false));
  fs::remove_all(dir);
}

// A writer killed at any moment leaves the record whole: the old text or the new one.
TEST(Files, AWriterKilledMidwayLeavesTheOldOrTheNewFile) {
  const fs::path dir = fs::temp_directory_path() / ("tq-kill-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "tq-reminder-daily-received.json";
  // Different letters and lengths let a mixed or cut file match neither text.
  const std::string a(256 * 1024, 'a'), b(300 * 1024, 'b');
  ASSERT_TRUE(writeAtomic(target, a));
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child never leaves this loop, so it cannot run on into the rest of the test program.
    if (child == 0) {
      for (int i = 0;; ++i) (void)writeAtomic(target, i % 2 ? a : b);
    }
    // The delay grows from 20 to 48 ms over the rounds, so the kill lands at different points of a
    // write.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Read only after waitpid, when no writer is left to change the target.
    const auto text = readWhole(target).value().value();
    EXPECT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tq::notify
