#include "charts/chart_edit.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "charts/chord_symbols.h"

namespace tq::charts {
namespace {


EditResult editFail(const char* error) { return EditResult{{}, QString::fromLatin1(error)}; }
EditResult editOk(Cells cells) { return EditResult{std::move(cells), {}}; }

bool editIsSignNote(const QString& note) { return note == u"x" || note == u"r" || note == u"p" || note == u"W"; }
bool editIsSignCell(const ChartCell& cell) { return cell.chord && editIsSignNote(cell.chord->note); }
bool editIsFreeCell(const ChartCell& cell) { return !cell.chord || cell.chord->note == u" "; }

constexpr QStringView kOpenings = u"([{";   // weakest first
constexpr QStringView kClosings = u")]Z}";  // weakest first

int openRank(QChar c) { return static_cast<int>(kOpenings.indexOf(c)); }
int closeRank(QChar c) { return static_cast<int>(kClosings.indexOf(c)); }

std::optional<QChar> strongestOpening(const QString& bars) {
  std::optional<QChar> best;
  for (QChar c : bars)
    if (openRank(c) >= 0 && (!best || openRank(c) > openRank(*best))) best = c;
  return best;
}
std::optional<QChar> strongestClosing(const QString& bars) {
  std::optional<QChar> best;
  for (QChar c : bars)
    if (closeRank(c) >= 0 && (!best || closeRank(c) > closeRank(*best))) best = c;
  return best;
}
bool holdsClosing(const ChartCell& cell) { return strongestClosing(cell.bars).has_value(); }
QString closingsOf(const QString& bars) {
  QString out;
  for (QChar c : bars)
    if (closeRank(c) >= 0) out += c;
  return out;
}
QString withoutClosings(const QString& bars) {
  QString out;
  for (QChar c : bars)
    if (closeRank(c) < 0) out += c;
  return out;
}

// The cells as bars, checked against the bar index.
struct EditBars {
  ChartMeasures parsed;
  int count() const { return static_cast<int>(parsed.spans.size()); }
  const MeasureSpan& span(int bar) const { return parsed.spans[static_cast<size_t>(bar)]; }
  const ChartMeasure& measure(int bar) const { return parsed.measures[static_cast<size_t>(bar)]; }
};
std::optional<EditBars> barsFor(const Cells& cells, int bar) {
  EditBars out{cellsToMeasuresEx(cells)};
  if (bar < 0 || bar >= out.count()) return std::nullopt;
  return out;
}

ChartChord chordFrom(const ChordInput& in, const std::optional<ChartChord>& replaced) {
  ChartChord c;
  c.note = in.root;
  c.modifiers = in.root == u"n" ? QString() : in.qual;
  if (in.bass && !in.bass->isEmpty() && in.root != u"n") c.over = ChordBass{*in.bass, {}};
  if (replaced) {
    c.alternate = replaced->alternate;
    if (!editIsSignNote(replaced->note) && replaced->note != u" ")
      c.editorial = editorialOf(*replaced, cleanQuality(replaced->modifiers));
  }
  return c;
}

// Annotations and comments of a bar: every match goes, then the new one joins the first cell.
Cells replaceAnnot(Cells cells, const MeasureSpan& span, const std::function<bool(const QString&)>& matches,
                   const std::optional<QString>& added) {
  for (int i = span.start; i <= span.end; ++i) {
    QStringList& annots = cells[static_cast<size_t>(i)].annots;
    annots.erase(std::remove_if(annots.begin(), annots.end(), matches), annots.end());
  }
  if (added) cells[static_cast<size_t>(span.start)].annots.push_back(*added);
  return cells;
}
Cells replaceComment(Cells cells, const MeasureSpan& span, const std::function<bool(const QString&)>& matches,
                     const std::optional<QString>& added) {
  for (int i = span.start; i <= span.end; ++i) {
    QStringList& comments = cells[static_cast<size_t>(i)].comments;
    comments.erase(std::remove_if(comments.begin(), comments.end(),
                                  [&](const QString& c) { return matches(commentText(c)); }),
                   comments.end());
  }
  if (added) cells[static_cast<size_t>(span.start)].comments.push_back(*added);
  return cells;
}

bool isTimeAnnot(const QString& a) { return a.startsWith(u'T'); }
bool isGroupingAnnot(const QString& a) { return a.startsWith(u'G'); }
bool isSectionAnnot(const QString& a) { return a.startsWith(u'*') && a.size() > 1; }
bool isEndingAnnot(const QString& a) { return a.startsWith(u'N') && a.size() > 1; }

// The bar's cells made one per eighth, the chords (by eighth) in theirs.
Cells rebuildOnGrid(const Cells& cells, const MeasureSpan& span, int eighths,
                    const std::vector<std::pair<int, ChartChord>>& placed) {
  std::optional<QChar> opening;
  QStringList annots, comments;
  int spacers = 0;
  QString closings;
  for (int i = span.start; i <= span.end; ++i) {
    const ChartCell& old = cells[static_cast<size_t>(i)];
    if (auto o = strongestOpening(old.bars); o && (!opening || openRank(*o) > openRank(*opening))) opening = o;
    for (const QString& a : old.annots)
      if (a != QLatin1String(EIGHTH_ANNOT)) annots << a;
    comments << old.comments;
    spacers += old.spacer;
    for (QChar c : closingsOf(old.bars))
      if (!closings.contains(c)) closings += c;
  }
  std::sort(closings.begin(), closings.end(), [](QChar a, QChar b) { return closeRank(a) < closeRank(b); });
  annots << QString::fromLatin1(EIGHTH_ANNOT);
  Cells grid(static_cast<size_t>(eighths));
  grid.front().bars = QString(opening.value_or(u'('));
  grid.front().annots = annots;
  grid.front().comments = comments;
  grid.front().spacer = spacers;
  grid.back().bars += closings;
  for (const auto& [at, chord] : placed) grid[static_cast<size_t>(std::clamp(at, 0, eighths - 1))].chord = chord;
  Cells out(cells.begin(), cells.begin() + span.start);
  out.insert(out.end(), grid.begin(), grid.end());
  out.insert(out.end(), cells.begin() + span.end + 1, cells.end());
  return out;
}

std::vector<int> positionsAfter(const Cells& cells, int bar) {
  return barEighthPositions(cellsToMeasures(cells), bar);
}

}  // namespace

QString meterAt(const std::vector<ChartMeasure>& measures, int bar) {
  QString meter = QStringLiteral("4/4");
  for (int i = 0; i <= bar && i < static_cast<int>(measures.size()); ++i)
    if (measures[static_cast<size_t>(i)].timeSig) meter = *measures[static_cast<size_t>(i)].timeSig;
  return meter;
}

int eighthsPerBar(const std::vector<ChartMeasure>& measures, int bar) {
  return std::clamp(static_cast<int>(std::lround(2 * quarterBeats(meterAt(measures, bar)))), 2, 16);
}

std::vector<int> barEighthPositions(const std::vector<ChartMeasure>& measures, int bar) {
  if (bar < 0 || bar >= static_cast<int>(measures.size())) return {};
  const ChartMeasure& m = measures[static_cast<size_t>(bar)];
  const int count = static_cast<int>(m.chords.size());
  if (count == 0) return {};
  const int eighths = eighthsPerBar(measures, bar);
  std::vector<int> out;
  if (m.eighths && static_cast<int>(m.eighths->size()) == count) {
    for (int e : *m.eighths) out.push_back(std::clamp(e, 0, eighths - 1));
  } else {
    for (int k = 0; k < count; ++k)
      out.push_back(std::min(static_cast<int>(std::floor(double(k) * eighths / count + 0.5)), eighths - 1));
  }
  for (size_t k = 1; k < out.size(); ++k)
    if (out[k] <= out[k - 1]) out[k] = std::min(out[k - 1] + 1, eighths - 1);
  return out;
}

EditResult setChord(const Cells& cells, int bar, int slot, const ChordInput& chord) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const MeasureSpan& span = bars->span(bar);
  const int count = static_cast<int>(span.chordCells.size());
  if (slot < 0 || slot > count) return editFail("no such slot");
  Cells out = cells;
  auto put = [&](int cell) {
    ChartCell& target = out[static_cast<size_t>(cell)];
    target.chord = chordFrom(chord, target.chord);
    return editOk(std::move(out));
  };
  if (slot < count) return put(span.chordCells[static_cast<size_t>(slot)]);
  if (count >= MAX_CHORDS_PER_BAR) return editFail("bar full");
  if (count == 0) {
    for (int i = span.start; i <= span.end; ++i)
      if (editIsSignCell(cells[static_cast<size_t>(i)])) return put(i);
  }
  int limit = span.end;
  for (int i = span.end; i >= span.start; --i) {
    if (holdsClosing(cells[static_cast<size_t>(i)])) {
      limit = i;
      break;
    }
  }
  const int from = count > 0 ? span.chordCells.back() + 1 : span.start;
  for (int i = from; i <= limit; ++i)
    if (editIsFreeCell(cells[static_cast<size_t>(i)])) return put(i);
  ChartCell added;
  added.chord = chordFrom(chord, std::nullopt);
  ChartCell& closing = out[static_cast<size_t>(limit)];
  added.bars = closingsOf(closing.bars);
  closing.bars = withoutClosings(closing.bars);
  out.insert(out.begin() + limit + 1, std::move(added));
  return editOk(std::move(out));
}

