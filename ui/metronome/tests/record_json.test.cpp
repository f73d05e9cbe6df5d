/*
 * Checks both directions between a metronome record and its JSON. One test writes a full record,
 * merges it into a default one and compares the two written texts; the other merges a deliberately
 * bad patch and looks at what each field kept.
 */
#include "metronome/record_json.h"

#include <gtest/gtest.h>

namespace tq::metronome {
namespace {

TEST(RecordJson, AWholeRecordReadsBackUnchanged) {
  rhythm::MetronomeConfig m;
  m.bpm = 97.5;
  m.beatsPerBar = 7;
  m.denominator = 8;
  m.accents = {3, 1, 2, 1, 2, 1, 0};
  m.soundId = "custom";
  m.customSoundPath = "clicks/click-17.wav";
  m.customSoundName = "Snap";
  m.swingUnit = rhythm::SwingUnit::sixteenth;
  m.countInMode = rhythm::CountInMode::sticks;
  m.countInPlacement = rhythm::CountInPlacement::lastBar;
  m.trainer.mode = rhythm::TrainerMode::ramp;
  m.trainer.loop = true;
  m.groove.enabled = true;
  m.groove.grooveId = "g-7";
  m.groove.pattern = {{"kick", {1, 0, 0.7}}, {"hihat", {0.35, 0, 1}}};
  m.groove.base = rhythm::DrawnGroove{{{"kick", {1, 0}}}, 3, 4, 2};
  rhythm::MetronomeConfig back;
  mergeRecord(back, recordJson(m));
  EXPECT_EQ(toJsJson(recordJson(back)), toJsJson(recordJson(m)));
  // Lanes are written kick, snare, hi-hat whatever the map's order.
  EXPECT_EQ(toJsJson(patternJson(m.groove.pattern)), R"({"kick":[1,0,0.7],"hihat":[0.35,0,1]})");
}

TEST(RecordJson, PatchesSkipWrongTypesAndNullRemovesOnlyOptionalFields) {
  rhythm::MetronomeConfig m;
  m.customSoundPath = "clicks/a.wav";
  m.groove.base = rhythm::DrawnGroove{};
  // Fields are merged one by one: everyBars becomes 2 although the mode beside it is refused. Null
  // clears customSoundPath and base, which may be absent, but leaves subdivision at 1.
  mergeRecord(m, Json::parse(R"({"bpm":"fast","subdivision":null,"soundId":7,"trainer":{"mode":"sideways","everyBars":2},
                               "customSoundPath":null,"groove":{"base":null,"pattern":{"kick":["x"]},"volume":0.4}})"));
  EXPECT_EQ(m.bpm, 120);
  EXPECT_EQ(m.subdivision, 1);
  EXPECT_EQ(m.soundId, "click");
  EXPECT_EQ(m.trainer.mode, rhythm::TrainerMode::off);
  EXPECT_EQ(m.trainer.everyBars, 2);
  EXPECT_FALSE(m.customSoundPath);
  EXPECT_FALSE(m.groove.base);
  EXPECT_TRUE(m.groove.pattern.empty());
  EXPECT_EQ(m.groove.volume, 0.4);
  // A null counts as absent here, so callers can ask patchHas whether a patch really carries a
  // value.
  EXPECT_FALSE(patchHas(Json::parse(R"({"bpm":null})"), "bpm"));
}

}  // namespace
}  // namespace tq::metronome
