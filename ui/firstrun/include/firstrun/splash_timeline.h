#pragma once
// The splash's timelines and the pure values every drawn piece takes from the animation clock.
// Times are milliseconds from the clock's start; fractions run 0..1.

#include <QString>
#include <vector>

namespace tq::firstrun {

namespace T {
constexpr double writeStart = 140;
constexpr double perLine = 580;
constexpr double gap = 70;
constexpr double penTail = 110;
constexpr double printLag = 20;
constexpr double printDur = 200;
constexpr double writeEnd = 2020;
constexpr double evapStart = 2680;
constexpr double evapDur = 340;
constexpr double evapStep = 30;
constexpr double convStart = 2980;
constexpr double convDur = 650;
constexpr double flourishStart = 3540;
constexpr double flourishDur = 380;
constexpr double total = 4080;
}  // namespace T

namespace SHORT {
constexpr double wordmarkStart = 60;
constexpr double wordmarkDur = 500;
constexpr double flourishStart = 480;
constexpr double flourishDur = 380;
constexpr double total = 900;
}  // namespace SHORT

constexpr double HANDOVER = 280;
constexpr double STATIC_HOLD = 900;
constexpr double TAP_HOLD = 520;
constexpr double WAIT_GIVE_UP = 1600;
constexpr double MEASURE_GIVE_UP = 1400;

// One piece of a sentence line: ink (ordinary words), a space, or a key word (0 or 1) that becomes
// a word of the wordmark.
struct SplashPiece {
  QString text;
  enum Kind { ink, space, key } kind = ink;
  int keyIndex = -1;
};
using SplashLine = std::vector<SplashPiece>;

// The three-line quotation; the first key word stands in the second line, the second in the third.
const std::vector<SplashLine>& SENTENCE();
// The wordmark's pieces; the last word takes the accent colour.
struct WordmarkPiece {
  QString text;
  bool accent = false;
};
const std::vector<WordmarkPiece>& WORDMARK();
// The wordmark of a product name: its words and the spaces between them, the last word accented.
std::vector<WordmarkPiece> wordmarkPieces(const QString& productName);

// Per-line tilt (degrees) and sideways shift (a share of the text size).
double lineTiltDeg(int line);
double lineShift(int line);

// The type scale for a window of w x h points.
double typeScale(double w, double h);

double lineStartMs(int line);
// The pen curve, cubic bezier (0.55, 0.06, 0.3, 0.98): the revealed share at a share of the line's time.
double penCurve(double x);
// The share of line `line` revealed at time t.
double revealAt(int line, double t);
// When the pen reaches `fraction` of line `line` (the curve inverted).
double timeToReveal(int line, double fraction);
// The pen's opacity on line `line` at t: on while it writes, fading over the pen tail.
double penOpacity(int line, double t);
// A key word whose right edge sits at `endFraction` of its line prints 0..1 as the pen passes it.
double keyPrintAt(int line, double endFraction, double t);
// The n-th ordinary word (reading order) evaporating, 0..1.
double evaporationAt(int n, double t);
// The key words' flight into the wordmark and the bloom, eased 0..1.
double conversionAt(double t);
// The underline flourish, 0..1.
double flourishAt(double t, bool shortForm);
// The wordmark's fade-in in the short form, 0..1 (its scale goes 1.05 -> 1 with it).
double shortWordmarkAt(double t);

}  // namespace tq::firstrun
