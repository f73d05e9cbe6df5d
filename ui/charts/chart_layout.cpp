/*
 * Computes where the parts of a chart bar go, as plain numbers and rectangles, without drawing or
 * asking a font engine. chartChordSizing looks at a whole list of bars and picks one chord size
 * for them, together with which bars place chords at their beat positions. barLayout then takes
 * one bar with a wanted size, shrinks the chords further if they do not fit, and places the other
 * marks around them. Both measure through barField, chordWidth and the eighth-group helpers, so a
 * change to one of these shifts the sizing and the placing together.
 */
#include "charts/chart_layout.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq::charts {

namespace {

// MuseJazzText's advance widths in font units (1000 per em) for printable ASCII, 32 to 126.
constexpr int JAZZ_ASCII_ADVANCE[95] = {
    239, 202, 256, 738, 438, 610, 603, 200, 220, 261, 389, 368, 197, 448, 223, 450, 537, 265, 469, 386,
    457, 367, 440, 435, 361, 412, 255, 255, 606, 424, 607, 568, 689, 624, 479, 621, 503, 581, 535, 674,
    567, 481, 549, 534, 473, 736, 611, 524, 510, 527, 530, 456, 616, 494, 526, 892, 536, 457, 617, 310,
    656, 310, 365, 441, 200, 474, 515, 418, 434, 363, 472, 468, 415, 238, 293, 443, 201, 667, 431, 395,
    544, 482, 433, 388, 427, 418, 405, 613, 445, 442, 438, 332, 148, 332, 533,
};

struct JazzExtra {
  char32_t codePoint;
  int advance;
};
constexpr JazzExtra JAZZ_EXTRA_ADVANCE[] = {
    {U'°', 266}, {U'×', 385}, {U'ø', 385}, {U'♭', 333}, {U'♯', 467}, {U'\U0001D10B', 627}, {U'\U0001D10C', 801},
};

// Strokes have a floor so that they stay visible at small scales: at s = 0.5 the thin line would
// be 0.75 and becomes 1, while the thick one is 2.
double thinLine(double s) { return std::max(1.0, 1.5 * s); }
double thickLine(double s) { return std::max(1.5, 4 * s); }

bool hasTimeSigInside(const ChartMeasure& measure, bool timeSigOutside) {
  return measure.timeSig.has_value() && !timeSigOutside;
}

// Width of a chord at size 1 per part, so sizes scale it linearly.
double chordUnitWidth(const MeasureChord& chord) { return chordWidth(chord, 1); }

struct Group {
  int eighth = 0;
  std::vector<int> chords;
};

// Merges neighbours with the same eighth, so the input should be in order. {0, 0, 4} gives one
// group with chords 0 and 1 and another with chord 2; {0, 4, 0} would give three groups.
std::vector<Group> eighthGroups(const std::vector<int>& eighths) {
  std::vector<Group> groups;
  for (size_t k = 0; k < eighths.size(); ++k) {
    if (groups.empty() || groups.back().eighth != eighths[k]) groups.push_back(Group{eighths[k], {}});
    groups.back().chords.push_back(static_cast<int>(k));
  }
  return groups;
}

// In a measured bar the gaps together take at most half the field, so chords keep some room. With
// a field of 60 and four chords, each gap is at most 60 / 2 / 3 = 10.
double chordGapFor(const BarField& field, size_t chords, double s) {
  if (field.measured && chords > 1) {
    return std::min(CHORD_GAP * s, field.width / 2 / static_cast<double>(chords - 1));
  }
  return CHORD_GAP * s;
}

// Room of each eighth group, and the group list, for a bar drawn at positions.
std::vector<double> groupRooms(const std::vector<Group>& groups, const BarField& field, double barW, int eighths,
                               double gap, double s) {
  // A group's room runs to the start of the next group, less one gap. With a field of 160, 8
  // eighths and a gap of 4, a group at 0 followed by one at 4 gets 4 * 20 - 4 = 76.
  std::vector<double> rooms;
  const double per = field.width / std::max(1, eighths);
  for (size_t g = 0; g < groups.size(); ++g) {
    const int a = groups[g].eighth;
    const bool last = g + 1 == groups.size();
    const int b = last ? eighths : groups[g + 1].eighth;
    double room = (b - a) * per - gap;
    if (last) {
      // Nothing follows the last group, so for sizing it may also use the right margin.
      room += field.rightMargin + field.rightBar + GLYPH_CLEAR * s;
      const double idealLeft = field.leftMargin + a * per;
      // Limits that extra room to the bar's own right edge plus one thin line. The gap is added
      // because tightestSlot takes it off again.
      room = std::min(room, barW + thinLine(s) + gap - idealLeft);
    }
    rooms.push_back(std::max(0.0, room));
  }
  return rooms;
}

// Chords of one group share its room equally, each giving up a gap; the smallest result limits the
// size for the whole bar. Without groups the result is infinity, which means no limit.
double tightestSlot(const std::vector<Group>& groups, const std::vector<double>& rooms, double gap) {
  double tightest = std::numeric_limits<double>::infinity();
  for (size_t g = 0; g < groups.size(); ++g) {
    tightest = std::min(tightest, rooms[g] / static_cast<double>(groups[g].chords.size()) - gap);
  }
  return std::max(0.0, tightest);
}

// Positions past the end move to the last eighth: in a bar of 8, a 9 becomes 7. This runs before
// eighthGroups, so {7, 9} ends up as one group instead of two on the same spot.
std::vector<int> clampedEighths(const std::vector<int>& eighths, int barEighths) {
  std::vector<int> out;
  for (int e : eighths) out.push_back(std::clamp(e, 0, std::max(0, barEighths - 1)));
  return out;
}

QRectF widened(const QRectF& r, double dx) { return r.adjusted(-dx, 0, dx, 0); }

}  // namespace

