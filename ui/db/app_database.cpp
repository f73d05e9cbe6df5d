/*
 * Builds a Database together with the file store, timers and writer lock it works through, once a
 * data root exists; without one the caller gets a failure.
 */
#include "db/app_database.h"

#include "base/data_root.h"
#include "webview/persistent_storage.h"

namespace tq::db {

tq::Result<std::unique_ptr<AppDatabase>> AppDatabase::create(LogSink log) {
  auto root = ensureDataRoot();
  if (!root) return tq::fail("[db] no data folder: " + root.reason());
  std::unique_ptr<AppDatabase> app(new AppDatabase);
  app->store_ = std::make_unique<FileImageStore>(*root);
  app->timers_ = std::make_unique<QtTimerSource>();
  app->lock_ = std::make_unique<NamedWriterLock>();
  // These are borrowed pointers: Database still saves through them in its destructor, so their
  // owners must outlive it.
  DatabaseDeps deps;
  deps.store = app->store_.get();
  deps.timers = app->timers_.get();
  deps.lock = app->lock_.get();
  deps.log = std::move(log);
  deps.requestPersistence = [] { return webview::requestPersistentStorage(); };
  app->database_ = std::make_unique<Database>(std::move(deps));
  return app;
}

}  // namespace tq::db
