/*
 * Reads, tidies and writes the blocks of a practice plan, plus the list of custom block kinds.
 * JSON text comes in through the parse functions and goes out through the serialize functions; in
 * between a block stays a JSON object, so the accessors must cope with missing or mistyped keys.
 * Minutes pass through one clamp on reading, writing and summing, so a total agrees with what gets
 * stored. Nothing here keeps state: each function returns a new value and leaves its arguments
 * alone.
 */
#include "db/plan_blocks.h"

#include <algorithm>
#include <cmath>

#include "js_round.h"

namespace tq::db {
namespace {

const QStringList kFixedKinds = {"song", "warmup", "improvisation", "technique", "sightreading", "custom"};

// A null pieceId, which parsing fills in for an absent one, counts as no song, and so does an
// empty string.
bool hasSong(const Block& b) {
  return b.is_object() && b.contains("pieceId") && b["pieceId"].is_string() && !b["pieceId"].get<std::string>().empty();
}

// Trims before cutting, so leading spaces don't use up the max characters. Blank text gives
// nullopt, which lets callers treat blank and absent alike.
std::optional<QString> cutText(const Block& b, const char* key, int max) {
  if (!b.is_object() || !b.contains(key) || !b[key].is_string()) return std::nullopt;
  QString t = QString::fromStdString(b[key].get<std::string>()).trimmed().left(max);
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace

QString blockKindWord(const QString& kind) {
  if (kind == "song") return "Song";
  if (kind == "warmup") return "Warm up";
  if (kind == "improvisation") return "Improvisation";
  if (kind == "technique") return "Technique";
  if (kind == "sightreading") return "Sight reading";
  return "Free exercise";
}

QString blockKind(const Block& block) {
  QString kind;
  if (block.is_object() && block.contains("kind") && block["kind"].is_string())
    kind = QString::fromStdString(block["kind"].get<std::string>());
  // A known kind wins over the song link, so a "warmup" block with a pieceId stays "warmup". Only
  // "song" needs the link and falls back to "custom" without it. An unknown or missing kind is
  // decided by the link alone.
  if (kFixedKinds.contains(kind)) return kind == "song" && !hasSong(block) ? QString("custom") : kind;
  return hasSong(block) ? "song" : "custom";
}

std::optional<QString> blockLabel(const Block& block) { return cutText(block, "label", BLOCK_LABEL_MAX); }
std::optional<QString> blockNote(const Block& block) { return cutText(block, "note", BLOCK_NOTE_MAX); }

std::optional<QString> blockSectionId(const Block& block) {
  if (!hasSong(block)) return std::nullopt;
  return cutText(block, "sectionId", 64);
}

QString blockHeadline(const Block& block, const QString& songTitle) {
  const QString kind = blockKind(block);
  const QString word = blockKindWord(kind);
  QString detail = kind == "song" ? songTitle : blockLabel(block).value_or(QString());
  // Avoids doubling the word: a warm-up labelled "Warm up" reads "Warm up", not "Warm up · Warm
  // up".
  if (detail.isEmpty() || detail == word) return word;
  return word + " · " + detail;
}

int clampBlockMinutes(double minutes) {
  if (!std::isfinite(minutes)) return BLOCK_MIN_MINUTES;
  // The clamp runs on the double, before the cast, because converting a double outside the int
  // range is undefined.
  return static_cast<int>(std::clamp(jsRound(minutes), double(BLOCK_MIN_MINUTES), double(BLOCK_MAX_MINUTES)));
}

int planTotalMinutes(const Blocks& blocks) {
  int total = 0;
  for (const Block& b : blocks)
    total += clampBlockMinutes(b.contains("minutes") && b["minutes"].is_number() ? b["minutes"].get<double>() : 0);
  return total;
}

// Rounds to whole seconds, and a clock that moved back gives 0: start 1000 and now 3600 make 2.6,
// so 3.
long long blockSpentSec(long long startMs, long long nowMs) {
  return std::max(0LL, static_cast<long long>(jsRound((nowMs - startMs) / 1000.0)));
}

// All or nothing: one malformed block empties the whole result, so a caller never gets a plan with
// a block silently dropped.
Blocks parseSessionPlanBlocks(const std::optional<std::string>& text) {
  if (!text || text->empty()) return {};
  tq::Json json = tq::Json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_array()) return {};
  Blocks out;
  for (const tq::Json& element : json) {
    if (!element.is_object()) return {};
    // Copying the whole element keeps keys this code doesn't know, so they survive a parse and
    // serialize round trip.
    Block b = element;
    if (!b.contains("pieceId")) b["pieceId"] = nullptr;
    else if (!b["pieceId"].is_null() && !b["pieceId"].is_string()) return {};
    if (!b.contains("minutes") || !b["minutes"].is_number()) return {};
    double m = b["minutes"].get<double>();
    if (!std::isfinite(m)) return {};
    b["minutes"] = clampBlockMinutes(m);
    out.push_back(std::move(b));
    // Too many blocks reject the whole text here, while serializeSessionPlanBlocks cuts the list
    // at the same limit, so its own output stays within it.
    if (out.size() > static_cast<std::size_t>(PLAN_MAX_BLOCKS)) return {};
  }
  return out;
}

// Repairs where parsing would reject: a non-object becomes an empty block, and missing minutes
// count as 0 before the clamp.
std::string serializeSessionPlanBlocks(const Blocks& blocks) {
  tq::Json list = tq::Json::array();
  for (std::size_t i = 0; i < blocks.size() && i < static_cast<std::size_t>(PLAN_MAX_BLOCKS); ++i) {
    Block b = blocks[i].is_object() ? blocks[i] : Block::object();
    if (!b.contains("pieceId")) b["pieceId"] = nullptr;
    b["minutes"] = clampBlockMinutes(b.contains("minutes") && b["minutes"].is_number() ? b["minutes"].get<double>() : 0);
    list.push_back(std::move(b));
  }
  return tq::toJsJson(list);
}

// The target is the index in the finished list: moving 0 to 2 in [A, B, C] gives [B, C, A].
// Indexes out of range return the list unchanged.
Blocks moveBlock(const Blocks& blocks, int from, int to) {
  const int n = static_cast<int>(blocks.size());
  Blocks out = blocks;
  if (from == to || from < 0 || to < 0 || from >= n || to >= n) return out;
  Block moved = out[from];
  out.erase(out.begin() + from);
  out.insert(out.begin() + to, std::move(moved));
  return out;
}

// Swaps the dragged block past each neighbour once it has crossed half that neighbour's height.
// With heights 40 and 60, index 0, base 0 and y 35, the offset 35 exceeds 30, so the blocks swap:
// index 1, base 60, offset -25. Going back would need more than 30, so the loop stops.
DragState dragReorder(const Blocks& blocks, const std::vector<double>& heights, int index, double base, double y,
                      double defaultHeight) {
  DragState s{blocks, heights, index, base, y - base};
  const int n = static_cast<int>(s.blocks.size());
  if (index < 0 || index >= n) return s;
  s.heights.resize(blocks.size(), defaultHeight);
  auto height = [&](int i) { return std::isfinite(s.heights[i]) ? s.heights[i] : defaultHeight; };
  for (;;) {
    if (s.index + 1 < n && s.offset > height(s.index + 1) / 2) {
      const double next = height(s.index + 1);
      std::swap(s.blocks[s.index], s.blocks[s.index + 1]);
      std::swap(s.heights[s.index], s.heights[s.index + 1]);
      // Base and offset change by opposite amounts, so their sum stays y and the dragged block
      // doesn't jump on a swap.
      s.base += next;
      s.offset -= next;
      ++s.index;
    } else if (s.index > 0 && -s.offset > height(s.index - 1) / 2) {
      const double prev = height(s.index - 1);
      std::swap(s.blocks[s.index], s.blocks[s.index - 1]);
      std::swap(s.heights[s.index], s.heights[s.index - 1]);
      s.base -= prev;
      s.offset += prev;
      --s.index;
    } else {
      break;
    }
  }
  return s;
}

QStringList cleanCustomBlockKinds(const QStringList& kinds) {
  QStringList out;
  for (const QString& k : kinds) {
    QString t = k.trimmed();
    if (t.isEmpty()) continue;
    // Cut before the duplicate check, so two long names that differ only past the limit count as
    // one. The first spelling is kept.
    t = t.left(BLOCK_LABEL_MAX);
    if (out.contains(t, Qt::CaseInsensitive)) continue;
    out.push_back(t);
    if (out.size() >= CUSTOM_KINDS_MAX) break;
  }
  return out;
}

QStringList parseCustomBlockKinds(const std::optional<QString>& text) {
  if (!text) return {};
  tq::Json json = tq::Json::parse(text->toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_array()) return {};
  QStringList raw;
  // Unlike plan blocks, a bad entry is skipped and the rest of the list is kept.
  for (const tq::Json& e : json)
    if (e.is_string()) raw.push_back(QString::fromStdString(e.get<std::string>()));
  return cleanCustomBlockKinds(raw);
}

QString serializeCustomBlockKinds(const QStringList& kinds) {
  tq::Json list = tq::Json::array();
  for (const QString& k : cleanCustomBlockKinds(kinds)) list.push_back(k.toStdString());
  return QString::fromStdString(tq::toJsJson(list));
}

QStringList addCustomBlockKind(const QStringList& kinds, const QString& name) {
  const QString t = name.trimmed().left(BLOCK_LABEL_MAX);
  if (t.isEmpty() || kinds.contains(t, Qt::CaseInsensitive)) return kinds;
  QStringList next = kinds;
  next.push_back(t);
  // The new name goes last, so when the list already holds the maximum, the cleaning drops the new
  // name and not an older one.
  return cleanCustomBlockKinds(next);
}

QStringList removeCustomBlockKind(const QStringList& kinds, const QString& name) {
  const QString t = name.trimmed();
  if (t.isEmpty()) return kinds;
  QStringList out;
  for (const QString& k : kinds)
    if (k.compare(t, Qt::CaseInsensitive) != 0) out.push_back(k);
  return out;
}

}  // namespace tq::db
