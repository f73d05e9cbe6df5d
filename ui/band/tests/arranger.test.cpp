/*
 * Checks the chart arranger and the playback helpers from outside: charts are written as iReal
 * music text, turned into measures and planned into choruses, and the notes that result are
 * compared by position, pitch and offset. The arrangers get a sink that records what is sent and
 * whose clock is set by hand, and a task list that runs only when told to, so nothing here waits
 * on real time or on threads. Tests that plan notes call resetRegistry first, because the pattern
 * registry is shared and a change left by one test would alter the plans of the next.
 */
#include "band/arranger.h"

#include <gtest/gtest.h>

#include "band/random.h"
#include "charts/ireal_music.h"
#include "charts/measures.h"

using namespace tq::band;

namespace {

std::vector<tq::charts::ChartMeasure> blues() {
  return tq::charts::cellsToMeasures(
      tq::charts::tokenizeIrealMusic("[C7 |F7 |C7 |C7 |F7 |F7 |C7 |C7 |G7 |F7 |C7 |G7 Z"));
}

struct Sent {
  Instrument inst;
  int note;
  double at;
  double dur;
};

class RecordingSink : public NoteSink {
 public:
  // The arranger reads this through now() to tell late notes from those still ahead, so a test
  // sets it before it schedules a beat.
  double nowSec = 0;
  std::vector<Sent> sent;
  int offs = 0;
  // The third argument is not kept: checks on the sent notes can cover instrument, pitch and
  // timing only.
  void noteOn(Instrument inst, int note, int, double atSec, double durSec) override { sent.push_back({inst, note, atSec, durSec}); }
  void allOff() override { ++offs; }
  double now() override { return nowSec; }
};

struct Posted {
  std::vector<std::function<void()>> tasks;
  void runAll() {
    // The list is moved out before it runs. A task that posts another one then adds to the emptied
    // list instead of growing the vector being walked, and the new task waits for the next runAll.
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& t : now) t();
  }
};

// The options only borrow sink and posted, and the post callback keeps the pointer too, so both
// must outlive the arranger built from them.
ArrangerOptions optionsFor(const char* style, const char* seed, RecordingSink* sink, Posted* posted) {
  ArrangerOptions o;
  o.style = style;
  o.measures = blues();
  o.seed = seed;
  o.sink = sink;
  o.post = [posted](std::function<void()> task) { posted->tasks.push_back(std::move(task)); };
  return o;
}

}  // namespace

