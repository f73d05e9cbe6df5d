/*
 * Connects the audio graph to sound devices for playback, capture and device listing. Output and
 * input with no device named try PulseAudio first and fall back to RtAudio; a named device is
 * opened by its own backend or fails. RealtimeContext owns one output, whose callback thread calls
 * renderInterleaved() while the state is running and writes silence otherwise. If no device opens,
 * a timer-driven null output keeps the graph rendering. The output may rest after a quiet spell,
 * and an atomic handshake between mayRest(), posted() and touch() makes sure that new work wakes
 * it.
 */
#include "audiograph/device.h"

#include <RtAudio.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal/backend_log.h"
#include "internal/pulse_devices.h"
#include "internal/pulse_latency.h"

namespace tq::audiograph {

namespace {

// Buffers asked of the sound system: without a count PulseAudio keeps its default of about 2 s of
// queue, capped in practice near 130-145 ms; four of 240 frames keep it near 20 ms.
constexpr unsigned kOutputBuffers = 4;

// A function-local static is built on first use, so logging works however early it is called. Hold
// this mutex whenever backendLog() is read or replaced.
std::mutex& backendLogMutex() {
  static std::mutex m;
  return m;
}
BackendLog& backendLog() {
  static BackendLog log;
  return log;
}

// The log function runs with the mutex held, so it must not log through here or call
// setBackendLog(): the mutex isn't recursive and the thread would wait for itself.
void toBackendLog(const std::string& line) {
  std::lock_guard lock(backendLogMutex());
  if (backendLog()) backendLog()(line);
}

// The ALSA library's errors, which it would print to stderr.
void alsaError(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  // vsnprintf cuts longer messages to 511 characters and still ends them with a null.
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::string msg = std::string("ALSA lib ") + (file ? file : "") + ":" + std::to_string(line) + ":(" +
                    (function ? function : "") + ") " + text;
  // Only a nonzero err carries a library error code worth spelling out.
  if (err != 0) msg += std::string(": ") + snd_strerror(err);
  toBackendLog(msg);
}

// RtAudio writes its notes to std::cerr itself; while it probes, they go to the backend log.
// One capture at a time: the stream buffer is the process's.
class CaptureRtAudioNotes {
 public:
  // The members are built in the order they are declared: the lock first, then the buffer, then
  // the swap that saves the old one. A nested capture saves the outer capture's buffer and puts it
  // back.
  CaptureRtAudioNotes() : lock_(mutex()), old_(std::cerr.rdbuf(text_.rdbuf())) {}
  ~CaptureRtAudioNotes() {
    // std::cerr must get its buffer back before text_ is destroyed, and before the lines are
    // logged, so that a log function writing to std::cerr doesn't write into the text being read.
    std::cerr.rdbuf(old_);
    std::string line;
    while (std::getline(text_, line))
      if (!line.empty()) toBackendLog(line);
  }

