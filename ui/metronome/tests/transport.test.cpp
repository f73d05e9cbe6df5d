/*
 * Drives the transport store with a fake engine, a hand-fired save timer and a fake clock, so
 * delays pass only when a test says so. A change goes from the store's record to the engine as a
 * patch and, for edits by the user, to storage through the timer. Score, arranger and recording
 * settings lie over the record: they change what the engine gets but not what is saved. The tests
 * therefore compare three things, the record, the engine's configuration and the stored text. The
 * last group loads stored text back into a new store.
 */
#include "metronome/transport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "rhythm/grooves.h"

namespace tq::metronome::test {
namespace {

// The default record with its tempo set to 132, as the store writes it.
constexpr const char* kGolden132 =
    R"({"bpm":132,"bpmEditSeq":1,"tempoPercent":100,"beatsPerBar":4,"denominator":4,"subdivision":1,)"
    R"("subVolume":0.5,"swing":0,"swingUnit":"eighth","accentsEnabled":true,"accents":[3,1,1,1],"soundId":"click",)"
    R"("countIn":false,"countInMode":"voice","countInEachStep":false,"countInPlacement":"extraBar",)"
    R"("trainer":{"mode":"off","startBpm":80,"stepBpm":5,"everyBars":4,"rampTargetBpm":160,"rampSeconds":120,)"
    R"("maxBpm":300,"minBpm":1,"loop":false,"bell":false},)"
    R"("groove":{"enabled":false,"grooveId":"rock","volume":1,"clickVolume":0,"bareClickVolume":1,"stepsPerBeat":4,)"
    R"("bars":1,"pattern":{"kick":[1,0,0,0,0,0,0,0,1,0,1,0,0,0,0,0],"snare":[0,0,0,0,1,0,0,0,0,0,0,0,1,0,0,0],)"
    R"("hihat":[1,0,0.35,0,1,0,0.35,0,1,0,0.35,0,1,0,0.35,0]},"swingEighth":true}})";

// The store comes last because make() hands it pointers to the members above, and so it is also
// destroyed first, while they still exist. That matters at the end of a test, when a waiting save
// is written out.
struct TransportRig {
  FakeEngine engine;
  Storage storage;
  std::shared_ptr<HandTimer::Log> save = std::make_shared<HandTimer::Log>();
  FakeClock clock;
  std::vector<std::string> artifacts;
  std::vector<TransportSnapshot> snapshots;
  std::unique_ptr<TransportStore> store = make();

