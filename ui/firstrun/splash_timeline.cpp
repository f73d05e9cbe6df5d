/*
 * Computes how the splash looks at a given clock time, keeping no state beyond constant tables
 * built on first use. Since each value depends only on its arguments, frames may be skipped or
 * drawn twice without drift. The pen curve links writing and printing: revealAt() reads it
 * forwards, timeToReveal() backwards, and keyPrintAt() builds on the latter.
 */
#include "firstrun/splash_timeline.h"

#include <algorithm>
#include <QStringList>
#include <cmath>

namespace tq::firstrun {
namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// One coordinate of a cubic bezier from (0,0) to (1,1) with control values a and b.
double bezier(double a, double b, double s) {
  const double u = 1 - s;
  return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}

// The curve parameter whose x is `x`; x(s) rises monotonically for these control points.
double parameterForX(double x) {
  double lo = 0, hi = 1;
  // Forty halvings narrow the range to about 1e-12.
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(0.55, 0.3, mid) < x ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

double easeInOutCubic(double p) { return p < 0.5 ? 4 * p * p * p : 1 - std::pow(-2 * p + 2, 3) / 2; }

SplashLine line(std::initializer_list<SplashPiece> pieces) { return SplashLine(pieces); }
SplashPiece ink(const char* text) { return {QString::fromUtf8(text), SplashPiece::ink, -1}; }
SplashPiece space() { return {QStringLiteral(" "), SplashPiece::space, -1}; }
SplashPiece key(const char* text, int index) { return {QString::fromUtf8(text), SplashPiece::key, index}; }

}  // namespace

const std::vector<SplashLine>& SENTENCE() {
  static const std::vector<SplashLine> lines = {
      line({ink("\u201cPlay"), space(), ink("a"), space(), ink("little"), space(), ink("every"), space(), ink("day,")}),
      line({ink("let"), space(), ink("the"), space(), key("practice", 0), space(), ink("settle"), space(), ink("in,")}),
      line({ink("and"), space(), ink("it"), space(), ink("comes"), space(), ink("back"), space(), ink("as"), space(),
            key("music", 1), ink(".\u201d")}),
  };
  return lines;
}

std::vector<WordmarkPiece> wordmarkPieces(const QString& productName) {
  // simplified() trims the ends and folds inner runs of whitespace, so "  A   B " gives "A", " ",
  // "B" with only "B" accented. A blank name gives an empty list.
  const QStringList words = productName.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  std::vector<WordmarkPiece> pieces;
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (i > 0) pieces.push_back({QStringLiteral(" "), false});
    pieces.push_back({words[i], i == words.size() - 1});
  }
  return pieces;
}

const std::vector<WordmarkPiece>& WORDMARK() {
  static const std::vector<WordmarkPiece> pieces = wordmarkPieces(QStringLiteral("Tarvello"));
  return pieces;
}

double lineTiltDeg(int line) {
  static constexpr double tilts[] = {-1.275, 0.675, -0.6};
  return line >= 0 && line < 3 ? tilts[line] : 0;
}

double lineShift(int line) {
  static constexpr double shifts[] = {-0.12155, 0.21845, -0.2669};
  return line >= 0 && line < 3 ? shifts[line] : 0;
}

// Beyond 700 wide the width counts as 600: 1280 x 800 gives sqrt(480,000) / base, about 1.25. At
// 700 x 500 the landscape factor applies, giving about 1.14, while 390 x 760 comes to 0.99 and is
// raised to 1.
double typeScale(double w, double h) {
  constexpr double base = 552.16664;  // sqrt(304,880)
  double s;
  if (w > 700) s = std::sqrt(std::min(w, 600.0) * h) / base;
  else s = std::sqrt(w * h) / base * (w > h ? 1.06 : 1.0);
  return std::clamp(s, 1.0, 2.2);
}

// The lines start at 140, 790 and 1440 ms; the last one ends at 2020.
double lineStartMs(int line) { return T::writeStart + line * (T::perLine + T::gap); }

double penCurve(double x) {
  // Clamping here lets revealAt() pass times before or after the line's own span.
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  return bezier(0.06, 0.98, parameterForX(x));
}

double revealAt(int line, double t) { return penCurve((t - lineStartMs(line)) / T::perLine); }

double timeToReveal(int line, double fraction) {
  fraction = clamp01(fraction);
  double lo = 0, hi = 1;  // the share of the line's time, found on the rising curve
  // Each step runs penCurve(), which bisects forty times itself, so a call costs some 1,600 curve
  // evaluations.
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (penCurve(mid) < fraction ? lo : hi) = mid;
  }
  return lineStartMs(line) + (lo + hi) / 2 * T::perLine;
}

double penOpacity(int line, double t) {
  const double start = lineStartMs(line), end = start + T::perLine;
  if (t < start) return 0;
  if (t <= end) return 1;
  return clamp01(1 - (t - end) / T::penTail);
}

double keyPrintAt(int line, double endFraction, double t) {
  return clamp01((t - timeToReveal(line, endFraction) - T::printLag) / T::printDur);
}

// Each word starts 30 ms after the one before: word 3 runs from 2770 to 3110 ms.
double evaporationAt(int n, double t) { return clamp01((t - T::evapStart - n * T::evapStep) / T::evapDur); }

double conversionAt(double t) { return easeInOutCubic(clamp01((t - T::convStart) / T::convDur)); }

double flourishAt(double t, bool shortForm) {
  const double start = shortForm ? SHORT::flourishStart : T::flourishStart;
  const double dur = shortForm ? SHORT::flourishDur : T::flourishDur;
  const double p = clamp01((t - start) / dur);
  // Eases out: halfway through the time, 0.875 of the stroke is drawn.
  return 1 - std::pow(1 - p, 3);
}

double shortWordmarkAt(double t) {
  const double p = clamp01((t - SHORT::wordmarkStart) / SHORT::wordmarkDur);
  return 1 - std::pow(1 - p, 3);
}

}  // namespace tq::firstrun