 private:
  static std::recursive_mutex& mutex() {
    // Recursive so that a guarded() call made inside another on the same thread doesn't lock
    // itself out.
    static std::recursive_mutex m;
    return m;
  }
  std::lock_guard<std::recursive_mutex> lock_;
  std::stringstream text_;
  std::streambuf* old_;
};

// The API name keeps ids from different backends apart: an ALSA device named "hw:0,0" becomes
// "alsa:hw:0,0". findDevice() compares this whole string, so ids handed out earlier depend on the
// format.
std::string deviceId(RtAudio& audio, const RtAudio::DeviceInfo& info) {
  return RtAudio::getApiName(audio.getCurrentApi()) + ":" + info.name;
}

// RtAudio reports failures by exception in this version; every call goes through here.
template <class F>
Status guarded(F&& f) {
  // Lives until the function returns, so the notes reach the log on failure as well as on success.
  CaptureRtAudioNotes notes;
  try {
    f();
    return {};
  } catch (const RtAudioError& e) {
    return tq::fail(e.getMessage());
  } catch (const std::exception& e) {
    return tq::fail(e.what());
  }
}

std::unique_ptr<RtAudio> makeRtAudio() {
  static std::once_flag alsa;
  // The handler is set for the whole process, and before the first RtAudio object, whose
  // construction may already touch ALSA.
  std::call_once(alsa, [] { snd_lib_error_set_handler(&alsaError); });
  std::unique_ptr<RtAudio> audio;
  auto s = guarded([&] { audio = std::make_unique<RtAudio>(); });
  // Null tells callers there is no usable sound system; the reason isn't passed on.
  if (!s.ok() || !audio) return nullptr;
  audio->showWarnings(false);
  return audio;
}

// Finds a device by id; an empty id picks the default of the given direction.
bool findDevice(RtAudio& audio, const std::string& id, bool output, unsigned& index, RtAudio::DeviceInfo& found) {
  unsigned count = 0;
  if (!guarded([&] { count = audio.getDeviceCount(); }).ok() || count == 0) return false;
  // The value count, one past the last index, means that no fallback has been found yet.
  unsigned fallback = count;
  for (unsigned i = 0; i < count; ++i) {
    RtAudio::DeviceInfo info;
    // A device that can't be probed is passed over, so one bad device doesn't end the search.
    if (!guarded([&] { info = audio.getDeviceInfo(i); }).ok() || !info.probed) continue;
    const unsigned ch = output ? info.outputChannels : info.inputChannels;
    if (ch == 0) continue;
    if (!id.empty()) {
      if (deviceId(audio, info) == id) {
        index = i;
        found = info;
        return true;
      }
      // With an id given, neither the default nor the fallback is considered: a missing device
      // gives false, not some other device.
      continue;
    }
    if (output ? info.isDefaultOutput : info.isDefaultInput) {
      index = i;
      found = info;
      return true;
    }
    // Remembers the first device usable in this direction, for systems that mark none as default.
    // With an input at 0 and outputs at 1 and 2, an output search falls back to 1.
    if (fallback == count) fallback = i;
  }
  if (id.empty() && fallback < count) {
    index = fallback;
    (void)guarded([&] { found = audio.getDeviceInfo(fallback); });
    return true;
  }
  return false;
}

// Plays through an RtAudio stream. RtAudio holds a raw pointer to this object for its callback, so
// the destructor closes the stream before the members go.
class RtAudioOutput final : public OutputDevice {
 public:
  explicit RtAudioOutput(std::string id) : id_(std::move(id)) {}
  ~RtAudioOutput() override { close(); }

  Status open(double sampleRate, int channels, int bufferFrames, Render render) override {
    audio_ = makeRtAudio();
    if (!audio_) return tq::fail("no sound system");
    unsigned index = 0;
    RtAudio::DeviceInfo info;
    if (!findDevice(*audio_, id_, true, index, info)) return tq::fail("no output device");
    // Set before the stream is opened, so the device's own rate can still be read after openStream
    // refuses the one asked for.
    preferredRate_ = info.preferredSampleRate;
    render_ = std::move(render);
    RtAudio::StreamParameters params;
    params.deviceId = index;
    // A request beyond the device is cut down: 6 channels on a stereo device open as 2. The render
    // function is then called with channels_, not with the count asked for.
    params.nChannels = static_cast<unsigned>(std::clamp<int>(channels, 1, static_cast<int>(info.outputChannels)));
    channels_ = static_cast<int>(params.nChannels);
    // RtAudio may change this to a block size the device accepts, so frames_ is taken from it only
    // after the open.
    unsigned frames = static_cast<unsigned>(bufferFrames);
    RtAudio::StreamOptions options;
    options.streamName = "Tarvello";
    options.numberOfBuffers = kOutputBuffers;
    auto s = guarded([&] {
      audio_->openStream(&params, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned>(sampleRate), &frames,
                         &RtAudioOutput::callback, this, &options);
    });
    if (!s.ok()) return s;
    name_ = info.name;
    rate_ = sampleRate;
    frames_ = frames;
    // RtAudio may write back the number of buffers it really uses; without a usable value the
    // requested count stands.
    buffers_ = options.numberOfBuffers > 0 ? static_cast<unsigned>(options.numberOfBuffers) : kOutputBuffers;
    pulse_ = audio_->getCurrentApi() == RtAudio::LINUX_PULSE;
    return {};
  }
  Status start() override {
    auto s = guarded([&] {
      // A second start() does nothing to a running stream.
      if (audio_ && audio_->isStreamOpen() && !audio_->isStreamRunning()) audio_->startStream();
    });
    // The joinable() test keeps a repeated start() from assigning over a live std::thread, which
    // would terminate the process.
    if (s.ok() && pulse_ && !probe_.joinable()) startLatencyProbe();
    return s;
  }
  void stop() override {
    // The probe thread uses members of this object, so it is joined here, and through close() also
    // before destruction.
    stopLatencyProbe();
    (void)guarded([&] {
      if (audio_ && audio_->isStreamRunning()) audio_->stopStream();
    });
  }
  void close() override {
    stop();
    (void)guarded([&] {
      if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
    });
    audio_.reset();
  }
  std::string name() const override { return name_; }
  int channels() const override { return channels_; }
  double preferredSampleRate() const override { return preferredRate_; }
  // Falls back to the larger of RtAudio's figure and the buffers asked for: 4 buffers of 240
  // frames at 48000 Hz are 960 frames, or 20 ms. A measured value of 0 means there is none yet.
  double latencySec() const override {
    // What the server measured for the stream once it runs, else what was asked of the backend.
    if (const double measured = measuredSec_.load(std::memory_order_relaxed); measured > 0) return measured;
    long frames = 0;
    (void)guarded([&] {
      if (audio_ && audio_->isStreamOpen()) frames = audio_->getStreamLatency();
    });
    const double asked = static_cast<double>(buffers_) * frames_;
    return std::max(static_cast<double>(frames), asked) / std::max(1.0, rate_);
  }

