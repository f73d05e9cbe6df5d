#pragma once
// The import of score files: the kind of a file from its name and MIME type, the copy of a picked,
// dropped or opened file into "Documents/scores/<ms>_<safe name>", iReal pages read into chord-chart
// files, the removal of a score's file, the page count of a PDF, and the library's kind labels and
// sorts. Files are reached only through the rooted private-files layer (local files the user picked
// are read directly, bounded). Main thread (blocking file calls).

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "base/js_json.h"
#include "charts/ireal_link.h"

namespace tq {
class Clock;
}
namespace tq::foundation {
class AppFiles;
}

namespace tq::scores {

inline constexpr const char* SCORES_FOLDER = "opfs://Documents/scores/";
// The largest score file taken at all.
inline constexpr qint64 kMaxScoreFileBytes = 512LL * 1024 * 1024;
// The largest file kept whole in the database as a "data:" address when it cannot be stored as a
// file: the database image is saved whole after every change, so a large one would slow every save.
inline constexpr qint64 kMaxDataUrlBytes = 2LL * 1024 * 1024;

inline constexpr const char* kSupportedText =
    "Supported: PDF, images, Guitar Pro, MusicXML and iReal Pro (.html). From Sibelius/Dorico/Finale, export to MusicXML or PDF.";
inline constexpr const char* kClosedFormatText =
    "Sibelius (.sib) and Dorico (.dorico) files are closed formats no app can open. In that program choose Export → "
    "MusicXML (or PDF), then import the export here. Finale (.musx) only has experimental conversion — prefer MusicXML or PDF.";
inline constexpr const char* kImportFailedText = "Could not import that file.";

// The text after the last "." lowered, or the whole name lowered when it has none.
QString extensionOf(const QString& fileName);
// "pdf", "image", "guitarpro", "musicxml", "ireal", or empty when the file has no kind.
QString detectKind(const QString& fileName, const QString& mimeType = {});
bool isClosedFormat(const QString& ext);
// "PDF", "Image", "Guitar Pro", "Chord chart", or "Notation" for anything else.
QString kindLabel(const QString& kind);
// Every run of characters other than ASCII letters, digits, "_", "." and "-" as one "_".
QString safeFileName(const QString& name);

struct ImportedScore {
  QString kind, title, fileName, filePath;
  bool operator==(const ImportedScore&) const = default;
};

struct ImportResult {
  bool ok = false;
  QString reason;  // "canceled", "unsupported", "copyFailed", "playlist"
  QString ext;     // unsupported
  QString message; // copyFailed: a reason more exact than the usual text, when there is one
  std::vector<ImportedScore> scores;
  QString playlistName, fileName;  // playlist
  std::vector<charts::IrealSong> songs;
};
// {ok, scores: [{kind, title, fileName, filePath}]} or {ok: false, reason, ext | message |
// playlistName, fileName, songs: [{title, composer, key, style, bpm, index}]}.
QVariantMap toVariant(const ImportResult& result);

// The songs of an iReal page that have cells, titled (the file's name without its last extension
// when a song has none); nothing when the text holds no link.
std::optional<charts::IrealPlaylist> parseIrealText(const QString& text, const QString& fileName,
                                                    const charts::IrealReadProgress& progress = {});
// A ".txt" file: read as iReal links, one a line, when it holds any.
bool isLinkList(const QString& fileName);
// Why a playlist too long, or a song too long for a chart, is not imported.
QString tooBigText(const charts::IrealPlaylist& playlist);

// One file given by address: a local path or file: URL, or an "opfs://", object or "data:" address.
ImportResult importScoreFromFile(const foundation::AppFiles& files, const Clock& clock, const QString& address,
                                 const QString& fileName, const QString& mimeType = {});

// iReal files larger than this are read off the main thread, the picker showing how far it got.
inline constexpr qint64 kIrealReadAtOnceBytes = 256 * 1024;
// The text of an iReal file too large to read at once; nothing for any other file (imported at once).
std::optional<QString> largeIrealText(const foundation::AppFiles& files, const QString& address, const QString& fileName,
                                      const QString& mimeType = {});
// What an iReal file's reading comes to: the playlist for the picker, its one song written as a
// chart, or the refusal.
ImportResult irealImport(const foundation::AppFiles& files, const Clock& clock,
                         std::optional<charts::IrealPlaylist> playlist, const QString& fileName);

// Writes each song as "scores/<ms>_<i>_<safe title>.ireal.json" (<ms> once for all); the files
// written, in order (a song whose write fails is left out).
std::vector<ImportedScore> persistIrealSongs(const foundation::AppFiles& files, const Clock& clock,
                                             const std::vector<charts::IrealSong>& songs, const QString& fileName);

// Removes a score's file: only a regular file directly or deeper under the scores folder (no link,
// no folder, no path leaving it; nothing for a "data:" address); true when one was removed.
bool deleteScoreFile(const foundation::AppFiles& files, const QString& path);

// The document's page count by the PDF reader (object streams and all); 0 when it is not a PDF.
int countPdfPages(const QByteArray& bytes);

// The library's sorts in menu order: {value, label}.
struct ScoreSort {
  const char* value;
  const char* label;
};
const std::vector<ScoreSort>& SCORE_SORTS();
QString sortLabel(const QString& value);
// Orders score rows (keyed title, kind, addedAt, sortOrder, lastOpenedAt) by the sort's value
// ("manual" for an unknown one).
void sortScores(std::vector<Json>& rows, const QString& sort);

// The library screen's data from the live rows (scores not deleted, projects most recently updated
// first): {library (no song, sorted), recent (opened, newest first, at most 5), found (titles
// containing the trimmed, lowered search), practicing (the session song's scores, last opened
// first, then newest), projects [{id, title}], sortLabel}; each score row gains kindLabel, meta.
Json scoreLibrary(const std::vector<Json>& scores, const std::vector<Json>& projects, const QString& sort,
                  const QString& search, const QString& sessionPieceId);

}  // namespace tq::scores
