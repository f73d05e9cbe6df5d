// The output latency the engine reports beside the one heard, under PulseAudio:
//   bench_output_latency [MONITOR_SOURCE]     (default "@DEFAULT_MONITOR@", the default sink's monitor)
// Plays five 2 ms clicks at known audio times on the default output and records the sink's monitor in
// the same process, both on the steady clock (heard_clock.h): the heard latency of a click is from
// the moment its frame is rendered to the moment its onset is captured.
// Under the desk's null sink ("../shared/tools/desk up"), the sink's monitor is what "plays".
// TQ_BENCH_QUEUE_FLOOR=SECONDS asks the floor the player asks while it plays, which the output
// applies only once the sound server has been late on the stream. bench_player_heard measures a
// click beside the player itself.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audiograph/device.h"
#include "heard_clock.h"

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

  tq::bench::HeardClock heardClock(*ctx, monitor);
  if (!heardClock.error().empty()) {
    std::fprintf(stderr, "%s\n", heardClock.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const tq::bench::Clicks clicks = tq::bench::placeClicks(*ctx, ctx->currentTime() + 0.5, 5, 0.4);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const double reported = ctx->outputLatencySec();
  const std::string device = ctx->deviceName();
  heardClock.stop();
  ctx->close();

  const std::vector<double> heard = tq::bench::clicksHeardLate(heardClock, clicks.at, 0.3f);
  if (heard.empty()) {
    float peak = 0;
    for (float x : heardClock.captured()) peak = std::max(peak, std::fabs(x));
    std::fprintf(stderr, "no click was heard (%zu frames captured, peak %.3f)\n", heardClock.captured().size(), peak);
    return 1;
  }
  std::printf("device %s, %.0f Hz, %zu of 5 clicks heard\n", device.c_str(), rate, heard.size());
  std::printf("reported %.1f ms, heard %.1f ms (median; %.1f to %.1f)\n", reported * 1000,
              heard[heard.size() / 2] * 1000, heard.front() * 1000, heard.back() * 1000);
  return 0;
}
