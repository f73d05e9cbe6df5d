#pragma once
// The chart editor's operations on cells: chords placed by slot or on the eighth-note grid, bars
// inserted and deleted, repeats, endings, sections, signs, directives and meters. Each takes the cells
// and answers new cells, or the error token of an impossible request with the cells left alone. Also
// the editor's cursor steps. Pure; any thread.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "charts/chart_file.h"
#include "charts/measures.h"
#include "charts/meters.h"

namespace tq::charts {

inline constexpr int MAX_CHORDS_PER_BAR = 4;
inline constexpr int MAX_GRID_CHORDS = 8;
inline constexpr const char* EIGHTH_ANNOT = "E8";

// What the chord input names: `root` a note ("Bb") or "n" for no chord, `qual` one of EDITOR_QUALITIES.
struct ChordInput {
  QString root;
  QString qual;
  std::optional<QString> bass;
  bool operator==(const ChordInput&) const = default;
};

// New cells, or one of "no such bar", "no such slot", "no such eighth", "bar full", "empty bar",
// "nothing here", "last bar", "bad section", "bad count", "bad directive", "bad meter".
struct EditResult {
  std::vector<ChartCell> cells;
  QString error;
  bool ok() const { return error.isEmpty(); }
};

using Cells = std::vector<ChartCell>;

EditResult setChordAtEighth(const Cells& cells, int bar, int eighth, const ChordInput& chord);
EditResult clearAtEighth(const Cells& cells, int bar, int eighth);
EditResult setChord(const Cells& cells, int bar, int slot, const ChordInput& chord);
EditResult clearSlot(const Cells& cells, int bar, int slot);
EditResult insertBar(const Cells& cells, int index);
EditResult deleteBar(const Cells& cells, int bar);
EditResult setRepeatStart(const Cells& cells, int bar, bool on);
EditResult setRepeatEnd(const Cells& cells, int bar, bool on);
EditResult setRepeatCount(const Cells& cells, int bar, std::optional<int> count);
EditResult setEnding(const Cells& cells, int bar, const std::optional<QString>& label);
EditResult setSection(const Cells& cells, int bar, const std::optional<QString>& letter);
EditResult setSegno(const Cells& cells, int bar, bool on);
EditResult setCoda(const Cells& cells, int bar, bool on);
EditResult setNav(const Cells& cells, int bar, const std::optional<QString>& id);
EditResult setFine(const Cells& cells, int bar, bool on);
EditResult setTimeSig(const Cells& cells, int bar, const std::optional<QString>& meter,
                      const std::optional<Grouping>& grouping);

// Twice the quarters of the meter in force at the bar (4/4 when none is declared), 2 to 16.
int eighthsPerBar(const std::vector<ChartMeasure>& measures, int bar);
// The meter in force at the bar: the last declared at or before it, "4/4" when none.
QString meterAt(const std::vector<ChartMeasure>& measures, int bar);
// The eighth each chord of the bar stands on, rising; none for a bar without chords.
std::vector<int> barEighthPositions(const std::vector<ChartMeasure>& measures, int bar);

struct EditorCursor {
  int bar = 0;
  int eighth = 0;
  bool operator==(const EditorCursor&) const = default;
};
// One eighth on (direction +1) or back (-1), across bar ends, never past the first or last bar.
EditorCursor stepCursor(EditorCursor cursor, int direction, int barCount, const std::function<int(int bar)>& eighthsOf);
EditorCursor stepCursorBar(EditorCursor cursor, int direction, int barCount);
EditorCursor stepCursorRow(EditorCursor cursor, int direction, int barCount, int barsPerRow,
                           const std::function<int(int bar)>& eighthsOf);

}  // namespace tq::charts
