// Whole-image persistence of the practice database and the restore of a backup:
//   ExportImage    - serialising a library of 200k session events (about 50 MB) into a new buffer
//   SaveImage      - a write, then flushNow: export, write to disk (temporary file, fsync, rename)
//   SaveOnMainThread - the part of a save the main thread waits for (export into a reused buffer)
//   LoadImage      - reading the file, opening it, PRAGMA quick_check and the schema step
//   Restore10k     - merging a backup of 10,000 rows into a fresh database (one transaction)
//   ParseLargeBackupFile - reading a backup of about 100 MB from its file, and its peak memory
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <memory>

#include "backup/backup.h"
#include "db/database.h"
#include "db/schema.h"
#include "db_testing/test_database.h"
#include "large_backup.h"

namespace {

namespace fs = std::filesystem;
using namespace tq::db;

// The database test fixture, saving in the background as the program does, filled with `events` rows.
struct Library : tq::db::testing::TestDatabase {
  explicit Library(int events)
      : TestDatabase("db-bench", 1'700'000'000'000, std::nullopt, tq::db::testing::Saves::inBackground) {
    database->withTransactionSync([&] {
      for (int i = 0; i < events; ++i)
        database->runSync("INSERT INTO session_events (id, session_id, piece_id, at, type, ref_table, ref_id, label, "
                "created_at, updated_at) VALUES (?, ?, ?, ?, 'note', 'piece_notes', ?, ?, ?, ?)",
                {database->newId(), "session-" + std::to_string(i / 50), "piece-" + std::to_string(i / 5000),
                 1'700'000'000'000LL + i, database->newId(), "Slow the run in bar " + std::to_string(i % 97) + " and breathe",
                 1'700'000'000'000LL + i, 1'700'000'000'000LL + i});
    });
  }
};

Library& library() {
  static Library lib(200'000);
  return lib;
}

void ExportImage(benchmark::State& state) {
  Library& lib = library();
  std::size_t bytes = 0;
  for (auto _ : state) {
    Bytes image = lib.database->exportImage();
    bytes = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  state.counters["imageMB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(ExportImage)->Unit(benchmark::kMillisecond)->Iterations(5);

void SaveImage(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    lib.database->runSync("UPDATE settings SET haptics = 1 - haptics");
    lib.database->flushSave();  // export, hand over, and wait for the file to be on disk
  }
  if (lib.database->failedWrites()) state.SkipWithError("a save failed");
}
BENCHMARK(SaveImage)->Unit(benchmark::kMillisecond)->Iterations(5);

// What a save costs the main thread: the export into a reused buffer; the write runs elsewhere.
void SaveOnMainThread(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    state.PauseTiming();
    lib.database->runSync("UPDATE settings SET haptics = 1 - haptics");
    lib.database->waitForSaves();
    state.ResumeTiming();
    lib.timers.advance(SAVE_DELAY_MS);
  }
  lib.database->waitForSaves();
}
BENCHMARK(SaveOnMainThread)->Unit(benchmark::kMillisecond)->Iterations(5);

void LoadImage(benchmark::State& state) {
  Library& lib = library();
  (void)lib.files->save(lib.database->exportImage(), RecoveryCopy::skip);
  for (auto _ : state) {
    ImageRead read = lib.files->read(kCurrentImageKey);
    auto opened = openImage(read.bytes);
    if (!opened) {
      state.SkipWithError(opened.reason().c_str());
      break;
    }
    applySchema(*opened, 0);
    sqlite3_close(*opened);
  }
}
BENCHMARK(LoadImage)->Unit(benchmark::kMillisecond)->Iterations(5);

void Restore10k(benchmark::State& state) {
  tq::Json rows = tq::Json::array();
  for (int i = 0; i < 10'000; ++i)
    rows.push_back({{"id", "event-" + std::to_string(i)}, {"session_id", "s"}, {"at", i}, {"type", "note"},
                    {"label", "text " + std::to_string(i)}, {"created_at", i}, {"updated_at", i}, {"version", 0}});
  const std::string text = tq::toJsJson(tq::Json{{"format", "tq-backup"}, {"schemaVersion", 1},
                                                 {"tables", {{"session_events", rows}}}}, 2);
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<Library>(0);
    state.ResumeTiming();
    auto parsed = tq::backup::parseBackup(text);
    auto result = tq::backup::applyBackup(*fresh->database, parsed.backup, 1);
    if (result.inserted != 10'000) state.SkipWithError("not every row was restored");
    state.PauseTiming();
    fresh.reset();  // its closing save is not part of the restore
    state.ResumeTiming();
  }
}
BENCHMARK(Restore10k)->Unit(benchmark::kMillisecond)->Iterations(5);

// A size field of /proc/self/status ("VmRSS", or "VmHWM": the peak since the last reset), in bytes.
long long statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return 0;
}
// Resets the peak (writing 5 to clear_refs).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Reading a backup of about 100 MB from its file as the Settings screen does (streamed, the rows kept
// as values): the time, and the memory it needs beyond what was resident, as a multiple of the file.
void ParseLargeBackupFile(benchmark::State& state) {
  const fs::path file = fs::temp_directory_path() / ("tq-backup-bench-" + std::to_string(::getpid()) + ".json");
  {
    std::ofstream out(file);
    writeLargeBackup(out, 400'000);
  }
  const auto size = static_cast<double>(fs::file_size(file));
  double worst = 0;
  for (auto _ : state) {
    resetPeak();
    const long long before = statusBytes("VmRSS");
    auto picked = tq::backup::pickBackupFile([&] { return QString::fromStdString(file.string()); });
    if (!picked.ok || picked.counts.total != 400'000) state.SkipWithError("the backup did not read");
    worst = std::max(worst, static_cast<double>(statusBytes("VmHWM") - before) / size);
  }
  state.counters["file_MB"] = size / 1e6;
  state.counters["peak_over_file"] = worst;
  fs::remove(file);
}
BENCHMARK(ParseLargeBackupFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