double jazzAdvance(char32_t codePoint) {
  if (codePoint >= 32 && codePoint <= 126) return JAZZ_ASCII_ADVANCE[codePoint - 32] / double(JAZZ_UNITS_PER_EM);
  if (codePoint == U'Δ') return JAZZ_DELTA_ADVANCE;
  for (const JazzExtra& extra : JAZZ_EXTRA_ADVANCE) {
    if (extra.codePoint == codePoint) return extra.advance / double(JAZZ_UNITS_PER_EM);
  }
  return JAZZ_FALLBACK_ADVANCE;
}

double jazzTextWidth(const QString& text, double size) {
  double em = 0;
  // Counts code points, not UTF-16 units, so a sign such as U+1D10B, which is a surrogate pair in
  // a QString, is measured once.
  for (char32_t cp : text.toUcs4()) em += jazzAdvance(cp);
  return em * size;
}

double sysTextWidth(const QString& text, double size) { return SYS_ADVANCE_BOUND * size * text.size(); }

// At s = 1 a repeat takes 4 + 2.5 + 1.5 + 8 = 16, a final bar 8 and a double bar 5.5. barField
// turns these widths into margins.
double barlineWidth(Barline kind, double s) {
  const double thin = thinLine(s), thick = thickLine(s), gap = 2.5 * s;
  switch (kind) {
    case Barline::none: return 0;
    case Barline::repeatOpen:
    case Barline::repeatClose: return thick + gap + thin + 8 * s;
    case Barline::finalBar: return thin + gap + thick;
    case Barline::doubleOpen:
    case Barline::doubleClose: return thin + gap + thin;
    case Barline::plain: return thin;
  }
  return thin;
}

// A plain left line is left out when a line was already drawn just before this bar, so the two do
// not double up. Repeat and double openings are drawn either way.
Barline leftBarline(const ChartMeasure& measure, bool afterDrawnLine) {
  switch (measure.open) {
    case BarLine::repeat: return Barline::repeatOpen;
    case BarLine::doubleBar: return Barline::doubleOpen;
    default: return afterDrawnLine ? Barline::none : Barline::plain;
  }
}

Barline rightBarline(const ChartMeasure& measure, bool isLast) {
  // A bar without a closing sign leaves its right edge to the next bar's plain left line; the last
  // bar has no next one and draws its own.
  if (!measure.close) return isLast ? Barline::plain : Barline::none;
  switch (*measure.close) {
    case BarLine::repeat: return Barline::repeatClose;
    case BarLine::finalBar: return Barline::finalBar;
    case BarLine::doubleBar: return Barline::doubleClose;
    case BarLine::plain: return Barline::plain;
  }
  return Barline::plain;
}

