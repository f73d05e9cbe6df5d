/*
 * Pins down the rules that turn stored JSON into usable values: section presets, session plan
 * blocks, custom block kinds, drag reordering and study levels. These are plain function calls
 * with no database behind them, so the tests share no state and can run in any order. The main
 * thing they separate is input that makes a parser give up from input that it repairs and keeps.
 * The preset tests build their input with one helper, which lays a small patch over a valid base.
 */
#include <gtest/gtest.h>

#include "db/plan_blocks.h"
#include "db/section_preset.h"
#include "db/study_levels.h"

namespace tq::db {
namespace {

// Merge-patch rules decide what a test really feeds in: objects merge key by key, arrays are
// replaced whole, and a null removes its key. So {"groove":null} tests a preset with no groove at
// all.
std::string preset(const std::string& patchJson) {
  tq::Json p = tq::Json::parse(R"({"v":1,"bpm":100,"beatsPerBar":4,"denominator":4,"subdivision":2,
    "accents":[3,1,1,1],"trainer":{"mode":"off"},"groove":{"enabled":false}})");
  p.merge_patch(tq::Json::parse(patchJson));
  return p.dump();
}

TEST(SectionPreset, RefusesWhatItCannotTrust) {
  const char* refused[] = {R"({"v":2})", R"({"accents":[1,1,1]})", R"({"trainer":{"mode":"wave"}})",
                           R"({"groove":null})", R"({"bpm":0})", R"({"beatsPerBar":0.5})"};
  // One fault per patch, so a failure names its rule. The base has 4 beats, which is why three
  // accents are too few.
  for (const char* patch : refused) EXPECT_FALSE(parseSectionPreset(preset(patch))) << patch;
  EXPECT_FALSE(parseSectionPreset(std::string("[1]")));
  EXPECT_FALSE(parseSectionPreset(std::string("not json")));
  EXPECT_FALSE(parseSectionPreset(std::nullopt));
}

TEST(SectionPreset, CleansWhatItKeeps) {
  // Out-of-range values are repaired: accents are rounded and held to 0..3, so 4 becomes 3, 1.6
  // becomes 2 and -1 becomes 0. Subdivision 5 falls back to 1, swing 1.4 is capped at 1, and the
  // absent subVolume and startBpm are filled in.
  auto p = parseSectionPreset(preset(R"({"subdivision":5,"swing":1.4,"groove":{"grooveId":7},"accents":[0,4,1.6,-1]})"));
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)["subdivision"], 1);
  EXPECT_EQ((*p)["swing"], 1);
  EXPECT_EQ((*p)["subVolume"], 0.5);
  EXPECT_EQ((*p)["groove"]["grooveId"], "rock");
  EXPECT_EQ((*p)["accents"], tq::Json::parse("[0,3,2,0]"));
  EXPECT_EQ((*p)["trainer"]["startBpm"], 100);
  // Five accents for four beats, one of them not a number, still parse; it is a list that is too
  // short that refuses the preset.
  EXPECT_TRUE(parseSectionPreset(preset(R"({"accents":["x",1,2,3,0]})")));
  // A step that is not a number becomes 0 and keeps its place in the lane, while a lane that is
  // not an array is dropped.
  auto lanes = parseSectionPreset(preset(R"({"groove":{"pattern":{"kick":[1,"a",null,0.5],"bad":3}}})"));
  EXPECT_EQ((*lanes)["groove"]["pattern"], tq::Json::parse(R"({"kick":[1,0,0,0.5]})"));
}

TEST(SectionPreset, DescribesItsLine) {
  // Seven beats need seven accents here, because the patch replaces the base's list of four and a
  // shorter one would be refused.
  auto p = parseSectionPreset(preset(R"({"beatsPerBar":7,"denominator":8,"accents":[1,1,1,1,1,1,1],"subdivision":2,
    "swing":0.25,"groove":{"enabled":true},"trainer":{"mode":"step","startBpm":80,"rampTargetBpm":120,"stepBpm":5,"everyBars":4}})"));
  ASSERT_TRUE(p);
  PresetSummary s = describeSectionPreset(*p);
  EXPECT_EQ(s.line, "7/8 · Sixteenths · Swing 25% · Drums");
  EXPECT_EQ(s.trainer.value_or(""), "Trainer 80 → 120, +5 every 4 bars");
}

