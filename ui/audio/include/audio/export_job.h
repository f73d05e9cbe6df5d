#pragma once
// The export job every offline render ends in: optional stretch, then 16-bit PCM WAV or MP3 at
// 192 kbit/s (LAME). A stretch streams its blocks straight into the encoder: no whole-output
// arrays. Jobs run on a worker thread each; their progress reaches the control thread through the
// engine's pump as "onExportProgress" events, one tracker per render. A runner cancels its jobs and
// waits for their threads when it goes, so nothing outlives what it borrowed (the clock).

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "base/result.h"
#include "audio/stretch.h"

namespace tq::audio {

using Bytes = std::vector<std::uint8_t>;

struct ExportJob {
  Channels channels;
  double sampleRate = 48000;
  double rate = 1;
  double pitchCents = 0;
  std::string format;
};

struct ExportResult {
  Bytes bytes;
  std::string mime;  // "audio/mpeg" or "audio/wav"
  std::size_t frames = 0;
  double sampleRate = 0;
  double durationSec() const { return frames / (sampleRate == 0 ? 1 : sampleRate); }
};

using PhaseProgress = std::function<void(const std::string& phase, double fraction)>;

Bytes encodeWavBytes(const Channels& channels, double sampleRate, const FractionProgress& progress = {});
Result<Bytes> encodeMp3Bytes(const Channels& channels, double sampleRate, int kbps = 192,
                             const FractionProgress& progress = {});
bool wantsMp3(const std::string& format);
// "the export was cancelled" once `stop` is requested.
Result<ExportResult> runExportJob(const ExportJob& job, const PhaseProgress& progress = {}, std::stop_token stop = {});

// One per render: weights its phases into one rising fraction and throttles what it emits.
class ProgressTracker {
 public:
  using Emit = std::function<void(const Json& progress)>;  // {phase, fraction[, message]}
  ProgressTracker(bool stretching, Emit sink, const Clock& clock);
  void at(const std::string& phase, double fraction);
  void finish();
  void fail(const std::string& message);
  double last() const { return last_; }

 private:
  double weight(const std::string& phase) const;
  double base(const std::string& phase) const;
  Emit emit_;
  const Clock& clock_;
  double decodeW_, renderW_, encodeW_;
  double last_ = 0;
  long lastPct_ = -1;
  double lastMs_ = 0;
  std::string lastPhase_;
  bool done_ = false;
};

// Runs jobs on worker threads; progress is queued and handed to each job's tracker by deliver().
class ExportRunner {
 public:
  explicit ExportRunner(const Clock& clock) : clock_(clock) {}
  ~ExportRunner();  // cancels the jobs still running and waits for their threads
  ExportRunner(const ExportRunner&) = delete;
  ExportRunner& operator=(const ExportRunner&) = delete;
  std::future<Result<ExportResult>> start(ExportJob job, std::shared_ptr<ProgressTracker> tracker);
  void deliver();  // control thread
  std::size_t running() const;

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  struct Message {
    std::shared_ptr<ProgressTracker> tracker;
    std::string phase;
    double fraction;
  };
  struct Inbox {
    std::mutex mutex;
    std::vector<Message> messages;
    std::size_t running = 0;
  };
  const Clock& clock_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::list<Worker> workers_;  // control thread
};

}  // namespace tq::audio
