/*
 * Lays a chord chart out as printable rows and paints them. chartPrintRows turns the measures into
 * plain data (bar lines, meters, marks, and chord cells with their widths and sizes), then
 * irealPrintDocument gives each row to the sheet builder as a paint callback. The paint helpers
 * work from that data in coordinates that start at the bar's top left corner, with the marks above
 * PRINT_MARK_BAND and the staff body below it. A meter carries over to the following bars, so the
 * measures have to be processed in order.
 */
#include "scoreprint/chart_print.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chartview/bar_painter.h"

namespace tq::scoreprint {

using charts::Barline;
using charts::ChartMeasure;
using charts::MeasureChord;

namespace {

constexpr double kBarlineInset = 4;  // bar lines stand beside the staff body only
constexpr double kThin = 1, kThick = 3;
constexpr double kMeterSize = 13, kMeterLine = 0.92, kMeterPadLeft = 7;
constexpr double kSectionLeft = 2, kSectionTop = 4, kSectionMinW = 14, kSectionPad = 3, kSectionBorder = 1.3;
constexpr double kSectionSize = 11.5, kSectionLine = 13;
constexpr double kEndingHeight = 9, kEndingLabelLeft = 2.5, kEndingLabelDown = 0.5, kEndingLabelSize = 7.5;
constexpr double kSignsRight = 2, kSignsGap = 4, kSignWordSize = 8.5, kSignGlyphSize = 15;
constexpr double kTailScale = 0.66, kTailRise = 0.42, kBassScale = 0.78;
constexpr double kSimileDot = 3, kSimileDotShift = 8, kSimileSlashW = 2.4, kSimileSlashH = 19, kSimileSkewDeg = -22;
constexpr double kSimileTwoSize = 8, kSimileTwoAbove = 11;
// The chart font is drawn 16 times larger with the painter scaled down, so point sizes stay exact.
constexpr double kFontBoost = 16;

double staffTop() { return PRINT_MARK_BAND; }
double staffMid() { return (PRINT_MARK_BAND + PRINT_BAR_HEIGHT) / 2; }

// The coordinates grow by the same factor that shrinks the painter, so the text lands at x and
// baseline in the caller's units. The returned width is scaled back too, and paintChord relies on
// it to place the next part of the chord.
double jazzText(QPainter& p, const QString& text, double x, double baseline, double size) {
  p.save();
  p.scale(1 / kFontBoost, 1 / kFontBoost);
  const double w = chartview::drawJazzText(p, text, x * kFontBoost, baseline * kFontBoost, size * kFontBoost, PRINT_INK);
  p.restore();
  return w / kFontBoost;
}

double jazzWidth(const QString& text, double size) { return charts::jazzTextWidth(text, size); }

void fill(QPainter& p, double x, double y, double w, double h) { p.fillRect(QRectF(x, y, w, h), PRINT_INK); }

// Leaves the painter without a pen and with an ink brush, so code that outlines a shape afterwards
// has to set both, as paintMarks does.
void dot(QPainter& p, double cx, double cy, double d) {
  p.setPen(Qt::NoPen);
  p.setBrush(PRINT_INK);
  p.drawEllipse(QPointF(cx, cy), d / 2, d / 2);
}

// x is the bar line's outer edge; `inward` +1 on a left bar line, -1 on a right one.
void paintBarline(QPainter& p, Barline kind, double x, int inward) {
  const double top = staffTop() + kBarlineInset, h = PRINT_BAR_HEIGHT - staffTop() - 2 * kBarlineInset;
  // Offsets count from the outer edge towards the middle of the bar, so one set serves both sides.
  // On a right line at x = 100, stroke(4, 1) fills 95 to 96, beside the thick stroke at 97 to 100.
  auto stroke = [&](double from, double width, double shrink = 0) {
    const double left = inward > 0 ? x + from : x - from - width;
    fill(p, left, top + shrink, width, h - 2 * shrink);
  };
  auto repeatDots = [&] {
    const double cx = inward > 0 ? x + kThick + 4.5 + 1.2 : x - kThick - 4.5 - 1.2;
    dot(p, cx, staffMid() - 5, 2.4);
    dot(p, cx, staffMid() + 5, 2.4);
  };
  switch (kind) {
    case Barline::none: break;
    case Barline::plain: stroke(0, kThin); break;
    case Barline::doubleOpen:
    case Barline::doubleClose:
      stroke(0, kThin);
      stroke(3, kThin);
      break;
    case Barline::repeatOpen:
    case Barline::repeatClose:
      stroke(0, kThick);
      stroke(4, kThin);
      repeatDots();
      break;
    case Barline::finalBar:
      stroke(0, kThick);
      stroke(4, kThin);
      break;
  }
}

void paintMeter(QPainter& p, const QString& meter, double left) {
  // A text without a slash, or with one at the very start, is kept whole. den is then empty and a
  // single row is drawn in the numerator's place.
  const auto slash = meter.indexOf(u'/');
  const QString num = slash > 0 ? meter.left(slash) : meter, den = slash > 0 ? meter.mid(slash + 1) : QString();
  const double line = kMeterSize * kMeterLine;
  const double centre = left + kMeterPadLeft + (PRINT_METER_ROOM - kMeterPadLeft - 5) / 2;
  const double top = staffMid() - line;
  int row = 0;
  for (const QString& digits : {num, den}) {
    if (digits.isEmpty()) continue;
    const double w = jazzWidth(digits, kMeterSize);
    jazzText(p, digits, centre - w / 2, top + row * line + line * 0.8, kMeterSize);
    ++row;
  }
}

void paintSimile(QPainter& p, double left, double width, PrintSimile kind) {
  const double cx = left + width / 2, cy = staffMid();
  const double shear = std::tan(-kSimileSkewDeg * std::numbers::pi / 180);
  dot(p, cx - kSimileSlashW / 2 - kSimileDot - 1, cy - kSimileDotShift, kSimileDot);
  QPainterPath slash;
  slash.addRect(QRectF(-kSimileSlashW / 2, -kSimileSlashH / 2, kSimileSlashW, kSimileSlashH));
  // Qt applies the last call to the points first, so the rectangle is slanted about its own centre
  // and only then moved to cx, cy. The tangent of 22 degrees is about 0.404, so the ends, 9.5 from
  // the centre, shift by about 3.8.
  QTransform t;
  t.translate(cx, cy);
  t.shear(-shear, 0);
  p.fillPath(t.map(slash), PRINT_INK);
  dot(p, cx + kSimileSlashW / 2 + kSimileDot + 1, cy + kSimileDotShift, kSimileDot);
  if (kind == PrintSimile::twoBar) {
    const double w = jazzWidth(QStringLiteral("2"), kSimileTwoSize);
    jazzText(p, QStringLiteral("2"), cx - w / 2, cy - kSimileTwoAbove + kSimileTwoSize * 0.35, kSimileTwoSize);
  }
}

void paintChord(QPainter& p, const PrintCell& cell) {
  p.save();
  // printChordSize stops at a smallest size, so a long chord can still be wider than its cell. The
  // clip keeps it out of the next one, and restore lifts it again.
  p.setClipRect(QRectF(cell.x, staffTop(), cell.width, PRINT_BAR_HEIGHT - staffTop()));
  const double size = cell.size;
  const double baseline = staffMid() + size * 0.35;
  double x = cell.x + PRINT_CELL_PAD_LEFT;
  x += jazzText(p, cell.chord.head, x, baseline, size);
  if (!cell.chord.tail.isEmpty()) x += jazzText(p, cell.chord.tail, x, baseline - kTailRise * size, size * kTailScale);
  if (!cell.chord.bass.isEmpty()) jazzText(p, QStringLiteral("/") + cell.chord.bass, x, baseline, size * kBassScale);
  p.restore();
}

void paintMarks(QPainter& p, const PrintBar& bar, double width) {
  if (bar.section) {
    const double textW = jazzWidth(*bar.section, kSectionSize);
    const double w = std::max(kSectionMinW, textW + 2 * kSectionPad + 2 * kSectionBorder);
    const double h = kSectionLine + 2 * kSectionBorder;
    p.setPen(QPen(PRINT_INK, kSectionBorder));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the rectangle is drawn in by half the border to keep the
    // outer edge at kSectionLeft and kSectionTop.
    p.drawRect(QRectF(kSectionLeft + kSectionBorder / 2, kSectionTop + kSectionBorder / 2, w - kSectionBorder, h - kSectionBorder));
    jazzText(p, *bar.section, kSectionLeft + (w - textW) / 2, kSectionTop + kSectionBorder + kSectionLine * 0.82, kSectionSize);
  }
  if (bar.ending) {
    fill(p, 0, PRINT_ENDING_TOP, width, kThin);
    if (bar.ending->start) {
      fill(p, 0, PRINT_ENDING_TOP, kThin, kEndingHeight);
      jazzText(p, bar.ending->label + QStringLiteral("."), kEndingLabelLeft, PRINT_ENDING_TOP + kEndingLabelDown + kEndingLabelSize * 0.85 + 1,
               kEndingLabelSize);
    }
    if (bar.ending->closeEnd) fill(p, width - kThin, PRINT_ENDING_TOP, kThin, kEndingHeight);
  }
  if (!bar.signs.empty()) {
    double right = width - kSignsRight;
    const double baseline = PRINT_MARK_BAND - 2;
    // Signs are placed from the right edge inwards, last one first, so they still read in list
    // order from left to right.
    for (auto it = bar.signs.rbegin(); it != bar.signs.rend(); ++it) {
      const double size = it->glyph ? kSignGlyphSize : kSignWordSize;
      const double w = jazzWidth(it->text, size);
      jazzText(p, it->text, right - w, baseline, size);
      right -= w + kSignsGap;
    }
  }
}

void paintBar(QPainter& p, const PrintBar& bar, double width) {
  if (bar.isVoid()) return;
  paintMarks(p, bar, width);
  paintBarline(p, bar.left, 0, +1);
  paintBarline(p, bar.right, width, -1);
  if (bar.meter) paintMeter(p, *bar.meter, 0);
  if (bar.simile != PrintSimile::none) {
    // The sign is centred in the room the meter leaves. chartPrintRows starts the chord cells at
    // the same offset, so the two have to change together.
    const double left = bar.meter ? PRINT_METER_ROOM : 0;
    paintSimile(p, left, width - left, bar.simile);
  }
  for (const PrintCell& cell : bar.cells) paintChord(p, cell);
}

Barline leftLine(const ChartMeasure& m) {
  switch (m.open) {
    case charts::BarLine::repeat: return Barline::repeatOpen;
    case charts::BarLine::doubleBar: return Barline::doubleOpen;
    default: return Barline::plain;
  }
}

// Without a special closing line the right edge is left to the next bar's left line, which falls
// in the same place. The last bar of a row has no such neighbour, so it gets a plain line.
Barline rightLine(const ChartMeasure& m, bool lastOfRow) {
  if (m.close) {
    switch (*m.close) {
      case charts::BarLine::repeat: return Barline::repeatClose;
      case charts::BarLine::finalBar: return Barline::finalBar;
      case charts::BarLine::doubleBar: return Barline::doubleClose;
      case charts::BarLine::plain: break;
    }
  }
  return lastOfRow ? Barline::plain : Barline::none;
}

}  // namespace

QString chartPrintSubtitle(const ChartPrintInput& in) {
  QStringList parts;
  if (!in.composer.trimmed().isEmpty()) parts << in.composer.trimmed();
  if (!in.keyLabel.trimmed().isEmpty()) parts << QStringLiteral("Key: ") + in.keyLabel.trimmed();
  if (!in.styleLabel.trimmed().isEmpty()) parts << in.styleLabel.trimmed();
  if (std::isfinite(in.bpm) && in.bpm > 0) parts << QStringLiteral("♩ = ") + QString::number(std::lround(in.bpm));
  return parts.join(QStringLiteral("   ·   "));
}

// Reads the upper number, so 6/8 gives 6. Text in another form, zero, numbers above 32 and digit
// runs too long for toInt all fall back to 4.
int printBeatsPerBar(const QString& timeSig) {
  static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*/\\s*(\\d+)\\s*$"));
  const auto m = form.match(timeSig);
  if (!m.hasMatch()) return 4;
  const int n = m.captured(1).toInt();
  return n > 0 && n <= 32 ? n : 4;
}

// A chord weighs the eighths until the next chord, and the last one runs to the bar's end at twice
// the beats. With 4 beats and chords at 0 and 6 the weights are 6 and 2. Positions that are
// missing, differ in count or do not strictly rise leave equal weights.
std::vector<double> printCellWeights(const ChartMeasure& m, int beatsPerBar) {
  const std::size_t n = m.chords.size();
  std::vector<double> out(n, 1.0);
  if (!m.eighths || m.eighths->size() != n || n == 0) return out;
  const auto& pos = *m.eighths;
  for (std::size_t k = 1; k < n; ++k)
    if (pos[k] <= pos[k - 1]) return out;
  for (std::size_t k = 0; k < n; ++k) {
    const double next = k + 1 < n ? pos[k + 1] : 2.0 * beatsPerBar;
    out[k] = std::max(0.25, next - pos[k]);
  }
  return out;
}

double printChordSize(const MeasureChord& chord, double cellWidth) {
  const double head = chord.head.size(), tail = chord.tail.size(), bass = chord.bass.size();
  // n estimates the chord's width per unit of size from its character counts, with one extra
  // character for the slash before a bass. One head and two tail characters give 1.05 * (0.75 +
  // 1.08), about 1.92, so a room of 40 allows a size of about 20.8 before the clamp.
  const double n = 1.05 * (0.75 * head + 0.75 * tail * 0.72 + (chord.bass.isEmpty() ? 0 : 0.75 * (1 + bass) * 0.8));
  if (n <= 0) return PRINT_CHORD_MAX;
  const double room = std::max(6.0, cellWidth - PRINT_CELL_PAD_LEFT - PRINT_CELL_PAD_RIGHT);
  return std::clamp(room / n, PRINT_CHORD_MIN, PRINT_CHORD_MAX);
}

double printBarWidth(const Paper& paper) { return contentWidth(paper) / PRINT_BARS_PER_ROW; }

std::vector<PrintRow> chartPrintRows(const ChartPrintInput& in) {
  const Paper& paper = paperById(in.paper);
  const double barW = printBarWidth(paper);
  const auto& measures = in.measures;
  std::vector<std::optional<charts::EndingGroup>> endingOf(measures.size());
  for (const charts::EndingGroup& g : charts::endingGroups(measures))
    for (int i = std::max(0, g.start); i <= g.end && i < static_cast<int>(measures.size()); ++i) endingOf[static_cast<std::size_t>(i)] = g;

  std::vector<PrintRow> rows;
  int beats = printBeatsPerBar(in.timeSig);
  for (std::size_t i = 0; i < measures.size(); ++i) {
    if (i % PRINT_BARS_PER_ROW == 0) rows.emplace_back();
    const ChartMeasure& m = measures[i];
    PrintBar bar;
    bar.measure = static_cast<int>(i);
    const bool lastOfRow = i % PRINT_BARS_PER_ROW == PRINT_BARS_PER_ROW - 1 || i + 1 == measures.size();
    bar.left = leftLine(m);
    bar.right = rightLine(m, lastOfRow);
    // The new meter has to reach beats before the cell weights are worked out below, and it holds
    // until another measure changes it.
    if (m.timeSig) {
      bar.meter = *m.timeSig;
      beats = printBeatsPerBar(*m.timeSig);
    }
    bar.beatsPerBar = beats;
    bar.section = m.section;
    if (const auto& g = endingOf[i]) bar.ending = PrintEnding{g->label, g->start == static_cast<int>(i), g->closeEnd && g->end == static_cast<int>(i)};
    bar.signs = charts::signItems(m);
    if (m.repeatCovered) {
      // The second bar under a two-bar repeat sign stays empty.
    } else if (m.chords.empty() || m.repeatBars) {
      // A bar without chords also prints as a one-bar repeat, and a bar marked as a repeat shows
      // the sign even if it has chords.
      bar.simile = m.repeatBars && *m.repeatBars == 2 ? PrintSimile::twoBar : PrintSimile::oneBar;
    } else {
      const double room = std::max(24.0, bar.meter ? barW - PRINT_METER_ROOM : barW);
      const auto weights = printCellWeights(m, beats);
      double total = 0;
      for (double w : weights) total += w;
      double x = bar.meter ? PRINT_METER_ROOM : 0;
      for (std::size_t k = 0; k < m.chords.size(); ++k) {
        PrintCell c;
        c.x = x;
        // total is above zero here, as there is at least one chord and no weight is below 0.25. A
        // room of 120 with weights 6 and 2 gives cells of 90 and 30.
        c.width = room * weights[k] / total;
        c.chord = m.chords[k];
        c.size = printChordSize(c.chord, c.width);
        // A fitted size at or above the threshold is replaced by the maximum, so a chord is
        // printed smaller only when it falls below that threshold.
        c.explicitSize = c.size < PRINT_CHORD_EXPLICIT_BELOW;
        if (!c.explicitSize) c.size = PRINT_CHORD_MAX;
        x += c.width;
        bar.cells.push_back(std::move(c));
      }
    }
    rows.back().bars.push_back(std::move(bar));
  }
  if (!rows.empty())
    while (rows.back().bars.size() < static_cast<std::size_t>(PRINT_BARS_PER_ROW)) rows.back().bars.push_back(PrintBar{});
  return rows;
}

PrintDocument irealPrintDocument(const ChartPrintInput& in) {
  const Paper& paper = paperById(in.paper);
  const double barW = printBarWidth(paper);
  QStringList families{chartview::chartFontFamily()};
  families << printTextFamilies();
  SheetBuilder sheet(in.title, paper);
  sheet.head(in.title, chartPrintSubtitle(in), families);
  for (PrintRow& row : chartPrintRows(in)) {
    // The callback owns its row and a copy of the bar width, since it can be run after the row
    // list is gone. paintBar draws from x = 0, so the painter is moved for each bar inside its own
    // save and restore.
    sheet.block(PrintBlock::Kind::row, PRINT_BAR_HEIGHT, [row = std::move(row), barW](QPainter& p) {
      p.save();
      p.setRenderHint(QPainter::Antialiasing, true);
      for (std::size_t b = 0; b < row.bars.size(); ++b) {
        p.save();
        p.translate(barW * static_cast<double>(b), 0);
        paintBar(p, row.bars[b], barW);
        p.restore();
      }
      p.restore();
    });
  }
  return sheet.finish();
}

}  // namespace tq::scoreprint
