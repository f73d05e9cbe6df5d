#pragma once
// The rules of the recordings list, apart from any screen: the bulk selection over sets of take ids,
// the names files get when exported or shared (`safeName`, `stagedNames`), the export formats, the
// origin labels of a recording ("Click 120", "Play Along 2-track", "Free time"), and the cards the
// list is split into while a song is practised. Pure; any thread.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::recording {

// Selection: sets of ids.
using Selection = QSet<QString>;
inline const Selection NO_SELECTION{};
Selection toggle(const Selection& set, const QString& id);
Selection selectAll(const QStringList& ids);
// Keeps only ids still listed; the same set when nothing had to go.
Selection prune(const Selection& set, const QStringList& ids);
bool isAllSelected(const Selection& set, const QStringList& ids);  // false for an empty list
Selection nextAllToggle(const Selection& set, const QStringList& ids);
QStringList inListOrder(const QStringList& ids, const Selection& set);

// Export formats on this desktop.
inline const QStringList exportFormats{"mp3", "wav"};
inline const QStringList bulkExportFormats{"mp3", "wav"};
QString defaultExportFormat(const QStringList& list = exportFormats);  // "m4a" when listed, else the first
QString exportFormatLabel(const QString& format);                        // "MP3", "WAV", "M4A · AAC", ...
QString exportFormatExt(const QString& format);                          // m4a/alac "m4a", else the format

// Runs of "/", "\" and ":" as "-", leading and trailing blanks, points and hyphens dropped; "export"
// when nothing is left.
QString safeName(const QString& name);
// The extension of a path: 1 to 6 letters or digits after the last point of its last segment,
// ignoring any "?" or "#" part; empty when there is none.
QString pathExtension(const QString& path);
struct StageItem {
  QString path, name, fallbackExt;
};
// One unique file name per item, in order: "N.ext", then "N (2).ext", "N (3).ext", ...
QStringList stagedNames(const std::vector<StageItem>& items, const QString& fallbackExt = QStringLiteral("m4a"));
// The single export's file name: the trimmed typed name, else the take's name, runs of "/", "\" and
// ":" as "-", then "." and the format's extension.
QString exportFileName(const QString& typed, const QString& takeName, const QString& format);

// Origin labels of a recordings row (camel-case keys).
bool isMultitrackTake(const Json& row);
struct RecordingLabel {
  QString label;
  bool multitrack = false;
};
RecordingLabel recordingLabelInfo(const Json& row);
inline QString recordingOriginLabel(const Json& row) { return recordingLabelInfo(row).label; }

// The list's cards: with a practised song that has takes, its takes under "Practicing · <title>"
// and the others under "All recordings"; else one untitled card. Rows stay newest first.
struct TakeCard {
  QString title;
  std::vector<Json> rows;
};
std::vector<TakeCard> takeCards(const std::vector<Json>& rowsNewestFirst, const std::optional<QString>& practisedPieceId,
                                const QString& practisedTitle);

// The bulk bar's texts.
QString selectedCountText(int count);          // "1 selected", "3 selected"
QString bulkDeleteTitle(int count);            // "Delete 1 recording?", "Delete 3 recordings?"
QString skippedFilesText(int count);           // "1 file was skipped — ...", "3 files were skipped — ..."
QString preparingText(int done, int total);    // "Preparing 2 of 5…"

}  // namespace tq::recording
