#pragma once
// For the tests of modules built on the practice database: a real database in a fresh temporary
// folder, on a fake clock and fake timers, saving on the caller's thread. Removed with the fixture.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "base/clock.h"
#include "db/database.h"
#include "db/image_store.h"
#include "db/repository.h"
#include "db/timer_source.h"

namespace tq::db::testing {

struct TestDatabase {
  // `idPrefix`: new keys are "<prefix>-1", "<prefix>-2", ... instead of random UUIDs.
  explicit TestDatabase(const std::string& name, std::int64_t startMs = 1'700'000'000'000,
                        std::optional<std::string> idPrefix = std::nullopt)
      : dir(std::filesystem::temp_directory_path() /
            ("tq-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()))),
        clock(startMs) {
    std::filesystem::create_directories(dir);
    files = std::make_unique<FileImageStore>(dir);
    DatabaseDeps deps;
    deps.store = files.get();
    deps.timers = &timers;
    deps.clock = &clock;
    deps.backgroundSaves = false;
    if (idPrefix) deps.makeId = [this, prefix = *idPrefix] { return prefix + "-" + std::to_string(++nextId); };
    database = std::make_unique<Database>(deps);
    opened = database->preloadWebDb().ok();
    repo = std::make_unique<Repository>(*database);
  }
  ~TestDatabase() {
    repo.reset();
    database.reset();
    std::filesystem::remove_all(dir);
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Row row(const std::string& sql, const Params& params = {}) { return database->getFirstSync(sql, params).value(); }

  std::filesystem::path dir;
  FakeClock clock;
  FakeTimerSource timers{clock};
  std::unique_ptr<FileImageStore> files;
  std::unique_ptr<Database> database;
  std::unique_ptr<Repository> repo;
  bool opened = false;
  int nextId = 0;
};

}  // namespace tq::db::testing
