#pragma once
// The engine's recorder: one take at a time from the chosen input into Opus in WebM. A worker
// thread of the take reads the input as it delivers (on the input's own clock, not the output's),
// mixes the chosen channel, encodes, cuts a slice every 3 s of audio (and on request) and appends it
// to the crash-safe partial files beside an "opfs://" take path (partial_file.h). The control thread
// (the Qt main thread) starts and stops takes, sends the level frames ("onRecordLevel"), notices an
// input that went away, and measures where the take starts against the player's backing.
//
// A stopped take comes back, later and on the main thread, as an object URL of all its slices with
// its duration, rate, latency and offset; its partial files stay for the take recorder, which deletes
// them once the take file is on disk (and recovery rebuilds the take from them otherwise). A
// failed partial write stops the appending (the files keep what was written) and is reported in the
// diagnostics and the take report; the take in memory is unaffected.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/live_tuner.h"
#include "base/clock.h"
#include "base/js_json.h"
#include "recording/opus_webm.h"
#include "recording/partial_file.h"

namespace tq::audio {
class TarvelloAudio;
}

namespace tq::recording {

inline constexpr double kSliceSec = 3.0;
inline constexpr int kCloseHoldBackMs = 300;
inline constexpr int kLevelFrameMs = 16;

struct RecordingResult {
  std::string filePath;  // object URL of the whole take
  std::string mime;
  bool interrupted = false;
  double durationSec = 0;
  double sampleRate = 0;
  double latencyMs = 0;
  double takeOffsetSec = -1;
  std::optional<double> bpm;
  Json toJson() const;
};

struct LastRecordFailure {
  std::string reason = "unknown";  // "none", "busy", "denied", "no-input", "engine", "unknown"
  std::string message, name;
  Json toJson() const;
};

// What the player looked like when a take started.
struct PlayerSnapshot {
  bool playing = false;
  double runStart = 0;        // audio time its current run started
  double runPosition = 0;     // source position at that time
  double rate = 1;
  double stretchQueueSec = 0; // the reference track's, 0 when compensated or none
};

// What a take decodes to: its rate and its channels (none when it does not decode).
struct DecodedTake {
  double sampleRate = 0;
  std::vector<std::vector<float>> channels;
};

struct RecorderPlatform {
  // Opens the preferred input (with the fallback to the default); empty when there is no capture.
  std::function<void(audio::MicrophoneDone)> openMicrophone;
  // The input meter gives up its own capture at a start and takes it back after the take.
  std::function<void()> claimMicrophone, releaseMicrophone;
  // The host path of an "opfs://" take path; nothing for other paths or a refused one.
  std::function<std::optional<std::filesystem::path>(const std::string& path)> hostPath;
  std::function<int()> inputChannel;                  // -1: all channels
  std::function<std::optional<double>()> metronomeBpm; // the heard tempo while the metronome runs
  std::function<PlayerSnapshot()> player;
  std::function<std::string()> permission;            // "granted", "denied", "undetermined", "unknown"
  std::function<std::unique_ptr<audio::TunerTimer>()> makeTimer;
  PartialFileIo io = diskIo();
  // Runs on the stop's own thread; the program's decoder when empty.
  std::function<DecodedTake(const std::vector<std::uint8_t>& bytes)> decode;
  // Brings the stop's answer back to the main thread; a queued call on the Qt application when empty.
  std::function<void(std::function<void()>)> toMain;
};

class Recorder {
 public:
  Recorder(audio::TarvelloAudio& engine, RecorderPlatform platform, const Clock& clock);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Answers through `done` (later, once the input has opened, or at once on "busy").
  void startRecording(const std::string& path, std::function<void(bool)> done);
  using StopDone = std::function<void(std::optional<RecordingResult>)>;
  // Answers the take (nothing when none records) on the main thread. The wait for the worker to
  // encode what is left and the decode of the take run on a thread of the stop, so the window goes
  // on; a stop asked for meanwhile gets the same answer. Answers at once when nothing records.
  void stopRecording(StopDone done);
  bool isRecording() const;
  // Starting, recording or finishing a take: a start now fails with "busy".
  bool busy() const { return starting_ || session_ != nullptr || finishing_ != nullptr; }

