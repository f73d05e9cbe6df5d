#include "internal/pulse_devices.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <future>
#include <thread>

#include "internal/backend_log.h"
#include "internal/realtime_thread.h"

namespace tq::audiograph::internal {

namespace {

using Clock = std::chrono::steady_clock;

struct Listing {
  std::string defaultSink, defaultSource;
  std::vector<DeviceDescription> outputs, inputs;
  int pending = 0;
  bool serverDone = false;
};

std::string describe(const char* description, const char* name) {
  return description && *description ? description : (name ? name : "");
}

void onServer(pa_context*, const pa_server_info* info, void* user) {
  auto* l = static_cast<Listing*>(user);
  if (info) {
    l->defaultSink = info->default_sink_name ? info->default_sink_name : "";
    l->defaultSource = info->default_source_name ? info->default_source_name : "";
  }
  l->serverDone = true;
}

// One sink (an output) or source (an input) of a listing; the end of the list is told once.
template <class Info, bool kOutput>
void onDevice(pa_context*, const Info* info, int eol, void* user) {
  auto* l = static_cast<Listing*>(user);
  if (eol != 0 || !info) {
    --l->pending;
    return;
  }
  DeviceDescription d;
  d.id = std::string(kPulsePrefix) + info->name;
  d.name = describe(info->description, info->name);
  (kOutput ? d.outputChannels : d.inputChannels) = info->sample_spec.channels;
  (kOutput ? l->outputs : l->inputs).push_back(std::move(d));
}

// A connected context on a private main loop, for one synchronous question.
class Session {
 public:
  explicit Session(int timeoutMs) : deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {
    loop_ = pa_mainloop_new();
    if (!loop_) return;
    ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "Tarvello devices");
    if (ctx_ && pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
  }
  ~Session() {
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  // Runs the loop until done() holds; false on time-out or a failed connection.
  template <class Done>
  bool runUntil(Done done) {
    if (!ctx_) return false;
    while (Clock::now() < deadline_) {
      if (done()) return true;
      // Wakes at least every 10 ms so the deadline holds when the server is silent.
      if (pa_mainloop_prepare(loop_, 10000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return false;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) return false;
    }
    return done();
  }
  bool ready() {
    return runUntil([this] { return pa_context_get_state(ctx_) == PA_CONTEXT_READY; });
  }
  pa_context* context() const { return ctx_; }

 private:
  Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

void drop(pa_operation* op) {
  if (op) pa_operation_unref(op);
}

std::optional<std::string> defaultName(bool sink) {
  Session s(500);
  if (!s.ready()) return std::nullopt;
  Listing l;
  drop(pa_context_get_server_info(s.context(), &onServer, &l));
  if (!s.runUntil([&] { return l.serverDone; })) return std::nullopt;
  return sink ? l.defaultSink : l.defaultSource;
}

std::string descriptionOf(const std::string& id, bool output) {
  if (auto all = pulseListDevices(500)) {
    distinguishSameNames(*all);
    for (const auto& d : *all)
      if (d.id == id && (output ? d.outputChannels > 0 : d.inputChannels > 0)) return d.name;
  }
  return id.substr(std::string(kPulsePrefix).size());
}

pa_sample_spec floatSpec(double sampleRate, int channels) {
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = static_cast<std::uint32_t>(sampleRate);
  spec.channels = static_cast<std::uint8_t>(std::clamp(channels, 1, 8));
  return spec;
}

// A server connection on a main loop of its own. Opening runs the loop on the caller's thread; once
// the stream is set up the loop moves to a thread of its own, where every stream callback then runs.
// That thread sleeps only in the loop's poll, never in a read or a write, so ending it is a wake-up
// and a join: no caller ever waits on the server or on a device.
class StreamLoop {
 public:
  explicit StreamLoop(const char* name) {
    loop_ = pa_mainloop_new();
    if (!loop_) return;
    ctx_ = pa_context_new(pa_mainloop_get_api(loop_), name);
    if (ctx_ && pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
  }
  ~StreamLoop() {
    stopThread();
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_mainloop_free(loop_);
  }
  StreamLoop(const StreamLoop&) = delete;
  StreamLoop& operator=(const StreamLoop&) = delete;

  pa_context* context() const { return ctx_; }
  int error() const { return ctx_ ? pa_context_errno(ctx_) : PA_ERR_CONNECTIONREFUSED; }

  // Caller's thread, while the loop has no thread: runs it until done() holds or the time-out.
  template <class Done>
  bool runUntil(Done done, int timeoutMs) {
    if (!ctx_) return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      if (done()) return true;
      if (pa_mainloop_prepare(loop_, 10000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
        return false;
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) return false;
    }
    return done();
  }
  bool ready(int timeoutMs) {
    return runUntil([this] { return pa_context_get_state(ctx_) == PA_CONTEXT_READY; }, timeoutMs);
  }

  // From here the loop runs on its own thread, named `name` (at most 15 characters: a thread list
  // then tells the audio threads apart); `first` runs there before the first iteration, `woken`
  // after each wakeUp().
  void startThread(const char* name, std::function<void()> first, std::function<void()> woken = nullptr) {
    if (thread_.joinable()) return;
    quit_.store(false, std::memory_order_relaxed);
    thread_ = std::thread([this, name, first = std::move(first), woken = std::move(woken)] {
      pthread_setname_np(pthread_self(), name);
      if (first) first();
      // quit_ is read after every wake-up; the store below is ordered before the wake-up it sends.
      while (!quit_.load(std::memory_order_acquire)) {
        if (pa_mainloop_iterate(loop_, 1, nullptr) < 0) break;
        if (woken && woken_.exchange(false, std::memory_order_acquire)) woken();
      }
    });
  }
  // Any thread: runs `woken` on the loop's thread once it has woken.
  void wakeUp() {
    woken_.store(true, std::memory_order_release);
    if (loop_) pa_mainloop_wakeup(loop_);
  }
  void stopThread() {
    if (!thread_.joinable()) return;
    quit_.store(true, std::memory_order_release);
    pa_mainloop_wakeup(loop_);
    thread_.join();
  }
  bool threadRunning() const { return thread_.joinable(); }

 private:
  pa_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::atomic<bool> quit_{false};
  std::atomic<bool> woken_{false};
  std::thread thread_;
};

constexpr int kConnectMs = 2000;


bool streamReady(StreamLoop& loop, pa_stream* stream) {
  const bool settled = loop.runUntil([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, kConnectMs);
  return settled && pa_stream_get_state(stream) == PA_STREAM_READY;
}

// Playback through the server's asynchronous interface. The server asks for audio and the stream's
// thread renders straight into the server's shared memory: no lock, no allocation and no I/O of our
// own on that thread. The stream asks for early requests: the sink keeps one block (5 ms at 240
// frames) whatever the queue, and the queue is ours. Left to adjust the sink's latency, the server
// gives a queue of 400 ms half to the sink, which on a rise takes that half from the queue at once
// and runs it dry (three underruns at every start of the player), and a device then plays the
// whole 400 ms late. The queue starts at three blocks (15 ms; 22 ms measured with the sink). The
// server's requests reach us through its main thread, which PulseAudio runs at a raised nice level
// but not in real time: on a loaded machine it asks late, and a wait longer than the queue less the
// sink's block runs the stream dry. So a wait near that margin deepens it, and so does each underrun
// (queueBlocksAfterWait), up to kMostQueueBlocks (400 ms; waits of 260 ms were seen under load):
// a loaded machine stops losing audio while a quiet one keeps its latency within a block or two.
// Once the server is on time again the queue comes back down step by step (QueueDepthByWaits): a
// deepening kept for good made every key and click sound up to 400 ms late after one busy minute.
// While long material plays, a caller may ask for a floor under the queue. It costs its depth in
// latency for all that sounds beside (a click, a key), so it is armed only once the stream has seen
// the server late (a wait past the queue's margin, or an underrun: QueueFloorArming) and comes back
// down as the waits' depth does once the server is on time; until then a quiet machine keeps its
// short queue. A deeper queue, a floor's
// or a late server's, grows at one more frame per frame played, never in one burst: the graph looks
// ahead only as far as the queue reaches (a stretch worker's ring), and a burst past that plays as
// silence. The queue sinks back without a gap when the floor is lifted. Without pre-buffering the
// server never pauses the stream on an underrun: it plays silence and drops what comes too late, so
// everything after a late wake stays on the sink's clock instead of slipping.
class PulseOutput final : public OutputDevice {
 public:
  static constexpr std::uint32_t kQueueBlocks = 3;
  static constexpr std::uint32_t kMostQueueBlocks = 80;

  explicit PulseOutput(std::string sink) : sink_(std::move(sink)) {}
  ~PulseOutput() override { close(); }

  Status open(double sampleRate, int channels, int bufferFrames, Render render) override {
    close();
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    channels_ = spec.channels;
    frames_ = std::max(64, bufferFrames);
    rate_ = sampleRate;
    frameBytes_ = static_cast<std::uint32_t>(sizeof(float)) * spec.channels;
    blockBytes_ = frameBytes_ * static_cast<std::uint32_t>(frames_);
    loop_ = std::make_unique<StreamLoop>("Tarvello");
    if (!loop_->ready(kConnectMs)) return failOpen(PA_ERR_CONNECTIONREFUSED);
    stream_ = pa_stream_new(loop_->context(), "Tarvello", &spec, nullptr);
    if (!stream_) return failOpen(loop_->error());
    pa_stream_set_write_callback(stream_, &PulseOutput::onWritable, this);
    pa_stream_set_underflow_callback(stream_, &PulseOutput::onUnderflow, this);
    pa_stream_set_moved_callback(stream_, &PulseOutput::onMoved, this);
    attr_.maxlength = static_cast<std::uint32_t>(-1);
    attr_.tlength = blockBytes_ * kQueueBlocks;
    attr_.prebuf = 0;
    attr_.minreq = blockBytes_;
    attr_.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS |
                                                      PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream_, sink_.empty() ? nullptr : sink_.c_str(), &attr_, flags, nullptr, nullptr) < 0 ||
        !streamReady(*loop_, stream_))
      return failOpen(loop_->error());
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
      attr_.tlength = granted->tlength;
      attr_.minreq = granted->minreq;
    }
    queueFrames_.store(attr_.tlength / frameBytes_, std::memory_order_relaxed);
    sinkIndex_.store(pa_stream_get_device_index(stream_), std::memory_order_relaxed);
    waits_ = QueueDepthByWaits(attr_.tlength / blockBytes_, kMostQueueBlocks, frames_ / rate_);
    floorBlocks_ = 0;
    floorSecSeen_ = 0;
    arming_ = {};
    holdFrames_ = 0;
    render_ = std::move(render);
    block_.assign(static_cast<std::size_t>(frames_) * channels_, 0.f);
    const std::string id = std::string(kPulsePrefix) + (sink_.empty() ? defaultName(true).value_or("") : sink_);
    name_ = descriptionOf(id, true);
    return {};
  }
  Status start() override {
    if (!stream_) return tq::fail("the stream is not open");
    if (loop_->threadRunning()) return {};
    std::promise<int> promoted;
    auto fifo = promoted.get_future();
    loop_->startThread("tq audio out", [this, &promoted] {
      tid_ = currentThreadId();
      promoted.set_value(makeThisThreadFifo(kAudioThreadPriority));
      rendering_ = true;
      resting_ = false;
      run();
    }, [this] { awake(); });
    const int refused = fifo.get();
    // RealtimeKit answers within a bus round trip; without a system bus the call fails at once.
    threadNote_ = (refused == 0 ? fifoGrant(kAudioThreadPriority) : askRealtimeKit(tid_, kAudioThreadPriority, refused)).words;
    noteToBackendLog("audio output thread: " + threadNote_);
    return {};
  }
  void stop() override {
    if (!loop_) return;
    loop_->stopThread();
    rendering_ = false;
    if (stream_) drop(pa_stream_cork(stream_, 1, nullptr, nullptr));
  }
  void close() override {
    stop();
    if (bufferQuery_) {
      pa_operation_cancel(bufferQuery_);
      pa_operation_unref(bufferQuery_);
      bufferQuery_ = nullptr;
    }
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    loop_.reset();
  }
  std::string name() const override { return name_; }
  int channels() const override { return channels_; }
  double latencySec() const override {
    const double measured = latencySec_.load(std::memory_order_relaxed);
    if (measured > 0) return measured;
    return static_cast<double>(queueFrames_.load(std::memory_order_relaxed) + frames_) / std::max(1.0, rate_);
  }
  double latencySecHeardBy(const InputStream& input) const override;
  std::uint64_t underruns() const override { return underruns_.load(std::memory_order_relaxed); }
  std::string threadNote() const override { return threadNote_; }
  std::int64_t queueFrames() const override { return queueFrames_.load(std::memory_order_relaxed); }
  void setQueueFloorSec(double sec) override {
    floorSec_.store(std::isfinite(sec) && sec > 0 ? sec : 0, std::memory_order_relaxed);
  }
  double worstRequestGapSec() const override { return worstGapSec_.load(std::memory_order_relaxed); }
  void setRestProbe(std::function<bool()> mayRest) override { mayRest_ = std::move(mayRest); }
  void wake() override {
    if (loop_ && loop_->threadRunning()) loop_->wakeUp();
  }

 private:
  Status failOpen(int error) {
    close();
    return tq::fail(error == PA_ERR_NOENTITY ? "no output device" : pa_strerror(error));
  }
  // The stream's thread from here down.
  // The queue is filled before the stream runs: an empty start would count as an underrun. The
  // time it stood is no late server.
  void run() {
    lastRequest_ = {};
    fill();
    drop(pa_stream_cork(stream_, 0, nullptr, nullptr));
  }
  // At rest the stream stands and what it held is dropped, so the next sound is the first heard.
  void rest() {
    resting_ = true;
    drop(pa_stream_cork(stream_, 1, nullptr, nullptr));
    drop(pa_stream_flush(stream_, nullptr, nullptr));
  }
  void awake() {
    if (!resting_ || !rendering_) return;
    resting_ = false;
    run();
  }
  static void onWritable(pa_stream*, std::size_t, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    self->noteRequest();
    self->followFloor();
    self->fill();
  }
  // A steady clock read (no system call where the vDSO serves it): how late the server asks.
  void noteRequest() {
    const auto t = Clock::now();
    if (lastRequest_ != Clock::time_point{}) {
      const double gap = std::chrono::duration<double>(t - std::max(lastRequest_, drainedAt_)).count();
      if (gap > worstGapSec_.load(std::memory_order_relaxed)) worstGapSec_.store(gap, std::memory_order_relaxed);
      judgeWait(gap, false);
    }
    lastRequest_ = t;
  }
  // A stream that follows the default output moves with it.
  static void onMoved(pa_stream* s, void* user) {
    static_cast<PulseOutput*>(user)->sinkIndex_.store(pa_stream_get_device_index(s), std::memory_order_relaxed);
  }
  static void onUnderflow(pa_stream*, void* user) {
    auto* self = static_cast<PulseOutput*>(user);
    self->underruns_.fetch_add(1, std::memory_order_relaxed);
    self->judgeWait(0, true);
  }
  // Judged on the queue as it stands: a wait while it still grows to a floor says nothing of the floor.
  void judgeWait(double gapSec, bool ranDry) {
    const auto now = Clock::now();
    const auto held = static_cast<std::uint32_t>(heldFrames(now)) * frameBytes_;
    const std::uint32_t blocks = (attr_.tlength - std::min(held, attr_.tlength)) / blockBytes_;
    const double at = std::chrono::duration<double>(now.time_since_epoch()).count();
    const std::uint32_t before = arming_.blocks(waits_.blocks(), floorBlocks_);
    waits_.noteWait(at, blocks, gapSec, ranDry);
    // Armed now, a floor already asked grows under the sound, as it would from a press; and it
    // comes down as the server stays on time.
    arming_.noteWait(at, blocks, gapSec, frames_ / rate_, ranDry, floorBlocks_);
    if (arming_.blocks(waits_.blocks(), floorBlocks_) != before) retarget();
  }
  void followFloor() {
    const double sec = floorSec_.load(std::memory_order_relaxed);
    if (sec == floorSecSeen_) return;
    floorSecSeen_ = sec;
    floorBlocks_ = static_cast<std::uint32_t>(std::min<double>(kMostQueueBlocks, std::ceil(sec * rate_ / frames_)));
    retarget();
  }
  // Rare (a few times a stream): the library's buffer change is the one call here that allocates.
  // Growth comes gradually even after a late server, whose queue has just run short: what it asks
  // at once is no more than the queue it had.
  void retarget() {
    const std::uint32_t blocks = attr_.tlength / blockBytes_;
    const std::uint32_t want = arming_.blocks(waits_.blocks(), floorBlocks_);
    if (want == blocks) return;
    const double held = heldFrames(Clock::now());
    const double change = (static_cast<double>(want) - blocks) * frames_;
    holdFrames_ = std::max(0.0, held + change);
    holdSince_ = Clock::now();
    // A shallower queue is asked for nothing until it has drained: that wait is no late server.
    if (want < blocks)
      drainedAt_ = holdSince_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                    std::max(0.0, -change - held) / rate_));
    attr_.tlength = blockBytes_ * want;
    drop(pa_stream_set_buffer_attr(stream_, &attr_, nullptr, nullptr));
    // The deeper queue is probed a few blocks on, once it has filled.
    if (holdFrames_ <= 0) blocksSinceProbe_ = std::max(blocksSinceProbe_, blocksPerProbe() - 4);
  }
  // What a deepening queue still keeps back of the server's asks: its growth less the time since.
  double heldFrames(Clock::time_point t) const {
    if (holdFrames_ <= 0) return 0;
    return std::max(0.0, holdFrames_ - std::chrono::duration<double>(t - holdSince_).count() * rate_);
  }
  void fill() {
    if (!rendering_ || resting_) return;
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1)) return;
    const auto held = static_cast<std::uint32_t>(heldFrames(Clock::now()));
    queueFrames_.store(attr_.tlength / frameBytes_ - held, std::memory_order_relaxed);
    const std::size_t heldBytes = static_cast<std::size_t>(held) * frameBytes_;
    writable = writable > heldBytes ? writable - heldBytes : 0;
    while (writable >= blockBytes_) {
      void* data = nullptr;
      std::size_t room = blockBytes_;
      if (pa_stream_begin_write(stream_, &data, &room) < 0 || !data) return;
      if (room < blockBytes_) {
        // The server's buffer came short: this block goes through our own and is copied.
        pa_stream_cancel_write(stream_);
        data = block_.data();
      }
      render_(static_cast<float*>(data), channels_, frames_);
      if (pa_stream_write(stream_, data, blockBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      writable -= blockBytes_;
      if (++blocksSinceProbe_ >= blocksPerProbe()) noteLatency();
      if (mayRest_ && mayRest_()) return rest();
    }
    // Fresh at every ask: a queue growing to a floor changes it by 200 ms within 0.2 s.
    readLatency();
  }
  int blocksPerProbe() const { return std::max(1, static_cast<int>(rate_ / 2 / frames_)); }  // twice a second
  void noteLatency() {
    blocksSinceProbe_ = 0;
    askBuffer();
  }
  // From the stream's timing, which the library keeps current and interpolates: no round trip.
  void readLatency() {
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream_, &usec, &negative) == 0 && !negative && usec > 0)
      latencySec_.store(static_cast<double>(usec) / 1e6 + frames_ / rate_, std::memory_order_relaxed);
  }
  // What waits in the stream's queue now, from a fresh timing snapshot: the one round trip here,
  // asked twice a second, one at a time (a small request the library allocates).
  void askBuffer() {
    if (bufferQuery_) {
      if (pa_operation_get_state(bufferQuery_) == PA_OPERATION_RUNNING) return;
      pa_operation_unref(bufferQuery_);
    }
    bufferQuery_ = pa_stream_update_timing_info(stream_, &onTiming, this);
  }
  static void onTiming(pa_stream* s, int success, void* user) {
    const pa_timing_info* t = success ? pa_stream_get_timing_info(s) : nullptr;
    pa_usec_t usec = 0;
    int negative = 0;
    if (!t || pa_stream_get_latency(s, &usec, &negative) != 0 || negative) return;
    const double queued = (static_cast<double>(usec) - static_cast<double>(t->sink_usec)) / 1e6;
    static_cast<PulseOutput*>(user)->bufferSec_.store(std::max(0.0, queued), std::memory_order_relaxed);
  }

