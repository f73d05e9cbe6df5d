/*
 * Gives the UI one object for logging, listing and editing takes, and for asking about the last
 * start failure. Changes go through the repository or SavedTakeActions and are followed by
 * takesChanged(), so listeners know to reload. Without a repository, listings come back empty and
 * edits do nothing. The failure methods forward to the process-wide record and need no repository.
 */
#include "recording/take_host.h"

#include <cmath>

#include "db/repository.h"
#include "foundation/strings.h"
#include "recording/pending.h"
#include "recording/saved_take.h"
#include "recording/start_failure.h"
#include "recording/variant_json.h"

namespace tq::recording {

namespace {

// Missing or NULL text becomes an invalid QVariant, which the UI can tell from an empty string.
// hostNumber makes no such distinction and gives 0.
QVariant hostText(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_string() ? QVariant(QString::fromStdString(row[key].get<std::string>())) : QVariant();
}

double hostNumber(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_number() ? row[key].get<double>() : 0;
}

}  // namespace

TakeHost::TakeHost(db::Repository* repository, foundation::AppFiles& files, QObject* parent)
    : QObject(parent), repo_(repository) {
  // actions_ is set exactly when there is a repository, so the other methods can test either one.
  // The repository is borrowed and must outlive this host.
  if (repo_) actions_ = std::make_unique<SavedTakeActions>(*repo_, files);
}

// Defined where SavedTakeActions is a complete type, which unique_ptr needs in order to delete it.
TakeHost::~TakeHost() = default;

// Builds the record from the take's context, then sets path, duration and latency from the map. An
// empty id means nothing was logged, either for lack of a repository or of a uri, and no signal is
// sent.
QString TakeHost::logTake(const QVariantMap& take) {
  if (!repo_) return {};
  const Json j = jsonFromVariantMap(take);
  db::NewRecording r = takeRecordFromContext(j);
  r.filePath = take.value("uri").toString();
  if (r.filePath.isEmpty()) return {};
  const double duration = take.value("durationSec").toDouble();
  // NaN, infinite and negative durations are stored as 0.
  r.durationSec = std::isfinite(duration) && duration > 0 ? duration : 0;
  // An absent or null latency leaves the record's own value alone instead of turning it into 0.
  if (take.contains("latencyMs") && !take.value("latencyMs").isNull()) r.latencyOffsetMs = take.value("latencyMs").toDouble();
  const QString id = QString::fromStdString(repo_->logRecording(r));
  Q_EMIT takesChanged();
  return id;
}

QString TakeHost::lastStartFailure() const { return recording::lastStartFailure(); }

QString TakeHost::startFailureText(const QString& reason) const {
  return recStartFailureText(reason, [](const QString& key, const QString& def) { return foundation::t(key, def); });
}

bool TakeHost::blamesPermission(const QString& reason) const { return recording::blamesPermission(reason); }

bool TakeHost::rename(const QString& takeId, const QString& name) {
  if (!actions_ || !actions_->close(takeId, name)) return false;
  Q_EMIT takesChanged();
  return true;
}

void TakeHost::discard(const QString& takeId, const QString& uri) {
  if (!actions_) return;
  actions_->discard(takeId, uri);
  // Sent even if the file could not be removed, because the row has been handed over for deletion
  // by then.
  Q_EMIT takesChanged();
}

void TakeHost::pickSong(const QString& takeId, const QVariant& pieceId) {
  if (!actions_) return;
  // An empty string also means no song here, so it is never passed on as a piece id.
  const bool none = !pieceId.isValid() || pieceId.isNull() || pieceId.toString().isEmpty();
  actions_->pickSong(takeId, none ? std::nullopt : std::optional<QString>(pieceId.toString()));
  Q_EMIT takesChanged();
}

QVariant TakeHost::createSong(const QString& takeId, const QString& title) {
  if (!actions_) return {};
  const auto id = actions_->createSong(takeId, title);
  if (!id) return {};
  Q_EMIT takesChanged();
  return *id;
}

// Changes only the database, in each row that holds the old path; moving the file itself is up to
// the caller.
void TakeHost::moveTake(const QString& from, const QString& to) {
  if (!repo_ || from == to) return;
  repo_->database().runSync("UPDATE recordings SET file_path = ? WHERE file_path = ?", {to.toStdString(), from.toStdString()});
  Q_EMIT takesChanged();
}

QVariantList TakeHost::songs() const { return actions_ ? actions_->songs() : QVariantList(); }

QVariantList TakeHost::takes(int limit) const {
  if (!repo_) return {};
  QVariantList out;
  // rowid settles ties between equal recorded_at values, newest row first. The limit is raised to
  // at least 0 because SQLite reads a negative LIMIT as no limit.
  for (const auto& row : repo_->database().getAllSync(
           "SELECT id, take_name, file_path, duration_sec, piece_id, recorded_at FROM recordings "
           "WHERE deleted_at IS NULL ORDER BY recorded_at DESC, rowid DESC LIMIT ?",
           {static_cast<long long>(std::max(0, limit))}))
    out << QVariantMap{{"id", hostText(row, "id")},
                       {"takeName", hostText(row, "take_name")},
                       {"filePath", hostText(row, "file_path")},
                       {"durationSec", hostNumber(row, "duration_sec")},
                       {"pieceId", hostText(row, "piece_id")},
                       {"recordedAt", hostNumber(row, "recorded_at")}};
  return out;
}

}  // namespace tq::recording
