/*
 * Formats, steps and parses tempo values; display and stepping round to one decimal, while typed
 * values keep all of theirs.
 */
#include "ui_app/metronome_pane.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tq::ui_app {
namespace {

double roundTo1(double v) { return std::floor(v * 10 + 0.5) / 10; }

}  // namespace

QString paneTempoText(double bpm) {
  const double r = roundTo1(bpm);
  return r == std::floor(r) ? QString::number(static_cast<long long>(r)) : QString::number(r, 'f', 1);
}

// Rounding comes before the clamp: 1.5 with a step of -1 gives 0.5, which is raised to 1.
double paneNudged(double bpm, double step) { return std::clamp(roundTo1(bpm + step), 1.0, PANE_BPM_MAX); }

std::optional<double> typedTempo(const QString& text) {
  QString t = text.trimmed();
  const qsizetype comma = t.indexOf(u',');
  // Only the first comma becomes a point, so "92,5" reads as 92.5.
  if (comma >= 0) t[comma] = u'.';
  // The leading decimal number of the text, as parseFloat reads it ("12." gives 12).
  static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)"));
  const auto m = number.match(t);
  if (!m.hasMatch()) return std::nullopt;
  const double v = m.captured(0).toDouble();
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

}  // namespace tq::ui_app