  std::unique_ptr<TransportStore> make() {
    TransportDeps d;
    d.engine = &engine;
    d.storage = storage.store.get();
    // The timer itself moves into the store; the shared log stays with the rig, which is how a
    // test can see and fire a waiting save.
    d.saveTimer = std::make_unique<HandTimer>(save);
    d.clock = &clock;
    d.noteFirstArtifact = [this](const std::string& kind) { artifacts.push_back(kind); };
    d.changed = [this](const TransportSnapshot& s) { snapshots.push_back(s); };
    return std::make_unique<TransportStore>(std::move(d));
  }
  TransportStore& t() { return *store; }
  std::optional<std::string> stored() { return storage.get(METRONOME_CONFIG_KEY); }
  const Json& lastPatch() { return engine.patches.back(); }
};

// Gives a list a type before it reaches EXPECT_EQ. The commas of a bare braced list would be read
// as separate macro arguments.
std::vector<double> nums(std::initializer_list<double> v) { return v; }

TEST(TransportSave, WritesTheRecordOnce400msAfterTheLastChangeAsTheGoldenText) {
  TransportRig rig;
  rig.t().setMetronome(Json{{"bpm", 128}});
  rig.clock.advance(300);
  rig.t().setMetronome(Json{{"bpm", 131}});
  rig.t().setMetronome(Json{{"bpm", 132}});
  EXPECT_EQ(rig.save->lastDelay, 400);
  EXPECT_EQ(rig.save->starts, 3);  // each change restarts the wait
  // Nothing is written while the timer waits, however far the clock has moved.
  EXPECT_FALSE(rig.stored());
  fire(*rig.save);
  // bpmEditSeq counts the three edits; the golden record is the first edit's.
  Json j = Json::parse(*rig.stored());
  EXPECT_EQ(j["bpmEditSeq"], 3);
  j["bpmEditSeq"] = 1;
  // The comparison is of text, so the order of the keys and the way numbers are written count as
  // well as the values.
  EXPECT_EQ(toJsJson(j), kGolden132);
  EXPECT_FALSE(rig.save->pending);
}

// A full disk while the tempo is stored: once there is room again the tempo reaches the disk at the
// latest when the program quits, though the user changes nothing more.
TEST(TransportSave, ATempoStoredOnAFullDiskIsOnDiskAfterQuitOnceThereIsRoom) {
  QTemporaryDir dir;
  const std::filesystem::path folder = dir.filePath("storage").toStdString();
  const std::filesystem::path file = folder / "kv.json";
  auto kv = webview::KeyValueStore::open(file).value();
  // A second key shows later that the failed write did not cost the other stored values.
  ASSERT_TRUE(kv->set("tq.theme", "dark").ok());
  FakeEngine engine;
  auto save = std::make_shared<HandTimer::Log>();
  TransportDeps d;
  d.engine = &engine;
  d.storage = kv.get();
  d.saveTimer = std::make_unique<HandTimer>(save);
  auto transport = std::make_unique<TransportStore>(std::move(d));

  // The disk refuses every new file in the folder.
  std::filesystem::rename(folder, dir.filePath("away").toStdString());
  // A plain file now has the folder's name, so no path below it can be created.
  std::ofstream(folder) << "full";
  transport->setMetronome(Json{{"bpm", 132}});
  fire(*save);
  // flush reports the failure, and the store goes on holding the value in memory for a later try.
  EXPECT_FALSE(kv->flush().ok());  // the write failed; memory holds the tempo
  EXPECT_GE(kv->health().failedWrites, 1);
  // Room again.
  std::filesystem::remove(folder);
  std::filesystem::rename(dir.filePath("away").toStdString(), folder);

  // The order is that of a quit: the transport keeps a plain pointer to kv and may still write to
  // it while being destroyed, so kv has to outlive it.
  transport.reset();
  kv.reset();  // the quit
  // Opened anew, so the values checked come from the disk and not from the memory of the old
  // store.
  auto reopened = webview::KeyValueStore::open(file).value();
  ASSERT_TRUE(reopened->get(METRONOME_CONFIG_KEY).has_value());
  EXPECT_EQ(Json::parse(reopened->get(METRONOME_CONFIG_KEY)->toStdString())["bpm"], 132);
  EXPECT_EQ(reopened->get("tq.theme"), QString("dark"));
}

// Quitting within the save delay of the last change still stores it.
TEST(TransportSave, ARecordWaitingForItsDelayIsWrittenWhenTheStoreGoes) {
  TransportRig rig;
  rig.t().setMetronome(Json{{"bpm", 77}});
  ASSERT_TRUE(rig.save->pending);
  // The timer was never fired; the store's destructor does the waiting write.
  rig.store.reset();
  ASSERT_TRUE(rig.stored());
  EXPECT_EQ(Json::parse(*rig.stored())["bpm"], 77);
}

// Edits made by the user ask for a save. What a score or a recording imposes, and whether the
// metronome is running, does not.
TEST(TransportSave, WhichActionsPersist) {
  struct Case {
    const char* name;
    std::function<void(TransportStore&)> act;
    bool persists;
  };
  const std::vector<Case> cases = {
      {"tempo", [](TransportStore& t) { t.setMetronome(Json{{"bpm", 90}}); }, true},
      {"groove", [](TransportStore& t) { t.setGroove(Json{{"volume", 0.5}}); }, true},
      {"built-in groove", [](TransportStore& t) { t.selectGroove("funk"); }, true},
      {"score tempo", [](TransportStore& t) { t.setScoreBpm(150); }, false},
      {"score meter", [](TransportStore& t) { t.setScoreTimeSig(ScoreTimeSig{3, 4, std::nullopt}); }, false},
      {"start and stop", [](TransportStore& t) { t.toggleMetronome(); t.toggleMetronome(); }, false},
      {"take muting", [](TransportStore& t) { t.setRecTakeClickMuted(true); }, false},
  };
  for (const auto& c : cases) {
    TransportRig rig;
    c.act(rig.t());
    // pending is the callback waiting in the timer, so a non-empty one means a save was asked for.
    // Nothing has to be fired to know it.
    EXPECT_EQ(static_cast<bool>(rig.save->pending), c.persists) << c.name;
  }
}

// While a score holds the tempo the record shows the score's value, and the user's own is set
// aside for saving and for the release.
TEST(TransportSave, AScoreTempoIsShownButTheUsersTempoIsStoredAndComesBack) {
  TransportRig rig;
  rig.t().setMetronome(Json{{"bpm", 90}});
  rig.t().setScoreBpm(120);
  EXPECT_EQ(rig.t().metronome().bpm, 120);
  EXPECT_TRUE(rig.t().scoreOwnsTransport());
  // This save was asked for by the edit to 90 but runs while the score shows 120; it has to write
  // 90.
  fire(*rig.save);
  EXPECT_EQ(Json::parse(*rig.stored())["bpm"], 90);
  rig.t().setScoreBpm(std::nullopt);
  EXPECT_EQ(rig.t().metronome().bpm, 90);
  EXPECT_FALSE(rig.t().scoreOwnsTransport());
  ASSERT_TRUE(rig.save->pending);  // the release persists
  // A score's tempo may go up to 400, above the 300 that limits the user's edits. A negative one
  // is dropped, not raised to a limit.
  rig.t().setScoreBpm(450);
  EXPECT_EQ(rig.t().metronome().bpm, 400);
  rig.t().setScoreBpm(-3);  // ignored
  EXPECT_EQ(rig.t().metronome().bpm, 400);
}

// Tempos are limited to 1..300 and rounded to tenths, so 123.456 becomes 123.5. Accents are fitted
// to the bar: missing ones are filled in and values are held to 0..3, so 9 becomes 3 and -4
// becomes 0. bpmEditSeq counts tempo edits, even limited ones, but neither meter changes nor a
// null tempo.
TEST(TransportRecord, TempoAndMeterEdits) {
  struct Case {
    Json patch;
    double bpm;
    int bpmEditSeq;
    std::vector<double> accents;
  };
  const std::vector<Case> cases = {
      {Json{{"bpm", 400}}, 300, 1, nums({3, 1, 1, 1})},
      {Json{{"bpm", 0.04}}, 1, 1, nums({3, 1, 1, 1})},
      {Json{{"bpm", 123.456}}, 123.5, 1, nums({3, 1, 1, 1})},
      {Json{{"beatsPerBar", 7}, {"denominator", 8}}, 120, 0, nums({3, 1, 2, 1, 2, 1, 1})},
      {Json{{"beatsPerBar", 3}, {"accents", {3, 1}}}, 120, 0, nums({3, 1, 1})},
      {Json{{"beatsPerBar", 3}, {"accents", {2, 9, -4}}}, 120, 0, nums({2, 3, 0})},
      {Json{{"bpm", nullptr}, {"accents", {0, 2, 2, 1}}}, 120, 0, nums({0, 2, 2, 1})},
  };
  for (const auto& c : cases) {
    TransportRig rig;
    rig.t().setMetronome(c.patch);
    const auto& m = rig.t().metronome();
    EXPECT_EQ(m.bpm, c.bpm) << c.patch;
    EXPECT_EQ(m.bpmEditSeq, c.bpmEditSeq) << c.patch;
    EXPECT_EQ(m.accents, c.accents) << c.patch;
    EXPECT_EQ(rig.engine.cfg.accents, c.accents) << c.patch;  // the engine got the same
  }
}

// The groove's pattern depends on the meter, so a change of beats rewrites it: four bars become
// one, with 6 steps for the 3 beats.
TEST(TransportRecord, AMeterChangeRefitsTheGrooveInTheRecordAndTheEngine) {
  TransportRig rig;
  rig.t().selectGroove("swing");
  ASSERT_EQ(rig.t().metronome().groove.bars, 4);
  // Clears what selecting the groove sent, so the single groove counted below is the one the meter
  // change caused.
  rig.engine.clear();
  rig.t().setMetronome(Json{{"beatsPerBar", 3}});
  const rhythm::GrooveConfig& g = rig.t().metronome().groove;
  EXPECT_EQ(g.bars, 1);
  EXPECT_EQ(g.pattern.at("hihat").size(), 6u);
  ASSERT_EQ(rig.engine.grooves.size(), 1u);
  EXPECT_EQ(rig.engine.grooves[0].pattern, g.pattern);
}

// Blues needs swing in quarter-note meters: from 0 it gets the shuffle, but a swing already set is
// kept. In an eighth-note meter and for rock, swing is set to 0. An unknown groove changes
// nothing.
TEST(TransportRecord, ChoosingABuiltInGrooveSetsItsSwing) {
  struct Case {
    const char* id;
    int denominator;
    double swingBefore;
    double swingAfter;
  };
  const std::vector<Case> cases = {
      {"blues", 4, 0, 0.667}, {"blues", 4, 0.3, 0.3}, {"blues", 8, 0.3, 0}, {"rock", 4, 0.5, 0}, {"nothing", 4, 0.5, 0.5}};
  for (const auto& c : cases) {
    TransportRig rig;
    rig.t().setMetronome(Json{{"beatsPerBar", c.denominator == 8 ? 6 : 4}, {"denominator", c.denominator}, {"swing", c.swingBefore}});
    rig.t().selectGroove(c.id);
    EXPECT_EQ(rig.t().metronome().swing, c.swingAfter) << c.id << " " << c.denominator;
    if (std::string(c.id) != "nothing") {
      EXPECT_TRUE(rig.t().metronome().groove.enabled);
      EXPECT_EQ(rig.t().metronome().groove.grooveId, c.id);
    }
  }
}

// The drawing has 12 steps over 3 beats, four to a quarter, so each step is a sixteenth. In 6/8 a
// beat is an eighth and holds two of them: 6 x 2 = 12 steps again. The base keeps the drawing with
// the meter it was made in.
TEST(TransportRecord, ACustomGrooveTakesItsMeterAndKeepsItsDrawing) {
  TransportRig rig;
  const std::string pattern = R"({"kick":[1,0,0,0,0,0,0,0,1,0,0,0],"snare":[0,0,0,0,1,0,0,0,0,0,0,0]})";
  rig.t().selectCustomGroove({"g-1", pattern, 4, 3, 4});
  const auto& m = rig.t().metronome();
  EXPECT_EQ(m.beatsPerBar, 3);
  EXPECT_EQ(m.groove.grooveId, "g-1");
  ASSERT_TRUE(m.groove.base);
  EXPECT_EQ(m.groove.base->beatsPerBar, 3);
  rig.t().setMetronome(Json{{"beatsPerBar", 6}, {"denominator", 8}});
  EXPECT_EQ(rig.t().metronome().groove.stepsPerBeat, 2);  // a step keeps its note value
  EXPECT_EQ(rig.t().metronome().groove.pattern.at("kick").size(), 12u);
}

TEST(TransportOverrides, AChartMeterReachesTheEngineWhileTheRecordStaysTheUsers) {
  TransportRig rig;
  // A subdivision and a trainer mode that differ from what the engine gets under the score, so a
  // value leaking into the wrong side would be noticed.
  rig.t().setMetronome(Json{{"subdivision", 2}, {"trainer", {{"mode", "step"}}}});
  rig.t().setScoreTimeSig(ScoreTimeSig{7, 8, std::vector<int>{3, 2, 2}});
  EXPECT_EQ(rig.engine.cfg.beatsPerBar, 7);
  EXPECT_EQ(rig.engine.cfg.denominator, 8);
  // Grouping 3+2+2 starts groups on beats 1, 4 and 6: the bar's first beat gets 3, the other group
  // starts get 2 and the rest 1.
  EXPECT_EQ(rig.engine.cfg.accents, nums({3, 1, 1, 2, 1, 2, 1}));
  // The score's meter also suspends the user's subdivision and trainer, in the engine only.
  EXPECT_EQ(rig.engine.cfg.subdivision, 1);
  EXPECT_EQ(rig.engine.cfg.trainer.mode, rhythm::TrainerMode::off);
  const auto& m = rig.t().metronome();
  EXPECT_EQ(m.beatsPerBar, 4);
  EXPECT_EQ(m.subdivision, 2);
  EXPECT_EQ(m.trainer.mode, rhythm::TrainerMode::step);
  EXPECT_TRUE(rig.t().scoreOwnsTransport());
  EXPECT_TRUE(effectiveMeter(m, rig.t().scoreTimeSig()).fromScore);

  rig.engine.clear();
  rig.t().setScoreTimeSig(ScoreTimeSig{7, 8, std::vector<int>{3, 2, 2}});
  EXPECT_TRUE(rig.engine.patches.empty());  // the same meter sends nothing

  // The edit goes into the record at once but is held back from the engine until the score lets
  // go.
  rig.t().setMetronome(Json{{"beatsPerBar", 5}, {"subdivision", 3}});  // the score's meter holds in the engine
  EXPECT_EQ(rig.engine.cfg.beatsPerBar, 7);
  EXPECT_EQ(rig.engine.cfg.subdivision, 1);

  // The release sends the user's current values, 5 beats and 3 pulses, and not those from before
  // the score took over.
  rig.t().setScoreTimeSig(std::nullopt);
  EXPECT_EQ(rig.engine.cfg.beatsPerBar, 5);
  EXPECT_EQ(rig.engine.cfg.subdivision, 3);
  EXPECT_EQ(rig.engine.cfg.trainer.mode, rhythm::TrainerMode::step);
  EXPECT_FALSE(rig.t().scoreOwnsTransport());
}

// A score's meter takes over only if it says something the user's 4/4 does not: other beats or
// another grouping. Zero beats is no meter and leaves the user's. The grouping 3+1 gives 3, 1, 1,
// 2.
TEST(TransportOverrides, ScoreMeterRules) {
  struct Case {
    int beats, denominator;
    std::vector<int> grouping;  // empty: none
    bool fromScore;
    std::vector<double> accents;
  };
  const std::vector<Case> cases = {
      {4, 4, {}, false, nums({3, 1, 1, 1})},         // the user's own meter: the user's accents
      {4, 4, {4}, false, nums({3, 1, 1, 1})},        // the meter's own grouping is dropped
      {4, 4, {3, 1}, true, nums({3, 1, 1, 2})},      // another grouping counts
      {7, 8, {3, 3}, true, nums({3, 1, 2, 1, 2, 1, 1})},  // does not add up: the defaults
      {0, 4, {}, false, nums({3, 1, 1, 1})},
      {3, 4, {}, true, nums({3, 1, 1})},
  };
  rhythm::MetronomeConfig m = initialRecord();
  for (const auto& c : cases) {
    ScoreTimeSig sig{c.beats, c.denominator, std::nullopt};
    // No grouping is passed as an absent value, not as an empty list.
    if (!c.grouping.empty()) sig.grouping = c.grouping;
    const auto e = effectiveMeter(m, sig);
    EXPECT_EQ(e.fromScore, c.fromScore) << c.beats << "/" << c.denominator;
    EXPECT_EQ(e.accents, c.accents) << c.beats << "/" << c.denominator;
  }
}

TEST(TransportOverrides, MutingAndArrangerDrumsShapeOnlyTheEnginesGroove) {
  TransportRig rig;
  rig.t().selectGroove("rock");
  // Both the drums and the bare click go silent in the engine, while the record keeps its volume
  // of 1 for the release.
  rig.t().setScoreBaseMuted(true);
  EXPECT_EQ(rig.engine.cfg.groove.volume, 0);
  EXPECT_EQ(rig.engine.cfg.groove.bareClickVolume, 0);
  EXPECT_EQ(rig.t().metronome().groove.volume, 1);
  rig.t().setScoreBaseMuted(false);
  EXPECT_EQ(rig.engine.cfg.groove.volume, 1);

  rig.t().setArrangerDrumsActive(true);
  EXPECT_FALSE(rig.engine.cfg.groove.enabled);
  // A groove edit is sent to the engine while the arranger's drums are active; it must not switch
  // the store's own drums back on there.
  rig.t().setGroove(Json{{"volume", 0.7}});
  EXPECT_FALSE(rig.engine.cfg.groove.enabled);
  EXPECT_TRUE(rig.t().metronome().groove.enabled);
  rig.t().setArrangerDrumsActive(false);
  EXPECT_TRUE(rig.engine.cfg.groove.enabled);

  rig.engine.clear();
  rig.t().setRecTakeClickMuted(true);
  // The whole list of calls is compared, so a second call would fail the test.
  EXPECT_EQ(rig.engine.calls, std::vector<std::string>{"suppressClick true"});
  EXPECT_EQ(rig.engine.cfg.groove.clickVolume, 0);
  rig.engine.clear();
  rig.t().setRecTakeClickMuted(true);
  // Repeating the same state sends nothing at all.
  EXPECT_TRUE(rig.engine.patches.empty() && rig.engine.calls.empty());
  rig.t().setRecTakeClickMuted(true, false);  // muted still, programmed clicks heard again
  EXPECT_EQ(rig.engine.calls, std::vector<std::string>{"suppressClick false"});
  EXPECT_TRUE(rig.engine.patches.empty());
}

// Without a phase the start is a plain one. The third case adds the phase's 0.25 to the host
// clock: 1000 + 0.25 = 1000.25. With the host clock at 0 there is no time to add to, and the
// aligned start is used instead.
TEST(TransportRun, StartsPlainOrOnTheChartsPhase) {
  struct Case {
    std::optional<ChartPhase> phase;
    double host;
    std::string call;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0, "start"},
      {ChartPhase{12.5, false, 0.3, 2}, 0, "startAt 12.5 kernel 0.3 2"},
      {ChartPhase{0, true, 0.25, 1}, 1000, "startAt 1000.25 host 0.25 1"},
      {ChartPhase{0, true, 0.25, 1}, 0, "startAligned 0.25 1"},
  };
  for (const auto& c : cases) {
    TransportRig rig;
    rig.engine.host = c.host;
    // The source gets its own copy of the phase, since the store calls it later, when the run
    // starts.
    rig.t().setChartPhaseSource([p = c.phase] { return p; });
    rig.t().toggleMetronome();
    EXPECT_EQ(rig.engine.calls.back(), c.call);
    EXPECT_TRUE(rig.t().isMetronomeRunning());
    EXPECT_EQ(rig.artifacts, std::vector<std::string>{"beat"});
    rig.t().toggleMetronome();
    EXPECT_EQ(rig.engine.calls.back(), "stop");
    EXPECT_FALSE(rig.t().isMetronomeRunning());
    EXPECT_EQ(rig.artifacts.size(), 1u);  // only starts count
  }
}

// The engine raises the tempo during a trainer run and reports it with each beat. The record
// follows, except during the second after a user's edit, when a late beat could undo it.
TEST(TransportRun, TheRecordFollowsTheTrainerExceptJustAfterAUserEdit) {
  TransportRig rig;
  rig.t().setMetronome(Json{{"bpm", 80}, {"trainer", {{"mode", "step"}}}});
  rig.t().startMetronome();
  rig.engine.beat(85);
  EXPECT_EQ(rig.t().metronome().bpm, 80);  // within 1 s of the edit
  // Exactly 1000 ms is enough: the hold covers less than a full second.
  rig.clock.advance(1000);
  // Removes the save left waiting by the first edit, so that one found below could come only from
  // the mirrored beat.
  rig.save->pending = nullptr;
  rig.engine.beat(85);
  EXPECT_EQ(rig.t().metronome().bpm, 85);
  EXPECT_EQ(rig.snapshots.back().bpm, 85);
  EXPECT_FALSE(rig.save->pending);  // mirrored, not persisted
  rig.engine.beat(95);
  rig.engine.clear();
  rig.t().setMetronome(Json{{"trainer", {{"mode", "off"}}}});
  // The patch given names just the trainer; the store adds the tempo, or the engine would fall
  // back to an older one.
  EXPECT_EQ(rig.engine.patches.back()["bpm"], 95);  // goes on at the tempo reached
  rig.engine.beat(100);
  EXPECT_EQ(rig.t().metronome().bpm, 95);  // the trainer is off
}

// Four beats are sent and three counted: the count-in beat is a main beat too, the subdivision is
// not.
TEST(TransportRun, SignalsEveryMainBeatButNoSubdivision) {
  TransportRig rig;
  int main = 0;
  QObject::connect(&rig.t(), &TransportStore::mainBeat, [&] { ++main; });
  auto send = [&](bool sub, bool countIn) {
    MetronomeBeat b;
    b.bpm = 120;
    b.isSubdivision = sub;
    b.isCountIn = countIn;
    for (auto& l : rig.engine.listeners) l(b);
  };
  send(false, true);
  send(false, false);
  send(true, false);
  send(false, false);
  EXPECT_EQ(main, 3);
}

// The last value is a number that grows with each new state. A repeated 3 is ignored although its
// tempo and running flag differ; 4 is taken.
TEST(TransportRun, ReconcilesWithTheEngineOncePerNewState) {
  TransportRig rig;
  rig.engine.shared = SharedTransport{140, true, 3};
  rig.t().reconcileFromShared();
  EXPECT_EQ(rig.t().metronome().bpm, 140);
  EXPECT_TRUE(rig.t().isMetronomeRunning());
  rig.engine.clear();
  rig.engine.shared = SharedTransport{150, false, 3};
  rig.t().reconcileFromShared();  // no newer state
  EXPECT_TRUE(rig.engine.calls.empty());
  EXPECT_EQ(rig.t().metronome().bpm, 140);
  rig.engine.shared = SharedTransport{140, false, 4};
  rig.t().reconcileFromShared();
  EXPECT_FALSE(rig.t().isMetronomeRunning());
}

// Each case gives a stored text and says whether it is loaded, what the record then holds and
// whether a save follows. Small faults are repaired in place, such as an unknown sound or a short
// accent list. A tempo or accent list of the wrong type, or a text that is no JSON object, refuses
// the whole record.
TEST(TransportHydrate, MigrationsAndRefusals) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool volumeKey;
    bool loaded;
    std::function<void(const rhythm::MetronomeConfig&)> check;
    bool persists = false;
  };
  const std::vector<Case> cases = {
      {"older version", R"({"bpm":96,"accents":[3,1,1,1],"trainer":{"minBpm":30},"groove":{"volume":0.9}})", false, true,
       [](const rhythm::MetronomeConfig& m) {
         EXPECT_EQ(m.trainer.minBpm, 1);
         EXPECT_EQ(m.groove.volume, 1);
         EXPECT_EQ(m.bpm, 96);
       },
       true},
      {"migrated volume stays", R"({"bpm":96,"accents":[3,1,1,1],"groove":{"volume":0.9}})", true, true,
       [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.groove.volume, 0.9); }},
      {"accents refitted", R"({"bpm":96,"beatsPerBar":3,"accents":[3,1]})", true, true,
       [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.accents, nums({3, 1, 1})); }},
      {"unknown sound", R"({"bpm":96,"accents":[3,1,1,1],"soundId":"cowbell"})", true, true,
       [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.soundId, "click"); }},
      {"custom without file", R"({"bpm":96,"accents":[3,1,1,1],"soundId":"custom"})", true, true,
       [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.soundId, "click"); }},
      {"custom with file", R"({"bpm":96,"accents":[3,1,1,1],"soundId":"custom","customSoundPath":"clicks/click-1.wav"})",
       true, true, [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.soundId, "custom"); }},
      {"groove without lanes", R"({"bpm":96,"beatsPerBar":3,"accents":[3,1,1],"groove":{"grooveId":"funk"}})", true, true,
       [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.groove.pattern.at("kick").size(), 12u); }},
      {"groove refitted", R"({"bpm":96,"beatsPerBar":3,"accents":[3,1,1],"groove":{"grooveId":"rock","pattern":{"kick":[1]}}})",
       true, true, [](const rhythm::MetronomeConfig& m) { EXPECT_EQ(m.groove.pattern.at("kick").size(), 12u); }},
      {"tempo not a number", R"({"bpm":"96","accents":[3,1,1,1]})", true, false, {}},
      {"accents not a list", R"({"bpm":96,"accents":3})", true, false, {}},
      {"not JSON", "{bpm:", true, false, {}},
      {"not an object", "[]", true, false, {}},
      {"nothing stored", std::nullopt, false, false, {}},
  };
  for (const auto& c : cases) {
    TransportRig rig;
    if (c.stored) rig.storage.set(METRONOME_CONFIG_KEY, *c.stored);
    // With this mark set, a stored volume of 0.9 stays; without it, the older record's 0.9 becomes
    // 1.
    if (c.volumeKey) rig.storage.set(GROOVE_VOLUME_MIGRATED_KEY, "1");
    EXPECT_EQ(rig.t().hydrateMetronome(), c.loaded) << c.name;
    if (c.check) c.check(rig.t().metronome());
    if (!c.loaded) {
      // A refused text must leave no trace: the record is still the initial one and the engine has
      // been sent nothing.
      EXPECT_EQ(recordJson(rig.t().metronome()), recordJson(initialRecord())) << c.name;
      EXPECT_TRUE(rig.engine.patches.empty()) << c.name;
    } else {
      // The engine gets the store's engine view, which is the record with any overrides applied.
      EXPECT_EQ(recordJson(rig.engine.cfg), recordJson(rig.t().engineView())) << c.name;
    }
    EXPECT_EQ(static_cast<bool>(rig.save->pending), c.persists) << c.name;
    rig.storage.store->getAsync(GROOVE_VOLUME_MIGRATED_KEY).waitForFinished();  // the key's write is not awaited
    // The mark is set in every case, refused and empty ones included.
    EXPECT_EQ(rig.storage.get(GROOVE_VOLUME_MIGRATED_KEY), std::optional<std::string>("1")) << c.name;
  }
}

// Two rigs with separate storage, so the saved text is the only thing that passes between them.
// Five beats make the groove a refitted one, which has to survive the trip unchanged.
TEST(TransportHydrate, AStoredRecordComesBackAsItWasSaved) {
  TransportRig first;
  first.t().selectGroove("blues");
  first.t().setMetronome(Json{{"bpm", 101.5}, {"beatsPerBar", 5}, {"soundId", "wood"}});
  fire(*first.save);
  TransportRig second;
  second.storage.set(METRONOME_CONFIG_KEY, *first.stored());
  // Marks the volume as already migrated, so that loading takes it as it stands.
  second.storage.set(GROOVE_VOLUME_MIGRATED_KEY, "1");
  ASSERT_TRUE(second.t().hydrateMetronome());
  EXPECT_EQ(recordJson(second.t().metronome()), recordJson(first.t().metronome()));
}

}  // namespace
}  // namespace tq::metronome::test
