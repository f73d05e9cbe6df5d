// The output latency the engine reports beside the one heard, under PulseAudio:
//   bench_output_latency [MONITOR_SOURCE]     (default "@DEFAULT_MONITOR@", the default sink's monitor)
// Plays five 2 ms clicks at known audio times on the default output and records the sink's monitor in
// the same process. Both sides are put on the steady clock: a frame of audio time T is rendered at
// T + R, where R is the smallest (steady time - context time) seen while polling the context clock,
// and a captured frame f arrived at C + f / rate, where C is the smallest (read return - frames read
// / rate) over the capture's reads. The heard latency of a click is (C + onset / rate) - (T + R).
// Under the desk's null sink ("../shared/tools/desk up"), the sink's monitor is what "plays".
// TQ_BENCH_QUEUE_FLOOR=SECONDS keeps the output's queue as deep as the player's floor does while it
// plays: a key or a click heard beside the player.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiograph/device.h"

using steady = std::chrono::steady_clock;
static double secs(steady::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

int main(int argc, char** argv) {
  const char* monitor = argc > 1 ? argv[1] : "@DEFAULT_MONITOR@";
  auto ctx = tq::audiograph::RealtimeContext::createOnDefaultOutput({});
  if (ctx->onNullDevice()) {
    std::fprintf(stderr, "no sound server: the null device has nothing to record\n");
    return 1;
  }
  if (const char* f = std::getenv("TQ_BENCH_QUEUE_FLOOR")) ctx->setOutputQueueFloorSec(std::atof(f));
  const double rate = ctx->sampleRate();
  // A sink that was idle takes a moment to settle on a new stream's latency.
  std::this_thread::sleep_for(std::chrono::seconds(3));

  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), 1};
  const std::uint32_t fragment = 240 * sizeof(float);
  pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                      static_cast<std::uint32_t>(-1), fragment};
  int error = 0;
  pa_simple* rec = pa_simple_new(nullptr, "Tarvello latency", PA_STREAM_RECORD, monitor, "monitor", &spec, nullptr,
                                 &attr, &error);
  if (!rec) {
    std::fprintf(stderr, "cannot record %s: %s\n", monitor, pa_strerror(error));
    return 1;
  }
  std::atomic<bool> stop{false};
  std::vector<float> captured;
  double captureOffset = std::numeric_limits<double>::infinity();
  std::thread capture([&] {
    std::vector<float> block(240);
    while (!stop) {
      if (pa_simple_read(rec, block.data(), block.size() * sizeof(float), &error) < 0) break;
      const double now = secs(steady::now());
      captured.insert(captured.end(), block.begin(), block.end());
      captureOffset = std::min(captureOffset, now - static_cast<double>(captured.size()) / rate);
    }
  });
  double renderOffset = std::numeric_limits<double>::infinity();
  std::thread poll([&] {
    double last = -1;
    while (!stop) {
      const double t = ctx->currentTime();
      if (t != last) {
        renderOffset = std::min(renderOffset, secs(steady::now()) - t);
        last = t;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<double> at;
  const double first = ctx->currentTime() + 0.5;
  std::vector<std::shared_ptr<tq::audiograph::ConstantSourceNode>> clicks;
  for (int k = 0; k < 5; ++k) {
    const double t = first + 0.4 * k;
    auto c = ctx->createConstantSource();
    c->offset().setValue(0.9f);
    c->connect(ctx->destination());
    c->start(t);
    c->stop(t + 0.002);
    clicks.push_back(c);
    at.push_back(t);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const double reported = ctx->outputLatencySec();
  const std::string device = ctx->deviceName();
  stop = true;
  capture.join();
  poll.join();
  pa_simple_free(rec);
  ctx->close();

  std::vector<double> heard;
  std::size_t from = 0;
  for (double t : at) {
    // The first loud frame after the click could have sounded.
    const double rendered = t + renderOffset;
    auto f = static_cast<std::size_t>(std::max(0.0, (rendered - captureOffset) * rate));
    f = std::max(f, from);
    while (f < captured.size() && std::fabs(captured[f]) < 0.3f) ++f;
    if (f >= captured.size()) break;
    heard.push_back(captureOffset + static_cast<double>(f) / rate - rendered);
    from = f + static_cast<std::size_t>(0.1 * rate);
  }
  if (heard.empty()) {
    float peak = 0;
    for (float x : captured) peak = std::max(peak, std::fabs(x));
    std::fprintf(stderr, "no click was heard (%zu frames captured, peak %.3f, first click at %.3f s of capture)\n",
                 captured.size(), peak, (first + renderOffset - captureOffset));
    return 1;
  }
  std::sort(heard.begin(), heard.end());
  std::printf("device %s, %.0f Hz, %zu of 5 clicks heard\n", device.c_str(), rate, heard.size());
  std::printf("reported %.1f ms, heard %.1f ms (median; %.1f to %.1f)\n", reported * 1000,
              heard[heard.size() / 2] * 1000, heard.front() * 1000, heard.back() * 1000);
  return 0;
}
