/*
 * Runs SQL on an in-memory SQLite connection and persists it by writing whole images to an image
 * store. preloadWebDb must succeed first, since statements throw on a closed database. A write
 * passes through judge, which tells listeners and schedules a save; the timer then exports an
 * image, Writer takes it to its thread and Persister stores it. saveFinished comes back on the
 * Database's own thread and retries after a failure. changeCount_ against savedMark decides
 * whether anything is still unsaved, and degraded mode blocks saving altogether.
 */
#include "db/database.h"

#include <sqlite3.h>

#include <QMetaObject>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <regex>
#include <thread>

#include "base/disk_full.h"
#include "db/schema.h"

namespace tq::db {
namespace {

constexpr const char* kNotOpen = "[db] SQLite engine is not initialised: the database has not been opened";
constexpr const char* kQuotaName = "QuotaExceededError";

// SQLite numbers parameters from 1, so params[0] goes to index 1. More values than the statement
// has placeholders make the bind fail and throw; placeholders left without a value read as NULL.
void bind(sqlite3* db, sqlite3_stmt* stmt, const Params& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    int index = static_cast<int>(i + 1);
    int rc = std::visit(
        [&](const auto& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return sqlite3_bind_null(stmt, index);
          else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(stmt, index, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(stmt, index, v);
          else return sqlite3_bind_text(stmt, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        params[i].storage());
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db));
  }
}

// Blobs take the default branch with text. The text call comes before the byte count, so the count
// belongs to the converted value, and passing it explicitly keeps embedded zero bytes.
tq::Json columnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_NULL: return nullptr;
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
  }
}

// Prepares, binds, steps to the end and frees one statement; rows as objects or arrays.
struct Ran {
  Rows rows;
  int changes = 0;
  bool wrote = false;  // the statement may change the content
};

// Compiles and runs the first statement in `sql` only; scripts go through execRaw. The length is
// passed along, so the view needs no terminating zero.
Ran runStatement(sqlite3* db, std::string_view sql, const Params& params, bool wantRows, bool asArrays) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    throw DbError(sqlite3_errmsg(db));
  // Finalizes the statement on every way out, including the throws from bind and from a failed
  // step.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
  if (!stmt) return {};  // blank text
  bind(db, stmt, params);
  Ran out;
  out.wrote = sqlite3_stmt_readonly(stmt) == 0;
  const int columns = sqlite3_column_count(stmt);
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) throw DbError(sqlite3_errmsg(db));
    // Keeps stepping even when the rows are unwanted, so that the statement runs to completion.
    if (!wantRows) continue;
    // Object rows are keyed by column name, so two columns called `id` in a join leave one entry,
    // the later one. Array rows keep both.
    tq::Json row = asArrays ? tq::Json::array() : tq::Json::object();
    for (int i = 0; i < columns; ++i) {
      if (asArrays) row.push_back(columnValue(stmt, i));
      else row[sqlite3_column_name(stmt, i)] = columnValue(stmt, i);
    }
    out.rows.push_back(std::move(row));
  }
  // SQLite keeps this count from the last INSERT, UPDATE or DELETE on the connection, so after a
  // SELECT it still shows an earlier statement's number. Use `wrote` to tell whether this
  // statement could write.
  out.changes = sqlite3_changes(db);
  return out;
}

std::string defaultUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString(); }

}  // namespace

// The size test comes first so that memcmp cannot read past the end of a short or empty buffer.
bool isSqliteImage(const Bytes& bytes) {
  return bytes.size() >= sizeof(SQLITE_HEADER) && std::memcmp(bytes.data(), SQLITE_HEADER, sizeof(SQLITE_HEADER)) == 0;
}

// On success the caller owns the connection and must close it; on failure it is closed here. The
// header test turns away foreign bytes early, and quick_check then looks for damage behind a good
// header.
tq::Result<sqlite3*> openImage(const Bytes& bytes) {
  if (!isSqliteImage(bytes)) return tq::fail("no SQLite file header");
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
    sqlite3_close(db);
    return tq::fail("cannot open an in-memory database");
  }
  // The buffer has to come from SQLite's allocator, because the flags below let SQLite resize it
  // and free it on close. SQLite also frees it when the deserialize call fails, so the error
  // branch must not.
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  if (!copy) {
    sqlite3_close(db);
    return tq::fail("out of memory");
  }
  std::memcpy(copy, bytes.data(), bytes.size());
  const auto size = static_cast<sqlite3_int64>(bytes.size());
  if (sqlite3_deserialize(db, "main", copy, size, size,
                          SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close.
    std::string why = sqlite3_errmsg(db);
    sqlite3_close(db);
    return tq::fail(why);
  }
  try {
    Ran check = runStatement(db, "PRAGMA quick_check", {}, true, true);
    if (check.rows.empty() || check.rows[0][0] != "ok") {
      std::string why = check.rows.empty() ? "quick_check gave no answer" : check.rows[0][0].dump();
      sqlite3_close(db);
      return tq::fail("quick_check failed: " + why);
    }
  } catch (const DbError& e) {
    sqlite3_close(db);
    return tq::fail(e.what());
  }
  return db;
}