double timeSigBlockWidth(const QString& meter, double s) {
  const TimeSig sig = parseTimeSig(meter);
  // Numerator and denominator stand one above the other, so the wider number sets the width: for
  // 12/8 it is the 12.
  const double digits = std::max(jazzTextWidth(QString::number(sig.num), TS_DIGIT_SIZE * s),
                                 jazzTextWidth(QString::number(sig.den), TS_DIGIT_SIZE * s));
  return (TS_MARGIN_L + TS_MARGIN_R) * s + digits;
}

// Splits a bar into left margin, chord field and right margin. A width of 0 or less means not
// measured yet: the margins are still valid, but the field is 0 and callers must test measured
// before dividing it up. A bar narrower than its margins also gets a field of 0.
BarField barField(const ChartMeasure& measure, double width, double s, bool timeSigOutside, bool isLast,
                  bool afterDrawnLine) {
  BarField f;
  f.leftBar = barlineWidth(leftBarline(measure, afterDrawnLine), s);
  f.rightBar = barlineWidth(rightBarline(measure, isLast), s);
  if (hasTimeSigInside(measure, timeSigOutside)) f.timeSigBlock = timeSigBlockWidth(*measure.timeSig, s);
  f.leftMargin = f.leftBar + GLYPH_CLEAR * s + f.timeSigBlock;
  f.rightMargin = f.rightBar + GLYPH_CLEAR * s;
  f.measured = width > 0;
  f.width = f.measured ? std::max(0.0, width - f.leftMargin - f.rightMargin) : 0;
  return f;
}

// Two or more alterations are taken out of the tail to be stacked: "7♭9♯11" becomes tail "7" with
// "♭9" and "♯11". A single one, as in "7♭9", stays in the tail.
ChordGlyphs chordGlyphs(const MeasureChord& chord) {
  static const QRegularExpression alteration(QStringLiteral("[♭♯]\\d+"));
  ChordGlyphs out{chord.head, chord.tail, chord.bass, {}};
  QStringList found;
  for (auto it = alteration.globalMatch(chord.tail); it.hasNext();) found << it.next().captured();
  if (found.size() >= 2) {
    QString rest = chord.tail;
    rest.remove(alteration);
    out.tail = rest;
    out.stacked = found;
  }
  return out;
}

// Each term is a multiple of size. The sizing code relies on this when it divides free room by the
// width at size 1, so a fixed padding added here would make its results wrong.
double chordWidth(const MeasureChord& chord, double size) {
  const ChordGlyphs g = chordGlyphs(chord);
  double w = jazzTextWidth(g.head, size);
  if (!g.tail.isEmpty()) w += CHORD_PART_GAP * size + jazzTextWidth(g.tail, TAIL_SCALE * size);
  if (!g.stacked.isEmpty()) {
    double widest = 0;
    for (const QString& alt : g.stacked) widest = std::max(widest, jazzTextWidth(alt, STACK_SCALE * size));
    w += CHORD_PART_GAP * size + widest;
  }
  if (!g.bass.isEmpty()) w += jazzTextWidth(u'/' + g.bass, BASS_SCALE * size);
  return w;
}

// A stack raises the height only once its lines are taller than the normal 1.2 * size.
double chordHeight(const MeasureChord& chord, double size) {
  const ChordGlyphs g = chordGlyphs(chord);
  double h = 1.2 * size;
  if (!g.stacked.isEmpty()) h = std::max(h, 0.04 * size + STACK_LINE * size * g.stacked.size());
  return h;
}

// The order here is the order of the group. The flag marks glyphs, which take their own size and
// are left out of the extra shrinking that barLayout applies to words.
std::vector<SignItem> signItems(const ChartMeasure& measure) {
  std::vector<SignItem> items;
  if (measure.repeats) items.push_back({QStringLiteral("×") + QString::number(*measure.repeats), false});
  if (measure.fine) items.push_back({QStringLiteral("Fine"), false});
  if (measure.nav) items.push_back({navText(*measure.nav), false});
  if (measure.segno) items.push_back({QStringLiteral("\U0001D10B"), true});
  if (measure.coda) items.push_back({QStringLiteral("\U0001D10C"), true});
  return items;
}

// True for any bar, so whether chords can sit at positions depends on their eighths being known.
bool positionalBar(const ChartMeasure&, bool) { return true; }

