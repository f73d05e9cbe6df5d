// A whole restore of one backup file as the Settings screen runs it: the file read as it streams in
// on a worker, then the rows written on a worker into a fresh database in a temporary folder, while
// the main thread's event loop goes on. Prints the counts, the time of each step and the longest
// the main thread's loop went without a turn; run it under /usr/bin/time -v for the peak memory
// (bench/db/restore-large-backup does).
//   bench_restore_file make FILE ROWS   writes a backup of ROWS session events
//   bench_restore_file restore FILE
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "backup/backup.h"
#include "db/database.h"
#include "db/image_store.h"
#include "db/timer_source.h"
#include "large_backup.h"

namespace fs = std::filesystem;
using namespace tq;

namespace {

void make(const fs::path& file, long long rows) {
  std::ofstream out(file);
  writeLargeBackup(out, rows);
}

int restore(const fs::path& file) {
  const fs::path dir = fs::temp_directory_path() / ("tq-restore-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  db::FileImageStore store(dir);
  db::QtTimerSource timers;
  db::DatabaseDeps deps;
  deps.store = &store;
  deps.timers = &timers;
  auto database = std::make_unique<db::Database>(deps);
  if (auto opened = database->preloadWebDb(); !opened) {
    std::fprintf(stderr, "cannot open a database: %s\n", opened.reason().c_str());
    return 1;
  }

  // The main thread's loop: the longest gap between two turns of a 10 ms timer.
  QElapsedTimer sinceTurn, total;
  qint64 longestGapMs = 0;
  QTimer turn;
  QObject::connect(&turn, &QTimer::timeout, [&] {
    longestGapMs = std::max(longestGapMs, sinceTurn.restart());
  });
  turn.start(10);
  sinceTurn.start();
  total.start();

  int code = 0;
  qint64 parsedMs = 0;
  // The parse: the same worker read as the app's file dialog path.
  auto picked = std::make_shared<backup::PickResult>();
  QThreadPool::globalInstance()->start([&, picked] {
    *picked = backup::pickBackupFile([&] { return QString::fromStdString(file.string()); });
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&, picked] {
      parsedMs = total.elapsed();
      if (!picked->ok) {
        std::fprintf(stderr, "the backup did not read: %s\n", picked->reason.c_str());
        code = 1;
        QCoreApplication::quit();
        return;
      }
      auto parsed = std::make_shared<backup::BackupFile>(std::move(picked->backup));
      backup::restoreBackupInBackground(
          *database, parsed, picked->discards, 1, {}, {}, [&](backup::RestoreResult r) {
            if (!r.ok) {
              std::fprintf(stderr, "the restore failed: %s\n", r.message.c_str());
              code = 1;
            }
            std::printf("file_MB %.1f rows %lld parse_s %.1f restore_s %.1f longest_main_thread_gap_ms %lld\n",
                        static_cast<double>(fs::file_size(file)) / 1e6, r.counts.total, parsedMs / 1000.0,
                        (total.elapsed() - parsedMs) / 1000.0, static_cast<long long>(longestGapMs));
            QCoreApplication::quit();
          });
    }, Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  QThreadPool::globalInstance()->waitForDone();
  database.reset();
  fs::remove_all(dir);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "make" && argc == 4) {
    make(argv[2], std::stoll(argv[3]));
    return 0;
  }
  if (mode == "restore" && argc == 3) return restore(argv[2]);
  std::fprintf(stderr, "usage: %s make FILE ROWS | restore FILE\n", argv[0]);
  return 2;
}