 private:
  // Runs on RtAudio's thread with the pointer given to openStream; returning 0 keeps the stream
  // going.
  static int callback(void* out, void*, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtAudioOutput*>(user);
    self->render_(static_cast<float*>(out), self->channels_, static_cast<int>(frames));
    return 0;
  }
  // Asks the server for the stream's queue and its sink's latency: soon after the start, again once
  // the sink has settled on the stream's request (a sink that was idle takes a while), then every
  // 10 s in case the sink changes. On its own thread, never the caller's.
  void startLatencyProbe() {
    {
      std::lock_guard lock(probeMutex_);
      // An earlier stop left the flag set, and the new thread would end at its first wait.
      probeStop_ = false;
    }
    probe_ = std::thread([this] {
      for (int n = 0;; ++n) {
        // The waits follow one another, so the queries come about 0.5 s, 2.5 s and 12.5 s after
        // the start, and then every 10 s or so.
        const int waitMs = n == 0 ? 500 : n == 1 ? 2000 : 10000;
        std::unique_lock lock(probeMutex_);
        // wait_for returns the flag itself: true means stop, false means the time ran out and a
        // query is due.
        if (probeWake_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return probeStop_; })) return;
        // Released for the query, so stopLatencyProbe() can set the flag meanwhile. It still has
        // to wait in join() until the query returns.
        lock.unlock();
        // The server's queue and sink, plus the block the callback has rendered and is still writing.
        if (auto sec = internal::pulsePlaybackLatencySec(static_cast<long>(::getpid()), 500); sec && *sec > 0)
          measuredSec_.store(*sec + frames_ / std::max(1.0, rate_), std::memory_order_relaxed);
      }
    });
  }
  void stopLatencyProbe() {
    {
      std::lock_guard lock(probeMutex_);
      // Set under the mutex so the change can't fall between the probe's test of the flag and its
      // going to sleep, where the notify would be lost.
      probeStop_ = true;
    }
    probeWake_.notify_all();
    if (probe_.joinable()) probe_.join();
  }
  std::string id_;
  std::unique_ptr<RtAudio> audio_;
  Render render_;
  std::string name_;
  int channels_ = 2;
  double rate_ = 48000;
  double preferredRate_ = 0;
  unsigned frames_ = 0;
  unsigned buffers_ = kOutputBuffers;
  bool pulse_ = false;
  // Written by the probe thread and read by latencySec(); 0 stands for not measured.
  std::atomic<double> measuredSec_{0};
  std::thread probe_;
  std::mutex probeMutex_;
  std::condition_variable probeWake_;
  bool probeStop_ = false;
};