// Stored positions count only if there is one for each chord. A lone chord without them starts at
// 0; several chords give no value, which makes the callers spread them evenly.
std::optional<std::vector<int>> chordEighths(const ChartMeasure& measure) {
  if (measure.chords.empty()) return std::vector<int>{};
  if (measure.eighths && measure.eighths->size() == measure.chords.size()) return measure.eighths;
  if (measure.chords.size() == 1) return std::vector<int>{0};
  return std::nullopt;
}

// Works in two passes: first the largest size each bar could take, spread evenly or at positions,
// then one size for the list, set by the tightest bar. Without a bar width or measures it returns
// the base size with positions on.
ChordSizing chartChordSizing(const ChordSizingInput& in) {
  ChordSizing out;
  const size_t count = in.measures ? in.measures->size() : 0;
  out.positions.assign(count, true);
  out.size = in.base;
  if (in.barW <= 0 || count == 0) return out;
  const double s = in.scale;
  // The outer min keeps the lower bound from exceeding the base, which std::clamp requires.
  const double least = std::min(in.base, std::max(CHORD_MIN_PX * s, in.base * CHORD_UNIFORM_MIN_RATIO));
  // The lower bound can lift the size above what the tightest bar holds; barLayout then shrinks
  // the chords in that bar alone.
  auto limit = [&](double v) { return std::clamp(v, least, in.base); };

  // Largest sizes that fit one bar: share when each chord gets an equal slot, positional when
  // chords start at their eighths. The latter stays empty if the eighths are unknown.
  struct BarSizes {
    bool chords = false;
    double share = 0;
    std::optional<double> positional;
  };
  std::vector<BarSizes> bars(count);
  for (size_t i = 0; i < count; ++i) {
    const ChartMeasure& m = (*in.measures)[i];
    const int idx = static_cast<int>(i);
    const auto eighths = in.chordEighthsAt ? in.chordEighthsAt(idx) : chordEighths(m);
    if (m.chords.empty()) continue;
    const BarField field = barField(m, in.barW, s, in.timeSigOutsideAt && in.timeSigOutsideAt(idx),
                                    in.isLastAt && in.isLastAt(idx), in.afterDrawnLineAt && in.afterDrawnLineAt(idx));
    const double n = static_cast<double>(m.chords.size());
    const double gap = chordGapFor(field, m.chords.size(), s);
    double sum = 0, widest = 0;
    for (const MeasureChord& c : m.chords) {
      sum += chordUnitWidth(c);
      widest = std::max(widest, chordUnitWidth(c));
    }
    BarSizes& b = bars[i];
    b.chords = true;
    // Example with a field of 200, a gap of 10 and two chords of unit widths 2 and 3: free is 190,
    // even is 190 / 5 = 38 and share is 190 / (2 * 3) = 31.7.
    const double free = field.width - gap * (n - 1);
    const double even = sum > 0 ? free / sum : in.base;
    b.share = widest > 0 ? free / (n * widest) : in.base;
    if (eighths && positionalBar(m, in.editing)) {
      const int barEighths = in.eighthsAt ? in.eighthsAt(idx) : 8;
      const auto groups = eighthGroups(clampedEighths(*eighths, barEighths));
      const auto rooms = groupRooms(groups, field, in.barW, barEighths, gap, s);
      const double slot = tightestSlot(groups, rooms, gap);
      // The widest chord must fit the tightest slot and all chords together must fit the field, so
      // the smaller size counts.
      b.positional = std::min(even, widest > 0 ? slot / widest : in.base);
    }
  }

  // For reading, size matters more than exact position: each bar offers the better of its two ways
  // and the smallest offer wins.
  if (!in.editing) {
    double size = in.base;
    for (const BarSizes& b : bars) {
      if (!b.chords) continue;
      size = std::min(size, std::max(b.share, b.positional.value_or(0)));
    }
    out.size = limit(size);
    for (size_t i = 0; i < count; ++i) {
      // A bar keeps its positions if they fit at the common size. With share 30 and positional 24,
      // a chart size of 20 keeps them, while a size of 30 makes the bar spread. The 0.01 absorbs
      // rounding when the bar itself set the size.
      out.positions[i] = !bars[i].chords || (bars[i].positional && *bars[i].positional >= out.size - 0.01);
    }
    return out;
  }
  double size = in.base;
  for (size_t i = 0; i < count; ++i) {
    const BarSizes& b = bars[i];
    const auto eighths = in.chordEighthsAt ? in.chordEighthsAt(static_cast<int>(i)) : chordEighths((*in.measures)[i]);
    // While editing, positions come first: a bar spreads only if it has no usable positional size,
    // even where spreading would allow larger chords.
    const bool spreads = b.chords && (!b.positional || *b.positional <= 0);
    // An empty bar has an empty list of eighths, not a missing one, so by default it stays
    // positional.
    out.positions[i] = eighths.has_value() && !spreads;
    if (!b.chords) continue;
    size = std::min(size, spreads ? b.share : *b.positional);
  }
  out.size = limit(size);
  return out;
}

