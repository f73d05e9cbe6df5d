/*
 * Turns decoded audio buffers into data for display and tuning: normalised bar heights, packed
 * waveform peaks and an estimate of how far a recording sits from A4 = 440 Hz. The functions are
 * independent of each other and keep no state. The two waveform functions scan all channels, while
 * the tuning estimate listens to the first channel only.
 */
#include "audio/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "audio/engine.h"
#include "audio/pitch.h"

namespace tq::audio {

Json WaveformPeaks::toJson() const {
  return Json{{"sampleRate", sampleRate}, {"samplesPerBin", samplesPerBin}, {"length", length}, {"bins", bins},
              {"data", data}};
}

Json TuningEstimate::toJson() const {
  return Json{{"centsOffset", centsOffset}, {"a4Hz", a4Hz}, {"confidence", confidence}, {"peaks", peaks}};
}

Json TempoEstimate::toJson() const { return Json{{"bpm", bpm}, {"confidence", confidence}}; }

std::vector<double> waveformOf(const audiograph::AudioBuffer& b, int bins) {
  if (bins <= 0) return {};
  const std::size_t frames = b.frames();
  // With fewer frames than bins each bin takes one frame and the rest stay 0: 3 frames in 5 bins
  // leave the last two empty.
  const std::size_t k = std::max<std::size_t>(1, frames / static_cast<std::size_t>(bins));
  std::vector<double> out(static_cast<std::size_t>(bins), 0);
  double top = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t from = i * k, to = std::min(from + k, frames);
    double m = 0;
    for (const auto& ch : b.channels)
      for (std::size_t f = from; f < to; ++f) m = std::max(m, static_cast<double>(std::abs(ch[f])));
    out[i] = m;
    top = std::max(top, m);
  }
  // The floor keeps silence from dividing by zero and stops very faint noise from being stretched
  // to full height.
  top = std::max(top, 0.0001);
  for (auto& v : out) v /= top;
  return out;
}

WaveformPeaks waveformPeaksOf(const audiograph::AudioBuffer& b, double samplesPerBin) {
  WaveformPeaks p;
  const std::size_t frames = b.frames();
  // A non-finite or sub-1 bin size becomes 1, so the divisions by k below cannot hit zero.
  const auto k = static_cast<std::size_t>(std::max(1.0, std::isfinite(samplesPerBin) ? std::floor(samplesPerBin) : 1.0));
  p.sampleRate = b.sampleRate;
  p.samplesPerBin = static_cast<int>(k);
  p.length = frames;
  // Rounds up so a short tail gets its own bin: 10 frames at 4 per bin make 3 bins, the last
  // holding 2 frames.
  p.bins = (frames + k - 1) / k;
  Bytes bytes;
  bytes.reserve(p.bins * 6);
  // Appends a signed 16-bit value, low byte first. Each bin writes three of them, minimum, maximum
  // and RMS, hence the 6 bytes reserved per bin.
  const auto put = [&](double v, double lo) {
    const auto q = static_cast<std::int16_t>(std::clamp(std::round(32767 * v), lo, 32767.0));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(q) & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(q) >> 8));
  };
  for (std::size_t i = 0; i < p.bins; ++i) {
    const std::size_t from = i * k, to = std::min(from + k, frames);
    double lo = 1, hi = -1, rms = 0;
    for (const auto& ch : b.channels) {
      double sq = 0;
      for (std::size_t f = from; f < to; ++f) {
        lo = std::min(lo, static_cast<double>(ch[f]));
        hi = std::max(hi, static_cast<double>(ch[f]));
        sq += static_cast<double>(ch[f]) * ch[f];
      }
      // Minimum and maximum span all channels, but the RMS is that of the loudest channel, not a
      // mix.
      rms = std::max(rms, std::sqrt(sq / static_cast<double>(std::max<std::size_t>(1, to - from))));
    }
    // The starting values are inverted on purpose; they are still inverted only if no sample was
    // read, and the bin is then written as flat zero.
    if (lo > hi) lo = hi = 0;
    put(lo, -32768);
    put(hi, -32768);
    put(rms, 0);
  }
  p.data = base64Encode(bytes);
  return p;
}

std::optional<TuningEstimate> detectTuningOf(const audiograph::AudioBuffer& b) {
  if (b.channels.empty() || b.sampleRate <= 0) return std::nullopt;
  const auto& x = b.channels[0];
  // Above 32 kHz, neighbouring samples are averaged in pairs, so 48000 Hz is analysed at 24000 Hz
  // and a window covers 2048 source samples.
  const std::size_t r = b.sampleRate > 32000 ? 2 : 1;
  constexpr std::size_t W = 1024;
  const std::size_t span = W * r;
  if (x.size() < span) return std::nullopt;
  const std::size_t last = x.size() - span;
  // Windows overlap by at most half, and long recordings use wider steps so that no more than 400
  // windows are spread over them.
  const std::size_t step = std::max(span / 2, last / 399);
  const double rate = b.sampleRate / static_cast<double>(r);
  std::vector<float> window(W);
  double sumSin = 0, sumCos = 0;
  int counted = 0;
  for (std::size_t t = 0; t < 400; ++t) {
    const std::size_t start = std::min(last, t * step);
    for (std::size_t i = 0; i < W; ++i)
      window[i] = r == 2 ? 0.5f * (x[start + 2 * i] + x[start + 2 * i + 1]) : x[start + i];
    const auto p = detectPitchOnce(window, rate);
    if (p.hz > 0 && p.clarity > 0.7 && p.rms > 0.01) {
      const double m = 69 + 12 * std::log2(p.hz / 440);
      // Maps the distance to the nearest semitone, -50 to +50 cents, onto a full circle. 445 Hz is
      // about 19.6 cents sharp, giving 0.39 pi. Averaging on the circle keeps +49 and -49 close
      // together; a plain mean would call them 0.
      const double angle = 100 * (m - std::round(m)) / 50 * std::numbers::pi;
      sumSin += std::sin(angle);
      sumCos += std::cos(angle);
      ++counted;
    }
    if (start == last) break;
  }
  if (counted < 5) return std::nullopt;
  const double y = sumSin / counted, c = sumCos / counted;
  TuningEstimate est;
  est.centsOffset = std::atan2(y, c) / std::numbers::pi * 50;
  est.a4Hz = 440 * std::pow(2.0, est.centsOffset / 1200);
  // This is the length of the mean vector: 1 when all counted windows agree, near 0 when their
  // offsets scatter.
  est.confidence = std::min(1.0, std::sqrt(c * c + y * y));
  est.peaks = counted;
  return est;
}

}  // namespace tq::audio