TEST(PlanBlocks, ParseWholeOrNothing) {
  std::string many = "[";
  // 41 blocks is one over the limit. Reading refuses the whole list, while writing cuts it to the
  // first 40.
  for (int i = 0; i < 41; ++i) many += std::string(i ? "," : "") + R"({"kind":"warmup","minutes":5})";
  many += "]";
  EXPECT_TRUE(parseSessionPlanBlocks(many).empty());
  Blocks fortyOne = tq::Json::parse(many).get<Blocks>();
  EXPECT_EQ(tq::Json::parse(serializeSessionPlanBlocks(fortyOne)).size(), 40u);
  EXPECT_TRUE(parseSessionPlanBlocks(std::string(R"([{"pieceId":12,"minutes":5}])")).empty());
  // Minutes are held to 1..240, so 0.4 becomes 1 and 500 becomes 240. A missing pieceId becomes
  // null and an unknown key survives, whereas a numeric pieceId above emptied the whole list.
  Blocks b = parseSessionPlanBlocks(std::string(R"([{"minutes":0.4,"x":"kept"},{"minutes":500,"pieceId":"p"}])"));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0]["minutes"], 1);
  EXPECT_TRUE(b[0]["pieceId"].is_null());
  EXPECT_EQ(b[0]["x"], "kept");
  EXPECT_EQ(b[1]["minutes"], 240);
}

TEST(PlanBlocks, KindsAndHeadlines) {
  auto j = [](const char* s) { return tq::Json::parse(s); };
  EXPECT_EQ(blockHeadline(j(R"({"kind":"custom","label":"Free exercise"})"), ""), "Free exercise");
  EXPECT_EQ(blockHeadline(j(R"({"kind":"warmup","label":"Scales"})"), ""), "Warm up · Scales");
  EXPECT_EQ(blockHeadline(j(R"({"kind":"song","pieceId":"p"})"), "Autumn"), "Song · Autumn");
  // The pieceId outweighs the stored kind: "song" without one reads as custom, and a block with
  // one but no kind reads as a song.
  EXPECT_EQ(blockKind(j(R"({"kind":"song"})")), "custom");
  EXPECT_EQ(blockKind(j(R"({"pieceId":"p"})")), "song");
}

TEST(PlanBlocks, CustomKinds) {
  QStringList kinds = {"Scales"};
  EXPECT_EQ(addCustomBlockKind(kinds, "scales"), kinds);
  QStringList full;
  for (int i = 0; i < 24; ++i) full << QString("k%1").arg(i);
  EXPECT_EQ(addCustomBlockKind(full, "extra").size(), 24);
  // Entries are trimmed first, then blanks, non-strings and repeats that differ only in case are
  // dropped, so "A" yields to the earlier "a".
  EXPECT_EQ(parseCustomBlockKinds(QString(R"(["  a ", "", "A", 3, "b"])")), (QStringList{"a", "b"}));
  EXPECT_TRUE(parseCustomBlockKinds(QString("{}")).isEmpty());
  EXPECT_EQ(removeCustomBlockKind({"Scales", "Etudes"}, " SCALES "), QStringList{"Etudes"});
  EXPECT_EQ(serializeCustomBlockKinds({"Scales", "Etudes"}), R"(["Scales","Etudes"])");
}

TEST(PlanBlocks, DragPassesBlocksByHalfTheirHeight) {
  Blocks blocks = {tq::Json("a"), tq::Json("b"), tq::Json("c")};
  // Moving from 100 to 135 is 35, more than half of the next block's 60, so the two swap. The base
  // grows by that 60 to 160, which leaves an offset of 135 - 160 = -25, and the heights swap along
  // with the blocks.
  DragState s = dragReorder(blocks, {40, 60, 40}, 0, 100, 135, 50);
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(s.offset, -25);
  EXPECT_EQ(s.base, 160);
  EXPECT_EQ(s.blocks[1], "a");
  EXPECT_EQ(s.heights, (std::vector<double>{60, 40, 40}));
  // A jump of 200 clears both remaining blocks in one call, so the reorder cannot stop after a
  // single swap.
  DragState fast = dragReorder(blocks, {40, 60, 40}, 0, 0, 200, 50);
  EXPECT_EQ(fast.index, 2);
  EXPECT_EQ(moveBlock(blocks, 0, 9), blocks);
}

TEST(StudyLevels, MapBothWays) {
  EXPECT_EQ(levelToPhase(3), "memorization");
  EXPECT_EQ(levelToPhase(4), "speeding-up");
  EXPECT_EQ(levelToPhase(8), "refinement");
  EXPECT_EQ(levelToPhase(9), "review");
  // A null level is derived from the phase. Refinement gives 7 although level 8 maps to it as
  // well, so going from level to phase and back can lose a step.
  EXPECT_EQ(effectiveLevel(tq::Json::parse(R"({"studyLevel":null,"phase":"refinement"})")), 7);
  EXPECT_EQ(effectiveLevel(tq::Json::parse(R"({"studyLevel":12,"phase":"review"})")), 10);
  EXPECT_EQ(phaseToLevel("whatever"), 0);
}

}  // namespace
}  // namespace tq::db
