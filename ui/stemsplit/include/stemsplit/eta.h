#pragma once
// The remaining time of a split or a model download, estimated from its progress over time, and its
// text. The estimate waits until the pace is known, then falls roughly as a countdown and rises only
// slowly and only when the work has stalled or run clearly slower for a while. Plain values, owned by
// their caller; any thread, one at a time.

#include <cstdint>
#include <optional>

#include <QString>

namespace tq::stemsplit {

struct StemEtaConstants {
  double sampleMinMs = 2000;     // shortest sample window for a pace measurement
  double workQuantum = 0.005;    // least progress a window must cover; floor of the first pace's divisor
  double sampleMaxMs = 30000;    // a longer window is discarded and restarted
  double alpha = 0.15;           // weight of a new pace in the exponential average
  double warmupMs = 8000;        // no estimate before this time since the first sample
  double warmupProgress = 0.02;  // no estimate below this progress
  double minSec = 5;             // lowest estimate
  double maxSec = 7200;          // highest estimate
  double fallMax = 3;            // fall per elapsed second allowed beyond the countdown
  double riseMax = 0.5;          // rise per elapsed second allowed
  double stallMs = 20000;        // no progress this long is a stall
  double stallCapSec = 60;       // elapsed time counted for a rise during a stall, at most
  double underFactor = 1.5;      // a raw estimate above published x this is an underestimate
  double underMs = 20000;        // how long the underestimate lasts before the value may rise
};
inline constexpr StemEtaConstants STEM_ETA{};

class StemEtaTracker {
 public:
  void reset() { *this = StemEtaTracker(); }
  // Seconds left at `progress` (0..1) at `nowMs`, or nothing before the first estimate.
  std::optional<double> push(double progress, double nowMs);

 private:
  bool started_ = false;
  double startT_ = 0, startP_ = 0, lastP_ = 0, advanceT_ = 0, sampleP_ = 0, sampleT_ = 0;
  double pace_ = 0;  // seconds per unit of progress; 0 = none yet
  std::optional<double> published_;
  double publishedT_ = 0;
  double underSince_ = -1;
};

// "less than a minute left", "about 15 min left", "about 1 h 30 min left"; "" for no estimate.
QString formatStemEta(std::optional<double> seconds);
inline QString fmtEta(std::optional<double> seconds) { return formatStemEta(seconds); }

}  // namespace tq::stemsplit