  std::string sink_;
  std::unique_ptr<StreamLoop> loop_;
  pa_stream* stream_ = nullptr;
  pa_buffer_attr attr_{};  // the stream's thread once it runs
  Render render_;
  std::vector<float> block_;
  std::string name_;
  std::string threadNote_;  // the opener's thread only
  int channels_ = 2;
  int frames_ = 240;
  double rate_ = 48000;
  std::uint32_t frameBytes_ = 8;
  std::uint32_t blockBytes_ = 1920;
  int blocksSinceProbe_ = 0;
  QueueDepthByWaits waits_{kQueueBlocks, kMostQueueBlocks, 0.005};  // what the server's waits ask for
  std::uint32_t floorBlocks_ = 0;            // what the caller's floor asks for
  QueueFloorArming arming_;                  // whether the floor applies yet
  double floorSecSeen_ = 0;
  double holdFrames_ = 0;  // the last deepening's growth still to come, from holdSince_
  Clock::time_point holdSince_{};
  bool rendering_ = false;  // written only while the stream's thread is stopped, or by it
  bool resting_ = false;    // the stream's thread
  std::function<bool()> mayRest_;  // set before the stream's thread starts
  long tid_ = 0;            // set by the stream's thread before it answers the start
  std::atomic<double> latencySec_{0};
  std::atomic<std::uint32_t> sinkIndex_{PA_INVALID_INDEX};
  std::atomic<double> bufferSec_{0};
  pa_operation* bufferQuery_ = nullptr;  // the stream's thread
  std::atomic<std::int64_t> queueFrames_{0};  // counts and sizes only: relaxed on both sides
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<double> worstGapSec_{0};
  std::atomic<double> floorSec_{0};  // the caller's, read by the stream's thread: relaxed
  Clock::time_point lastRequest_{};  // the stream's thread
  Clock::time_point drainedAt_{};    // when a queue made shallower has played down to its new depth
};