// The save algorithm proper. Runs on the writer thread and, for flushes without one, on the main
// thread. `io` keeps one save in the store at a time; `mutex` guards the state and is never held
// across the store's file work, so the main thread reading health or scheduling a save never waits
// for a disk.
struct Database::Persister {
  ImageStore& store;
  LogSink log;
  mutable std::mutex mutex;
  std::mutex io;
  bool degraded = false;
  // False until the recovery copy is settled for this session; while false, a save asks the store
  // to carry the copy along.
  bool copyDone = false;
  int failedWrites = 0;
  std::optional<std::string> lastError;
  std::uint64_t lastSeq = 0;
  std::uint64_t savedMark = 0;  // the main thread's change count that the stored image holds

  // Takes `io` first and `mutex` only for short stretches inside it. If image 8 gets `io` before
  // image 7, then 7 finds lastSeq at 8 and returns without touching the store.
  void save(const Bytes& bytes, std::uint64_t seq, std::uint64_t mark) {
    std::lock_guard writing(io);
    bool carry = false;
    {
      std::lock_guard lock(mutex);
      // An older export that lost the race to a newer one must not replace it.
      if (degraded || seq <= lastSeq) return;
      // Raised before the write, so a failed image's number is used up as well; a retry has to
      // arrive with a new one.
      lastSeq = seq;
      carry = !copyDone;
    }
    std::optional<StoreError> error = store.save(bytes, carry ? RecoveryCopy::carry : RecoveryCopy::skip);
    bool savedWithoutCopy = false;
    // Storing the image and the copy together needs more room than the image alone, so a full
    // store gets a second try without the copy. copyDone stays true even if that fails too, and
    // later retries skip the copy.
    if (error && error->name == kQuotaName && carry) {
      {
        std::lock_guard lock(mutex);
        copyDone = true;
      }
      error = store.save(bytes, RecoveryCopy::skip);
      savedWithoutCopy = !error;
    }
    std::string line;
    {
      std::lock_guard lock(mutex);
      if (!error) {
        copyDone = true;
        failedWrites = 0;
        savedMark = std::max(savedMark, mark);
        // This text is set while failedWrites is 0, so it shows in the health data but warning()
        // stays silent: the data itself was saved.
        if (savedWithoutCopy) lastError = "QuotaExceededError: saved without the recovery backup (storage nearly full)";
        else lastError.reset();
        if (savedWithoutCopy) line = "[db] " + *lastError;
      } else {
        ++failedWrites;
        lastError = error->name == kQuotaName ? "QuotaExceededError (storage full): " + error->message : error->message;
        line = "[db] IndexedDB write failed (" + std::to_string(failedWrites) + " consecutive failure(s)): " + *lastError;
      }
    }
    // Logged after `mutex` is released, since a log sink that asked for the health would otherwise
    // lock the same mutex twice.
    if (!line.empty()) log(LogLevel::error, line);
  }
};

// One background thread that writes the newest handed-over image; older ones still waiting are
// dropped, since the newer image holds them.
struct Database::Writer {
  Persister& persister;
  std::function<void()> onWritten;
  std::mutex mutex;
  std::condition_variable cv;
  struct Job {
    Bytes bytes;
    std::uint64_t seq = 0, mark = 0;
  };
  std::optional<Job> pending;
  Bytes spare;  // the last written image's buffer, reused so large exports do not fault in new pages
  bool busy = false;
  bool stop = false;
  std::thread thread;

