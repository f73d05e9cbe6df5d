/*
 * Converts between decibels and linear gain, with GAIN_MIN_DB standing for silence, and rounds and
 * prints decibel values.
 */
#include "waves/gain_scale.h"

#include <algorithm>
#include <cmath>

namespace tq::waves {

double dbToGain(double gainDb) {
  if (!std::isfinite(gainDb) || gainDb <= GAIN_MIN_DB) return 0;
  // Twenty decibels are a factor of ten, so 20 dB less gives a tenth of the gain.
  return std::pow(10.0, std::min(GAIN_HEADROOM_DB, gainDb) / 20);
}

double gainToDb(double gain) {
  if (!std::isfinite(gain) || gain <= 0) return GAIN_MIN_DB;
  return std::clamp(20 * std::log10(gain), GAIN_MIN_DB, GAIN_HEADROOM_DB);
}

double quantizeDb(double gainDb) {
  // Halves round upwards, also below zero: -2.5 steps become -2.
  const double q = std::floor(gainDb / GAIN_STEP_DB + 0.5) * GAIN_STEP_DB;
  return q == 0 ? 0.0 : q;  // no "-0"
}

QString fmtGainDb(double gainDb) {
  // Written as a negation so that NaN takes this branch too.
  if (!(gainDb > GAIN_MIN_DB)) return QStringLiteral("\u2212\u221E");
  const double q = quantizeDb(gainDb);
  if (q == 0) return QStringLiteral("0 dB");
  const double m = std::abs(q);
  const QString magnitude = m == std::floor(m) ? QString::number(m, 'f', 0) : QString::number(m, 'f', 1);
  return (q > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + magnitude + QStringLiteral(" dB");
}

}  // namespace tq::waves