// Capture through the server's asynchronous interface, asking for fragments of 10 ms: a server
// left to its defaults hands an idle source's audio over in blocks of up to 2 s.
class PulseInput final : public InputStream {
 public:
  static constexpr double kFragmentSec = 0.010;

  ~PulseInput() override { stop(); }
  Status open(const std::string& source, double sampleRate, int channels) {
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    channels_ = spec.channels;
    frameBytes_ = sizeof(float) * static_cast<std::size_t>(channels_);
    const auto fragmentFrames = static_cast<std::size_t>(std::lround(sampleRate * kFragmentSec));
    loop_ = std::make_unique<StreamLoop>("Tarvello input");
    if (!loop_->ready(kConnectMs)) return failOpen(PA_ERR_CONNECTIONREFUSED);
    stream_ = pa_stream_new(loop_->context(), "Tarvello input", &spec, nullptr);
    if (!stream_) return failOpen(loop_->error());
    pa_stream_set_read_callback(stream_, &PulseInput::onReadable, this);
    pa_stream_set_state_callback(stream_, &PulseInput::onState, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(fragmentFrames * frameBytes_);
    ring_ = std::make_shared<SampleRing>(channels_, static_cast<std::size_t>(sampleRate * 2));
    silence_.assign(fragmentFrames * static_cast<std::size_t>(channels_), 0.f);
    if (pa_stream_connect_record(stream_, source.empty() ? nullptr : source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0 ||
        !streamReady(*loop_, stream_))
      return failOpen(loop_->error());
    monitorOf_ = monitoredSink(*loop_, pa_stream_get_device_index(stream_));
    // A monitor hands over what its sink takes from the streams as the sink takes it; a device's
    // audio waits for a whole fragment.
    latencySec_ = monitorOf_ != PA_INVALID_INDEX ? 0 : static_cast<double>(fragmentFrames) / sampleRate;
    const std::string id = std::string(kPulsePrefix) + (source.empty() ? defaultName(false).value_or("") : source);
    name_ = descriptionOf(id, false);
    loop_->startThread("tq audio in", nullptr);
    // It only copies the server's fragments into a ring, with a second of room.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) noteToBackendLog("audio input thread: normal priority (a capture asks for none)");
    return {};
  }
  std::shared_ptr<SampleRing> ring() const override { return ring_; }
  std::string name() const override { return name_; }
  int channels() const override { return channels_; }
  double latencySec() const override { return latencySec_; }
  void stop() override {
    if (loop_) loop_->stopThread();
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    loop_.reset();
  }
  bool ended() const override { return ended_.load(std::memory_order_relaxed); }
  // The sink this capture is the monitor of; PA_INVALID_INDEX for any other source.
  std::uint32_t monitorOf() const { return monitorOf_; }

 private:
  // Opener's thread, before the loop has a thread of its own.
  static std::uint32_t monitoredSink(StreamLoop& loop, std::uint32_t source) {
    struct Answer {
      std::uint32_t sink = PA_INVALID_INDEX;
      bool done = false;
    } answer;
    if (source == PA_INVALID_INDEX) return PA_INVALID_INDEX;
    auto onInfo = [](pa_context*, const pa_source_info* info, int eol, void* user) {
      auto* a = static_cast<Answer*>(user);
      if (eol != 0 || !info) a->done = true;
      else a->sink = info->monitor_of_sink;
    };
    pa_operation* op = pa_context_get_source_info_by_index(loop.context(), source, onInfo, &answer);
    if (!op) return PA_INVALID_INDEX;
    const bool answered = loop.runUntil([&] { return answer.done; }, kConnectMs);
    // Unanswered, the operation must not call back into the answer after this frame is gone.
    if (!answered) pa_operation_cancel(op);
    pa_operation_unref(op);
    return answered ? answer.sink : PA_INVALID_INDEX;
  }
  Status failOpen(int error) {
    stop();
    return tq::fail(error == PA_ERR_NOENTITY ? "no input device" : pa_strerror(error));
  }
  // The stream's thread.
  static void onReadable(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<PulseInput*>(user);
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
      const std::size_t frames = bytes / self->frameBytes_;
      if (data) self->ring_->write(static_cast<const float*>(data), frames);
      else self->writeSilence(frames);  // the server lost audio here: silence keeps the timing
      pa_stream_drop(s);
    }
  }
  static void onState(pa_stream* s, void* user) {
    const auto state = pa_stream_get_state(s);
    // The source went away or the server stopped: the capture ends on its own.
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
      static_cast<PulseInput*>(user)->ended_.store(true, std::memory_order_relaxed);
  }
  void writeSilence(std::size_t frames) {
    const std::size_t chunk = silence_.size() / static_cast<std::size_t>(channels_);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t n = std::min(chunk, frames - done);
      ring_->write(silence_.data(), n);
      done += n;
    }
  }

