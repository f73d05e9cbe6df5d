#pragma once
// The chord-chart document: a `ChartFile` whose body is a list of `ChartCell`s in the cell model of the
// iReal chart format (one cell per chord, space or sign), and its JSON form as stored in ".ireal.json"
// files. Reading is lenient, as readers of older files expect: missing lists, texts and numbers take
// their empty values and fields of the wrong type are ignored. Pure; any thread.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "base/js_json.h"
#include "base/result.h"

namespace tq::charts {

struct ChordBass {
  QString note;
  QString modifiers;  // always empty in charts this system writes
  bool operator==(const ChordBass&) const = default;
};

struct ChartChord {
  QString note;       // "C", "Bb", or a sign: "n", "x", "r", "p", "W", " "
  QString modifiers;  // quality as written ("-7", "^7")
  QString editorial;  // text written between asterisks; empty when there is none
  std::optional<ChordBass> over;
  // Shared and immutable, so a chord copies as a value; its own `alternate` is always null.
  std::shared_ptr<const ChartChord> alternate;

  bool operator==(const ChartChord& other) const;
};

struct ChartCell {
  std::optional<ChartChord> chord;
  QStringList annots;
  QStringList comments;
  QString bars;  // opening "(", "[", "{" first, then closing ")", "]", "}", "Z"
  int spacer = 0;
  bool operator==(const ChartCell&) const = default;
};

struct ChartFile {
  double v = 1;
  QString title;
  QString composer;
  QString key;
  QString style;
  std::optional<double> bpm;
  std::vector<ChartCell> cells;
  std::optional<bool> userChart;
  bool operator==(const ChartFile&) const = default;
};

// The most spacers one cell keeps; a file asking for more would make its link text absurdly long.
inline constexpr int kMaxSpacers = 1000;

Json chordToJson(const ChartChord& chord);
Json cellToJson(const ChartCell& cell);
Json chartToJson(const ChartFile& chart);
// The stored text: compact JSON, keys in the order of the format.
std::string chartFileText(const ChartFile& chart);

std::optional<ChartChord> chordFromJson(const Json& value);
ChartCell cellFromJson(const Json& value);
ChartFile chartFromJson(const Json& value);
// Fails only when the text is not a JSON object.
Result<ChartFile> readChartFileText(std::string_view text);

}  // namespace tq::charts
