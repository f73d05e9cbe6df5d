#pragma once
// Backup and restore of the practice records: one JSON file (songs, sessions and their events,
// tempo log, notes, sections, plans and homework, plus the settings row for reference) written
// with two-space indentation as a JavaScript engine writes it. A restore merges: each row of the
// file is written over the row with its key, rows only here stay, nothing is deleted, and rows or
// values that do not fit are counted as discards instead of failing. The whole restore is one
// transaction. Reading a file runs on any thread; everything that touches the database runs on the
// main thread, through its adapter, and only column names the local table has reach SQL text.

#include <QDateTime>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/js_json.h"
#include "base/result.h"
#include "db/database.h"

namespace tq::backup {

inline constexpr const char* BACKUP_FORMAT = "tq-backup";
inline constexpr int BACKUP_SCHEMA_VERSION = 1;
inline const std::vector<std::string> BACKUP_TABLES = {"pieces",         "sessions",       "session_events",
                                                       "bpm_progress",   "piece_notes",    "piece_sections",
                                                       "session_plans",  "tasks"};
inline const std::vector<std::string> SETTINGS_BACKUP_COLUMNS = {
    "weekly_goal_minutes", "weekly_goal_days", "journal_song_sort", "active_piece_id", "plan_block_kinds"};
inline constexpr const char* kBackupFilePrefix = "Tarvello-backup-";
inline constexpr const char* kDeviceLocalNote =
    "Device settings, kept for reference. A restore only applies the practice fields: weekly_goal_minutes, "
    "weekly_goal_days, journal_song_sort, active_piece_id, plan_block_kinds.";

struct Discards {
  long long malformedRows = 0;
  long long unknownTableRows = 0;
  std::vector<std::string> unknownTables;
  long long ignoredValues = 0;
  long long deadReferences = 0;
  bool operator==(const Discards&) const = default;
};

struct Counts {
  long long pieces = 0, sessions = 0, notes = 0, tasks = 0, total = 0;
  // Of the pieces, the catch-all "Practice" piece of metronome practice: no song of the user's.
  long long catchAll = 0;
  long long songs() const { return std::max(0LL, pieces - catchAll); }
  bool operator==(const Counts&) const = default;
};

struct TableApplied {
  long long inserted = 0, updated = 0;
};

struct ApplyResult {
  long long inserted = 0, updated = 0;
  Discards discards;
  std::vector<std::pair<std::string, TableApplied>> perTable;
  bool settingsApplied = false;
};

// A BackupFile: format, schemaVersion, exportedAt, appVersion, deviceLocal {note, settings}, tables.
using BackupFile = tq::Json;

BackupFile collectBackup(db::Database& db, std::int64_t exportedAt, const std::string& appVersion);
std::string serializeBackup(const BackupFile& backup);
Counts countBackup(const tq::Json& tables);
// A row of a table as values. A parsed file holds each row compact (its MessagePack bytes) until it
// is written; a collected backup holds values, answered as they are.
tq::Json rowValues(const tq::Json& row);

struct ParseResult {
  bool ok = false;
  // "notJson" (also for lists and objects nested deeper than kMaxJsonNesting), "notBackup", "corrupt",
  // "newerVersion", or "tooLarge" once more than kMaxBackupBytes came in.
  std::string reason;
  std::optional<double> foundVersion;
  BackupFile backup;
  Counts counts;
  Discards discards;
};
ParseResult parseBackup(const std::string& text);
// The same read as it streams in: neither the text nor the rows a restore drops are ever held whole,
// and the rows kept are compact, so a parse needs about the file's size. `progress` gets the bytes read so far. Any thread.
ParseResult parseBackupStream(std::istream& text, const std::function<void(std::uint64_t)>& progress);
// Largest backup file read.
inline constexpr std::uint64_t kMaxBackupBytes = 512ull << 20;

// Writes a parsed backup in one transaction; throws (after the rollback) when a statement fails.
// `progress` gets the share of the file's rows written so far.
ApplyResult applyBackup(db::Database& db, const BackupFile& backup, std::int64_t now,
                        const std::function<void(double)>& progress = {});
// The same, letting each row of `backup` go once it is written, so a large backup is not held both
// as values and as rows of the database; the rows are null afterwards.
ApplyResult applyBackupReleasing(db::Database& db, BackupFile& backup, std::int64_t now,
                                 const std::function<void(double)>& progress = {});
Counts restoredCounts(const ApplyResult& result);

Discards emptyDiscards();
Discards mergeDiscards(const Discards& a, const Discards& b);
long long skippedRows(const Discards& d);
bool anyDiscards(const Discards& d);

// "Tarvello-backup-2026-03-07-0905.json" for that local time.
QString backupFileName(const QDateTime& local = QDateTime::currentDateTime());

struct RestoreResult {
  bool ok = false;
  Counts counts;
  Discards discards;
  ApplyResult result;
  std::string message;
};
// Applies, then rehydrates the settings store; the database is as before on failure.
RestoreResult restoreBackup(db::Database& db, const BackupFile& backup, const Discards& parsing, std::int64_t now,
                            const std::function<void()>& rehydrate);
// The same with the rows written off the database's thread, so the window goes on during a large
// restore: a worker applies the backup to a copy of the database, letting each row of `backup` go
// once written; back on the database's thread the writes made there meanwhile are made again on the
// copy, whose connection then takes the database's place in one step, so that no write is lost.
// When one of them fails on the copy the database stays as it is and the restore fails. `progress`
// (0 to 1), `rehydrate` and `done` run on the database's thread; none runs once the database is
// gone. Needs a running QCoreApplication.
void restoreBackupInBackground(db::Database& db, std::shared_ptr<BackupFile> backup, Discards parsing,
                               std::int64_t now, std::function<void()> rehydrate, std::function<void(double)> progress,
                               std::function<void(RestoreResult)> done);

// Where an export goes. The app wires it to its backup folder and file service.
struct BackupTarget {
  std::function<std::optional<QString>()> folder;  // the backup folder, when known
  std::function<tq::Status(const QString& folder)> ensureFolder;
  std::function<QString(const QString& folder, const QString& fileName)> uniquePathIn;
  std::function<tq::Status(const QString& path, const std::string& text)> writeTextFile;
  std::function<void(const QString& path)> rememberLastFile;
  std::function<void(const QString& path)> reveal;
  // Without a folder: hand the bytes over under the file name (false: refused).
  std::function<bool(const QString& fileName, const std::string& bytes)> download;
};
// A target over a local folder: created when missing, "name 2.json" when the name is taken, files
// written through a temporary file and a rename.
BackupTarget localFolderTarget(const QString& folder);

struct ExportResult {
  bool ok = false;
  bool shared = false;
  QString fileName;
  Counts counts;
  std::optional<QString> path;
  std::string reason;  // "failed"
  std::string message;
};
ExportResult exportBackup(db::Database& db, const BackupTarget& target, const std::string& appVersion,
                          const QDateTime& localNow);

struct PickResult {
  bool ok = false;
  std::string reason;  // "canceled", "unreadable", or a reason of parseBackup
  std::optional<double> foundVersion;
  BackupFile backup;
  Counts counts;
  Discards discards;
  QString fileName;
};
// chooseFile answers the chosen path, or nothing when cancelled; the file is read from the local
// file system (the shell's dialog and file service: app_backup.h). `progress` gets the bytes read
// and the file's size.
PickResult pickBackupFile(const std::function<std::optional<QString>()>& chooseFile,
                          const std::function<void(std::uint64_t read, std::uint64_t size)>& progress = {});
PickResult pickedFromText(const QString& fileName, const std::string& text);
PickResult pickedFromStream(const QString& fileName, std::istream& text, const std::function<void(std::uint64_t)>& progress);

}  // namespace tq::backup
