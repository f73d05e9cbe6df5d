#pragma once
// Analyses of a decoded file: a normalised waveform, min/max/RMS peaks packed as base64, a tempo
// estimate from the onsets' periodicity, and how far a recording is tuned from A4 = 440 Hz
// (the tuner's detector over up to 400 windows, averaged on the circle so +49 and -49 cents meet at
// 50). Pure functions of the buffer; any thread.

#include <optional>
#include <string>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "base/js_json.h"

namespace tq::audio {

struct WaveformPeaks {
  double sampleRate = 0;
  int samplesPerBin = 0;
  std::size_t length = 0;  // frames of the file
  std::size_t bins = 0;
  std::string data;  // base64 of (min, max, rms) int16 little-endian triplets per bin
  Json toJson() const;
};

struct TuningEstimate {
  double centsOffset = 0;  // -50..50
  double a4Hz = 440;
  double confidence = 0;   // 0..1
  int peaks = 0;           // windows that voted
  Json toJson() const;
};

struct TempoEstimate {
  double bpm = 0;
  double confidence = 0;
  Json toJson() const;
};

// `bins` values 0..1: the loudest sample of each bin over all channels, over the loudest bin.
std::vector<double> waveformOf(const audiograph::AudioBuffer& b, int bins);
WaveformPeaks waveformPeaksOf(const audiograph::AudioBuffer& b, double samplesPerBin);
// Beats per minute in 55..200 with a confidence 0..1; bpm 0 for a file shorter than kMinTempoSec or
// with no beat that repeats clearly (tempo.cpp).
inline constexpr double kMinTempoSec = 5;
inline constexpr double kMinTempoConfidence = 0.14;
TempoEstimate detectTempoOf(const audiograph::AudioBuffer& b);
std::optional<TuningEstimate> detectTuningOf(const audiograph::AudioBuffer& b);

// What the screens show of an estimate: halved while above 200, doubled while below 55, to 0.1.
double foldTempo(double bpm);

}  // namespace tq::audio
