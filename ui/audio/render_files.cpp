#include "audio/render_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <random>

namespace fs = std::filesystem;

namespace tq::audio {

const std::string& RenderFiles::runId() {
  static const std::string id = [] {
    std::random_device random;
    std::uniform_int_distribution<int> hex(0, 15);
    std::string s;
    for (int i = 0; i < 12; ++i) s += "0123456789abcdef"[hex(random)];
    return s;
  }();
  return id;
}

namespace {

// The lock of a run, taken without waiting; -1 while another process holds it.
int takeRunLock(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// "<run>-<n>.<ext>", "<run>-<n>.<ext>.part", "<run>.lock": the run's prefix.
std::string runOf(const std::string& name) { return name.substr(0, name.find_first_of("-.")); }

}  // namespace

RenderFiles::~RenderFiles() {
  std::error_code ec;
  for (const auto& p : made_) {
    fs::remove(p, ec);
    fs::remove(p.string() + ".part", ec);  // a render still writing when the run ended
  }
  if (lock_ >= 0) {
    fs::remove(lockPath_, ec);
    ::close(lock_);
  }
}

Result<RenderFiles::File> RenderFiles::create(const std::string& ext) {
  std::lock_guard lock(mutex_);
  const std::string uri = std::string(kRenderFolder) + runId() + "-" + std::to_string(++next_) + "." + ext;
  auto path = resolve_ ? resolve_(uri) : Result<fs::path>(tq::fail("OPFS unavailable"));
  if (!path.ok()) return tq::fail(path.reason());
  if (!swept_) {
    swept_ = true;
    sweepEndedRuns(path->parent_path());
  }
  made_.push_back(*path);
  return File{uri, *path};
}

void RenderFiles::sweepEndedRuns(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  lockPath_ = folder / (runId() + ".lock");
  lock_ = takeRunLock(lockPath_);
  std::map<std::string, std::vector<fs::path>> byRun;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string run = runOf(it->path().filename().string());
    if (run != runId()) byRun[run].push_back(it->path());
  }
  for (const auto& [run, paths] : byRun) {
    // A run whose lock can be had has ended; one whose lock is held is still rendering.
    const int fd = takeRunLock(folder / (run + ".lock"));
    if (fd < 0) continue;
    for (const auto& p : paths) fs::remove_all(p, ec);
    fs::remove(folder / (run + ".lock"), ec);
    ::close(fd);
  }
}

}  // namespace tq::audio