EditResult clearSlot(const Cells& cells, int bar, int slot) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const MeasureSpan& span = bars->span(bar);
  Cells out = cells;
  if (span.chordCells.empty()) {
    bool any = false;
    for (int i = span.start; i <= span.end; ++i) {
      if (editIsSignCell(out[static_cast<size_t>(i)])) {
        out[static_cast<size_t>(i)].chord.reset();
        any = true;
      }
    }
    return any ? editOk(std::move(out)) : editFail("empty bar");
  }
  if (slot < 0 || slot >= static_cast<int>(span.chordCells.size())) return editFail("no such slot");
  out[static_cast<size_t>(span.chordCells[static_cast<size_t>(slot)])].chord.reset();
  return editOk(std::move(out));
}

EditResult setChordAtEighth(const Cells& cells, int bar, int eighth, const ChordInput& chord) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const int eighths = eighthsPerBar(bars->parsed.measures, bar);
  if (eighth < 0 || eighth >= eighths) return editFail("no such eighth");
  const std::vector<int> positions = barEighthPositions(bars->parsed.measures, bar);
  const MeasureSpan& span = bars->span(bar);
  if (auto at = std::find(positions.begin(), positions.end(), eighth); at != positions.end())
    return setChord(cells, bar, static_cast<int>(at - positions.begin()), chord);
  if (positions.empty() && eighth == 0) return setChord(cells, bar, 0, chord);
  if (static_cast<int>(positions.size()) >= MAX_GRID_CHORDS) return editFail("bar full");

  std::vector<int> wanted = positions;
  wanted.insert(std::upper_bound(wanted.begin(), wanted.end(), eighth), eighth);
  const int cellCount = span.end - span.start + 1;
  auto takeIfRight = [&](Cells candidate) -> std::optional<EditResult> {
    if (positionsAfter(candidate, bar) == wanted) return editOk(std::move(candidate));
    return std::nullopt;
  };
  auto inCell = [&](int cell) {
    Cells out = cells;
    ChartCell& target = out[static_cast<size_t>(cell)];
    target.chord = chordFrom(chord, target.chord);
    return out;
  };
  const ChartMeasure& measure = bars->measure(bar);
  if (measure.grid8 && cellCount == eighths) {
    if (auto r = takeIfRight(inCell(span.start + eighth))) return *r;
  } else if (cellCount * 2 == eighths && eighth % 2 == 0) {
    if (editIsFreeCell(cells[static_cast<size_t>(span.start + eighth / 2)]))
      if (auto r = takeIfRight(inCell(span.start + eighth / 2))) return *r;
  } else if ((positions.empty() || eighth > positions.back()) && positions.size() < MAX_CHORDS_PER_BAR) {
    EditResult appended = setChord(cells, bar, static_cast<int>(positions.size()), chord);
    if (appended.ok())
      if (auto r = takeIfRight(std::move(appended.cells))) return *r;
  }
  std::vector<std::pair<int, ChartChord>> placed;
  for (size_t k = 0; k < positions.size(); ++k)
    placed.emplace_back(positions[k], *cells[static_cast<size_t>(span.chordCells[k])].chord);
  placed.emplace_back(eighth, chordFrom(chord, std::nullopt));
  return editOk(rebuildOnGrid(cells, span, eighths, placed));
}

