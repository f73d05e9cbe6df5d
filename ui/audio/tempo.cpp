// The tempo of a file from its onsets. A plain autocorrelation of the level's rises settles on
// whatever period repeats best: two or three beats as often as one, or the wobble of a held tone.
// So the onsets are read from the spectrum (a rise in any band, on a log scale, which a held tone
// does not make), the low band (kick, snare and bass, which mark the beat) counts beside the whole,
// and each tempo is scored by how well its beat and the beat's multiples repeat, weighed by how
// likely a tempo is to be heard as the beat at all (a prior of an octave either side of 120 bpm).
// Of that tempo's octaves the beat is then the fastest at which the low band repeats about as well
// as at its best, unless the kick band plays four on the floor: a kick on every beat of one octave
// and nothing between them names that octave the beat, however the bass or the hi-hat divide it.
// bench/audio/tempo-vs-aubio measures it on songs of known tempo.
#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

#include "audio/analysis.h"
#include "audio/pitch.h"

namespace tq::audio {
namespace {

constexpr double kLowBandHz = 400;     // kick, snare body and bass
constexpr double kKickBandHz = 120;    // the kick's thump (and the bass's fundamental)
constexpr double kSnareBandHz[] = {400, 4000};  // a snare's or a rim's crack, above the low band
constexpr double kMinTempoBpm = 55;
constexpr double kMaxTempoBpm = 200;
constexpr double kFastestDoubledBpm = 180;
constexpr double kPriorCentreBpm = 120;
constexpr double kPriorOctaves = 1.0;  // the prior's spread (a standard deviation, in octaves)
constexpr int kCombBeats = 4;           // a beat and its multiples up to a bar of four
constexpr double kFasterShare = 0.8;   // of the best repeat, for a faster octave to be the beat
constexpr double kLowShare = 0.05;      // of the onsets, for the low band to count
constexpr float kBinRiseFloor = 0.1f;   // a bin's rise counted above this (about 1 dB): a held tone wavers less
constexpr double kMinRiseShare = 0.01;  // of the level rising from hop to hop, for any onset at all
// A rise at all is asked against the loudest of the bin, the bins either side and the hops before.
constexpr int kRiseNeighbours = 1;
constexpr int kRiseHops = 4;
// Four on the floor, in the kick band: a kick on most beats and next to none halfway between.
constexpr double kFloorBeatsFilled = 0.8;
constexpr double kFilledShare = 0.25;  // of the grid's typical kick, for a beat to hold one
constexpr double kFloorBetweenBeats = 0.3;
constexpr double kFloorBetweenFasterBeats = 0.2;  // for a beat faster than the combs chose: a bass in eighths is no kick
// For the kick to name a slower beat than the combs chose, no backbeat may fall between its beats (a
// kick on 1 and 3 under a snare on 2 and 4 is no four on the floor at half the tempo), and what made
// the faster beat must be eighths over the kick: either the low band fills the off-beats (a bass or a
// chord) or the kick band holds nothing anywhere between its beats (a hi-hat's).
constexpr double kFloorSnareBetweenBeats = 1.0;
constexpr double kFloorLowBetweenBeats = 0.5;
constexpr double kFloorKickOffBeats = 0.25;
// The kick grid's period is searched ±0.5 % by 0.05 %, then by 0.01 %.
constexpr double kPeriodFit = 0.005, kPeriodFitCoarse = 0.0005, kPeriodFitFine = 0.0001;

struct TempoOnsetCurves {
  double framesPerSec = 0;
  std::vector<double> whole, low, kick, snare;
  double riseShare = 0;  // of the spectrum's level, what rises from hop to hop
};

// Spectral rises per hop, whole and low band, each less its local mean and rectified.
TempoOnsetCurves tempoOnsetCurves(const audiograph::AudioBuffer& b) {
  TempoOnsetCurves out;
  const int n = b.sampleRate > 32000 ? 1024 : 512;
  const int hop = n / 4;
  const std::size_t frames = b.frames();
  if (frames < static_cast<std::size_t>(n)) return out;
  out.framesPerSec = b.sampleRate / hop;
  const int bins = n / 2 + 1;
  const int lowBins = std::max(2, static_cast<int>(std::ceil(kLowBandHz * n / b.sampleRate)));
  const int kickBins = std::max(2, static_cast<int>(std::ceil(kKickBandHz * n / b.sampleRate)));
  const int snareFrom = static_cast<int>(std::ceil(kSnareBandHz[0] * n / b.sampleRate));
  const int snareTo = static_cast<int>(std::ceil(kSnareBandHz[1] * n / b.sampleRate));
  std::vector<float> window(static_cast<std::size_t>(n)), frame(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) window[static_cast<std::size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
  std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(bins));
  std::vector<float> level(static_cast<std::size_t>(bins), 0);
  // The levels of the last kRiseHops hops, the newest at (hops - 1) % kRiseHops.
  std::vector<std::vector<float>> recent(kRiseHops, std::vector<float>(static_cast<std::size_t>(bins), 0));
  std::size_t hops = 0;
  RealFft fft(n);
  const float scale = 2.0f / static_cast<float>(n);
  const float channels = static_cast<float>(b.channels.size());
  double risen = 0, levels = 0;
  for (std::size_t at = 0; at + static_cast<std::size_t>(n) <= frames; at += static_cast<std::size_t>(hop)) {
    for (int i = 0; i < n; ++i) {
      float v = 0;
      for (const auto& ch : b.channels) v += ch[at + static_cast<std::size_t>(i)];
      frame[static_cast<std::size_t>(i)] = v / channels * window[static_cast<std::size_t>(i)];
    }
    fft.forward(frame.data(), spectrum.data());
    const std::vector<float>* previous = hops > 0 ? &recent[(hops - 1) % recent.size()] : nullptr;
    double whole = 0, low = 0, kick = 0, snare = 0;
    for (int k = 1; k < bins; ++k) {
      const auto bin = static_cast<std::size_t>(k);
      // log(1 + C|X|): a rise by a ratio counts alike in a loud band and a quiet one.
      const float l = std::log1p(1000.0f * scale * std::abs(spectrum[bin]));
      level[bin] = l;
      const float rise = previous ? std::max(0.0f, l - (*previous)[bin] - kBinRiseFloor) : 0.0f;
      whole += rise;
      if (k < lowBins) low += rise;
      if (k < kickBins) kick += rise;
      if (k >= snareFrom && k < snareTo) snare += rise;
      levels += l;
      // Whether anything rises at all is asked of each bin against the loudest of it and its
      // neighbours over the hops before: partials closer than a bin or two share bins, and as their
      // phases turn, or as a low note's pulses come and go in the window, the level swings in a
      // pattern that repeats as exactly as a beat (a held harmonic note or two notes read 150 bpm,
      // fully sure), without ever rising above what it was a few hops before.
      if (hops < recent.size()) continue;
      float before = 0;
      for (const auto& past : recent)
        for (int j = std::max(1, k - kRiseNeighbours); j <= std::min(bins - 1, k + kRiseNeighbours); ++j)
          before = std::max(before, past[static_cast<std::size_t>(j)]);
      risen += std::max(0.0f, l - before);
    }
    recent[hops++ % recent.size()].swap(level);
    out.whole.push_back(whole);
    out.low.push_back(low);
    out.kick.push_back(kick);
    out.snare.push_back(snare);
  }
  out.riseShare = levels > 0 ? risen / levels : 0;
  // Less the mean of the quarter second around: a swell is no onset.
  const auto radius = static_cast<std::ptrdiff_t>(std::llround(0.125 * out.framesPerSec));
  for (auto* curve : {&out.whole, &out.low, &out.kick, &out.snare}) {
    std::vector<double>& c = *curve;
    std::vector<double> sum(c.size() + 1, 0);
    for (std::size_t i = 0; i < c.size(); ++i) sum[i + 1] = sum[i] + c[i];
    std::vector<double> flat(c.size());
    const auto size = static_cast<std::ptrdiff_t>(c.size());
    for (std::ptrdiff_t i = 0; i < size; ++i) {
      const std::ptrdiff_t a = std::max<std::ptrdiff_t>(0, i - radius), z = std::min(size, i + radius + 1);
      const double mean = (sum[static_cast<std::size_t>(z)] - sum[static_cast<std::size_t>(a)]) / static_cast<double>(z - a);
      flat[static_cast<std::size_t>(i)] = std::max(0.0, c[static_cast<std::size_t>(i)] - mean);
    }
    c = std::move(flat);
  }
  return out;
}

// The curve's autocorrelation at lags 0..maxLag, each over the products it has, over lag 0's.
std::vector<double> onsetAutocorrelation(const std::vector<double>& c, std::size_t maxLag) {
  std::vector<double> a(maxLag + 1, 0);
  const std::size_t n = c.size();
  for (std::size_t lag = 0; lag <= maxLag && lag < n; ++lag) {
    double s = 0;
    for (std::size_t j = lag; j < n; ++j) s += c[j] * c[j - lag];
    a[lag] = s / static_cast<double>(n - lag);
  }
  if (const double zero = a[0]; zero > 0)
    for (double& v : a) v /= zero;
  return a;
}

// The autocorrelation near a fractional lag: the best of the two frames around it, so that a beat
// played a little early or late still meets its own.
double nearLag(const std::vector<double>& a, double lag) {
  const auto i = static_cast<std::size_t>(std::floor(lag));
  if (i + 2 >= a.size()) return 0;
  const double f = lag - static_cast<double>(i);
  const double here = a[i] * (1 - f) + a[i + 1] * f;
  return std::max({here, a[i] * 0.9, a[i + 1] * 0.9});
}

// How well a beat of `lag` frames and its multiples repeat in one curve.
double beatComb(const std::vector<double>& a, double lag, int beats) {
  double s = 0, w = 0;
  for (int k = 1; k <= beats; ++k) {
    s += nearLag(a, k * lag) / k;
    w += 1.0 / k;
  }
  return s / w;
}

// The curve's peak within a frame of `at`: a beat played a little early or late still counts.
double peakNear(const std::vector<double>& c, double at) {
  const auto i = static_cast<std::ptrdiff_t>(std::llround(at));
  double peak = 0;
  for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - 1); j <= i + 1 && j < static_cast<std::ptrdiff_t>(c.size()); ++j)
    peak = std::max(peak, c[static_cast<std::size_t>(j)]);
  return peak;
}

