#pragma once
// Key-value storage of one origin, in place of the web view's synchronous and asynchronous storage.
// Every key lives in memory; each set or remove is written through to the origin's file (temporary
// file, fsync, rename, fsync of the folder) before it answers success, so a crash at any moment leaves
// either the old or the new content, never a torn one. Values are texts, stored exactly as given.
// Thread-safe: any thread may call; the asynchronous forms run in call order on one writer thread and
// answer through a QFuture. Never throws for ordinary failures (a full disk answers a failed Status
// and leaves memory as it was).

#include <QFuture>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"

namespace tq::webview {

class KeyValueStore {
 public:
  // Opens (creating the folder, not the file) the store kept in `file`. Fails when the file exists
  // but cannot be read or is not a store this program wrote; the file is then left untouched.
  static Result<std::unique_ptr<KeyValueStore>> open(std::filesystem::path file);
  ~KeyValueStore();
  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // localStorage.getItem: the value, or nothing when the key is absent.
  std::optional<QString> get(const QString& key) const;
  // localStorage.setItem / removeItem: memory changes only after the file was replaced.
  Status set(const QString& key, const QString& value);
  Status remove(const QString& key);
  QStringList keys() const;  // in code-unit order
  Status clear();

  // The same storage, answered later (AsyncStorage getItem / setItem / removeItem).
  QFuture<std::optional<QString>> getAsync(const QString& key);
  QFuture<Status> setAsync(const QString& key, const QString& value);
  QFuture<Status> removeAsync(const QString& key);

  const std::filesystem::path& file() const { return file_; }

 private:
  explicit KeyValueStore(std::filesystem::path file);
  Status writeThrough(const std::map<QString, QString>& next);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<QString, QString> values_;
  class Writer;
  std::unique_ptr<Writer> writer_;
};

// The page's storage: <data root>/storage/app.json, opened on first use. When the data root cannot
// be made the store runs in memory only and every set answers a failure.
KeyValueStore& localStorage();

}  // namespace tq::webview