TEST(ChartArranger, TheSameOptionsGiveTheSameChorusHoweverItIsReached) {
  resetRegistry();
  RecordingSink sink;
  Posted posted;
  ChartArranger one(optionsFor("swing", "chart.txt|0", &sink, &posted));
  ChartArranger two(optionsFor("swing", "chart.txt|0", &sink, &posted));
  ASSERT_GT(one.eventCount(), 0);
  // Both arrangers were built from equal options and share no plan, so equal events mean that the
  // choices come from the options alone.
  EXPECT_EQ(one.plan().events, two.plan().events);
  EXPECT_EQ(one.key(), "chart.txt|0|swing|expanded|auto");

  // Chorus 3 through two turns (the second planned in the background) equals chorus 3 asked for.
  EXPECT_FALSE(one.hasQueued());
  // Building an arranger only posts the planning of the following chorus; nothing is queued until
  // the posted tasks have run.
  posted.runAll();
  EXPECT_TRUE(one.hasQueued());
  // No runAll stands between the two turns, so a task posted by the first has not run when the
  // second is taken. The chorus must come out the same all the same.
  one.nextChorus();
  one.nextChorus();
  EXPECT_EQ(one.chorus(), 3);
  const ChorusPlan direct = planChorus(blues(), *styleById("swing"), "chart.txt|0", 3, {});
  EXPECT_EQ(one.plan().events, direct.events);
  EXPECT_NE(direct.events, planChorus(blues(), *styleById("swing"), "chart.txt|0", 1, {}).events);

  // Another transposition in the seed changes the choices; no offset leaves -25..25 ms, and the chorus's
  // first notes take their voice's bias alone.
  EXPECT_NE(planChorus(blues(), *styleById("swing"), "chart.txt|2", 1, {}).events, planChorus(blues(), *styleById("swing"), "chart.txt|0", 1, {}).events);
  for (const PlannedNote& n : direct.events) EXPECT_LE(std::abs(n.offMs), 25);
  const auto& bias = styleById("swing")->timingFeel->bias;
  for (const PlannedNote& n : one.plan().events) {
    // Only drum notes on the very first position are compared; a voice missing from the bias table
    // counts as 0 ms.
    if (n.q != 0 || n.inst != Instrument::drums) continue;
    const auto voice = bias.find(timingVoiceOf(n.inst, n.note));
    EXPECT_EQ(n.offMs, voice == bias.end() ? 0.0 : voice->second) << n.note;
  }

  // The instruments share the band stream: without the drums the bass walks another way.
  PlanOptions noDrums;
  noDrums.instruments.drums = false;
  const auto bassOf = [](const ChorusPlan& plan) {
    std::vector<PlannedNote> out;
    for (const PlannedNote& n : plan.events)
      if (n.inst == Instrument::bass) out.push_back(n);
    return out;
  };
  // Same seed and chorus as the full band below, so the missing drum draws are the one difference
  // between the two bass lines.
  const ChorusPlan withoutDrums = planChorus(blues(), *styleById("swing"), "x", 1, noDrums);
  EXPECT_TRUE(std::none_of(withoutDrums.events.begin(), withoutDrums.events.end(), [](const PlannedNote& n) { return n.inst == Instrument::drums; }));
  EXPECT_NE(bassOf(withoutDrums), bassOf(planChorus(blues(), *styleById("swing"), "x", 1, {})));
}

TEST(ChartArranger, BarsAndSourceBarsAreFoundByPosition) {
  resetRegistry();
  RecordingSink sink;
  Posted posted;
  ArrangerOptions o = optionsFor("pop", "s", &sink, &posted);
  // The repeat unfolds to C F C F G, five bars of four beats, while the source has only three
  // bars. The starts therefore run 0, 4, 8, 12, 16, with 20 as the end of the last bar.
  o.measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic("{C |F }G Z"));
  ChartArranger arranger(std::move(o));
  EXPECT_EQ(arranger.barStarts(), (std::vector<double>{0, 4, 8, 12, 16, 20}));
  // Position 9 lies in the bar from 8 to 12, which is index 2; a position before the start is held
  // at bar 0.
  EXPECT_EQ(arranger.barIndexAt(9), 2);
  EXPECT_EQ(arranger.barIndexAt(-1), 0);
  // Position 13 is in the fourth bar played, the second F, which goes back to source bar 1.
  EXPECT_EQ(arranger.sourceBarAt(13), 1);
  // A source bar under a repeat is played more than once: qForSourceBar gives its first start, 0
  // for C, and qAfterSourceBar the end of its last playing, 12. A bar the chart doesn't have gives
  // -1.
  EXPECT_EQ(arranger.qForSourceBar(0), 0);
  EXPECT_EQ(arranger.qAfterSourceBar(0), 12);  // the end of its last time
  EXPECT_EQ(arranger.qForSourceBar(7), -1);
  arranger.stop();
  EXPECT_EQ(sink.offs, 1);
}

