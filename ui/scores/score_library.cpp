/*
 * Carries out the score screens' actions: importing, creating, copying, sharing and ordering
 * scores, and holding the audio while a score is open. An import goes through importFile and then
 * handleImport, which turns its result into an action map: open a score, show a playlist, show an
 * alert or do nothing. A playlist stays in playlists_ under a request id until a song is picked,
 * the request is dropped or a background read ends without a choice to offer. PlaylistSongsModel
 * shows a filtered view of the songs in that entry, so it must be detached before the entry is
 * erased.
 */
#include "scores/score_library.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "assets/app_assets.h"
#include "band/styles.h"
#include "base/clock.h"
#include "charts/chart_file.h"
#include "charts/chart_storage.h"
#include "charts/meters.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "recording/take_list.h"
#include "recording/take_share.h"
#include "scores/demo_scores.h"
#include "scores/score_import.h"
#include "tour/demo_content.h"
#include "webview/key_value_store.h"

namespace tq::scores {
namespace {

const QString kTarvello = QStringLiteral("Tarvello");

QVariantMap alertOutcome(const QString& title, const QString& message) {
  return {{"action", "alert"}, {"title", title}, {"message", message}};
}
QVariantMap noOutcome() { return {{"action", "none"}}; }

// What a finished share tells: {done, alert?, toast?}.
QVariantMap shareOutcome(const recording::ShareResult& r, const QString& where) {
  QVariantMap outcome{{"done", r.shared}};
  QString alert;
  // One alert at most is given, the gravest first: with 2 failed and 1 missing file, only the
  // failures are mentioned. The toast below is separate, so a partly successful share gives both.
  if (r.staged == 0) {
    alert = QStringLiteral("Nothing could be shared — those files are missing.");
  } else if (!r.shared) {
    alert = "Couldn't copy the scores into " + where + ".";
  } else if (r.failed > 0) {
    alert = QString::number(r.failed) + (r.failed == 1 ? " file" : " files") + " could not be copied into " + where +
            "; the others are there.";
  } else if (r.missing > 0) {
    alert = recording::skippedFilesText(r.missing);
  }
  if (!alert.isEmpty()) outcome["alert"] = QVariantMap{{"title", kTarvello}, {"message", alert}};
  if (r.shared) {
    const QString count = r.written.size() == 1 ? QStringLiteral("1 file") : QString::number(r.written.size()) + " files";
    outcome["toast"] = QVariantMap{{"tone", "ok"}, {"title", "Scores copied"}, {"detail", count + " in " + where},
                                   {"actionLabel", "Reveal in file manager"}, {"path", r.written.first()}};
  }
  return outcome;
}

QString groupingDescription(const QString& meter, const charts::Grouping& g) {
  // A single group is tested first, so {3} reads "3 beats" even over 8. In 12/8, {3,3,3,3} reads
  // "4 dotted beats"; mixed groups are written out by formatGrouping.
  if (g.size() == 1) return QStringLiteral("%1 beats").arg(g.front());
  const charts::TimeSig sig = charts::parseTimeSig(meter);
  const bool dotted = (sig.den == 8 || sig.den == 16) && std::all_of(g.begin(), g.end(), [](int n) { return n == 3; });
  if (dotted) return QStringLiteral("%1 dotted beats").arg(g.size());
  return charts::formatGrouping(g);
}

}  // namespace

// Maps an app style id to the style name stored in a chart. An unknown or empty id gives "Pop
// Rock", so a new chart is never without a style.
QString chartStyleFor(const QString& styleId) {
  static const std::map<QString, QString> names{
      {"pop", "Pop Rock"},        {"swing", "Medium Swing"},     {"bossa", "Bossa Nova"},  {"shuffle", "Shuffle Blues"},
      {"rock128", "Slow Rock 12/8"}, {"soul", "Soul"},           {"funk_pocket", "Slow Rock"}, {"funk_tight", "Funk"},
      {"rnb_smooth", "Smooth R&B"}, {"rnb_classic", "R&B"},      {"reggae", "Reggae"},     {"latin", "Latin"}};
  const auto it = names.find(styleId);
  return it == names.end() ? QStringLiteral("Pop Rock") : it->second;
}

ScoreLibrary::ScoreLibrary(ScoreLibraryDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}

// A library destroyed while screens still hold the audio switches it off itself, since their later
// release can no longer reach it.
ScoreLibrary::~ScoreLibrary() {
  if (holdCount_ > 0 && deps_.scoreAudio) deps_.scoreAudio(false);
}

// An injected store or clock takes precedence; without one the shared instance of the process is
// used.
foundation::AppFiles& ScoreLibrary::files() const { return deps_.files ? *deps_.files : foundation::appFiles(); }
const Clock& ScoreLibrary::clock() const { return deps_.clock ? *deps_.clock : processClock(); }

// A stored value that is not among SCORE_SORTS reads as "manual", so the screens see only known
// orders.
QString ScoreLibrary::sort() const {
  const QString s = deps_.sort ? deps_.sort() : QString();
  for (const ScoreSort& known : SCORE_SORTS())
    if (s == QLatin1String(known.value)) return s;
  return QStringLiteral("manual");
}

QVariantList ScoreLibrary::sorts() const {
  QVariantList out;
  for (const ScoreSort& s : SCORE_SORTS()) out.push_back(QVariantMap{{"value", s.value}, {"label", s.label}});
  return out;
}

QVariantList ScoreLibrary::styles() const {
  QVariantList out;
  for (const band::Style& s : band::STYLES()) {
    // The triplet pad shape is tested before the ratio, so such a style says "triplet" whatever
    // its swing. A ratio of exactly 0.5 is straight.
    const QString description = s.padShape == band::PadShape::triplets ? QStringLiteral("triplet")
                                : s.swingRatio > 0.5                    ? QStringLiteral("swing")
                                                                        : QStringLiteral("straight");
    out.push_back(QVariantMap{{"id", s.id}, {"label", s.label}, {"description", description}});
  }
  return out;
}

void ScoreLibrary::setSort(const QString& value) {
  // The comparison is with the cleaned value from sort(): choosing "manual" while an unknown value
  // is stored changes nothing and emits nothing.
  if (value == sort()) return;
  if (deps_.setSort) deps_.setSort(value);
  Q_EMIT sortChanged();
}

QVariantMap ScoreLibrary::failed() const { return alertOutcome(kTarvello, QString::fromLatin1(kImportFailedText)); }

// Long chord-chart text is parsed in the background when a runner is supplied, and the map
// returned then has no songs yet. Everything else is imported before this returns.
QVariantMap ScoreLibrary::importFile(const QString& address, const QString& fileName, const QString& mimeType) {
  if (deps_.background)
    if (auto text = largeIrealText(files(), address, fileName, mimeType)) return readInBackground(std::move(*text), fileName);
  ImportResult result = importScoreFromFile(files(), clock(), address, fileName, mimeType);
  // The map must be built before the songs are moved into playlists_ below, because toVariant
  // copies them out of the result.
  QVariantMap out = toVariant(result);
  if (result.reason == QLatin1String("playlist")) {
    const int id = nextPlaylist_++;
    playlists_[id] = {result.fileName, std::move(result.songs)};
    out.insert("requestId", id);
  }
  return out;
}

// The picker shows at once over the request and fills when the worker is done.
QVariantMap ScoreLibrary::readInBackground(QString text, const QString& fileName) {
  // The entry exists before the job starts, so playlistSongs can already serve a model for this id
  // and finishReading can find it.
  const int id = nextPlaylist_++;
  Playlist& pending = playlists_[id];
  pending.fileName = fileName;
  pending.reading = std::make_shared<PlaylistReading>();
  auto reading = pending.reading;
  auto read = std::make_shared<std::optional<charts::IrealPlaylist>>();
  // The job captures the text and shared pointers but not the library, so it can finish even if
  // the library has gone. Its playlist travels through read; the Json it returns is just a
  // placeholder.
  auto work = [text = std::move(text), fileName, reading, read]() -> Json {
    *read = parseIrealText(text, fileName, [&reading](int done, int records) {
      // The total is stored before the count, and progress() loads them the other way round, so a
      // count is not seen before its total has been set.
      reading->records = records;
      reading->read = done;
    });
    return nullptr;
  };
  QPointer<ScoreLibrary> self(this);
  // The guarded pointer turns the callback into a no-op when the library was destroyed during the
  // read.
  deps_.background(std::move(work), [self, id, read](Json) {
    if (self) self->finishReading(id, std::move(*read));
  });
  // Has the keys of toVariant's playlist refusal except the songs, plus the reading flag, so
  // handleImport can treat both cases alike.
  return {{"ok", false}, {"reason", "playlist"}, {"requestId", id}, {"playlistName", QString()},
          {"fileName", fileName}, {"reading", true}};
}

// Several songs keep the request open and fill the picker. A single song, already stored by
// irealImport, or a refusal ends the request, and the signal then carries the same outcome a
// direct import would give.
void ScoreLibrary::finishReading(int requestId, std::optional<charts::IrealPlaylist> playlist) {
  const auto it = playlists_.find(requestId);
  if (it == playlists_.end()) return;  // the picker was left meanwhile
  ImportResult result = irealImport(files(), clock(), std::move(playlist), it->second.fileName);
  if (result.reason == QLatin1String("playlist")) {
    // The songs are moved into the same vector the model points to, so its pointer stays good.
    // They must be there before setReading, which rebuilds the rows from them.
    it->second.songs = std::move(result.songs);
    it->second.reading.reset();
    if (PlaylistSongsModel* model = it->second.model.data()) model->setReading(nullptr);
    Q_EMIT playlistRead(requestId, {{"action", "playlist"}, {"playlistName", result.playlistName}});
    return;
  }
  // This invalidates the iterator, so nothing after it may use the entry; the outcome is built
  // from result, which holds its own data.
  endPlaylist(it);
  Q_EMIT playlistRead(requestId, handleImport(toVariant(result)));
}

// Creates a database record for each stored file and opens the first one. Without a repository or
// without scores it answers with the general failure alert.
QVariantMap ScoreLibrary::openRecords(const QVariantList& scores) {
  if (!deps_.repository || scores.isEmpty()) return failed();
  // The current song is looked up once, so the scores of one import are attached to the same
  // piece, or to none.
  const db::Opt<db::Id> song = deps_.repository->resolveCurrentSong();
  QString first;
  for (const QVariant& v : scores) {
    const QVariantMap s = v.toMap();
    db::NewScore record;
    record.kind = s.value("kind").toString().toStdString();
    record.title = s.value("title").toString().trimmed();
    record.fileName = s.value("fileName").toString();
    record.filePath = s.value("filePath").toString();
    record.pieceId = song;
    const QString id = QString::fromStdString(deps_.repository->createScore(record));
    if (first.isEmpty()) first = id;
  }
  return {{"action", "open"}, {"scoreId", first}};
}

// The result map comes from toVariant or readInBackground. A reason not listed here leads to the
// "none" action, so a new refusal stays silent until it gets a branch.
QVariantMap ScoreLibrary::handleImport(const QVariantMap& result) {
  if (result.value("ok").toBool()) return openRecords(result.value("scores").toList());
  const QString reason = result.value("reason").toString();
  if (reason == QLatin1String("unsupported"))
    return alertOutcome(QStringLiteral("Scores"), QString::fromUtf8(isClosedFormat(result.value("ext").toString()) ? kClosedFormatText : kSupportedText));
  if (reason == QLatin1String("playlist"))
    return {{"action", "playlist"},
            {"request", QVariantMap{{"requestId", result.value("requestId")}, {"playlistName", result.value("playlistName")},
                                    {"fileName", result.value("fileName")}, {"songs", result.value("songs")},
                                    {"reading", result.value("reading").toBool()}}}};
  if (reason == QLatin1String("copyFailed"))
    return alertOutcome(kTarvello, result.contains("message") ? result.value("message").toString() : QString::fromLatin1(kImportFailedText));
  return noOutcome();
}

QVariantMap ScoreLibrary::importAndHandle(const QString& address, const QString& fileName, const QString& mimeType) {
  return handleImport(importFile(address, fileName, mimeType));
}

// songIndex counts in the full song list, not in the filtered rows; the model's SongIndexRole
// supplies it. While the text is still being read the list is empty, so a pick fails.
QVariantMap ScoreLibrary::pickPlaylistSong(int requestId, int songIndex) {
  const auto it = playlists_.find(requestId);
  if (it == playlists_.end() || songIndex < 0 || songIndex >= static_cast<int>(it->second.songs.size())) return failed();
  const auto written = persistIrealSongs(files(), clock(), {it->second.songs[static_cast<size_t>(songIndex)]}, it->second.fileName);
  // The request is kept when the write fails, so the picker can try again.
  if (written.empty()) return failed();
  endPlaylist(it);
  QVariantList scores;
  for (const ImportedScore& s : written)
    scores.push_back(QVariantMap{{"kind", s.kind}, {"title", s.title}, {"fileName", s.fileName}, {"filePath", s.filePath}});
  return openRecords(scores);
}

// A background read is not stopped by this. Its result is discarded later, when finishReading no
// longer finds the id.
void ScoreLibrary::dropPlaylist(int requestId) {
  if (const auto it = playlists_.find(requestId); it != playlists_.end()) endPlaylist(it);
}

// The songs go with the request, so the list lets them go at once and itself on the next turn: the
// picker may still be reading it.
void ScoreLibrary::endPlaylist(std::map<int, Playlist>::iterator it) {
  // Detaching comes before the erase because the model holds a pointer to the songs inside the
  // entry.
  if (PlaylistSongsModel* model = it->second.model.data()) {
    model->detach();
    model->deleteLater();
  }
  playlists_.erase(it);
}

// Creates the model on first use and hands out the same one afterwards, so its search text lasts
// as long as the request. An unknown id gives null.
QObject* ScoreLibrary::playlistSongs(int requestId) {
  const auto it = playlists_.find(requestId);
  if (it == playlists_.end()) return nullptr;
  if (!it->second.model) {
    // Pointing into the entry is possible because a std::map does not move its elements when
    // others are added or removed; only erasing this entry ends the pointer.
    it->second.model = new PlaylistSongsModel(&it->second.songs, this);
    it->second.model->setReading(it->second.reading);
  }
  return it->second.model.data();
}

PlaylistSongsModel::PlaylistSongsModel(const std::vector<charts::IrealSong>* songs, QObject* parent)
    : QAbstractListModel(parent), songs_(songs) {
  // Fills the rows for the first time: with an empty search each song is shown.
  setSearch({});
}

// A list has no children, so a valid parent has no rows.
int PlaylistSongsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PlaylistSongsModel::data(const QModelIndex& index, int role) const {
  if (!songs_ || !index.isValid() || index.row() >= count()) return {};
  // shown_ translates a visible row into a place in the full list: with {0, 4, 7}, row 1 shows
  // song 4.
  const int at = shown_[static_cast<size_t>(index.row())];
  const charts::IrealSong& song = (*songs_)[static_cast<size_t>(at)];
  switch (role) {
    case TitleRole: return song.title;
    case MetaRole: {
      QStringList parts;
      // Blank parts are left out, so a song without a composer shows its key alone, with no
      // separator.
      for (const QString& p : {song.composer, song.key})
        if (!p.trimmed().isEmpty()) parts << p;
      return parts.join(QStringLiteral(" · "));
    }
    case SongIndexRole: return at;
    default: return {};
  }
}

QHash<int, QByteArray> PlaylistSongsModel::roleNames() const {
  return {{TitleRole, "title"}, {MetaRole, "meta"}, {SongIndexRole, "songIndex"}};
}

void PlaylistSongsModel::setSearch(const QString& text) {
  // Unchanged text is skipped only while there are rows. With none the list is rebuilt, which the
  // constructor and setReading rely on, as they pass text equal to search_.
  if (text == search_ && !shown_.empty()) return;
  beginResetModel();
  search_ = text;
  shown_.clear();
  // The filter uses trimmed text, while search_ keeps what was typed, spaces included. A match in
  // either the title or the composer is enough, in any letter case.
  const QString q = text.trimmed();
  if (songs_)
    for (size_t i = 0; i < songs_->size(); ++i) {
      const charts::IrealSong& song = (*songs_)[i];
      if (q.isEmpty() || song.title.contains(q, Qt::CaseInsensitive) || song.composer.contains(q, Qt::CaseInsensitive))
        shown_.push_back(static_cast<int>(i));
    }
  endResetModel();
  Q_EMIT searchChanged();
}

QVariantMap PlaylistSongsModel::progress() const {
  // With no read under way both numbers are the total, so the progress shows as complete.
  if (!reading_) return {{"read", total()}, {"records", total()}};
  return {{"read", reading_->read.load()}, {"records", reading_->records.load()}};
}

void PlaylistSongsModel::setReading(std::shared_ptr<const PlaylistReading> reading) {
  reading_ = std::move(reading);
  // Emptying the rows gets the unchanged search text past the early return in setSearch.
  shown_.clear();
  setSearch(search_);  // what was typed while it was read narrows the songs it found
}

// Cuts the model off from the songs so that it can outlive its request: from here it has no rows,
// and data() answers with an empty value.
void PlaylistSongsModel::detach() {
  beginResetModel();
  songs_ = nullptr;
  shown_.clear();
  endResetModel();
  Q_EMIT searchChanged();
}

QVariantList ScoreLibrary::groupingOptions(const QString& meter) const {
  QVariantList out;
  // Each option carries its text for display and its group sizes as a plain list, the form
  // createChart accepts as a grouping.
  for (const charts::Grouping& g : charts::groupingOptions(meter)) {
    QVariantList groups;
    for (int n : g) groups.push_back(n);
    out.push_back(QVariantMap{{"text", charts::formatGrouping(g)}, {"groups", groups}});
  }
  return out;
}

QString ScoreLibrary::meterDescription(const QString& meter) const {
  const auto options = charts::groupingOptions(meter);
  // The first grouping offered stands for the meter; a meter without groupings gives an empty
  // text.
  return options.empty() ? QString() : groupingDescription(meter, options.front());
}

// Fills gaps in the choice with defaults: "New chart", 4/4, the key of C and 12 bars. The chart
// file is written first, as the record needs its path, and the new score is marked to open for
// editing.
QVariantMap ScoreLibrary::createChart(const QVariantMap& choice) {
  const QString title = choice.value("title").toString().trimmed().isEmpty() ? QStringLiteral("New chart")
                                                                              : choice.value("title").toString().trimmed();
  const QString meter = choice.value("timeSig").toString().isEmpty() ? QStringLiteral("4/4") : choice.value("timeSig").toString();
  std::optional<charts::Grouping> grouping;
  // Only a list counts as a grouping. Another type or an empty list leaves it unset for
  // newChartCells.
  if (choice.value("grouping").typeId() == QMetaType::QVariantList) {
    charts::Grouping g;
    for (const QVariant& n : choice.value("grouping").toList()) g.push_back(n.toInt());
    if (!g.empty()) grouping = g;
  }
  charts::ChartFile chart;
  chart.title = title;
  chart.key = choice.value("key").toString().isEmpty() ? QStringLiteral("C") : choice.value("key").toString();
  chart.style = chartStyleFor(choice.value("style").toString());
  chart.userChart = true;
  chart.cells = charts::newChartCells(choice.value("bars").isValid() ? choice.value("bars").toDouble() : 12, meter, grouping);
  const auto path = charts::createChartFile(files(), clock(), chart);
  if (!path || !deps_.repository) return failed();
  const QVariantMap outcome = openRecords({QVariantMap{{"kind", "ireal"}, {"title", title}, {"fileName", title + ".ireal.json"}, {"filePath", *path}}});
  // The mark needs the id of the new record, so it can be set only after openRecords has
  // succeeded.
  if (outcome.value("action") == QLatin1String("open")) requestEditOnOpen(outcome.value("scoreId").toString());
  return outcome;
}

// Reads the chart behind a row and stores it as a new file and record, leaving the original
// untouched. "Blues" becomes "Blues (edited)", and the copy stays with the row's piece and
// project.
QVariantMap ScoreLibrary::editedCopy(const QVariantMap& row) {
  const auto text = files().readAsString(row.value("filePath").toString());
  auto chart = text ? charts::readChartFileText(text->toStdString()) : Result<charts::ChartFile>(fail(text.reason()));
  if (!chart || !deps_.repository) return failed();
  const QString title = chart->title + QStringLiteral(" (edited)");
  chart->title = title;
  chart->userChart = true;
  const auto path = charts::createChartFile(files(), clock(), *chart);
  if (!path) return failed();
  auto idOf = [&](const char* camel, const char* snake) -> db::Opt<db::Id> {
    // The row may use either spelling of a key. The camel-case one wins whenever it is present,
    // even if its value is empty.
    const QVariant v = row.contains(camel) ? row.value(camel) : row.value(snake);
    if (!v.isValid() || v.isNull() || v.toString().isEmpty()) return {};
    return v.toString().toStdString();
  };
  db::NewScore record;
  record.kind = "ireal";
  record.title = title;
  record.fileName = title + QStringLiteral(".ireal.json");
  record.filePath = *path;
  record.pieceId = idOf("pieceId", "piece_id");
  record.projectId = idOf("projectId", "project_id");
  const QString id = QString::fromStdString(deps_.repository->createScore(record));
  requestEditOnOpen(id);
  return {{"action", "open"}, {"scoreId", id}};
}

void ScoreLibrary::rename(const QString& id, const QString& title) {
  // A blank title is ignored, so the score keeps the name it has.
  if (!deps_.repository || title.trimmed().isEmpty()) return;
  deps_.repository->renameScore(id.toStdString(), title.trimmed());
}

void ScoreLibrary::assignProject(const QVariantList& ids, const QString& projectId) {
  if (!deps_.repository) return;
  // An empty project id is passed on as no project, which is how scores are taken out of one.
  const db::Opt<db::Id> project = projectId.isEmpty() ? db::Opt<db::Id>{} : db::Opt<db::Id>{projectId.toStdString()};
  for (const QVariant& id : ids) deps_.repository->assignScoreToProject(id.toString().toStdString(), project);
}

void ScoreLibrary::swapOrder(const QVariantMap& row, const QVariantMap& neighbour) {
  if (!deps_.repository) return;
  auto order = [](const QVariantMap& r) {
    // Falls back to the time of adding, as manualOrder does when sorting, so the values swapped
    // are the ones the list was ordered by.
    return r.value("sortOrder").isNull() || !r.value("sortOrder").isValid() ? r.value("addedAt").toLongLong() : r.value("sortOrder").toLongLong();
  };
  // Both values are read before either is written: orders 300 and 200 become 200 and 300, and both
  // rows then have an explicit order.
  const long long a = order(row), b = order(neighbour);
  deps_.repository->setScoreOrder(row.value("id").toString().toStdString(), b);
  deps_.repository->setScoreOrder(neighbour.value("id").toString().toStdString(), a);
}

// The record is soft-deleted whether or not its file could be removed, so a missing file does not
// keep a score in the list.
void ScoreLibrary::deleteScores(const QVariantList& rows) {
  if (!deps_.repository) return;
  for (const QVariant& v : rows) {
    const QVariantMap row = v.toMap();
    (void)deleteScoreFile(files(), row.value("filePath").toString());
    deps_.repository->softDeleteScore(row.value("id").toString().toStdString());
  }
}

// Copies the scores into the export folder across several turns of the event loop. sharing_ blocks
// a second share until finish runs, so each way out, exceptions included, has to end in finish.
void ScoreLibrary::share(const QVariantList& rows) {
  if (sharing_ || rows.isEmpty()) return;
  std::vector<recording::StageItem> items;
  for (const QVariant& v : rows) {
    const QVariantMap row = v.toMap();
    // A "data:" address has no extension of its own: the imported file's name still tells the kind.
    const QString ext = recording::pathExtension(row.value("fileName").toString());
    items.push_back({row.value("filePath").toString(), row.value("title").toString(), ext.isEmpty() ? QStringLiteral("pdf") : ext});
  }
  foundation::AppFolders* folders = deps_.folders;
  // The folder is settled once, so the files of one share and the text naming it agree even if the
  // setting changes meanwhile.
  const std::optional<QString> folder = folders ? folders->exportFolder() : std::nullopt;
  recording::ShareWiring wiring;
  // The reading function keeps this reference beyond the end of this method, so the store must
  // outlive the share.
  const foundation::AppFiles& store = files();
  // Only the forms a score's path takes: a file of the private store or the whole file as "data:".
  wiring.read = [&store](const QString& address) -> Result<QByteArray> {
    if (!address.startsWith(QLatin1String(foundation::documentDirectory)) && !address.startsWith(QLatin1String("data:")))
      return fail("not a score file");
    return store.readUrlAsBytes(address);
  };
  wiring.deliver = [folders, folder](const QString& name, const QByteArray& bytes) -> std::optional<QString> {
    // Without a folder, or when it cannot be prepared, the file counts as not delivered; no other
    // place is tried.
    if (!folders || !folder || !folders->ensureFolder(*folder)) return std::nullopt;
    auto written = folders->writeUniqueFile(*folder, name, bytes);
    return written.ok() ? std::optional<QString>(*written) : std::nullopt;
  };
  sharing_ = true;
  shareNote_ = items.size() > 1 ? recording::preparingText(1, static_cast<int>(items.size())) : QString();
  Q_EMIT shareChanged();
  const QString where = folder ? *folder : QStringLiteral("the export folder");
  // The busy state is cleared before shareFinished is emitted, so a listener may start the next
  // share straight away.
  auto finish = [this](QVariantMap outcome) {
    sharing_ = false;
    shareNote_.clear();
    Q_EMIT shareChanged();
    Q_EMIT shareFinished(outcome);
  };
  auto thrown = [finish](const std::exception& e) {
    finish({{"done", false}, {"alert", QVariantMap{{"title", kTarvello}, {"message", QString::fromUtf8(e.what())}}}});
  };
  // Steps run later from the event loop, outside the try block below, so each needs its own catch.
  // With this as the context, a step still waiting is dropped when the library is destroyed.
  wiring.defer = [this, thrown](std::function<void()> next) {
    QTimer::singleShot(0, this, [next = std::move(next), thrown] {
      try {
        next();
      } catch (const std::exception& e) {
        thrown(e);
      }
    });
  };
  // The first file is read on the next turn too, so the busy bar is drawn before it.
  QTimer::singleShot(0, this, [this, items = std::move(items), wiring = std::move(wiring), where, finish, thrown]() mutable {
    try {
      recording::shareManyFiles(
          std::move(items), std::move(wiring), std::nullopt,
          [this](int done, int total) {
            // The note names the file being worked on, one past those done: after 1 of 3 it speaks
            // of the second. It is empty for a single file and once the last is done.
            shareNote_ = total > 1 && done < total ? recording::preparingText(done + 1, total) : QString();
            Q_EMIT shareChanged();
          },
          [where, finish](const recording::ShareResult& r) { finish(shareOutcome(r, where)); });
    } catch (const std::exception& e) {
      thrown(e);
    }
  });
}

void ScoreLibrary::reveal(const QString& path) {
  if (deps_.folders && !path.isEmpty()) deps_.folders->revealInExplorer(path);
}

// Runs the seeding with the library's own store, clock and database, then returns the fixed id of
// the demo score. The seeding's result is not checked, so the id is no proof that the score was
// stored.
QString ScoreLibrary::seedDemoScores() {
  if (!deps_.repository) return {};
  DemoScoreDeps demo;
  demo.database = &deps_.repository->database();
  demo.files = &files();
  demo.storage = deps_.storage ? deps_.storage : &webview::localStorage();
  demo.asset = [](const QString& key) { return assets::appAssetByteArray(key); };
  demo.report = deps_.reportError;
  demo.nowMs = clock().nowMs();
  (void)seedScores(demo, true);
  return QString::fromLatin1(tour::DEMO_SCORE_GP_ID);
}

void ScoreLibrary::touchOpened(const QString& id) {
  if (deps_.repository && !id.isEmpty()) deps_.repository->touchScoreOpened(id.toStdString());
}

// Answers true once per request: the match clears it, so opening the same score again does not
// start editing. Another id leaves the request waiting.
bool ScoreLibrary::consumeEditRequest(const QString& id) {
  if (id.isEmpty() || editRequest_ != id) return false;
  editRequest_.clear();
  return true;
}

// Counts distinct screens, so holding twice from one screen adds nothing. The audio goes on when
// the first arrives and is left alone for later ones.
void ScoreLibrary::hold(QObject* screen) {
  if (!screen || std::find(holders_.begin(), holders_.end(), screen) != holders_.end()) return;
  holders_.push_back(screen);
  // A screen that goes without releasing must not keep the count up.
  connect(screen, &QObject::destroyed, this, [this, screen] { release(screen); });
  holdCount_ = static_cast<int>(holders_.size());
  Q_EMIT holdCountChanged();
  if (holdCount_ == 1 && deps_.scoreAudio) deps_.scoreAudio(true);
}

void ScoreLibrary::release(QObject* screen) {
  const auto it = std::find(holders_.begin(), holders_.end(), screen);
  if (it == holders_.end()) return;
  holders_.erase(it);
  // Without this, a screen that holds again after releasing would collect a second connection to
  // its destroyed signal.
  disconnect(screen, &QObject::destroyed, this, nullptr);
  holdCount_ = static_cast<int>(holders_.size());
  Q_EMIT holdCountChanged();
  // While another screen remains, the audio stays on: with two holders the first release only
  // lowers the count, and the second switches it off.
  if (holdCount_ > 0) {
    if (deps_.trace) deps_.trace(QStringLiteral("[TQ] score audio kept: %1 score screen(s) still hold it").arg(holdCount_));
    return;
  }
  if (deps_.scoreAudio) deps_.scoreAudio(false);
}

}  // namespace tq::scores