  Writer(Persister& p, std::function<void()> written) : persister(p), onWritten(std::move(written)) {
    // Started in the constructor body, when all members the loop uses are already initialised.
    thread = std::thread([this] { loop(); });
  }
  ~Writer() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    cv.notify_all();
    thread.join();
  }
  void submit(Bytes bytes, std::uint64_t seq, std::uint64_t mark) {
    {
      std::lock_guard lock(mutex);
      // Replaces a job that is still waiting. With image 5 being written, submitting 6 and then 7
      // means 6 is dropped and 7 comes next.
      pending.emplace(Job{std::move(bytes), seq, mark});
    }
    cv.notify_all();
  }
  // Gives an empty buffer when nothing has been written yet or the last one was already taken; the
  // exporter then allocates afresh.
  Bytes takeSpare() {
    std::lock_guard lock(mutex);
    return std::move(spare);
  }
  void waitIdle() {
    std::unique_lock lock(mutex);
    // Both tests are needed: while a job is being written `pending` is already empty and only
    // `busy` shows the work.
    cv.wait(lock, [&] { return !pending && !busy; });
  }
  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      cv.wait(lock, [&] { return stop || pending; });
      // Reached without a job only when `stop` is set. A job still waiting at shutdown is
      // therefore written before the thread ends.
      if (!pending) return;
      auto job = std::move(*pending);
      pending.reset();
      busy = true;
      lock.unlock();
      persister.save(job.bytes, job.seq, job.mark);
      // Comes before `busy` is cleared, so by the time waitIdle returns the notice of this save
      // has already been queued.
      onWritten();
      lock.lock();
      spare = std::move(job.bytes);
      busy = false;
      cv.notify_all();
    }
  }
};

struct Database::Listener {
  std::function<void(const DatabaseChangeEvent&)> fn;
  // Lets a dispatch under way skip a listener that was removed after the dispatch took its
  // snapshot.
  bool alive = true;
};

ChangeSubscription::ChangeSubscription(ChangeSubscription&& other) noexcept : remove_(std::move(other.remove_)) {
  // A moved-from std::function has an unspecified value; clearing it makes sure that only the new
  // owner removes the listener.
  other.remove_ = nullptr;
}
ChangeSubscription& ChangeSubscription::operator=(ChangeSubscription&& other) noexcept {
  if (this != &other) {
    remove();
    remove_ = std::move(other.remove_);
    other.remove_ = nullptr;
  }
  return *this;
}
ChangeSubscription::~ChangeSubscription() { remove(); }
void ChangeSubscription::remove() {
  if (remove_) {
    // The callback is moved out before it runs, so a second or nested call finds nothing to do.
    auto fn = std::move(remove_);
    remove_ = nullptr;
    fn();
  }
}