TEST(ChartArranger, BeatsAreSentSwungOnTimeAndLateNotesDropped) {
  resetRegistry();
  RecordingSink sink;
  Posted posted;
  ArrangerOptions o = optionsFor("pop", "s", &sink, &posted);
  // Without humanising, a note's time is the beat's time plus its place in the beat, which is what
  // lets the checks below compare exact times.
  o.humanizeTiming = 0;
  o.feel = Feel::straight;
  ChartArranger arranger(std::move(o));
  sink.nowSec = 100;
  // The downbeat's notes 30 ms late are dropped; 10 ms late they go at their exact time.
  const auto downbeats = [&] {
    return std::count_if(arranger.plan().events.begin(), arranger.plan().events.end(), [](const PlannedNote& n) { return n.q == 0; });
  }();
  ASSERT_GT(downbeats, 0);
  // Each scheduling of beat 0 is preceded by a seek, since the arranger has moved past these notes
  // once the beat has been scheduled.
  arranger.seek(0);
  arranger.scheduleBeat(99.97, 0, 0.5);
  EXPECT_TRUE(std::none_of(sink.sent.begin(), sink.sent.end(), [](const Sent& s) { return s.at < 100; }));
  // The count is never reset here: it must equal the downbeats now and still be the same after the
  // second, successful round.
  EXPECT_EQ(arranger.droppedLate(), downbeats);
  sink.sent.clear();
  arranger.seek(0);
  arranger.scheduleBeat(99.99, 0, 0.5);
  EXPECT_EQ(std::count_if(sink.sent.begin(), sink.sent.end(), [](const Sent& s) { return s.at == 99.99; }), downbeats);
  EXPECT_EQ(arranger.droppedLate(), downbeats);  // sent late is not dropped
  // The eighth after the beat sits half a beat in when straight.
  sink.sent.clear();
  arranger.seek(0);
  // A beat lasts 0.5 s, so the eighth is due at 101 + 0.5 * 0.5 = 101.25.
  arranger.scheduleBeat(101, 0, 0.5);
  EXPECT_TRUE(std::any_of(sink.sent.begin(), sink.sent.end(), [](const Sent& s) { return std::abs(s.at - 101.25) < 1e-9; }));

  // Swung, the same eighth comes later, by the style's forced ratio.
  ArrangerOptions swung = optionsFor("pop", "s", &sink, &posted);
  swung.humanizeTiming = 0;
  swung.feel = Feel::swing;
  ChartArranger swinging(std::move(swung));
  sink.sent.clear();
  // With a ratio of 0.64 the eighth falls at 101 + 0.32 = 101.32 instead of 101.25.
  swinging.scheduleBeat(101, 0, 0.5);
  EXPECT_TRUE(std::any_of(sink.sent.begin(), sink.sent.end(), [](const Sent& s) { return std::abs(s.at - (101 + 0.64 * 0.5)) < 1e-9; }));

  // A humanised start that falls before now while the exact time is still ahead starts now.
  ArrangerOptions human = optionsFor("swing", "s", &sink, &posted);
  ChartArranger humanised(std::move(human));
  const auto& events = humanised.plan().events;
  // The note needs a clearly negative offset, so that there is room between its humanised and its
  // exact time to put now in.
  const auto early = std::find_if(events.begin(), events.end(), [](const PlannedNote& n) { return n.offMs < -2 && n.q > 0; });
  ASSERT_NE(early, events.end());
  const double beat = std::floor(early->q);
  // The tempo of 120 matches the 0.5 s beat used below; another tempo could give another swing
  // ratio and so another exact time.
  const SwingGrid grid = feelGrid(humanised.style(), Feel::automatic, 120);
  const double exactFromBeat = (swungBeats(early->q, grid.ratio, grid.unit) - beat) * 0.5;
  sink.nowSec = 200;
  // With an offset of -10 ms the exact time is 200.005 and the humanised one 199.995. The clock
  // stands at 200 between them, so the note must go out at 200 and not be dropped.
  const double at = 200 - exactFromBeat - early->offMs / 2000;  // the exact time lies half the offset ahead
  humanised.seek(beat);
  sink.sent.clear();
  humanised.scheduleBeat(at, beat, 0.5);
  EXPECT_TRUE(std::any_of(sink.sent.begin(), sink.sent.end(), [&](const Sent& s) { return s.note == early->note && s.at == 200; }));
}

