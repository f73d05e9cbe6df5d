#pragma once
// The fader gain scale every fader and gain readout shares (the take lanes, the take player, the
// stem mixer): -24 dB (silence, read "−∞") to +12 dB in 0.5 dB steps, snapping to 0 dB within
// 0.8 dB, stored as a linear gain. Pure functions; any thread.

#include <QString>

namespace tq::waves {

inline constexpr double GAIN_MIN_DB = -24;       // this value and below mean silence (gain 0)
inline constexpr double GAIN_HEADROOM_DB = 12;   // top of a fader above unity
inline constexpr double GAIN_STEP_DB = 0.5;
inline constexpr double GAIN_MAX_LINEAR = 3.9810717055349722;  // 10^(12/20)
inline constexpr double GAIN_SNAP_DB = 0.8;      // a fader snaps to 0 dB within this distance

// Not finite or at most GAIN_MIN_DB gives 0; else 10^(min(12, gainDb)/20).
double dbToGain(double gainDb);
// Not finite or at most 0 gives GAIN_MIN_DB; else 20 log10(gain) within GAIN_MIN_DB..GAIN_HEADROOM_DB.
double gainToDb(double gain);
// The nearest multiple of GAIN_STEP_DB, halves towards +infinity.
double quantizeDb(double gainDb);
// "−∞" at or below GAIN_MIN_DB, "0 dB", else "+3.5 dB" / "−6 dB" (typographic minus).
QString fmtGainDb(double gainDb);

}  // namespace tq::waves