  std::unique_ptr<StreamLoop> loop_;
  pa_stream* stream_ = nullptr;
  std::shared_ptr<SampleRing> ring_;
  std::vector<float> silence_;
  std::string name_;
  int channels_ = 1;
  std::size_t frameBytes_ = 4;
  double latencySec_ = 0;
  std::uint32_t monitorOf_ = PA_INVALID_INDEX;
  std::atomic<bool> ended_{false};
};

// The monitor of a sink hears the sound as the sink takes it from the stream: after what waits in
// the server's queue, before the sink's own latency (a device's buffer, a null sink's render
// ahead). The stream's timing cannot tell that latency apart: its snapshot of it is up to a second
// and a half old, and a null sink's swings by its whole render ahead.
double PulseOutput::latencySecHeardBy(const InputStream& input) const {
  const auto* capture = dynamic_cast<const PulseInput*>(&input);
  const std::uint32_t sink = sinkIndex_.load(std::memory_order_relaxed);
  if (!capture || sink == PA_INVALID_INDEX || capture->monitorOf() != sink) return latencySec();
  const double queued = bufferSec_.load(std::memory_order_relaxed);
  return queued > 0 ? queued : static_cast<double>(queueFrames_.load(std::memory_order_relaxed)) / std::max(1.0, rate_);
}