TEST(ChartArranger, SwingGridsAndWarps) {
  EXPECT_EQ(feelGrid(*styleById("pop"), Feel::swing, 120), (SwingGrid{0.64, SwingUnit::eighth}));
  EXPECT_EQ(feelGrid(*styleById("swing"), Feel::straight, 120), (SwingGrid{0.5, SwingUnit::eighth}));
  EXPECT_DOUBLE_EQ(feelGrid(*styleById("swing"), Feel::automatic, 200).ratio, 0.67);
  EXPECT_EQ(feelGrid(*styleById("shuffle"), Feel::swing, 120).ratio, 2.0 / 3.0);
  // The warp moves the middle of a unit to the ratio and leaves positions alone at 0.5. A ratio of
  // 0.95 is held at 0.9.
  EXPECT_DOUBLE_EQ(swingWarp(0.5, 0.75), 0.75);
  EXPECT_DOUBLE_EQ(swingWarp(0.25, 0.5), 0.25);
  EXPECT_DOUBLE_EQ(swingWarp(0.5, 0.95), 0.9);
  // The whole beats stay and only the fraction is warped. With eighths the unit is the beat, so
  // 2.5 becomes 2 + 2/3. With sixteenths it is half a beat: 1.25 is the middle of the first half
  // and moves to 1 + 2/3 * 0.5.
  EXPECT_DOUBLE_EQ(swungBeats(2.5, 2.0 / 3.0, SwingUnit::eighth), 2 + 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(swungBeats(1.25, 2.0 / 3.0, SwingUnit::sixteenth), 1 + 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(swungBeats(1.75, 2.0 / 3.0, SwingUnit::sixteenth), 1.5 + 1.0 / 3.0);
}

TEST(ChartArranger, AStyleWithoutDrumsWarns) {
  resetRegistry(false);
  const ChorusPlan plan = planChorus(blues(), *styleById("reggae"), "x", 1, {});
  // Missing patterns are reported in the plan's warnings and the plan is still returned; a chart
  // without measures gives a plan without notes.
  EXPECT_TRUE(plan.warnings.contains("drums: no patterns for this style"));
  EXPECT_TRUE(planChorus({}, *styleById("reggae"), "x", 1, {}).events.empty());
}

TEST(BandPlayback, PumpPhaseAndResume) {
  // The next beat was due at 9 and the clock says 10, so the beats at 9 and 9.5 are skipped. 10
  // lies within the 0.4 s window, and 10.5 is past its end at 10.4 and stays for the next pump.
  const PumpPlan pump = planPump(9, 10, 0.5, 0.4);
  EXPECT_EQ(pump.skip, 2);
  EXPECT_EQ(pump.beats, (std::vector<double>{10}));
  EXPECT_EQ(pump.nextFreeBeat, 10.5);
  // The skip count is capped, so a clock far ahead can't keep the pump counting for long.
  EXPECT_EQ(planPump(0, 1e9, 0.5, 0.4).skip, 4096);

  // Beats follow at 10.5 and 11. The one at 10.5 is only 0.03 s away, too close to start on, so 11
  // is taken: two beats after beat 3 of a four-beat bar is beat 1.
  const auto phase = nextBeatPhase(ChartBeatPhase{10.0, 3, 0.5, true}, 10.47, 4);
  ASSERT_TRUE(phase);
  EXPECT_DOUBLE_EQ(phase->at, 11.0);
  EXPECT_EQ(phase->startBeatInBar, 1);
  EXPECT_NEAR(phase->delaySec, 0.53, 1e-9);
  EXPECT_TRUE(phase->frameClock);
  // A beat length of zero, or no phase at all, gives no answer.
  EXPECT_FALSE(nextBeatPhase(ChartBeatPhase{10, 0, 0, false}, 10, 4));
  EXPECT_FALSE(nextBeatPhase(std::nullopt, 10, 4));

  saveChartResume({"chart://a", 7, "phone", 1000});
  EXPECT_EQ(takeChartResume("chart://a", "desktop", 2500), 7);
  EXPECT_FALSE(takeChartResume("chart://a", "desktop", 2500));  // taken once
  saveChartResume({"chart://a", 7, "phone", 1000});
  // The entry is 2001 old here and refused, while 1500 was accepted above.
  EXPECT_FALSE(takeChartResume("chart://a", "desktop", 3001));
  saveChartResume({"chart://a", 7, "phone", 1000});
  // The device that saved the position doesn't get it back, and its attempt uses the entry up: the
  // other device then finds nothing, though 500 is well within the time.
  EXPECT_FALSE(takeChartResume("chart://a", "phone", 1500));
  EXPECT_FALSE(takeChartResume("chart://a", "desktop", 1500));
}

namespace {

// A plan as text, every field of every note, hashed: one changed draw anywhere changes it.
std::uint32_t planHash(const ChorusPlan& plan) {
  // The fixed number of decimals keeps differences smaller than the format shows out of the hash.
  // The order of the notes counts as well.
  QString text;
  for (const PlannedNote& n : plan.events)
    text += QString::asprintf("%.6f %.6f %d %d %d %.4f\n", n.q, n.durQ, static_cast<int>(n.inst), n.note, n.vel, n.offMs);
  return hashSeed({text});
}

}  // namespace

TEST(ChartArranger, SeededChartsGiveTheirKnownNotes) {
  resetRegistry();
  // The hashes pin the sequence of random draws, so adding, removing or reordering a draw in the
  // planning changes them even if the music stays plausible. The cases vary style, seed, chorus,
  // repeats and meter.
  const struct {
    const char* music;
    const char* style;
    const char* seed;
    int chorus;
    std::uint32_t hash;
  } cases[] = {
      {"[C7 |F7 |C7 |C7 |F7 |F7 |C7 |C7 |G7 |F7 |C7 |G7 Z", "swing", "chart.txt|0", 1, 2384081605u},
      {"[C7 |F7 |C7 |C7 |F7 |F7 |C7 |C7 |G7 |F7 |C7 |G7 Z", "swing", "chart.txt|0", 3, 2289262500u},
      {"[C7 |F7 |C7 |C7 |F7 |F7 |C7 |C7 |G7 |F7 |C7 |G7 Z", "swing", "chart.txt|2", 1, 3882003049u},
      {"*A{C^7 |A-7 |D-7 |G7 }*B[E-7 A7 |D-7 G7 |C6 |C6 Z", "bossa", "aaba", 1, 268831423u},
      {"*A{C^7 |A-7 |D-7 |G7 }*B[E-7 A7 |D-7 G7 |C6 |C6 Z", "pop", "aaba", 2, 1237858511u},
      {"[T34D-7 |G7 |C^7 |C^7 Z", "swing", "waltz", 1, 1365201992u},
      {"[T78Eh7 |A7b9 |D-7 |D-7 Z", "bossa", "seven", 1, 2466516548u},
      {"[T12C/E |F |G7sus |C Z", "pop", "twelve", 4, 4033356338u},
  };
  for (const auto& c : cases) {
    const auto measures = tq::charts::cellsToMeasures(tq::charts::tokenizeIrealMusic(QLatin1String(c.music)));
    const ChorusPlan plan = planChorus(measures, *styleById(QLatin1String(c.style)), QLatin1String(c.seed), c.chorus, {});
    ASSERT_FALSE(plan.events.empty()) << c.music;
    // Planning twice tells two failures apart: if this line fails the plan isn't repeatable, and
    // if only the next one does it is repeatable but different from the stored one.
    EXPECT_EQ(planHash(plan), planHash(planChorus(measures, *styleById(QLatin1String(c.style)), QLatin1String(c.seed), c.chorus, {})));
    EXPECT_EQ(planHash(plan), c.hash) << c.style << " " << c.seed << " #" << c.chorus << " " << c.music;
  }
}