// The curve's peaks on a grid of `period` frames, at the phase where they are strongest on average,
// and the peaks halfway between.
struct GridPeaks {
  double period = 0, phase = 0;
  std::vector<double> on, between;
};
GridPeaks peaksAt(const std::vector<double>& c, double period, double phase) {
  GridPeaks g{period, phase, {}, {}};
  for (double at = phase; at + period < static_cast<double>(c.size()); at += period) {
    g.on.push_back(peakNear(c, at));
    g.between.push_back(peakNear(c, at + period / 2));
  }
  return g;
}
double meanOf(const std::vector<double>& v) { return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()); }
GridPeaks gridPeaks(const std::vector<double>& c, double period) {
  GridPeaks best;
  double bestMean = -1;
  for (double phase = 0; phase < period; phase += 0.5) {
    GridPeaks g = peaksAt(c, period, phase);
    if (!g.on.empty() && meanOf(g.on) > bestMean) {
      bestMean = meanOf(g.on);
      best = std::move(g);
    }
  }
  return best;
}

// The curve's highest value anywhere between the grid's beats, a fifth of a period clear of each.
std::vector<double> offBeatPeaks(const std::vector<double>& c, const GridPeaks& g) {
  std::vector<double> out;
  for (double at = g.phase; at + g.period < static_cast<double>(c.size()); at += g.period) {
    const auto from = c.begin() + static_cast<std::ptrdiff_t>(std::ceil(at + 0.2 * g.period));
    const auto to = c.begin() + static_cast<std::ptrdiff_t>(std::floor(at + 0.8 * g.period)) + 1;
    out.push_back(from < to ? *std::max_element(from, to) : 0.0);
  }
  return out;
}

