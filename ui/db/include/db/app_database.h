#pragma once
// The practice database of the running program: the image files "selmarin.db" and
// "selmarin.db.prev" in the data root, save timers on the main thread's event loop, and the
// writer lock "selmarin-db" in the data root's lock folder. Make it on the main thread once a
// QCoreApplication exists; call preloadWebDb() at start and flushSave() when the window hides and
// before the program quits.

#include <memory>

#include "base/result.h"
#include "db/database.h"

namespace tq::db {

class AppDatabase {
 public:
  static tq::Result<std::unique_ptr<AppDatabase>> create(LogSink log = {});
  Database& database() { return *database_; }

 private:
  AppDatabase() = default;
  std::unique_ptr<FileImageStore> store_;
  std::unique_ptr<QtTimerSource> timers_;
  std::unique_ptr<NamedWriterLock> lock_;
  std::unique_ptr<Database> database_;
};

}  // namespace tq::db
