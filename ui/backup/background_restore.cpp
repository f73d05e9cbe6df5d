/*
 * Restores a backup without holding up the main thread by applying it to a copy of the database.
 * restoreBackupInBackground() exports an image, starts recording writes and hands both to a pool
 * thread, which opens the copy from the image and applies the backup to it. Finish::run() then
 * replays the recorded writes on the copy and swaps its content into the live database on the main
 * thread.
 */
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <memory>

#include "backup/backup.h"

namespace tq::backup {
namespace {

// The image a background restore starts from, handed over once; the copy never saves.
class SnapshotStore final : public db::ImageStore {
 public:
  explicit SnapshotStore(db::Bytes image) : image_(std::move(image)) {}
  db::ImageRead read(const std::string& key) override {
    db::ImageRead r;
    if (key != db::kCurrentImageKey || image_.empty()) return r;
    r.kind = db::ImageRead::Kind::read;
    // The image is moved out to avoid holding it twice, so a second read finds nothing.
    r.bytes = std::move(image_);
    image_ = {};
    return r;
  }
  std::optional<db::StoreError> save(const db::Bytes&, db::RecoveryCopy) override { return std::nullopt; }
  std::optional<db::StoreError> put(const std::string&, const db::Bytes&) override { return std::nullopt; }

 private:
  db::Bytes image_;
};

// Id 0 is "no save pending": the copy never exports itself, not even when it is destroyed.
class NoTimers final : public db::TimerSource {
 public:
  Id start(std::int64_t, std::function<void()>) override { return 0; }
  void cancel(Id) override {}
};

// The database the worker writes into, and what came of it.
struct Copy {
  // The store and the timers are declared before the database that points to them, so they are
  // destroyed after it.
  SnapshotStore store;
  NoTimers timers;
  std::unique_ptr<db::Database> db;
  ApplyResult result;
  std::string error;
  explicit Copy(db::Bytes image) : store(std::move(image)) {}
};

// The call is queued even when made on the main thread, so fn runs from the event loop and not
// inside the caller.
void postToMain(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

RestoreResult failure(std::string message) {
  RestoreResult out;
  out.message = std::move(message);
  return out;
}

// The main thread's half: the writes made meanwhile are made again on the copy, which then takes the
// database's place. A write inside a transaction waits for its end.
struct Finish {
  QPointer<db::Database> target;
  std::shared_ptr<Copy> copy;
  std::shared_ptr<const db::WriteLog> meanwhile;
  Discards parsing;
  std::function<void()> rehydrate;
  std::function<void(RestoreResult)> done;

  static void run(std::shared_ptr<Finish> self) {
    // If the database is gone there is nothing to restore into, and done is not called.
    if (!self->target) return;
    db::Database& db = *self->target;
    Copy& copy = *self->copy;
    if (!copy.error.empty()) return self->done(failure(copy.error));
    if (db.inTransaction()) {
      // Posting itself again lets the event loop run, so the transaction can end; self keeps the
      // copy and the log alive meanwhile.
      postToMain([self] { run(self); });
      return;
    }
    try {
      // The replay comes before the swap, or the live database would lose what was written while
      // the worker ran.
      copy.db->replayWrites(*self->meanwhile);
      db.takeContentOf(*copy.db);
    } catch (const std::exception& e) {
      copy.db.reset();
      return self->done(failure(e.what()));
    }
    self->meanwhile.reset();
    copy.db.reset();  // with it the content the database held before
    // Changes are announced after the swap, so listeners that read the database at once find the
    // restored rows.
    for (const auto& [table, applied] : copy.result.perTable) db.emitDbChange(table);
    if (copy.result.settingsApplied) db.emitDbChange("settings");
    if (self->rehydrate) self->rehydrate();
    RestoreResult out;
    out.ok = true;
    out.result = std::move(copy.result);
    // Counted from out.result, because copy.result was moved from on the line above.
    out.counts = restoredCounts(out.result);
    out.discards = mergeDiscards(self->parsing, out.result.discards);
    self->done(std::move(out));
  }
};

}  // namespace

void restoreBackupInBackground(db::Database& database, std::shared_ptr<BackupFile> backup, Discards parsing,
                               std::int64_t now, std::function<void()> rehydrate, std::function<void(double)> progress,
                               std::function<void(RestoreResult)> done) {
  db::Bytes image;
  try {
    image = database.exportImage();
  } catch (const std::exception& e) {
    done(failure(e.what()));
    return;
  }
  auto finish = std::make_shared<Finish>();
  finish->target = &database;
  finish->copy = std::make_shared<Copy>(std::move(image));
  // Recording starts in the same call as the export, without a return to the event loop, so no
  // write made on this thread falls between the image and the log.
  finish->meanwhile = database.recordWrites();
  finish->parsing = std::move(parsing);
  finish->rehydrate = std::move(rehydrate);
  finish->done = std::move(done);
  QThread* home = database.thread();
  std::shared_ptr<Copy> copy = finish->copy;
  QPointer<db::Database> target(&database);

  QThreadPool::globalInstance()->start([copy, backup = std::move(backup), now, home, target, progress = std::move(progress),
                                        finish = std::move(finish)]() mutable {
    db::DatabaseDeps deps;
    deps.store = &copy->store;
    deps.timers = &copy->timers;
    deps.backgroundSaves = false;
    deps.log = [](db::LogLevel, const std::string&) {};
    copy->db = std::make_unique<db::Database>(deps);
    if (auto opened = copy->db->preloadWebDb(); !opened) {
      copy->error = opened.reason();
    } else {
      int reported = -1;
      try {
        copy->result = applyBackupReleasing(*copy->db, *backup, now, [&](double share) {
          // Whole percents only: shares of 0.371 and 0.379 both give 37, and the second is not
          // posted.
          const int percent = static_cast<int>(share * 100);
          if (!progress || percent == reported) return;
          reported = percent;
          postToMain([progress, percent, target] {
            if (target) progress(percent / 100.0);
          });
        });
      } catch (const std::exception& e) {
        copy->error = e.what();
      }
    }
    // Gives up the worker's hold on the backup before the main thread takes over.
    backup.reset();
    // The copy was created on this thread, and Qt lets an object be moved only from the thread it
    // lives in. This has to come before the post, since the main thread uses the copy next.
    copy->db->moveToThread(home);
    postToMain([finish = std::move(finish)] { Finish::run(finish); });
  });
}

}  // namespace tq::backup
