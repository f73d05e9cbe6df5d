#pragma once
// The export job every offline render ends in: optional stretch, then 16-bit PCM WAV or MP3 at
// 192 kbit/s (LAME), into a file on disk as the frames are encoded (or into bytes, for a caller
// that wants them in hand). A stretch streams its blocks straight into the encoder: no whole-output
// arrays. Jobs run on a worker thread each; their progress reaches the control thread through the
// engine's pump as "onExportProgress" events, one tracker per render. A runner cancels its jobs and
// waits for their threads when it goes, so nothing outlives what it borrowed (the clock).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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
  std::filesystem::path file;  // where the encoded file goes; empty: into the result's bytes
};

struct ExportResult {
  Bytes bytes;  // empty when the job wrote its file
  std::string mime;  // "audio/mpeg" or "audio/wav"
  std::size_t frames = 0;
  double sampleRate = 0;
  double durationSec() const { return frames / (sampleRate == 0 ? 1 : sampleRate); }
};

using PhaseProgress = std::function<void(const std::string& phase, double fraction)>;

// Where an encoder's bytes go: appended in order, and the file's head rewritten once the totals
// are known (the MP3 tag). Any one thread.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual Status append(const std::uint8_t* bytes, std::size_t size) = 0;
  virtual Status overwriteHead(const std::uint8_t* bytes, std::size_t size) = 0;
  virtual std::size_t size() const = 0;
};

// An encoded audio file (`wantsMp3`: MP3 at 192 kbit/s, else 16-bit PCM WAV of `frames` frames)
// written as its frames arrive. With a path it goes to "<path>.part", renamed over `path` by
// commit(); a writer that goes without commit removes what it wrote, so a failed or cancelled
// render never leaves a half file under the name.
class AudioFileWriter {
 public:
  // A file on disk (folders made); a failure to create it is the reason.
  static Result<std::unique_ptr<AudioFileWriter>> open(const std::filesystem::path& path, const std::string& format,
                                                       std::size_t channels, std::size_t frames, double sampleRate);
  // Into bytes that take() hands over.
  static Result<std::unique_ptr<AudioFileWriter>> inMemory(const std::string& format, std::size_t channels,
                                                           std::size_t frames, double sampleRate, int mp3Kbps = 192);
  ~AudioFileWriter();
  AudioFileWriter(const AudioFileWriter&) = delete;
  AudioFileWriter& operator=(const AudioFileWriter&) = delete;

  std::size_t channels() const;  // of the file: an MP3 has one or two
  const char* mime() const;      // "audio/mpeg" or "audio/wav"
  // Frames `from` .. `from + count` of planar channels (a channel the file has and they lack repeats
  // their last; missing frames are silence).
  Status appendPlanar(const Channels& channels, std::size_t from, std::size_t count);
  // `frames` frames of `channels` interleaved channels (the file's first ones taken, the last repeated).
  Status appendInterleaved(const float* samples, std::size_t channels, std::size_t frames);
  // Pads a WAV to the frames its header promised, finishes the encoder and, on disk, renames the file
  // into place.
  Status commit();
  Bytes take();  // in memory, after commit

  struct Impl;

 private:
  explicit AudioFileWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The whole of `count` frames from `from` of the channels as a file (see AudioFileWriter).
Status writeAudioFile(const std::filesystem::path& path, const std::string& format, const Channels& channels,
                      std::size_t from, std::size_t count, double sampleRate, const FractionProgress& progress = {});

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
