#pragma once
// What a context renders and what a PulseAudio sink's monitor captures, put on one steady clock in
// one process. A frame of audio time T is rendered at T + R, where R is the smallest (steady time -
// context time) seen while polling the context clock, and a captured frame f arrived at C + f / rate,
// where C is the smallest (read return - frames read / rate) over the capture's reads: so a sound
// rendered at audio time T is heard at capture frame (T + R - C) * rate plus the output's latency.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audiograph/device.h"

namespace tq::bench {

inline double steadySec() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class HeardClock {
 public:
  // Records `monitor` (mono, 5 ms fragments) from now until stop().
  HeardClock(audiograph::RealtimeContext& ctx, const char* monitor) : ctx_(ctx), rate_(ctx.sampleRate()) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate_), 1};
    const std::uint32_t fragment = 240 * sizeof(float);
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), fragment};
    int error = 0;
    rec_ = pa_simple_new(nullptr, "Tarvello heard", PA_STREAM_RECORD, monitor, "monitor", &spec, nullptr, &attr, &error);
    if (!rec_) {
      error_ = std::string("cannot record ") + monitor + ": " + pa_strerror(error);
      return;
    }
    capture_ = std::thread([this] {
      std::vector<float> block(240);
      int e = 0;
      while (!stop_) {
        if (pa_simple_read(rec_, block.data(), block.size() * sizeof(float), &e) < 0) break;
        const double now = steadySec();
        captured_.insert(captured_.end(), block.begin(), block.end());
        captureOffset_ = std::min(captureOffset_, now - static_cast<double>(captured_.size()) / rate_);
      }
    });
    poll_ = std::thread([this] {
      // Only a clock seen moving counts: one that stands (at 0 until the device has started, or
      // held) would put every render that much early.
      double last = -1;
      while (!stop_) {
        const double t = ctx_.currentTime();
        if (t != last) {
          if (last >= 0 && t > last) renderOffset_ = std::min(renderOffset_, steadySec() - t);
          last = t;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  ~HeardClock() { stop(); }
  const std::string& error() const { return error_; }
  void stop() {
    stop_ = true;
    if (capture_.joinable()) capture_.join();
    if (poll_.joinable()) poll_.join();
    if (rec_) pa_simple_free(rec_);
    rec_ = nullptr;
  }
  // After stop(): the capture, and where the clocks meet.
  const std::vector<float>& captured() const { return captured_; }
  double rate() const { return rate_; }
  double renderedAt(double audioTime) const { return audioTime + renderOffset_; }
  double capturedAt(double frame) const { return captureOffset_ + frame / rate_; }
  double frameAt(double steady) const { return (steady - captureOffset_) * rate_; }

 private:
  audiograph::RealtimeContext& ctx_;
  double rate_;
  pa_simple* rec_ = nullptr;
  std::atomic<bool> stop_{false};
  std::vector<float> captured_;
  double captureOffset_ = std::numeric_limits<double>::infinity();
  double renderOffset_ = std::numeric_limits<double>::infinity();
  std::thread capture_, poll_;
  std::string error_;
};

// Clicks of 2 ms at 0.9, `count` of them `apart` seconds apart from audio time `first`, on the
// context's output; the nodes must live until they have sounded.
struct Clicks {
  std::vector<double> at;
  std::vector<std::shared_ptr<audiograph::ConstantSourceNode>> nodes;
};
inline Clicks placeClicks(audiograph::RealtimeContext& ctx, double first, int count, double apart) {
  Clicks c;
  for (int k = 0; k < count; ++k) {
    const double t = first + apart * k;
    auto n = ctx.createConstantSource();
    n->offset().setValue(0.9f);
    n->connect(ctx.destination());
    n->start(t);
    n->stop(t + 0.002);
    c.nodes.push_back(n);
    c.at.push_back(t);
  }
  return c;
}

// How late each click placed at an audio time in `at` is heard: from the first frame it could
// have sounded, the first frame above `threshold`, each search a tenth of a second past the last.
inline std::vector<double> clicksHeardLate(const HeardClock& h, const std::vector<double>& at, float threshold) {
  std::vector<double> heard;
  const auto& x = h.captured();
  std::size_t from = 0;
  for (double t : at) {
    const double rendered = h.renderedAt(t);
    auto f = static_cast<std::size_t>(std::max(0.0, h.frameAt(rendered)));
    f = std::max(f, from);
    while (f < x.size() && std::fabs(x[f]) < threshold) ++f;
    if (f >= x.size()) break;
    heard.push_back(h.capturedAt(static_cast<double>(f)) - rendered);
    from = f + static_cast<std::size_t>(0.1 * h.rate());
  }
  std::sort(heard.begin(), heard.end());
  return heard;
}

}  // namespace tq::bench
