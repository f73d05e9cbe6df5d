/*
 * Groups chart cells into measures and works out what each measure means: meter, section, ending,
 * repeats, jumps, chords and where the chords fall. cellsToMeasuresEx first walks the cells,
 * opening a measure at each start and adding what the cells hold to the last one. A second walk
 * places the chords in eighths, which needs complete measures and the meter in force, and repeat
 * signs are resolved last because they look at the next bar. endingGroups works on the finished
 * measures and gathers them into ending brackets.
 */
#include "charts/measures.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "internal/numbers.h"

namespace tq::charts {
namespace {

enum class RepeatSign { none, oneBar, twoBars };

bool holdsAny(const QString& text, QStringView chars) {
  return std::any_of(chars.begin(), chars.end(), [&](QChar c) { return text.contains(c); });
}

// "TS" beats "/" value (one or two digits each, above 0), or "T" and two digits ("T12" is 12/8).
std::optional<QString> annotMeter(const QString& annot) {
  static const QRegularExpression wide(QStringLiteral("^TS(\\d{1,2})/(\\d{1,2})$"));
  static const QRegularExpression two(QStringLiteral("^T(\\d)(\\d)$"));
  if (auto m = wide.match(annot); m.hasMatch()) {
    const int beats = m.captured(1).toInt();
    const int value = m.captured(2).toInt();
    if (beats <= 0 || value <= 0) return std::nullopt;
    return QStringLiteral("%1/%2").arg(beats).arg(value);
  }
  if (auto m = two.match(annot); m.hasMatch()) {
    // "T12" is the one two-digit form not read digit by digit; "T34" gives "3/4".
    if (annot == u"T12") return QStringLiteral("12/8");
    return m.captured(1) + u'/' + m.captured(2);
  }
  return std::nullopt;
}

// The order of the tests decides when a cell holds several closings: "}" wins over "Z", and "Z"
// over "]".
BarLine closingOf(const QString& bars) {
  if (bars.contains(u'}')) return BarLine::repeat;
  if (bars.contains(u'Z')) return BarLine::finalBar;
  if (bars.contains(u']')) return BarLine::doubleBar;
  return BarLine::plain;
}

// Places chords on whole beats and returns their starts in eighths, or nothing when no plain
// placement exists. The span must hold at least one chord cell, which the caller ensures by asking
// only for measures with two or more chords.
std::optional<std::vector<int>> inferEighths(const ChartMeasure& measure, const MeasureSpan& span, const QString& meter) {
  const int n = static_cast<int>(measure.chords.size());
  const double beatsExact = quarterBeats(meter);
  // A bar such as 7/8 lasts 3.5 quarters and has no whole number of beats to place chords on.
  if (std::abs(beatsExact - std::round(beatsExact)) > 1e-9) return std::nullopt;
  const int beats = static_cast<int>(std::round(beatsExact));
  const std::optional<Grouping> own =
      measure.grouping && groupingFits(*measure.grouping, meter) ? measure.grouping : std::nullopt;
  // Gives up on bars with more than one beat group, and on more chords than beats, since each
  // chord needs a beat of its own.
  if (barGroups(meter, own).size() > 1 || n > beats) return std::nullopt;

  // Trailing cells after the last chord go while the bar is longer than its beats.
  const int lastChordCell = span.chordCells.back();
  // Six cells in a bar of 4 beats with chords in cells 0 and 2 shrink to four cells. One cell then
  // stands for one beat, the positions are 0 and 2, and the result is 0 and 4.
  int length = span.end - span.start + 1;
  while (length > beats && span.start + length - 1 != lastChordCell) --length;

  std::vector<int> positions;
  if (length == beats) {
    for (int cell : span.chordCells) {
      const int offset = cell - span.start;
      if (offset >= length) return std::nullopt;
      positions.push_back(offset);
    }
  } else {
    // When cells and beats do not match, the chords are spread evenly and rounded to a beat. Three
    // chords over 4 beats fall at 0, 1.33 and 2.67, which become 0, 1 and 3, or eighths 0, 2 and
    // 6.
    for (int k = 0; k < n; ++k) {
      if (beats % n == 0) {
        positions.push_back(k * beats / n);
      } else {
        positions.push_back(std::min(static_cast<int>(std::floor(double(k) * beats / n + 0.5)), beats - 1));
      }
    }
  }
  // The first chord is pulled to the start of the bar even if blank cells come before it, and each
  // later one must lie at least a beat after its neighbour.
  positions[0] = 0;
  for (size_t k = 1; k < positions.size(); ++k) positions[k] = std::max(positions[k], positions[k - 1] + 1);
  if (positions.back() >= beats) return std::nullopt;
  for (int& p : positions) p *= 2;
  return positions;
}

void resolveRepeatBars(std::vector<ChartMeasure>& measures, const std::vector<RepeatSign>& signs) {
  for (size_t m = 0; m < measures.size(); ++m) {
    ChartMeasure& measure = measures[m];
    if (measure.repeatCovered || signs[m] == RepeatSign::none || !measure.chords.empty()) continue;
    // A two-bar sign needs an empty next bar that starts no ending, and nothing in this bar that
    // would turn playback away between the two. If a condition fails, the sign repeats a single
    // bar.
    const bool twoBars = signs[m] == RepeatSign::twoBars && m + 1 < measures.size() &&
                         measures[m + 1].chords.empty() && !measures[m + 1].repeatCovered && !measures[m + 1].ending &&
                         measure.close != BarLine::repeat && measure.close != BarLine::finalBar && !measure.nav &&
                         !measure.fine;
    measure.repeatBars = twoBars ? 2 : 1;
    // The covered bar is skipped when the loop reaches it, so a sign of its own has no effect.
    if (twoBars) measures[m + 1].repeatCovered = true;
  }
}

}  // namespace

QString navId(NavMark mark) {
  for (const NavEntry& entry : NAV_TEXT) {
    if (entry.mark == mark) return QString::fromLatin1(entry.id);
  }
  return {};
}

QString navText(NavMark mark) {
  for (const NavEntry& entry : NAV_TEXT) {
    if (entry.mark == mark) return QString::fromLatin1(entry.text);
  }
  return {};
}

QString commentText(const QString& comment) {
  static const QRegularExpression position(QStringLiteral("^\\*\\d\\d"));
  // Drops a leading star and two digits, so "*74Fine" becomes "Fine".
  return QString(comment).remove(position).trimmed();
}

std::optional<int> parseRepeatMark(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^\\s*(?:x\\s*(\\d{1,2})|(\\d{1,2})\\s*x)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  auto match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  // Only one of the two groups is filled: the first for "x3", the second for "3x".
  const int count = (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toInt();
  // Counts outside 2 to 32 are not taken as repeat marks, so "x1" gives nothing.
  if (count < 2 || count > 32) return std::nullopt;
  return count;
}

std::optional<NavMark> parseNavMark(const QString& text) {
  static const QRegularExpression form(
      QStringLiteral("^d\\s*\\.?\\s*([cs])\\s*\\.?(?:\\s*al\\s*(coda|fine)\\s*\\.?)?$"),
      QRegularExpression::CaseInsensitiveOption);
  // Dots and spaces are optional and case is ignored, so "D.C. al Coda" and "dc al coda" both give
  // DCCoda.
  auto match = form.match(text.simplified());
  if (!match.hasMatch()) return std::nullopt;
  const bool capo = match.captured(1).compare(u"c", Qt::CaseInsensitive) == 0;
  const QString to = match.captured(2).toLower();
  if (to == u"coda") return capo ? NavMark::DCCoda : NavMark::DSCoda;
  if (to == u"fine") return capo ? NavMark::DCFine : NavMark::DSFine;
  return capo ? NavMark::DC : NavMark::DS;
}

bool isFineMark(const QString& text) {
  // The text is matched untrimmed; cellsToMeasuresEx passes it through commentText first.
  static const QRegularExpression form(QStringLiteral("^fine\\.?$"), QRegularExpression::CaseInsensitiveOption);
  return form.match(text).hasMatch();
}

// A cell starts a measure when it opens a bar line, or holds a chord after a closing one.
static bool startsMeasure(const std::vector<ChartCell>& cells, size_t i) {
  const ChartCell& cell = cells[i];
  return holdsAny(cell.bars, u"([{") || (cell.chord && i > 0 && holdsAny(cells[i - 1].bars, u"}]Z"));
}

int measureCount(const std::vector<ChartCell>& cells) {
  int n = 0;
  for (size_t i = 0; i < cells.size(); ++i)
    if (startsMeasure(cells, i) || n == 0) ++n;
  return n;
}

ChartMeasures cellsToMeasuresEx(const std::vector<ChartCell>& cells) {
  ChartMeasures out;
  // Both lists run parallel to out.measures and out.spans, so all four must grow together.
  std::vector<RepeatSign> signs;
  std::vector<bool> gridMarks;
  for (size_t i = 0; i < cells.size(); ++i) {
    const ChartCell& cell = cells[i];
    if (startsMeasure(cells, i) || out.measures.empty()) {
      ChartMeasure measure;
      measure.open = cell.bars.contains(u'{')   ? BarLine::repeat
                     : cell.bars.contains(u'[') ? BarLine::doubleBar
                                                : BarLine::plain;
      out.measures.push_back(std::move(measure));
      out.spans.push_back(MeasureSpan{static_cast<int>(i), static_cast<int>(i), {}});
      signs.push_back(RepeatSign::none);
      gridMarks.push_back(false);
    }
    // These references are taken after the push_back calls above, which may move the elements.
    ChartMeasure& measure = out.measures.back();
    MeasureSpan& span = out.spans.back();
    span.end = static_cast<int>(i);

    for (const QString& annot : cell.annots) {
      if (annot == u"E8") {
        gridMarks.back() = true;
      } else if (annot.startsWith(u'*') && annot.size() > 1) {
        measure.section = annot.mid(1);
      } else if (annot.startsWith(u'T')) {
        if (auto meter = annotMeter(annot)) measure.timeSig = meter;
      } else if (annot.startsWith(u'G')) {
        if (auto grouping = parseGrouping(annot.mid(1))) measure.grouping = grouping;
      } else if (annot.startsWith(u'N') && annot.size() > 1) {
        measure.ending = annot.mid(1);
      } else if (annot == u"S") {
        measure.segno = true;
      } else if (annot == u"Q") {
        measure.coda = true;
      }
    }
    for (const QString& comment : cell.comments) {
      const QString text = commentText(comment);
      if (auto count = parseRepeatMark(text)) {
        // With several counts in one measure the highest stays.
        measure.repeats = std::max(measure.repeats.value_or(0), *count);
      } else if (auto nav = parseNavMark(text)) {
        measure.nav = nav;
      } else if (isFineMark(text)) {
        measure.fine = true;
      }
    }
    // A two-bar sign replaces a one-bar sign in the same measure, but not the other way round.
    if (cell.chord && cell.chord->note == u"r") {
      signs.back() = RepeatSign::twoBars;
    } else if (cell.chord && cell.chord->note == u"x" && signs.back() == RepeatSign::none) {
      signs.back() = RepeatSign::oneBar;
    }
    if (auto parts = chordParts(cell.chord)) {
      measure.chords.push_back(std::move(*parts));
      // Recorded together with the chord, so the k-th chord sits in the k-th chord cell;
      // inferEighths depends on that.
      span.chordCells.push_back(static_cast<int>(i));
    }
    if (holdsAny(cell.bars, u")]}Z")) {
      const BarLine line = closingOf(cell.bars);
      // The greater closing wins, so the order of the BarLine values matters here.
      if (!measure.close || *measure.close < line) measure.close = line;
    }
  }

  QString meter = QStringLiteral("4/4");
  for (size_t m = 0; m < out.measures.size(); ++m) {
    ChartMeasure& measure = out.measures[m];
    const MeasureSpan& span = out.spans[m];
    // A meter stays in force until a later measure sets another, so this walk has to go in order.
    if (measure.timeSig) meter = *measure.timeSig;
    if (gridMarks[m]) {
      measure.grid8 = true;
      std::vector<int> eighths;
      // In a measure marked "E8" each cell is one eighth, so a chord's offset from the first cell
      // is already its position.
      for (int cell : span.chordCells) eighths.push_back(cell - span.start);
      measure.eighths = eighths;
    } else if (measure.chords.size() >= 2) {
      measure.eighths = inferEighths(measure, span, meter);
    }
  }
  if (std::any_of(signs.begin(), signs.end(), [](RepeatSign s) { return s != RepeatSign::none; })) {
    resolveRepeatBars(out.measures, signs);
  }
  return out;
}

std::vector<ChartMeasure> cellsToMeasures(const std::vector<ChartCell>& cells) {
  return cellsToMeasuresEx(cells).measures;
}

std::vector<EndingGroup> endingGroups(const std::vector<ChartMeasure>& measures) {
  std::vector<EndingGroup> groups;
  std::optional<EndingGroup> open;
  for (size_t m = 0; m < measures.size(); ++m) {
    const ChartMeasure& measure = measures[m];
    const int at = static_cast<int>(m);
    if (measure.ending) {
      if (open) groups.push_back(*open);
      open = EndingGroup{at, at, *measure.ending, false};
    } else if (open) {
      open->end = at;
    }
    // Any closing other than a plain one ends the bracket, and measures after it belong to no
    // group until the next ending label.
    if (open && measure.close && *measure.close != BarLine::plain) {
      groups.push_back(*open);
      open.reset();
    }
  }
  if (open) groups.push_back(*open);

  auto number = [](const QString& label) { return internal::readDigits(label).value_or(0); };
  for (size_t first = 0; first < groups.size();) {
    size_t last = first;
    while (last + 1 < groups.size() && groups[last].end + 1 == groups[last + 1].start) ++last;
    size_t highest = first;
    // Within a run of adjacent brackets, each gets a closed end except the one with the highest
    // number. For "1" on bars 4 to 5 and "2" on bars 6 to 7, only "1" is closed. A label that is
    // not a number counts as 0, and on a tie the later bracket stays open.
    for (size_t g = first; g <= last; ++g) {
      if (number(groups[g].label) >= number(groups[highest].label)) highest = g;
    }
    for (size_t g = first; g <= last; ++g) groups[g].closeEnd = g != highest;
    first = last + 1;
  }
  return groups;
}

}  // namespace tq::charts
