#pragma once
// Where the user's data lives: $TQ_DATA_DIR when set (tests), else the XDG data folder for the
// application identifier ($XDG_DATA_HOME, or ~/.local/share, then "com.vantrelle.quorvia").

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"

namespace tq {

// Resolves the folder without creating it; fails when neither TQ_DATA_DIR, XDG_DATA_HOME nor HOME
// gives an absolute path.
Result<std::filesystem::path> dataRoot();

// As dataRoot(), creating the folder (mode 0700) when it is missing.
Result<std::filesystem::path> ensureDataRoot();

// What lives once per data folder (the page's storage, its private files): made by `make` on first
// use under the data root in force and kept for the process. A program keeps one root for its run;
// a test process sets one per case, and each case then starts on its own folder's, not on what the
// first case left. Earlier ones stay alive, so a reference handed out is never left dangling.
// Thread-safe.
template <class T>
class PerDataRoot {
 public:
  explicit PerDataRoot(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}
  T* get() {
    auto root = dataRoot();
    const std::string key = root.ok() ? root->string() : std::string();
    std::lock_guard<std::mutex> hold(mutex_);
    auto [at, fresh] = made_.try_emplace(key);
    if (fresh) at->second = make_();
    return at->second.get();
  }

 private:
  std::function<std::unique_ptr<T>()> make_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<T>> made_;
};

}  // namespace tq
