#pragma once
// The practice database: one SQLite database held wholly in memory on the main thread, opened at
// start from the whole stored image and written back whole 400 ms after the last write (at once
// through flushSave() when the window hides or the program quits), and at the latest 2 s after the
// first unsaved write however steadily writes go on. A save that fails leaves the image unsaved
// and is retried with a growing wait, with the next write, and at the flush. Owns the recovery
// copy, the single-writer lock, degraded mode (a run that must never overwrite what is stored), the health
// record, and the change events that write statements raise.
//
// Every statement runs synchronously on the calling (main) thread; only the file write of a save
// runs on a background thread. Engine errors and calls before preload() opened the database throw
// DbError.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "db/image_store.h"
#include "db/timer_source.h"
#include "db/value.h"
#include "db/writer_lock.h"

struct sqlite3;

namespace tq::db {

inline constexpr std::int64_t SAVE_DELAY_MS = 400;
// A steady stream of writes (an import of many files) still saves at least this often.
inline constexpr std::int64_t SAVE_LONGEST_WAIT_MS = 2000;
inline constexpr int READ_ATTEMPTS = 3;
inline constexpr std::int64_t READ_RETRY_STEP_MS = 150;
// After a failed save: the first retry, doubling up to the longest wait.
inline constexpr std::int64_t SAVE_RETRY_FIRST_MS = 1000;
inline constexpr std::int64_t SAVE_RETRY_MAX_MS = 60'000;

struct DatabaseChangeEvent {
  std::string databaseName = kCurrentImageKey;
  std::string databaseFilePath = kCurrentImageKey;
  std::string tableName;
  int rowId = 0;
};

struct DbHealth {
  bool degradedRead = false;
  int failedWrites = 0;
  std::optional<std::string> lastError;
};

enum class LogLevel { info, warning, error };
using LogSink = std::function<void(LogLevel, const std::string&)>;

struct DatabaseDeps {
  ImageStore* store = nullptr;     // required
  TimerSource* timers = nullptr;   // required
  WriterLock* lock = nullptr;      // none: runs without the single-writer guard
  const Clock* clock = nullptr;    // processClock() when null
  std::function<void(std::int64_t ms)> sleep;  // waits between read attempts; a real sleep when empty
  std::function<std::string()> makeId;         // random version-4 UUIDs when empty
  LogSink log;  // standard error when empty; also called from the save thread
  std::function<bool()> requestPersistence;    // the persistent-storage grant; skipped when empty
  bool backgroundSaves = true;                 // false: saves write on the calling thread
};

// Keeps a change listener registered until remove() or destruction.
class ChangeSubscription {
 public:
  ChangeSubscription() = default;
  ChangeSubscription(ChangeSubscription&&) noexcept;
  ChangeSubscription& operator=(ChangeSubscription&&) noexcept;
  ChangeSubscription(const ChangeSubscription&) = delete;
  ChangeSubscription& operator=(const ChangeSubscription&) = delete;
  ~ChangeSubscription();
  void remove();

 private:
  friend class Database;
  std::function<void()> remove_;
};

struct RunResult {
  int changes = 0;
  std::int64_t lastInsertRowId = 0;  // always 0: keys are text UUIDs
};

class Database;

struct ExecuteResult {
  int changes = 0;
  std::int64_t lastInsertRowId = 0;
  Rows rows;
  const Rows& getAllSync() const { return rows; }
  std::optional<Row> getFirstSync() const;
};

class Statement {
 public:
  ExecuteResult executeSync(const Params& params = {});
  // The rows as arrays in column order.
  std::vector<tq::Json> executeForRawResultSync(const Params& params = {});
  void resetSync() {}
  void finalizeSync() {}

 private:
  friend class Database;
  Statement(Database& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
  Database& db_;
  std::string sql_;
};

// The writes a database made while it was asked to keep them: each statement that changed the content
// with its values, and the transaction statements around them, in order.
struct WriteLog {
  struct Write {
    std::string sql;
    Params params;
    bool raw = false;  // run as a whole text (execSync, BEGIN, COMMIT, ROLLBACK)
  };
  std::vector<Write> writes;
};

class Database : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
  Q_PROPERTY(bool degraded READ degraded NOTIFY healthChanged)
  Q_PROPERTY(int failedWrites READ failedWrites NOTIFY healthChanged)
  Q_PROPERTY(QString lastError READ lastErrorText NOTIFY healthChanged)
  Q_PROPERTY(QString warning READ warning NOTIFY healthChanged)

 public:
  explicit Database(DatabaseDeps deps, QObject* parent = nullptr);
  ~Database() override;

  // Takes the writer lock, reads and tests the stored image, opens it and applies the schema. At
  // once when already open; after a failure the next call starts afresh.
  tq::Status preloadWebDb();
  // The schema step when the database is open and it has not yet run; throws what it throws.
  void initDb();
  bool isOpen() const;

