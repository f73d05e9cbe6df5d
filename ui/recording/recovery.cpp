/*
 * Recovers recordings that were left pending and enters them in the database. The recovery itself
 * runs in PendingRecordings; the code here supplies hooks for reading known paths, logging or
 * relinking takes and measuring lengths. It starts only with an open database that is not
 * degraded.
 */
#include "recording/recovery.h"

#include "base/data_root.h"
#include "db/database.h"
#include "db/repository.h"
#include "decoder/decoder.h"
#include "foundation/app_files.h"

namespace tq::recording {

namespace {

// Length is frames over sample rate, so 88200 frames at 44100 give 2 seconds. Failed decoding, no
// frames or a rate of 0 or less give nullopt.
std::optional<double> decodedSeconds(const QByteArray& bytes) {
  auto decoded = decoder::decodeAudio({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())}, 0);
  if (!decoded || decoded->frames() == 0 || decoded->sampleRate <= 0) return std::nullopt;
  return static_cast<double>(decoded->frames()) / decoded->sampleRate;
}

}  // namespace

PendingRecordings& pendingRecordings() {
  static PerDataRoot<PendingRecordings> pending(
      [] { return std::make_unique<PendingRecordings>(foundation::appFiles(), processClock()); });
  return *pending.get();
}

// The hooks keep references to the database and repository, so both must outlive them.
RecoveryHooks recoveryHooks(db::Database& database, db::Repository& repository) {
  RecoveryHooks h;
  h.knownPaths = [&database] {
    QStringList paths;
    // Rows marked as deleted are included on purpose of the query having no filter, so their files
    // count as known too.
    for (const auto& row : database.getAllSync("SELECT file_path FROM recordings"))
      if (row.contains("file_path") && row["file_path"].is_string())
        paths << QString::fromStdString(row["file_path"].get<std::string>());
    return paths;
  };
  h.logTake = [&repository](const db::NewRecording& take) { (void)repository.logRecording(take); };
  // Changes every row that has the old path; if none has it, nothing happens.
  h.relinkTake = [&database](const QString& from, const QString& to, double durationSec) {
    database.runSync("UPDATE recordings SET file_path = ?, duration_sec = ? WHERE file_path = ?",
                     {to.toStdString(), durationSec, from.toStdString()});
  };
  h.decodeDurationSec = decodedSeconds;
  h.probeDurationSec = [](const QString& uri) -> std::optional<double> {
    auto bytes = foundation::appFiles().readAsBytes(uri);
    if (!bytes) return std::nullopt;
    return decodedSeconds(*bytes);
  };
  return h;
}

// Returns 0 without touching the pending recordings when the database or repository is missing or
// the database is closed.
int recoverPendingRecordings(PendingRecordings& pending, db::Database* database, db::Repository* repository) {
  if (!database || !repository || !database->isOpen()) return 0;
  // Only the window that saves the database may: another one holding no writer lock would take the
  // first one's live take (its partial files look cut off from here) and its records are never kept.
  if (database->degraded()) return 0;
  return pending.recover(recoveryHooks(*database, *repository));
}

int recoverPendingRecordings(db::Database* database, db::Repository* repository) {
  return recoverPendingRecordings(pendingRecordings(), database, repository);
}

}  // namespace tq::recording
