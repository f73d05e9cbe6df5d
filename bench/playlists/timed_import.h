// What the playlist import benchmarks share: the library and the WAV files they import, and one
// import run on the event loop with the main thread's gaps measured around it.
#pragma once

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QFile>
#include <filesystem>

#include "../stems/main_thread_gaps.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "on_pool.h"
#include "playlists/track_import.h"
#include "webview/private_files.h"

namespace tq::bench {

// A 16-bit stereo WAV of `bytes` bytes whose samples are noise from `seed`.
inline QByteArray wavOf(qint64 bytes, std::uint32_t seed) {
  QByteArray out(bytes, Qt::Uninitialized);
  std::mt19937 gen(seed);
  auto* words = reinterpret_cast<std::uint32_t*>(out.data());
  for (qint64 i = 0; i < bytes / 4; ++i) words[i] = gen();
  const auto put = [&](int at, const char* text) { std::memcpy(out.data() + at, text, 4); };
  const auto u32 = [&](int at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  const auto u16 = [&](int at, std::uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
  put(0, "RIFF"), u32(4, static_cast<std::uint32_t>(bytes - 8)), put(8, "WAVE"), put(12, "fmt "), u32(16, 16);
  u16(20, 1), u16(22, 2), u32(24, 44100), u32(28, 44100 * 4), u16(32, 4), u16(34, 16);
  put(36, "data"), u32(40, static_cast<std::uint32_t>(bytes - 44));
  return out;
}

// A library in a folder of its own, with `count` WAVs of `bytes` bytes waiting in "folder" to be
// imported, and the import's wiring over the shared pool.
struct ImportRig {
  db::testing::TestDatabase db;
  std::filesystem::path root = db.dir / "data";
  bool made = std::filesystem::create_directories(root / "Documents" / "backings");
  webview::PrivateFileSystem fs{root};
  foundation::AppFiles files{&fs};
  playlists::PlaylistRepository playlists{*db.repo};
  std::vector<playlists::TrackFile> list;

  ImportRig(const std::string& name, int count, qint64 bytes) : db(name) {
    std::filesystem::create_directories(db.dir / "folder");
    for (int i = 0; i < count; ++i) {
      const auto path = db.dir / "folder" / ("song" + std::to_string(i) + ".wav");
      QFile f(QString::fromStdString(path.string()));
      (void)f.open(QIODevice::WriteOnly);
      f.write(wavOf(bytes, static_cast<std::uint32_t>(i)));
      list.push_back({QString::fromStdString(path.string()), QStringLiteral("song%1.wav").arg(i), std::nullopt});
    }
  }
  playlists::TrackImportDeps deps() {
    playlists::TrackImportDeps d;
    d.playlists = &playlists;
    d.fs = &fs;
    d.import.files = &files;
    d.background = &onPool;
    return d;
  }
};

struct TimedImport {
  std::optional<playlists::TrackImportResult> result;
  double wallSec = 0, longestGapMs = 0, longestBusyMs = 0;
};

// Imports `list` into the playlist with the benchmark's timing resumed; `settle` runs after the import
// ends, inside the measure (the work that follows its last row).
inline TimedImport runTimedImport(benchmark::State& state, const playlists::TrackImportDeps& deps, const playlists::Id& playlist,
                                  const std::vector<playlists::TrackFile>& list, const std::function<void()>& settle = {}) {
  int step = 0;
  MainThreadGaps gaps([&step] { return "file " + std::to_string(step); });
  playlists::TrackImportOptions options;
  options.onProgress = [&step](int done, int) { step = done; };
  QEventLoop loop;
  TimedImport out;
  state.ResumeTiming();
  const auto start = std::chrono::steady_clock::now();
  gaps.start();
  QTimer::singleShot(0, [&] {
    playlists::importTracksIntoPlaylist(deps, playlist, list, options, [&](playlists::TrackImportResult r) {
      out.result = r;
      loop.quit();
    });
  });
  loop.exec();
  if (settle) settle();
  gaps.stop();
  out.wallSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.PauseTiming();
  out.longestGapMs = gaps.longestMs();
  out.longestBusyMs = gaps.longestBusyMs();
  gaps.print(stderr, 3);
  return out;
}

}  // namespace tq::bench
