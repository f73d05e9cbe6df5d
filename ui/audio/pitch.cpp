/*
 * Finds the pitch of a block of samples and follows it from hop to hop. NsdfDetector scores how
 * well a window matches itself when shifted by a lag and turns an early strong peak into a
 * frequency. PhaseRefiner sharpens that figure from the phase a spectrum bin has gained since the
 * previous window. TunerAnalysis feeds both from a ring of recent samples, trying a short window
 * first and the full ring for low notes, and gives its last answer back as a hint. Hops must
 * arrive in order, since a gap discards the history the refiners compare against.
 */
#include "audio/pitch.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

namespace tq::audio {

namespace {

constexpr double kCents35 = 0.0204225;  // 2^(35/1200) - 1
// Windows below this level, about 48 dB under full scale, are treated as silence.
constexpr double kSilenceRms = 0.004;
constexpr double kClarityFloor = 0.5;
constexpr double kPeakAcceptance = 0.86;
constexpr double kHintAcceptance = 0.8;
constexpr double kSubHarmonicAcceptance = 0.9;

// Positive when a is the higher one: a ratio of 2 gives 1200. Both values must be above zero.
double centsBetween(double a, double b) { return 1200.0 * std::log2(a / b); }

double rmsOf(const float* x, std::size_t n) {
  if (n == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(n));
}

// A power of two has a single bit set, so clearing the lowest one leaves zero: 8 & 7 is 0, but 6 &
// 5 is 4.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

struct RealFft::Plans {
  kiss_fftr_cfg forward = nullptr;
  kiss_fftr_cfg inverse = nullptr;
  // Frees whatever was allocated, also when the RealFft constructor throws half-way, since plans_
  // is a finished member by then.
  ~Plans() {
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
  }
};

RealFft::RealFft(int n) : n_(n), plans_(std::make_unique<Plans>()) {
  if (n < 4 || !isPowerOfTwo(n)) throw std::invalid_argument("RealFft: size must be a power of two of at least 4, not " +
                                                              std::to_string(n));
  plans_->forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
  plans_->inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
  if (!plans_->forward || !plans_->inverse) throw std::bad_alloc();
}

RealFft::~RealFft() = default;

// The casts below treat one complex type as the other, which needs equal sizes at the very least.
static_assert(sizeof(std::complex<float>) == sizeof(kiss_fft_cpx));

// Reads n real samples and writes n / 2 + 1 bins, so the caller's buffer needs that room.
void RealFft::forward(const float* in, std::complex<float>* bins) {
  kiss_fftr(plans_->forward, in, reinterpret_cast<kiss_fft_cpx*>(bins));
}

// The result is not scaled: a forward and an inverse pass together multiply the signal by n.
void RealFft::inverse(const std::complex<float>* bins, float* out) {
  kiss_fftri(plans_->inverse, reinterpret_cast<const kiss_fft_cpx*>(bins), out);
}

// The transform is twice the window so that the zero-padded half keeps shifted samples from
// wrapping round and matching the window's start. A real transform of 2n samples has n + 1 bins,
// hence the spectrum's size.
NsdfDetector::NsdfDetector(int n)
    : n_(n),
      fft_(2 * n),
      time_(static_cast<std::size_t>(2 * n), 0.f),
      spectrum_(static_cast<std::size_t>(n + 1)),
      prefix_(static_cast<std::size_t>(n + 1), 0.0),
      nsdf_(static_cast<std::size_t>(n + 1), 0.0) {
  // Two neighbouring lags cannot both be peaks, so half the lags are enough room and detect() does
  // not reallocate.
  peaks_.reserve(static_cast<std::size_t>(n / 2 + 1));
}

// Tells whether a lag is just a multiple of a shorter period that matches nearly as well. For lag
// 400, a peak within about 4 samples of 200 that reaches 0.9 of its value is enough. detect() uses
// this to refuse a hint that would hold the pitch an octave or more too low.
bool NsdfDetector::isSubHarmonic(int lag, double value, int lowerLag) const {
  for (int k = 2; k <= 8; ++k) {
    const double c = static_cast<double>(lag) / k;
    // Candidates shrink as k grows, so the rest lie below the range too.
    if (c < lowerLag) break;
    const double tolerance = std::max(1.0, c * kCents35);
    for (int q : peaks_)
      if (std::abs(q - c) <= tolerance && nsdf_[static_cast<std::size_t>(q)] >= kSubHarmonicAcceptance * value)
        return true;
  }
  return false;
}

// A tone above the range also peaks at whole multiples of its period; when the chosen lag is such a
// multiple of a strong peak below the lag range (and past the first dip), the tone is out of range
// rather than this low.
bool NsdfDetector::abovePeriodRange(int lag, double value, int lowerLag, int firstDip) const {
  // Ends without a limit on k, because the candidate shrinks towards zero and firstDip is at least
  // 1. At 48 kHz with a 1500 Hz limit the lowest lag is 32: a 2000 Hz tone has period 24 and shows
  // up at 48, and k = 2 finds the strong peak at 24.
  for (int k = 2;; ++k) {
    const double c = static_cast<double>(lag) / k;
    if (c <= firstDip) break;
    if (c >= lowerLag) continue;
    const double tolerance = std::max(1.0, c * kCents35);
    // Staying past the dip and under the range keeps both neighbours of q inside the part of the
    // curve detect() has filled.
    const int from = std::max(firstDip + 1, static_cast<int>(std::ceil(c - tolerance)));
    const int to = std::min(lowerLag - 1, static_cast<int>(std::floor(c + tolerance)));
    for (int q = from; q <= to; ++q) {
      const double v = nsdf_[static_cast<std::size_t>(q)];
      if (v >= kSubHarmonicAcceptance * value && v > nsdf_[static_cast<std::size_t>(q - 1)] &&
          v >= nsdf_[static_cast<std::size_t>(q + 1)])
        return true;
    }
  }
  return false;
}

// Reads a full window from samples. No value comes back for silence, an unclear curve or a pitch
// outside minHz to maxHz; a hint of 0 or less is ignored.
std::optional<PitchEstimate> NsdfDetector::detect(const float* samples, double sampleRate, double minHz,
                                                  double maxHz, double hintHz) {
  const auto n = static_cast<std::size_t>(n_);
  if (rmsOf(samples, n) < kSilenceRms) return std::nullopt;

  // A constant offset would lift the whole curve, which might then not drop to zero where the peak
  // search begins.
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += samples[i];
  mean /= static_cast<double>(n);
  prefix_[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i] - mean;
    time_[i] = static_cast<float>(x);
    // Running sums of squares give the energy of a stretch by one subtraction, which the
    // normalisation below needs for each lag.
    prefix_[i + 1] = prefix_[i] + x * x;
  }
  // The previous call left its autocorrelation in this half, so it has to be cleared again.
  std::fill(time_.begin() + static_cast<std::ptrdiff_t>(n), time_.end(), 0.f);
  const double energy = prefix_[n];
  // A constant signal passes the level check but has no energy once its mean is gone.
  if (energy <= 0) return std::nullopt;