// Stands in for a sound device: a thread calls the render function at the pace of real time and
// drops the samples, so frames go on being counted.
class NullOutput final : public OutputDevice {
 public:
  ~NullOutput() override { close(); }
  Status open(double sampleRate, int channels, int bufferFrames, Render render) override {
    rate_ = sampleRate;
    channels_ = std::max(1, channels);
    // At least 16 frames, so the period can't be zero and the loop can't spin without sleeping.
    frames_ = std::max(16, bufferFrames);
    render_ = std::move(render);
    scratch_.assign(static_cast<std::size_t>(channels_ * frames_), 0.f);
    return {};
  }
  Status start() override {
    if (thread_.joinable()) return {};
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return {};
  }
  void stop() override {
    // The loop looks at the flag once per period, so join() may wait for the block under way.
    // Calling stop() from the render function would make the thread join itself.
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  void close() override { stop(); }
  std::string name() const override { return "null output"; }
  int channels() const override { return channels_; }
  double latencySec() const override { return frames_ / rate_; }
  bool isNull() const override { return true; }

 private:
  void loop() {
    using clock = std::chrono::steady_clock;
    // One block's duration: 256 frames at 48000 Hz are about 5.33 ms.
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(frames_ / rate_));
    auto next = clock::now();
    while (running_) {
      render_(scratch_.data(), channels_, frames_);
      // The deadline moves on from the last deadline, not from the present time, so render time
      // and late wakeups don't add up to drift.
      next += period;
      const auto now = clock::now();
      // After a stall (a suspended machine) the clock resumes rather than racing to catch up.
      if (now - next > std::chrono::seconds(1)) next = now;
      // A deadline already past returns at once, so a lag of up to 1 s is made good by rendering
      // blocks back to back.
      std::this_thread::sleep_until(next);
    }
  }
  double rate_ = 48000;
  int channels_ = 2;
  int frames_ = 256;
  Render render_;
  std::vector<float> scratch_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// Captures through RtAudio into a ring shared with the reader, and finds out when the source has
// died. open() also starts the stream.
class RtAudioInput final : public InputStream {
 public:
  ~RtAudioInput() override { stop(); }
  Status open(const std::string& id, double sampleRate, int channels) {
    audio_ = makeRtAudio();
    if (!audio_) return tq::fail("no sound system");
    unsigned index = 0;
    RtAudio::DeviceInfo info;
    if (!findDevice(*audio_, id, false, index, info)) return tq::fail("no input device");
    RtAudio::StreamParameters params;
    params.deviceId = index;
    params.nChannels = static_cast<unsigned>(std::clamp<int>(channels, 1, static_cast<int>(info.inputChannels)));
    channels_ = static_cast<int>(params.nChannels);
    // The ring and rate_ must be set before startStream, as the callback uses both from its first
    // call.
    ring_ = std::make_shared<SampleRing>(channels_, static_cast<std::size_t>(sampleRate * 2));
    rate_ = sampleRate;
    unsigned frames = 256;
    auto s = guarded([&] {
      audio_->openStream(nullptr, &params, RTAUDIO_FLOAT32, static_cast<unsigned>(sampleRate), &frames,
                         &RtAudioInput::callback, this);
      audio_->startStream();
    });
    if (!s.ok()) return s;
    name_ = info.name;
    // Counts one block only, using the size RtAudio settled on: 256 frames at 48000 Hz are about
    // 5.3 ms.
    latencySec_ = frames / sampleRate;
    return {};
  }
  std::shared_ptr<SampleRing> ring() const override { return ring_; }
  std::string name() const override { return name_; }
  int channels() const override { return channels_; }
  double latencySec() const override { return latencySec_; }
  // Only audio_ is released. The ring is shared, so a reader holding it can still use it after the
  // stream has gone.
  void stop() override {
    (void)guarded([&] {
      if (audio_ && audio_->isStreamRunning()) audio_->stopStream();
      if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
    });
    audio_.reset();
  }

 private:
  // A steady clock, so that setting the system time can't look like a stall or a burst.
  static std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  static int callback(void*, void* in, unsigned frames, double, RtAudioStreamStatus, void* user) {
    auto* self = static_cast<RtAudioInput*>(user);
    const std::int64_t now = steadyMs();
    if (self->firstCallbackMs_ < 0) self->firstCallbackMs_ = now;
    self->lastCallbackMs_.store(now, std::memory_order_relaxed);
    // Counted before the test below, so this block is part of the total. At 48000 Hz, 2 s after
    // the first callback, the limit is (2 * 4 + 1) * 48000 = 432000 frames, while a sound source
    // has delivered about 96000.
    self->delivered_ += frames;
    // A source that vanished makes every read fail at once, so the callback spins with stale data:
    // more than four times real time (past a second of slack) ends the stream instead.
    const double allowed = (static_cast<double>(now - self->firstCallbackMs_) / 1000.0 * 4 + 1) * self->rate_;
    if (static_cast<double>(self->delivered_) > allowed) {
      self->ended_.store(true, std::memory_order_relaxed);
      // To RtAudio, 2 means abort the stream at once. Returning here also keeps this block out of
      // the ring.
      return 2;
    }
    if (in) self->ring_->write(static_cast<const float*>(in), frames);
    return 0;
  }

