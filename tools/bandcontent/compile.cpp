/*
 * Turns the text sources into two JSON documents, reading them line by line. compileSources keeps
 * one open Block: a header line closes the block before it and has its id split into fields by
 * parsePatternId or parseCellId, a grid line sets the time resolution, and further rows add
 * events. Closing a block sorts its events and appends its JSON to the patterns or the cells.
 * Velocity characters and the open block last for one file, while the ids seen and the two output
 * arrays span the whole run.
 */
#include "bandcontent/compile.h"

#include <cmath>
#include <optional>
#include <set>
#include <sstream>

namespace tq::bandcontent {
namespace {

using Json = nlohmann::ordered_json;

// The map is static because the row code compares an iterator from one call with end() from
// another, which needs the same object. Names are lower case and noteOf wants a digit or capital
// first, so the two can't clash.
const std::map<std::string, int>& drumNames() {
  static const std::map<std::string, int> names{
      {"kick", 36}, {"rim", 37},  {"snare", 38}, {"clap", 39},   {"tomlow", 45}, {"hat", 42},    {"pedal", 44},
      {"open", 46}, {"tommid", 47}, {"tomhigh", 50}, {"crash", 49}, {"ride", 51},   {"bell", 53},   {"tamb", 54},
      {"cowbell", 56}, {"bongo", 61}, {"conga", 63}, {"congalow", 64}, {"cabasa", 69}, {"shaker", 70},
      {"clave", 75}, {"wood", 76}};
  return names;
}

// "C2" = 36, "Bb1" = 34, "F#1" = 30; or a plain MIDI number.
std::optional<int> noteOf(const std::string& word) {
  if (word.empty()) return std::nullopt;
  if (std::isdigit(static_cast<unsigned char>(word[0]))) {
    size_t used = 0;
    const int n = std::stoi(word, &used);
    if (used != word.size() || n < 0 || n > 127) return std::nullopt;
    return n;
  }
  static const std::string letters = "CDEFGAB";
  static const int steps[] = {0, 2, 4, 5, 7, 9, 11};
  const auto at = letters.find(word[0]);
  if (at == std::string::npos) return std::nullopt;
  int pc = steps[at];
  size_t i = 1;
  if (i < word.size() && (word[i] == '#' || word[i] == 'b')) pc += word[i++] == '#' ? 1 : -1;
  if (i >= word.size()) return std::nullopt;
  const std::string octave = word.substr(i);
  if (octave.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // MIDI note 0 lies in octave -1, hence the + 1: Bb1 lowers step 11 to 10, so (1 + 1) * 12 + 10 =
  // 34. A flat on C makes pc -1, which falls into the octave below: Cb2 = 35.
  const int n = (std::stoi(octave) + 1) * 12 + pc;
  if (n < 0 || n > 127) return std::nullopt;
  return n;
}

bool number(const std::string& text, int& out) {
  // Only digits pass, so signs and decimals are refused, and the limit of six keeps std::stoi from
  // overflowing. On failure out is left untouched.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stoi(text);
  return true;
}

// Whole numbers are written as integers; the rest as the shortest text that reads back the same double.
Json num(double x) {
  if (x == std::floor(x) && std::abs(x) < 1e9) return static_cast<long long>(x);
  return x;
}

// One pattern or cell while its rows are read. instrument is filled for patterns; level, role,
// push and tail for cells. lenOrPulses counts quarters or pulses accordingly, grid 0 means no grid
// line yet, and line keeps the header's place for errors found at the end of the file.
struct Block {
  bool cell = false;
  std::string id, style, instrument, slot, level, role;
  int lenOrPulses = 0, variant = 0;
  bool push = false, tail = false;
  double weight = 1;
  int grid = 0;
  int line = 0;
  Json events = Json::array();
};

// style.instrument.slot lenBeats v variant
std::optional<std::string> parsePatternId(const std::string& id, Block& b) {
  // In swing.drums.A4v1 the dots are at 5 and 11, leaving A4v1; the slot A is cut off, then 4 and
  // 1 stand either side of the v.
  const auto d1 = id.find('.'), d2 = id.find('.', d1 == std::string::npos ? 0 : d1 + 1);
  if (d1 == std::string::npos || d2 == std::string::npos) return "a pattern id is style.instrument.slot<length>v<variant>";
  b.style = id.substr(0, d1);
  b.instrument = id.substr(d1 + 1, d2 - d1 - 1);
  std::string rest = id.substr(d2 + 1);
  if (b.instrument != "drums" && b.instrument != "bass" && b.instrument != "piano")
    return "unknown instrument \"" + b.instrument + "\"";
  if (rest.rfind("fill", 0) == 0) b.slot = "fill";
  else if (!rest.empty() && (rest[0] == 'A' || rest[0] == 'B')) b.slot = rest.substr(0, 1);
  else return "the slot is A, B or fill";
  rest = rest.substr(b.slot.size());
  const auto v = rest.find('v');
  if (v == std::string::npos || !number(rest.substr(0, v), b.lenOrPulses) || !number(rest.substr(v + 1), b.variant) ||
      b.lenOrPulses <= 0 || b.variant <= 0)
    return "the slot is followed by a length in quarters, 'v' and a variant number";
  return std::nullopt;
}

// style.slot.level pulses role [p][t] v variant
std::optional<std::string> parseCellId(const std::string& id, Block& b) {
  // pop.A.p3Ktv1 gives level p, 3 pulses, role K, no push, a tail and variant 1. Each part is cut
  // from the front of rest before the next is tried.
  const auto d1 = id.find('.'), d2 = id.find('.', d1 == std::string::npos ? 0 : d1 + 1);
  if (d1 == std::string::npos || d2 == std::string::npos) return "a cell id is style.slot.<level><pulses><role>v<variant>";
  b.style = id.substr(0, d1);
  b.slot = id.substr(d1 + 1, d2 - d1 - 1);
  if (b.slot != "A" && b.slot != "B") return "a cell's slot is A or B";
  std::string rest = id.substr(d2 + 1);
  if (rest.empty() || (rest[0] != 'q' && rest[0] != 'p')) return "a cell's level is q or p";
  b.level = rest.substr(0, 1);
  size_t i = 1;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
  if (!number(rest.substr(1, i - 1), b.lenOrPulses) || b.lenOrPulses < 1 || b.lenOrPulses > 4)
    return "a cell is 1 to 4 pulses long";
  if (b.level == "q" && b.lenOrPulses != 1) return "a cell at level q is one pulse long";
  rest = rest.substr(i);
  for (const char* role : {"head", "K", "S", "-"})
    if (rest.rfind(role, 0) == 0) {
      b.role = role;
      break;
    }
  if (b.role.empty()) return "a cell's role is head, K, S or -";
  rest = rest.substr(b.role.size());
  // The marks are read in this order: pt sets both, but tp leaves a p in front of the v and is
  // refused below.
  if (!rest.empty() && rest[0] == 'p') b.push = true, rest = rest.substr(1);
  if (!rest.empty() && rest[0] == 't') b.tail = true, rest = rest.substr(1);
  if (rest.size() < 2 || rest[0] != 'v' || !number(rest.substr(1), b.variant) || b.variant <= 0)
    return "a cell id ends in 'v' and a variant number";
  return std::nullopt;
}

// ordered_json keeps keys as inserted, so the order of these lines is part of the output. source
// is put together from the id's fields, as in swing/drums/A_4_1.mid.
Json patternJson(const Block& b) {
  Json p;
  p["id"] = b.id;
  p["style"] = b.style;
  p["instrument"] = b.instrument;
  p["slot"] = b.slot;
  p["lenBeats"] = b.lenOrPulses;
  p["variant"] = b.variant;
  p["timeSig"] = "4/4";
  p["file"] = b.id + ".json";
  p["weight"] = num(b.weight);
  p["events"] = b.events;
  p["warnings"] = 0;
  p["source"] = b.style + "/" + b.instrument + "/" + b.slot + "_" + std::to_string(b.lenOrPulses) + "_" +
                std::to_string(b.variant) + ".mid";
  return p;
}

Json cellJson(const Block& b) {
  Json c;
  c["style"] = b.style;
  c["slot"] = b.slot;
  c["level"] = b.level;
  c["pulses"] = b.lenOrPulses;
  c["role"] = b.role;
  c["push"] = b.push;
  c["tail"] = b.tail;
  c["variant"] = b.variant;
  c["weight"] = num(b.weight);
  c["events"] = b.events;
  return c;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

Result<Compiled> compileSources(const std::vector<SourceFile>& files) {
  Json patterns = Json::array(), cells = Json::array();
  std::set<std::string> seen;
  for (const SourceFile& file : files) {
    std::map<char, int> velocity;
    std::optional<Block> block;
    std::string where;
    auto bad = [&](const std::string& reason) { return tq::fail(where + ": " + reason); };
    // Finishes the open block, if there is one, or returns the reason it can't be accepted. A
    // pattern needs at least one note, while a cell may be all rests. It has to run before block
    // is replaced, or the earlier block would be lost.
    auto close = [&]() -> std::optional<std::string> {
      if (!block) return std::nullopt;
      if (block->grid == 0) return "\"" + block->id + "\" has no grid line";
      if (!block->cell && block->events.empty()) return "\"" + block->id + "\" plays no note";
      // Rows come one key at a time, so times start over with each row. The sort puts them in time
      // order, and being stable it leaves notes that start together in the order their rows were
      // written.
      std::stable_sort(block->events.begin(), block->events.end(), [](const Json& a, const Json& b) {
        return a["t"].get<double>() < b["t"].get<double>();
      });
      (block->cell ? cells : patterns).push_back(block->cell ? cellJson(*block) : patternJson(*block));
      block.reset();
      return std::nullopt;
    };
    std::istringstream in(file.text);
    int lineNo = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNo;
      where = file.name + ":" + std::to_string(lineNo);
      if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      const std::vector<std::string> w = words(line);
      if (w.empty()) continue;
      if (w[0] == "velocity") {
        int v = 0;
        if (w.size() != 3 || w[1].size() != 1 || !number(w[2], v) || v < 1 || v > 127)
          return bad("velocity takes one character and a value 1..127");
        if (std::string(".-|").find(w[1][0]) != std::string::npos) return bad("'" + w[1] + "' is a grid mark");
        // Characters are looked up as each row is read, so a later velocity line changes only the
        // rows after it.
        velocity[w[1][0]] = v;
      } else if (w[0] == "pattern" || w[0] == "cell") {
        if (auto e = close()) return bad(*e);
        Block b;
        b.cell = w[0] == "cell";
        b.id = w.size() > 1 ? w[1] : "";
        b.line = lineNo;
        if (auto e = b.cell ? parseCellId(b.id, b) : parsePatternId(b.id, b)) return bad(*e);
        if (w.size() != 2 && !(w.size() == 4 && w[2] == "weight")) return bad("expected: " + w[0] + " <id> [weight N]");
        if (w.size() == 4) {
          int weight = 0;
          if (!number(w[3], weight)) return bad("a weight is a whole number");
          b.weight = weight;
        }
        const std::string key = (b.cell ? "cell:" : "") + b.id;
        // seen spans all the files, so an id can't come back in another one; the prefix keeps
        // cells and patterns apart.
        if (!seen.insert(key).second) return bad("\"" + b.id + "\" is written twice");
        block = std::move(b);
      } else if (w[0] == "grid") {
        int g = 0;
        if (!block) return bad("grid outside a pattern or cell");
        if (w.size() != 2 || !number(w[1], g) || g < 1 || g > 48) return bad("grid takes the steps per beat, 1..48");
        // Events already hold times divided by the old grid, so a change now would mix two
        // resolutions in one block.
        if (!block->events.empty()) return bad("grid after the first row");
        block->grid = g;
      } else {
        if (!block) return bad("a row outside a pattern or cell");
        if (block->grid == 0) return bad("a row before the grid line");
        std::optional<int> note;
        if (block->cell || block->instrument == "drums") {
          const auto named = drumNames().find(w[0]);
          note = named != drumNames().end() ? std::optional<int>(named->second) : noteOf(w[0]);
        } else if (block->instrument == "piano") {
          if (w[0] != "block") return bad("a piano row is the block (\"block\")");
        } else {
          note = noteOf(w[0]);
        }
        // "block" passes this test without a note and the next test refuses it outside the piano,
        // so *note below is read only when it holds a value.
        if (!note && w[0] != "block") return bad("\"" + w[0] + "\" is no note or drum name");
        if (w[0] == "block" && block->instrument != "piano") return bad("only the piano plays the block");
        std::string steps;
        for (size_t i = 1; i < w.size(); ++i) steps += w[i];
        std::erase(steps, '|');
        const int want = block->lenOrPulses * block->grid;
        if (static_cast<int>(steps.size()) != want)
          return bad("the row has " + std::to_string(steps.size()) + " steps, the " + (block->cell ? "cell" : "pattern") +
                     " " + std::to_string(want));
        std::vector<std::pair<int, int>> onsets;  // step, velocity; then lengths
        std::vector<int> lengths;
        for (int i = 0; i < want; ++i) {
          const char c = steps[static_cast<size_t>(i)];
          if (c == '.') continue;
          if (c == '-') {
            // Past this test the step before is a note or another hold, so lengths has a last
            // element to extend.
            if (i == 0 || (steps[static_cast<size_t>(i - 1)] == '.')) return bad("'-' holds no note at step " + std::to_string(i + 1));
            ++lengths.back();
            continue;
          }
          const auto v = velocity.find(c);
          if (v == velocity.end()) return bad(std::string("'") + c + "' has no velocity line");
          onsets.emplace_back(i, v->second);
          lengths.push_back(1);
        }
        const std::vector<int> keys = w[0] == "block" ? std::vector<int>{60, 64, 67, 70} : std::vector<int>{*note};
        for (size_t k = 0; k < onsets.size(); ++k)
          for (int key : keys) {
            Json e;
            // On grid 2, step 3 starts at 3 / 2 = 1.5 and step 4 at 2, which num stores as an
            // integer.
            e["t"] = num(static_cast<double>(onsets[k].first) / block->grid);
            // In a pattern on grid 2, "X-" is two steps and lasts 1 quarter. In a cell, further
            // holds add nothing beyond 0.2.
            e["dur"] = block->cell ? num(lengths[k] > 1 ? 0.2 : 0.1) : num(static_cast<double>(lengths[k]) / block->grid);
            e["note"] = key;
            e["vel"] = onsets[k].second;
            block->events.push_back(std::move(e));
          }
      }
    }
    where = file.name + ":" + std::to_string(block ? block->line : lineNo);
    // No header follows the last block, so it is closed here. where is set first because close
    // resets block, and with it the header line to report.
    if (auto e = close()) return bad(*e);
  }
  Compiled out;
  out.patterns["generatedAt"] = kGeneratedAt;
  // Each count is taken before its array is moved from, so the two lines can't be swapped.
  out.patterns["count"] = patterns.size();
  out.patterns["patterns"] = std::move(patterns);
  out.cells["generatedBy"] = kGeneratedBy;
  out.cells["count"] = cells.size();
  out.cells["cells"] = std::move(cells);
  return out;
}

}  // namespace tq::bandcontent
