#pragma once
// How one bar of a chord chart is laid out: bar lines, the field between them, chord symbols with their
// tails and stacked alterations, the chord size the whole chart shares, chords at their eighth positions,
// time signatures, section boxes, ending brackets, signs and words, bar numbers and repeat signs. Sizes
// are layout units (pixels at zoom 1) times the view's scale `s`; x runs from the bar's left edge, y from
// the row's top (negative above the bar). Text widths come from the chart font's advance table, never
// from rendered text, so a layout is the same on every machine. Pure; any thread.

#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "charts/measures.h"

namespace tq::charts {

inline constexpr double BAR_INSET = 8;
inline constexpr double GLYPH_CLEAR = 6;
inline constexpr double BAR_ROW_H = 96;
inline constexpr double BAR_ROW_GAP = 10;
inline constexpr double ENDING_TOP = -5;
inline constexpr double ENDING_RULE_H = 2;
inline constexpr double ENDING_TICK_H = 8;
inline constexpr double ENDING_TEXT_SIZE = 10, ENDING_TEXT_LINE = 12;
inline constexpr double BAR_NUM_SIZE = 10, BAR_NUM_LINE = 12;
inline constexpr double SECTION_H = 24, SECTION_MIN_W = 24;
inline constexpr double SECTION_PAD = 3, SECTION_BORDER = 2;
inline constexpr double SECTION_LETTER_SIZE = 16;
inline constexpr double SECTION_TOP = -16;
inline constexpr double SIGN_GLYPH_SIZE = 21, SIGN_GLYPH_LINE = 24;
inline constexpr double SIGN_WORD_SIZE = 12, SIGN_WORD_LINE = 16;
inline constexpr double SIGN_GAP = 6;
inline constexpr double SIGN_TOP = -2;
inline constexpr double BAND_TOP = -18;
inline constexpr double TS_MARGIN_L = 7, TS_MARGIN_R = 9;
inline constexpr double TS_DIGIT_SIZE = 22, TS_DIGIT_LINE = 23;
inline constexpr double CHORD_GAP = 4;
inline constexpr double CHORD_PART_GAP = 0.05;
inline constexpr double CHORD_MIN_PX = 8;
inline constexpr double CHORD_UNIFORM_MIN_RATIO = 0.6;
inline constexpr double SIGN_MIN_SCALE = 0.6;
inline constexpr double SIGN_WORD_MIN_SCALE = 0.08;

inline constexpr double CHART_ROW_FULL = 106;
inline constexpr int EDITOR_ROWS_MIN = 2;
inline constexpr int EDITOR_BARS_PER_ROW = 2;
inline constexpr double PANEL_COMPACT_MAX_W = 600;
inline constexpr double CURSOR_TOP_MARGIN = 120;

// Chord parts as drawn, relative to the head's size.
inline constexpr double TAIL_SCALE = 0.62, STACK_SCALE = 0.44, STACK_LINE = 0.48, BASS_SCALE = 0.7;

inline constexpr int JAZZ_UNITS_PER_EM = 1000;
inline constexpr double JAZZ_FALLBACK_ADVANCE = 0.892;
inline constexpr double JAZZ_DELTA_ADVANCE = 0.777;
inline constexpr double SYS_ADVANCE_BOUND = 0.62;

// The chart font's advance of one code point in em (the fallback for code points it lacks).
double jazzAdvance(char32_t codePoint);
double jazzTextWidth(const QString& text, double size);
double sysTextWidth(const QString& text, double size);

enum class Barline { none, plain, repeatOpen, repeatClose, finalBar, doubleOpen, doubleClose };
double barlineWidth(Barline kind, double s);
// A plain opening draws nothing after a bar of the same row whose right bar line is drawn.
Barline leftBarline(const ChartMeasure& measure, bool afterDrawnLine = false);
// The right bar line is drawn when the bar closes with one or ends its row or the chart.
Barline rightBarline(const ChartMeasure& measure, bool isLast);

struct BarField {
  double leftBar = 0, rightBar = 0;
  double leftMargin = 0, rightMargin = 0;
  double timeSigBlock = 0;  // 0 unless the meter is drawn inside the bar
  bool measured = false;    // before the width is known the field is unbounded
  double width = 0;
};
// `width` <= 0: the bar is not measured yet.
BarField barField(const ChartMeasure& measure, double width, double s, bool timeSigOutside, bool isLast,
                  bool afterDrawnLine = false);
double timeSigBlockWidth(const QString& meter, double s);

// A chord's tail with two or more alterations (♭9♯11) gives them up to be stacked beside it.
struct ChordGlyphs {
  QString head, tail, bass;  // bass without the "/"
  QStringList stacked;
  bool operator==(const ChordGlyphs&) const = default;
};
ChordGlyphs chordGlyphs(const MeasureChord& chord);
double chordWidth(const MeasureChord& chord, double size);
double chordHeight(const MeasureChord& chord, double size);

struct SignItem {
  QString text;
  bool glyph = false;  // segno and coda; the rest are words
  bool operator==(const SignItem&) const = default;
};
// "×" with the repeat count, "Fine", the directive, segno, coda: in drawing order.
std::vector<SignItem> signItems(const ChartMeasure& measure);
bool positionalBar(const ChartMeasure& measure, bool editing);
// The eighths a bar's chords stand at, or nothing when they spread evenly.
std::optional<std::vector<int>> chordEighths(const ChartMeasure& measure);

struct ChordSizingInput {
  const std::vector<ChartMeasure>* measures = nullptr;
  double barW = 0;  // <= 0: not measured yet
  double scale = 1;
  double base = 28;
  bool editing = false;
  std::function<int(int)> eighthsAt;
  std::function<std::optional<std::vector<int>>(int)> chordEighthsAt;
  std::function<bool(int)> timeSigOutsideAt;
  std::function<bool(int)> isLastAt;
  std::function<bool(int)> afterDrawnLineAt;
};
struct ChordSizing {
  double size = 0;
  std::vector<bool> positions;  // per bar: drawn at its eighth positions
};
ChordSizing chartChordSizing(const ChordSizingInput& input);

enum class TwoBarRole { none, start, covered };
// A two-bar repeat whose bars fall into different rows draws the one-bar sign in each.
TwoBarRole twoBarRoleAt(const std::vector<ChartMeasure>& measures, int index, int barsPerRow);

struct BarLayoutInput {
  const ChartMeasure* measure = nullptr;
  double width = 0;  // <= 0: not measured yet
  double rowHeight = BAR_ROW_H;
  double s = 1;
  double chordSize = 28;
  std::optional<EndingGroup> ending;  // the group the bar lies in
  int index = 0;                      // bar index, to tell the ending's first and last bars
  std::optional<int> barNumber;
  bool timeSigOutside = false;
  bool isLast = false;
  bool afterDrawnLine = false;  // the bar before it in the row drew its right bar line
  bool editing = false;
  bool atPositions = false;
  std::optional<std::vector<int>> chordEighths;
  int eighths = 8;
  TwoBarRole twoBar = TwoBarRole::none;
};

struct PlacedChord {
  double left = 0;      // share of the field
  double maxWidth = 0;  // pixels
  QRectF box;
};

struct BarLayout {
  BarField field;
  Barline left = Barline::plain, right = Barline::none;
  double chordSize = 0, chordScale = 1;
  bool clamped = false;
  double chordGap = 0;
  std::vector<PlacedChord> chords;
  QRectF timeSig;
  std::optional<QRectF> endingLabel;
  QString endingText;
  std::optional<QRectF> section;
  double sectionScale = 1;
  std::vector<SignItem> signs;
  std::optional<QRectF> signGroup;
  double signRight = 0, signScale = 1, signWordScale = 1;
  std::vector<QRectF> endingLines, endingTicks;
  std::optional<QRectF> barNumber;
  QString barNumberText;
  std::optional<QRectF> simile;
  double simileScale = 1;
  std::optional<QRectF> twoBarRepeat;
  double twoBarScale = 1;
  QRectF leftBarBox, rightBarBox;
};

BarLayout barLayout(const BarLayoutInput& input);

// The sizes drawn for one sign item at the group's scales.
double signItemSize(const SignItem& item, double s, double scale, double wordScale);
double simileWidth(double s);
double simileHeight(double s);

// The scroll top that keeps the cursor's row in view with `rowsMin` rows below it when there is room.
double cursorScrollTop(double gridTop, double rowY, double viewH, double rowFull, int rowsMin = EDITOR_ROWS_MIN);

}  // namespace tq::charts