 public:
  // Covers both ways a source can die: callbacks that come too fast, flagged by the callback, and
  // callbacks that stop coming for more than 2 s. Before the first callback the time is -1, which
  // doesn't count as a stall.
  bool ended() const override {
    if (ended_.load(std::memory_order_relaxed)) return true;
    const std::int64_t last = lastCallbackMs_.load(std::memory_order_relaxed);
    return last >= 0 && steadyMs() - last > kStallMs;
  }

 private:
  static constexpr std::int64_t kStallMs = 2000;
  double rate_ = 48000;
  std::int64_t firstCallbackMs_ = -1;  // callback thread only
  std::uint64_t delivered_ = 0;        // callback thread only
  std::atomic<std::int64_t> lastCallbackMs_{-1};
  std::atomic<bool> ended_{false};
  std::unique_ptr<RtAudio> audio_;
  std::shared_ptr<SampleRing> ring_;
  std::string name_;
  int channels_ = 1;
  double latencySec_ = 0;
};

}  // namespace

// Gives code outside this unnamed namespace a way into the same log under the same lock.
void internal::noteToBackendLog(const std::string& line) { toBackendLog(line); }

void setBackendLog(BackendLog log) {
  std::lock_guard lock(backendLogMutex());
  // Replaced under the mutex, so once this returns no call to the old function is still running.
  // An empty function turns logging off.
  backendLog() = std::move(log);
}

namespace {

// RtAudio's own list, for machines without a PulseAudio server.
std::optional<std::vector<DeviceDescription>> rtAudioDevices() {
  auto audio = makeRtAudio();
  if (!audio) return std::nullopt;
  unsigned count = 0;
  // No value means the devices couldn't be asked for; an empty list means there are none.
  if (!guarded([&] { count = audio->getDeviceCount(); }).ok()) return std::nullopt;
  std::vector<DeviceDescription> out;
  for (unsigned i = 0; i < count; ++i) {
    RtAudio::DeviceInfo info;
    if (!guarded([&] { info = audio->getDeviceInfo(i); }).ok() || !info.probed) continue;
    out.push_back({deviceId(*audio, info), info.name, static_cast<int>(info.inputChannels),
                   static_cast<int>(info.outputChannels), info.isDefaultInput, info.isDefaultOutput});
  }
  return out;
}

// Searching backwards from position 0 can match only at the very start, so this is a test for the
// prefix.
bool isPulseId(const std::string& id) { return id.rfind(internal::kPulsePrefix, 0) == 0; }
// Meant for ids that passed isPulseId(), since it cuts the prefix length off without looking.
std::string pulseName(const std::string& id) { return id.substr(std::string(internal::kPulsePrefix).size()); }

// The default output under a server, RtAudio's otherwise; a PulseAudio id only through the server.
class SystemOutput final : public OutputDevice {
 public:
  explicit SystemOutput(std::string id) : id_(std::move(id)) {}
  Status open(double sampleRate, int channels, int bufferFrames, Render render) override {
    if (id_.empty() || isPulseId(id_)) {
      auto pulse = internal::makePulseOutput(id_.empty() ? std::string() : pulseName(id_));
      // render is copied here, not moved, because the RtAudio attempt below may still need it.
      auto s = pulse->open(sampleRate, channels, bufferFrames, render);
      // Only an empty id goes on to RtAudio. A named PulseAudio device that fails returns its
      // error, so the sound doesn't turn up somewhere the user didn't choose.
      if (s.ok() || !id_.empty()) {
        if (s.ok()) inner_ = std::move(pulse);
        return s;
      }
    }
    auto rt = makeRtAudioOutput(id_);
    auto s = rt->open(sampleRate, channels, bufferFrames, std::move(render));
    // inner_ is set only after a successful open; until then the other methods answer with neutral
    // values and start() fails.
    if (s.ok()) inner_ = std::move(rt);
    return s;
  }
  Status start() override { return inner_ ? inner_->start() : tq::fail("no output device"); }
  void stop() override {
    if (inner_) inner_->stop();
  }
  void close() override {
    if (inner_) inner_->close();
  }
  std::string name() const override { return inner_ ? inner_->name() : std::string(); }
  int channels() const override { return inner_ ? inner_->channels() : 2; }
  double latencySec() const override { return inner_ ? inner_->latencySec() : 0; }
  double latencySecHeardBy(const InputStream& input) const override {
    return inner_ ? inner_->latencySecHeardBy(input) : 0;
  }
  double preferredSampleRate() const override { return inner_ ? inner_->preferredSampleRate() : 0; }
  std::uint64_t underruns() const override { return inner_ ? inner_->underruns() : 0; }
  std::int64_t queueFrames() const override { return inner_ ? inner_->queueFrames() : 0; }
  std::string threadNote() const override { return inner_ ? inner_->threadNote() : std::string(); }
  double worstRequestGapSec() const override { return inner_ ? inner_->worstRequestGapSec() : 0; }
  void setQueueFloorSec(double sec) override {
    if (inner_) inner_->setQueueFloorSec(sec);
  }
  void setRestProbe(std::function<bool()> mayRest) override {
    if (inner_) inner_->setRestProbe(std::move(mayRest));
  }
  void wake() override {
    if (inner_) inner_->wake();
  }

