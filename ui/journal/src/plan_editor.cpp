/*
 * Turns practice plan blocks into display text and turns an edited sheet back into a block. The
 * functions keep no state and leave their inputs unchanged, and block kinds, labels and minute
 * limits come from the db helpers. Song blocks are identified by a piece and perhaps a section,
 * other blocks by a label, and both directions keep that split.
 */
#include "journal/plan_editor.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <cmath>

#include "db/plan_blocks.h"
#include "foundation/date_formats.h"

namespace tq::journal {
namespace {

const QStringList kBuiltInKinds = {"warmup", "improvisation", "technique", "song", "sightreading"};

// Missing or non-numeric minutes count as 0; runMinutesLeft clamps the value afterwards.
double minutesField(const tq::Json& block) {
  return block.is_object() && block.contains("minutes") && block["minutes"].is_number() ? block["minutes"].get<double>() : 0;
}

// Trimmed and cut to `max` UTF-16 units; none when empty.
tq::Json cutOrNull(const QString& text, int max) {
  // The second trim is needed because the cut can end on a space: "ab cd" cut to 3 is "ab ",
  // stored as "ab".
  const QString cut = text.trimmed().left(max).trimmed();
  return cut.isEmpty() ? tq::Json() : tq::Json(cut.toStdString());
}

}  // namespace

QString kindLabel(const QString& kind) { return db::blockKindWord(kind); }

QString kindIcon(const QString& kind) {
  if (kind == "song") return "note";
  if (kind == "warmup") return "flame";
  if (kind == "improvisation") return "squiggle";
  if (kind == "technique") return "target";
  if (kind == "sightreading") return "book";
  return "pencil";
}

BlockPresentation presentBlock(const tq::Json& block, const std::optional<QString>& songTitle,
                               const std::optional<QString>& sectionName) {
  const QString kind = db::blockKind(block);
  BlockPresentation out;
  out.icon = kindIcon(kind);
  if (kind == "song") {
    out.title = songTitle.value_or(QStringLiteral("Deleted song"));
    out.subtitle = kindLabel("song") + " \u00b7 " + sectionName.value_or(QStringLiteral("Whole song"));
    return out;
  }
  const auto label = db::blockLabel(block);
  const QString word = kindLabel(kind);
  out.title = label ? *label : word;
  // The subtitle shows the kind's word if the title is a different label. If the title is already
  // that word, the custom word is shown so the same text does not appear twice.
  out.subtitle = label && *label != word ? word : kindLabel("custom");
  return out;
}

// Renames a block when its kind changes, but keeps a name the user typed. A blank name or one
// equal to a built-in kind's label is replaced by the new kind's label.
QString nameAfterKind(const QString& name, const QString& kind) {
  if (kind == "song") return name;
  const QString trimmed = name.trimmed();
  bool builtInLabel = trimmed.isEmpty();
  for (const QString& k : kBuiltInKinds) builtInLabel = builtInLabel || trimmed == kindLabel(k);
  return builtInLabel ? kindLabel(kind) : name;
}

tq::Json blockFromSheet(const tq::Json& original, const BlockSheetFields& f) {
  // Starts from the original, so fields the sheet does not edit survive.
  tq::Json block = original.is_object() ? original : tq::Json::object();
  const bool song = f.kind == "song";
  block["pieceId"] = song && f.pieceId ? tq::Json(*f.pieceId) : tq::Json();
  block["minutes"] = db::clampBlockMinutes(f.minutes);
  block["kind"] = f.kind.toStdString();
  block["label"] = song ? tq::Json() : cutOrNull(f.name, db::BLOCK_LABEL_MAX);
  // A section needs a song and a piece, so changing the kind or clearing the piece drops it too.
  block["sectionId"] = song && f.pieceId && f.sectionId ? tq::Json(*f.sectionId) : tq::Json();
  block["note"] = cutOrNull(f.note, db::BLOCK_NOTE_MAX);
  return block;
}

int runMinutesLeft(int remainingSec, const std::vector<tq::Json>& blocks, int index) {
  // Partial minutes round up: 61 seconds count as 2, and a negative rest as 0. Blocks after
  // `index` are added in full.
  int left = static_cast<int>(std::ceil(std::max(0, remainingSec) / 60.0));
  for (int i = index + 1; i < static_cast<int>(blocks.size()); ++i) left += db::clampBlockMinutes(minutesField(blocks[i]));
  return left;
}

QString planDayText(std::int64_t ms, std::int64_t now) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
  const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
  // Compares local calendar days, not hours, so 23:59 yesterday is "Yesterday" at 00:01.
  if (day == today) return QStringLiteral("Today");
  if (day == today.addDays(-1)) return QStringLiteral("Yesterday");
  return foundation::fmtLocaleDate(QLocale(), day, QStringLiteral("ddd d MMM"));
}

QString planSummary(const std::vector<tq::Json>& blocks, std::optional<std::int64_t> lastUsedAt, std::int64_t now) {
  QString out = QStringLiteral("%1 blocks \u00b7 %2 min").arg(blocks.size()).arg(db::planTotalMinutes(blocks));
  // A plan that was never run has no last part.
  if (lastUsedAt) out += QStringLiteral(" \u00b7 last run ") + planDayText(*lastUsedAt, now).toLower();
  return out;
}

}  // namespace tq::journal
