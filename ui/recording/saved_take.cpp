/*
 * Holds the most recently announced take in one process-wide store and carries out what the user
 * decides about it: name, song or deletion. The store is only memory plus a changed() signal,
 * while SavedTakeActions writes to the repository and does not touch the store, so a caller that
 * wants both in step has to update both. takeOrigin and originRoute turn a take's saved context
 * into the screen it came from. A separate one-slot request passes a take id to the next list that
 * contains it.
 */
#include "recording/saved_take.h"

#include "recording/take_files.h"

#include "db/repository.h"
#include "foundation/app_files.h"

namespace tq::recording {

namespace {

// Gives a value only for a non-empty string, so a missing key, a null, a number and "" all count
// as absent in takeOrigin.
std::optional<QString> text(const Json& o, const char* key) {
  if (o.contains(key) && o[key].is_string() && !o[key].get<std::string>().empty())
    return QString::fromStdString(o[key].get<std::string>());
  return std::nullopt;
}

// There is one slot for the whole process, so a second request replaces one that nobody has
// consumed yet.
std::optional<QString>& takeOnOpenSlot() {
  static std::optional<QString> slot;
  return slot;
}

}  // namespace

QVariantMap SavedTake::toVariant() const {
  return {{"id", id}, {"uri", uri}, {"name", name}, {"durationSec", durationSec}, {"pieceId", pieceId ? QVariant(*pieceId) : QVariant()}};
}

SavedTake SavedTake::fromVariant(const QVariantMap& m) {
  SavedTake t;
  t.id = m.value("id").toString();
  t.uri = m.value("uri").toString();
  t.name = m.value("name").toString();
  t.durationSec = m.value("durationSec").toDouble();
  // An absent or null pieceId leaves the optional empty, matching how toVariant writes a take
  // without a song.
  if (m.value("pieceId").isValid() && !m.value("pieceId").isNull()) t.pieceId = m.value("pieceId").toString();
  return t;
}

void SavedTakeStore::announce(const SavedTake& take) {
  take_ = take;
  Q_EMIT changed();
}

void SavedTakeStore::setName(const QString& name) {
  if (!take_) return;
  take_->name = name;
  Q_EMIT changed();
}

void SavedTakeStore::setPiece(const QVariant& pieceId) {
  if (!take_) return;
  // Both the invalid and the null variant detach the song, which covers undefined and null coming
  // from QML.
  if (pieceId.isNull() || !pieceId.isValid()) take_->pieceId.reset();
  else take_->pieceId = pieceId.toString();
  Q_EMIT changed();
}

void SavedTakeStore::clear() {
  take_.reset();
  Q_EMIT changed();
}

SavedTakeStore& savedTakeStore() {
  static SavedTakeStore store;
  return store;
}

// A name that is blank after trimming returns false before the repository is touched, so the
// recording keeps its old name.
bool SavedTakeActions::close(const QString& takeId, const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return false;
  repo_.renameRecording(takeId.toStdString(), trimmed);
  return true;
}

void SavedTakeActions::discard(const QString& takeId, const QString& uri) {
  repo_.softDeleteRecording(takeId.toStdString());
  // The row is marked deleted first and the removal result is ignored, so a missing or refused
  // file does not undo the deletion.
  if (!uri.isEmpty()) (void)removeTakeFile(files_, uri);
}

void SavedTakeActions::pickSong(const QString& takeId, const std::optional<QString>& pieceId) {
  repo_.assignRecording(takeId.toStdString(), pieceId ? std::optional<std::string>(pieceId->toStdString()) : std::nullopt);
}

std::optional<QString> SavedTakeActions::createSong(const QString& takeId, const QString& title) {
  const QString trimmed = title.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  db::NewPiece piece;
  piece.title = trimmed;
  // The piece has to exist first, because the assignment needs its new id.
  const auto id = QString::fromStdString(repo_.createPiece(piece));
  pickSong(takeId, id);
  return id;
}

QVariantList SavedTakeActions::songs() {
  QVariantList out;
  // The explicit NULL test keeps untitled pieces: in SQL, NULL <> 'Practice' is not true and would
  // drop them. They come back with an empty title.
  for (const auto& row : repo_.database().getAllSync(
           "SELECT id, title FROM pieces WHERE deleted_at IS NULL AND (title IS NULL OR title <> 'Practice') "
           "ORDER BY updated_at DESC"))
    out << QVariantMap{{"id", QString::fromStdString(row["id"].get<std::string>())},
                       {"title", row["title"].is_string() ? QString::fromStdString(row["title"].get<std::string>()) : QString()}};
  return out;
}

std::optional<TakeOrigin> takeOrigin(const Json& take, const OriginLookups& lookups,
                                     const std::optional<QSet<QString>>& backingKeys,
                                     const std::optional<QSet<QString>>& scoreIds) {
  const QString takeId = text(take, "id").value_or(QString());
  if (auto backing = text(take, "backingTrackId")) {
    // A supplied key set decides alone; the lookup callback is asked only without one. With
    // neither, the backing counts as gone. The score check below works the same way.
    const bool exists = backingKeys ? backingKeys->contains(*backing) : lookups.backingExists && lookups.backingExists(*backing);
    if (!exists) return std::nullopt;  // a deleted backing leads nowhere, whatever score the take names
    return TakeOrigin{TakeOrigin::Kind::playAlong, *backing, {}, takeId};
  }
  const auto score = text(take, "scoreId");
  // A take marked "single" has no origin even if it names a score. A missing takeKind reads as ""
  // and still leads to the score.
  if (score && text(take, "takeKind").value_or(QString()) != "single") {
    const bool exists = scoreIds ? scoreIds->contains(*score) : lookups.scoreExists && lookups.scoreExists(*score);
    if (!exists) return std::nullopt;
    return TakeOrigin{TakeOrigin::Kind::score, {}, *score, takeId};
  }
  return std::nullopt;
}

OriginRoute originRoute(const TakeOrigin& origin) {
  if (origin.kind == TakeOrigin::Kind::playAlong)
    return {"Recording", {{"backingKey", origin.backingKey}, {"takeId", origin.takeId}}};
  return {"Score", {{"scoreId", origin.scoreId}, {"takeId", origin.takeId}}};
}

void requestTakeOnOpen(const QString& id) { takeOnOpenSlot() = id; }

std::optional<QString> consumeTakeOnOpen(const QStringList& ids) {
  auto& slot = takeOnOpenSlot();
  // A list that lacks the requested id leaves the slot filled, so a later list can still claim it.
  if (!slot || !ids.contains(*slot)) return std::nullopt;
  // Copied before the reset because slot is a reference to the shared value.
  auto id = slot;
  slot.reset();
  return id;
}

void clearTakeOnOpen() { takeOnOpenSlot().reset(); }

}  // namespace tq::recording
