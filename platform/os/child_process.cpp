/*
 * Starts a program in its own process group with its output and error streams on pipes, and sees
 * to its end. The order is start, then optionally waitEnded, which leaves the ended process in
 * place, then reap, which collects it. The pid is valid for signals only until then, so pid_ and
 * reaped_ guard each call.
 */
#include "os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace tq::os {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

// Pairs init with destroy, so that each return from start releases both.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<ChildProcess> ChildProcess::start(const ProcessSpec& spec) {
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the pipe ends out of other children, where a stray write end would hold
  // back end-of-file. The dup2 copies on 1 and 2 don't carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  UniqueFd outRead(outPipe[0]), outWrite(outPipe[1]);
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, errWrite.get(), 2);
  if (!spec.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, spec.workingDir.c_str());
  sigset_t noSignals, defaults;
  sigemptyset(&noSignals);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec; this gives the child the default SIGPIPE even if
  // the parent ignores it.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  // Group 0 means a new group numbered by the child's pid, which kill relies on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argvText;
  argvText.push_back(spec.executable.string());
  argvText.insert(argvText.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv;
  // These point into argvText, which must not change from here until the spawn.
  for (auto& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, spec.executable.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  // posix_spawn returns its error instead of setting errno.
  if (rc != 0) return fail(std::strerror(rc));
  // The parent's write ends close on return, so the readers see end-of-file once no process holds
  // a copy.
  return ChildProcess(pid, std::move(outRead), std::move(errRead));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), stdout_(std::move(other.stdout_)), stderr_(std::move(other.stderr_)) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    // Killed first, or reap would block for as long as the child runs.
    kill();
    ExitStatus ignored;
    reap(ignored);
  }
}

void ChildProcess::kill() {
  // The negative pid signals the whole group, so also the child's own children that stayed in it.
  // Once reaped, the number may belong to another process.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGKILL);
}

bool ChildProcess::waitEnded() {
  if (pid_ <= 0 || reaped_) return false;
  siginfo_t info{};
  // WNOWAIT leaves the child a zombie: its pid can't be reused, and reap still gets its status.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool ChildProcess::reap(ExitStatus& status) {
  if (pid_ <= 0 || reaped_) return false;
  int raw = 0;
  pid_t got;
  while ((got = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  // Set even if waitpid failed, so it is never tried twice.
  reaped_ = true;
  if (got != pid_) return false;
  if (WIFSIGNALED(raw)) status = {true, WTERMSIG(raw)};
  else status = {false, WEXITSTATUS(raw)};
  return true;
}

}  // namespace tq::os