  fft_.forward(time_.data(), spectrum_.data());
  // The inverse transform of the power spectrum is the autocorrelation, which saves summing the
  // products for each lag.
  for (auto& b : spectrum_) b = std::norm(b);
  fft_.inverse(spectrum_.data(), time_.data());  // time_ now holds the unscaled autocorrelation
  if (time_[0] <= 0) return std::nullopt;
  // At lag 0 the autocorrelation equals the energy, so this ratio cancels the transform's own
  // gain.
  const double scale = energy / time_[0];

  const int lower = std::max(2, static_cast<int>(std::floor(sampleRate / maxHz)));
  // The upper lag stays two below the window length, so the neighbour on the right exists. At 48
  // kHz, 55 to 1500 Hz mean lags 32 to 873, if the window is long enough.
  const int upper = std::min(n_ - 2, static_cast<int>(std::ceil(sampleRate / minHz)));
  if (upper <= lower) return std::nullopt;

  for (int tau = 0; tau <= upper; ++tau) {
    const auto t = static_cast<std::size_t>(tau);
    // The energy of the two overlapping stretches. Dividing by it gives 1 for a perfect repeat at
    // any lag, although the overlap shrinks as the lag grows.
    const double m = prefix_[n - t] + (prefix_[n] - prefix_[t]);
    nsdf_[t] = m > 0 ? 2.0 * time_[t] * scale / m : 0.0;
  }

