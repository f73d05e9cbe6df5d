/*
 * Turns timing numbers into positions that let recorded takes line up with their score, and mix
 * settings into gains. Latencies from the engine's diagnostics give a round trip in seconds, an
 * input to anchoring a take's start; the starts and origins of several takes then become track
 * offsets around one shared player zero. Mute, solo and volume reduce separately to one gain per
 * entry. No state is kept between calls.
 */
#include "scoretakes/alignment.h"

#include <algorithm>
#include <cmath>

namespace tq::scoretakes {
namespace {

double latencyMsOf(const Json& d, const char* key) {
  if (!d.is_object() || !d.contains(key) || !d[key].is_number()) return 0;
  const double v = d[key].get<double>();
  return std::isfinite(v) && v >= 0 && v < 1000 ? v : 0;
}

// The stretch share of the presentation latency: none is reported by this engine, so it is 0.
double stretchMs(const Json& d) {
  const double stretch = latencyMsOf(d, "backingStretchMs");
  if (stretch > 0) return stretch;
  // The larger of the two values is taken, not their sum.
  return std::max(latencyMsOf(d, "timePitchALatencyMs"), latencyMsOf(d, "timePitchBLatencyMs"));
}

double outputMs(const Json& d) {
  const double p = latencyMsOf(d, "playbackPresentationMs");
  // Capping the stretch at p keeps the result from going below zero.
  return std::max(0.0, p - std::min(p, stretchMs(d)));
}

bool leadUsable(double lead) { return std::isfinite(lead) && lead >= -ORIGIN_SLOP_SEC && lead <= MAX_CAPTURE_LEAD_SEC; }

double startOf(double v) { return std::isfinite(v) ? std::max(0.0, v) : 0; }
double originOf(double v) { return std::isfinite(v) && v > 0 ? v : 0; }

}  // namespace

double scoreRoundTripSec(const Json& d) { return (outputMs(d) + latencyMsOf(d, "captureInputLatencyMs")) / 1000; }
double scoreOutputLatencySec(const Json& d) { return outputMs(d) / 1000; }

Anchor anchorTakeStart(const AnchorInput& in) {
  // Zero at 10 s, capture from 9 s and a round trip of 0.05 s give 1.05; a lead of 0.2 s then
  // moves the start to 0.85.
  const double base = in.musicalZeroSec - in.captureStartSec + in.roundTripSec;
  if (in.captureLeadSec && leadUsable(*in.captureLeadSec)) return {base - *in.captureLeadSec, *in.captureLeadSec, true};
  if (in.captureEndSec && in.durationSec && std::isfinite(*in.captureEndSec) && std::isfinite(*in.durationSec) &&
      std::isfinite(in.captureStartSec) && *in.captureEndSec > 0 && *in.durationSec > 0) {
    // A capture from 9 s to 14 s with a 4.8 s file lacks 0.2 s.
    const double missing = *in.captureEndSec - *in.durationSec - in.captureStartSec;
    if (leadUsable(missing)) {
      // Slightly negative estimates become 0, whereas a reported lead keeps its sign.
      const double lead = std::max(0.0, missing);
      return {base - lead, lead, true};
    }
  }
  return {base, 0, false};
}

bool anySolo(const std::vector<MixEntry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const MixEntry& e) { return e.solo; });
}

double takeGate(const MixEntry& e, bool solo) {
  if (solo) return e.solo && !e.muted ? 1 : 0;
  return e.muted ? 0 : 1;
}

std::vector<double> takeGains(const std::vector<MixEntry>& entries) {
  const bool solo = anySolo(entries);
  std::vector<double> out;
  out.reserve(entries.size());
  for (const MixEntry& e : entries) {
    const double v = std::isfinite(e.volume) ? std::clamp(e.volume, 0.0, 1.0) : 1;
    out.push_back(takeGate(e, solo) * v);
  }
  return out;
}

ScoreGains scoreGains(const MixEntry& base, const std::vector<MixEntry>& takes) {
  // The score goes first, so a soloed take silences it too and front() always exists.
  std::vector<MixEntry> all{base};
  all.insert(all.end(), takes.begin(), takes.end());
  std::vector<double> g = takeGains(all);
  return {g.front(), std::vector<double>(g.begin() + 1, g.end())};
}

TakeAlignment alignTakes(const std::vector<double>& starts, const std::vector<double>& origins) {
  TakeAlignment a;
  for (double s : starts) a.musicalZeroSec = std::max(a.musicalZeroSec, startOf(s));
  for (size_t i = 0; i < starts.size(); ++i) {
    const double origin = i < origins.size() ? originOf(origins[i]) : 0;
    // File time 0 lands here: starts 1.2 and 0.5 with zero origins give offsets 0 and 0.7.
    a.offsets.push_back(a.musicalZeroSec - startOf(starts[i]) + origin);
  }
  return a;
}

double recFaderPos(double v, double m) {
  if (!std::isfinite(v)) v = 100;
  if (m > 100) {
    if (v <= 100) return std::clamp(v / 100 * 0.5, 0.0, 0.5);
    // With m = 150, 125 % sits at 0.75.
    return std::min(1.0, 0.5 + (v - 100) / (m - 100) * 0.5);
  }
  return std::clamp(v / std::max(1.0, m), 0.0, 1.0);
}

int recFaderVolume(double p, double m) {
  p = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.5;
  if (m > 100) {
    // Inverse of recFaderPos, rounded to whole percent: 0.25 gives 50.
    if (p <= 0.5) return static_cast<int>(std::lround(200 * p));
    return static_cast<int>(std::lround(100 + 2 * (p - 0.5) * (m - 100)));
  }
  return static_cast<int>(std::lround(p * m));
}

}  // namespace tq::scoretakes