  // The adapter. run/exec/transaction raise change events and schedule saves; all/first do not.
  RunResult runSync(std::string_view sql, const Params& params = {});
  Rows getAllSync(std::string_view sql, const Params& params = {});
  std::optional<Row> getFirstSync(std::string_view sql, const Params& params = {});
  // One statement run later with its values; like runSync, it raises change events.
  Statement prepareSync(std::string_view sql);
  void closeSync() {}  // the database lives as long as this object
  void execSync(std::string_view sql);
  // BEGIN … COMMIT around fn, ROLLBACK when it throws; inside an open transaction fn runs inline.
  void withTransactionSync(const std::function<void()>& fn);
  bool inTransaction() const { return inTransaction_; }

  std::string newId();
  std::int64_t now() const;

  DbHealth getWebDbHealth() const;
  bool degraded() const;
  int failedWrites() const;
  QString lastErrorText() const;
  // The sentence the app shows while saving is off or failing; empty when all is well.
  QString warning() const;

  ChangeSubscription addDatabaseChangeListener(std::function<void(const DatabaseChangeEvent&)> listener);
  void emitDbChange(const std::string& tableName);
  // How many change listeners are registered (a screen that went away leaves none behind).
  std::size_t changeListenerCount() const;

  void scheduleSave();
  // Changes the stored image does not hold yet (none in degraded mode).
  bool unsaved() const;
  // The wait before retrying after `failedWrites` failed saves in a row.
  static std::int64_t retryDelayMs(int failedWrites);
  // Writes a pending or failed save now and waits for every save under way: for window hide and quit.
  Q_INVOKABLE void flushSave();
  // Waits until saves already handed to the writer are on disk.
  void waitForSaves();
  // Runs fn with secure deletion on, so whatever it overwrites or deletes is zeroed in the image,
  // then writes the image now as the recovery copy and then as the current image, so that erased
  // values leave no older copy behind, even after a kill between the two. Not inside a
  // transaction; nothing is written in degraded mode. An error when the store refused a write.
  tq::Status eraseForGood(const std::function<void()>& fn);
  // The whole database in the SQLite file format.
  Bytes exportImage();
  // Whether this run opened the stored current image as it was: not degraded, not restored from
  // the recovery copy, not started empty. Only then may a start-up sweep trust that a file no row
  // names is named by nothing the user kept.
  bool openedCleanly() const { return openedCleanly_; }
  // Calls fn with every text and blob value of every table, deleted rows included.
  void forEachStoredText(const std::function<void(std::string_view)>& fn);
  // Takes over the content of `other`, a database opened on the same schema (a restore written on a
  // copy off this thread), in one step: the two swap their connections, so `other` now holds what
  // this one held. Raises no change events; schedules a save. Throws inside a transaction.
  void takeContentOf(Database& other);
  // Keeps every write made from now on in the log answered, until its last holder lets it go: what a
  // restore written on a copy must make again on that copy before the copy takes this one's place.
  std::shared_ptr<const WriteLog> recordWrites();
  // Makes the logged writes again, in order; throws what the first failing one throws. Raises no
  // change events.
  void replayWrites(const WriteLog& log);

  // The engine connection, for the schema step and tests; null until open.
  sqlite3* handle() const { return db_; }

 Q_SIGNALS:
  void healthChanged();
  void openChanged();

 private:
  struct Persister;
  struct Writer;
  void log(LogLevel level, const std::string& text) const;
  void markDegraded(const std::string& reason);
  ImageRead readWithRetries(const std::string& key);
  void acquireWriterLock();
  sqlite3* loadStoredImage();
  void keepInvalidImage(const Bytes& bytes);
  void requireOpen() const;
  friend class Statement;
  void judge(std::string_view sql, bool isExec);
  void logWrite(std::string_view sql, const Params& params, bool raw);
  void execRaw(const char* sql);
  void saveTimerFired();
  void saveFinished();
  void submitExport();
  bool exportInto(Bytes& bytes);

  DatabaseDeps deps_;
  const Clock* clock_;
  sqlite3* db_ = nullptr;
  bool schemaApplied_ = false;
  bool openedCleanly_ = false;
  bool inTransaction_ = false;
  TimerSource::Id saveTimer_ = 0;
  std::optional<double> burstStartMs_;  // monotonic time of the first write the pending save holds
  std::uint64_t exportSeq_ = 0;
  std::uint64_t changeCount_ = 0;  // changes scheduled for saving
  bool closing_ = false;
  std::unique_ptr<Persister> persister_;
  std::unique_ptr<Writer> writer_;
  struct Listener;
  std::shared_ptr<std::vector<std::shared_ptr<Listener>>> listeners_;
  std::vector<std::weak_ptr<WriteLog>> writeLogs_;
};

// "SQLite format 3" and a NUL: the first 16 bytes of every SQLite database file.
inline constexpr char SQLITE_HEADER[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
bool isSqliteImage(const Bytes& bytes);

// Opens bytes as an in-memory database and runs PRAGMA quick_check; the connection when the image
// is usable, else why not.
tq::Result<sqlite3*> openImage(const Bytes& bytes);

}  // namespace tq::db
