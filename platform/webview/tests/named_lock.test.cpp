/*
 * Checks that a named lock excludes other processes, that its holder may ask for it again, that it
 * ends with the holder, and that bad names are refused. Exclusion has to be tested from another
 * process, so askInChild starts this same program again with the folder and name in environment
 * variables. In that new process the initializer of probeRan asks for the lock and exits with the
 * answer before main begins.
 */
#include "webview/named_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

using namespace tq::webview;

#include <cstdlib>

namespace {

// Exit codes: 0 for granted, 1 for held by someone else, 2 for an error. askInChild adds 3 for a
// program that could not be started.
int probeExit(const std::filesystem::path& folder, const std::string& name) {
  auto grant = requestLockIfAvailable(folder, name);
  return !grant.ok() ? 2 : grant.value() == LockGrant::granted ? 0 : 1;
}

// A fresh process (this test program started again, not a fork that would inherit the holder's
// descriptors) asks for the lock and answers through its exit code before any test runs.
const int probeRan = [] {
  if (const char* folder = std::getenv("TQ_LOCK_PROBE_FOLDER")) std::_Exit(probeExit(folder, std::getenv("TQ_LOCK_PROBE_NAME")));
  return 0;
}();

int askInChild(const std::filesystem::path& folder, const std::string& name) {
  pid_t child = ::fork();
  if (child == 0) {
    ::setenv("TQ_LOCK_PROBE_FOLDER", folder.c_str(), 1);
    ::setenv("TQ_LOCK_PROBE_NAME", name.c_str(), 1);
    ::execl("/proc/self/exe", "probe", static_cast<char*>(nullptr));
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WEXITSTATUS(status);
}

}  // namespace

TEST(NamedLock, HeldForTheProcessAndRefusedToOthers) {
  QTemporaryDir dir;
  std::filesystem::path folder = dir.path().toStdString();
  EXPECT_EQ(askInChild(folder, "selmarin-db"), 0);  // the child's lock ended with the child
  ASSERT_EQ(requestLockIfAvailable(folder, "selmarin-db").value(), LockGrant::granted);
  EXPECT_EQ(requestLockIfAvailable(folder, "selmarin-db").value(), LockGrant::granted);
  EXPECT_EQ(askInChild(folder, "selmarin-db"), 1);
  EXPECT_EQ(askInChild(folder, "other"), 0);
}

TEST(NamedLock, ReleasedWhenTheHolderIsKilled) {
  QTemporaryDir dir;
  std::filesystem::path folder = dir.path().toStdString();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    auto grant = requestLockIfAvailable(folder, "held");
    // The byte is sent after the request, so once the parent's blocking read returns 'y' the lock
    // is surely held.
    char c = grant.ok() && grant.value() == LockGrant::granted ? 'y' : 'n';
    (void)::write(ready[1], &c, 1);
    for (;;) ::pause();
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(askInChild(folder, "held"), 1);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(askInChild(folder, "held"), 0);
}

TEST(NamedLock, BadNamesAreRefused) {
  QTemporaryDir dir;
  // Covers an empty name, a slash, a leading dot and a space.
  for (const char* name : {"", "../x", "a/b", ".hidden", "a b"})
    EXPECT_FALSE(requestLockIfAvailable(dir.path().toStdString(), name).ok()) << name;
}
