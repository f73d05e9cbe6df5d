/*
 * Keeps text pairs in a map under one mutex and saves the whole map as one JSON object from a
 * background thread. open() asks for the writer lock, loads the file and starts the thread; set(),
 * remove() and clear() edit the map and call changed(), which wakes writeLoop(). Progress is kept
 * as change numbers in Writer, and flush(), health() and the loop compare them to tell what is
 * changed, tried and on disk. A store with an empty path, or whose lock is held elsewhere, has no
 * thread. Destruction flushes before it stops and joins the thread.
 */
#include "webview/key_value_store.h"

#include <QFuture>
#include <QtGlobal>
#include <condition_variable>
#include <chrono>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>
#include <system_error>

#include "atomic_file.h"
#include "base/data_root.h"
#include "base/js_json.h"
#include "webview/named_lock.h"

namespace tq::webview {
namespace fs = std::filesystem;

// The writer thread and the state it shares with callers, all guarded by the store's mutex.
struct KeyValueStore::Writer {
  std::condition_variable wake;   // a change, a flush or the end
  std::condition_variable done;   // a write attempt finished
  // Example: after three saved changes all three numbers are 3. If saving change 4 fails,
  // changeSeq and attemptedSeq are 4 and writtenSeq stays 3: the loop sleeps, since nothing is
  // untried, while health() reports pending.
  std::uint64_t changeSeq = 0;    // bumped by every change
  std::uint64_t attemptedSeq = 0; // the change the last attempt carried
  std::uint64_t writtenSeq = 0;   // the change the file holds
  bool writing = false;
  bool retryNow = false;          // a flush asks again for a change whose write failed
  bool flushing = false;
  bool stopping = false;
  bool readOnly = false;
  int failedWrites = 0;
  std::optional<std::string> lastError;
  std::uint64_t fileWrites = 0;
  std::function<void()> listener;
  std::thread thread;
};

KeyValueStore::KeyValueStore(fs::path file, KeyValueOptions options)
    : file_(std::move(file)), options_(std::move(options)), writer_(std::make_unique<Writer>()) {
  if (!options_.replaceFile) options_.replaceFile = internal::replaceFileAtomically;
}

// The flush gives a change whose write failed one more try; the loop alone would not, because it
// treats an attempted change as dealt with.
KeyValueStore::~KeyValueStore() {
  (void)flush();
  {
    std::lock_guard lock(mutex_);
    writer_->stopping = true;
  }
  writer_->wake.notify_all();
  if (writer_->thread.joinable()) writer_->thread.join();
}

void KeyValueStore::log(const std::string& line) const {
  if (options_.log) options_.log(line);
  else qWarning("%s", line.c_str());
}

Result<std::unique_ptr<KeyValueStore>> KeyValueStore::open(fs::path file, KeyValueOptions options) {
  std::unique_ptr<KeyValueStore> store(new KeyValueStore(file, std::move(options)));
  // Returns before the lock request and the thread start; set(), remove() and clear() then fail on
  // the empty file_.
  if (file.empty()) return store;  // memory only
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  if (!store->options_.writerLock.empty()) {
    const std::string& name = store->options_.writerLock;
    auto grant = store->options_.lockFolder ? requestLockIfAvailable(*store->options_.lockFolder, name)
                                            : requestLockIfAvailable(name);
    if (!grant.ok()) {
      store->log("[storage] writer lock request failed, continuing without the single-writer guard: " + grant.reason());
    } else if (*grant == LockGrant::heldElsewhere) {
      // Loading still goes on below, so this store reads what the file held at opening; later
      // saves by the lock holder are not picked up.
      store->writer_->readOnly = true;
      store->writer_->lastError = "another Tarvello window is already running and owns the storage";
      store->log("[storage] " + *store->writer_->lastError + "; changes in this window are not saved");
    }
  }
  // A reader must not sweep the temporary file the lock holder is writing.
  if (!store->writer_->readOnly) internal::sweepTempFiles(file.parent_path(), file.filename().string());
  if (fs::exists(file, ec)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot read " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    // A syntax error gives a discarded value here instead of an exception. Failing the open keeps
    // the next save from overwriting a file of another kind.
    Json doc = Json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return fail("not a key-value store: " + file.string());
    for (auto& [key, value] : doc.items()) {
      if (!value.is_string()) return fail("not a key-value store: " + file.string());
      store->values_[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
  }
  // Started last, because the loading above fills values_ without the mutex, which works only
  // while no other thread knows the store.
  if (!store->writer_->readOnly) store->writer_->thread = std::thread([raw = store.get()] { raw->writeLoop(); });
  return store;
}

void KeyValueStore::changed() {
  ++writer_->changeSeq;
  writer_->wake.notify_all();
}

void KeyValueStore::writeLoop() {
  std::unique_lock lock(mutex_);
  Writer& w = *writer_;
  for (;;) {
    // Compares with attemptedSeq, not writtenSeq: otherwise a failing disk would make the loop
    // write again and again without pause.
    w.wake.wait(lock, [&] { return w.stopping || w.retryNow || w.changeSeq != w.attemptedSeq; });
    if (w.changeSeq == w.attemptedSeq && !w.retryNow) return;  // stopping with nothing left
    // A first change waits a moment for the rest of its burst; a flush or the end does not.
    if (options_.coalesceMs > 0 && !w.flushing && !w.stopping && !w.retryNow)
      w.wake.wait_for(lock, std::chrono::milliseconds(options_.coalesceMs), [&] { return w.flushing || w.stopping; });
    w.retryNow = false;
    // Number and map are read under the same lock, so seq names exactly the state being written.
    // If change 8 arrives while state 7 is on its way to disk, attemptedSeq becomes 7 and the loop
    // goes round again for 8.
    const std::uint64_t seq = w.changeSeq;
    Json doc = Json::object();
    for (const auto& [key, value] : values_) doc[key.toStdString()] = value.toStdString();
    w.writing = true;
    ++w.fileWrites;
    // The disk work runs unlocked so that get() and set() do not wait for it; doc is a separate
    // copy that later edits cannot touch.
    lock.unlock();
    const Status written = options_.replaceFile(file_, toJsJson(doc));
    std::string line;
    lock.lock();
    w.attemptedSeq = seq;
    if (written.ok()) {
      w.writtenSeq = seq;
      w.failedWrites = 0;
      w.lastError.reset();
    } else {
      ++w.failedWrites;
      w.lastError = written.reason();
      line = "[storage] key-value write failed (" + std::to_string(w.failedWrites) +
             " consecutive failure(s)), kept in memory and retried with the next change: " + written.reason();
    }
    // Copied under the lock, then called without it, so a listener may call health(). It must not
    // call flush(): writing is still true, and the writer thread would wait for itself.
    auto listener = w.listener;
    lock.unlock();
    // Told before a flush waiting for this write returns.
    if (!line.empty()) log(line);
    if (listener) listener();
    lock.lock();
    w.writing = false;
    w.done.notify_all();
  }
}

Status KeyValueStore::flush() {
  std::unique_lock lock(mutex_);
  Writer& w = *writer_;
  if (file_.empty() || w.readOnly || !w.thread.joinable()) return {};
  // writing is tested too, because writtenSeq moves on before the listener has been told.
  if (w.writtenSeq == w.changeSeq && !w.writing) return {};
  w.flushing = true;
  // A change whose write already failed is tried once more; anything newer is written anyway.
  if (w.attemptedSeq == w.changeSeq && !w.writing) w.retryNow = true;
  w.wake.notify_all();
  const std::uint64_t target = w.changeSeq;
  // Waits for an attempt, not a success, so a failing disk ends in an error instead of an endless
  // wait.
  w.done.wait(lock, [&] { return !w.writing && !w.retryNow && w.attemptedSeq >= target; });
  w.flushing = false;
  if (w.writtenSeq >= target) return {};
  return fail(w.lastError.value_or("key-value write failed"));
}

StorageHealth KeyValueStore::health() const {
  std::lock_guard lock(mutex_);
  const Writer& w = *writer_;
  // A read-only store never reports pending, as it has no thread that would write its changes.
  return {w.readOnly, w.failedWrites, !w.readOnly && w.writtenSeq != w.changeSeq, w.lastError};
}

void KeyValueStore::setHealthListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  writer_->listener = std::move(listener);
}

std::uint64_t KeyValueStore::fileWrites() const {
  std::lock_guard lock(mutex_);
  return writer_->fileWrites;
}

std::optional<QString> KeyValueStore::get(const QString& key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

namespace {
constexpr const char* kNoFile = "key-value storage is unavailable (no data folder)";
}

Status KeyValueStore::set(const QString& key, const QString& value) {
  if (file_.empty()) return fail(kNoFile);
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) {
    // Storing an equal value is no change and causes no file write.
    if (it->second == value) return {};
    it->second = value;
  } else {
    values_.emplace(key, value);
  }
  changed();
  return {};
}

Status KeyValueStore::remove(const QString& key) {
  if (file_.empty()) return fail(kNoFile);
  std::lock_guard lock(mutex_);
  if (values_.erase(key) == 0) return {};
  changed();
  return {};
}

QStringList KeyValueStore::keys() const {
  std::lock_guard lock(mutex_);
  QStringList out;
  for (const auto& entry : values_) out << entry.first;
  return out;
}

Status KeyValueStore::clear() {
  if (file_.empty()) return fail(kNoFile);
  std::lock_guard lock(mutex_);
  if (values_.empty()) return {};
  values_.clear();
  changed();
  return {};
}

// The work is done on the calling thread, so the future is already finished when returned.
QFuture<std::optional<QString>> KeyValueStore::getAsync(const QString& key) { return QtFuture::makeReadyFuture(get(key)); }

QFuture<Status> KeyValueStore::setAsync(const QString& key, const QString& value) {
  return QtFuture::makeReadyFuture(set(key, value));
}

QFuture<Status> KeyValueStore::removeAsync(const QString& key) { return QtFuture::makeReadyFuture(remove(key)); }

KeyValueStore& localStorage() {
  static PerDataRoot<KeyValueStore> stores([]() -> std::unique_ptr<KeyValueStore> {
    auto root = ensureDataRoot();
    std::string reason = root.ok() ? std::string() : root.reason();
    if (root.ok()) {
      KeyValueOptions options;
      options.writerLock = "selmarin-db";  // the database's: one process writes both
      auto opened = KeyValueStore::open(*root / "storage" / "app.json", std::move(options));
      if (opened.ok()) return std::move(opened.value());
      reason = opened.reason();
    }
    // The file stays as it is; nothing is saved this session.
    qWarning("[storage] key-value storage unavailable, working in memory only: %s", reason.c_str());
    // An empty path cannot fail to open: open() returns before its first fallible step.
    return std::move(KeyValueStore::open({}).value());
  });
  return *stores.get();
}

}  // namespace tq::webview