  peaks_.clear();
  double highest = 0;
  // Peaks only once the curve has first dropped to zero: before that, noise on the slow fall of a
  // note below the range makes small bumps near 1 that would read as a high pitch.
  int firstDip = 1;
  while (firstDip <= upper && nsdf_[static_cast<std::size_t>(firstDip)] > 0) ++firstDip;
  // Peaks from the lower bound itself, not one past it: otherwise the top of the range (a period
  // of 32 samples is 1500 Hz at 48 kHz) has no peak and its double period is reported an octave low.
  for (int tau = std::max(lower, firstDip + 1); tau <= upper - 1; ++tau) {
    const auto t = static_cast<std::size_t>(tau);
    const double v = nsdf_[t];
    // Strict on the left and loose on the right, so a flat top counts once, at its first lag.
    if (v > 0 && v > nsdf_[t - 1] && v >= nsdf_[t + 1]) {
      peaks_.push_back(tau);
      highest = std::max(highest, v);
    }
  }
  // A curve that did not drop to zero ends here too: firstDip is then upper + 1 and the loop above
  // did not run.
  if (peaks_.empty() || highest < kClarityFloor) return std::nullopt;

  // Takes the shortest lag that comes close to the highest peak. A 100 Hz tone at 48 kHz peaks at
  // 480, 960 and so on with nearly equal height, and picking the highest could land an octave low.
  int chosen = peaks_.front();
  for (int p : peaks_)
    if (nsdf_[static_cast<std::size_t>(p)] >= kPeakAcceptance * highest) {
      chosen = p;
      break;
    }

  // A peak within 35 cents of the last pitch may win with a slightly lower score, which keeps a
  // held note from hopping between octaves.
  if (hintHz > 0) {
    const double hinted = sampleRate / hintHz;
    for (int p : peaks_) {
      const double v = nsdf_[static_cast<std::size_t>(p)];
      if (std::abs(p - hinted) <= hinted * kCents35 && v >= kHintAcceptance * highest && !isSubHarmonic(p, v, lower)) {
        chosen = p;
        break;
      }
    }
  }

  if (abovePeriodRange(chosen, nsdf_[static_cast<std::size_t>(chosen)], lower, firstDip)) return std::nullopt;

