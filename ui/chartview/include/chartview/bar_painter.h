#pragma once
// Draws one laid-out chart bar (charts/chart_layout.h) into any painter: bar lines, chords with their
// tails, stacked alterations and bass, the time signature, section box, ending bracket, signs, bar
// number, repeat signs, the highlight of the current bar and the loop's wash. Chords are in the chart
// font; the "Δ" of a major seventh, which that font lacks, is Bravura's major-seventh symbol scaled to
// the delta advance. Main thread (fonts).

#include <QColor>
#include <QPainter>
#include <QString>
#include <vector>

#include "charts/chart_layout.h"

namespace tq::chartview {

inline const QColor PAGE_COLOR{0xF1, 0xE7, 0xD2};
inline const QColor PAGE_SHADE{90, 64, 30, int(0.13 * 255)};
inline const QColor INK{0x1A, 0x14, 0x0C};
inline const QColor SECOND_INK{0x4A, 0x40, 0x30};
inline const QColor ACCENT{0xE7, 0xB2, 0x4C};
inline const QColor CURRENT_BAR{226, 163, 60, int(0.30 * 255)};
inline const QColor LOOP_WASH{226, 163, 60, int(0.16 * 255)};
inline const QColor CURSOR_FILL{226, 163, 60, int(0.28 * 255)};
inline const QColor GRID_LINE{26, 20, 12, int(0.06 * 255)};
inline const QColor GRID_BEAT_LINE{26, 20, 12, int(0.13 * 255)};

// The chart font's family, installed from the assets on first use; "Georgia" when that fails.
QString chartFontFamily();
// Installs the chart font (once; later calls answer the first result).
bool installChartFont();

// Draws text in the chart font from its left end on `baseline`, advancing by the advance table, the
// "Δ" as the Bravura glyph; answers the width drawn.
double drawJazzText(QPainter& p, const QString& text, double x, double baseline, double size, const QColor& color);

struct BarPaint {
  bool current = false;
  bool inLoop = false;
  int cursorEighth = -1;  // the cursor's slot, or -1
  int eighths = 8;
  // In edit mode: the slot grid, its lines stronger where a beat starts.
  bool slotGrid = false;
  std::vector<int> beatEighths;
  double rowHeight = charts::BAR_ROW_H;
};

// Draws the bar with its top left at the painter's origin.
void paintBar(QPainter& p, const charts::ChartMeasure& measure, const charts::BarLayout& layout, const BarPaint& paint,
              double s);
// The two numbers of a meter stacked in `box`.
void paintTimeSig(QPainter& p, const QString& meter, const QRectF& box, double s);

}  // namespace tq::chartview
