/*
 * Turns chart cells into one line of text and builds cells from short arguments, so table tests
 * can compare or print them. dumpCells joins the cells and hands each chord to dumpChord, while
 * chord and cellOf build the values that go in.
 */
#pragma once
// A compact text of cells for table tests: one entry per cell, "b=" bars, "a=" annotations, "c=" comments,
// "y=" spacers, then the chord as note:modifiers*editorial/bass(alternate), "_" for none.

#include <QStringList>

#include "charts/chart_file.h"
#include "print_text.h"

namespace tq::charts::testing {

// An alternate chord goes through the same function again, so its own parts print inside the
// brackets. C with modifiers "-7" over G gives "C:-7/G"; the bass appends its modifiers without a
// colon.
inline QString dumpChord(const ChartChord& chord) {
  QString out = chord.note;
  if (!chord.modifiers.isEmpty()) out += u':' + chord.modifiers;
  if (!chord.editorial.isEmpty()) out += u'*' + chord.editorial;
  if (chord.over) out += u'/' + chord.over->note + chord.over->modifiers;
  if (chord.alternate) out += u'(' + dumpChord(*chord.alternate) + u')';
  return out;
}

inline QString dumpCells(const std::vector<ChartCell>& cells) {
  QStringList out;
  for (const ChartCell& cell : cells) {
    QStringList parts;
    if (!cell.bars.isEmpty()) parts << QStringLiteral("b=") + cell.bars;
    if (!cell.annots.isEmpty()) parts << QStringLiteral("a=") + cell.annots.join(u',');
    if (!cell.comments.isEmpty()) parts << QStringLiteral("c=") + cell.comments.join(u';');
    if (cell.spacer) parts << QStringLiteral("y=%1").arg(cell.spacer);
    parts << (cell.chord ? dumpChord(*cell.chord) : QStringLiteral("_"));
    out << parts.join(u' ');
  }
  return out.join(QStringLiteral(" | "));
}

inline ChartChord chord(const char* note, const char* modifiers = "") {
  return ChartChord{note, modifiers, {}, std::nullopt, nullptr};
}

// Passing std::nullopt gives a cell without a chord, which dumps as "_".
inline ChartCell cellOf(std::optional<ChartChord> c, const char* bars = "", QStringList annots = {}) {
  ChartCell cell;
  cell.chord = std::move(c);
  cell.bars = bars;
  cell.annots = std::move(annots);
  return cell;
}

}  // namespace tq::charts::testing