// The sign needs both bars side by side in one row. With 4 bars per row, bars 2 and 3 can share
// it; bars 3 and 4 fall in rows 0 and 1, so both get none.
TwoBarRole twoBarRoleAt(const std::vector<ChartMeasure>& measures, int index, int barsPerRow) {
  if (index < 0 || index >= static_cast<int>(measures.size()) || barsPerRow < 1) return TwoBarRole::none;
  const auto sameRow = [&](int a, int b) { return a / barsPerRow == b / barsPerRow; };
  const ChartMeasure& m = measures[index];
  if (m.repeatBars == 2 && index + 1 < static_cast<int>(measures.size()) && sameRow(index, index + 1)) {
    return TwoBarRole::start;
  }
  if (m.repeatCovered && index > 0 && measures[index - 1].repeatBars == 2 && sameRow(index - 1, index)) {
    return TwoBarRole::covered;
  }
  return TwoBarRole::none;
}

double signItemSize(const SignItem& item, double s, double scale, double wordScale) {
  return item.glyph ? SIGN_GLYPH_SIZE * s * scale : SIGN_WORD_SIZE * s * scale * wordScale;
}

// The last two terms are the horizontal extent of a 4 by 26 stroke turned by 20 degrees. At s = 1
// the sum is 20 + 3.8 + 8.9, about 32.7.
double simileWidth(double s) {
  const double a = 20 * std::numbers::pi / 180;
  return 20 * s + 4 * s * std::cos(a) + 26 * s * std::sin(a);
}

double simileHeight(double s) { return 26 * s * std::cos(20 * std::numbers::pi / 180) + 20 * s; }

