// The journal's rail and the statistics page recomputed after one change, over 50,000 sessions and
// 500 songs: the four (or three) live queries re-run and the page's figures derived again, as a
// screen sees it once per event-loop turn. The goal is a frame: under 16 ms per change.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "db/repository.h"
#include "db/view_model.h"
#include "db_testing/test_database.h"
#include "journal/journal_views.h"
#include "test_support/qt_app.h"

namespace {

using tq::db::testing::TestDatabase;

constexpr int kSongs = 500;
constexpr int kSessions = 50'000;

TestDatabase& library() {
  static TestDatabase* db = [] {
    tq::test_support::qtApp();
    auto* d = new TestDatabase("bench-journal");
    const std::int64_t now = d->clock.nowMs();
    d->database->withTransactionSync([&] {
      std::vector<std::string> songs;
      for (int i = 0; i < kSongs; ++i) songs.push_back(d->repo->createPiece({.title = QString("Song %1").arg(i), .targetBpm = 120}));
      for (int i = 0; i < kSessions; ++i) {
        tq::db::NewSession s;
        s.pieceId = songs[i % kSongs];
        s.startedAt = now - static_cast<std::int64_t>(i) * 600'000;  // one every ten minutes, a year back
        s.durationSec = 300 + i % 900;
        d->repo->logSession(s);
        if (i % 50 == 0) d->repo->logBpm(songs[i % kSongs], 60 + i % 80, *s.startedAt);
      }
    });
    tq::db::installScreenDatabase(d->database.get());
    return d;
  }();
  return *db;
}

template <class Model>
void recomputeAfterAChange(benchmark::State& state) {
  TestDatabase& db = library();
  Model model;
  model.componentComplete();
  const std::string piece = db.row("SELECT id FROM pieces LIMIT 1")["id"];
  int turn = 0;
  for (auto _ : state) {
    db.database->runSync("UPDATE sessions SET notes = ? WHERE id = (SELECT id FROM sessions LIMIT 1)", {std::to_string(++turn)});
    QCoreApplication::processEvents();  // the queries' one re-run of this turn
    benchmark::DoNotOptimize(model.result());
  }
  state.counters["sessions"] = kSessions;
  state.counters["songs"] = kSongs;
}

void JournalRailAfterAChange(benchmark::State& state) { recomputeAfterAChange<tq::journal::JournalRail>(state); }
void StatsAfterAChange(benchmark::State& state) { recomputeAfterAChange<tq::journal::PracticeStatsModel>(state); }

BENCHMARK(JournalRailAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(StatsAfterAChange)->Unit(benchmark::kMillisecond);

}  // namespace