EditResult clearAtEighth(const Cells& cells, int bar, int eighth) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const std::vector<int> positions = barEighthPositions(bars->parsed.measures, bar);
  const MeasureSpan& span = bars->span(bar);
  const auto at = std::find(positions.begin(), positions.end(), eighth);
  if (at == positions.end()) {
    if (positions.empty() && eighth == 0) return clearSlot(cells, bar, 0);
    return editFail("nothing here");
  }
  const size_t slot = static_cast<size_t>(at - positions.begin());
  EditResult cleared = clearSlot(cells, bar, static_cast<int>(slot));
  if (!cleared.ok()) return cleared;
  std::vector<int> kept = positions;
  kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(slot));
  if (positionsAfter(cleared.cells, bar) == kept) return cleared;

  // The remaining chords moved: the bar goes on the grid with each chord where it stood.
  const int eighths = eighthsPerBar(bars->parsed.measures, bar);
  std::vector<std::pair<int, ChartChord>> placed;
  std::vector<bool> taken(static_cast<size_t>(eighths), false);
  for (size_t k = 0; k < positions.size(); ++k) {
    if (k == slot) continue;
    const int e = positions[k];
    if (e < 0 || e >= eighths || taken[static_cast<size_t>(e)]) return cleared;
    if (!placed.empty() && e <= placed.back().first) return cleared;
    taken[static_cast<size_t>(e)] = true;
    placed.emplace_back(e, *cells[static_cast<size_t>(span.chordCells[k])].chord);
  }
  for (int i = span.start; i <= span.end; ++i) {
    const ChartCell& cell = cells[static_cast<size_t>(i)];
    if (!editIsSignCell(cell)) continue;
    const auto free = std::find(taken.begin(), taken.end(), false);
    if (free == taken.end()) return cleared;
    *free = true;
    placed.emplace_back(static_cast<int>(free - taken.begin()), *cell.chord);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Cells rebuilt = rebuildOnGrid(cells, span, eighths, placed);
  if (positionsAfter(rebuilt, bar) != kept) return cleared;
  return editOk(std::move(rebuilt));
}

