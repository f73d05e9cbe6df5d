#pragma once
// Key-value storage of one origin, in place of the web view's synchronous and asynchronous storage.
// Every key lives in memory: a set or remove changes memory at once (a read right after it sees the
// new value) and never waits for the disk. The whole map is written to the origin's file on a writer
// thread of the store (temporary file, fsync, rename, fsync of the folder, keeping the replaced
// file's owner and mode), so a crash at any moment leaves the old or the new content, never a torn
// one. Writes are coalesced: at most one is in flight, and it carries the latest state of all keys.
// A failed write is logged and counted, the file keeps what it held, and the next change (or flush())
// tries again with everything changed since.
//
// Single writer: opened with a writer lock name, the store writes only while this process holds
// that lock; a process that finds it held elsewhere works in memory and never touches the file, so it
// cannot drop the keys the lock holder writes.
//
// Thread-safe: any thread may call. Values are texts, stored exactly as given.

#include <QFuture>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tq::webview {

struct StorageHealth {
  bool readOnly = false;  // another process holds the writer lock: nothing is written
  int failedWrites = 0;   // consecutive failed file writes, 0 after a write that succeeded
  bool pending = false;   // changes not yet on disk
  std::optional<std::string> lastError;
};

struct KeyValueOptions {
  // The named lock (named_lock.h) that decides who may write; empty: no guard.
  std::string writerLock;
  std::optional<std::filesystem::path> lockFolder;  // the data root's lock folder when empty
  // How long the writer waits after a first change for more to join the same write.
  int coalesceMs = 20;
  // Replaces the file whole; the atomic replace when empty (tests fail it to stand for a full disk).
  std::function<Status(const std::filesystem::path&, std::string_view)> replaceFile;
  // Where failures are told; the Qt warning log when empty. Called on the writer thread.
  std::function<void(const std::string&)> log;
};

class KeyValueStore {
 public:
  // Opens (creating the folder, not the file) the store kept in `file`. Fails when the file exists
  // but cannot be read or is not a store this program wrote; the file is then left untouched.
  static Result<std::unique_ptr<KeyValueStore>> open(std::filesystem::path file, KeyValueOptions options = {});
  // Writes what is pending first.
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // localStorage.getItem: the value, or nothing when the key is absent.
  std::optional<QString> get(const QString& key) const;
  // localStorage.setItem / removeItem: memory changes at once and the file follows. Fails only for a
  // store without a file (memory is then left as it was).
  Status set(const QString& key, const QString& value);
  Status remove(const QString& key);
  QStringList keys() const;  // in code-unit order
  Status clear();

  // The same storage for callers written against the asynchronous form: answered at once.
  QFuture<std::optional<QString>> getAsync(const QString& key);
  QFuture<Status> setAsync(const QString& key, const QString& value);
  QFuture<Status> removeAsync(const QString& key);

  // Writes every change made so far and waits for it (quit, a termination signal, the window
  // hiding). A change whose write failed is tried once more. Fails when the file still lacks changes.
  Status flush();
  StorageHealth health() const;
  // Called (on any thread) after each write attempt and when the store turns read-only.
  void setHealthListener(std::function<void()> listener);
  // File writes started since opening.
  std::uint64_t fileWrites() const;

  const std::filesystem::path& file() const { return file_; }

 private:
  KeyValueStore(std::filesystem::path file, KeyValueOptions options);
  void changed();  // with mutex_ held
  void writeLoop();
  void tellHealth();
  void log(const std::string& line) const;

  std::filesystem::path file_;
  KeyValueOptions options_;
  mutable std::mutex mutex_;
  std::map<QString, QString> values_;
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

// The page's storage: <data root>/storage/app.json, opened on first use and written only by the
// process that holds the database's writer lock "selmarin-db". When the data root cannot be made
// the store runs in memory only and every set answers a failure.
KeyValueStore& localStorage();

}  // namespace tq::webview