  LastRecordFailure lastRecordFailure() const { return failure_; }
  std::string micPermissionStatus() const;
  // Opens the input and closes it at once; answers whether it opened. The meter gets it back after.
  void requestMicPermission(std::function<void(bool)> done);
  double reportedLatencyMs() const;
  Json timingDiagnostics() const;
  Json inputChainDiagnostics() const;

  // Asks for the slice in progress now (the page being hidden or closed).
  void requestData();
  // Waits until every quantum captured so far is encoded and every requested slice is on disk.
  bool waitForWrites(int timeoutMs);
  // The close request while a take is written to partial files: the slice in progress, the hold-back,
  // the last write, then `destroy`. False when no takeover is installed (the caller closes itself).
  bool closeTakeoverActive() const;
  bool handleCloseRequest(std::function<void()> destroy);

  // Control thread: level frames and a lost input. A timer calls it while a take runs.
  void poll();

  // The partial file's state of the running take.
  std::vector<std::uint64_t> partialChunkSizes() const;
  std::string partialFailure() const;

 private:
  struct Session;
  void onMicrophone(std::uint64_t generation, const std::string& path, std::function<void(bool)> done,
                    Result<audio::MicrophoneStream> opened);
  void failStart(const std::string& error, std::function<void(bool)>& done);
  void anchorTake(Session& s);
  static double outputHeardSec(const audiograph::Context& context, const Session& s);
  void beginFinish();
  void completeFinish(std::vector<std::uint8_t> bytes, DecodedTake decoded);
  void teardown();
  void releaseSession(std::unique_ptr<Session> s);
  void reportTake(const Session& s, const std::vector<std::uint8_t>& bytes, const std::string& url, bool decoded,
                  const std::vector<std::vector<float>>& channels, double rate);

  audio::TarvelloAudio& engine_;
  RecorderPlatform platform_;
  const Clock& clock_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::unique_ptr<Session> session_;
  std::unique_ptr<Session> finishing_;  // stopped, its tail and decode on `finisher_`
  std::thread finisher_;
  std::vector<StopDone> stopWaiters_;
  std::optional<RecordingResult> finishedByItself_;
  bool starting_ = false;
  std::uint64_t generation_ = 0;
  LastRecordFailure failure_;
  Json lastAlignment_ = Json::object();
  double lastOriginSec_ = -1;
  std::unique_ptr<audio::TunerTimer> poll_;
  std::unique_ptr<audio::TunerTimer> holdBack_;
  bool closing_ = false;
};

// The channel choice: mono stays mono; with more channels the chosen one (in range) or all of them
// folded together goes to both sides. `out` gets frames x outChannels samples, interleaved.
int recordedChannels(int inputChannels);

// Folding every channel into one without raising the level: a mono microphone the system presents
// as two identical channels, or one instrument on each side, would clip when added up. The sum is
// divided by the number of channels carrying sound (within 20 dB of the loudest, over the last
// second or so), so a sound on one side alone keeps its level too. The divisor glides within a
// block and falls back slowly, so nothing pumps.
class ChannelFold {
 public:
  explicit ChannelFold(double sampleRate);
  void mix(const float* const* planar, int inputChannels, int frames, int chosen, float* out);

 private:
  double holdDecay_ = 0;  // per block of the level held per channel
  std::vector<double> held_;
  double divisor_ = 1;
};

// The ceiling a take is stored under: a gain that drops at once to keep every sample at or below
// -2 dBFS and recovers over about a tenth of a second. The coded take rings around sharp edges (an
// input clipping into a square wave comes back some 23 % over its level) and still stays under full
// scale. Interleaved, in place.
class TakeCeiling {
 public:
  static constexpr float kCeiling = 0.794f;  // -2 dBFS
  explicit TakeCeiling(double sampleRate);
  void apply(float* interleaved, int frames, int channels);

 private:
  double release_ = 0;  // per sample
  double gain_ = 1;
};

}  // namespace tq::recording

namespace tq::recording {
// The program's recorder on the engine instance, made on first use (main thread).
Recorder& recorder();
// The input channel the program's recorder records (-1: all channels): the one the engine's device
// choice holds (`setInputChannel`, reset by a new input), read at each start.
int chosenInputChannel();
}  // namespace tq::recording
