#pragma once
// Sample-peak brick-wall limiter as a native processor node: instant attack on the very frame, a
// hold after the last frame at the limit, and an exponential release of the reduction. A signal that
// stays at or under the ceiling passes bit-exact. Statistics and bypass cross threads through
// atomics; the audio thread never waits for the control thread.

#include <atomic>
#include <cstdint>
#include <optional>

#include "audiograph/nodes.h"

namespace tq::audiograph {

struct LimiterStats {
  double peakIn = 0;
  double peakOut = 0;
  double minGain = 1;
  FrameCount limitedFrames = 0;
  std::int64_t blocks = 0;
  double ceiling = 0;
  double gain = 1;
};

class PeakLimiterDsp {
 public:
  PeakLimiterDsp(double sampleRate, double ceilingDb, double holdMs, double releaseMs);
  // Time without input counts as silence for hold and release.
  void idle(int frames);
  // In place over `channels` arrays of `frames` samples; answers how many frames it changed.
  int process(float* const* channels, int count, int frames);
  LimiterStats takeStats();  // and resets the counters
  void setBypass(bool on) { bypass_ = on; }

  double ceiling() const { return ceiling_; }
  int holdSamples() const { return holdSamples_; }
  double gain() const { return gain_; }
  double reduction() const { return red_; }

 private:
  double ceiling_, releaseCoef_;
  int holdSamples_;
  double holdBand_ = 1.02, snap_ = 1e-6;
  double gain_ = 1, red_ = 0;
  int holdLeft_ = 0;
  bool bypass_ = false;
  double statPeakIn_ = 0, statPeakOut_ = 0, statMinGain_ = 1;
  FrameCount statLimited_ = 0;
  std::int64_t statBlocks_ = 0;
};

class LimiterProcessor final : public Processor {
 public:
  LimiterProcessor(double sampleRate, double ceilingDb, double holdMs, double releaseMs)
      : dsp_(sampleRate, ceilingDb, holdMs, releaseMs) {}
  void process(const AudioBus* in, AudioBus& out, const RenderInfo& info) override;

  // Control thread.
  void setBypass(bool on) { bypass_.store(on); }
  std::uint64_t requestStats() { return ++requested_; }
  // The answer to a request once the audio thread has taken it, else nothing yet.
  std::optional<LimiterStats> pollStats(std::uint64_t id) const;
  // Offline use, when no audio thread runs: take the statistics directly.
  LimiterStats takeStatsNow() { return dsp_.takeStats(); }

 private:
  PeakLimiterDsp dsp_;
  std::atomic<bool> bypass_{false};  // a lone flag the audio thread reads each block: relaxed is enough
  // A request is a number the control thread raises; the audio thread reads it (acquire), writes
  // answer_ inside an odd answerSeq_ (acq_rel) and publishes answered_ (release); pollStats copies
  // answer_ and retries unless answerSeq_ stayed the same even value.
  std::atomic<std::uint64_t> requested_{0};
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::uint64_t> answerSeq_{0};
  LimiterStats answer_;
};

}  // namespace tq::audiograph
