#pragma once
// Starting a helper program with an argument list (no shell), standard input on /dev/null and
// standard output and error as pipes, in a working folder of its own and a process group of its own
// so that a kill reaches everything it started. The program stays unreaped until reap(), so a kill
// can never hit a recycled process id. One thread may wait in waitEnded() while another calls
// kill(); kill() and reap() must not run at the same time (callers hold one lock around both).

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::os {

// An owned file descriptor, closed once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

struct ProcessSpec {
  std::filesystem::path executable;
  std::vector<std::string> args;  // without the program name
  std::filesystem::path workingDir;
};

struct ExitStatus {
  bool signaled = false;  // ended by a signal; `code` is then the signal number
  int code = 0;
};

class ChildProcess {
 public:
  // Fails with the system's error text when the program cannot be started.
  static Result<ChildProcess> start(const ProcessSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a program that was never reaped

  pid_t pid() const { return pid_; }
  UniqueFd takeStdout() { return std::move(stdout_); }
  UniqueFd takeStderr() { return std::move(stderr_); }

  // SIGKILL to the program's process group; a no-op once reaped.
  void kill();
  // Blocks until the program has ended without reaping it; false when the wait fails.
  bool waitEnded();
  // Reaps the ended (or ending) program; false when the wait fails or it was reaped before.
  bool reap(ExitStatus& status);

 private:
  ChildProcess(pid_t pid, UniqueFd out, UniqueFd err) : pid_(pid), stdout_(std::move(out)), stderr_(std::move(err)) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
  UniqueFd stdout_;
  UniqueFd stderr_;
};

}  // namespace tq::os
