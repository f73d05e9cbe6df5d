#pragma once
// The session planner's rules: kind labels and icons, how a block is presented in the builder and
// the running view, the block sheet's result, the type menu's renaming, the running view's minutes
// left, the plan list's summary line, and the recap's first song. Pure apart from the local time zone.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

QString kindLabel(const QString& kind);  // "Song", "Warm up", ... "Free exercise"
QString kindIcon(const QString& kind);   // "note", "flame", "squiggle", "target", "book", "pencil"

struct BlockPresentation {
  QString title, subtitle, icon;
};
// `songTitle`: none when the song is not among those offered; `sectionName`: none for no section.
BlockPresentation presentBlock(const tq::Json& block, const std::optional<QString>& songTitle,
                               const std::optional<QString>& sectionName);

// The name a block keeps when the type menu chooses `kind`: a built-in kind's label replaces an
// empty name or another built-in label; a name the user typed stays; choosing song keeps it.
QString nameAfterKind(const QString& name, const QString& kind);

struct BlockSheetFields {
  QString kind;  // a built-in kind or "custom"
  QString name;
  std::optional<std::string> pieceId, sectionId;
  double minutes = 15;
  QString note;
};
// The edited block: a copy of `original` (an empty record for a new block) with its fields set.
tq::Json blockFromSheet(const tq::Json& original, const BlockSheetFields& fields);

// Whole minutes left in a run: the block's seconds rounded up plus the clamped minutes of later blocks.
int runMinutesLeft(int remainingSec, const std::vector<tq::Json>& blocks, int index);

// "{{count}} blocks · {{min}} min", then " · last run " and the lower-cased day text when run before.
QString planSummary(const std::vector<tq::Json>& blocks, std::optional<std::int64_t> lastUsedAt, std::int64_t now);

// A day text: "Today", "Yesterday", or the short weekday, day and short month.
QString planDayText(std::int64_t ms, std::int64_t now);

}  // namespace tq::journal
