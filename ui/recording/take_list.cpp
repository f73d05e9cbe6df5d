/*
 * Holds the logic behind the take list without keeping any state: selection sets, export file
 * names, row labels, grouping into cards and counted messages. Selection functions return a new
 * set, so the caller has to store the result. Export names are cleaned by safeName, given an
 * extension and made unique in stagedNames. Labels depend on isMultitrackTake, which decides from
 * a row's fields whether it has a second track.
 */
#include "recording/take_list.h"

#include <QRegularExpression>
#include <cmath>

#include "foundation/file_names.h"

namespace tq::recording {

Selection toggle(const Selection& set, const QString& id) {
  Selection out = set;
  // remove() reports whether the id was present, so a failed removal means it has to be added.
  if (!out.remove(id)) out.insert(id);
  return out;
}

Selection selectAll(const QStringList& ids) { return Selection(ids.begin(), ids.end()); }

Selection prune(const Selection& set, const QStringList& ids) {
  const Selection listed(ids.begin(), ids.end());
  Selection out;
  for (const QString& id : set)
    if (listed.contains(id)) out.insert(id);
  // Equal sizes mean nothing was dropped, so the original set is returned and keeps sharing its
  // data.
  return out.size() == set.size() ? set : out;
}

bool isAllSelected(const Selection& set, const QStringList& ids) {
  // An empty list is not "all selected", though the loop below would say so. Selected ids that are
  // not listed have no influence.
  if (ids.isEmpty()) return false;
  for (const QString& id : ids)
    if (!set.contains(id)) return false;
  return true;
}

Selection nextAllToggle(const Selection& set, const QStringList& ids) {
  return isAllSelected(set, ids) ? NO_SELECTION : selectAll(ids);
}

// A set has no dependable order, so the list is walked instead; selected ids missing from it are
// left out.
QStringList inListOrder(const QStringList& ids, const Selection& set) {
  QStringList out;
  for (const QString& id : ids)
    if (set.contains(id)) out << id;
  return out;
}

// "m4a" wins wherever it stands in the list, then the first entry; an empty list still gives
// "m4a".
QString defaultExportFormat(const QStringList& list) {
  if (list.contains("m4a")) return QStringLiteral("m4a");
  return list.isEmpty() ? QStringLiteral("m4a") : list.first();
}

QString exportFormatLabel(const QString& format) {
  if (format == "m4a") return QStringLiteral("M4A · AAC");
  if (format == "alac") return QStringLiteral("ALAC");
  return format.toUpper();
}

QString exportFormatExt(const QString& format) {
  if (format == "m4a" || format == "alac") return QStringLiteral("m4a");
  return format;
}

// Strips whitespace, dots and dashes from both ends of the stem and falls back to "export" if
// nothing remains.
QString safeName(const QString& name) {
  static const QRegularExpression edges(QStringLiteral("^[\\s.\\-]+|[\\s.\\-]+$"));
  QString out = foundation::fileStemFrom(name).replace(edges, QString());
  return out.isEmpty() ? QStringLiteral("export") : foundation::fileNameWithin(out, QString());
}

// Query and fragment are cut off first, and only the last path segment is examined:
// "a.b/take.WAV?x=1" gives "WAV" with its case kept, while "a.b/take" gives nothing.
QString pathExtension(const QString& path) {
  QString p = path;
  const qsizetype cut = p.indexOf(QRegularExpression(QStringLiteral("[?#]")));
  if (cut >= 0) p.truncate(cut);
  static const QRegularExpression ext(QStringLiteral("\\.([A-Za-z0-9]{1,6})$"));
  const QString last = p.section('/', -1);
  const auto m = ext.match(last);
  return m.hasMatch() ? m.captured(1) : QString();
}

// Returns one name per item in the same order. The extension comes from the path, then the item's
// fallback, then the shared one, then "m4a".
QStringList stagedNames(const std::vector<StageItem>& items, const QString& fallbackExt) {
  QStringList out;
  QSet<QString> taken;
  for (const StageItem& item : items) {
    QString ext = pathExtension(item.path);
    if (ext.isEmpty()) ext = item.fallbackExt;
    if (ext.isEmpty()) ext = fallbackExt.isEmpty() ? QStringLiteral("m4a") : fallbackExt;
    const QString base = safeName(item.name);
    QString name = base + "." + ext;
    // Compared in lower case so names differing only in case do not collide on file systems that
    // ignore it. Three takes called "Take" become "Take.m4a", "Take (2).m4a" and "Take (3).m4a".
    for (int n = 2; taken.contains(name.toLower()); ++n) name = base + " (" + QString::number(n) + ")." + ext;
    taken.insert(name.toLower());
    out << name;
  }
  return out;
}

QString exportFileName(const QString& typed, const QString& takeName, const QString& format) {
  QString name = foundation::fileStemFrom(typed);
  if (name.isEmpty()) name = foundation::fileStemFrom(takeName);
  return foundation::fileNameWithin(name, exportFormatExt(format));
}

namespace {

QString textOf(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_string() ? QString::fromStdString(row[key].get<std::string>()) : QString();
}

std::optional<double> numberOf(const Json& row, const char* key) {
  if (!row.contains(key) || !row[key].is_number()) return std::nullopt;
  return row[key].get<double>();
}

}  // namespace

// Plain recordings, including rows without an origin, are never multitrack. Otherwise an explicit
// takeKind of "overdub" or "single" decides, and only rows with neither are judged by the backing
// or score they refer to.
bool isMultitrackTake(const Json& row) {
  QString origin = textOf(row, "origin");
  if (origin.isEmpty()) origin = QStringLiteral("rec");
  if (origin == "rec") return false;
  const QString kind = textOf(row, "takeKind");
  if (kind == "overdub") return true;
  if (kind == "single") return false;
  if (origin == "playalong") return !textOf(row, "backingTrackId").isEmpty();
  return !textOf(row, "scoreId").isEmpty() || !textOf(row, "scoreUri").isEmpty();
}

RecordingLabel recordingLabelInfo(const Json& row) {
  QString origin = textOf(row, "origin");
  if (origin.isEmpty()) origin = QStringLiteral("rec");
  const bool multitrack = isMultitrackTake(row);
  const QString suffix = multitrack ? QStringLiteral(" 2-track") : QString();
  if (origin == "playalong") return {"Play Along" + suffix, multitrack};
  if (origin == "score") return {"Score" + suffix, multitrack};
  const double bpm = numberOf(row, "bpm").value_or(0);
  const auto withClick = numberOf(row, "withClick");
  // A stored withClick number outranks the tempo; without one, a tempo above 0 implies a click.
  const bool click = withClick ? *withClick != 0 : bpm > 0;
  if (!click) return {QStringLiteral("Free time"), multitrack};
  const QString word = textOf(row, "accompaniment") == "drums" ? QStringLiteral("Drums") : QStringLiteral("Click");
  // Rounding a non-finite value has no defined result, hence the guard. 119.6 gives "Click 120",
  // while 0.4 rounds to 0 and shows the word alone.
  const long long rounded = std::isfinite(bpm) ? std::llround(bpm) : 0;
  return {rounded > 0 ? word + " " + QString::number(rounded) : word, multitrack};
}

// With a piece id, rows are split into that piece's card and a card for the rest, both in their
// original order. If no row belongs to the piece, or no piece is given, all rows share one
// untitled card. No rows means no cards.
std::vector<TakeCard> takeCards(const std::vector<Json>& rows, const std::optional<QString>& pieceId,
                                const QString& title) {
  if (pieceId && !pieceId->isEmpty()) {
    TakeCard practised{"Practicing · " + title, {}}, rest{QStringLiteral("All recordings"), {}};
    for (const Json& row : rows) (textOf(row, "pieceId") == *pieceId ? practised : rest).rows.push_back(row);
    if (!practised.rows.empty()) {
      std::vector<TakeCard> out{practised};
      if (!rest.rows.empty()) out.push_back(rest);
      return out;
    }
  }
  if (rows.empty()) return {};
  return {TakeCard{QString(), rows}};
}

QString selectedCountText(int count) { return QString::number(count) + " selected"; }

// Only a count of exactly 1 takes the singular sentence, so 0 uses the plural; skippedFilesText
// follows the same rule.
QString bulkDeleteTitle(int count) {
  return count == 1 ? QStringLiteral("Delete 1 recording?") : "Delete " + QString::number(count) + " recordings?";
}

QString skippedFilesText(int count) {
  return count == 1 ? QStringLiteral("1 file was skipped — it is no longer on this device.")
                    : QString::number(count) + " files were skipped — they are no longer on this device.";
}

QString preparingText(int done, int total) {
  return "Preparing " + QString::number(done) + " of " + QString::number(total) + "…";
}

}  // namespace tq::recording