Database::Database(DatabaseDeps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      clock_(deps_.clock ? deps_.clock : &processClock()),
      listeners_(std::make_shared<std::vector<std::shared_ptr<Listener>>>()) {
  if (!deps_.store || !deps_.timers) throw std::invalid_argument("Database needs an image store and timers");
  persister_.reset(new Persister{*deps_.store, [this](LogLevel l, const std::string& t) { log(l, t); }});
  if (deps_.backgroundSaves) {
    writer_ = std::make_unique<Writer>(*persister_, [this] {
      // The writer thread calls this, so the work is queued to the Database's own thread, where
      // the timers and signals are used. It runs once that thread's event loop gets to it.
      QMetaObject::invokeMethod(this, [this] { saveFinished(); }, Qt::QueuedConnection);
    });
  }
}

Database::~Database() {
  // The order matters: `closing_` stops saveFinished from starting another retry timer, the flush
  // makes a last save, and resetting the writer joins its thread while the persister it refers to
  // still exists. The connection is closed last.
  closing_ = true;
  flushSave();
  writer_.reset();
  if (db_) sqlite3_close(db_);
}

void Database::log(LogLevel level, const std::string& text) const {
  if (deps_.log) {
    deps_.log(level, text);
    return;
  }
  // The writer thread and the main thread may both log, so lines to cerr are serialised. A
  // supplied sink gets calls from both threads without this lock and has to cope with that itself.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << text << '\n';
}

bool Database::isOpen() const { return db_ != nullptr; }

void Database::requireOpen() const {
  if (!db_) throw DbError(kNotOpen);
}

std::string Database::newId() { return deps_.makeId ? deps_.makeId() : defaultUuid(); }

std::int64_t Database::now() const { return clock_->nowMs(); }

DbHealth Database::getWebDbHealth() const {
  std::lock_guard lock(persister_->mutex);
  return {persister_->degraded, persister_->failedWrites, persister_->lastError};
}
bool Database::degraded() const { return getWebDbHealth().degradedRead; }
int Database::failedWrites() const { return getWebDbHealth().failedWrites; }
QString Database::lastErrorText() const {
  auto e = getWebDbHealth().lastError;
  return e ? QString::fromStdString(*e) : QString();
}
// The checks go from the lasting condition to the passing ones. Degraded mode wins, because
// waiting or freeing space does not help there; a full disk gets its own advice, and other
// failures show the count and the error.
QString Database::warning() const {
  DbHealth h = getWebDbHealth();
  if (h.degradedRead)
    return QStringLiteral("Changes in this window are not being saved: %1")
        .arg(QString::fromStdString(h.lastError.value_or("")));
  if (h.failedWrites > 0 && isDiskFull(h.lastError.value_or("")))
    return QStringLiteral("Your practice data could not be saved because %1. Free some space: it is saved as soon as "
                          "there is room.")
        .arg(QString::fromLatin1(DISK_FULL_TEXT));
  if (h.failedWrites > 0)
    return QStringLiteral("Your practice data could not be saved (%1 attempts failed): %2")
        .arg(h.failedWrites)
        .arg(QString::fromStdString(h.lastError.value_or("")));
  return {};
}

// Keeps the first reason; later calls return at once. The lock ends before the log call and the
// signal, because a slot may read the health, which takes the same mutex.
void Database::markDegraded(const std::string& reason) {
  {
    std::lock_guard lock(persister_->mutex);
    if (persister_->degraded) return;
    persister_->degraded = true;
    persister_->lastError = reason;
  }
  log(LogLevel::error,
      "[db] web persistence DEGRADED — saving to IndexedDB is disabled for this session so the stored database "
      "is never overwritten. Reason: " + reason);
  if (saveTimer_) {
    deps_.timers->cancel(saveTimer_);
    saveTimer_ = 0;
  }
  emit healthChanged();
}

// Only a failed read is retried; a missing image is an answer and returns at once. The wait grows
// by one step per attempt and is left out after the last: three attempts would wait one step, then
// two. The calling thread blocks meanwhile.
ImageRead Database::readWithRetries(const std::string& key) {
  ImageRead last;
  for (int attempt = 1; attempt <= READ_ATTEMPTS; ++attempt) {
    last = deps_.store->read(key);
    if (last.kind != ImageRead::Kind::failed) return last;
    if (last.error.empty()) last.error = "IndexedDB read failed";
    if (attempt < READ_ATTEMPTS) {
      const std::int64_t waitMs = READ_RETRY_STEP_MS * attempt;
      if (deps_.sleep) deps_.sleep(waitMs);
      else std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
  }
  return last;
}

// Two refusals differ here. A lock held elsewhere means another owner, so saving is switched off;
// a lock request that itself failed only logs a warning and saving stays on. With no lock supplied
// there is no guard.
void Database::acquireWriterLock() {
  if (!deps_.lock) return;
  LockAnswer answer = deps_.lock->tryAcquire();
  if (answer.kind == LockAnswer::Kind::unavailable)
    markDegraded("another Tarvello window is already running and owns the database");
  else if (answer.kind == LockAnswer::Kind::failed)
    log(LogLevel::warning, "[db] Web Locks request failed, continuing without the single-writer guard: " + answer.error);
}

// The connection to start from, or null for an empty database; sets degraded mode and the
// recovery-copy mark on the way.
sqlite3* Database::loadStoredImage() {
  const std::string cur = kCurrentImageKey;
  const std::string prev = kRecoveryImageKey;
  const std::string attempts = std::to_string(READ_ATTEMPTS);

  ImageRead current = readWithRetries(cur);
  // The copy is not tried here: the current image may be intact though unreadable, and starting
  // from the copy would let a save replace it.
  if (current.kind == ImageRead::Kind::failed) {
    markDegraded("could not read '" + cur + "' after " + attempts + " attempts (" + current.error + ")");
    return nullptr;
  }
  std::string currentProblem;
  if (current.kind == ImageRead::Kind::read) {
    auto image = openImage(current.bytes);
    if (image) {
      // An image opened in a window that already lost the writer lock does not count as opened
      // cleanly.
      openedCleanly_ = !degraded();
      return *image;
    }
    currentProblem = image.reason();
  }

  ImageRead copy = readWithRetries(prev);
  sqlite3* copyDb = nullptr;
  if (copy.kind == ImageRead::Kind::read) {
    auto image = openImage(copy.bytes);
    if (image) copyDb = *image;
  }
  // Marking the copy as done keeps the first save from carrying the missing or damaged current
  // image over the very copy this session starts from.
  auto startFromCopy = [&] {
    std::lock_guard lock(persister_->mutex);
    persister_->copyDone = true;
    return copyDb;
  };
  if (current.kind == ImageRead::Kind::read) {
    log(LogLevel::warning, "[db] '" + cur + "' failed its check: " + currentProblem);
    if (copyDb) {
      log(LogLevel::error, "[db] '" + cur + "' is not a valid SQLite file — restoring '" + prev + "' instead.");
      // Must happen before any save, because the first one overwrites the damaged bytes.
      keepInvalidImage(current.bytes);
      return startFromCopy();
    }
    markDegraded("'" + cur + "' is not a valid SQLite file and no usable backup exists");
    return nullptr;
  }
  if (copyDb) {
    log(LogLevel::error, "[db] '" + cur + "' is missing but '" + prev + "' is intact — restoring from the backup.");
    return startFromCopy();
  }
  if (copy.kind == ImageRead::Kind::failed) {
    // An unreadable copy may be the only good one: never let an empty start replace it.
    markDegraded("'" + cur + "' is missing and '" + prev + "' could not be read after " + attempts + " attempts (" +
                 copy.error + ")");
  }
  return nullptr;
}

// The first save replaces an image that failed its check; a copy stays beside it for rescue.
void Database::keepInvalidImage(const Bytes& bytes) {
  if (bytes.empty()) return;
  if (auto error = deps_.store->put(kInvalidImageKey, bytes))
    log(LogLevel::warning, "[db] could not keep the invalid image as '" + std::string(kInvalidImageKey) + "': " + error->message);
}

tq::Status Database::preloadWebDb() {
  if (db_) return {};
  // Comes before the load, so that a window without the lock is already degraded when
  // openedCleanly_ is decided and the save below is asked for.
  acquireWriterLock();
  if (deps_.requestPersistence) {
    try {
      log(LogLevel::info, std::string("[db] navigator.storage.persist() → ") + (deps_.requestPersistence() ? "true" : "false"));
    } catch (const std::exception& e) {
      log(LogLevel::warning, std::string("[db] navigator.storage.persist() failed: ") + e.what());
    }
  }
  sqlite3* opened = loadStoredImage();
  if (!opened) {
    // An empty image opened the same way as a stored one, so exports can read its one buffer.
    if (sqlite3_open(":memory:", &opened) != SQLITE_OK ||
        sqlite3_deserialize(opened, "main", nullptr, 0, 0,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
      sqlite3_close(opened);
      return tq::fail("[db] cannot open an in-memory database");
    }
  }
  try {
    // Runs before `db_` is set: if the schema fails, the database stays closed and preloadWebDb
    // can be called again.
    applySchema(opened, now());
  } catch (const DbError& e) {
    sqlite3_close(opened);
    return tq::fail(e.what());
  }
  db_ = opened;
  schemaApplied_ = true;
  emit openChanged();
  scheduleSave();
  return {};
}

void Database::initDb() {
  // After preloadWebDb this does nothing, since the schema flag is already set there.
  if (!db_ || schemaApplied_) return;
  applySchema(db_, now());
  schemaApplied_ = true;
  scheduleSave();
}

// Works from the SQL text, not from what the statement changed, so an UPDATE that matches no row
// still sends an event and schedules a save.
void Database::judge(std::string_view sql, bool isExec) {
  // The longer UPDATE OR form stands before plain UPDATE; otherwise `UPDATE OR IGNORE notes` would
  // report a table named OR. As written it reports `notes`, with or without an opening quote.
  static const std::regex named(
      R"(^\s*(?:INSERT\s+INTO|INSERT\s+OR\s+\w+\s+INTO|UPDATE\s+OR\s+\w+|UPDATE|DELETE\s+FROM|REPLACE\s+INTO)\s+["'`\[]?([A-Za-z0-9_]+))",
      std::regex::icase | std::regex::optimize);
  static const std::regex write(R"(^\s*(?:INSERT|UPDATE|DELETE|REPLACE))", std::regex::icase | std::regex::optimize);
  static const std::regex ddl(R"(\b(?:CREATE|ALTER|DROP)\b)", std::regex::icase | std::regex::optimize);
  std::string text(sql.substr(0, std::min<std::size_t>(sql.size(), 512)));
  std::smatch m;
  if (std::regex_search(text, m, named)) {
    emitDbChange(m[1].str());
    scheduleSave();
  } else if (std::regex_search(text, write)) {
    // A write whose table could not be read from the text is reported for each declared table, so
    // listeners may refresh needlessly but do not miss it.
    for (const std::string& t : declaredTableNames()) emitDbChange(t);
    scheduleSave();
  }
  // Schema changes schedule a save without naming a table. Here the whole text is searched, since
  // a script may hold them anywhere.
  if (isExec && std::regex_search(std::string(sql), ddl)) scheduleSave();
}

RunResult Database::runSync(std::string_view sql, const Params& params) {
  requireOpen();
  Ran ran = runStatement(db_, sql, params, false, false);
  // Logged before judge runs the listeners: a listener may write too, and its write must follow
  // this one in the log for a replay to keep the order.
  if (ran.wrote) logWrite(sql, params, false);
  judge(sql, false);
  return {ran.changes, 0};
}

// Nothing is compiled here. The text is prepared anew at each execution, so a mistake in it
// surfaces there.
Statement Database::prepareSync(std::string_view sql) { return Statement(*this, std::string(sql)); }

std::optional<Row> ExecuteResult::getFirstSync() const {
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

ExecuteResult Statement::executeSync(const Params& params) {
  db_.requireOpen();
  Ran ran = runStatement(db_.db_, sql_, params, true, false);
  if (ran.wrote) db_.logWrite(sql_, params, false);
  db_.judge(sql_, false);
  return {ran.changes, 0, std::move(ran.rows)};
}

std::vector<tq::Json> Statement::executeForRawResultSync(const Params& params) {
  db_.requireOpen();
  Ran ran = runStatement(db_.db_, sql_, params, true, true);
  if (ran.wrote) db_.logWrite(sql_, params, false);
  db_.judge(sql_, false);
  return std::move(ran.rows);
}

// Meant for reads: judge is not called, so a write sent this way reaches the write logs but
// neither notifies listeners nor schedules a save.
Rows Database::getAllSync(std::string_view sql, const Params& params) {
  requireOpen();
  Ran ran = runStatement(db_, sql, params, true, false);
  if (ran.wrote) logWrite(sql, params, false);
  return std::move(ran.rows);
}

std::optional<Row> Database::getFirstSync(std::string_view sql, const Params& params) {
  // All rows are fetched before the first is taken, so a LIMIT in the query saves work on large
  // tables.
  Rows rows = getAllSync(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

// Runs each statement in the text, and expects the caller to have checked that the database is
// open. The text is logged as raw, so BEGIN and COMMIT are replayed along with the writes between
// them.
void Database::execRaw(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DbError(message);
  }
  logWrite(sql, {}, true);
}

void Database::execSync(std::string_view sql) {
  requireOpen();
  execRaw(std::string(sql).c_str());
  judge(sql, true);
}

void Database::withTransactionSync(const std::function<void()>& fn) {
  requireOpen();
  // A nested call joins the outer transaction without a savepoint, so an exception that leaves
  // both calls undoes the work of both.
  if (inTransaction_) {
    fn();
    return;
  }
  inTransaction_ = true;
  try {
    execRaw("BEGIN");
    fn();
    execRaw("COMMIT");
  } catch (...) {
    try {
      // SQLite may already have rolled back by itself, which makes this fail; that error is
      // swallowed so the caller gets the original exception.
      execRaw("ROLLBACK");
    } catch (const DbError&) {
    }
    inTransaction_ = false;
    scheduleSave();
    throw;
  }
  inTransaction_ = false;
  scheduleSave();
}

ChangeSubscription Database::addDatabaseChangeListener(std::function<void(const DatabaseChangeEvent&)> listener) {
  auto entry = std::make_shared<Listener>(Listener{std::move(listener)});
  listeners_->push_back(entry);
  ChangeSubscription sub;
  // A weak reference, so a subscription may outlive the Database and still be removed harmlessly.
  std::weak_ptr<std::vector<std::shared_ptr<Listener>>> weak = listeners_;
  sub.remove_ = [weak, entry] {
    entry->alive = false;
    if (auto list = weak.lock()) list->erase(std::remove(list->begin(), list->end(), entry), list->end());
  };
  return sub;
}

std::size_t Database::changeListenerCount() const { return listeners_->size(); }

void Database::emitDbChange(const std::string& tableName) {
  DatabaseChangeEvent event;
  event.tableName = tableName;
  // Iterates over a copy because listeners may subscribe or unsubscribe during the call. One added
  // now hears the next event, not this one.
  const auto snapshot = *listeners_;
  for (const auto& l : snapshot) {
    if (!l->alive) continue;
    try {
      l->fn(event);
    } catch (...) {
      // A failing listener must not stop the statement or the listeners after it.
    }
  }
}

// Each change restarts the timer, but a burst cannot put the save off for ever. If the delay were
// 500 ms and the longest wait 2000, a change 1800 ms into the burst would get 200 ms, and one past
// 2000 would get 0. Degraded mode neither counts nor schedules.
void Database::scheduleSave() {
  if (degraded() || !db_) return;
  ++changeCount_;
  if (saveTimer_) deps_.timers->cancel(saveTimer_);
  const double nowMs = clock_->monotonicMs();
  if (!burstStartMs_) burstStartMs_ = nowMs;
  const auto leftMs = static_cast<std::int64_t>(std::ceil(*burstStartMs_ + SAVE_LONGEST_WAIT_MS - nowMs));
  saveTimer_ = deps_.timers->start(std::clamp<std::int64_t>(leftMs, 0, SAVE_DELAY_MS), [this] { saveTimerFired(); });
}

// savedMark is the change count at the time of the stored export. With 12 counted and 10 stored,
// two requests for a save came after that image.
bool Database::unsaved() const {
  if (!db_) return false;
  std::lock_guard lock(persister_->mutex);
  return !persister_->degraded && persister_->savedMark < changeCount_;
}

// Doubles from the first delay: one failure waits 1 times SAVE_RETRY_FIRST_MS, two wait 2 times,
// three wait 4 times, up to the maximum. The loop ends at the cap, so a long run of failures
// cannot overflow.
std::int64_t Database::retryDelayMs(int failedWrites) {
  std::int64_t delay = SAVE_RETRY_FIRST_MS;
  for (int i = 1; i < failedWrites && delay < SAVE_RETRY_MAX_MS; ++i) delay *= 2;
  return std::min(delay, SAVE_RETRY_MAX_MS);
}

// A failed save leaves the image unsaved: try again later, sooner at first and then less often,
// until one succeeds; a change in between saves on its own timer.
void Database::saveFinished() {
  emit healthChanged();
  if (closing_ || saveTimer_ || !unsaved()) return;
  const int failed = failedWrites();
  if (failed == 0) return;  // a newer save is still on its way
  saveTimer_ = deps_.timers->start(retryDelayMs(failed), [this] { saveTimerFired(); });
}

void Database::saveTimerFired() {
  saveTimer_ = 0;
  // A save due during a transaction is put off, so no image is exported halfway through one.
  if (inTransaction_) {
    scheduleSave();
    return;
  }
  burstStartMs_.reset();
  submitExport();
}

void Database::submitExport() {
  Bytes bytes = writer_ ? writer_->takeSpare() : Bytes{};
  if (!exportInto(bytes)) return;
  // Export, number and change count are taken on the same thread with no statement in between, so
  // the mark describes exactly this image. Retries get a new number too, as Persister ignores one
  // it has seen.
  const std::uint64_t seq = ++exportSeq_;
  if (writer_) {
    writer_->submit(std::move(bytes), seq, changeCount_);
  } else {
    persister_->save(bytes, seq, changeCount_);
    saveFinished();
  }
}

void Database::flushSave() {
  // Also with no save pending: a change whose save failed is written now (the quit is its last chance).
  if ((saveTimer_ || unsaved()) && !inTransaction_ && db_) {
    if (saveTimer_) deps_.timers->cancel(saveTimer_);
    saveTimer_ = 0;
    burstStartMs_.reset();
    waitForSaves();  // a save under way may be the one that carries the change
    // Asked again after the wait: if the save under way stored everything, a second export would
    // be wasted.
    if (unsaved()) submitExport();
  }
  waitForSaves();
}

void Database::waitForSaves() {
  if (writer_) writer_->waitIdle();
}

// Swaps the connections, so `other` ends up with this database's former content and closes it in
// its own destructor. Listeners and write logs stay with their objects, and only this side
// schedules a save.
void Database::takeContentOf(Database& other) {
  requireOpen();
  other.requireOpen();
  if (inTransaction_ || other.inTransaction_) throw DbError("cannot take a database's content inside a transaction");
  std::swap(db_, other.db_);
  scheduleSave();
}

// Recording lasts as long as the caller holds the returned pointer. Only weak references are kept
// here, and expired ones are cleared at the next call.
std::shared_ptr<const WriteLog> Database::recordWrites() {
  auto log = std::make_shared<WriteLog>();
  std::erase_if(writeLogs_, [](const std::weak_ptr<WriteLog>& held) { return held.expired(); });
  writeLogs_.push_back(log);
  return log;
}

void Database::logWrite(std::string_view sql, const Params& params, bool raw) {
  for (const std::weak_ptr<WriteLog>& held : writeLogs_)
    if (auto log = held.lock()) log->writes.push_back({std::string(sql), params, raw});
}

// Calls no judge, so listeners hear nothing and no save is scheduled. `log` must not be one this
// Database is still recording: execRaw appends to live logs, which would change the list during
// the loop.
void Database::replayWrites(const WriteLog& log) {
  requireOpen();
  for (const WriteLog::Write& w : log.writes) {
    if (w.raw) execRaw(w.sql.c_str());
    else runStatement(db_, w.sql, w.params, false, false);
  }
}

tq::Status Database::eraseForGood(const std::function<void()>& fn) {
  requireOpen();
  // VACUUM cannot run inside a transaction, so this is refused before anything is erased.
  if (inTransaction_) throw DbError("cannot erase for good inside a transaction");
  const auto before = getFirstSync("PRAGMA secure_delete");
  const bool wasOn = before && before->begin() != before->end() && before->begin().value() == 1;
  // Makes SQLite overwrite deleted content with zeros instead of only marking its space free. The
  // earlier setting is restored afterwards, also when `fn` throws.
  execRaw("PRAGMA secure_delete = ON");
  try {
    fn();
  } catch (...) {
    if (!wasOn) execRaw("PRAGMA secure_delete = OFF");
    throw;
  }
  // Values overwritten before this call may still sit in free space: rebuild the image without it.
  execRaw("VACUUM");
  if (!wasOn) execRaw("PRAGMA secure_delete = OFF");
  if (saveTimer_) deps_.timers->cancel(saveTimer_);
  saveTimer_ = 0;
  burstStartMs_.reset();
  waitForSaves();  // an older image still being written must not land after the erased one
  if (degraded()) return {};
  Bytes bytes;
  if (!exportInto(bytes)) return tq::fail("could not export the database image");
  {
    // The recovery copy first: a kill between the two writes leaves the erasure undone in the
    // current image, never done there while an older copy still holds what was erased.
    std::lock_guard writing(persister_->io);
    if (auto error = persister_->store.put(kRecoveryImageKey, bytes)) {
      // The erasure already stands in memory, so an ordinary save is still due even though this
      // call reports failure.
      scheduleSave();
      return tq::fail(error->name + ": " + error->message);
    }
    std::lock_guard lock(persister_->mutex);
    persister_->copyDone = true;  // the current image must not become the copy again
  }
  // Called after the block above has released `io`, because save locks it again and the mutex is
  // not recursive.
  persister_->save(bytes, ++exportSeq_, changeCount_);
  saveFinished();
  // save returns nothing, so the change count tells whether the image arrived. After a failure
  // saveFinished has already set a retry timer, and the caller still learns that the erasure is
  // not yet stored.
  if (unsaved()) return tq::fail(getWebDbHealth().lastError.value_or("could not save the database image"));
  return {};
}

// Hands over the raw bytes of each text and blob value in the listed tables. A view is valid only
// during the callback, since the next step reuses the memory; `fn` must copy what it wants to
// keep.
void Database::forEachStoredText(const std::function<void(std::string_view)>& fn) {
  requireOpen();
  std::vector<std::string> tables;
  for (const Row& r : getAllSync("SELECT name FROM sqlite_master WHERE type = 'table'"))
    tables.push_back(r.value("name", std::string()));
  for (const std::string& table : tables) {
    // Doubles quotes inside the name, so a table called a"b is selected as "a""b".
    std::string quoted = "\"";
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    const std::string sql = "SELECT * FROM " + quoted;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw DbError(sqlite3_errmsg(db_));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    const int columns = sqlite3_column_count(stmt);
    for (int rc; (rc = sqlite3_step(stmt)) != SQLITE_DONE;) {
      if (rc != SQLITE_ROW) throw DbError(sqlite3_errmsg(db_));
      for (int i = 0; i < columns; ++i) {
        const int type = sqlite3_column_type(stmt, i);
        if (type != SQLITE_TEXT && type != SQLITE_BLOB) continue;
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        // SQLite returns a null pointer for an empty blob, so an empty string stands in for it.
        fn(std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
      }
    }
  }
}

// Returns an empty buffer when the export fails; exportInto logs the reason.
Bytes Database::exportImage() {
  Bytes bytes;
  exportInto(bytes);
  return bytes;
}

bool Database::exportInto(Bytes& bytes) {
  requireOpen();
  sqlite3_int64 size = 0;
  // With NOCOPY SQLite lends a pointer to the image it holds in memory, which works for
  // connections opened through deserialize. The bytes are copied at once, before a later statement
  // can change them, and the pointer must not be freed.
  if (const unsigned char* view = sqlite3_serialize(db_, "main", &size, SQLITE_SERIALIZE_NOCOPY)) {
    bytes.assign(view, view + size);
    return true;
  }
  // Without a single buffer to lend, SQLite allocates a copy, which needs room for the image twice
  // until it is freed below.
  unsigned char* data = sqlite3_serialize(db_, "main", &size, 0);
  if (!data) {
    log(LogLevel::error, "[db] could not export the database image");
    return false;
  }
  bytes.assign(data, data + size);
  sqlite3_free(data);
  return true;
}

}  // namespace tq::db
