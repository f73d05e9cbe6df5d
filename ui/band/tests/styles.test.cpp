/*
 * Pins the style table, the chart-text and stored-id lookups, the swing and meter rules, the A/B
 * slot choice and the seeded random source to fixed values. Each test calls the band functions
 * directly and shares no state with the others, so they can run in any order. The loops over case
 * tables stream the input text or meter into the failure message, which tells which row broke.
 */
#include "band/styles.h"

#include <gtest/gtest.h>

#include "band/random.h"

using namespace tq::band;

TEST(Styles, TheTableInItsOrderWithItsMixAndPicker) {
  QStringList ids;
  for (const Style& s : STYLES()) ids << s.id;
  // Joining the ids checks order, spelling and count in one comparison, so adding or moving a
  // style means updating this string.
  EXPECT_EQ(ids.join(u' '), "swing bossa pop shuffle rock128 soul funk_pocket funk_tight rnb_smooth rnb_classic reggae latin");
  const Style* swing = styleById("swing");
  ASSERT_NE(swing, nullptr);
  EXPECT_EQ(swing->bass, BassKind::walking);
  EXPECT_STREQ(styleById("funk_pocket")->label, "Funk · Pocket");
  EXPECT_EQ(styleById("bossa")->cycleBeats, 8);
  EXPECT_EQ(styleById("soul")->forcedSwing->unit, SwingUnit::sixteenth);
  EXPECT_EQ(styleById("funk_pocket")->slotDrumsB->remap.at(51), 42);
  EXPECT_EQ(styleById("nope"), nullptr);
  EXPECT_DOUBLE_EQ(STYLE_MIX("latin").drums, 1.76);
  EXPECT_DOUBLE_EQ(STYLE_MIX("soul").piano, 0.342);

  QStringList picker;
  for (const PickerEntry& e : STYLE_PICKER()) picker << e.id;
  // The twelve table styles become ten entries: the two funk and two R&B styles each fold into one
  // entry, whose id is the group name.
  EXPECT_EQ(picker.join(u' '), "pop swing bossa shuffle rock128 soul Funk R&B reggae latin");
  ASSERT_NE(styleGroupOf("funk_pocket"), nullptr);
  EXPECT_STREQ(styleGroupOf("funk_pocket")->defaultId, "funk_tight");
  EXPECT_STREQ(styleGroupOf("rnb_smooth")->group, "R&B");
  EXPECT_EQ(styleGroupOf("swing"), nullptr);
}

TEST(Styles, ChartStyleTextsAndStoredIds) {
  // Mixed texts fix the precedence: "Samba Funk" must land on latin and "Soul Funk" on soul, not
  // on a funk style. Empty text falls back to swing.
  const struct {
    const char* text;
    const char* id;
  } texts[] = {
      {"Samba Funk", "latin"},   {"Even 8ths", "pop"},        {"", "swing"},           {"Medium Swing", "swing"},
      {"Shuffle swing", "shuffle"}, {"Bossa Nova", "bossa"},  {"Latin", "latin"},      {"Rock 12/8", "rock128"},
      {"Slow Rock", "funk_pocket"}, {"Smooth R&B", "rnb_smooth"}, {"Bluegrass", "pop"}, {"Soul Funk", "soul"},
      {"Disco", "funk_tight"},   {"Reggae", "reggae"},        {"R'n'B", "rnb_classic"}, {"Pop", "pop"},
      {"Ballad", "swing"},
  };
  for (const auto& c : texts) EXPECT_EQ(styleIdFromChartStyle(c.text), c.id) << c.text;

  // Unlike chart texts, an empty or unknown stored id gives no style at all, so the caller can
  // tell it from a real choice.
  const struct {
    const char* stored;
    std::optional<QString> id;
  } stored[] = {
      {"", std::nullopt}, {"reggae", "reggae"}, {"smooth", "rnb_smooth"}, {"slowrock", "funk_pocket"},
      {"ballad", "swing"}, {"pop_8ths", "pop"}, {"polka", std::nullopt},
  };
  for (const auto& c : stored) EXPECT_EQ(migrateStyleId(c.stored), c.id) << c.stored;
}

TEST(Styles, SwingEasesWithTempoAndTernaryStylesNeedTernaryMeters) {
  const Style& swing = *styleById("swing");
  EXPECT_DOUBLE_EQ(swingRatioForBpm(swing, 120), 0.72);
  EXPECT_DOUBLE_EQ(swingRatioForBpm(swing, 200), 0.67);
  EXPECT_DOUBLE_EQ(swingRatioForBpm(swing, 300), 0.62);
  // Shuffle keeps its two-thirds ratio at 300, where swing has dropped from 0.72 to 0.62.
  EXPECT_DOUBLE_EQ(swingRatioForBpm(*styleById("shuffle"), 300), 2.0 / 3.0);

  // Grouping can overrule the meter: plain 6/8 fits swing, but 6/8 grouped 2+2+2 does not fit
  // shuffle. No style at all fits even 7/8.
  const struct {
    std::optional<QString> style;
    const char* meter;
    std::optional<tq::charts::Grouping> grouping;
    bool fits;
  } cases[] = {
      {"swing", "4/4", std::nullopt, true},  {"swing", "5/4", std::nullopt, true},
      {"swing", "6/8", std::nullopt, true},  {"rock128", "12/8", std::nullopt, true},
      {"swing", "7/8", std::nullopt, false}, {"shuffle", "6/8", tq::charts::Grouping{2, 2, 2}, false},
      {"bossa", "7/8", std::nullopt, true},  {std::nullopt, "7/8", std::nullopt, true},
  };
  for (const auto& c : cases) EXPECT_EQ(styleFitsMeter(c.style, c.meter, c.grouping), c.fits) << c.meter;
}

TEST(Styles, SlotsFollowTheLastChorusAndBSections) {
  EXPECT_EQ(defaultSubstyle({}), u'A');
  EXPECT_EQ(defaultSubstyle({.section = QStringLiteral("b2")}), u'B');
  EXPECT_EQ(defaultSubstyle({.chorus = 3, .chorusCount = 3}), u'B');
  // A single chorus is also the last one, yet it stays on A.
  EXPECT_EQ(defaultSubstyle({.chorus = 1, .chorusCount = 1}), u'A');
  // Reggae's own rule answers A although both the B section and the last chorus would give B by
  // default.
  EXPECT_EQ(styleById("reggae")->substyle({.section = QStringLiteral("B"), .chorus = 2, .chorusCount = 2}), u'A');
}

TEST(BandRandom, PublishedHashAndGeneratorValues) {
  // These are the 32-bit FNV-1a values, so a single part must be hashed without any separator
  // added; an empty part leaves the starting value.
  EXPECT_EQ(hashSeed({""}), 0x811C9DC5u);
  EXPECT_EQ(hashSeed({"a"}), 0xE40C292Cu);
  EXPECT_EQ(hashSeed({"foobar"}), 0xBF9CF968u);
  EXPECT_NE(hashSeed({"ab", "c"}), hashSeed({"a", "bc"}));  // the parts stay apart
  // One generator is called three times, so the values also fix how its state advances.
  Mulberry32 one(1);
  EXPECT_DOUBLE_EQ(one(), 0.6270739405881613);
  EXPECT_DOUBLE_EQ(one(), 0.002735721180215478);
  EXPECT_DOUBLE_EQ(one(), 0.5274470399599522);
  Mulberry32 beef(0xdeadbeef);
  EXPECT_DOUBLE_EQ(beef(), 0.9413696140982211);
}
