#pragma once
// A chord chart as printed pages: the head (title, and composer, key, style and tempo), rows of four
// bars of 90 points with a 30-point mark band (section box, ending bracket, signs) over a staff of
// bar lines, meter signs, simile signs and chords in the chart font, sized to their cells. The rows
// are plain data first (`chartPrintRows`), so what a page shows is checked without drawing it.
// Main thread (fonts).

#include <QString>
#include <optional>
#include <vector>

#include "charts/chart_layout.h"
#include "charts/measures.h"
#include "scoreprint/print_document.h"

namespace tq::scoreprint {

inline constexpr int PRINT_BARS_PER_ROW = 4;
inline constexpr double PRINT_BAR_HEIGHT = 90;
inline constexpr double PRINT_MARK_BAND = 30;
inline constexpr double PRINT_SIGNS_BAND = 16;
inline constexpr double PRINT_ENDING_TOP = 21;
inline constexpr double PRINT_CHORD_MAX = 18, PRINT_CHORD_MIN = 8.5;
inline constexpr double PRINT_CELL_PAD_LEFT = 5, PRINT_CELL_PAD_RIGHT = 3;
inline constexpr double PRINT_METER_ROOM = 22;
// Below this a chord's size is written out; at 18 it keeps the sheet's size.
inline constexpr double PRINT_CHORD_EXPLICIT_BELOW = 17.95;

struct ChartPrintInput {
  QString title, composer, keyLabel, styleLabel;
  double bpm = 0;
  QString timeSig;  // the chart's meter, "N/D"
  QString paper = QString::fromLatin1(PAPER_DEFAULT);
  std::vector<charts::ChartMeasure> measures;
};

// "composer   ·   Key: C   ·   Swing   ·   ♩ = 120" of the parts there are.
QString chartPrintSubtitle(const ChartPrintInput& input);
// The numerator of "N/D" with 0 < N <= 32, else 4.
int printBeatsPerBar(const QString& timeSig);
// Cell weights of a bar's chords: the eighths to the next chord (or to the bar's end, 2 x beats),
// at least 0.25, when the positions rise strictly; otherwise all 1.
std::vector<double> printCellWeights(const charts::ChartMeasure& measure, int beatsPerBar);
// The chord's size in its cell: its estimated width per point of size against the room left by the
// cell's padding, between 8.5 and 18.
double printChordSize(const charts::MeasureChord& chord, double cellWidth);

enum class PrintSimile { none, oneBar, twoBar };

struct PrintCell {
  double x = 0, width = 0;  // from the bar's left edge
  charts::MeasureChord chord;
  double size = PRINT_CHORD_MAX;
  bool explicitSize = false;
};

struct PrintEnding {
  QString label;
  bool start = false, closeEnd = false;
};

struct PrintBar {
  int measure = -1;  // index in the chart's measures; -1 for a bar that only fills the last row
  charts::Barline left = charts::Barline::plain, right = charts::Barline::none;
  std::optional<QString> meter;  // shown stacked when the measure sets it
  int beatsPerBar = 4;
  std::optional<QString> section;
  std::optional<PrintEnding> ending;
  std::vector<charts::SignItem> signs;
  PrintSimile simile = PrintSimile::none;
  std::vector<PrintCell> cells;
  bool isVoid() const { return measure < 0; }
};

struct PrintRow {
  std::vector<PrintBar> bars;  // always PRINT_BARS_PER_ROW
};

double printBarWidth(const Paper& paper);
std::vector<PrintRow> chartPrintRows(const ChartPrintInput& input);

// The whole sheet: head, rows, foot.
PrintDocument irealPrintDocument(const ChartPrintInput& input);

}  // namespace tq::scoreprint