class Watch final : public PulseWatch {
 public:
  explicit Watch(std::function<void()> changed) : changed_(std::move(changed)) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return;
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tarvello device watch");
    if (!ctx_) return;
    pa_context_set_state_callback(ctx_, &Watch::onState, this);
    pa_context_set_subscribe_callback(ctx_, &Watch::onEvent, this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    pa_threaded_mainloop_start(loop_);
  }
  ~Watch() override {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (ctx_) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

 private:
  static void onState(pa_context* c, void* user) {
    if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                   PA_SUBSCRIPTION_MASK_SERVER);
    drop(pa_context_subscribe(c, mask, nullptr, user));
  }
  static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* user) {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // Volume changes arrive as sink and source changes; only arrivals, departures and a new
    // default (a server change) alter the lists or the route.
    const bool listChanged = facility != PA_SUBSCRIPTION_EVENT_SERVER && kind != PA_SUBSCRIPTION_EVENT_CHANGE;
    if (listChanged || facility == PA_SUBSCRIPTION_EVENT_SERVER) static_cast<Watch*>(user)->changed_();
  }
  std::function<void()> changed_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
};

}  // namespace

std::optional<std::vector<DeviceDescription>> pulseListDevices(int timeoutMs) {
  Session s(timeoutMs);
  if (!s.ready()) return std::nullopt;
  Listing l;
  l.pending = 2;
  drop(pa_context_get_server_info(s.context(), &onServer, &l));
  drop(pa_context_get_sink_info_list(s.context(), &onDevice<pa_sink_info, true>, &l));
  drop(pa_context_get_source_info_list(s.context(), &onDevice<pa_source_info, false>, &l));
  if (!s.runUntil([&] { return l.serverDone && l.pending <= 0; })) return std::nullopt;
  std::vector<DeviceDescription> all;
  for (auto& d : l.outputs) {
    d.defaultOutput = d.id == kPulsePrefix + l.defaultSink;
    all.push_back(std::move(d));
  }
  for (auto& d : l.inputs) {
    d.defaultInput = d.id == kPulsePrefix + l.defaultSource;
    all.push_back(std::move(d));
  }
  return all;
}

