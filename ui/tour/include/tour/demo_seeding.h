#pragma once
// The demo seedings under way. A seeding holds a `DemoSeedHold` from its start until it has settled;
// the demo's removal waits for none to be held, so that it never deletes rows a seeding still copying
// files would insert afterwards. Main thread.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tq::db {
class Database;
}
namespace tq::foundation {
class AppFiles;
}
namespace tq::webview {
class KeyValueStore;
}

namespace tq::tour {

// Whether a part of the demo (`partKey` K_DEMO_POCKET or K_DEMO_SCORES) seeds by itself: not when it
// was seeded before (its mark, or the mark for all demo content) nor when its row exists. Marks the
// part as seeded either way.
bool decideDemoSeed(webview::KeyValueStore& storage, const char* partKey, bool rowExists);

// What every seeding of a part works on.
struct DemoSeedDeps {
  db::Database* database = nullptr;
  const foundation::AppFiles* files = nullptr;
  webview::KeyValueStore* storage = nullptr;
  std::function<std::optional<QByteArray>(const QString& key)> asset;  // an embedded file, or none
  std::function<void(const QString& error, const QString& tag)> report;
  std::int64_t nowMs = 0;
};

class DemoSeedsInFlight;

class DemoSeedHold {
 public:
  explicit DemoSeedHold(DemoSeedsInFlight& seeds);
  ~DemoSeedHold();
  DemoSeedHold(const DemoSeedHold&) = delete;
  DemoSeedHold& operator=(const DemoSeedHold&) = delete;

 private:
  DemoSeedsInFlight& seeds_;
};

class DemoSeedsInFlight {
 public:
  int count() const { return count_; }
  // Runs `then` at once when nothing is held, else when the last hold is let go (in asking order).
  void whenSettled(std::function<void()> then);

 private:
  friend class DemoSeedHold;
  void release();
  int count_ = 0;
  std::vector<std::function<void()>> waiting_;
};

// The program's one list, shared by every seeding and the removal.
DemoSeedsInFlight& demoSeedsInFlight();

}  // namespace tq::tour
