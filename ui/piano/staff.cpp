/*
 * Lays a chord history out as staff lines, glyphs and octave marks, and paints the result. The
 * layout turns the history into a row of chords and clef changes, keeps the newest part that fits,
 * then walks it from left to right placing notes. It is a pure function of its arguments, so the
 * item runs it twice: once for its implicit height, and again when painting. Glyph widths used for
 * spacing and the painted glyphs come from the same table and heights, so the two must change
 * together.
 */
#include "piano/staff.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "kit/music_glyphs.h"

namespace tq::piano {
namespace {

// Positions count diatonic steps, with C4 at 28: the bottom line is E4 (30) or G2 (18), and the
// clef's reference line G4 (32) or F3 (24). y falls as pitch rises, 5.5 px a step. With top 49 the
// bottom line is at 93 and G4 at 93 - 11 = 82.
struct Staff {
  Clef clef;
  double top;  // y of the top line
  double bottom() const { return top + 4 * kLineGap; }
  int bottomIndex() const { return clef == Clef::treble ? 30 : 18; }
  int referenceIndex() const { return clef == Clef::treble ? 32 : 24; }
  double y(int index) const { return bottom() - kStep * (index - bottomIndex()); }
};

// One slot in the row: a chord, or a clef change standing before the chord with that index.
// `which` is the clef in force there.
struct Item {
  bool clef;
  Clef which;
  std::size_t chord;
  double width;
};

double meanOf(const std::vector<int>& chord) {
  // 60 for an empty chord lies where neither clef changes, so an empty entry keeps the clef.
  return chord.empty() ? 60 : std::accumulate(chord.begin(), chord.end(), 0.0) / static_cast<double>(chord.size());
}
bool holdsBlack(const std::vector<int>& chord) { return std::any_of(chord.begin(), chord.end(), isBlackKey); }

}  // namespace

// A black key shares the step of the white key below it: 60 and 61 both give 28. For flats the
// caller asks for the note above instead.
int diatonicIndex(int note) {
  static const int steps[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const int octave = static_cast<int>(std::floor(note / 12.0)) - 1;
  return 7 * octave + steps[((note % 12) + 12) % 12];
}

StaffDrawing layoutStaff(const std::vector<std::vector<int>>& history, Accidental accidental, bool grand, double width,
                         const StaffMetrics& m) {
  StaffDrawing d;
  auto clefWidth = [&](Clef c) { return (c == Clef::treble ? m.gClefWidth : m.fClefWidth) + kClefPad; };
  auto eventWidth = [&](const std::vector<int>& chord) { return kEventWidth + (holdsBlack(chord) ? kAccidentalRoom : 0); };
  const double grandClefWidth = std::max(m.gClefWidth, m.fClefWidth) + kClefPad;

  std::vector<Item> items;
  Clef current = Clef::treble;
  for (std::size_t i = 0; i < history.size(); ++i) {
    const double mean = meanOf(history[i]);
    // Between 52 and 60 the clef stays as it is, so music around middle C does not flip it back
    // and forth. Means of 62, 55, 51, 58 and 61 give treble, treble, bass, bass, treble. The first
    // chord adds no clef slot; the leading clef is put in further down.
    if (!grand) {
      if (i == 0) {
        current = mean >= 56 ? Clef::treble : Clef::bass;
      } else if (current == Clef::treble && mean < 52) {
        current = Clef::bass;
        items.push_back({true, current, i, clefWidth(current)});
      } else if (current == Clef::bass && mean > 60) {
        current = Clef::treble;
        items.push_back({true, current, i, clefWidth(current)});
      }
    }
    items.push_back({false, current, i, eventWidth(history[i])});
  }

  // Leaves 8 px before the first slot and 11 px after the last. A grand staff's clefs are drawn
  // once, so their width comes off here.
  const double room = width - 8 - 11 - (grand ? grandClefWidth : 0);
  std::vector<Item> kept;
  double used = 0;
  // Walks back from the newest slot and stops at the first that does not fit, so the kept ones
  // have no gap.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (used + it->width > room) break;
    used += it->width;
    kept.insert(kept.begin(), *it);
  }
  if (!grand) {
    // The row must open with a clef, and making room for it may push out the oldest slots. At
    // width 300 the room is 281 and six plain chords take 257.4; a 30 px clef with its padding
    // adds 54.2, so one chord goes and 268.7 remains. If the removal uncovers a clef change, that
    // serves as the opening clef. The newest chord stays even if it is too wide.
    if (!kept.empty() && !kept.front().clef) {
      used += clefWidth(kept.front().which);
      while (used > room && kept.size() > 1) {
        used -= kept.front().width;
        kept.erase(kept.begin());
      }
      if (!kept.front().clef) kept.insert(kept.begin(), {true, kept.front().which, kept.front().chord, clefWidth(kept.front().which)});
    }
    // Without this the single staff below would have no front slot to take its clef from.
    if (kept.empty()) kept.push_back({true, Clef::treble, 0, clefWidth(Clef::treble)});
  }

  const Staff treble{Clef::treble, kTopMargin};
  const Staff bass{Clef::bass, grand ? kTopMargin + kGrandGap : kTopMargin};
  std::vector<Staff> staves;
  if (grand) staves = {treble, bass};
  else staves = {kept.front().which == Clef::treble ? treble : bass};
  d.height = staves.back().bottom() + kBottomMargin;
  for (const Staff& s : staves) {
    for (int k = 0; k < 5; ++k) d.lines.push_back({6, s.top + k * kLineGap, width - 6, s.top + k * kLineGap, StaffLine::Kind::staff});
  }
  if (grand) d.lines.push_back({6, treble.top, 6, bass.bottom(), StaffLine::Kind::join});

  double x = 8;
  if (grand) {
    d.glyphs.push_back({StaffGlyph::Kind::gClef, x, treble.y(treble.referenceIndex())});
    d.glyphs.push_back({StaffGlyph::Kind::fClef, x, bass.y(bass.referenceIndex())});
    x += grandClefWidth;
  }
  const std::size_t newest = history.empty() ? 0 : history.size() - 1;
  Clef drawnClef = staves.front().clef;
  for (const Item& item : kept) {
    if (item.clef) {
      drawnClef = item.which;
      const Staff s = drawnClef == Clef::treble ? treble : Staff{Clef::bass, kTopMargin};
      d.glyphs.push_back({drawnClef == Clef::treble ? StaffGlyph::Kind::gClef : StaffGlyph::Kind::fClef, x,
                          s.y(s.referenceIndex())});
      x += item.width;
      continue;
    }
    const auto& chord = history[item.chord];
    // The whole chord moves right if one of its notes is black, which keeps the noteheads in one
    // column.
    const double noteX = x + (holdsBlack(chord) ? kAccidentalRoom : 0);
    for (const Staff& staff : staves) {
      const Staff s = grand ? staff : (item.which == Clef::treble ? treble : Staff{Clef::bass, kTopMargin});
      std::vector<int> notes;
      for (int n : chord) {
        // The grand staff splits at middle C: 60 and above go to the treble, the rest to the bass.
        if (!grand || (s.clef == Clef::treble) == (n >= 60)) notes.push_back(n);
      }
      if (notes.empty()) continue;
      // These are y values, so the highest note has the smallest one.
      double highest = 1e9, lowest = -1e9;
      bool octaveUp = false, octaveDown = false;
      for (int n : notes) {
        int written = n;
        // Very high or low notes are written an octave nearer the staff, and the mark says so: 84
        // is written as 72, with 8va.
        if (s.clef == Clef::treble && n >= 84) {
          written -= 12;
          octaveUp = true;
        }
        if (s.clef == Clef::bass && n < 28) {
          written += 12;
          octaveDown = true;
        }
        const bool black = isBlackKey(written);
        // A flat sits on the step of the white key above: 61 is drawn at 28 as a sharp but at 29
        // as a flat.
        const int index = black && accidental == Accidental::flat ? diatonicIndex(written + 1) : diatonicIndex(written);
        const double y = s.y(index);
        highest = std::min(highest, y);
        lowest = std::max(lowest, y);
        d.glyphs.push_back({StaffGlyph::Kind::notehead, noteX, y, item.chord == newest});
        if (black) {
          d.glyphs.push_back({accidental == Accidental::flat ? StaffGlyph::Kind::flat : StaffGlyph::Kind::sharp,
                              noteX - 15.4, y, item.chord == newest});
        }
        const double l1 = noteX - 0.45 * m.noteheadWidth, l2 = noteX + 1.45 * m.noteheadWidth;
        // Lines fall on every second step outside the staff. In the treble, middle C (28) gets one
        // line and D4 (29) none; above, the first comes at 40, A5.
        for (int k = s.bottomIndex() - 2; k >= index; k -= 2) d.lines.push_back({l1, s.y(k), l2, s.y(k), StaffLine::Kind::ledger});
        for (int k = s.bottomIndex() + 10; k <= index; k += 2) d.lines.push_back({l1, s.y(k), l2, s.y(k), StaffLine::Kind::ledger});
      }
      // The mark clears both the staff and the outermost note, whichever reaches further.
      if (octaveUp) d.marks.push_back({true, noteX - 11, std::min(s.top - 11, highest - 13.2)});
      if (octaveDown) d.marks.push_back({false, noteX - 11, std::max(s.bottom() + 26.4, lowest + 24.2)});
    }
    x += item.width;
  }
  return d;
}

namespace {

// The glyphs of the kit's music table and the heights they are drawn at.
struct GlyphStyle {
  QString name;
  double heightPx;
};
GlyphStyle styleOf(StaffGlyph::Kind k) {
  switch (k) {
    case StaffGlyph::Kind::gClef: return {QStringLiteral("gClef"), 83.6};
    case StaffGlyph::Kind::fClef: return {QStringLiteral("fClef"), 47.52};
    case StaffGlyph::Kind::notehead: return {QStringLiteral("noteheadBlack"), 12.65};
    case StaffGlyph::Kind::sharp: return {QStringLiteral("sharp"), 28.6};
    case StaffGlyph::Kind::flat: return {QStringLiteral("flat"), 28.6};
  }
  return {QStringLiteral("noteheadBlack"), 12.65};
}

// Scales the table's width by the drawn height. A missing glyph counts as 0 wide, and painting
// skips it too.
double glyphWidth(StaffGlyph::Kind k) {
  const GlyphStyle g = styleOf(k);
  const kit::GlyphRecord* r = kit::findGlyph(g.name);
  return r && r->h > 0 ? r->w * g.heightPx / r->h : 0;
}

}  // namespace

const StaffMetrics& staffMetrics() {
  static const StaffMetrics metrics{glyphWidth(StaffGlyph::Kind::gClef), glyphWidth(StaffGlyph::Kind::fClef),
                                    glyphWidth(StaffGlyph::Kind::notehead)};
  return metrics;
}

PianoStaffItem::PianoStaffItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // Only the width matters to the layout, so a change of height needs no new one.
  connect(this, &QQuickItem::widthChanged, this, &PianoStaffItem::relayout);
  connect(this, &PianoStaffItem::colorsChanged, this, [this] { update(); });
  relayout();
}

