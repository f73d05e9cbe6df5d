#pragma once
// What the chart editor's chord field reads: a root in letters or solfège with its accidental in
// symbols or words (English and Italian), a quality under any of its aliases, and a slash bass; the
// suggestions offered while typing, and the label a chord input is shown with. Pure; any thread.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "charts/chart_edit.h"
#include "charts/key_spelling.h"

namespace tq::charts {

// The 27 qualities the editor writes, in the order it lists them; the empty text is major.
const QStringList& EDITOR_QUALITIES();

// The spelling of C major when none is given.
std::optional<ChordInput> parseChordInput(const QString& text, const KeySpelling& spelling = rootSpelling(QStringLiteral("C")));

struct ChordSuggestion {
  ChordInput chord;
  QString label;
  bool operator==(const ChordSuggestion&) const = default;
};
std::vector<ChordSuggestion> suggestChords(const QString& text, const KeySpelling& spelling = rootSpelling(QStringLiteral("C")),
                                           int max = 8);

// "B♭-7/F", "N.C." for no chord.
QString chordLabel(const ChordInput& chord);

// The input that stands for a chart chord (its root, clean quality and bass); nothing for signs.
std::optional<ChordInput> chordInputOf(const std::optional<ChartChord>& chord);

}  // namespace tq::charts
