/*
 * Keeps audio peaks at or below a ceiling by turning the gain down on the very frame that would
 * exceed it, holding it there, then releasing it exponentially. LimiterProcessor copies its input
 * bus to the output and has PeakLimiterDsp work on that copy in place, with gain, reduction and
 * hold carried from block to block. Statistics gather during rendering and leave on request:
 * process answers a new request id under a sequence counter, and pollStats copies the answer
 * without a lock.
 */
#include "audiograph/limiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tq::audiograph {

// Levels above 0 dB count as 0. The ceiling sits a 2^-20 part lower still, more than rounding a
// product to float can add. At 48000 Hz a hold of 10 ms is 480 samples.
PeakLimiterDsp::PeakLimiterDsp(double sampleRate, double ceilingDb, double holdMs, double releaseMs)
    : ceiling_(std::pow(10.0, std::min(0.0, ceilingDb) / 20) * (1 - std::pow(2.0, -20))),
      releaseCoef_(std::exp(-1 / (std::max(1.0, releaseMs) * 0.001 * sampleRate))),
      holdSamples_(static_cast<int>(std::lround(std::max(0.0, holdMs) * 0.001 * sampleRate))) {}

void PeakLimiterDsp::idle(int frames) {
  if (red_ == 0) {
    holdLeft_ = 0;
    return;
  }
  if (holdLeft_ >= frames) {
    holdLeft_ -= frames;
    return;
  }
  // Hold is used up first and the rest is release in one step: with 100 frames held and 128 idle,
  // the reduction decays by 28 frames.
  const int n = frames - holdLeft_;
  holdLeft_ = 0;
  red_ *= std::pow(releaseCoef_, n);
  if (red_ < snap_) red_ = 0;
  gain_ = 1 - red_;
}

int PeakLimiterDsp::process(float* const* channels, int count, int frames) {
  double blockPeak = 0;
  bool nan = false;
  for (int c = 0; c < count; ++c)
    for (int i = 0; i < frames; ++i) {
      const double a = std::fabs(static_cast<double>(channels[c][i]));
      if (a > blockPeak) blockPeak = a;  // a NaN is never larger
      nan = nan || std::isnan(a);
    }
  // A NaN would pass every comparison and reach the output; it leaves as silence instead.
  if (nan)
    for (int c = 0; c < count; ++c)
      for (int i = 0; i < frames; ++i)
        if (std::isnan(channels[c][i])) channels[c][i] = 0.f;
  ++statBlocks_;
  statPeakIn_ = std::max(statPeakIn_, blockPeak);
  // With no reduction pending and no peak over the ceiling the samples stay untouched. Bypass also
  // leaves here, with gain and hold frozen as they were.
  if (bypass_ || (red_ == 0 && holdLeft_ == 0 && blockPeak <= ceiling_)) {
    statPeakOut_ = std::max(statPeakOut_, blockPeak);
    return 0;
  }
  double gain = gain_, red = red_;
  int hold = holdLeft_, limited = 0;
  double outPeak = 0, minGain = statMinGain_;
  for (int n = 0; n < frames; ++n) {
    double pk = 0;
    for (int c = 0; c < count; ++c) {
      const double a = std::fabs(static_cast<double>(channels[c][n]));
      if (a > pk) pk = a;
    }
    // The gain that would put this frame's loudest channel exactly on the ceiling; a silent frame
    // allows any gain.
    const double r = pk > 0 ? ceiling_ / pk : std::numeric_limits<double>::infinity();
    if (r < gain) {
      gain = r;
      red = 1 - r;
      hold = holdSamples_;
    } else if (r <= gain * holdBand_) {
      hold = holdSamples_;
    } else if (hold > 0) {
      --hold;
    } else if (red > 0) {
      red *= releaseCoef_;
      if (red < snap_) red = 0;
      gain = 1 - red;
      // A release step may rise past what this frame allows: going from 0.50 to 0.52 where r is
      // 0.51 stops at 0.51.
      if (gain > r) {
        gain = r;
        red = 1 - r;
      }
    }
    if (red != 0) {
      for (int c = 0; c < count; ++c) channels[c][n] = static_cast<float>(channels[c][n] * gain);
      ++limited;
      minGain = std::min(minGain, gain);
      outPeak = std::max(outPeak, pk * gain);
    } else {
      outPeak = std::max(outPeak, pk);
    }
  }
  gain_ = gain;
  red_ = red;
  holdLeft_ = hold;
  statPeakOut_ = std::max(statPeakOut_, outPeak);
  statMinGain_ = minGain;
  statLimited_ += limited;
  return limited;
}

LimiterStats PeakLimiterDsp::takeStats() {
  LimiterStats s{statPeakIn_, statPeakOut_, statMinGain_, statLimited_, statBlocks_, ceiling_, gain_};
  statPeakIn_ = statPeakOut_ = 0;
  statMinGain_ = 1;
  statLimited_ = statBlocks_ = 0;
  return s;
}

void LimiterProcessor::process(const AudioBus* in, AudioBus& out, const RenderInfo& info) {
  dsp_.setBypass(bypass_.load(std::memory_order_relaxed));
  if (!in || in->channels == 0) {
    dsp_.idle(info.frames);
  } else {
    const int n = std::min(in->channels, out.channels);
    float* chans[32];
    for (int c = 0; c < n; ++c) {
      if (in->silent) std::fill(out.channel(c), out.channel(c) + info.frames, 0.f);
      else std::memcpy(out.channel(c), in->channel(c), sizeof(float) * static_cast<std::size_t>(info.frames));
      chans[c] = out.channel(c);
    }
    dsp_.process(chans, n, info.frames);
  }
  const auto want = requested_.load(std::memory_order_acquire);
  if (want != answered_.load(std::memory_order_relaxed)) {
    // The counter is odd while answer_ is being written and even again afterwards, which is how
    // pollStats recognises a torn copy.
    answerSeq_.fetch_add(1, std::memory_order_acq_rel);
    answer_ = dsp_.takeStats();
    answerSeq_.fetch_add(1, std::memory_order_acq_rel);
    answered_.store(want, std::memory_order_release);
  }
}

std::optional<LimiterStats> LimiterProcessor::pollStats(std::uint64_t id) const {
  if (answered_.load(std::memory_order_acquire) < id) return std::nullopt;
  for (int i = 0; i < 64; ++i) {
    const auto s1 = answerSeq_.load(std::memory_order_acquire);
    if (s1 & 1) continue;
    LimiterStats copy = answer_;
    std::atomic_thread_fence(std::memory_order_acquire);
    if (answerSeq_.load(std::memory_order_acquire) == s1) return copy;
  }
  return std::nullopt;
}

}  // namespace tq::audiograph
