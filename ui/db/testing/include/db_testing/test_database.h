#pragma once
// For the tests of modules built on the practice database: a real database in a fresh temporary
// folder, on a fake clock and fake timers, saving on the caller's thread unless told to save in the
// background. Removed with the fixture.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "db/image_store.h"
#include "db/repository.h"
#include "db_testing/fake_timer_source.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"

namespace tq::db::testing {

enum class Saves { onCallerThread, inBackground };

struct TestDatabase {
  // `idPrefix`: new keys are "<prefix>-1", "<prefix>-2", ... instead of random UUIDs.
  explicit TestDatabase(const std::string& name, std::int64_t startMs = 1'700'000'000'000,
                        std::optional<std::string> idPrefix = std::nullopt, Saves saves = Saves::onCallerThread)
      : folder("tq-" + name), dir(folder.path()), clock(startMs) {
    files = std::make_unique<FileImageStore>(dir);
    deps.store = files.get();
    deps.timers = &timers;
    deps.clock = &clock;
    deps.backgroundSaves = saves == Saves::inBackground;
    if (idPrefix) deps.makeId = [this, prefix = *idPrefix] { return prefix + "-" + std::to_string(++nextId); };
    open();
  }
  // Saves what is pending and opens the stored image again, as the next start would.
  void reopen() {
    database->flushSave();
    repo.reset();
    database.reset();
    open();
  }
  ~TestDatabase() {
    repo.reset();
    database.reset();  // its closing save lands before the folder goes
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Row row(const std::string& sql, const Params& params = {}) { return database->getFirstSync(sql, params).value(); }

  void open() {
    database = std::make_unique<Database>(deps);
    opened = database->preloadWebDb().ok();
    repo = std::make_unique<Repository>(*database);
  }

  test_support::TempDir folder;
  std::filesystem::path dir;
  test_support::FakeClock clock;
  FakeTimerSource timers{clock};
  std::unique_ptr<FileImageStore> files;
  std::unique_ptr<Database> database;
  std::unique_ptr<Repository> repo;
  DatabaseDeps deps;
  bool opened = false;
  int nextId = 0;
};

}  // namespace tq::db::testing
