#pragma once
// Shared pieces of the database tests: a database on a fake clock and fake timers over real files, and
// stores that count or fail saves on demand.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/database.h"
#include "db_testing/fake_timer_source.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"

namespace tq::db::test {

using test_support::TempDir;

// Wraps a real store: counts saves and can fail reads or saves a given number of times.
class ScriptedStore final : public ImageStore {
 public:
  explicit ScriptedStore(ImageStore& inner) : inner_(inner) {}
  ImageRead read(const std::string& key) override;
  std::optional<StoreError> save(const Bytes& bytes, RecoveryCopy copy) override;
  std::optional<StoreError> put(const std::string& key, const Bytes& bytes) override;

  int failReads = 0;                      // next reads that fail
  std::vector<StoreError> failSaves;      // next saves that fail, in order
  bool quotaWhenCarrying = false;         // every save that carries the copy fails with a full disk
  int writesBeforeKill = -1;              // >= 0: the process "dies" after that many more writes
  int saves = 0;                          // successful saves
  std::vector<bool> carried;              // whether each successful save carried the copy

 private:
  bool killed();
  ImageStore& inner_;
};

struct Logged {
  std::mutex mutex;
  std::vector<std::pair<LogLevel, std::string>> lines;
  bool contains(const std::string& text);
};

// A database over files in a folder, on a fake clock whose timers the test advances.
struct Harness {
  explicit Harness(const std::filesystem::path& folder, bool background = false, WriterLock* lock = nullptr);
  test_support::FakeClock clock;
  testing::FakeTimerSource timers{clock};
  FileImageStore files;
  ScriptedStore store{files};
  Logged logged;
  std::vector<std::int64_t> sleeps;
  std::unique_ptr<Database> db;
  int idCounter = 0;

  void advance(std::int64_t ms) { timers.advance(ms); }
};

// The one QCoreApplication of the test process, for timers and queued calls.
void ensureApp();

Bytes readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const Bytes& bytes);
// An image holding the schema and one song titled title.
Bytes imageWithPiece(const std::string& title);
// Titles of the songs in an image, or an empty list when it does not open.
std::vector<std::string> pieceTitles(const Bytes& image);

}  // namespace tq::db::test