  const auto e = static_cast<std::size_t>(chosen);
  // Fits a parabola through the peak and its neighbours to get a fraction of a sample. Values 0.8,
  // 1.0 and 0.9 give d = -0.3 and an offset of about 0.17 towards the higher neighbour.
  const double d = nsdf_[e - 1] - 2 * nsdf_[e] + nsdf_[e + 1];
  double offset = std::abs(d) > 1e-9 ? 0.5 * (nsdf_[e - 1] - nsdf_[e + 1]) / d : 0.0;
  if (std::abs(offset) > 1) offset = 0;
  const double period = chosen + offset;
  if (period <= 0) return std::nullopt;
  const double hz = sampleRate / period;
  // The lag bounds were rounded outwards, so the final frequency can still lie just outside the
  // range.
  if (hz < minHz || hz > maxHz) return std::nullopt;
  return PitchEstimate{hz, std::clamp(nsdf_[e], 0.0, 1.0)};
}

PhaseRefiner::PhaseRefiner(int n)
    : n_(n),
      fft_(n),
      window_(static_cast<std::size_t>(n)),
      windowed_(static_cast<std::size_t>(n)),
      current_(static_cast<std::size_t>(n / 2 + 1)),
      previous_(static_cast<std::size_t>(n / 2 + 1)) {
  // A Hann window fades both ends to about zero, so a strong partial leaks less into the bins of
  // the others.
  for (int i = 0; i < n; ++i)
    window_[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 * (1 - std::cos(2 * std::numbers::pi * i / n)));
}

void PhaseRefiner::reset() {
  previousValid_ = false;
  previousEnd_ = 0;
  previousF0_ = 0;
}

// Measures frequency as phase gained between two windows divided by the time between them. The
// first call after a reset gives no value, as there is nothing to compare with, but it stores its
// spectrum for the next. `end` is the stream position just after the window's last sample.
std::optional<double> PhaseRefiner::refine(const float* samples, std::int64_t end, double f0, double sampleRate) {
  if (f0 <= 0 || sampleRate <= 0) return std::nullopt;
  const double binsPerHz = n_ / sampleRate;
  // Under 4 bins the fundamental sits too close to the bottom of the spectrum. For a window of
  // 4096 at 48 kHz that means below about 47 Hz.
  if (f0 * binsPerHz < 4) {
    previousValid_ = false;
    return std::nullopt;
  }
  for (std::size_t i = 0; i < window_.size(); ++i) windowed_[i] = samples[i] * window_[i];
  fft_.forward(windowed_.data(), current_.data());
  const int half = n_ / 2;
  auto power = [&](int k) { return static_cast<double>(std::norm(current_[static_cast<std::size_t>(k)])); };

  int harmonic = 0, bin = 0;
  double strongest = 0;
  for (int h = 1; h <= 3; ++h) {
    const auto k = static_cast<int>(std::lround(h * f0 * binsPerHz));
    // Keeps a neighbour on both sides of the bin, which the interpolation below reads.
    if (k < 4 || k >= half - 1) continue;
    if (harmonic == 0 || power(k) > strongest) {
      harmonic = h;
      bin = k;
      strongest = power(k);
    }
  }

  const double expected = f0 * binsPerHz;
  const auto centre = static_cast<int>(std::lround(expected));
  // The search covers 35 cents around the fundamental, and at least one bin each way.
  const int reach = std::max(1, static_cast<int>(std::ceil(kCents35 * expected)));
  int found = -1;
  double foundPower = -1;
  if (centre >= 4 && centre <= half - 2) {
    found = centre;
    foundPower = power(centre);
  }
  for (int k = std::max(4, centre - reach); k <= std::min(half - 2, centre + reach); ++k)
    if (power(k) > foundPower) {
      found = k;
      foundPower = power(k);
    }
  // The fundamental is preferred as long as it has a hundredth of the strongest harmonic's power,
  // that is 20 dB less. A weaker one leaves the harmonic chosen above.
  if (found >= 4 && found <= half - 2 && foundPower >= 0.01 * strongest) {
    harmonic = 1;
    bin = found;
  }

  std::optional<double> result;
  const std::int64_t elapsed = end - previousEnd_;
  // Beyond this gap the number of whole cycles in between can no longer be told reliably from the
  // coarse pitch.
  const double maxElapsed = std::max(static_cast<double>(n_), 0.15 * sampleRate);
  if (previousValid_ && harmonic > 0 && elapsed > 0 && static_cast<double>(elapsed) <= maxElapsed &&
      previousF0_ > 0 && std::abs(centsBetween(f0, previousF0_)) <= 100) {
    const auto k = static_cast<std::size_t>(bin);
    // Both phases come from the same bin; the swap at the end keeps the earlier spectrum for this.
    const double dPhi = std::arg(current_[k]) - std::arg(previous_[k]);
    double e = harmonic * f0;
    // A parabola through the logarithms of three bins gives a closer first guess, so that the
    // right number of whole cycles is chosen. The finite check covers bins with no power and a
    // flat top.
    if (harmonic == 1) {
      const double lm = std::log(power(bin - 1)), l0 = std::log(power(bin)), lp = std::log(power(bin + 1));
      const double c = 0.5 * (lm - lp) / (lm - 2 * l0 + lp);
      if (std::isfinite(c) && std::abs(c) <= 1) e = (bin + c) / binsPerHz;
    }
    const double y = static_cast<double>(elapsed);
    const double cycles = dPhi / (2 * std::numbers::pi);
    // Phase shows just the fraction of a cycle, so the guess supplies the whole ones. At 48 kHz
    // and 2048 samples apart, 440 Hz makes 18.773 cycles, seen as -0.227. A guess of 441 Hz gives
    // 18.816, so j is 19, and 18.773 cycles turn back into 440 Hz.
    const double j = std::round(e * y / sampleRate - cycles);
    const double estimate = (cycles + j) * sampleRate / y / harmonic;
    const double tolerance = harmonic == 1 ? 35 : 10;
    if (estimate > 0 && std::abs(centsBetween(estimate, f0)) <= tolerance) result = estimate;
  }

  // Done even when no estimate was possible, so that the next window has this one to compare with.
  // Swapping avoids a copy.
  std::swap(current_, previous_);
  previousValid_ = harmonic > 0;
  previousEnd_ = end;
  previousF0_ = f0;
  return result;
}

TunerAnalysis::TunerAnalysis()
    : ring_(kRingSamples, 0.f), shortDetector_(kShortWindow), shortRefiner_(kShortWindow) {}

// Forgets the signal but keeps the time of the last analysis, so the rate limit still holds after
// a change of sample rate. A lastEnd_ of 0 means that no hop has arrived yet.
void TunerAnalysis::restartRing() {
  std::fill(ring_.begin(), ring_.end(), 0.f);
  filled_ = 0;
  unbroken_ = 0;
  lastEnd_ = 0;
  lastAnalysedEnd_ = 0;
  hintHz_ = 0;
  shortRefiner_.reset();
  if (longRefiner_) longRefiner_->reset();
}

void TunerAnalysis::reset() {
  restartRing();
  lastAnalysisMs_.reset();
  hopCount_ = 0;
  lastSampleRate_ = 0;
}

// The part must not be longer than the span. A span of 1000 with parts of 300 is measured at 0,
// 300, 600 and 700 samples back from the newest.
void TunerAnalysis::levelsOver(int span, int part, std::vector<double>& levels) const {
  levels.clear();
  const float* newest = ring_.data() + kRingSamples;
  // Parts from the newest back; the oldest one starts at the span's start and may overlap its neighbour.
  for (int fromEnd = 0;; fromEnd += part) {
    const int at = std::min(fromEnd, span - part);
    levels.push_back(rmsOf(newest - at - part, static_cast<std::size_t>(part)));
    if (at == span - part) break;
  }
}

// Judges from loudness whether the window holds a steady note. Fading and early windows yield no
// pitch at all; an onset still yields one, but without refinement.
TunerAnalysis::Shape TunerAnalysis::shapeOf(int window, int before, double hz, double sampleRate) const {
  // A part's level hardly depends on where the period falls once it holds a whole period; a slow
  // rise shows only over several.
  const double period = sampleRate / std::max(1.0, hz);
  auto partOf = [&](int periods) {
    // Rounded up to whole level blocks, so a part holds at least the requested number of periods.
    return kLevelBlock * std::max(1, static_cast<int>(std::ceil(periods * period / kLevelBlock)));
  };
  const int fine = partOf(1), coarse = partOf(4);
  // Samples from before a break are left out, since their level belongs to another stretch of
  // signal.
  const int span = std::min(unbroken_, window + before);
  if (window < coarse || span < coarse) return Shape::onset;

  levelsOver(window, fine, levels_);
  const double loudest = *std::max_element(levels_.begin(), levels_.end());
  if (levels_.front() < kFadeLevelRatio * loudest) return Shape::fading;
  const auto sounding = std::count_if(levels_.begin(), levels_.end(), [&](double l) { return l >= kFadeLevelRatio * loudest; });
  // Whole numbers avoid a division: with 10 parts, 3 sounding ones are too few (15 < 20) and 4 are
  // enough.
  if (5 * static_cast<std::size_t>(sounding) < 2 * levels_.size()) return Shape::early;  // under two fifths of the window

  // A note that dies away slowly is steady; one still rising (an older part quieter than a newer one)
  // is not.
  levelsOver(span, coarse, levels_);
  double loudestNewer = levels_.front();
  // Runs from newer to older, comparing each part with the loudest one after it.
  for (std::size_t i = 1; i < levels_.size(); ++i) {
    if (levels_[i] < kSteadyLevelRatio * loudestNewer) return Shape::onset;
    loudestNewer = std::max(loudestNewer, levels_[i]);
  }
  return Shape::steady;
}

// Adds one hop to the ring and analyses it if enough unbroken signal is there and the last
// analysis is long enough ago. The ring is updated before those checks, so a skipped hop is not
// lost to later windows. `end` is the stream position after the hop, and a hop that is not whole
// breaks the signal.
std::optional<TunerFrame> TunerAnalysis::analyseHop(std::span<const float> hop, std::int64_t end, double sampleRate,
                                                    double nowMs, bool whole) {
  if (lastSampleRate_ > 0 && sampleRate != lastSampleRate_) restartRing();
  lastSampleRate_ = sampleRate;
  ++hopCount_;

  if (hop.size() > ring_.size()) hop = hop.last(ring_.size());
  const auto n = hop.size();
  // The hop must start exactly where the last one ended; the first hop after a restart has nothing
  // to follow.
  const bool follows = lastEnd_ == 0 || end - static_cast<std::int64_t>(n) == lastEnd_;
  // Source and target overlap here, which memmove allows and memcpy does not.
  std::memmove(ring_.data(), ring_.data() + n, (ring_.size() - n) * sizeof(float));
  std::memcpy(ring_.data() + (ring_.size() - n), hop.data(), n * sizeof(float));
  filled_ = std::min(kRingSamples, filled_ + static_cast<int>(n));
  lastEnd_ = end;
  if (!whole || !follows) {
    // A window across the break would compare two signals that never met.
    unbroken_ = whole ? static_cast<int>(n) : 0;
    lastAnalysedEnd_ = 0;
    shortRefiner_.reset();
    if (longRefiner_) longRefiner_->reset();
  } else {
    unbroken_ = std::min(filled_, unbroken_ + static_cast<int>(n));
  }

  if (unbroken_ < kShortWindow) return std::nullopt;
  if (lastAnalysisMs_ && nowMs - *lastAnalysisMs_ < kMinIntervalMs) return std::nullopt;
  lastAnalysisMs_ = nowMs;

  const float* newest = ring_.data() + (kRingSamples - kShortWindow);
  const double rms = rmsOf(newest, kShortWindow);
  const bool full = unbroken_ == kRingSamples;

  auto result = shortDetector_.detect(newest, sampleRate, 55, 1500, hintHz_);
  // A low note has too few periods in the short window, so the full ring is tried once it holds
  // unbroken signal. If that finds nothing, the short window's answer stands.
  if ((!result || result->hz < kLowNoteHz) && full) {
    if (!longDetector_) longDetector_ = std::make_unique<NsdfDetector>(kRingSamples);
    if (auto low = longDetector_->detect(ring_.data(), sampleRate, 27.5, kLowNoteHz, hintHz_)) result = low;
  }
  const std::int64_t previousEnd = lastAnalysedEnd_;
  lastAnalysedEnd_ = end;
  if (!result) {
    // With the note gone, an old hint would pull the next one towards the wrong pitch.
    hintHz_ = 0;
    shortRefiner_.reset();
    if (longRefiner_) longRefiner_->reset();
    return std::nullopt;
  }

  const bool longWindow = result->hz < kLowNoteHz && full;
  const int window = longWindow ? kRingSamples : kShortWindow;
  // The previous window too, so that the refiner's two spectra both come from the steady part.
  const int before = longWindow || previousEnd == 0 ? 0 : static_cast<int>(std::min<std::int64_t>(end - previousEnd, kShortWindow));
  const Shape shape = shapeOf(window, before, result->hz, sampleRate);
  // The refiners start afresh, but the hint stays, so the same note is found more easily when it
  // settles.
  if (shape == Shape::fading || shape == Shape::early) {
    shortRefiner_.reset();
    if (longRefiner_) longRefiner_->reset();
    return std::nullopt;
  }

  std::optional<double> refined;
  if (longWindow) {
    if (!longRefiner_) longRefiner_ = std::make_unique<PhaseRefiner>(kRingSamples);
    refined = longRefiner_->refine(ring_.data(), lastEnd_, result->hz, sampleRate);
  } else {
    refined = shortRefiner_.refine(newest, lastEnd_, result->hz, sampleRate);
  }
  // The refiner keeps this spectrum either way: the next window may be steady with this one.
  if (shape != Shape::steady) refined.reset();
  // Falls back to the detector's coarser pitch when no refined value is left, and the flag tells
  // the two apart.
  TunerFrame frame{refined.value_or(result->hz), result->clarity, rms, refined.has_value(), sampleRate};
  hintHz_ = frame.hz;
  return frame;
}

// Analyses one block by itself, with no memory of earlier pitches. The detector is kept per thread
// and rebuilt when the block size changes, so calls of equal size reuse its buffers. The size must
// be a power of two and at least 2, or the transform's constructor throws. The level is filled in
// even when no pitch is found.
PitchOnce detectPitchOnce(std::span<const float> frame, double sampleRate) {
  thread_local std::unique_ptr<NsdfDetector> detector;
  PitchOnce out;
  out.rms = rmsOf(frame.data(), frame.size());
  const auto n = static_cast<int>(frame.size());
  if (!detector || detector->size() != n) detector = std::make_unique<NsdfDetector>(n);
  if (auto found = detector->detect(frame.data(), sampleRate, 50, 1600)) {
    out.hz = found->hz;
    out.clarity = found->clarity;
  }
  return out;
}

}  // namespace tq::audio