 private:
  std::string id_;
  std::unique_ptr<OutputDevice> inner_;
};

// Owns the watch, so destroying the DeviceWatch handed to the caller destroys it too.
class PulseDeviceWatch final : public DeviceWatch {
 public:
  explicit PulseDeviceWatch(std::unique_ptr<internal::PulseWatch> w) : watch_(std::move(w)) {}

 private:
  std::unique_ptr<internal::PulseWatch> watch_;
};

}  // namespace

void distinguishSameNames(std::vector<DeviceDescription>& devices) {
  // Compares which directions exist, not how many channels: a stereo and a 6-channel output are
  // the same kind, while an output and a microphone sharing a name are not and keep it.
  auto sameKind = [](const DeviceDescription& a, const DeviceDescription& b) {
    return (a.outputChannels > 0) == (b.outputChannels > 0) && (a.inputChannels > 0) == (b.inputChannels > 0);
  };
  // Duplicates are all marked before any name changes. Renaming during the comparison would hide a
  // third device with the same name from the first two.
  std::vector<bool> shared(devices.size(), false);
  for (std::size_t i = 0; i < devices.size(); ++i)
    for (std::size_t j = i + 1; j < devices.size(); ++j)
      if (devices[i].name == devices[j].name && sameKind(devices[i], devices[j])) shared[i] = shared[j] = true;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!shared[i]) continue;
    const std::string& id = devices[i].id;
    const auto colon = id.find(':');
    // Adds the id without its backend part, cut at the first colon: "USB Audio" with id
    // "alsa:hw:1,0" becomes "USB Audio (hw:1,0)". An id with no colon is added whole.
    devices[i].name += " (" + (colon == std::string::npos ? id : id.substr(colon + 1)) + ")";
  }
}

std::optional<std::vector<DeviceDescription>> enumerateAudioDevices() {
  // An empty list from the server is still an answer; RtAudio is asked only when there was none.
  auto devices = internal::pulseListDevices(1000);
  if (!devices) devices = rtAudioDevices();
  if (devices) distinguishSameNames(*devices);
  return devices;
}

// Turns a failed query into an empty list. Callers that must tell the two apart need
// enumerateAudioDevices().
std::vector<DeviceDescription> listAudioDevices() { return enumerateAudioDevices().value_or(std::vector<DeviceDescription>{}); }

std::unique_ptr<DeviceWatch> watchAudioDevices(std::function<void()> changed) {
  // Asks for the list only to learn whether a server answers. Without one the caller gets null and
  // must do without change notices.
  if (!internal::pulseListDevices(500)) return nullptr;
  return std::make_unique<PulseDeviceWatch>(internal::watchPulseDevices(std::move(changed)));
}

std::unique_ptr<OutputDevice> makeSystemOutput(std::string deviceId) {
  return std::make_unique<SystemOutput>(std::move(deviceId));
}

std::unique_ptr<OutputDevice> makeRtAudioOutput(std::string deviceId) {
  return std::make_unique<RtAudioOutput>(std::move(deviceId));
}
std::unique_ptr<OutputDevice> makeNullOutput() { return std::make_unique<NullOutput>(); }

