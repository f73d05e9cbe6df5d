#include "internal/pulse_devices.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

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

class PulseOutput final : public OutputDevice {
 public:
  explicit PulseOutput(std::string sink) : sink_(std::move(sink)) {}
  ~PulseOutput() override { close(); }

  Status open(double sampleRate, int channels, int bufferFrames, Render render) override {
    close();
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    channels_ = spec.channels;
    frames_ = std::max(64, bufferFrames);
    rate_ = sampleRate;
    const std::uint32_t frameBytes = static_cast<std::uint32_t>(sizeof(float)) * spec.channels;
    // Four blocks queued keep the server's buffer near 20 ms instead of its default of seconds.
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = frameBytes * static_cast<std::uint32_t>(frames_) * 4;
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = frameBytes * static_cast<std::uint32_t>(frames_);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Tarvello", PA_STREAM_PLAYBACK, sink_.empty() ? nullptr : sink_.c_str(),
                            "Tarvello", &spec, nullptr, &attr, &error);
    if (!stream_) return tq::fail(error == PA_ERR_NOENTITY ? "no output device" : pa_strerror(error));
    render_ = std::move(render);
    block_.assign(static_cast<std::size_t>(frames_) * channels_, 0.f);
    const std::string id = std::string(kPulsePrefix) + (sink_.empty() ? defaultName(true).value_or("") : sink_);
    name_ = descriptionOf(id, true);
    return {};
  }
  Status start() override {
    if (!stream_) return tq::fail("the stream is not open");
    if (thread_.joinable()) return {};
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return {};
  }
  void stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  void close() override {
    stop();
    if (stream_) {
      pa_simple_free(stream_);
      stream_ = nullptr;
    }
  }
  std::string name() const override { return name_; }
  int channels() const override { return channels_; }
  double latencySec() const override {
    const double measured = latencySec_.load(std::memory_order_relaxed);
    return measured > 0 ? measured : 4.0 * frames_ / std::max(1.0, rate_);
  }

 private:
  void loop() {
    auto lastProbe = Clock::now();
    while (running_) {
      render_(block_.data(), channels_, frames_);
      int error = 0;
      // Blocks while the server's queue is full: this is what paces the graph.
      if (pa_simple_write(stream_, block_.data(), block_.size() * sizeof(float), &error) < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (Clock::now() - lastProbe > std::chrono::milliseconds(500)) {
        lastProbe = Clock::now();
        const pa_usec_t usec = pa_simple_get_latency(stream_, &error);
        if (usec > 0) latencySec_.store(static_cast<double>(usec) / 1e6 + frames_ / rate_, std::memory_order_relaxed);
      }
    }
  }
  std::string sink_;
  pa_simple* stream_ = nullptr;
  Render render_;
  std::vector<float> block_;
  std::string name_;
  int channels_ = 2;
  int frames_ = 240;
  double rate_ = 48000;
  std::atomic<double> latencySec_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class PulseInput final : public InputStream {
 public:
  ~PulseInput() override { stop(); }
  Status open(const std::string& source, double sampleRate, int channels) {
    const pa_sample_spec spec = floatSpec(sampleRate, channels);
    channels_ = spec.channels;
    constexpr int kFrames = 256;
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(sizeof(float) * kFrames * channels_);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Tarvello", PA_STREAM_RECORD, source.empty() ? nullptr : source.c_str(),
                            "Tarvello input", &spec, nullptr, &attr, &error);
    if (!stream_) return tq::fail(error == PA_ERR_NOENTITY ? "no input device" : pa_strerror(error));
    ring_ = std::make_shared<SampleRing>(channels_, static_cast<std::size_t>(sampleRate * 2));
    latencySec_ = kFrames / sampleRate;
    const std::string id = std::string(kPulsePrefix) + (source.empty() ? defaultName(false).value_or("") : source);
    name_ = descriptionOf(id, false);
    running_ = true;
    thread_ = std::thread([this] {
      std::vector<float> block(static_cast<std::size_t>(kFrames) * channels_);
      while (running_) {
        int err = 0;
        if (pa_simple_read(stream_, block.data(), block.size() * sizeof(float), &err) < 0) {
          // The source went away or the server stopped: the capture ends on its own.
          ended_ = true;
          return;
        }
        ring_->write(block.data(), kFrames);
      }
    });
    return {};
  }
  std::shared_ptr<SampleRing> ring() const override { return ring_; }
  std::string name() const override { return name_; }
  int channels() const override { return channels_; }
  double latencySec() const override { return latencySec_; }
  void stop() override {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    if (stream_) {
      pa_simple_free(stream_);
      stream_ = nullptr;
    }
  }
  bool ended() const override { return ended_.load(); }

 private:
  pa_simple* stream_ = nullptr;
  std::shared_ptr<SampleRing> ring_;
  std::string name_;
  int channels_ = 1;
  double latencySec_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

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