void PianoStaffItem::setHistory(const QVariantList& h) {
  historyVariant_ = h;
  history_.clear();
  for (const QVariant& chord : h) {
    std::vector<int> notes;
    for (const QVariant& n : chord.toList()) notes.push_back(n.toInt());
    history_.push_back(std::move(notes));
  }
  emit historyChanged();
  relayout();
}

void PianoStaffItem::setAccidental(const QString& a) {
  const Accidental next = a == "flat" ? Accidental::flat : Accidental::sharp;
  if (next == accidental_) return;
  accidental_ = next;
  emit accidentalChanged();
  relayout();
}

void PianoStaffItem::setGrand(bool g) {
  if (g == grand_) return;
  grand_ = g;
  emit grandChanged();
  relayout();
}

void PianoStaffItem::relayout() {
  // Only the height is kept; `paint` must lay out from the same four values, or the drawing would
  // not match it.
  const StaffDrawing d = layoutStaff(history_, accidental_, grand_, width());
  setImplicitHeight(d.height);
  update();
}

void PianoStaffItem::paint(QPainter* p) {
  const StaffDrawing d = layoutStaff(history_, accidental_, grand_, width());
  p->setRenderHint(QPainter::Antialiasing);
  for (const StaffLine& l : d.lines) {
    const bool ledger = l.kind == StaffLine::Kind::ledger;
    p->setPen(QPen(ledger ? dim_ : QColor("#3A3A42"), ledger ? 1.4 : 1.2));
    p->drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
  }
  for (const StaffGlyph& g : d.glyphs) {
    const GlyphStyle style = styleOf(g.kind);
    const kit::GlyphRecord* r = kit::findGlyph(style.name);
    if (!r || r->h <= 0) continue;
    const bool clef = g.kind == StaffGlyph::Kind::gClef || g.kind == StaffGlyph::Kind::fClef;
    // The glyph's baseline sits on its reference point.
    const double scale = style.heightPx / r->h;
    p->save();
    // Moved before scaling, so the offset is in item pixels; `bl` is used as a share of the drawn
    // height.
    p->translate(g.x, g.y - r->bl * style.heightPx);
    p->scale(scale, scale);
    p->fillPath(kit::glyphPath(style.name), clef ? text_ : g.newest ? primary_ : text_);
    p->restore();
  }
  QFont markFont = p->font();
  markFont.setFamily(QString());
  markFont.setPixelSize(13);
  markFont.setItalic(true);
  markFont.setBold(true);
  p->setFont(markFont);
  p->setPen(dim_);
  // The point given to drawText is the left end of the text's baseline, not its top corner.
  for (const StaffMark& m : d.marks) p->drawText(QPointF(m.x, m.y), m.above ? "8va" : "8vb");
}

}  // namespace tq::piano