Result<std::unique_ptr<InputStream>> openInputStream(const std::string& deviceId, double sampleRate, int channels) {
  if (deviceId.empty() || isPulseId(deviceId)) {
    auto pulse = internal::openPulseInput(deviceId.empty() ? std::string() : pulseName(deviceId), sampleRate, channels);
    // The same rule as in SystemOutput: a failure leads on to RtAudio only when no device was
    // named.
    if (pulse || !deviceId.empty()) return pulse;
  }
  auto in = std::make_unique<RtAudioInput>();
  auto s = in->open(deviceId, sampleRate, channels);
  if (!s.ok()) return tq::fail(s.reason());
  return std::unique_ptr<InputStream>(std::move(in));
}

// The graph gets at least 2 channels even when the options ask for 1.
RealtimeContext::RealtimeContext(Options options) : Context(options.sampleRate, std::max(2, options.channels)), options_(options) {}

// The device callback captures this object and uses its members, so it has to end before they, and
// then the base class, are destroyed.
RealtimeContext::~RealtimeContext() { close(); }

std::shared_ptr<RealtimeContext> RealtimeContext::create(std::unique_ptr<OutputDevice> device, Options options) {
  auto make = [](Options o) {
    auto c = std::make_shared<RealtimeContext>(o);
    c->init();
    return c;
  };
  auto c = make(options);
  // openDevice() takes the pointer only on success, so after a failure device is still here to be
  // asked for its rate.
  if (device && !c->openDevice(device).ok()) {
    // A refused rate is no reason for silence: the context runs at the device's own rate instead.
    const double own = device->preferredSampleRate();
    if (own > 0 && own != options.sampleRate) {
      options.sampleRate = own;
      // The sample rate is fixed when a context is built, so another rate needs a new context. If
      // 44100 is refused and the device names 48000, the graph is made again at 48000.
      c = make(options);
      (void)c->openDevice(device);
    }
  }
  // With no device given or none that opened, the null output lets the context run all the same.
  if (!c->device_) {
    auto null = makeNullOutput();
    (void)c->openDevice(null);
  }
  return c;
}

std::shared_ptr<RealtimeContext> RealtimeContext::createOnDefaultOutput(Options options) {
  return create(makeSystemOutput(), options);
}

// Opens and starts a device, and takes ownership only if both succeed; on failure the pointer
// stays with the caller for a retry or another use.
Status RealtimeContext::openDevice(std::unique_ptr<OutputDevice>& device) {
  auto s = device->open(sampleRate(), options_.channels, options_.bufferFrames,
                        [this](float* out, int channels, int frames) {
                          // While not running, the graph isn't pulled at all: the frame count
                          // stands still and queued commands wait.
                          if (state_.load(std::memory_order_relaxed) != ContextState::running) {
                            std::fill(out, out + static_cast<std::ptrdiff_t>(channels) * frames, 0.f);
                            return;
                          }
                          renderInterleaved(out, channels, frames);
                        });
  if (!s.ok()) return s;
  // Has to come before start(), since afterwards the callback thread may be using the same buffer.
  prepareOutput(device->channels());
  device->setQueueFloorSec(queueFloorSec_);
  // A new device starts awake, even if the previous one was resting when it was replaced.
  resting_.store(false);
  device->setRestProbe([this] { return mayRest(); });
  if (auto st = device->start(); !st.ok()) {
    // Ends whatever the failed start left open, as the callback still points at this context.
    device->close();
    return st;
  }
  device_ = std::move(device);
  if (state_ != ContextState::closed) state_ = ContextState::running;
  return {};
}

Status RealtimeContext::resume() {
  if (state_ == ContextState::closed) return tq::fail("the context is closed");
  state_ = ContextState::running;
  return {};
}

// Changes the state alone. The device keeps calling and gets silence, so resume() needs no
// reopening.
void RealtimeContext::suspend() {
  if (state_ != ContextState::closed) state_ = ContextState::suspended;
}

void RealtimeContext::close() {
  // Set first so that callbacks from here on write silence; device_->close() then ends them.
  // Closed is final: resume() and setOutputDevice() refuse it.
  state_ = ContextState::closed;
  if (device_) {
    device_->close();
    device_.reset();
  }
}

