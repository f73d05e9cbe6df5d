/*
 * Checks the functions behind the plan editor: how a block is presented, when its name follows its
 * kind, what the sheet saves, and how minutes and the summary are worked out. They take plain JSON
 * blocks and the time as an argument, so no database or clock is needed. Expected texts and limits
 * are spelled out, so a change of wording or range shows up here.
 */
#include "journal/plan_editor.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tq::journal {
namespace {

TEST(PlanEditor, BlocksArePresentedByTheirKindSongAndLabel) {
  struct Case {
    tq::Json block;
    std::optional<QString> song, section;
    QString title, subtitle, icon;
  } cases[] = {
      {{{"kind", "song"}, {"pieceId", "p"}}, QStringLiteral("Nardis"), QStringLiteral("Bridge"), "Nardis", "Song \u00b7 Bridge", "note"},
      {{{"kind", "song"}, {"pieceId", "p"}}, QStringLiteral("Nardis"), std::nullopt, "Nardis", "Song \u00b7 Whole song", "note"},
      {{{"kind", "song"}, {"pieceId", "gone"}}, std::nullopt, std::nullopt, "Deleted song", "Song \u00b7 Whole song", "note"},
      {{{"kind", "warmup"}, {"pieceId", nullptr}}, {}, {}, "Warm up", "Free exercise", "flame"},
      {{{"kind", "warmup"}, {"label", "Warm up"}}, {}, {}, "Warm up", "Free exercise", "flame"},
      {{{"kind", "technique"}, {"label", "Scales"}}, {}, {}, "Scales", "Technique", "target"},
      {{{"kind", "custom"}, {"label", "Etudes"}}, {}, {}, "Etudes", "Free exercise", "pencil"},
      {{{"kind", "improvisation"}}, {}, {}, "Improvisation", "Free exercise", "squiggle"},
  };
  for (const auto& c : cases) {
    const BlockPresentation p = presentBlock(c.block, c.song, c.section);
    EXPECT_EQ(p.title, c.title) << c.block.dump();
    EXPECT_EQ(p.subtitle, c.subtitle) << c.block.dump();
    EXPECT_EQ(p.icon, c.icon) << c.block.dump();
  }
}

TEST(PlanEditor, ChoosingAKindRenamesOnlyANameTheKindsGave) {
  // "Warm up" is a name a kind gives, so it follows the new kind, as an empty name does; "Scales"
  // is no kind's name and stays.
  EXPECT_EQ(nameAfterKind("Warm up", "technique"), "Technique");
  EXPECT_EQ(nameAfterKind("", "sightreading"), "Sight reading");
  EXPECT_EQ(nameAfterKind("Scales", "technique"), "Scales");
  EXPECT_EQ(nameAfterKind("Scales", "song"), "Scales");
}

TEST(PlanEditor, TheSheetSavesTheFieldsOfItsKind) {
  BlockSheetFields user{"custom", "  Etudes  ", std::nullopt, std::nullopt, 0, QString(300, 'n')};
  // A custom block has no song, so the old pieceId and sectionId become null; 0 minutes rises to 1
  // and the 300-character note is cut to 240.
  const tq::Json custom = blockFromSheet({{"extra", 1}, {"pieceId", "old"}, {"sectionId", "s"}}, user);
  EXPECT_EQ(custom["kind"], "custom");
  EXPECT_EQ(custom["label"], "Etudes");
  EXPECT_TRUE(custom["pieceId"].is_null());
  EXPECT_TRUE(custom["sectionId"].is_null());
  EXPECT_EQ(custom["minutes"], 1);
  EXPECT_EQ(custom["note"].get<std::string>().size(), 240u);
  EXPECT_EQ(custom["extra"], 1);  // what the sheet does not edit passes through

  BlockSheetFields song{"song", "kept?", std::string("p"), std::string("s"), 999, "  "};
  // A song block drops its label, a note of spaces becomes null, and 999 minutes falls to 240.
  const tq::Json s = blockFromSheet(tq::Json::object(), song);
  EXPECT_EQ(s["pieceId"], "p");
  EXPECT_EQ(s["sectionId"], "s");
  EXPECT_TRUE(s["label"].is_null());
  EXPECT_TRUE(s["note"].is_null());
  EXPECT_EQ(s["minutes"], 240);
}

TEST(PlanEditor, TheRunningViewCountsTheBlockLeftRoundedUpAndTheBlocksAfterIt) {
  const std::vector<tq::Json> blocks = {{{"minutes", 10}}, {{"minutes", 15}}, {{"minutes", 20}}};
  // 190 s round up to 4 minutes, plus the 20-minute block after index 1.
  EXPECT_EQ(runMinutesLeft(3 * 60 + 10, blocks, 1), 24);  // of 45
  EXPECT_EQ(runMinutesLeft(0, blocks, 2), 0);
  // One second still counts as a minute: 1 + 15 + 20.
  EXPECT_EQ(runMinutesLeft(1, blocks, 0), 36);
}

TEST(PlanEditor, TheSummaryNamesTheLastRunDay) {
  const std::int64_t now = QDateTime(QDate(2026, 3, 12), QTime(20, 0)).toMSecsSinceEpoch();
  // Minutes are clamped to 1..240 per block before adding: 1 + 240 = 241.
  const std::vector<tq::Json> blocks = {{{"minutes", 0}}, {{"minutes", 500}}};
  EXPECT_EQ(planSummary(blocks, std::nullopt, now), "2 blocks \u00b7 241 min");
  EXPECT_EQ(planSummary(blocks, now - 3'600'000, now), "2 blocks \u00b7 241 min \u00b7 last run today");
  EXPECT_EQ(planSummary({}, now - 86'400'000, now), "0 blocks \u00b7 0 min \u00b7 last run yesterday");
}

}  // namespace
}  // namespace tq::journal
