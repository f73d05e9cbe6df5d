/*
 * Turns the two lanes' solo and mute switches into gains and dimming, a fader's decibels into a
 * linear volume, and a take's full name into its short label.
 */
#include "studio/lane_mix.h"

#include <algorithm>
#include <cmath>

#include "studio/backing_settings.h"
#include "waves/gain_scale.h"

namespace tq::studio {

LaneMix laneMix(const LaneSwitches& s, double volumeBacking, double volumeTake, bool takeShown) {
  // A take that isn't shown can't be soloed, or its solo would silence the backing.
  const bool takeSolo = s.takeSolo && takeShown;
  const bool soloActive = takeSolo || s.backingSolo;
  LaneMix m;
  // Any solo overrides both mutes; with both soloed, both sound.
  if (soloActive) {
    m.backingGain = s.backingSolo ? volumeBacking : 0;
    m.takeGain = takeSolo ? volumeTake : 0;
  } else {
    m.backingGain = s.backingMute ? 0 : volumeBacking;
    m.takeGain = s.takeMute ? 0 : volumeTake;
  }
  m.backingDim = takeSolo ? !s.backingSolo : s.backingMute;
  m.takeDim = s.backingSolo ? !takeSolo : s.takeMute;
  return m;
}

double faderVolume(double gainDb) {
  const double snapped = std::abs(gainDb) <= waves::GAIN_SNAP_DB ? 0.0 : gainDb;
  // Kept to four decimals: 0.70794 becomes 0.7079.
  const double gain = waves::dbToGain(waves::quantizeDb(snapped));
  return std::clamp(std::round(gain * 10000) / 10000, 0.0, GAIN_MAX_LINEAR);
}

QString takeLabel(const QString& takeName) {
  const QString sep = QStringLiteral(" \u2014 ");
  // The last separator counts: "A — B — C" gives "C".
  const qsizetype at = takeName.lastIndexOf(sep);
  return at < 0 ? takeName : takeName.mid(at + sep.size());
}

}  // namespace tq::studio
