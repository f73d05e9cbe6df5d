/*
 * Turns a picked file into stored scores and prepares score rows for display. An import settles
 * the kind from name and MIME type, then reads the bytes under a size limit. Chord-chart text is
 * parsed, and a single song is written as a chart file; other kinds are copied unchanged into the
 * scores folder. Text with several songs writes nothing and comes back as a "playlist" refusal
 * carrying them, so the caller can persist the chosen one later. The rest works on JSON rows,
 * sorting them and building the library, recent, found and practicing lists.
 */
#include "scores/score_import.h"

#include <QCollator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <map>
#include <poppler-qt6.h>

#include "base/clock.h"
#include "charts/chart_file.h"
#include "charts/chart_storage.h"
#include "charts/measures.h"
#include "foundation/app_files.h"
#include "foundation/plain_files.h"

namespace tq::scores {
namespace {

const QString kFolder = QString::fromLatin1(SCORES_FOLDER);

ImportResult refusal(const QString& reason) {
  ImportResult r;
  r.reason = reason;
  return r;
}

// The name without its last extension; the whole name when nothing would be left.
QString baseTitle(const QString& fileName) {
  // The dot must lie past the first character: "song.v2.pdf" gives "song.v2", while ".pdf" has its
  // dot at 0 and stays whole.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > 0 ? fileName.left(dot) : fileName;
}

// The reader gives a link without music one blank cell: such a song has nothing to show.
bool holdsMusic(const std::vector<charts::ChartCell>& cells) {
  return std::any_of(cells.begin(), cells.end(), [](const charts::ChartCell& c) {
    return c.chord.has_value() || !c.bars.isEmpty() || !c.annots.isEmpty() || !c.comments.isEmpty();
  });
}

// An address counts as local either as a "file:" URL in any letter case or as an absolute path;
// readAddress then has to tell the two apart.
bool isLocalAddress(const QString& address) {
  return address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || QFileInfo(address).isAbsolute();
}

// The file's bytes, bounded before reading: a local file directly, anything else through the app files.
std::optional<QByteArray> readAddress(const foundation::AppFiles& files, const QString& address) {
  if (isLocalAddress(address)) {
    const QUrl url(address);
    // A bare path is not a "file:" URL even when QUrl finds a scheme in it, as with the drive
    // letter of "C:/a.pdf", so the address itself is then used as the path.
    const QString path = url.isLocalFile() ? url.toLocalFile() : address;
    const QFileInfo info(path);
    // The size is checked before opening, so an oversized local file is refused without loading
    // it. A folder or a missing file is refused here too.
    if (!info.isFile() || info.size() > kMaxScoreFileBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  }
  auto bytes = files.readUrlAsBytes(address);
  // These bytes arrive whole from the app files, so their size is compared with the limit after
  // the read.
  if (!bytes.ok() || bytes->size() > kMaxScoreFileBytes) return std::nullopt;
  return std::move(*bytes);
}

// "scores/<ms>_<safe name>", the milliseconds moved on past names already taken.
QString freeCopyPath(const foundation::AppFiles& files, std::int64_t ms, const QString& fileName) {
  const QString safe = safeFileName(fileName);
  // If the name for 1000 is taken, 1001 is tried, and so on until one is free. The number is
  // therefore close to the import time but need not equal it.
  for (;; ++ms) {
    const QString path = kFolder + QString::number(ms) + u'_' + safe;
    if (!files.getInfo(path).exists) return path;
  }
}

// The caller's MIME type wins; the file name is consulted only when none was given.
QString mimeOr(const QString& mimeType, const QString& fileName) {
  if (!mimeType.isEmpty()) return mimeType;
  return foundation::mimeForPath(fileName);
}

}  // namespace

// A name without a dot is returned whole in lower case, so "PDF" gives "pdf" and counts as that
// extension. A name ending in a dot gives an empty string.
QString extensionOf(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
}

// The first match wins, so the order matters: a PDF or image MIME type decides before the Guitar
// Pro, MusicXML and chord-chart extensions are looked at. Those three kinds are recognised by
// extension alone. An empty result means the file cannot be imported.
QString detectKind(const QString& fileName, const QString& mimeType) {
  static const QStringList image{"png", "jpg", "jpeg", "heic", "heif", "webp", "gif", "bmp", "tif", "tiff"};
  static const QStringList guitarPro{"gp", "gpx", "gp7", "gp5", "gp4", "gp3", "gpif"};
  static const QStringList musicXml{"musicxml", "mxl", "xml"};
  const QString ext = extensionOf(fileName);
  const QString mime = mimeType.toLower();
  if (ext == QLatin1String("pdf") || mime == QLatin1String("application/pdf")) return QStringLiteral("pdf");
  if (image.contains(ext) || mime.startsWith(QLatin1String("image/"))) return QStringLiteral("image");
  if (guitarPro.contains(ext)) return QStringLiteral("guitarpro");
  if (musicXml.contains(ext)) return QStringLiteral("musicxml");
  if (ext == QLatin1String("html") || ext == QLatin1String("htm") || isLinkList(fileName)) return QStringLiteral("ireal");
  return {};
}

bool isLinkList(const QString& fileName) { return extensionOf(fileName) == QLatin1String("txt"); }

// Meant for a playlist that irealImport has already refused. The song count is tested first, so a
// file over both limits is told about its songs; whatever gets past that test is described as a
// chart with too many bars.
QString tooBigText(const charts::IrealPlaylist& playlist) {
  if (playlist.records > charts::MAX_PLAYLIST_SONGS)
    return QStringLiteral("This file lists %1 songs, more than the %2 one import can read. Split it into smaller "
                          "playlists and import them one by one. Nothing was imported.")
        .arg(QLocale(QLocale::English).toString(playlist.records), QLocale(QLocale::English).toString(charts::MAX_PLAYLIST_SONGS));
  return QStringLiteral("This chart has more than %1 bars, more than a chord chart can hold. Nothing was imported.")
      .arg(QLocale(QLocale::English).toString(charts::MAX_CHART_BARS));
}

bool isClosedFormat(const QString& ext) {
  static const QStringList closed{"sib", "dorico", "mus", "musx"};
  return closed.contains(ext.toLower());
}

// MusicXML has no case of its own: it takes the final "Notation", as does an unknown or empty
// kind. The labels are also the sort key for the "format" order.
QString kindLabel(const QString& kind) {
  if (kind == QLatin1String("pdf")) return QStringLiteral("PDF");
  if (kind == QLatin1String("image")) return QStringLiteral("Image");
  if (kind == QLatin1String("guitarpro")) return QStringLiteral("Guitar Pro");
  if (kind == QLatin1String("ireal")) return QStringLiteral("Chord chart");
  return QStringLiteral("Notation");
}

QString safeFileName(const QString& name) { return charts::safeChartTitle(name); }

// Flattens a result into the map that ScoreLibrary::handleImport reads. A success carries only its
// scores; a refusal carries its reason plus the fields that belong to that reason.
QVariantMap toVariant(const ImportResult& result) {
  if (result.ok) {
    QVariantList scores;
    for (const ImportedScore& s : result.scores)
      scores.push_back(QVariantMap{{"kind", s.kind}, {"title", s.title}, {"fileName", s.fileName}, {"filePath", s.filePath}});
    return {{"ok", true}, {"scores", scores}};
  }
  QVariantMap out{{"ok", false}, {"reason", result.reason}};
  if (result.reason == QLatin1String("unsupported")) {
    out.insert("ext", result.ext);
    out.insert("closed", isClosedFormat(result.ext));
  }
  // The key is left out when there is no text, because handleImport takes its presence as the sign
  // to show this message instead of the general one.
  if (!result.message.isEmpty()) out.insert("message", result.message);
  if (result.reason == QLatin1String("playlist")) {
    out.insert("playlistName", result.playlistName);
    out.insert("fileName", result.fileName);
    QVariantList songs;
    // The index is the song's place in result.songs, which is the number pickPlaylistSong expects
    // back.
    int index = 0;
    for (const charts::IrealSong& s : result.songs)
      songs.push_back(QVariantMap{{"title", s.title}, {"composer", s.composer}, {"key", s.key}, {"style", s.style},
                                  {"bpm", s.bpm}, {"index", index++}});
    out.insert("songs", songs);
  }
  return out;
}

// Parses the text, then drops songs without music and tidies the rest. Only the songs list
// shrinks: records keeps the reader's own count, which irealImport compares with the playlist
// limit. No value means the reader found no playlist; an empty songs list means nothing in it
// could be shown.
std::optional<charts::IrealPlaylist> parseIrealText(const QString& text, const QString& fileName,
                                                    const charts::IrealReadProgress& progress) {
  // A page carries one link; a text file can only list its songs as links, one a line.
  auto playlist = isLinkList(fileName) ? charts::parseIrealLinks(text, progress) : charts::parseIrealPlaylist(text, progress);
  if (!playlist) return std::nullopt;
  std::vector<charts::IrealSong> kept;
  for (charts::IrealSong& song : playlist->songs) {
    if (!holdsMusic(song.cells)) continue;
    song.title = song.title.trimmed();
    // The trim comes first, so a title of spaces also falls back to the file name: "Blues.html"
    // gives "Blues".
    if (song.title.isEmpty()) song.title = baseTitle(fileName);
    // A negative tempo becomes 0, which persistIrealSongs treats as no tempo and leaves unset in
    // the chart.
    song.bpm = std::max(0, song.bpm);
    kept.push_back(std::move(song));
  }
  playlist->songs = std::move(kept);
  return playlist;
}

// Writes one chart file per song and returns those that succeeded, in the order given. A song that
// fails to write is skipped, so the caller must check for an empty result.
std::vector<ImportedScore> persistIrealSongs(const foundation::AppFiles& files, const Clock& clock,
                                             const std::vector<charts::IrealSong>& songs, const QString& fileName) {
  (void)files.makeDirectory(kFolder);
  const std::int64_t ms = clock.nowMs();
  std::vector<ImportedScore> written;
  for (const charts::IrealSong& song : songs) {
    charts::ChartFile chart;
    chart.title = song.title;
    chart.composer = song.composer;
    chart.key = song.key;
    chart.style = song.style;
    if (song.bpm > 0) chart.bpm = song.bpm;
    chart.cells = song.cells;
    // The songs share one timestamp, so the count of files written so far tells their paths apart.
    // After a failed write the count stays, and the next song takes the same number.
    const QString path = charts::chartFilePath(ms, static_cast<int>(written.size()), song.title);
    if (!charts::writeChartFile(files, path, chart)) continue;
    written.push_back({QStringLiteral("ireal"), song.title, fileName, path});
  }
  return written;
}

// Decides what a parsed playlist leads to: no songs or too many is a refusal, several songs go
// back to the caller unsaved, and exactly one is stored at once. The checks run from the most
// specific reason to the most general, so reordering them would change the message shown.
ImportResult irealImport(const foundation::AppFiles& files, const Clock& clock,
                         std::optional<charts::IrealPlaylist> playlist, const QString& fileName) {
  // A text file without links is just some other text, so it is reported as an unsupported type
  // rather than as a failed copy.
  if (!playlist && isLinkList(fileName)) {
    ImportResult r = refusal(QStringLiteral("unsupported"));
    r.ext = extensionOf(fileName);
    return r;
  }
  // Too many records refuse the whole file, even if some songs were read. Overlong charts refuse
  // it only when no usable song is left; otherwise the remaining songs go ahead without them.
  if (playlist && (playlist->records > charts::MAX_PLAYLIST_SONGS || (playlist->songs.empty() && playlist->tooLong > 0))) {
    ImportResult r = refusal(QStringLiteral("copyFailed"));
    r.message = tooBigText(*playlist);
    return r;
  }
  if (!playlist || playlist->songs.empty()) return refusal(QStringLiteral("copyFailed"));
  if (playlist->songs.size() > 1) {
    ImportResult r = refusal(QStringLiteral("playlist"));
    r.playlistName = playlist->name;
    r.fileName = fileName;
    r.songs = std::move(playlist->songs);
    return r;
  }
  auto written = persistIrealSongs(files, clock, playlist->songs, fileName);
  if (written.empty()) return refusal(QStringLiteral("copyFailed"));
  ImportResult r;
  r.ok = true;
  r.scores = std::move(written);
  return r;
}

// Gives text only for a chord-chart file above kIrealReadAtOnceBytes. No value covers a small
// file, another kind and a failed read alike; the caller then goes through importScoreFromFile,
// which reads the file itself and names the reason for a failure.
std::optional<QString> largeIrealText(const foundation::AppFiles& files, const QString& address, const QString& fileName,
                                      const QString& mimeType) {
  if (detectKind(fileName, mimeType) != QLatin1String("ireal")) return std::nullopt;
  const auto bytes = readAddress(files, address);
  if (!bytes || bytes->size() <= kIrealReadAtOnceBytes) return std::nullopt;
  return QString::fromUtf8(*bytes);
}

// The kind is settled before reading, so an unsupported file is refused without touching its
// bytes. Chord charts leave for irealImport and are stored in chart form; for the other kinds the
// stored copy holds the bytes as they came.
ImportResult importScoreFromFile(const foundation::AppFiles& files, const Clock& clock, const QString& address,
                                 const QString& fileName, const QString& mimeType) {
  const QString kind = detectKind(fileName, mimeType);
  if (kind.isEmpty()) {
    ImportResult r = refusal(QStringLiteral("unsupported"));
    r.ext = extensionOf(fileName);
    return r;
  }
  const auto bytes = readAddress(files, address);
  if (!bytes) return refusal(QStringLiteral("copyFailed"));

  if (kind == QLatin1String("ireal")) return irealImport(files, clock, parseIrealText(QString::fromUtf8(*bytes), fileName), fileName);

  (void)files.makeDirectory(kFolder);
  QString path = freeCopyPath(files, clock.nowMs(), fileName);
  // When the copy cannot be written, a file small enough is kept inside its own path as a "data:"
  // URL. Above kMaxDataUrlBytes the import stops with a message giving both sizes.
  if (!files.writeAsBytes(path, *bytes).ok()) {
    if (bytes->size() > kMaxDataUrlBytes) {
      ImportResult r = refusal(QStringLiteral("copyFailed"));
      // The file's size is shown with one decimal, so 15728640 bytes reads as "15.0"; the limit is
      // divided as a whole number.
      r.message = QStringLiteral("Could not store that file on this device, and at %1 MB it is too large to keep in the "
                                 "library's database (the limit is %2 MB). Free some space and import it again.")
                      .arg(QString::number(double(bytes->size()) / (1024 * 1024), 'f', 1))
                      .arg(kMaxDataUrlBytes / (1024 * 1024));
      return r;
    }
    // Base64 writes 4 characters for every 3 bytes, so the stored path is about a third longer
    // than the file.
    path = QStringLiteral("data:") + mimeOr(mimeType, fileName) + QStringLiteral(";base64,") + QString::fromLatin1(bytes->toBase64());
  }
  ImportResult r;
  r.ok = true;
  r.scores.push_back({kind, baseTitle(fileName), fileName, path});
  return r;
}

bool deleteScoreFile(const foundation::AppFiles& files, const QString& path) {
  return foundation::deletePlainFileUnder(files, kFolder, path);
}

// Zero stands for empty bytes, data Poppler cannot load and a document locked by a password, so
// callers cannot tell these apart.
int countPdfPages(const QByteArray& bytes) {
  if (bytes.isEmpty()) return 0;
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
  if (!doc || doc->isLocked()) return 0;
  return std::max(0, doc->numPages());
}

// The values are the strings that sortScores compares and ScoreLibrary::sort accepts. A new order
// needs an entry here and a branch in sortScores, as an unmatched value sorts manually.
const std::vector<ScoreSort>& SCORE_SORTS() {
  static const std::vector<ScoreSort> sorts{
      {"manual", "Manual"}, {"name", "Name"}, {"newest", "Newest"}, {"format", "Format"}, {"recent", "Last opened"}};
  return sorts;
}

QString sortLabel(const QString& value) {
  for (const ScoreSort& s : SCORE_SORTS())
    if (value == QLatin1String(s.value)) return QString::fromLatin1(s.label);
  return QStringLiteral("Manual");
}

namespace {

// A missing or non-numeric field counts as 0, which puts such rows last in the descending orders
// below.
double numberAt(const Json& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() || !it->is_number() ? 0.0 : it->get<double>();
}
QString textAt(const Json& row, const char* key) {
  auto it = row.find(key);
  return it == row.end() || !it->is_string() ? QString() : QString::fromStdString(it->get<std::string>());
}
// A row that was never placed by hand uses its time of adding, so with the descending manual order
// new scores come out on top of older unplaced ones.
double manualOrder(const Json& row) {
  auto it = row.find("sortOrder");
  return it == row.end() || !it->is_number() ? numberAt(row, "addedAt") : it->get<double>();
}

}  // namespace

// Picks one comparison and sorts the rows in place. The sort is stable, so rows that compare equal
// keep the order they came in.
void sortScores(std::vector<Json>& rows, const QString& sort) {
  // As a page's localeCompare: letters before case, whatever the process's locale.
  QCollator collator(QLocale(QLocale::English));
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::function<bool(const Json&, const Json&)> less;
  if (sort == QLatin1String("name")) {
    less = [&](const Json& a, const Json& b) { return collator.compare(textAt(a, "title"), textAt(b, "title")) < 0; };
  } else if (sort == QLatin1String("newest")) {
    less = [](const Json& a, const Json& b) { return numberAt(a, "addedAt") > numberAt(b, "addedAt"); };
  } else if (sort == QLatin1String("format")) {
    less = [&](const Json& a, const Json& b) {
      // The labels are compared, not the stored kinds: "ireal" sorts as "Chord chart" and so comes
      // before "Guitar Pro". Equal labels fall back to the title.
      const int byKind = collator.compare(kindLabel(textAt(a, "kind")), kindLabel(textAt(b, "kind")));
      return byKind != 0 ? byKind < 0 : collator.compare(textAt(a, "title"), textAt(b, "title")) < 0;
    };
  } else if (sort == QLatin1String("recent")) {
    less = [](const Json& a, const Json& b) {
      // Scores that were never opened have time 0 and gather at the end, where the manual order
      // separates them.
      const double x = numberAt(a, "lastOpenedAt"), y = numberAt(b, "lastOpenedAt");
      return x != y ? x > y : manualOrder(a) > manualOrder(b);
    };
  } else {
    less = [](const Json& a, const Json& b) { return manualOrder(a) > manualOrder(b); };
  }
  std::stable_sort(rows.begin(), rows.end(), less);
}

// Builds the lists for the score screen from copies, so the caller's rows stay as they are. A
// score without a piece belongs to the library; one with a piece appears only under practicing,
// and only when that piece is the session's.
Json scoreLibrary(const std::vector<Json>& scores, const std::vector<Json>& projects, const QString& sort,
                  const QString& search, const QString& sessionPieceId) {
  Json projectList = Json::array();
  std::map<std::string, std::string> projectTitles;
  for (const Json& p : projects) {
    const std::string id = textAt(p, "id").toStdString(), title = textAt(p, "title").toStdString();
    projectTitles[id] = title;
    projectList.push_back({{"id", id}, {"title", title}});
  }
  std::vector<Json> library, practicing;
  for (Json row : scores) {
    const QString label = kindLabel(textAt(row, "kind"));
    const std::string projectId = textAt(row, "projectId").toStdString();
    const auto project = projectTitles.find(projectId);
    // A project id that matches no listed project is treated like none, and the score is placed
    // under "Library".
    const bool inProject = !projectId.empty() && project != projectTitles.end();
    row["kindLabel"] = label.toStdString();
    row["meta"] = inProject ? label.toStdString() + " · " + project->second : label.toStdString();
    row["place"] = inProject ? project->second : std::string("Library");
    row["manualOrder"] = manualOrder(row);
    const QString pieceId = textAt(row, "pieceId");
    if (pieceId.isEmpty()) library.push_back(std::move(row));
    else if (!sessionPieceId.isEmpty() && pieceId == sessionPieceId) practicing.push_back(std::move(row));
  }
  // Taken from the whole library, independent of the search: scores opened at least once, latest
  // first, cut to five.
  std::vector<Json> recent;
  for (const Json& r : library)
    if (numberAt(r, "lastOpenedAt") > 0) recent.push_back(r);
  std::stable_sort(recent.begin(), recent.end(), [](const Json& a, const Json& b) { return numberAt(a, "lastOpenedAt") > numberAt(b, "lastOpenedAt"); });
  if (recent.size() > 5) recent.resize(5);
  std::stable_sort(practicing.begin(), practicing.end(), [](const Json& a, const Json& b) {
    const double x = numberAt(a, "lastOpenedAt"), y = numberAt(b, "lastOpenedAt");
    return x != y ? x > y : numberAt(a, "addedAt") > numberAt(b, "addedAt");
  });
  // Sorting before the search lets the found rows keep the chosen order without a sort of their
  // own.
  sortScores(library, sort);
  const QString needle = search.trimmed().toLower();
  Json found = Json::array();
  // A blank search leaves found empty rather than filling it with the whole library.
  if (!needle.isEmpty())
    for (const Json& r : library)
      if (textAt(r, "title").toLower().contains(needle)) found.push_back(r);
  return {{"library", Json(library)}, {"recent", Json(recent)}, {"found", found}, {"practicing", Json(practicing)},
          {"projects", projectList}, {"sortLabel", sortLabel(sort).toStdString()}};
}

}  // namespace tq::scores