EditResult insertBar(const Cells& cells, int index) {
  const ChartMeasures parsed = cellsToMeasuresEx(cells);
  const int count = static_cast<int>(parsed.spans.size());
  if (index < 0 || index > count) return editFail("no such bar");
  Cells out = cells;
  ChartCell added;
  added.bars = QStringLiteral("(");
  if (index == count) {
    if (count > 0) {
      const MeasureSpan& last = parsed.spans.back();
      for (int i = last.start; i <= last.end; ++i) {
        QString& bars = out[static_cast<size_t>(i)].bars;
        if (bars.contains(u'Z')) {
          bars.remove(u'Z');
          added.bars = QStringLiteral("(Z");
        }
      }
    }
    out.push_back(std::move(added));
    return editOk(std::move(out));
  }
  const MeasureSpan& span = parsed.spans[static_cast<size_t>(index)];
  ChartCell& first = out[static_cast<size_t>(span.start)];
  if (!strongestOpening(first.bars)) first.bars.prepend(u'(');
  if (index == 0) {
    for (int i = span.start; i <= span.end; ++i) {
      QStringList& annots = out[static_cast<size_t>(i)].annots;
      auto time = std::find_if(annots.begin(), annots.end(), isTimeAnnot);
      if (time == annots.end()) continue;
      added.annots << *time;
      annots.erase(time);
      break;
    }
  }
  out.insert(out.begin() + span.start, std::move(added));
  return editOk(std::move(out));
}

