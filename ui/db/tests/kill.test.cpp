/*
 * Kills a separate process with SIGKILL while it saves in a loop, then checks the files it left.
 * Twelve rounds share one folder, so each child starts from what the last one left. After each
 * kill the current image, and the recovery image if present, must open, and a fresh database must
 * load without falling back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "test_support.h"

namespace tq::db {
namespace {

namespace fs = std::filesystem;

// A process killed at any moment of its save loop leaves images that open and pass the check.
TEST(CrashSafety, KillDuringSavesAlwaysLeavesAnImageThatOpens) {
  test::TempDir dir;
  // The fixed seed repeats the same delays on every run, though where a kill lands still depends
  // on scheduling.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayUs(0, 80'000);
  const fs::path cur = dir.path() / kCurrentImageKey;
  const fs::path prev = dir.path() / kRecoveryImageKey;
  for (int round = 0; round < 12; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execl(DB_TEST_PROCESS, DB_TEST_PROCESS, "save-loop", dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits only in the first round; later the image already exists, so a kill can also land
    // during the child's startup.
    while (!fs::exists(cur) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Tells a kill from an early exit, such as 127 when the program could not be started.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended by itself, status " << status;

    auto current = openImage(test::readFile(cur));
    ASSERT_TRUE(current.ok()) << "round " << round << ": " << current.reason();
    sqlite3_close(*current);
    if (fs::exists(prev)) {
      auto copy = openImage(test::readFile(prev));
      ASSERT_TRUE(copy.ok()) << "round " << round << ": " << copy.reason();
      sqlite3_close(*copy);
    }
    // The next run opens what the killed one left, without falling back or going degraded.
    test::Harness h(dir.path());
    ASSERT_TRUE(h.db->preloadWebDb().ok());
    EXPECT_FALSE(h.db->getWebDbHealth().degradedRead);
    EXPECT_FALSE(h.logged.contains("restoring"));
  }
}

}  // namespace
}  // namespace tq::db
