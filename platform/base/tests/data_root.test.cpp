/*
 * Covers how dataRoot picks its folder from the environment, and the shell wrapper that gives each
 * test process a data folder of its own. The first part changes variables through ScopedEnv; the
 * second runs the real script through wrappedDataDir and looks at what it leaves on disk.
 */
#include "base/data_root.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "test_support/temp_dir.h"

namespace tq {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied, because the pointer from getenv may not survive the setenv that
    // follows.
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again and not left behind as an empty one.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DataRoot, PrefersTheTestOverrideThenXdgThenHome) {
  {
    // Each block restores the variables at its end, so the next one starts from the original
    // environment.
    ScopedEnv a("TQ_DATA_DIR", "/tmp/tq-override");
    ScopedEnv b("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot().value(), "/tmp/tq-override");
  }
  {
    ScopedEnv a("TQ_DATA_DIR", nullptr);
    ScopedEnv b("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(dataRoot().value(), "/xdg/com.vantrelle.quorvia");
  }
  {
    ScopedEnv a("TQ_DATA_DIR", nullptr);
    // A relative path here is passed over, so HOME decides.
    ScopedEnv b("XDG_DATA_HOME", "relative/ignored");
    ScopedEnv c("HOME", "/home/u");
    EXPECT_EQ(dataRoot().value(), "/home/u/.local/share/com.vantrelle.quorvia");
  }
}

TEST(DataRoot, FailsWithoutAnyAbsoluteBase) {
  ScopedEnv a("TQ_DATA_DIR", nullptr);
  ScopedEnv b("XDG_DATA_HOME", nullptr);
  ScopedEnv c("HOME", "");
  auto root = dataRoot();
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.reason(), "data folder unavailable");
}

// What the test runner's wrapper hands a program: "<its pid> <its TQ_DATA_DIR>".
std::pair<std::string, std::filesystem::path> wrappedDataDir(const std::filesystem::path& root) {
  // The single quotes leave $$ and $TQ_DATA_DIR to the innermost shell, so the pid printed is that
  // of the wrapped program and not of the shell popen starts.
  const std::string command = "TQ_TEST_DATA_ROOT='" + root.string() + "' /bin/sh '" TQ_OWN_DATA_DIR_SCRIPT
                              "' /bin/sh -c 'echo $$ \"$TQ_DATA_DIR\"'";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return {};
  char line[4096] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  if (!read) return {};
  std::istringstream words(line);
  std::string pid, dir;
  words >> pid >> dir;
  return {pid, dir};
}

TEST(TestDataFolders, EachTestProcessGetsItsOwnAndTheFoldersOfEndedOnesGo) {
  test_support::TempDir root;
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, the child stays a zombie and its pid still exists; only after this
  // does the pid stand for an ended process.
  waitpid(ended, nullptr, 0);
  namespace fs = std::filesystem;
  const fs::path endedDir = root.path() / (std::to_string(ended) + ".1");
  // This process is still running, so a folder under its pid must be kept.
  const fs::path runningDir = root.path() / (std::to_string(getpid()) + ".1");
  root.write(endedDir.filename() / "storage" / "app.json", {'{', '}'});
  fs::create_directories(runningDir);
  // A name that does not begin with a pid must survive the clearing too.
  root.write("teaching-report-fixture.db", {1});

  const auto [pid, dir] = wrappedDataDir(root.path());
  ASSERT_FALSE(pid.empty());
  EXPECT_EQ(dir.parent_path(), root.path());
  EXPECT_EQ(dir.filename().string().rfind(pid + ".", 0), 0u) << dir;
  EXPECT_FALSE(fs::exists(dir)) << "made only when the program writes data";
  // A second run is another process and so gets another folder.
  EXPECT_NE(wrappedDataDir(root.path()).second, dir);
  EXPECT_FALSE(fs::exists(endedDir));
  EXPECT_TRUE(fs::exists(runningDir));
  EXPECT_TRUE(fs::exists(root.path() / "teaching-report-fixture.db"));
}

}  // namespace
}  // namespace tq