std::unique_ptr<OutputDevice> makePulseOutput(std::string sinkName) {
  return std::make_unique<PulseOutput>(std::move(sinkName));
}

Result<std::unique_ptr<InputStream>> openPulseInput(const std::string& sourceName, double sampleRate, int channels) {
  auto in = std::make_unique<PulseInput>();
  if (auto s = in->open(sourceName, sampleRate, channels); !s.ok()) return tq::fail(s.reason());
  return std::unique_ptr<InputStream>(std::move(in));
}

std::unique_ptr<PulseWatch> watchPulseDevices(std::function<void()> changed) {
  return std::make_unique<Watch>(std::move(changed));
}

}  // namespace tq::audiograph::internal

namespace tq::audiograph {

std::uint32_t queueBlocksAfterWait(std::uint32_t blocks, double gapSec, double blockSec, bool ranDry,
                                   std::uint32_t mostBlocks) {
  if (blocks >= mostBlocks) return blocks;
  if (!ranDry && !(gapSec > 0.75 * queueMarginSec(blocks, blockSec))) return blocks;
  std::uint32_t want = std::max(blocks + 1, blocks * 3 / 2);
  if (blockSec > 0 && std::isfinite(gapSec) && gapSec > 0)
    want = std::max(want, static_cast<std::uint32_t>(std::min(1e6, std::ceil(2 * gapSec / blockSec))));
  return std::min(want, mostBlocks);
}

std::uint32_t QueueDepthByWaits::blocksFor(double gapSec, double blockSec, std::uint32_t leastBlocks) {
  if (!(blockSec > 0) || !std::isfinite(gapSec) || gapSec <= 0) return leastBlocks;
  const double margin = std::ceil(gapSec / (0.75 * blockSec) - 1e-9);
  return std::max(leastBlocks, static_cast<std::uint32_t>(std::min(1e6, margin)) + 1);
}

std::uint32_t QueueDepthByWaits::noteWait(double atSec, std::uint32_t blocks, double gapSec, bool ranDry) {
  const double gap = std::isfinite(gapSec) ? std::max(0.0, gapSec) : 0.0;
  const std::uint32_t next = queueBlocksAfterWait(blocks, gapSec, blockSec_, ranDry, most_);
  const bool deeper = next != blocks && next > blocks_;
  if (deeper || spellStart_ < 0) {
    if (deeper) blocks_ = next;
    spellStart_ = atSec;
    spellLongest_ = 0;
    lastSpellLongest_ = deeper ? gap : 0;
    return blocks_;
  }
  spellLongest_ = std::max(spellLongest_, gap);
  if (atSec - spellStart_ < kSpellSec) return blocks_;
  blocks_ = stepDown(blocks_, std::max(spellLongest_, lastSpellLongest_), blockSec_, least_);
  lastSpellLongest_ = spellLongest_;
  spellLongest_ = 0;
  spellStart_ = atSec;
  return blocks_;
}

std::uint32_t QueueDepthByWaits::stepDown(std::uint32_t blocks, double longestGapSec, double blockSec,
                                          std::uint32_t leastBlocks) {
  return std::min(blocks, std::max(blocksFor(longestGapSec, blockSec, leastBlocks), (blocks + 2) / 3));
}

void QueueFloorArming::noteWait(double atSec, std::uint32_t blocks, double gapSec, double blockSec, bool ranDry,
                                std::uint32_t floorBlocks) {
  const double gap = std::isfinite(gapSec) ? std::max(0.0, gapSec) : 0.0;
  if (ranDry || gap > queueMarginSec(blocks, blockSec)) {
    armed_ = true;
    cap_ = std::numeric_limits<std::uint32_t>::max();
    lateAt_ = spellStart_ = atSec;
    spellLongest_ = lastSpellLongest_ = gap;
    return;
  }
  if (!armed_) return;
  spellLongest_ = std::max(spellLongest_, gap);
  if (atSec - spellStart_ < QueueDepthByWaits::kSpellSec) return;
  const double longest = std::max(spellLongest_, lastSpellLongest_);
  lastSpellLongest_ = spellLongest_;
  spellLongest_ = 0;
  spellStart_ = atSec;
  if (atSec - lateAt_ >= kHoldSec) cap_ = QueueDepthByWaits::stepDown(std::min(cap_, floorBlocks), longest, blockSec, 1);
}

std::uint32_t QueueFloorArming::blocks(std::uint32_t waitBlocks, std::uint32_t floorBlocks) const {
  return armed_ ? std::max(waitBlocks, std::min(floorBlocks, cap_)) : waitBlocks;
}

}  // namespace tq::audiograph
