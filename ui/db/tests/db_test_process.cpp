// A second process for the database tests.
//   hold-lock <folder>: takes the writer lock, writes one byte to standard output, then waits to be
//                       killed.
//   save-loop <folder>: writes rows and saves the image as fast as it can, starting a new run (load,
//                       rotate, save) every few saves, until killed.
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>

#include "db/database.h"
#include "db_testing/fake_timer_source.h"
#include "test_support/fake_clock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1];
  const std::filesystem::path folder = argv[2];
  if (mode == "hold-lock") {
    tq::db::NamedWriterLock lock(folder);
    if (lock.tryAcquire().kind != tq::db::LockAnswer::Kind::granted) return 1;
    if (::write(STDOUT_FILENO, "L", 1) != 1) return 1;
    for (;;) ::pause();
  }
  if (mode == "save-loop") {
    tq::test_support::FakeClock clock;
    tq::db::testing::FakeTimerSource timers(clock);
    tq::db::FileImageStore store(folder);
    tq::db::NamedWriterLock lock(folder);
    long row = 0;
    for (;;) {
      tq::db::DatabaseDeps deps;
      deps.store = &store;
      deps.timers = &timers;
      deps.lock = &lock;
      deps.clock = &clock;
      deps.log = [](tq::db::LogLevel, const std::string& text) { std::cerr << text << '\n'; };
      tq::db::Database db(deps);
      if (!db.preloadWebDb().ok() || db.degraded()) return 3;
      for (int save = 0; save < 8; ++save) {
        db.withTransactionSync([&] {
          for (int i = 0; i < 300; ++i, ++row)
            db.runSync("INSERT INTO session_events (id, session_id, at, type, label, created_at, updated_at) "
                   "VALUES (?, 's', ?, 'note', ?, 1, 1)",
                   {std::to_string(row), row, std::string(40, 'x')});
        });
        db.flushSave();
      }
    }
  }
  return 2;
}