EditResult deleteBar(const Cells& cells, int bar) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  if (bars->count() == 1) return editFail("last bar");
  const MeasureSpan span = bars->span(bar);
  std::optional<QChar> opening, closing;
  QStringList annots, comments;
  for (int i = span.start; i <= span.end; ++i) {
    const ChartCell& cell = cells[static_cast<size_t>(i)];
    if (auto o = strongestOpening(cell.bars); o && (!opening || openRank(*o) > openRank(*opening))) opening = o;
    if (auto c = strongestClosing(cell.bars); c && (!closing || closeRank(*c) > closeRank(*closing))) closing = c;
    for (const QString& a : cell.annots)
      if (a != QLatin1String(EIGHTH_ANNOT)) annots << a;
    comments << cell.comments;
  }
  Cells out = cells;
  if (bar > 0 && closing && closeRank(*closing) >= closeRank(u']')) {
    const MeasureSpan& previous = bars->span(bar - 1);
    QString& prevBars = out[static_cast<size_t>(previous.end)].bars;
    auto own = strongestClosing(prevBars);
    const int ownRank = own && *own != u')' ? closeRank(*own) : -1;
    if (closeRank(*closing) > ownRank) prevBars += *closing;
  }
  if (bar + 1 < bars->count()) {
    const ChartMeasure& next = bars->measure(bar + 1);
    ChartCell& first = out[static_cast<size_t>(bars->span(bar + 1).start)];
    auto own = strongestOpening(first.bars);
    if (opening && *opening != u'(' && (!own || openRank(*opening) > openRank(*own))) {
      first.bars = QString(*opening) + closingsOf(first.bars);
    } else if (!own) {
      first.bars.prepend(u'(');
    }
    QStringList carried;
    for (const QString& a : annots) {
      if (isSectionAnnot(a) && next.section) continue;
      if ((isTimeAnnot(a) || isGroupingAnnot(a)) && next.timeSig) continue;
      if (isEndingAnnot(a) && next.ending) continue;
      carried << a;
    }
    first.annots = carried + first.annots;
    QStringList carriedComments;
    for (const QString& c : comments) {
      const QString text = commentText(c);
      if (parseRepeatMark(text) && next.repeats) continue;
      if (parseNavMark(text) && next.nav) continue;
      if (isFineMark(text) && next.fine) continue;
      carriedComments << c;
    }
    first.comments = carriedComments + first.comments;
  }
  out.erase(out.begin() + span.start, out.begin() + span.end + 1);
  return editOk(std::move(out));
}

EditResult setRepeatStart(const Cells& cells, int bar, bool on) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  Cells out = cells;
  QString& first = out[static_cast<size_t>(bars->span(bar).start)].bars;
  first = QString(on ? u'{' : bar == 0 ? u'[' : u'(') + closingsOf(first);
  return editOk(std::move(out));
}

EditResult setRepeatEnd(const Cells& cells, int bar, bool on) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const MeasureSpan& span = bars->span(bar);
  Cells out = cells;
  for (int i = span.start; i <= span.end; ++i) out[static_cast<size_t>(i)].bars.remove(u'}');
  if (on) out[static_cast<size_t>(span.end)].bars += u'}';
  return editOk(std::move(out));
}

EditResult setRepeatCount(const Cells& cells, int bar, std::optional<int> count) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  if (count && (*count < 2 || *count > 32)) return editFail("bad count");
  const auto matches = [](const QString& t) { return parseRepeatMark(t).has_value(); };
  return editOk(replaceComment(cells, bars->span(bar), matches,
                               count ? std::optional<QString>(QStringLiteral("x%1").arg(*count)) : std::nullopt));
}

EditResult setEnding(const Cells& cells, int bar, const std::optional<QString>& label) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const bool adds = label && !label->isEmpty();
  return editOk(replaceAnnot(cells, bars->span(bar), isEndingAnnot, adds ? std::optional<QString>(u'N' + *label) : std::nullopt));
}

EditResult setSection(const Cells& cells, int bar, const std::optional<QString>& letter) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  if (letter) {
    static const QRegularExpression one(QStringLiteral("^[A-Za-z]$"));
    if (!one.match(*letter).hasMatch()) return editFail("bad section");
  }
  return editOk(replaceAnnot(cells, bars->span(bar), isSectionAnnot, letter ? std::optional<QString>(u'*' + *letter) : std::nullopt));
}

