/*
 * Measures where a decoded sample starts, how loud it is and how long it sounds, and caches
 * decoded samples by path. The per-path queries go through ready(), which returns a loaded entry,
 * collects a finished decode or starts a new one, while land() records the outcome. With
 * asynchronous loading the first query yields null or 0, and a later query, pump() or awaitLoad()
 * picks the result up. Entries are changed without a lock, so calls to the cache belong on one
 * thread.
 */
#include "audio/sample_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tq::audio {

namespace {

float peakOf(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::abs(v));
  return p;
}

}  // namespace

double sampleOnsetSec(const audiograph::AudioBuffer& b) {
  if (b.channels.empty() || b.sampleRate <= 0) return 0;
  const auto& x = b.channels[0];
  const float peak = peakOf(x);
  if (peak <= 1e-6f) return 0;
  // The threshold is a tenth of the peak but at least 0.02: a peak of 0.5 gives 0.05, a peak of
  // 0.1 gives 0.02. A buffer that stays under 0.02 falls through the loop and reports 0.
  const float level = std::max(0.1f * peak, 0.02f);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (std::abs(x[i]) >= level) return static_cast<double>(i) / b.sampleRate;
  return 0;
}

double sampleLoudness(const audiograph::AudioBuffer& b) {
  if (b.channels.empty() || b.sampleRate <= 0) return 0;
  const auto& x = b.channels[0];
  // The loudest 200 ms decide the loudness, which is 8820 frames at 44100 Hz.
  const std::size_t run = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(0.2 * b.sampleRate)));
  double sum = 0, best = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += static_cast<double>(x[i]) * x[i];
    if (i >= run) sum -= static_cast<double>(x[i - run]) * x[i - run];
    best = std::max(best, sum);
  }
  // The divisor is the full window even for a shorter buffer, so 50 ms at a constant 1.0 reads as
  // 0.5. Clamping at 0 absorbs rounding left by the running subtraction.
  return std::sqrt(std::max(0.0, best) / static_cast<double>(run));
}

double soundingLengthSec(const audiograph::AudioBuffer& b) {
  if (b.channels.empty() || b.sampleRate <= 0) return 0;
  const auto& x = b.channels[0];
  const float level = std::max(0.02f * peakOf(x), 0.0015f);
  // The test runs before the decrement, so the unsigned index never wraps inside the body and an
  // empty buffer skips the loop.
  for (std::size_t i = x.size(); i-- > 0;)
    if (std::abs(x[i]) >= level) return static_cast<double>(i + 1) / b.sampleRate;
  return 0;
}

double envelopeOnsetSec(const audiograph::AudioBuffer& b) {
  if (b.channels.empty() || b.sampleRate <= 0 || b.channels[0].empty()) return 0;
  const auto& x = b.channels[0];
  // Coefficient of a one-pole low-pass with its corner at 1000 Hz, applied twice below so that
  // high-frequency clicks count less towards the onset.
  const double a = std::exp(-2 * 3.14159265358979323846 * 1000 / b.sampleRate);
  const std::size_t window = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(0.01 * b.sampleRate)));
  std::vector<double> rms(x.size());
  double s1 = 0, s2 = 0, sum = 0, peak = 0;
  std::vector<double> sq(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    s1 = (1 - a) * x[i] + a * s1;
    s2 = (1 - a) * s1 + a * s2;
    sq[i] = s2 * s2;
    sum += sq[i];
    if (i >= window) sum -= sq[i - window];
    rms[i] = std::sqrt(std::max(0.0, sum) / static_cast<double>(std::min(window, i + 1)));
    peak = std::max(peak, rms[i]);
  }
  if (peak <= 1e-9) return 0;
  // Each RMS value covers the 10 ms that end at its frame. Reading half a window ahead centres it
  // on i, and the index is capped at the last frame.
  for (std::size_t i = 0; i < x.size(); ++i)
    if (rms[std::min(x.size() - 1, i + window / 2)] >= 0.5 * peak) return static_cast<double>(i) / b.sampleRate;
  return 0;
}

SampleCache::SampleCache(Decode decode, const Clock& clock, Loading loading)
    : decode_(std::move(decode)), clock_(clock), loading_(loading) {}

// Running decodes are waited for, so destruction can take as long as the slowest of them.
SampleCache::~SampleCache() {
  for (auto& [path, e] : entries_)
    if (e.pending.valid()) e.pending.wait();
}

// A null buffer and one without frames both count as failures, which start the retry delay in
// ready().
void SampleCache::land(Entry& e, std::shared_ptr<audiograph::AudioBuffer> b) {
  if (b && b->frames() > 0) {
    e.buffer = std::move(b);
    ++landed_;
    return;
  }
  ++e.failures;
  e.lastFailureMs = clock_.monotonicMs();
}

void SampleCache::pump() {
  for (auto& [path, e] : entries_)
    if (e.pending.valid() && e.pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      land(e, e.pending.get());
}

// Waits only for a load that ready() has already started; an unknown path returns false at once.
bool SampleCache::awaitLoad(const std::string& path, std::chrono::steady_clock::time_point deadline) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  if (!e.buffer && e.pending.valid() && e.pending.wait_until(deadline) == std::future_status::ready)
    land(e, e.pending.get());
  return e.buffer != nullptr;
}

SampleCache::Entry* SampleCache::ready(const std::string& path) {
  if (path.empty()) return nullptr;
  Entry& e = entries_[path];
  if (e.buffer) return &e;
  if (e.pending.valid()) {
    if (e.pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return nullptr;
    // get() leaves the future invalid, so a result lands only once.
    land(e, e.pending.get());
    return e.buffer ? &e : nullptr;
  }
  if (e.failures > 0) {
    // The wait doubles with each failure: 2 s, 4 s, 8 s, 16 s, then 30 s from the fifth on.
    const double backoffMs = std::min(30000.0, 2000.0 * std::pow(2.0, e.failures - 1));
    if (clock_.monotonicMs() - e.lastFailureMs < backoffMs) return nullptr;
  }
  if (!decode_) return nullptr;
  if (loading_ == Loading::inline_) {
    land(e, decode_(path));
    return e.buffer ? &e : nullptr;
  }
  e.pending = std::async(std::launch::async, decode_, path);
  return nullptr;
}

SharedBuffer SampleCache::lookup(const std::string& path) {
  Entry* e = ready(path);
  return e ? e->buffer : nullptr;
}

bool SampleCache::loaded(const std::string& path) { return lookup(path) != nullptr; }

double SampleCache::onsetSec(const std::string& path) {
  Entry* e = ready(path);
  if (!e) return 0;
  // A negative value marks a measurement not made yet. Results are never negative, so a measured 0
  // is kept as well.
  if (e->onset < 0) e->onset = sampleOnsetSec(*e->buffer);
  return e->onset;
}

double SampleCache::loudness(const std::string& path) {
  Entry* e = ready(path);
  if (!e) return 0;
  if (e->loud < 0) e->loud = sampleLoudness(*e->buffer);
  return e->loud;
}

double SampleCache::soundingLength(const std::string& path) {
  Entry* e = ready(path);
  if (!e) return 0;
  if (e->length < 0) e->length = soundingLengthSec(*e->buffer);
  return e->length;
}

}  // namespace tq::audio
