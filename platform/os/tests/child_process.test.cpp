/*
 * Runs real /bin/sh scripts through ChildProcess and checks what comes back over the pipes and
 * from reap. The tests follow the order the class needs: start, take and drain the streams,
 * waitEnded, then reap. Failed starts are checked by their reason text.
 */
#include "os/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace tq::os {
namespace {

// Takes the descriptor over and closes it on return. It blocks until every holder of the pipe's
// write end has closed it, so its return also shows that no process still has the stream open.
std::string readAll(UniqueFd fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// After -c and the script, sh takes "name" as $0, so "two words" is $1 and "*" is $2. Both would
// change if a shell split or expanded them on the way.
ProcessSpec shell(std::string script, std::filesystem::path dir = testing::TempDir()) {
  return {"/bin/sh", {"-c", std::move(script), "name", "two words", "*"}, std::move(dir)};
}

TEST(ChildProcess, PassesArgumentsUnchangedRunsInTheFolderAndSeparatesTheStreams) {
  auto dir = std::filesystem::path(testing::TempDir()) / "child-cwd";
  std::filesystem::create_directories(dir);
  auto child = ChildProcess::start(
      shell("printf '%s|' \"$1\" \"$2\"; pwd; cat; echo oops >&2; exit 7", dir));
  ASSERT_TRUE(child) << child.reason();
  // cat copies standard input and adds nothing here, as that is /dev/null. The folder is made
  // canonical because the temporary path may contain links or a trailing slash.
  EXPECT_EQ(readAll(child->takeStdout()), "two words|*|" + std::filesystem::canonical(dir).string() + "\n");
  EXPECT_EQ(readAll(child->takeStderr()), "oops\n");
  ASSERT_TRUE(child->waitEnded());
  ExitStatus status;
  ASSERT_TRUE(child->reap(status));
  EXPECT_FALSE(status.signaled);
  EXPECT_EQ(status.code, 7);
  // The status can be collected once; a second reap must report false.
  EXPECT_FALSE(child->reap(status));
}

TEST(ChildProcess, KillEndsTheProgramAndWhatItStartedWhileAnotherWaitsStaysUnreaped) {
  // The shell's own child keeps the pipe open: only a kill of the whole group ends the stream.
  auto child = ChildProcess::start(shell("sleep 30; echo late"));
  ASSERT_TRUE(child) << child.reason();
  UniqueFd out = child->takeStdout();
  child->kill();
  // Had the signal reached sleep alone, the shell would have gone on to print "late".
  EXPECT_EQ(readAll(std::move(out)), "") << "the stream ended before the program could write";
  ASSERT_TRUE(child->waitEnded());
  child->kill();  // still unreaped: harmless
  ExitStatus status;
  ASSERT_TRUE(child->reap(status));
  EXPECT_TRUE(status.signaled);
  // 9 is SIGKILL, as code holds the signal number when signaled is true.
  EXPECT_EQ(status.code, 9);
}

TEST(ChildProcess, AMissingOrNonExecutableProgramFailsWithTheSystemText) {
  auto missing = ChildProcess::start({"/no/such/program", {}, {}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.reason(), "No such file or directory");
  auto file = std::filesystem::path(testing::TempDir()) / "not-executable";
  std::ofstream(file) << "#!/bin/sh\n";
  // Without any execute bit the start is refused, even for root.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  auto denied = ChildProcess::start({file, {}, {}});
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.reason(), "Permission denied");
}

}  // namespace
}  // namespace tq::os
