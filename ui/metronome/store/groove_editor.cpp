/*
 * Lists the user's saved grooves and runs the editor that creates or changes one. An editing
 * session opens on a transport store, remembers its groove and switches it to 4/4; each pattern
 * edit is written back to the store at once, so a running metronome plays it. Saving writes to the
 * library and keeps the groove on the transport, while closing without a save puts the remembered
 * one back. Database and repository are those passed in or, failing that, the ones installed for
 * the whole program.
 */
#include "metronome/groove_editor.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <random>

#include "base/clock.h"

#include "db/database.h"
#include "db/live_query.h"
#include "db/repository.h"
#include "foundation/app_files.h"
#include "metronome/editor_rules.h"
#include "metronome/engine_adapter.h"
#include "rhythm/grooves.h"
#include "metronome/record_json.h"
#include "metronome/transport.h"

namespace tq::metronome {
namespace {

// Plain pointers that are not owned here, so whoever installs them must keep both objects alive
// while they are in use.
db::Database* installedDatabase = nullptr;
db::Repository* installedRepository = nullptr;

std::vector<std::string> editorLanes() {
  return {rhythm::CUSTOM_LANES.begin(), rhythm::CUSTOM_LANES.end()};
}

// A missing column, a null or another type reads as an empty string, so callers need no checks of
// their own.
QString rowText(const db::Row& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

int rowInt(const db::Row& row, const char* key, int fallback) {
  const auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<int>() : fallback;
}

}  // namespace

// Has to run before a CustomGrooves list is made without an explicit database, since the list
// takes the pointer once, in its constructor. Editor sessions look it up whenever they need it.
void installMetronomeLibrary(db::Database* database, db::Repository* repository) {
  installedDatabase = database;
  installedRepository = repository;
}
db::Database* metronomeLibraryDatabase() {
  return installedDatabase;
}
db::Repository* metronomeLibraryRepository() {
  return installedRepository;
}

// Reads stored text into a grid of fixed shape. It starts from an empty pattern and fills in what
// fits: lanes the editor does not know are ignored, extra steps are cut off, and missing ones stay
// empty. A step that is not a number becomes 0, so [1, "x"] gives 1 and 0. Text that does not
// parse gives the empty grid.
rhythm::GroovePattern editorPatternFromText(const std::string& text) {
  rhythm::GroovePattern out =
      rhythm::emptyPattern(editorLanes(), EDITOR_BEATS, rhythm::CUSTOM_STEPS_PER_BEAT);
  Json parsed;
  try {
    parsed = Json::parse(text);
  } catch (const std::exception&) {
    return out;
  }
  if (!parsed.is_object()) return out;
  for (std::string_view lane : rhythm::CUSTOM_LANES) {
    const auto it = parsed.find(std::string(lane));
    if (it == parsed.end() || !it->is_array()) continue;
    std::vector<double>& steps = out[std::string(lane)];
    for (std::size_t i = 0; i < steps.size() && i < it->size(); ++i)
      steps[i] = (*it)[i].is_number() ? (*it)[i].get<double>() : 0;
  }
  return out;
}

// ---- CustomGrooves

CustomGrooves::CustomGrooves(QObject* parent) : CustomGrooves(installedDatabase, parent) {}

// Without a database no query is made, and rows() then returns an empty list.
CustomGrooves::CustomGrooves(db::Database* database, QObject* parent) : QObject(parent) {
  if (!database) return;
  // The query is tied to the grooves table. Rows with deleted_at set are left out, which is how a
  // groove removed in the editor leaves the list, and the highest sort_order comes first.
  query_ = std::make_unique<db::LiveQuery>(*database, std::vector<std::string>{"grooves"}, [](db::Database& d) {
    return d.getAllSync(
        "SELECT id, name, image_path, pattern, steps_per_beat, beats_per_bar, denominator FROM grooves "
        "WHERE deleted_at IS NULL ORDER BY sort_order DESC");
  });
  connect(query_.get(), &db::LiveQuery::rowsChanged, this, &CustomGrooves::rowsChanged);
}

CustomGrooves::~CustomGrooves() = default;

QVariantList CustomGrooves::rows() const {
  QVariantList out;
  if (!query_) return out;
  for (const db::Row& r : query_->result())
    out.push_back(QVariantMap{{"id", rowText(r, "id")},
                              {"name", rowText(r, "name")},
                              {"imagePath", rowText(r, "image_path")},
                              {"pattern", rowText(r, "pattern")},
                              {"stepsPerBeat", rowInt(r, "steps_per_beat", rhythm::CUSTOM_STEPS_PER_BEAT)},
                              {"beatsPerBar", rowInt(r, "beats_per_bar", 4)},
                              {"denominator", rowInt(r, "denominator", 4)}});
  return out;
}

// Turns a row from rows() back into a record, with the same fallbacks for missing numbers. An
// object that is not a TransportStore is ignored.
void CustomGrooves::select(QObject* transport, const QVariantMap& row) const {
  auto* store = qobject_cast<TransportStore*>(transport);
  if (!store) return;
  CustomGrooveRow r;
  r.id = row.value(QStringLiteral("id")).toString().toStdString();
  r.pattern = row.value(QStringLiteral("pattern")).toString().toStdString();
  r.stepsPerBeat = row.value(QStringLiteral("stepsPerBeat"), rhythm::CUSTOM_STEPS_PER_BEAT).toInt();
  r.beatsPerBar = row.value(QStringLiteral("beatsPerBar"), 4).toInt();
  r.denominator = row.value(QStringLiteral("denominator"), 4).toInt();
  store->selectCustomGroove(r);
}

// ---- GrooveEditorSession

GrooveEditorSession::GrooveEditorSession(QObject* parent) : GrooveEditorSession(GrooveEditorDeps{}, parent) {}

GrooveEditorSession::GrooveEditorSession(GrooveEditorDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), transport_(deps_.transport),
      pattern_(rhythm::emptyPattern(editorLanes(), EDITOR_BEATS, rhythm::CUSTOM_STEPS_PER_BEAT)) {}

GrooveEditorSession::~GrooveEditorSession() {
  close();
}

db::Database* GrooveEditorSession::database() const {
  return deps_.database ? deps_.database : installedDatabase;
}
db::Repository* GrooveEditorSession::repository() const {
  return deps_.repository ? deps_.repository : installedRepository;
}

QObject* GrooveEditorSession::transportObject() const {
  return transport_.data();
}
void GrooveEditorSession::setTransportObject(QObject* store) {
  if (open_) return;  // the session belongs to the store it opened on
  transport_ = qobject_cast<TransportStore*>(store);
  Q_EMIT changed();
}

// An empty id means a new groove. editId_ keeps what was asked for, while id_ names the row to
// write and is also filled in when save() creates one. Neither can be changed from here while the
// session is open.
void GrooveEditorSession::setEditId(const QString& id) {
  if (open_ || id == editId_) return;
  editId_ = id;
  id_ = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
  Q_EMIT changed();
}

void GrooveEditorSession::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  Q_EMIT changed();
}

void GrooveEditorSession::setImagePath(const QString& path) {
  imagePath_ = path.isEmpty() ? std::nullopt : std::optional(path);
  Q_EMIT changed();
}

QVariantMap GrooveEditorSession::patternMap() const {
  QVariantMap out;
  for (const auto& [lane, steps] : pattern_) {
    QVariantList list;
    for (double v : steps) list.push_back(v);
    out.insert(QString::fromStdString(lane), list);
  }
  return out;
}

// Does nothing without a transport, so that has to be set first, as does the id of a groove to
// edit.
void GrooveEditorSession::open() {
  if (open_ || !transport_) return;
  open_ = true;
  // Copied before anything is changed, because close() restores this groove if nothing was saved.
  remembered_ = transport_->metronome().groove;
  const rhythm::MetronomeConfig& record = transport_->metronome();
  if (record.beatsPerBar != 4 || record.denominator != 4)
    transport_->setMetronome(Json{{"beatsPerBar", 4}, {"denominator", 4}});
  AudioEngine& beats = deps_.beats ? *deps_.beats : audioEngine();
  stopBeats_ = beats.onBeat([this](const MetronomeBeat& b) {
    // Events that repeat the current beat, such as subdivisions within it, are dropped, so the
    // screen is told just when the marked beat moves.
    if (!transport_ || !transport_->isMetronomeRunning() || b.beatInBar == playingBeat_) return;
    playingBeat_ = b.beatInBar;
    Q_EMIT changed();
  });
  connect(transport_.data(), &TransportStore::changed, this, [this] {
    if (transport_ && !transport_->isMetronomeRunning() && playingBeat_ != -1) {
      // -1 stands for no beat. It is set when the metronome is found stopped, so the mark does not
      // stay on the last beat played.
      playingBeat_ = -1;
      Q_EMIT changed();
    }
  });
  if (id_ && database()) {
    row_ = std::make_unique<db::LiveQuery>(*database(), std::vector<std::string>{"grooves"},
                                           [id = *id_](db::Database& d) {
                                             return d.getAllSync(
                                                 "SELECT name, image_path, pattern FROM grooves WHERE id = ?", {id});
                                           });
    connect(row_.get(), &db::LiveQuery::rowsChanged, this, &GrooveEditorSession::loadRow);
    // Called directly as well as on the signal, since the row may already be there when the query
    // is made.
    loadRow();
  }
  Q_EMIT changed();
}

// Takes the stored groove into the editor once. loaded_ makes later changes of the row, including
// those from this session's own save, leave the user's edits alone. While the result is empty it
// stays unset, so a later signal can still load the row.
void GrooveEditorSession::loadRow() {
  if (loaded_ || !row_ || row_->result().empty()) return;
  const db::Row& r = row_->result().front();
  loaded_ = true;
  name_ = rowText(r, "name");
  const QString image = rowText(r, "image_path");
  imagePath_ = image.isEmpty() ? std::nullopt : std::optional(image);
  pattern_ = editorPatternFromText(rowText(r, "pattern").toStdString());
  Q_EMIT changed();
}

// Sends the edited pattern to the transport, under the groove's id or "custom" while it has none.
// A preview leaves base out; a save includes it, with the pattern and its 4/4 meter.
void GrooveEditorSession::writeGroove(bool withBase) {
  if (!transport_) return;
  const Json pattern = patternJson(pattern_);
  Json patch{{"grooveId", id_.value_or("custom")},
             {"enabled", true},
             {"stepsPerBeat", rhythm::CUSTOM_STEPS_PER_BEAT},
             {"bars", 1},
             {"swingEighth", false},
             {"pattern", pattern}};
  if (withBase)
    patch["base"] = Json{{"pattern", pattern}, {"beatsPerBar", 4}, {"denominator", 4}, {"stepsPerBeat", rhythm::CUSTOM_STEPS_PER_BEAT}};
  transport_->setGroove(patch);
}

void GrooveEditorSession::preview() {
  writeGroove(false);
}

void GrooveEditorSession::tapCell(const QString& lane, int step) {
  const auto it = pattern_.find(lane.toStdString());
  if (!open_ || it == pattern_.end() || step < 0 || step >= static_cast<int>(it->second.size())) return;
  std::vector<double> steps = it->second;
  // The next velocity depends on the present one, so repeated taps step a cell through its levels.
  steps[static_cast<std::size_t>(step)] = rhythm::nextStepVelocity(steps[static_cast<std::size_t>(step)]);
  it->second = std::move(steps);
  Q_EMIT changed();
  preview();
  if (haptics_ && deps_.selectionHaptic) deps_.selectionHaptic();
}

// A lane or step outside the grid reads as level 0 instead of failing.
int GrooveEditorSession::level(const QString& lane, int step) const {
  const auto it = pattern_.find(lane.toStdString());
  if (it == pattern_.end() || step < 0 || step >= static_cast<int>(it->second.size())) return 0;
  return rhythm::stepLevel(it->second[static_cast<std::size_t>(step)]);
}

void GrooveEditorSession::clear() {
  pattern_ = rhythm::emptyPattern(editorLanes(), EDITOR_BEATS, rhythm::CUSTOM_STEPS_PER_BEAT);
  Q_EMIT changed();
  preview();
}

// Copies a picked picture into the grooves folder and returns the path of the copy. It does not
// change the session: the caller passes the path to setImagePath(). An empty string means that no
// copy was made, be it for a remote address, a file that is too large or a failed read or write.
QString GrooveEditorSession::importPicture(const QUrl& picked) {
  // A picture is small; anything larger is not one we copy.
  constexpr qint64 kMaxPictureBytes = 32 * 1024 * 1024;
  if (!picked.isLocalFile()) return {};
  const QFileInfo info(picked.toLocalFile());
  if (!info.isFile() || info.size() > kMaxPictureBytes) return {};
  QFile file(info.absoluteFilePath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  foundation::AppFiles& files = foundation::appFiles();
  const QString folder = QLatin1String(foundation::documentDirectory) + QStringLiteral("grooves/");
  (void)files.makeDirectory(folder);
  static std::mt19937 random{std::random_device{}()};
  // Goes into the file name beside the time, so two pictures copied within the same millisecond
  // are unlikely to get the same name.
  const int n = std::uniform_int_distribution<int>(0, 1'000'000)(random);
  const std::string name = pictureFileName(processClock().nowMs(), n, pictureExtension(info.fileName().toStdString()));
  const QString path = folder + QString::fromStdString(name);
  if (!files.writeAsBytes(path, bytes).ok()) return {};
  return path;
}

void GrooveEditorSession::togglePlay() {
  if (!transport_) return;
  // Written first, so the metronome starts with the pattern on the screen even if no cell has been
  // tapped yet.
  preview();
  transport_->toggleMetronome();
}

// Updates the row when there is an id and creates one otherwise. The transport is written after
// the database calls have succeeded, so a failed save leaves its groove as the last preview set
// it.
bool GrooveEditorSession::save() {
  db::Repository* repo = repository();
  if (!open_ || !repo) return false;
  const QString name = QString::fromStdString(editorSaveName(name_.toStdString()));
  const Json pattern = patternJson(pattern_);
  try {
    if (id_) {
      repo->updateGroovePattern(*id_, pattern);
      repo->renameGroove(*id_, name);
    } else {
      db::NewGroove g;
      g.name = name;
      g.pattern = pattern;
      g.stepsPerBeat = rhythm::CUSTOM_STEPS_PER_BEAT;
      // Stored at once: if the image update below fails, the next attempt updates this row instead
      // of creating a second one.
      id_ = repo->createGroove(g);
    }
    repo->updateGrooveImage(*id_, imagePath_);
  } catch (const db::DbError&) {
    return false;  // the screen stays; the edit is still there to save again
  }
  writeGroove(true);
  // From here on close() no longer puts the remembered groove back.
  saved_ = true;
  Q_EMIT changed();
  return true;
}

// Marks the groove as deleted without touching the transport or closing the session. It needs the
// id the editor was opened with, so a groove first created in this session is refused.
bool GrooveEditorSession::remove() {
  db::Repository* repo = repository();
  if (!open_ || !repo || editId_.isEmpty()) return false;
  try {
    repo->softDeleteGroove(editId_.toStdString());
  } catch (const db::DbError&) {
    return false;
  }
  return true;
}

// Runs once for each opening, and the destructor calls it too. The beat listener, the row query
// and the transport's signal are let go first, so stopping the metronome and restoring the groove
// below do not call back into the session.
void GrooveEditorSession::close() {
  if (!open_) return;
  open_ = false;
  if (stopBeats_) stopBeats_();
  stopBeats_ = nullptr;
  row_.reset();
  if (transport_) {
    disconnect(transport_.data(), nullptr, this, nullptr);
    if (transport_->isMetronomeRunning()) transport_->stopMetronome();
    if (!saved_ && remembered_) {
      Json groove = grooveJson(*remembered_);
      // If the remembered groove had no base, the patch says so with an explicit null instead of
      // leaving the key open.
      if (!remembered_->base) groove["base"] = nullptr;
      transport_->setGroove(groove);
    }
  }
  playingBeat_ = -1;
  Q_EMIT changed();
}

}  // namespace tq::metronome
