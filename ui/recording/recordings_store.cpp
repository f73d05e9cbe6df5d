/*
 * Keeps the list of saved takes for the UI and carries out what the user does with them: open,
 * rename, move, export, share and delete. A live query on the database feeds rebuild(), which
 * turns the rows into cards and then drops an open take or selected ids that are gone. Edits go to
 * the repository and are not written into the cached rows, so they show after the next rebuild.
 * Export and sharing finish through callbacks that check a shared alive flag before touching the
 * store, and each has its own busy flag that refuses a second run.
 */
#include "recording/recordings_store.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

#include "audio/render_wrapper.h"
#include "audio/renders.h"
#include "base/clock.h"
#include "db/live_query.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation/date_formats.h"
#include "journal/practice_session.h"
#include "recording/saved_take.h"
#include "recording/take_edits.h"
#include "recording/take_files.h"
#include "recording/take_share.h"

namespace tq::recording {

namespace {

// A missing key and a value that is not a string both read as a null QString, so callers need no
// check of their own.
QString rowText(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_string() ? QString::fromStdString(row[key].get<std::string>()) : QString();
}

double rowNumber(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_number() ? row[key].get<double>() : 0;
}

// A failing query is swallowed: the result then holds just the ids read before the error, possibly
// none.
QSet<QString> idsOf(db::Database& database, const char* sql) {
  QSet<QString> out;
  try {
    for (const auto& r : database.getAllSync(sql)) out.insert(rowText(r, "id"));
  } catch (...) {
  }
  return out;
}

constexpr const char* kExportFailed = "Export failed.";

}  // namespace

// Any kind other than "saved" and "downloaded" counts as a failure. Only "saved" uses the second
// argument, as the detail text and as the path for the reveal action.
QVariantMap reportSaveOutcome(const QString& kind, const QString& pathOrName) {
  if (kind == "saved")
    return {{"tone", "ok"}, {"title", "Export complete"}, {"detail", pathOrName},
            {"actionLabel", "Reveal in file manager"}, {"path", pathOrName}};
  if (kind == "downloaded") return {{"tone", "ok"}, {"title", "Export complete"}, {"detail", "Saved to Downloads."}};
  return {{"tone", "bad"}, {"title", kExportFailed},
          {"detail", "Couldn't write to the export folder. You can change it in Settings."}};
}

// Without a database there is no live query and the list stays empty. The query watches pieces,
// backings and scores as well as recordings, because song titles and origins on the cards come
// from those tables.
RecordingsStore::RecordingsStore(RecordingsDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  if (deps_.database) {
    live_ = std::make_unique<db::LiveQuery>(
        *deps_.database, std::vector<std::string>{"recordings", "pieces", "backings", "scores"}, [](db::Database& d) {
          return d.getAllSync("SELECT * FROM recordings WHERE deleted_at IS NULL ORDER BY recorded_at DESC, rowid DESC");
        });
    connect(live_.get(), &db::LiveQuery::rowsChanged, this, &RecordingsStore::rebuild);
  }
  // The signal needs the concrete session class. A session of another class still supplies its
  // properties to rebuild(), but its changes do not trigger a refresh.
  if (auto* session = qobject_cast<journal::PracticeSessionStore*>(deps_.session))
    connect(session, &journal::PracticeSessionStore::changed, this, &RecordingsStore::refresh);
  rebuild();
}

// Callbacks hold their own copy of this shared flag, so they can still read it after the store is
// gone and return early.
RecordingsStore::~RecordingsStore() { *alive_ = false; }

std::int64_t RecordingsStore::nowMs() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

// The explicit rebuild is needed even when the rows are unchanged, since the practised song comes
// from the session and not from the query.
void RecordingsStore::refresh() {
  if (live_) live_->refresh();
  rebuild();
}

// Rebuilds the derived state from scratch: rows, titles, id sets, then cards, then the checks on
// the open take and the selection. The order matters, as the cards need the titles and id sets,
// and pruning reads the new cards through listIds(). Pointers from find() point into rows_ and do
// not survive this call.
void RecordingsStore::rebuild() {
  rows_.clear();
  songs_.clear();
  QMap<QString, QString> titles;
  if (live_ && deps_.database) {
    for (const Json& r : live_->result()) rows_.push_back(db::keyedRow("recordings", r));
    try {
      for (const auto& p : deps_.database->getAllSync(
               "SELECT id, title FROM pieces WHERE deleted_at IS NULL ORDER BY updated_at DESC, rowid DESC")) {
        const QString id = rowText(p, "id"), title = rowText(p, "title");
        titles.insert(id, title);
        // A piece titled "Practice" keeps its title for the cards but is left out of the list of
        // songs.
        if (title != "Practice") songs_ << QVariantMap{{"id", id}, {"title", title}};
      }
    } catch (...) {
    }
    backingKeys_ = idsOf(*deps_.database, "SELECT id FROM backings WHERE deleted_at IS NULL");
    scoreIds_ = idsOf(*deps_.database, "SELECT id FROM scores WHERE deleted_at IS NULL");
  }
  // The ids of the recordings join those of the backings, so takeOrigin is given one set that
  // covers both.
  for (const Json& r : rows_) backingKeys_.insert(rowText(r, "id"));
  std::optional<QString> practised;
  QString practisedTitle;
  if (deps_.session) {
    const QVariant piece = deps_.session->property("pieceId");
    if (piece.isValid() && !piece.isNull() && !piece.toString().isEmpty()) {
      practised = piece.toString();
      practisedTitle = deps_.session->property("pieceTitle").toString();
      // A session without a title falls back to the piece's own; that is empty too if the piece is
      // deleted.
      if (practisedTitle.isEmpty()) practisedTitle = titles.value(*practised);
    }
  }
  cards_.clear();
  // Titles are added to a copy, so rows_ itself has no songTitle and row() has to add it again.
  std::vector<Json> withSongs = rows_;
  for (Json& r : withSongs) r["songTitle"] = titles.value(rowText(r, "pieceId")).toStdString();
  for (const TakeCard& card : takeCards(withSongs, practised, practisedTitle)) {
    QVariantList rows;
    for (const Json& r : card.rows) rows << rowView(r, backingKeys_, scoreIds_);
    cards_ << QVariantMap{{"title", card.title}, {"rows", rows}};
  }
  const Selection pruned = prune(selection_, listIds());
  // The open id is cleared before any signal goes out, so listeners to listChanged do not see an
  // id whose row is gone.
  const bool openGone = !openId_.isEmpty() && !find(openId_);
  if (openGone) openId_.clear();
  Q_EMIT listChanged();
  // The open take's row may have changed too (renamed, cut).
  if (openGone || !openId_.isEmpty()) Q_EMIT openChanged();
  // Comparing sizes is enough to notice that pruning dropped an id, and it spares a bulkChanged
  // signal when nothing was dropped.
  if (pruned.size() != selection_.size()) setSelection(pruned);
}

QStringList RecordingsStore::listIds() const {
  // In the order the cards show them.
  QStringList ids;
  for (const QVariant& card : cards_)
    for (const QVariant& r : card.toMap().value("rows").toList()) ids << r.toMap().value("id").toString();
  return ids;
}

// The pointer is valid only until the next rebuild(), so copy what you need before calling
// anything that may write to the database.
const Json* RecordingsStore::find(const QString& id) const {
  for (const Json& r : rows_)
    if (rowText(r, "id") == id) return &r;
  return nullptr;
}

// Builds the map shown for one take. The meta line joins day, length and song with dots, and the
// song part is dropped when songTitle is empty. The caller must have put songTitle into the row
// beforehand.
QVariantMap RecordingsStore::rowView(const Json& r, const QSet<QString>& backingKeys, const QSet<QString>& scoreIds) const {
  const QString id = rowText(r, "id"), name = rowText(r, "takeName"), song = rowText(r, "songTitle");
  const double duration = rowNumber(r, "durationSec");
  const auto recordedAt = static_cast<std::int64_t>(rowNumber(r, "recordedAt"));
  QString meta = foundation::fmtDayLabel(recordedAt, nowMs()) + " · " + foundation::fmtLength(duration);
  if (!song.isEmpty()) meta += " · " + song;
  const RecordingLabel label = recordingLabelInfo(r);
  const OriginLookups none;
  const auto origin = takeOrigin(r, none, backingKeys, scoreIds);
  QVariantMap view{{"id", id},
                   {"takeName", name},
                   {"filePath", rowText(r, "filePath")},
                   {"durationSec", duration},
                   {"recordedAt", static_cast<double>(recordedAt)},
                   {"bpm", rowNumber(r, "bpm")},
                   {"pieceId", rowText(r, "pieceId")},
                   {"songTitle", song},
                   {"meta", meta},
                   {"originLabel", label.label},
                   {"multitrack", label.multitrack},
                   {"hasOrigin", origin.has_value()},
                   {"accessibilityLabel", name + " — " + label.label}};
  return view;
}

// An unknown id gives an empty map. Otherwise the title is looked up in songs_, and a take whose
// piece is not listed there keeps no title.
QVariantMap RecordingsStore::row(const QString& id) const {
  const Json* r = find(id);
  if (!r) return {};
  Json withSong = *r;
  for (const QVariant& s : songs_)
    if (s.toMap().value("id").toString() == rowText(*r, "pieceId")) withSong["songTitle"] = s.toMap().value("title").toString().toStdString();
  return rowView(withSong, backingKeys_, scoreIds_);
}

void RecordingsStore::setOpenTakeId(const QString& id) {
  // An id not in the list becomes the empty id, so asking for an unknown take closes the open one.
  const QString next = id.isEmpty() || find(id) ? id : QString();
  if (next == openId_) return;
  openId_ = next;
  Q_EMIT openChanged();
}

// Looks through the cards and not rows_, so the view returned is the same one the list shows.
QVariant RecordingsStore::openTake() const {
  if (openId_.isEmpty()) return {};
  for (const QVariant& card : cards_)
    for (const QVariant& r : card.toMap().value("rows").toList())
      if (r.toMap().value("id").toString() == openId_) return r;
  return {};
}

// The refresh must come first: setOpenTakeId() rejects ids that are not in rows_, and a take saved
// a moment ago may not be there yet.
void RecordingsStore::mount(const QString& openTakeId) {
  refresh();
  exitBulk();
  setOpenTakeId(openTakeId);
}

// Answers with what the caller should do next. In bulk mode a press only toggles the selection;
// otherwise a take with an origin gives its route, and one without goes to the player.
QVariantMap RecordingsStore::pressRow(const QString& id) {
  if (bulk_) {
    toggleId(id);
    return {{"action", "toggle"}};
  }
  const Json* r = find(id);
  if (!r) return {{"action", "none"}};
  if (auto origin = takeOrigin(*r, OriginLookups{}, backingKeys_, scoreIds_)) {
    const OriginRoute route = originRoute(*origin);
    // The score route gets the take id through this separate request, made before the caller
    // receives the route.
    if (origin->kind == TakeOrigin::Kind::score) requestTakeOnOpen(origin->takeId);
    return {{"action", "origin"}, {"route", route.route}, {"params", route.params}};
  }
  return {{"action", "player"}};
}

// Spaces around the name are cut, so "  Solo " is stored as "Solo", and a blank name is refused
// with false.
bool RecordingsStore::rename(const QString& id, const QString& name) {
  const QString trimmed = name.trimmed();
  if (!deps_.repository || trimmed.isEmpty() || !find(id)) return false;
  deps_.repository->renameRecording(id.toStdString(), trimmed);
  return true;
}

// An invalid, null or empty pieceId is handed on as nullopt, meaning no song.
void RecordingsStore::move(const QString& id, const QVariant& pieceId) {
  if (!deps_.repository || !find(id)) return;
  const bool none = !pieceId.isValid() || pieceId.isNull() || pieceId.toString().isEmpty();
  deps_.repository->assignRecording(id.toStdString(), none ? std::nullopt : std::optional<std::string>(pieceId.toString().toStdString()));
}

// Empty paths are skipped and the result of each removal is ignored, so one failure does not stop
// the rest.
void RecordingsStore::removeFiles(const std::vector<QString>& paths) {
  if (!deps_.files) return;
  for (const QString& p : paths)
    if (!p.isEmpty()) (void)removeTakeFile(*deps_.files, p);
}

void RecordingsStore::remove(const QString& id) {
  const Json* r = find(id);
  if (!deps_.repository || !r) return;
  // The path is copied now because the deletion below may lead to a rebuild, after which r would
  // dangle.
  const QString path = rowText(*r, "filePath");
  if (openId_ == id) setOpenTakeId(QString());
  deps_.repository->softDeleteRecording(id.toStdString());
  removeFiles({path});
  if (deps_.edits) deps_.edits->forget(id);
}

// Drops only the store's own state for the take; neither the row nor the file is touched here.
void RecordingsStore::takeDeleted(const QString& id) {
  if (openId_ == id) setOpenTakeId(QString());
  if (deps_.edits) deps_.edits->forget(id);
}

void RecordingsStore::takeFileReplaced(const QString& id, const QString& path, double durationSec) {
  if (!deps_.repository) return;
  deps_.repository->updateRecordingFile(id.toStdString(), path, durationSec);
}

QString RecordingsStore::exportPhase() const {
  if (phase_ == "render") return QStringLiteral("Rendering…");
  if (phase_ == "encode") return QStringLiteral("Writing the file…");
  return QStringLiteral("Reading the audio…");
}

// Runs one export at a time; a call during another export or with an unknown id is ignored without
// a signal. The result arrives later through exportFinished, after the render, the save and the
// cleanup of a temporary file.
void RecordingsStore::exportTake(const QString& id, const QString& fileName, const QString& format) {
  const Json* r = find(id);
  if (exporting_ || !r) return;
  const QString source = rowText(*r, "filePath");
  const QString name = exportFileName(fileName, rowText(*r, "takeName"), format);
  exporting_ = true;
  phase_ = QStringLiteral("decode");
  exportFraction_ = 0;
  progressSeen_ = false;
  Q_EMIT exportChanged();
  // Shared between the progress callback, which writes the engine's message, and the failure path,
  // which reads it later.
  auto reason = std::make_shared<QString>();
  std::function<void()> unsubscribe;
  if (deps_.exportProgress) {
    auto alive = alive_;
    unsubscribe = deps_.exportProgress([this, alive, reason](const Json& p) {
      if (!*alive || !exporting_) return;
      const QString phase = p.contains("phase") && p["phase"].is_string() ? QString::fromStdString(p["phase"].get<std::string>()) : QString();
      if (phase == "error") {
        // An error report only stores its message. The export ends when the render callback
        // answers, so finish runs from there.
        if (p.contains("message") && p["message"].is_string()) *reason = QString::fromStdString(p["message"].get<std::string>());
        return;
      }
      progressSeen_ = true;
      if (phase == "decode" || phase == "render" || phase == "encode") phase_ = phase;
      // The fraction is kept within 0 to 1, so 1.2 becomes 1.0, and a report without one leaves
      // the last value standing.
      if (p.contains("fraction") && p["fraction"].is_number()) exportFraction_ = std::clamp(p["fraction"].get<double>(), 0.0, 1.0);
      Q_EMIT exportChanged();
    });
  }
  // Must be created after the subscription, since it copies unsubscribe. The busy flag falls
  // before the signals, so a listener may start the next export straight away.
  auto finish = [this, unsubscribe](const QVariantMap& outcome) {
    if (unsubscribe) unsubscribe();
    exporting_ = false;
    Q_EMIT exportChanged();
    Q_EMIT exportFinished(outcome);
  };
  if (!deps_.renders) return finish({{"ok", false}, {"alert", kExportFailed}});
  // Without an edits store the take is rendered with the defaults that normalizeTakeEdits derives
  // from empty JSON.
  const TakeEdits edits = deps_.edits ? deps_.edits->read(id, source) : normalizeTakeEdits(Json(), source);
  auto alive = alive_;
  renderEditedTakeFile(*deps_.renders, edits, source, format,
                       [this, alive, name, reason, finish](std::optional<audio::RenderResult> result) {
                         if (!*alive) return;
                         if (!result) {
                           // The engine's reason may follow its empty answer by a moment.
                           QTimer::singleShot(400, this, [reason, finish] {
                             finish({{"ok", false}, {"alert", reason->isEmpty() ? QString(kExportFailed) : *reason}});
                           });
                           return;
                         }
                         const QString uri = QString::fromStdString(result->uri);
                         foundation::SaveResult saved;
                         if (deps_.folders) saved = deps_.folders->saveBytesAsFile(name, uri);
                         // A render answered as a file of the caches folder is temporary.
                         if (deps_.files && uri.startsWith(foundation::cacheDirectory)) (void)deps_.files->deleteAsync(uri);
                         const QString kind = saved.kind == foundation::SaveResult::Kind::saved        ? QStringLiteral("saved")
                                              : saved.kind == foundation::SaveResult::Kind::downloaded ? QStringLiteral("downloaded")
                                                                                                        : QStringLiteral("failed");
                         finish({{"ok", kind != "failed"},
                                 {"toast", reportSaveOutcome(kind, kind == "saved" ? saved.path : saved.fileName)}});
                       });
}

void RecordingsStore::reveal(const QString& path) {
  if (deps_.folders) deps_.folders->revealInExplorer(path);
}

void RecordingsStore::setSelection(Selection s) {
  selection_ = std::move(s);
  Q_EMIT bulkChanged();
}

// Switching either way starts with an empty selection, and entering bulk mode also closes the open
// take.
void RecordingsStore::toggleMode() {
  bulk_ = !bulk_;
  selection_ = NO_SELECTION;
  if (bulk_) setOpenTakeId(QString());
  Q_EMIT bulkChanged();
}

// Does nothing when there is nothing to leave, which avoids a needless signal. Otherwise the one
// signal from setSelection() covers both changes.
void RecordingsStore::exitBulk() {
  if (!bulk_ && selection_.isEmpty()) return;
  bulk_ = false;
  setSelection(NO_SELECTION);
}

void RecordingsStore::toggleId(const QString& id) {
  if (!bulk_ || !find(id)) return;
  setSelection(toggle(selection_, id));
}

void RecordingsStore::toggleAll() {
  if (!bulk_) return;
  setSelection(nextAllToggle(selection_, listIds()));
}

void RecordingsStore::setBulkFormat(const QString& format) {
  if (!bulkExportFormats.contains(format) || format == bulkFormat_) return;
  bulkFormat_ = format;
  Q_EMIT bulkChanged();
}

// Gathers the selected takes, then hands shareManyFiles the steps to render, read, release and
// deliver each one. It refuses to start while another share runs or when nothing is selected.
void RecordingsStore::shareSelected() {
  if (sharing_ || selection_.isEmpty()) return;
  std::vector<StageItem> items;
  std::vector<QString> ids;
  for (const QString& id : selectedIds())
    if (const Json* r = find(id)) {
      items.push_back({rowText(*r, "filePath"), rowText(*r, "takeName"), QStringLiteral("m4a")});
      // Both lists grow together, so an item's index also finds its id; the ids are kept apart
      // because items is moved away below.
      ids.push_back(id);
    }
  sharing_ = true;
  shareNote_.clear();
  Q_EMIT bulkChanged();
  ShareWiring wiring;
  auto alive = alive_;
  if (deps_.renders)
    wiring.render = [this, alive, ids](const StageItem& item, int index, const QString&, const QString& format,
                                       ShareWiring::Answer answer) {
      if (!*alive) return answer(std::nullopt);
      const QString id = ids[static_cast<std::size_t>(index)];
      const TakeEdits edits = deps_.edits ? deps_.edits->read(id, item.path) : normalizeTakeEdits(Json(), item.path);
      renderEditedTakeFile(*deps_.renders, edits, item.path, format, [answer](std::optional<audio::RenderResult> r) {
        answer(r ? std::optional<QString>(QString::fromStdString(r->uri)) : std::nullopt);
      });
    };
  // The steps below capture plain pointers rather than the store, so reading, releasing and
  // delivering do not depend on it being alive.
  const foundation::AppFiles* files = deps_.files;
  wiring.read = [files](const QString& address) -> Result<QByteArray> {
    if (!files) return fail("no app files");
    return files->readUrlAsBytes(address);
  };
  wiring.release = [files](const QString& address) {
    // Only addresses in the caches folder are deleted, which leaves the original recordings alone.
    if (files && address.startsWith(foundation::cacheDirectory)) (void)files->deleteAsync(address);
  };
  audio::Renders* downloads = deps_.downloads;
  wiring.deliver = [downloads](const QString& name, const QByteArray& bytes) -> std::optional<QString> {
    if (!downloads) return std::nullopt;
    auto written = downloads->writeToDownloads(bytes.constData(), static_cast<std::size_t>(bytes.size()), name.toStdString());
    return written ? std::optional<QString>(QString::fromStdString(written->string())) : std::nullopt;
  };
  const QString folder = downloads ? QString::fromStdString(downloads->downloadFolder().string()) : QString();
  shareManyFiles(
      std::move(items), std::move(wiring), bulkFormat_,
      [this, alive](int done, int total) {
        if (!*alive) return;
        // The note names the file being worked on: with 1 of 3 done it says 2 of 3. It is empty
        // for a single file and once all are done.
        shareNote_ = total > 1 && done < total ? preparingText(done + 1, total) : QString();
        Q_EMIT bulkChanged();
      },
      [this, alive, folder](ShareResult r) {
        if (!*alive) return;
        sharing_ = false;
        shareNote_.clear();
        QVariantMap outcome;
        // When no file could be staged, bulk mode and the selection stay, so the user can adjust
        // the choice.
        if (r.staged == 0) {
          outcome = {{"alert", "Nothing could be shared — those files are missing."}};
          Q_EMIT bulkChanged();
          Q_EMIT shareFinished(outcome);
          return;
        }
        // Only one alert is shown, the gravest first: nothing copied, then some failed, then some
        // missing. The toast is separate, so a partial success carries both.
        if (!r.shared) {
          outcome = {{"alert", "Couldn't copy the recordings into " + folder + "."}};
        } else if (r.failed > 0) {
          outcome = {{"alert", QString::number(r.failed) + (r.failed == 1 ? " file" : " files") + " could not be copied into " +
                                   folder + "; the others are there."}};
        } else if (r.missing > 0) {
          outcome = {{"alert", skippedFilesText(r.missing)}};
        }
        if (r.shared) {
          const QString detail = (r.written.size() == 1 ? "1 file in " : QString::number(r.written.size()) + " files in ") + folder;
          outcome["toast"] = QVariantMap{{"tone", "ok"}, {"title", "Copied to Downloads"}, {"detail", detail},
                                         {"actionLabel", "Reveal in file manager"}, {"path", r.written.first()}};
        }
        bulk_ = false;
        selection_ = NO_SELECTION;
        Q_EMIT bulkChanged();
        Q_EMIT shareFinished(outcome);
      });
}

// Refused during a share, which may still be reading these files. Ids and paths are collected
// before the deletion, because a rebuild would replace the rows they come from.
void RecordingsStore::deleteSelected() {
  if (!deps_.repository || selection_.isEmpty() || sharing_) return;
  std::vector<db::Id> ids;
  std::vector<QString> paths;
  for (const QString& id : selectedIds())
    if (const Json* r = find(id)) {
      ids.push_back(id.toStdString());
      paths.push_back(rowText(*r, "filePath"));
      if (openId_ == id) setOpenTakeId(QString());
    }
  deps_.repository->softDeleteRecordings(ids);
  removeFiles(paths);
  // Cleared before setSelection() so that its signal already reports bulk mode as off.
  bulk_ = false;
  setSelection(NO_SELECTION);
}

}  // namespace tq::recording