Status RealtimeContext::setOutputDevice(std::unique_ptr<OutputDevice> device) {
  if (state_ == ContextState::closed) return tq::fail("the context is closed");
  if (!device) return tq::fail("no device");
  // openDevice() sets the state to running, so it is saved here and put back at the end; a
  // suspended context stays suspended through the change.
  const auto keep = state_.load();
  std::unique_ptr<OutputDevice> old = std::move(device_);
  if (old) old->close();  // the old callback thread has ended before the new one starts
  auto s = openDevice(device);
  // The error is still returned when the old device or the null output takes over. Going back
  // relies on a device accepting open() after close().
  if (!s.ok()) {
    // The previous device stays chosen; reopen it so sound goes on.
    if (!old || !openDevice(old).ok()) {
      auto null = makeNullOutput();
      (void)openDevice(null);
    }
  }
  state_ = keep;
  return s;
}

void RealtimeContext::touch() {
  // Counted before resting_ is read, while mayRest() sets resting_ before it reads the count
  // again. Whichever comes first, at least one side sees the other.
  touches_.fetch_add(1);
  if (resting_.load()) wakeOutput();
}

void RealtimeContext::posted() {
  // The command is already queued. The fence keeps the read of resting_ from moving ahead of that,
  // and pairs with the one in mayRest(); without both, each side could miss the other and the
  // command would wait in a resting output.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (resting_.load()) wakeOutput();
}

void RealtimeContext::wakeOutput() {
  // The exchange lets just one of several callers do the waking.
  if (!resting_.exchange(false)) return;
  // changeLeadSec() measures the refill after a wake from this frame.
  wokeAt_.store(currentFrame(), std::memory_order_relaxed);
  if (device_) device_->wake();
}

// The device asks this through the rest probe; true lets it rest. A touch since the last question
// refuses.
bool RealtimeContext::mayRest() {
  const std::uint64_t touches = touches_.load();
  if (touches != touchesSeen_) {
    touchesSeen_ = touches;
    restartQuiet();
    return false;
  }
  // Needs an unbroken quiet run as counted by renderQuantum(): with restAfterSec at 5 and 48000
  // Hz, that is 240000 frames.
  if (static_cast<double>(quietFrames()) < options_.restAfterSec * sampleRate()) return false;
  // Announced before the last look at the queue and the touches, so work arriving from now on
  // finds the flag set and wakes the output.
  resting_.store(true);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // A command or a touch that came as the output went to rest: the control thread may not have seen it.
  if (commandsWaiting() || touches_.load() != touches) {
    resting_.store(false);
    return false;
  }
  restartQuiet();
  return true;
}

std::string RealtimeContext::deviceName() const { return device_ ? device_->name() : std::string{}; }
std::string RealtimeContext::outputThreadNote() const { return device_ ? device_->threadNote() : std::string{}; }
std::uint64_t RealtimeContext::outputUnderruns() const { return device_ ? device_->underruns() : 0; }
double RealtimeContext::outputWorstRequestGapSec() const { return device_ ? device_->worstRequestGapSec() : 0; }
void RealtimeContext::setOutputQueueFloorSec(double sec) {
  // Remembered so that openDevice() can give it to a device chosen later.
  queueFloorSec_ = sec;
  if (device_) device_->setQueueFloorSec(sec);
}
double RealtimeContext::outputQueueSec() const {
  return device_ ? static_cast<double>(device_->queueFrames()) / sampleRate() : 0;
}
// Having no device at all counts as null too, as nothing can be heard either way.
bool RealtimeContext::onNullDevice() const { return !device_ || device_->isNull(); }
int RealtimeContext::deviceChannels() const { return device_ ? device_->channels() : options_.channels; }
double RealtimeContext::outputLatencySec() const { return device_ ? device_->latencySec() : 0; }
// One device buffer plus one quantum, plus what is left of a queue's length counted from the last
// wake. At 48000 Hz with a queue of 4800 frames, woken at frame 1000 and now at 2000, 3800 frames
// or about 79 ms remain. While resting the whole queue counts; once the frame count passes that
// end only the block is left.
double RealtimeContext::changeLeadSec() const {
  const double block = static_cast<double>(options_.bufferFrames + kQuantumFrames) / sampleRate();
  const auto queue = static_cast<FrameCount>(std::llround(outputQueueSec() * sampleRate()));
  const FrameCount now = currentFrame();
  const FrameCount burstEnd = (resting_.load() ? now : wokeAt_.load(std::memory_order_relaxed)) + queue;
  return block + static_cast<double>(std::max<FrameCount>(0, burstEnd - now)) / sampleRate();
}
double RealtimeContext::outputLatencySecHeardBy(const InputStream& input) const {
  return device_ ? device_->latencySecHeardBy(input) : 0;
}

}  // namespace tq::audiograph
