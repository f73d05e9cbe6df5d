// The transport store's runs as the journal logs them, on a real database and a fake clock.
#include <gtest/gtest.h>

#include "db_testing/test_database.h"
#include "fakes.h"
#include "journal/metronome_runs.h"
#include "metronome/transport.h"

namespace tq::metronome::test {
namespace {

// Member order matters: runs takes the repo and clock from tdb, and the transport's callback calls
// runs, so both must exist first. Destruction runs backwards, so the transport goes before what it
// points to.
struct RunLogRig {
  db::testing::TestDatabase tdb{"metronome-runs"};
  FakeEngine engine;
  journal::MetronomeRunLog runs{{tdb.repo.get(), nullptr, &tdb.clock, [](const std::string&, const Json&) {}, {}}};
  TransportStore transport{[this] {
    TransportDeps d;
    d.engine = &engine;
    d.saveTimer = std::make_unique<HandTimer>(std::make_shared<HandTimer::Log>());
    d.clock = &tdb.clock;
    d.changed = [this](const TransportSnapshot& s) { runs.changed({s.running, s.bpm}); };
    return d;
  }()};
  Json sessions() { return tdb.database->getAllSync("SELECT s.duration_sec, s.bpm_reached, p.title FROM sessions s JOIN pieces p ON p.id = s.piece_id"); }
};

TEST(MetronomeRunLog, RunsOfAMinuteOrMoreAreLogged) {
  struct Case {
    std::int64_t ms;
    bool logged;
  };
  // The limit is 60,000 ms inclusive. The length is cut to whole seconds, not rounded: 61,999 ms
  // is stored as 61.
  for (const Case c : {Case{59'900, false}, Case{60'000, true}, Case{61'999, true}}) {
    // A new rig per case gives an empty database, so the row count belongs to this run alone.
    RunLogRig rig;
    ASSERT_TRUE(rig.tdb.opened);
    rig.transport.toggleMetronome();
    rig.tdb.clock.advance(c.ms);
    rig.transport.toggleMetronome();
    const Json rows = rig.sessions();
    ASSERT_EQ(rows.size(), c.logged ? 1u : 0u) << c.ms;
    if (c.logged) {
      EXPECT_EQ(rows[0]["duration_sec"], c.ms / 1000);
      EXPECT_EQ(rows[0]["title"], "Practice");
    }
  }
}

// The tempo goes 100, 140, 120 with 30 s at each, so neither the first nor the last tempo can pass
// for the highest. The changes do not split the run: one row of 90 s.
TEST(MetronomeRunLog, TheTempoReachedIsTheHighestOfTheRun) {
  RunLogRig rig;
  rig.transport.setMetronome(Json{{"bpm", 100}});
  rig.transport.toggleMetronome();
  rig.tdb.clock.advance(30'000);
  rig.transport.setMetronome(Json{{"bpm", 140}});
  rig.tdb.clock.advance(30'000);
  rig.transport.setMetronome(Json{{"bpm", 120}});
  rig.tdb.clock.advance(30'000);
  rig.transport.toggleMetronome();
  const Json rows = rig.sessions();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["bpm_reached"], 140);
  EXPECT_EQ(rows[0]["duration_sec"], 90);
}

}  // namespace
}  // namespace tq::metronome::test