// The period within a few tenths of a percent of `period` whose grid meets the curve's peaks best: a
// beat off by a tenth of a bpm drifts off its kicks within a minute.
double fittedPeriod(const std::vector<double>& c, double period) {
  double best = period;
  // Coarse steps over the span, then fine ones around the best of them.
  for (const double step : {kPeriodFitCoarse, kPeriodFitFine}) {
    const double around = best, span = step == kPeriodFitCoarse ? kPeriodFit : kPeriodFitCoarse;
    double bestMean = -1;
    for (double p = around * (1 - span); p <= around * (1 + span) + 1e-9; p += around * step)
      if (const double mean = meanOf(gridPeaks(c, p).on); mean > bestMean) {
        bestMean = mean;
        best = p;
      }
  }
  return best;
}

// Of the peaks on the grid, the mean of `others` over the mean on it.
double shareOfBeats(const GridPeaks& g, const std::vector<double>& others) {
  const double on = std::accumulate(g.on.begin(), g.on.end(), 0.0);
  return on > 0 ? std::accumulate(others.begin(), others.end(), 0.0) / on : 0;
}

// Of the grid's points, the share holding a peak of at least kFilledShare of a typical one (the upper
// quartile's): a kick on every beat fills them all, a one drop a quarter.
double filledShare(const GridPeaks& g) {
  if (g.on.empty()) return 0;
  std::vector<double> sorted = g.on;
  std::sort(sorted.begin(), sorted.end());
  const double typical = sorted[sorted.size() * 3 / 4];
  if (!(typical > 0)) return 0;
  const auto filled = std::count_if(g.on.begin(), g.on.end(), [&](double v) { return v >= kFilledShare * typical; });
  return static_cast<double>(filled) / static_cast<double>(g.on.size());
}

