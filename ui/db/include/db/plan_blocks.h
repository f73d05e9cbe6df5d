#pragma once
// Session-plan blocks (elements of session_plans.blocks), the user's own block kinds
// (settings.plan_block_kinds) and the list operations of the plan editor. Blocks are JSON objects
// whose unknown keys pass through unchanged. Text limits count UTF-16 units. Pure functions.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::db {

inline constexpr int PLAN_MAX_BLOCKS = 40;
inline constexpr int BLOCK_LABEL_MAX = 80;
inline constexpr int BLOCK_NOTE_MAX = 240;
inline constexpr int BLOCK_MIN_MINUTES = 1;
inline constexpr int BLOCK_MAX_MINUTES = 240;
inline constexpr int BLOCK_DEFAULT_MINUTES = 15;
inline constexpr int BLOCK_EXTEND_MINUTES = 5;
inline constexpr int CUSTOM_KINDS_MAX = 24;
inline const QStringList SUGGESTED_BLOCK_KINDS = {"warmup", "improvisation", "technique", "sightreading"};
inline const QStringList TYPE_MENU_KINDS = {"warmup", "improvisation", "technique", "song", "sightreading"};
QString blockKindWord(const QString& kind);  // BLOCK_KIND_WORD: "Song", "Warm up", … "Free exercise"

using Block = tq::Json;
using Blocks = std::vector<Block>;

QString blockKind(const Block& block);
std::optional<QString> blockLabel(const Block& block);
std::optional<QString> blockNote(const Block& block);
std::optional<QString> blockSectionId(const Block& block);
QString blockHeadline(const Block& block, const QString& songTitle);
int clampBlockMinutes(double minutes);
int planTotalMinutes(const Blocks& blocks);
long long blockSpentSec(long long startMs, long long nowMs);

// The whole list or an empty one: a list that is partly wrong is not partly read.
Blocks parseSessionPlanBlocks(const std::optional<std::string>& text);
std::string serializeSessionPlanBlocks(const Blocks& blocks);
Blocks moveBlock(const Blocks& blocks, int from, int to);

struct DragState {
  Blocks blocks;
  std::vector<double> heights;
  int index = 0;
  double base = 0;
  double offset = 0;
};
DragState dragReorder(const Blocks& blocks, const std::vector<double>& heights, int index, double base, double y,
                      double defaultHeight);

QStringList parseCustomBlockKinds(const std::optional<QString>& text);
QString serializeCustomBlockKinds(const QStringList& kinds);
QStringList addCustomBlockKind(const QStringList& kinds, const QString& name);
QStringList removeCustomBlockKind(const QStringList& kinds, const QString& name);
// The cleaning parseCustomBlockKinds applies, on a list already read.
QStringList cleanCustomBlockKinds(const QStringList& kinds);

}  // namespace tq::db
