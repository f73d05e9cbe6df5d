/*
 * Computes a made-up waveform from sine waves and a decaying beat, without reading audio, and
 * offers it as a source with a settable length. The same arguments give the same peaks.
 */
#include "waves/demo_peaks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "waves/peaks_source.h"

namespace tq::waves {

DecodedPeaks demoPeaks(double durationSec, double sampleRate, double samplesPerBin) {
  DecodedPeaks p;
  p.sampleRate = sampleRate;
  p.samplesPerBin = samplesPerBin;
  p.durationSec = std::max(0.0, durationSec);
  // A partly filled last bin counts: 1 s at 48000 with 1024 samples per bin is 46.875, so 47 bins.
  // Both divisors must be above 0.
  p.bins = static_cast<std::size_t>(std::ceil(p.durationSec * sampleRate / samplesPerBin));
  p.mins.resize(p.bins);
  p.maxs.resize(p.bins);
  p.rms.resize(p.bins);
  const double binSec = samplesPerBin / sampleRate;
  const double twoPi = 2 * std::numbers::pi;
  for (std::size_t i = 0; i < p.bins; ++i) {
    const double t = static_cast<double>(i) * binSec;
    // A clip under 16 s does not reach full level; one of 10 s peaks at 5/8.
    const double edge = std::min({1.0, t / 8, (p.durationSec - t) / 8});          // fade in and out
    const double section = 0.7 + 0.3 * std::sin(twoPi * t / 420);                   // quieter and louder parts
    const double breath = section * (0.55 + 0.3 * std::sin(twoPi * t / 47) * std::sin(twoPi * t / 13));
    const double beat = std::exp(-8 * std::fmod(t, 0.5));                            // 120 bpm hits
    const double level = std::clamp(edge * breath * (0.45 + 0.55 * beat), 0.0, 0.98);
    const double wobble = 0.9 + 0.1 * std::sin(static_cast<double>(i) * 0.37);
    p.maxs[i] = static_cast<float>(level * wobble);
    // The lower side swells where the upper one dips, so the two are not mirror images.
    p.mins[i] = static_cast<float>(-level * (1.9 - wobble) * 0.95);
    p.rms[i] = static_cast<float>(level * 0.42);
  }
  return p;
}

void DemoPeaksSource::setDurationSec(double sec) {
  if (sec == durationSec_) return;
  durationSec_ = sec;
  // Deleted only once the event loop runs again, so listeners can drop the old object on
  // peaksChanged.
  if (peaks_) peaks_->deleteLater();
  peaks_ = sec > 0 ? new WavePeaks(std::make_shared<const DecodedPeaks>(demoPeaks(sec)), this) : nullptr;
  emit peaksChanged();
}

QObject* DemoPeaksSource::peaks() const { return peaks_; }

}  // namespace tq::waves