// Coordinates start at the bar's top left corner, and negative y lies above it. The steps must
// keep their order, since later ones avoid boxes set earlier: the section clears the ending label,
// the signs clear the section, the ending line breaks around the section, and the bar number looks
// for what is left. in.measure must point to a measure.
BarLayout barLayout(const BarLayoutInput& in) {
  BarLayout out;
  const ChartMeasure& m = *in.measure;
  const double s = in.s, W = in.width, H = in.rowHeight;
  const double clear = GLYPH_CLEAR * s;
  out.field = barField(m, W, s, in.timeSigOutside, in.isLast, in.afterDrawnLine);
  const BarField& f = out.field;
  out.left = leftBarline(m, in.afterDrawnLine);
  out.right = rightBarline(m, in.isLast);
  const double inset = BAR_INSET * s;
  // 1. Bar lines.
  out.leftBarBox = QRectF(0, inset, f.leftBar, std::max(0.0, H - 2 * inset));
  out.rightBarBox = QRectF(W - f.rightBar, inset, f.rightBar, std::max(0.0, H - 2 * inset));
  // 2. Time signature inside the bar.
  if (f.timeSigBlock > 0) {
    const double digitsH = 2 * TS_DIGIT_LINE * s;
    out.timeSig = QRectF(f.leftBar + clear + TS_MARGIN_L * s, (H - digitsH) / 2,
                         f.timeSigBlock - (TS_MARGIN_L + TS_MARGIN_R) * s, digitsH);
  }

  // 3. Chord size.
  const size_t n = m.chords.size();
  out.chordGap = chordGapFor(f, n, s);
  const double gap = out.chordGap;
  double size = in.chordSize;
  std::vector<Group> groups;
  std::vector<double> rooms;
  if (n > 0 && f.measured) {
    double sum = 0, widest = 0;
    for (const MeasureChord& c : m.chords) {
      sum += chordUnitWidth(c);
      widest = std::max(widest, chordUnitWidth(c));
    }
    const double free = std::max(0.0, f.width - gap * (n - 1));
    // The total width is brought down first, then the widest chord is checked against its slot.
    // Each check can only lower the size, so passing the second never undoes the first.
    if (sum * size > free && sum > 0) {
      size = free / sum;
      out.clamped = true;
    }
    if (in.atPositions && in.chordEighths) {
      groups = eighthGroups(clampedEighths(*in.chordEighths, in.eighths));
      rooms = groupRooms(groups, f, W, in.eighths, gap, s);
      const double slot = tightestSlot(groups, rooms, gap);
      if (widest > 0 && widest * size > slot) {
        size = slot / widest;
        out.clamped = true;
      }
    } else if (widest > 0 && widest * size > free / n) {
      // Equal shares must hold the widest chord: with 190 free and unit widths 2 and 3, the size
      // is 190 / 2 / 3 = 31.7, less than the 38 the total alone would allow.
      size = free / n / widest;
      out.clamped = true;
    }
  }
  out.chordSize = size;
  out.chordScale = in.chordSize > 0 ? size / in.chordSize : 1;

  // 4. Vertical place, by the tallest chord.
  double tallest = 0;
  // One top edge from the tallest chord keeps a stacked chord and its plain neighbours starting on
  // the same line.
  for (const MeasureChord& c : m.chords) tallest = std::max(tallest, chordHeight(c, size));
  const double chordTop = (H - tallest) / 2;
  const double fieldW = f.measured ? f.width : 0;

  // Groups were filled only for a measured bar with known positions; in other cases the chords are
  // spread evenly below.
  if (!groups.empty()) {
    // 5. At positions.
    double prevEnd = -std::numeric_limits<double>::infinity();
    out.chords.resize(n);
    for (size_t g = 0; g < groups.size(); ++g) {
      const double share = rooms[g] / static_cast<double>(groups[g].chords.size());
      // With a field of 160 and 8 eighths, a group on eighth 4 wants to start 80 past the left
      // margin. Further chords in the group each start one share later.
      double ideal = f.leftMargin + groups[g].eighth * fieldW / std::max(1, in.eighths);
      for (int k : groups[g].chords) {
        const MeasureChord& c = m.chords[static_cast<size_t>(k)];
        const double maxW = std::max(0.0, share - gap);
        const double w = std::min(chordWidth(c, size), maxW);
        // The limits apply in this order: clear the previous chord, then end inside the field,
        // then start no earlier than the left margin. Sizing lets the last group count the right
        // margin, so a wide last chord can be pulled left here.
        double left = std::max(ideal, prevEnd + gap);
        left = std::min(left, f.leftMargin + fieldW - w);
        left = std::max(left, f.leftMargin);
        // Stores the left edge as a fraction of the field, beside the absolute box, and 0 when the
        // field has no width.
        out.chords[static_cast<size_t>(k)] =
            PlacedChord{fieldW > 0 ? (left - f.leftMargin) / fieldW : 0, maxW, QRectF(left, chordTop, w, chordHeight(c, size))};
        prevEnd = left + w;
        ideal += share;
      }
    }
  } else if (n > 0) {
    // 6. Spread evenly.
    const double share = f.measured ? std::max(0.0, (fieldW - gap * (n - 1)) / n) : chordWidth(m.chords[0], size);
    for (size_t k = 0; k < n; ++k) {
      const MeasureChord& c = m.chords[k];
      const double left = f.leftMargin + k * (share + gap);
      const double w = f.measured ? std::min(chordWidth(c, size), share) : chordWidth(c, size);
      out.chords.push_back(PlacedChord{fieldW > 0 ? (left - f.leftMargin) / fieldW : 0, share,
                                       QRectF(left, chordTop, w, chordHeight(c, size))});
    }
  }

  // 7. Ending label.
  const bool endingStarts = in.ending && in.ending->start == in.index;
  const bool endingEnds = in.ending && in.ending->end == in.index;
  // Just the first bar of an ending carries the label, which sits above the bar; the box is needed
  // by the section step.
  if (endingStarts) {
    out.endingText = in.ending->label + u'.';
    out.endingLabel = QRectF(5 * s, -17 * s, jazzTextWidth(out.endingText, ENDING_TEXT_SIZE * s), ENDING_TEXT_LINE * s);
  }

  // 8. Section box.
  double boxW = 0;
  if (m.section) {
    // The box holds the text plus padding and border on both sides, with the border counted as at
    // least 1, and is never below the minimum width.
    boxW = std::max(SECTION_MIN_W * s, jazzTextWidth(*m.section, SECTION_LETTER_SIZE * s) +
                                           2 * (SECTION_PAD * s + std::max(1.0, SECTION_BORDER * s)));
    double left = std::max(16 * s, f.leftBar + clear);
    if (out.endingLabel) left = std::max(left, out.endingLabel->right() + clear);
    out.section = QRectF(left, SECTION_TOP * s, boxW, SECTION_H * s);
  }

  // 9. Signs, right-aligned.
  out.signs = signItems(m);
  out.signRight = f.rightMargin;
  if (!out.signs.empty()) {
    double words = 0, glyphs = 0;
    for (const SignItem& item : out.signs) {
      (item.glyph ? glyphs : words) += jazzTextWidth(item.text, signItemSize(item, s, 1, 1));
    }
    const double gaps = SIGN_GAP * s * static_cast<double>(out.signs.size() - 1);
    const double rightEdge = W - f.rightMargin;
    // Reads the section box anew on each call, so narrowing the box below enlarges the room that
    // later tests see.
    auto roomNow = [&] { return rightEdge - (out.section ? out.section->right() + clear : f.leftBar + clear); };
    auto widthAt = [&](double scale, double wordScale) { return (words * wordScale + glyphs + gaps) * scale; };
    double scale = 1, wordScale = 1;
    if (W > 0 && widthAt(1, 1) > roomNow()) {
      // Room is won in three steps, each tried if the one before was not enough: scale the whole
      // group, narrow the section box, then shrink the words alone. If 120 is needed and 90 is
      // there, the scale is 0.75, unless the minimum is higher.
      scale = std::max(SIGN_MIN_SCALE, roomNow() / widthAt(1, 1));
      if (widthAt(scale, 1) > roomNow() && out.section) {
        const double need = widthAt(scale, 1) - roomNow();
        // The box gives up no more than a quarter: one 40 wide shrinks to 30 at most, with
        // sectionScale 0.75.
        const double give = std::min(need, boxW / 4);
        out.sectionScale = (boxW - give) / boxW;
        out.section->setWidth(boxW - give);
      }
      if (widthAt(scale, 1) > roomNow() && words > 0) {
        const double fixed = (glyphs + gaps) * scale;
        // Glyphs and gaps keep their size here, so the words get what remains after them. The
        // minimum can still leave the group wider than the room.
        wordScale = std::max(SIGN_WORD_MIN_SCALE, (roomNow() - fixed) / (words * scale));
        wordScale = std::min(1.0, wordScale);
      }
    }
    out.signScale = scale;
    out.signWordScale = wordScale;
    const bool anyGlyph = glyphs > 0;
    const double w = widthAt(scale, wordScale);
    out.signGroup = QRectF(rightEdge - w, SIGN_TOP * s, w, (anyGlyph ? SIGN_GLYPH_LINE : SIGN_WORD_LINE) * s * scale);
  }

  // 10. Ending line and ticks.
  if (in.ending) {
    const double thick = std::max(1.0, ENDING_RULE_H * s);
    const double y = ENDING_TOP * s;
    if (out.section) {
      // The line stops one clearance short of the section box and resumes one after it; a piece
      // that would have no width is left out.
      const double a = out.section->left() - clear, b = out.section->right() + clear;
      if (a > 0) out.endingLines.push_back(QRectF(0, y, a, thick));
      if (b < W) out.endingLines.push_back(QRectF(b, y, W - b, thick));
    } else {
      out.endingLines.push_back(QRectF(0, y, W, thick));
    }
    // The opening tick belongs to the ending's first bar, the closing one to its last bar and only
    // if the ending is closed. An ending of one bar can have both.
    if (endingStarts) out.endingTicks.push_back(QRectF(0, y, thick, ENDING_TICK_H * s));
    if (endingEnds && in.ending->closeEnd) out.endingTicks.push_back(QRectF(W - thick, y, thick, ENDING_TICK_H * s));
  }

  // 11. Bar number: the first free place from the left, band by band.
  if (in.barNumber) {
    out.barNumberText = QString::number(*in.barNumber);
    // Width is estimated at 0.62 of the font size per digit, so a three-digit number reserves 1.86
    // times the size.
    const double w = QString::number(*in.barNumber).size() * 0.62 * BAR_NUM_SIZE * s;
    const double h = BAR_NUM_LINE * s;
    // Collects what has been placed so far, so a new mark the number must avoid has to be added
    // here and computed before this step.
    std::vector<QRectF> boxes{out.leftBarBox, out.rightBarBox};
    if (f.timeSigBlock > 0) boxes.push_back(out.timeSig);
    for (const PlacedChord& c : out.chords) boxes.push_back(c.box);
    for (const auto& r : {out.endingLabel, out.section, out.signGroup}) {
      if (r) boxes.push_back(*r);
    }
    boxes.insert(boxes.end(), out.endingLines.begin(), out.endingLines.end());
    boxes.insert(boxes.end(), out.endingTicks.begin(), out.endingTicks.end());
    for (double top : {-12 * s, -17 * s, BAND_TOP * s}) {
      std::vector<QRectF> band;
      for (const QRectF& r : boxes) {
        // Keeps boxes that overlap the band in height, widened by the clearance on both sides.
        // Boxes without width, such as a bar line of kind none, do not block.
        if (r.width() > 0 && r.top() < top + h && r.bottom() > top) band.push_back(widened(r, clear));
      }
      std::sort(band.begin(), band.end(), [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
      double x = 2 * s;
      bool found = false;
      // With the boxes sorted by left edge, x is the first place not yet blocked. For s = 1, a
      // number 10 wide and a box from 8 to 30: 2 + 10 passes 8, so x moves to 30; if the next box
      // starts at 45, the number goes at 30.
      for (const QRectF& r : band) {
        if (x + w <= r.left()) {
          found = true;
          break;
        }
        // The max matters when a box lies within an earlier wider one, whose right edge must still
        // count.
        x = std::max(x, r.right());
      }
      if (found || x + w <= W) {
        out.barNumber = QRectF(x, top, w, h);
        break;
      }
    }
    // With no free place in the three bands, the number goes to the right end of the last band,
    // even over other marks.
    if (!out.barNumber) out.barNumber = QRectF(std::max(2 * s, W - w), BAND_TOP * s, w, h);
  }

  // 12. Simile: an empty bar outside edit mode that is no part of a two-bar repeat.
  if (n == 0 && !in.editing && in.twoBar == TwoBarRole::none) {
    const double sw = simileWidth(s), sh = simileHeight(s);
    const double room = f.measured ? fieldW : sw;
    // Shrinks to the field but not below 0.3, so in a very narrow bar the sign can be wider than
    // its room. An unmeasured bar uses the sign's own width, which gives scale 1.
    out.simileScale = std::max(0.3, std::min(1.0, room / sw));
    const double w = sw * out.simileScale, h = sh * out.simileScale;
    out.simile = QRectF(f.leftMargin + room / 2 - w / 2, H / 2 - h / 2, w, h);
  }
  // 13. Two-bar repeat on the bar line between its two bars.
  if (n == 0 && !in.editing && in.twoBar == TwoBarRole::start) {
    const double sw = simileWidth(s), sh = simileHeight(s) + 15 * s;
    const double room = f.measured ? fieldW : sw;
    out.twoBarScale = std::max(0.4, std::min(1.0, room / sw));
    const double w = sw * out.twoBarScale, h = sh * out.twoBarScale;
    // Centred on the right edge, so half of it reaches into the next bar; twoBarRoleAt therefore
    // gives start only if that bar is in the same row.
    out.twoBarRepeat = QRectF(W - w / 2, H / 2 - h / 2, w, h);
  }
  return out;
}

// Leaves space above the cursor's row only as far as rowsMin full rows still fit. In a view of 300
// with two rows of 120, at most 60 is left; with rows of 150 nothing is. The result does not go
// below 0.
double cursorScrollTop(double gridTop, double rowY, double viewH, double rowFull, int rowsMin) {
  const double margin = std::min(CURSOR_TOP_MARGIN, std::max(0.0, viewH - rowsMin * rowFull));
  return std::max(0.0, gridTop + rowY - margin);
}

}  // namespace tq::charts
