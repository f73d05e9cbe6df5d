#pragma once
// Waveform peaks as the screens draw them: the engine's peaks blob (per bin the minimum, maximum and
// RMS as little-endian int16 triples in base64) decoded into float arrays, reduced to display
// columns for any time window, a display gain that draws quiet takes large without clipping, and
// a take's level with the auto-gain that evens out the loudness of takes on playback. Pure
// functions of their input; any thread. Peaks are decoded once per file and kept.

#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/js_json.h"

namespace tq::waves {

inline constexpr double WAVE_VIEW_MAX_GAIN = 12;
inline constexpr double TAKE_AUTOGAIN_TARGET_DBFS = -3;        // target of the robust peak
inline constexpr double TAKE_AUTOGAIN_TARGET_BODY_DBFS = -20;  // target of the body (loud RMS)
inline constexpr double TAKE_AUTOGAIN_PEAK_CEIL_DBFS = 0;      // the robust peak never goes above this
inline constexpr double TAKE_AUTOGAIN_MAX_BOOST_DB = 12;
inline constexpr double TAKE_AUTOGAIN_MIN_PEAK_DBFS = -40;     // a quieter take gets no auto-gain
inline constexpr double TAKE_LEVEL_FLOOR_DBFS = -45;           // body and robust peak never below this

struct DecodedPeaks {
  double sampleRate = 0;
  double samplesPerBin = 0;
  std::size_t bins = 0;  // the blob's bins, or fewer when its data holds fewer whole triples
  double durationSec = 0;
  std::vector<float> mins, maxs, rms;  // full scale 1
  // Seconds of one bin; 1 when the rate or the bin size is not a number.
  double binSec() const;
};

// The blob's fields as the engine writes them ({sampleRate, samplesPerBin, length, bins, data}).
// None for a null blob, no data or no bins.
std::optional<DecodedPeaks> decodePeaks(const Json& blob);
std::optional<DecodedPeaks> decodePeaks(double sampleRate, double samplesPerBin, double length, double bins,
                                        std::string_view base64);

// min(12, 1 / the absolute peak) above a peak of 0.0001, else 1.
double waveViewGain(const DecodedPeaks& peaks);

struct TakeLevel {
  double peak = 0, robustPeak = 0, body = 0;  // linear, full scale 1
  std::size_t bins = 0;                       // bins measured
};
// Measured from `fromSec` (the take's start after its count-in); a start within the last 4 bins
// measures the whole take.
TakeLevel takeLevel(const DecodedPeaks& peaks, double fromSec = 0);
// The playback gain that brings the take's loudness to the targets: never below 1 unless the robust
// peak is above full scale, never more than +12 dB, never past 0 dBFS for the robust peak.
double takeAutoGain(const DecodedPeaks& peaks, double fromSec = 0);
// "from=<s> bins=<n> peak=<dB> robust=<dB> body=<dB> dBFS" for the log.
QString takeLevelReport(const DecodedPeaks& peaks, double fromSec);

struct PeakColumn {
  float min = 0, max = 0, rms = 0;
};
// One column per `columns` over fromSec..toSec: the smallest minimum and the largest maximum
// (each starting from 0) and the largest RMS of the bins it covers; {0, 0, 0} without bins.
// Reduces only the bins of the window, so its cost follows the window, not the file.
std::vector<PeakColumn> columnsForView(const DecodedPeaks& peaks, double fromSec, double toSec, int columns);
// The same into `out` (resized to `columns`), for redraws that reuse their storage.
void columnsForView(const DecodedPeaks& peaks, double fromSec, double toSec, int columns, std::vector<PeakColumn>& out);

}  // namespace tq::waves