double tempoPrior(double bpm) {
  const double octaves = std::log2(bpm / kPriorCentreBpm) / kPriorOctaves;
  return std::exp(-0.5 * octaves * octaves);
}

}  // namespace

TempoEstimate detectTempoOf(const audiograph::AudioBuffer& b) {
  TempoEstimate est;
  if (b.channels.empty() || b.sampleRate <= 0 || b.frames() < kMinTempoSec * b.sampleRate) return est;
  const TempoOnsetCurves curves = tempoOnsetCurves(b);
  const double fps = curves.framesPerSec;
  if (fps <= 0) return est;
  // A held sound's spectrum wavers a little from hop to hop, and its waver repeats: not a beat.
  if (curves.riseShare < kMinRiseShare) return est;
  const double wholePower = std::accumulate(curves.whole.begin(), curves.whole.end(), 0.0);
  if (!(wholePower > 0)) return est;
  // Lags up to a bar of four at the slowest tempo; the comb of a refined tempo reaches twice that.
  const auto maxLag = static_cast<std::size_t>(std::ceil(2 * kCombBeats * 60 / kMinTempoBpm * fps)) + 2;
  const std::vector<double> whole = onsetAutocorrelation(curves.whole, maxLag);
  const std::vector<double> low = onsetAutocorrelation(curves.low, maxLag);
  // A low band that holds next to nothing of the onsets (a click, a hi-hat alone) tells nothing.
  const bool hasLow = std::accumulate(curves.low.begin(), curves.low.end(), 0.0) > kLowShare * wholePower;
  const auto strength = [&](double bpm, int beats) {
    const double lag = 60 / bpm * fps;
    const double w = beatComb(whole, lag, beats);
    return hasLow ? 0.5 * (w + beatComb(low, lag, beats)) : w;
  };
  // The beat's own band: where kick, snare and bass fall, else the whole.
  const auto pulse = [&](double bpm) { return beatComb(hasLow ? low : whole, 60 / bpm * fps, kCombBeats); };
  // What repeats at no beat at all: the curves' mean correlation over the range searched.
  double floor = 0;
  int counted = 0;
  for (double bpm = kMinTempoBpm; bpm <= kMaxTempoBpm; bpm += 1, ++counted) floor += strength(bpm, kCombBeats);
  floor /= std::max(1, counted);
  double bestScore = 0, bestBpm = 0;
  for (double bpm = kMinTempoBpm; bpm <= kMaxTempoBpm + 1e-9; bpm += 0.5) {
    const double score = strength(bpm, kCombBeats) * tempoPrior(bpm);
    if (score > bestScore) {
      bestScore = score;
      bestBpm = bpm;
    }
  }
  if (bestBpm <= 0) return est;
  // Of the octaves of that tempo, the beat is the fastest at which the beat's band repeats about as
  // well as at its best: a slower one hears every other beat, a faster one the hi-hat between them.
  const auto octavesOf = [](double bpm, double fastest) {
    std::vector<double> out;
    for (double o = bpm; o >= kMinTempoBpm; o /= 2) out.insert(out.begin(), o);
    for (double o = 2 * bpm; o <= fastest * 1.01; o *= 2) out.push_back(o);  // a refined 100.02 still doubles
    return out;
  };
  const std::vector<double> octaves = octavesOf(bestBpm, kFastestDoubledBpm);
  double strongest = 0;
  for (double o : octaves) strongest = std::max(strongest, pulse(o));
  for (double o : octaves)
    if (pulse(o) >= kFasterShare * strongest) bestBpm = o;
  // The comb over twice as many beats places the beat to a few hundredths of a bpm.
  const auto refine = [&](double around) {
    double refined = around, refinedScore = -1;
    for (double bpm = std::max(kMinTempoBpm, around - 0.6); bpm <= std::min(kMaxTempoBpm, around + 0.6); bpm += 0.02) {
      const double score = strength(bpm, 2 * kCombBeats);
      if (score > refinedScore) {
        refinedScore = score;
        refined = bpm;
      }
    }
    return refined;
  };
  // Four on the floor names its own octave, up to the fastest tempo shown.
  const double chosen = refine(bestBpm);
  double refined = chosen;
  for (double o : octavesOf(chosen, kMaxTempoBpm)) {
    const double lag = fittedPeriod(curves.kick, 60 / o * fps);
    const GridPeaks kicks = gridPeaks(curves.kick, lag);
    const double between = shareOfBeats(kicks, kicks.between);
    if (filledShare(kicks) < kFloorBeatsFilled || between > kFloorBetweenBeats || (o > chosen && between > kFloorBetweenFasterBeats)) continue;
    const GridPeaks lows = peaksAt(curves.low, lag, kicks.phase);
    const GridPeaks snares = peaksAt(curves.snare, lag, kicks.phase);
    if (o >= chosen || (shareOfBeats(snares, snares.between) <= kFloorSnareBetweenBeats &&
                        (shareOfBeats(lows, lows.between) >= kFloorLowBetweenBeats ||
                         shareOfBeats(kicks, offBeatPeaks(curves.kick, kicks)) <= kFloorKickOffBeats)))
      refined = std::min(kMaxTempoBpm, 60 / lag * fps);
  }
  const double peak = strength(refined, kCombBeats);
  est.confidence = std::clamp((peak - floor) / std::max(1e-9, 1 - floor), 0.0, 1.0);
  // A beat that stands no higher than what repeats anywhere is no tempo.
  if (est.confidence < kMinTempoConfidence) return TempoEstimate{};
  est.bpm = refined;
  return est;
}

double foldTempo(double bpm) {
  if (!(bpm > 0) || !std::isfinite(bpm)) return bpm;
  while (bpm > kMaxTempoBpm) bpm /= 2;
  while (bpm < kMinTempoBpm) bpm *= 2;
  return std::round(bpm * 10) / 10;
}

}  // namespace tq::audio
