/*
 * Runs the work folder commands, the model transfer and the separation job over one Core, which
 * the service and its threads share. start fills the single program slot and hands the child's two
 * pipes to reader threads; the output reader waits for the end, empties the slot and publishes
 * stems-finished. modelDownload writes model.bin.part on a thread and records the file it wrote,
 * and modelCommit renames that file into place only when the record still matches.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/beneath.h"
#include "base/poison_lock.h"
#include "internal/line_protocol.h"
#include "internal/rules.h"
#include "internal/service_impl.h"
#include "os/child_process.h"
#include "os/https_download.h"
#include "os/machine.h"

namespace tq::stems {

using commands::Answer;
namespace fs = std::filesystem;

namespace {

std::string systemText(int error) { return std::strerror(error); }

// The slot for the one separation that may run at a time. A set child means busy, from start until
// the output reader has finished with it; cancelRequested tells a kill that was asked for from a
// crash.
struct RunningProgram {
  std::optional<os::ChildProcess> child;
  bool cancelRequested = false;
};

// What the download thread saw of the part file it wrote, so that a commit can tell that file
// from one changed or left behind since.
struct CheckedPart {
  // Device and inode tell a file put in its place from the one written; size and modification time
  // tell one changed since.
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  std::string sha256;
};

bool sameFile(const CheckedPart& part, const struct stat& st) {
  return part.device == st.st_dev && part.inode == st.st_ino && part.size == st.st_size &&
         part.modified.tv_sec == st.st_mtim.tv_sec && part.modified.tv_nsec == st.st_mtim.tv_nsec;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Joins the two readers of one separation: the error reader leaves its text here, and the output
// reader, which reports the end, picks it up. Held by shared_ptr because either may finish first.
struct JobShared {
  PoisonLock<std::string> errorText;
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool errorReaderDone = false;
};

}  // namespace

// Held by shared_ptr so that a thread that outlives the destructor's limited wait still has valid
// state.
struct Core {
  Core(commands::EventSink& sink, StemsSettings s) : events(sink), settings(std::move(s)) {}

  commands::EventSink& events;
  const StemsSettings settings;

  std::mutex workDirMutex;
  std::optional<fs::path> workDir;

  PoisonLock<RunningProgram> state;
  // True from an accepted modelDownload until its thread is done with the part file; a second
  // request meanwhile answers busy.
  std::atomic<bool> downloading{false};
  std::atomic<bool> closing{false};
  std::mutex checkedMutex;
  std::optional<CheckedPart> checkedPart;

  std::mutex threadsMutex;
  std::condition_variable threadsCv;
  int liveThreads = 0;

  Clock& clock() const { return settings.clock ? *settings.clock : processClock(); }

  std::optional<fs::path> folder() {
    std::lock_guard lock(workDirMutex);
    return workDir;
  }

  Result<fs::path> workPath(std::string_view rel) {
    auto dir = folder();
    if (!dir) return fail(kNoWorkDir);
    if (!isRelativePath(rel)) return fail(kBadPath);
    return *dir / fs::path(std::string(rel));
  }

  // The work folder, open, once `rel` passed the path rule: everything beneath it is reached from
  // this descriptor without following links, so a link planted inside leads nowhere.
  Result<os::UniqueFd> openWorkFolder(std::string_view rel) {
    auto dir = folder();
    if (!dir) return fail(kNoWorkDir);
    if (!isRelativePath(rel)) return fail(kBadPath);
    os::UniqueFd fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return fail(std::strerror(errno));
    return fd;
  }

  void publish(std::string_view name, Json payload) {
    if (!closing.load()) events.publish(name, std::move(payload));
  }

  std::optional<fs::path> separationProgram() const {
    fs::path path = settings.separationProgram;
    if (path.empty()) {
      auto exe = os::executablePath();
      if (!exe) return std::nullopt;
      path = exe->parent_path() / "tarvello-stems";
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    return path;
  }

  // The model shipped with the program, when one of the places holds a file of the model's size.
  std::optional<fs::path> shippedModel(std::uint64_t expectedSize) const {
    std::vector<fs::path> places;
    if (settings.shippedModels) {
      places = *settings.shippedModels;
    } else if (auto exe = os::executablePath()) {
      places = {exe->parent_path() / "stems-model.bin", exe->parent_path().parent_path() / "share/tarvello/stems-model.bin"};
    }
    for (const fs::path& place : places) {
      std::error_code ec;
      if (fs::is_regular_file(place, ec) && fs::file_size(place, ec) == expectedSize && !ec) return place;
    }
    return std::nullopt;
  }

  // Threads are counted so that the service's end can wait for them. False when no thread can be made.
  template <class F>
  bool spawnThread(std::shared_ptr<Core> self, F body) {
    {
      // Counted before the thread exists, so the destructor cannot see zero while one is being
      // started.
      std::lock_guard lock(threadsMutex);
      ++liveThreads;
    }
    try {
      std::thread([self, body = std::move(body)]() mutable {
        body();
        std::lock_guard lock(self->threadsMutex);
        if (--self->liveThreads == 0) self->threadsCv.notify_all();
      }).detach();
      return true;
    } catch (const std::system_error&) {
      // No thread was made, so the count is taken back; otherwise the destructor would wait out
      // its full limit.
      std::lock_guard lock(threadsMutex);
      if (--liveThreads == 0) threadsCv.notify_all();
      return false;
    }
  }
};

namespace {

int workerThreadCount() {
  int cores = os::physicalCoreCount();
  if (cores <= 0) cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  auto memory = os::memoryStatus();
  return workerThreads(cores, memory ? std::optional(memory->availableBytes) : std::nullopt);
}

std::optional<std::uint64_t> totalMemory() {
  auto memory = os::memoryStatus();
  return memory ? std::optional(memory->totalBytes) : std::nullopt;
}

// Blocks until the stream ends or a read fails. EINTR only repeats the read, and finish hands over
// a last line that had no newline.
template <class OnLine>
void readLines(int fd, OnLine onLine) {
  LineSplitter splitter;
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)), onLine);
  }
  splitter.finish(onLine);
}

// Each TQ_ERR line replaces the one before, so the last one is reported. Other lines are read and
// dropped, which keeps the program from blocking on a full pipe.
void readErrorStream(os::UniqueFd stream, std::shared_ptr<JobShared> job) {
  readLines(stream.get(), [&](std::string_view line) {
    auto text = parseErrorLine(line);
    if (!text) return;
    if (auto guard = job->errorText.lock()) **guard = std::move(*text);
  });
  stream.reset();
  std::lock_guard lock(job->doneMutex);
  job->errorReaderDone = true;
  job->doneCv.notify_all();
}

// Follows one separation to its end: reads standard output until it closes, waits for the program,
// gives the error reader a moment, reaps and empties the slot, then publishes stems-finished. A
// later TQ_DONE line overwrites the figures of an earlier one.
void readOutputStream(Core& core, os::UniqueFd stream, os::ChildProcess* child, std::shared_ptr<JobShared> job) {
  ProgressGate gate(core.clock().monotonicMs());
  std::int32_t sources = 0;
  double durationSec = 0;
  readLines(stream.get(), [&](std::string_view line) {
    OutputLine out = parseOutputLine(line);
    if (out.kind == OutputLine::Kind::progress) {
      if (gate.admit(out.progress, core.clock().monotonicMs()))
        core.publish("stems-progress", Json{{"done", out.progress.done}, {"total", out.progress.total}});
    } else if (out.kind == OutputLine::Kind::done) {
      sources = out.sources;
      durationSec = out.durationSec;
    }
  });
  stream.reset();

  // Waiting for the end happens outside the state lock, so a cancel can always reach a hung program;
  // the program stays unreaped until the slot is emptied, so its process id cannot be reused.
  bool ended = child->waitEnded();
  {
    std::unique_lock lock(job->doneMutex);
    // Lets the error reader take in the last TQ_ERR line. The wait is limited because a pipe stays
    // open as long as another process holds its write end.
    job->doneCv.wait_for(lock, std::chrono::seconds(2), [&] { return job->errorReaderDone; });
  }
  // Stays -1 when the end could not be waited for or the reap failed; that is reported as
  // inference_failed unless the program left its own text.
  std::int32_t code = -1;
  bool cancelled = false;
  bool crashed = false;
  {
    auto guard = core.state.lockIgnoringPoison();
    os::ExitStatus status;
    if (ended && guard->child->reap(status)) {
      cancelled = guard->cancelRequested;
      // A normal exit keeps its code, even after a cancel. SIGKILL after a cancel counts as code
      // 1; other deaths by signal are crashes with 128 added, so signal 11 gives 139.
      if (!status.signaled) code = status.code;
      else if (cancelled && status.code == SIGKILL) code = 1;
      else {
        code = 128 + status.code;
        crashed = true;
      }
    }
    // Emptied before stems-finished is published, so a start made in answer to that event does not
    // find this job still in the slot.
    guard->child.reset();
    guard->cancelRequested = false;
  }

  std::string error;
  if (code != 0) {
    if (auto guard = job->errorText.lock()) error = **guard;
    if (error.empty()) error = cancelled ? "cancelled" : crashed ? "crashed" : "inference_failed";
  }
  Json finished{{"code", code}, {"sources", sources}};
  // parseNumber lets through inf and nan, which JSON cannot hold; they go out as null.
  finished["durationSec"] = std::isfinite(durationSec) ? Json(durationSec) : Json();
  finished["error"] = error;
  core.publish("stems-finished", std::move(finished));
}

// The stat of `rel` beneath the folder when it is there and is no link.
std::optional<struct stat> statBeneath(int folder, std::string_view rel) {
  OpenedFd opened = openBeneath(folder, rel, O_PATH);
  if (!opened) return std::nullopt;
  os::UniqueFd fd(opened.fd);
  struct stat st {};
  // An O_PATH descriptor can stand for a link itself, so a link is ruled out here and callers
  // treat it as absent.
  if (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)) return std::nullopt;
  return st;
}

// Writes in place, so a failure part-way leaves the bytes written so far; a truncating write has
// lost the old content by then.
Answer writeWhole(int folder, const std::string& rel, const commands::Bytes& bytes, bool append) {
  if (const auto slash = rel.rfind('/'); slash != std::string::npos) {
    OpenedFd parent = makeFoldersBeneath(folder, std::string_view(rel).substr(0, slash));
    if (!parent) return Answer::failure(systemText(parent.error));
    ::close(parent.fd);
  }
  OpenedFd opened = openBeneath(folder, rel, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
  if (!opened) return Answer::failure(systemText(opened.error));
  os::UniqueFd file(opened.fd);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Answer::failure(systemText(errno));
    if (n == 0) return Answer::failure(systemText(ENOSPC));
    done += static_cast<std::size_t>(n);
  }
  // close can report a delayed write error, so its result counts. The descriptor is released
  // first, or the UniqueFd would close the same number again.
  if (::close(file.release()) != 0) return Answer::failure(systemText(errno));
  return Answer::null();
}

Answer readWhole(int folder, const std::string& rel) {
  OpenedFd opened = openBeneath(folder, rel, O_RDONLY);
  if (!opened) return Answer::failure(systemText(opened.error));
  os::UniqueFd file(opened.fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return Answer::failure(systemText(errno));
  if (S_ISDIR(st.st_mode)) return Answer::failure(systemText(EISDIR));
  // The size is fixed here: bytes appended after fstat are not read, and a file that shrinks gives
  // a shorter answer.
  commands::Bytes bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Answer::failure(systemText(errno));
    if (n == 0) break;  // shrank while reading
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return Answer::bytes(std::move(bytes));
}

bool visibleHeaderText(const std::string& value) {
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7e)) return false;
  }
  return true;
}

}  // namespace

Service::Service(commands::EventSink& events, StemsSettings settings)
    : core_(std::make_shared<Core>(events, std::move(settings))) {}

// The order matters: closing silences events and stops a transfer, the kill ends the program so
// that its readers can reach the end of their streams, and only then are the threads waited for,
// five seconds at most.
Service::~Service() {
  core_->closing = true;
  {
    auto guard = core_->state.lockIgnoringPoison();
    if (guard->child) guard->child->kill();
  }
  std::unique_lock lock(core_->threadsMutex);
  core_->threadsCv.wait_for(lock, std::chrono::seconds(5), [&] { return core_->liveThreads == 0; });
}

void Service::poisonStateForTest() { core_->state.poison(); }

void Service::initWorkDir(const fs::path& appDataFolder) {
  fs::path dir = appDataFolder / "stems-work";
  std::error_code ec;
  fs::create_directories(dir, ec);
  {
    // The first call wins; a later one returns before the clean-up, which could otherwise delete a
    // live job. The lock ends with this scope because openWorkFolder takes the same mutex through
    // folder().
    std::lock_guard lock(core_->workDirMutex);
    if (core_->workDir) return;
    core_->workDir = dir;
  }
  // Before any request can reach the service no job is live: whatever is under jobs was left by a
  // split that a kill cut off (its decoded input alone is a hundred megabytes).
  if (auto folder = core_->openWorkFolder("jobs")) (void)removeBeneath(folder->get(), "jobs");
}

Answer Service::env() {
  auto dir = core_->folder();
  if (!dir) return Answer::failure(kNoWorkDir);
  auto memory = os::memoryStatus();
  std::uint64_t ramBytes = memory ? memory->totalBytes : 0;
  std::uint64_t modelBytes = 0;
  if (auto folder = core_->openWorkFolder("model.bin"))
    if (auto st = statBeneath(folder->get(), "model.bin"); st && S_ISREG(st->st_mode))
      modelBytes = static_cast<std::uint64_t>(st->st_size);
  return Answer::json(Json{{"sidecar", core_->separationProgram().has_value()},
                           {"frames", defaultFrames(memory ? std::optional(ramBytes) : std::nullopt)},
                           {"ramBytes", ramBytes},
                           {"freeBytes", os::freeBytesAt(*dir).value_or(0)},
                           {"modelBytes", modelBytes}});
}

Answer Service::read(const std::string& rel) {
  auto folder = core_->openWorkFolder(rel);
  if (!folder) return Answer::failure(folder.reason());
  return readWhole(folder->get(), rel);
}

Answer Service::write(const commands::Headers& headers, const commands::Body& body) {
  const std::string* rel = headers.find("x-tq-rel");
  if (!rel || !visibleHeaderText(*rel)) return Answer::failure("missing x-tq-rel");
  const std::string* appendValue = headers.find("x-tq-append");
  // Only the exact value 1 appends; an absent header or another value replaces the file.
  bool append = appendValue && *appendValue == "1";
  const auto* bytes = std::get_if<commands::Bytes>(&body);
  if (!bytes) return Answer::failure("expected a raw body");
  auto folder = core_->openWorkFolder(*rel);
  if (!folder) return Answer::failure(folder.reason());
  return writeWhole(folder->get(), *rel, *bytes, append);
}

Answer Service::remove(const std::string& rel) {
  auto folder = core_->openWorkFolder(rel);
  if (!folder) return Answer::failure(folder.reason());
  (void)removeBeneath(folder->get(), rel);
  // The outcome of the removal is dropped, so a name that could not be removed also answers null.
  return Answer::null();
}

Answer Service::prepare(const std::string& jobId) {
  if (!isJobId(jobId)) return Answer::failure(kBadJobId);
  const std::string rel = "jobs/" + jobId + "/out";
  auto folder = core_->openWorkFolder(rel);
  if (!folder) return Answer::failure(folder.reason());
  OpenedFd out = makeFoldersBeneath(folder->get(), rel);
  if (!out) return Answer::failure(systemText(out.error));
  ::close(out.fd);
  return Answer::null();
}

// The checks on names and files come first. From the busy test until the slot is filled the state
// lock is held, so two starts cannot both launch a program.
Answer Service::start(const std::string& jobId, std::int32_t frames) {
  if (!isJobId(jobId)) return Answer::failure(kBadJobId);
  std::string input = "jobs/" + jobId + "/in.wav";
  auto folder = core_->openWorkFolder(input);
  if (!folder) return Answer::failure(folder.reason());
  if (!statBeneath(folder->get(), "model.bin")) return Answer::failure("model_missing");
  if (!statBeneath(folder->get(), input)) return Answer::failure("input_missing");
  auto dir = core_->folder();
  auto program = core_->separationProgram();
  if (!program) return Answer::failure("sidecar_missing");

  auto guard = core_->state.lock();
  if (!guard) return Answer::failure("stems state poisoned");
  RunningProgram& slot = **guard;
  if (slot.child) return Answer::failure("busy");

  std::int32_t frameCount = frames > 0 ? frames : defaultFrames(totalMemory());
  os::ProcessSpec spec{*program,
                       {"model.bin", input, "jobs/" + jobId + "/out", "--frames", std::to_string(frameCount),
                        "--threads", std::to_string(workerThreadCount()), "--four-stems"},
                       *dir};
  auto started = os::ChildProcess::start(spec);
  if (!started) return Answer::failure("spawn failed: " + started.reason());
  // The pipes are taken out before the child moves into the slot, so each reader owns and closes
  // its own.
  os::UniqueFd out = started->takeStdout();
  os::UniqueFd err = started->takeStderr();
  slot.child.emplace(std::move(*started));
  slot.cancelRequested = false;
  // Stays valid without the lock: once the output reader runs, it alone empties the slot, while
  // cancel and the destructor only kill.
  os::ChildProcess* child = &*slot.child;
  // Released before the threads start, because the failure path below locks the state again.
  guard.reset();

  auto job = std::make_shared<JobShared>();
  Core* core = core_.get();
  bool errorReader = core_->spawnThread(core_, [stream = std::make_shared<os::UniqueFd>(std::move(err)), job]() mutable {
    readErrorStream(std::move(*stream), job);
  });
  // The job goes on without its error text; setting the flag spares the output reader its
  // two-second wait.
  if (!errorReader) {
    std::lock_guard lock(job->doneMutex);
    job->errorReaderDone = true;
  }
  bool outputReader = core_->spawnThread(
      core_, [core, child, stream = std::make_shared<os::UniqueFd>(std::move(out)), job]() mutable {
        readOutputStream(*core, std::move(*stream), child, job);
      });
  if (!outputReader) {
    // nobody would reap the program or report its end: take it back out of the slot
    auto slotGuard = core_->state.lockIgnoringPoison();
    slotGuard->child->kill();
    os::ExitStatus ignored;
    slotGuard->child->reap(ignored);
    slotGuard->child.reset();
    return Answer::failure("spawn failed: " + systemText(EAGAIN));
  }
  return Answer::null();
}

Answer Service::cancel() {
  auto guard = core_->state.lockIgnoringPoison();
  if (guard->child) {
    // Set under the same lock as the kill, so the output reader sees it when it reaps. The slot is
    // left filled; that reader empties it and reports the end.
    guard->cancelRequested = true;
    guard->child->kill();
  }
  return Answer::null();
}

Answer Service::modelDownload(const std::string& url, std::uint64_t expectedSize) {
  auto requestPath = modelRequestPath(url, core_->settings.modelServerBase);
  if (!requestPath) return Answer::failure("bad_url");
  auto partPath = core_->workPath("model.bin.part");
  if (!partPath) return Answer::failure(partPath.reason());
  // exchange claims the flag in one step, so of two requests only one goes on. From here each way
  // out has to clear it.
  if (core_->downloading.exchange(true)) return Answer::failure("busy");
  {
    // The part file is about to be rewritten, so the former record must not vouch for it.
    std::lock_guard lock(core_->checkedMutex);
    core_->checkedPart.reset();
  }

  std::string host = core_->settings.modelServerBase;
  // Strips the scheme, and the next line the final slash, to leave a bare host name. The cut goes
  // by length, so the configured base has to begin with the scheme.
  host = host.substr(std::string_view("https://").size());
  if (!host.empty() && host.back() == '/') host.pop_back();
  os::HttpsRequest request{host, core_->settings.modelServerPort, *requestPath, "Tarvello", core_->settings.caFile};
  request.connectTimeoutSec = core_->settings.stallLimitSec;
  request.stallSec = core_->settings.stallLimitSec;
  Core* core = core_.get();
  std::optional<fs::path> shipped = core_->shippedModel(expectedSize);
  bool running = core_->spawnThread(core_, [core, request, shipped, part = *partPath, expectedSize] {
    double lastProgressMs = core->clock().monotonicMs();
    auto progress = [&](std::uint64_t received) {
      double now = core->clock().monotonicMs();
      if (std::floor(now - lastProgressMs) < 100) return;
      lastProgressMs = now;
      core->publish("stems-model-progress", Json{{"received", received}, {"total", expectedSize}});
    };
    auto result = shipped ? os::copyToFile(*shipped, part, progress, &core->closing)
                          : os::downloadToFile(request, part, progress, &core->closing);
    // Only a full-length file is recorded, once writing has ended, so that a later change shows.
    // The digest is merely stored here; modelCommit compares it.
    if (result && result->bytes == expectedSize) {
      struct stat st {};
      if (::stat(part.c_str(), &st) == 0) {
        std::lock_guard lock(core->checkedMutex);
        core->checkedPart = CheckedPart{st.st_dev, st.st_ino, st.st_size, st.st_mtim, result->sha256Hex};
      }
    }
    std::error_code ec;
    Json finished;
    if (result && result->bytes == expectedSize) {
      finished = Json{{"ok", true}, {"received", result->bytes}, {"error", ""}};
    } else if (result) {
      fs::remove(part, ec);
      finished = Json{{"ok", false}, {"received", result->bytes}, {"error", "net_short"}};
    } else {
      fs::remove(part, ec);
      finished = Json{{"ok", false}, {"received", 0}, {"error", result.reason()}};
    }
    // Cleared before the event, so a download begun in answer to it is not told busy.
    core->downloading = false;
    core->publish("stems-model-finished", std::move(finished));
  });
  if (!running) {
    core_->downloading = false;
    return Answer::failure("net_open " + std::to_string(EAGAIN));
  }
  return Answer::null();
}

// Needs a finished modelDownload: the part file must have the expected size, be the very file that
// was recorded and carry the configured digest. A refusal on any of these grounds discards the
// part file, so the model has to be fetched again.
Answer Service::modelCommit(std::uint64_t expectedSize) {
  auto dir = core_->folder();
  if (!dir) return Answer::failure(kNoWorkDir);
  fs::path part = *dir / "model.bin.part";
  struct stat st {};
  // lstat looks at the name itself: a link there has its own inode and does not match the record.
  if (::lstat(part.c_str(), &st) != 0) return Answer::failure(systemText(errno));
  std::error_code ec;
  auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != expectedSize) {
    fs::remove(part, ec);
    return Answer::failure("model is " + std::to_string(size) + " bytes, expected " + std::to_string(expectedSize));
  }
  bool checked = false;
  {
    std::lock_guard lock(core_->checkedMutex);
    checked = core_->checkedPart && sameFile(*core_->checkedPart, st) &&
              equalsIgnoringCase(core_->checkedPart->sha256, core_->settings.modelSha256);
    core_->checkedPart.reset();
  }
  if (!checked) {
    fs::remove(part, ec);
    return Answer::failure("model download corrupted");
  }
  // rename replaces the old model in one step, so a failure leaves it in place
  if (::rename(part.c_str(), (*dir / "model.bin").c_str()) != 0) return Answer::failure(systemText(errno));
  return Answer::null();
}

std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events) {
  return makeStemsService(events, StemsSettings{});
}

std::unique_ptr<commands::StemsService> makeStemsService(commands::EventSink& events, StemsSettings settings) {
  return std::make_unique<Service>(events, std::move(settings));
}

}  // namespace tq::stems