EditResult setSegno(const Cells& cells, int bar, bool on) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  return editOk(replaceAnnot(cells, bars->span(bar), [](const QString& a) { return a == u"S"; },
                             on ? std::optional<QString>(QStringLiteral("S")) : std::nullopt));
}

EditResult setCoda(const Cells& cells, int bar, bool on) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  return editOk(replaceAnnot(cells, bars->span(bar), [](const QString& a) { return a == u"Q"; },
                             on ? std::optional<QString>(QStringLiteral("Q")) : std::nullopt));
}

EditResult setNav(const Cells& cells, int bar, const std::optional<QString>& id) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  std::optional<QString> text;
  if (id) {
    for (const NavEntry& e : NAV_TEXT)
      if (*id == QLatin1String(e.id)) text = QString::fromLatin1(e.text);
    if (!text) return editFail("bad directive");
  }
  const auto matches = [](const QString& t) { return parseNavMark(t).has_value(); };
  return editOk(replaceComment(cells, bars->span(bar), matches, text));
}

EditResult setFine(const Cells& cells, int bar, bool on) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  return editOk(replaceComment(cells, bars->span(bar), isFineMark, on ? std::optional<QString>(QStringLiteral("Fine")) : std::nullopt));
}

EditResult setTimeSig(const Cells& cells, int bar, const std::optional<QString>& meter,
                      const std::optional<Grouping>& grouping) {
  auto bars = barsFor(cells, bar);
  if (!bars) return editFail("no such bar");
  const MeasureSpan& span = bars->span(bar);
  const auto timeOrGrouping = [](const QString& a) { return isTimeAnnot(a) || isGroupingAnnot(a); };
  if (!meter) return editOk(replaceAnnot(cells, span, timeOrGrouping, std::nullopt));
  static const QRegularExpression form(QStringLiteral("^(\\d{1,2})/(\\d{1,2})$"));
  const auto m = form.match(meter->trimmed());
  if (!m.hasMatch()) return editFail("bad meter");
  const int beats = m.captured(1).toInt(), value = m.captured(2).toInt();
  if (beats < 1 || beats > 32 || (value != 2 && value != 4 && value != 8 && value != 16)) return editFail("bad meter");
  const QString text = QStringLiteral("%1/%2").arg(beats).arg(value);
  Cells out = replaceAnnot(cells, span, timeOrGrouping, timeAnnot(text));
  if (grouping && groupingFits(*grouping, text)) {
    const std::vector<Grouping> options = groupingOptions(text);
    if (options.size() > 1 && *grouping != options.front()) {
      QStringList parts;
      for (int g : *grouping) parts << QString::number(g);
      out[static_cast<size_t>(span.start)].annots << u'G' + parts.join(u'+');
    }
  }
  return editOk(std::move(out));
}

EditorCursor stepCursor(EditorCursor cursor, int direction, int barCount, const std::function<int(int)>& eighthsOf) {
  if (barCount <= 0) return cursor;
  const int next = cursor.eighth + (direction < 0 ? -1 : 1);
  if (next < 0) return cursor.bar > 0 ? EditorCursor{cursor.bar - 1, std::max(0, eighthsOf(cursor.bar - 1) - 1)} : cursor;
  if (next >= eighthsOf(cursor.bar)) return cursor.bar + 1 < barCount ? EditorCursor{cursor.bar + 1, 0} : cursor;
  return {cursor.bar, next};
}

EditorCursor stepCursorBar(EditorCursor cursor, int direction, int barCount) {
  if (barCount <= 0) return cursor;
  return {std::clamp(cursor.bar + (direction < 0 ? -1 : 1), 0, barCount - 1), 0};
}

EditorCursor stepCursorRow(EditorCursor cursor, int direction, int barCount, int barsPerRow,
                           const std::function<int(int)>& eighthsOf) {
  if (barCount <= 0) return cursor;
  const int bar = cursor.bar + (direction < 0 ? -1 : 1) * std::max(1, barsPerRow);
  if (bar < 0) return cursor;
  const int to = std::min(bar, barCount - 1);
  return {to, std::clamp(cursor.eighth, 0, std::max(0, eighthsOf(to) - 1))};
}

}  // namespace tq::charts
