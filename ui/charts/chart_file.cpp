/*
 * Converts charts between the in-memory structs and JSON text. Writing goes down from
 * chartFileText through the chart, its cells and their chords; reading goes down the same levels
 * from readChartFileText. Reading is lenient: a missing or wrongly typed field leaves an empty or
 * default value, and failure is reported just for text that does not parse or whose top value is
 * not an object. A key changed on one side must be changed on the other, or the value is silently
 * lost on the next read.
 */
#include "charts/chart_file.h"

#include <algorithm>
#include <cmath>

namespace tq::charts {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

// A missing key and a value of another type both give an empty string, so callers cannot tell them
// apart.
QString textAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

// Items that are not strings are skipped, so the result can be shorter than the array and later
// items move up.
QStringList textsAt(const Json& object, const char* key) {
  QStringList out;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return out;
  for (const Json& item : *it) {
    if (item.is_string()) out.push_back(QString::fromStdString(item.get<std::string>()));
  }
  return out;
}

std::optional<double> numberAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

Json texts(const QStringList& list) {
  Json out = Json::array();
  for (const QString& item : list) out.push_back(utf8(item));
  return out;
}

}  // namespace

// Alternates are held by pointer, so they are compared by content, not address. The recursion ends
// at the first level where either side has none.
bool ChartChord::operator==(const ChartChord& other) const {
  if (note != other.note || modifiers != other.modifiers || editorial != other.editorial || over != other.over) {
    return false;
  }
  if (!alternate || !other.alternate) return !alternate && !other.alternate;
  return *alternate == *other.alternate;
}

Json chordToJson(const ChartChord& chord) {
  Json out = Json::object();
  out["note"] = utf8(chord.note);
  out["modifiers"] = utf8(chord.modifiers);
  // The key is left out when empty, while "over" and "alternate" are written as null when unset.
  if (!chord.editorial.isEmpty()) out["editorial"] = utf8(chord.editorial);
  if (chord.over) {
    out["over"] = Json{{"note", utf8(chord.over->note)}, {"modifiers", utf8(chord.over->modifiers)}};
  } else {
    out["over"] = nullptr;
  }
  out["alternate"] = chord.alternate ? chordToJson(*chord.alternate) : Json(nullptr);
  return out;
}

Json cellToJson(const ChartCell& cell) {
  Json out = Json::object();
  out["chord"] = cell.chord ? chordToJson(*cell.chord) : Json(nullptr);
  out["annots"] = texts(cell.annots);
  out["comments"] = texts(cell.comments);
  out["bars"] = utf8(cell.bars);
  out["spacer"] = cell.spacer;
  return out;
}

Json chartToJson(const ChartFile& chart) {
  Json out = Json::object();
  out["v"] = chart.v;
  out["title"] = utf8(chart.title);
  out["composer"] = utf8(chart.composer);
  out["key"] = utf8(chart.key);
  out["style"] = utf8(chart.style);
  // An unset tempo writes no key, so reading the text back leaves it unset rather than 0.
  if (chart.bpm) out["bpm"] = *chart.bpm;
  Json cells = Json::array();
  for (const ChartCell& cell : chart.cells) cells.push_back(cellToJson(cell));
  out["cells"] = std::move(cells);
  if (chart.userChart) out["userChart"] = *chart.userChart;
  return out;
}

std::string chartFileText(const ChartFile& chart) { return toJsJson(chartToJson(chart)); }

std::optional<ChartChord> chordFromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  ChartChord chord;
  chord.note = textAt(value, "note");
  chord.modifiers = textAt(value, "modifiers");
  chord.editorial = textAt(value, "editorial");
  auto over = value.find("over");
  if (over != value.end() && over->is_object()) chord.over = ChordBass{textAt(*over, "note"), textAt(*over, "modifiers")};
  auto alternate = value.find("alternate");
  if (alternate != value.end()) {
    if (auto alt = chordFromJson(*alternate)) {
      // Keeps one level of alternates: whatever an alternate held as its own alternate is dropped
      // on reading, although chordToJson would write deeper levels.
      alt->alternate = nullptr;
      chord.alternate = std::make_shared<const ChartChord>(std::move(*alt));
    }
  }
  return chord;
}

ChartCell cellFromJson(const Json& value) {
  ChartCell cell;
  if (!value.is_object()) return cell;
  if (auto chord = value.find("chord"); chord != value.end()) cell.chord = chordFromJson(*chord);
  cell.annots = textsAt(value, "annots");
  cell.comments = textsAt(value, "comments");
  cell.bars = textAt(value, "bars");
  // The finite test and the clamp come before the cast, because casting NaN or an out-of-range
  // double to int is undefined. 2.9 becomes 2 and -3 becomes 0.
  if (auto spacer = numberAt(value, "spacer"); spacer && std::isfinite(*spacer)) {
    cell.spacer = static_cast<int>(std::clamp(std::trunc(*spacer), 0.0, static_cast<double>(kMaxSpacers)));
  }
  return cell;
}

ChartFile chartFromJson(const Json& value) {
  ChartFile chart;
  if (!value.is_object()) return chart;
  if (auto v = numberAt(value, "v")) chart.v = *v;
  chart.title = textAt(value, "title");
  chart.composer = textAt(value, "composer");
  chart.key = textAt(value, "key");
  chart.style = textAt(value, "style");
  chart.bpm = numberAt(value, "bpm");
  if (auto cells = value.find("cells"); cells != value.end() && cells->is_array()) {
    // Each array item yields a cell, a default one if the item is no object, so the cells after it
    // keep their index.
    for (const Json& cell : *cells) chart.cells.push_back(cellFromJson(cell));
  }
  if (auto user = value.find("userChart"); user != value.end() && user->is_boolean()) chart.userChart = user->get<bool>();
  return chart;
}

Result<ChartFile> readChartFileText(std::string_view text) {
  // The last argument turns exceptions off; malformed text then comes back as a discarded value,
  // tested on the next line.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return fail("not a chart file");
  return chartFromJson(value);
}

}  // namespace tq::charts
