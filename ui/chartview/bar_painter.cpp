/*
 * Paints one bar of a chart from a layout worked out beforehand, taking positions from BarLayout
 * and highlight state from BarPaint. paintBar lays down the washes and grid first, then the
 * barlines, chords and smaller marks, so that later items cover earlier ones. Text goes through
 * drawJazzText, which swaps the delta character for an outline glyph and uses the family that
 * installChartFont stores on first use. The factor s scales strokes, gaps and text together.
 */
#include "chartview/bar_painter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "assets/app_assets.h"
#include "kit/music_glyphs.h"

namespace tq::chartview {

using namespace tq::charts;

namespace {

// A function-local static is built on first use, so the font installer can write to it whatever
// the start-up order. It stays empty until an install succeeds, and chartFontFamily tests for
// that.
QString& installedFamily() {
  static QString family;
  return family;
}

// Qt rejects pixel sizes of zero or less, hence the floor of 1. The size is rounded to a whole
// pixel, so 13.4 and 13 give the same font while the positions around the text stay fractional.
QFont jazzFont(double size) {
  QFont out(chartFontFamily());
  out.setStyleStrategy(QFont::PreferAntialias);
  out.setHintingPreference(QFont::PreferNoHinting);
  out.setPixelSize(std::max(1, int(std::lround(size))));
  return out;
}

// The delta's glyph takes most of its advance, with a little side bearing on both sides.
constexpr double DELTA_INK_SHARE = 0.84;

// Scales the glyph so that its ink fills DELTA_INK_SHARE of the advance, then centres it: an
// advance of 50 gives 42 of ink and 4 free on each side. A missing or zero-width glyph draws
// nothing, yet the caller still moves on by the full advance.
void drawDelta(QPainter& p, double x, double baseline, double size, const QColor& color) {
  const kit::GlyphRecord* g = kit::findGlyph(QStringLiteral("majorSeventh"));
  if (!g || g->w <= 0) return;
  const double advance = JAZZ_DELTA_ADVANCE * size;
  const double k = advance * DELTA_INK_SHARE / g->w;
  const double left = x + (advance - g->w * k) / 2;
  // Here bl acts as the share of the glyph's height that lies above the baseline.
  const double top = baseline - g->bl * g->h * k;
  p.save();
  p.translate(left, top);
  p.scale(k, k);
  p.fillPath(kit::glyphPath(QStringLiteral("majorSeventh")), color);
  p.restore();
}

void fillBox(QPainter& p, const QRectF& r, const QColor& c) {
  if (r.width() > 0 && r.height() > 0) p.fillRect(r, c);
}

// Builds the barline from the left edge of the box, with x moving right after each part. The lower
// limits keep strokes visible at small scales; at s = 2 they are 3 and 8 wide with a gap of 5.
void drawStrokes(QPainter& p, Barline kind, const QRectF& box, bool leftSide, double s) {
  const double thin = std::max(1.0, 1.5 * s), thick = std::max(1.5, 4 * s), gap = 2.5 * s;
  const double top = box.top(), h = box.height();
  double x = box.left();
  auto stroke = [&](double w) {
    fillBox(p, QRectF(x, top, w, h), INK);
    x += w;
  };
  // The pair sits evenly around the middle of the bar height. At s = 1 each dot is 4 across, its
  // centre is 6 above or below the middle, and the pair uses 8 of width.
  auto dots = [&] {
    const double d = std::max(2.0, 4 * s);
    const double cx = x + 4 * s, mid = top + h / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    for (double dy : {-(4 * s + d / 2), 4 * s + d / 2}) p.drawEllipse(QPointF(cx, mid + dy), d / 2, d / 2);
    x += 8 * s;
  };
  switch (kind) {
    case Barline::none: break;
    case Barline::plain: stroke(thin); break;
    case Barline::repeatOpen:
      // The comma operator runs these from left to right, so the written order is the order on the
      // page; repeatClose mirrors it.
      stroke(thick), x += gap, stroke(thin), dots();
      break;
    case Barline::repeatClose:
      dots(), stroke(thin), x += gap, stroke(thick);
      break;
    case Barline::finalBar:
      stroke(thin), x += gap, stroke(thick);
      break;
    case Barline::doubleOpen:
    case Barline::doubleClose:
      stroke(thin), x += gap, stroke(thin);
      break;
  }
  (void)leftSide;
}

void drawChord(QPainter& p, const MeasureChord& chord, const PlacedChord& placed, double size) {
  const ChordGlyphs g = chordGlyphs(chord);
  p.save();
  // Cuts a chord that is too wide at its own box, while a full text size above and below stays
  // open for tall parts. The clip ends with the restore at the bottom.
  p.setClipRect(QRectF(placed.box.left(), placed.box.top() - size, std::max(placed.box.width(), 0.0) + 0.5,
                       placed.box.height() + 2 * size));
  const QFontMetricsF head(jazzFont(size));
  const double boxH = chordHeight(chord, size);
  // Centres the head's text line in the chord's height. With boxH 40, ascent 24 and descent 8,
  // there is 4 of space above and the baseline falls 28 below the top.
  const double baseline = placed.box.top() + (boxH - (head.ascent() + head.descent())) / 2 + head.ascent();
  double x = placed.box.left();
  x += drawJazzText(p, g.head, x, baseline, size, INK);
  if (!g.tail.isEmpty()) {
    x += CHORD_PART_GAP * size;
    const QFontMetricsF tail(jazzFont(TAIL_SCALE * size));
    // The tail hangs from the top of the head's line instead of sharing its baseline, which raises
    // the smaller text.
    const double tailTop = baseline - head.ascent() + 0.06 * size;
    x += drawJazzText(p, g.tail, x, tailTop + tail.ascent(), TAIL_SCALE * size, INK);
  }
  if (!g.stacked.isEmpty()) {
    x += CHORD_PART_GAP * size;
    const QFontMetricsF alt(jazzFont(STACK_SCALE * size));
    // Stacked lines share one left edge, so x may move only after the loop, by the widest of them;
    // otherwise the bass would run into the stack.
    double widest = 0;
    double lineTop = placed.box.top() + 0.04 * size;
    for (const QString& a : g.stacked) {
      widest = std::max(widest, drawJazzText(p, a, x, lineTop + alt.ascent(), STACK_SCALE * size, INK));
      lineTop += STACK_LINE * size;
    }
    x += widest;
  }
  if (!g.bass.isEmpty()) drawJazzText(p, u'/' + g.bass, x, baseline, BASS_SCALE * size, SECOND_INK);
  p.restore();
}

// Draws a slash leaning 20 degrees from the vertical with a dot on either side. The centre is
// chosen so that the lower end of the slash stands 10 * s * scale above the bottom of the box.
void drawSimile(QPainter& p, const QRectF& box, double s, double scale, const QColor& color) {
  const double a = 20 * std::numbers::pi / 180;
  const double slashH = 26 * s * std::cos(a) * scale;
  const double cx = box.center().x(), cy = box.bottom() - (20 * s * scale + slashH) / 2;
  p.save();
  p.setPen(QPen(color, 4 * s * scale, Qt::SolidLine, Qt::FlatCap));
  const double dx = std::tan(a) * slashH / 2;
  p.drawLine(QPointF(cx - dx, cy + slashH / 2), QPointF(cx + dx, cy - slashH / 2));
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const double r = 2.5 * s * scale;
  p.drawEllipse(QPointF(cx - dx - 6 * s * scale, cy - slashH / 4), r, r);
  p.drawEllipse(QPointF(cx + dx + 6 * s * scale, cy + slashH / 4), r, r);
  p.restore();
}

}  // namespace

// Installs the font on demand, so callers need no set-up step, and falls back to Georgia when the
// install failed.
QString chartFontFamily() {
  installChartFont();
  const QString& family = installedFamily();
  return family.isEmpty() ? QStringLiteral("Georgia") : family;
}

// The static initialiser runs once, and its result is kept for later calls. A failure is
// remembered as well, so the font is not tried again in the same run.
bool installChartFont() {
  static const bool installed = [] {
    auto families = assets::installAppFont("/assets/fonts/MuseJazzText.otf");
    if (!families || families->isEmpty()) return false;
    installedFamily() = families->front();
    return true;
  }();
  return installed;
}

// Draws plain characters in runs and returns the total advance, which callers add to their own x.
// "CΔ7" becomes the run "C", the delta outline, then the run "7".
double drawJazzText(QPainter& p, const QString& text, double x, double baseline, double size, const QColor& color) {
  const QFont font = jazzFont(size);
  p.setFont(font);
  p.setPen(color);
  const double start = x;
  QString run;
  auto flush = [&] {
    if (run.isEmpty()) return;
    p.drawText(QPointF(x, baseline), run);
    x += jazzTextWidth(run, size);
    run.clear();
  };
  for (char32_t cp : text.toUcs4()) {
    if (cp == U'Δ') {
      // The pending run must be drawn first, because flush also moves x to where the delta starts.
      flush();
      drawDelta(p, x, baseline, size, color);
      x += JAZZ_DELTA_ADVANCE * size;
    } else {
      run += QString::fromUcs4(&cp, 1);
    }
  }
  flush();
  return x - start;
}

void paintTimeSig(QPainter& p, const QString& meter, const QRectF& box, double s) {
  const TimeSig sig = parseTimeSig(meter);
  const double size = TS_DIGIT_SIZE * s, line = TS_DIGIT_LINE * s;
  const QFontMetricsF fm(jazzFont(size));
  // Two lines of equal height meet at the centre of the box, the upper number above it and the
  // lower one below.
  const double top = box.center().y() - line;
  int row = 0;
  for (int n : {sig.num, sig.den}) {
    const QString text = QString::number(n);
    const double w = jazzTextWidth(text, size);
    const double baseline = top + row * line + (line - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
    drawJazzText(p, text, box.center().x() - w / 2, baseline, size, INK);
    ++row;
  }
}

void paintBar(QPainter& p, const ChartMeasure& m, const BarLayout& L, const BarPaint& paint, double s) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  // The bar's own left edge is x = 0, so the right edge of the last barline box is also its width.
  const double W = L.rightBarBox.right(), H = paint.rowHeight;
  if (paint.inLoop) fillBox(p, QRectF(0, 4, W, H - 8), LOOP_WASH);
  if (paint.current) {
    p.setPen(Qt::NoPen);
    p.setBrush(CURRENT_BAR);
    p.drawRoundedRect(QRectF(2, 4, W - 4, H - 8), 6 * s, 6 * s);
  }
  if (paint.slotGrid && L.field.measured && paint.eighths > 0) {
    const double slot = L.field.width / paint.eighths;
    const double width = std::max(1.0, s);
    // Starts at 1 and stops before eighths, so only inner boundaries get a line: 8 eighths give 7
    // lines, each centred on its boundary.
    for (int e = 1; e < paint.eighths; ++e) {
      const bool beat = std::find(paint.beatEighths.begin(), paint.beatEighths.end(), e) != paint.beatEighths.end();
      fillBox(p, QRectF(L.field.leftMargin + e * slot - width / 2, 10 * s, width, H - 20 * s), beat ? GRID_BEAT_LINE : GRID_LINE);
    }
  }
  // A negative cursorEighth means no cursor, and the test on eighths guards the division below.
  if (paint.cursorEighth >= 0 && L.field.measured && paint.eighths > 0) {
    const double slot = L.field.width / paint.eighths;
    const QRectF cell(L.field.leftMargin + paint.cursorEighth * slot, 6 * s, slot, H - 12 * s);
    p.setBrush(CURSOR_FILL);
    p.setPen(QPen(ACCENT, std::max(1.0, 1.5 * s)));
    p.drawRoundedRect(cell, 4 * s, 4 * s);
  }
  drawStrokes(p, L.left, L.leftBarBox, true, s);
  drawStrokes(p, L.right, L.rightBarBox, false, s);
  if (L.field.timeSigBlock > 0 && m.timeSig) paintTimeSig(p, *m.timeSig, L.timeSig, s);
  // Stops at the shorter of the two lists, so a layout that does not match the measure cannot
  // cause a read past the end.
  for (size_t k = 0; k < L.chords.size() && k < m.chords.size(); ++k) drawChord(p, m.chords[k], L.chords[k], L.chordSize);

  if (L.endingLabel) {
    const QFontMetricsF fm(jazzFont(ENDING_TEXT_SIZE * s));
    drawJazzText(p, L.endingText, L.endingLabel->left(), L.endingLabel->top() + fm.ascent(), ENDING_TEXT_SIZE * s,
                 SECOND_INK);
  }
  for (const QRectF& r : L.endingLines) fillBox(p, r, SECOND_INK);
  for (const QRectF& r : L.endingTicks) fillBox(p, r, SECOND_INK);
  if (L.section && m.section) {
    const double border = std::max(1.0, SECTION_BORDER * s);
    p.setPen(QPen(INK, border));
    p.setBrush(PAGE_COLOR);
    // The pen is centred on the rectangle's edge, so half a border is taken off each side to keep
    // the stroke inside the box.
    p.drawRect(L.section->adjusted(border / 2, border / 2, -border / 2, -border / 2));
    const double size = SECTION_LETTER_SIZE * s * L.sectionScale;
    const QFontMetricsF fm(jazzFont(size));
    const double w = jazzTextWidth(*m.section, size);
    drawJazzText(p, *m.section, L.section->center().x() - w / 2,
                 L.section->center().y() - (fm.ascent() + fm.descent()) / 2 + fm.ascent(), size, INK);
  }
  if (L.signGroup) {
    double x = L.signGroup->left();
    for (const SignItem& item : L.signs) {
      const double size = signItemSize(item, s, L.signScale, L.signWordScale);
      const double baseline = L.signGroup->bottom() - 0.2 * size;
      x += drawJazzText(p, item.text, x, baseline, size, item.glyph ? INK : SECOND_INK);
      x += SIGN_GAP * s * L.signScale;
    }
  }
  if (L.barNumber) {
    p.setOpacity(0.55);
    const QFontMetricsF fm(jazzFont(BAR_NUM_SIZE * s));
    drawJazzText(p, L.barNumberText, L.barNumber->left(), L.barNumber->top() + fm.ascent(), BAR_NUM_SIZE * s, SECOND_INK);
    // Full opacity has to return here, as the repeat signs below use the same painter.
    p.setOpacity(1);
  }
  if (L.simile) drawSimile(p, *L.simile, s, L.simileScale, SECOND_INK);
  if (L.twoBarRepeat) {
    const double k = L.twoBarScale;
    // Keeps the top 15 * s * k of the box free for the digit, which is drawn at size 14 * s * k.
    const QRectF sign(L.twoBarRepeat->left(), L.twoBarRepeat->top() + 15 * s * k, L.twoBarRepeat->width(),
                      L.twoBarRepeat->height() - 15 * s * k);
    drawSimile(p, sign, s, k, SECOND_INK);
    const double size = 14 * s * k;
    drawJazzText(p, QStringLiteral("2"), L.twoBarRepeat->center().x() - jazzTextWidth("2", size) / 2,
                 L.twoBarRepeat->top() + size, size, SECOND_INK);
  }
  p.restore();
}

}  // namespace tq::chartview
