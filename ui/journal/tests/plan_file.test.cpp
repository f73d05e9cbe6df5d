#include "journal/plan_file.h"

#include <gtest/gtest.h>

#include "db/plan_blocks.h"
#include "db_testing/test_database.h"
#include "fixture.h"

namespace tq::journal {
namespace {

std::string planText(const tq::Json& blocks, const tq::Json& name = "Week") {
  return tq::Json{{"format", "tq-plan"}, {"schemaVersion", 1}, {"exportedAt", 5}, {"plan", {{"name", name}, {"blocks", blocks}}}}
      .dump();
}

tq::Json block(double minutes) { return {{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"minutes", minutes}}; }

TEST(PlanFile, RefusesWhatIsNotAValidPlanWithTheFirstReason) {
  tq::Json many = tq::Json::array();
  for (int i = 0; i < 41; ++i) many.push_back(block(5));
  struct Case {
    std::string text;
    PlanFileError reason;
  } cases[] = {
      {"not json", PlanFileError::notPlan},
      {"[1]", PlanFileError::notPlan},
      {"null", PlanFileError::notPlan},
      {R"({"format":"tq-plan2","schemaVersion":1})", PlanFileError::notPlan},
      {"\xEF\xBB\xBF" + planText(tq::Json::array()), PlanFileError::notPlan},
      {R"({"format":"tq-plan","schemaVersion":"1","plan":{}})", PlanFileError::malformed},
      {R"({"format":"tq-plan","schemaVersion":1,"plan":[]})", PlanFileError::malformed},
      {planText(tq::Json::array(), "   "), PlanFileError::malformed},
      {planText(tq::Json::object()), PlanFileError::malformed},
      {planText(many), PlanFileError::malformed},
      {planText({nullptr}), PlanFileError::malformed},
      {planText({{{"kind", "song"}, {"minutes", "10"}}}), PlanFileError::malformed},
  };
  for (const auto& c : cases) {
    const auto r = parsePlanFile(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.reason, c.reason) << c.text;
  }
}

TEST(PlanFile, NewerVersionCarriesTheVersionFoundAndOlderOnesAreRead) {
  auto newer = parsePlanFile(R"({"format":"tq-plan","schemaVersion":2,"plan":{"name":"x","blocks":[]}})");
  ASSERT_FALSE(newer.ok);
  EXPECT_EQ(newer.reason, PlanFileError::newerVersion);
  EXPECT_EQ(newer.foundVersion, 2);
  for (const char* v : {"0.5", "0", "-3", "1"}) {
    const std::string text = std::string(R"({"format":"tq-plan","schemaVersion":)") + v + R"(,"plan":{"name":"x","blocks":[]}})";
    EXPECT_TRUE(parsePlanFile(text).ok) << v;
  }
}

TEST(PlanFile, ReadingClampsMinutesCutsTheNameAndKeepsUnknownFields) {
  const QString longName(100, u'n');
  tq::Json b = block(0);
  b["extra"] = {1, 2};
  auto r = parsePlanText(planText({b, block(300), block(12.6)}, ("  " + longName + " ").toStdString()), "w.tqplan");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.fileName, "w.tqplan");
  const auto& blocks = r.file["plan"]["blocks"];
  EXPECT_EQ(blocks[0]["minutes"], 1);
  EXPECT_EQ(blocks[1]["minutes"], 240);
  EXPECT_EQ(blocks[2]["minutes"], 13);
  EXPECT_EQ(blocks[0]["extra"], (tq::Json{1, 2}));
  EXPECT_EQ(r.file["plan"]["name"], longName.left(80).toStdString());
  EXPECT_EQ(parsePlanFile(R"({"format":"tq-plan","schemaVersion":1,"exportedAt":"x","plan":{"name":"x","blocks":[]}})")
                .file["exportedAt"],
            0);
}

TEST(PlanFile, ExportWritesTitlesNotIdsAndAtMostFortyBlocks) {
  std::vector<tq::Json> blocks;
  blocks.push_back({{"kind", "song"}, {"label", nullptr}, {"note", "slow"}, {"pieceId", "p1"}, {"sectionId", "s1"}, {"minutes", 12.4}});
  blocks.push_back({{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"pieceId", nullptr}, {"minutes", 5}});
  for (int i = 0; i < 43; ++i) blocks.push_back(block(5));
  PlanExport plan{"  ", blocks,
                  [](const std::string& id) { return id == "p1" ? std::optional<QString>(" Blue Bossa ") : std::nullopt; },
                  [](const std::string& id) { return id == "s1" ? std::optional<QString>("Bridge") : std::nullopt; },
                  1234, "1.2.0"};
  const PlanFile file = buildPlanFile(plan);
  EXPECT_EQ(file["plan"]["blocks"].size(), 40u);
  EXPECT_EQ(file["plan"]["name"], "Session plan");
  const std::string head =
      "{\n  \"format\": \"tq-plan\",\n  \"schemaVersion\": 1,\n  \"exportedAt\": 1234,\n  \"app\": \"1.2.0\",\n"
      "  \"plan\": {\n    \"name\": \"Session plan\",\n    \"blocks\": [\n      {\n        \"kind\": \"song\",\n"
      "        \"label\": null,\n        \"note\": \"slow\",\n        \"minutes\": 12,\n";
  EXPECT_EQ(serializePlanFile(file).substr(0, head.size()), head);
  EXPECT_EQ(file["plan"]["blocks"][0]["song"], "Blue Bossa");
  EXPECT_EQ(file["plan"]["blocks"][0]["section"], "Bridge");
  EXPECT_FALSE(file["plan"]["blocks"][1].contains("song"));
  EXPECT_FALSE(file["plan"]["blocks"][1].contains("pieceId"));
  EXPECT_NE(serializePlanFile(file).back(), '\n');
  // What it writes it reads back.
  EXPECT_TRUE(parsePlanFile(serializePlanFile(file)).ok);
}

TEST(PlanFile, MappingKeepsMissingSongsAsLabelledFreeBlocks) {
  tq::Json blocks = {
      {{"kind", "song"}, {"label", nullptr}, {"note", "  "}, {"minutes", 10}, {"song", "Ghost"}},
      {{"kind", "song"}, {"label", "Mine"}, {"note", nullptr}, {"minutes", 10}, {"song", "Ghost"}},
      {{"kind", 7}, {"label", nullptr}, {"note", "n"}, {"minutes", 10}, {"song", "Known"}, {"section", "Intro"}},
      {{"kind", "song"}, {"minutes", 10}, {"song", "Known"}, {"section", "Outro"}},
  };
  auto r = parsePlanFile(planText(blocks));
  ASSERT_TRUE(r.ok);
  auto m = planFileToBlocks(
      r.file, [](const QString& s) { return s == "Known" ? std::optional<std::string>("p1") : std::nullopt; },
      [](const std::string& p, const QString& s) {
        return p == "p1" && s == "Intro" ? std::optional<std::string>("s1") : std::nullopt;
      });
  EXPECT_EQ(m.name, "Week");
  EXPECT_EQ(m.missingSongs, QStringList{"Ghost"});
  EXPECT_EQ(m.matchedSongs, 2);
  ASSERT_EQ(m.blocks.size(), 4u);
  EXPECT_EQ(m.blocks[0]["label"], "Ghost");
  EXPECT_EQ(m.blocks[0]["pieceId"], nullptr);
  EXPECT_EQ(m.blocks[0]["note"], nullptr);
  EXPECT_EQ(db::blockKind(m.blocks[0]), "custom");
  EXPECT_EQ(m.blocks[1]["label"], "Mine");
  EXPECT_EQ(m.blocks[2]["pieceId"], "p1");
  EXPECT_EQ(m.blocks[2]["sectionId"], "s1");
  EXPECT_FALSE(m.blocks[2].contains("kind"));
  EXPECT_FALSE(m.blocks[2].contains("song"));
  EXPECT_EQ(m.blocks[3]["pieceId"], "p1");
  EXPECT_EQ(m.blocks[3]["sectionId"], nullptr);
}

TEST(PlanFile, FileNamesAndUniqueNames) {
  EXPECT_EQ(planFileName("a/b:c?d"), "a b c d.tqplan");
  EXPECT_EQ(planFileName("..hidden  plan"), "hidden plan.tqplan");
  EXPECT_EQ(planFileName(""), "Session plan.tqplan");
  EXPECT_EQ(planFileName(QString(70, u'x')), QString(60, u'x') + ".tqplan");
  EXPECT_EQ(uniquePlanName("Warm-up", {"warm-up ", "Warm-up (imported)"}), "Warm-up (imported) 2");
  EXPECT_EQ(uniquePlanName("Fresh", {"warm-up"}), "Fresh");
  EXPECT_TRUE(isPlanFileName("C:\\Users\\u\\WEEK.TQPLAN"));
  EXPECT_TRUE(isPlanFileName("week.tqplan?x=1"));
  EXPECT_FALSE(isPlanFileName("week.tqplan.json"));
  EXPECT_EQ(planFileNameFromPath("file:///home/u/My%20Week.tqplan?v=2"), "My Week.tqplan");
  EXPECT_EQ(planFileNameFromPath("C:\\a\\100%.tqplan"), "100%.tqplan");
  EXPECT_EQ(planFileNameFromPath("/home/u/"), "plan.tqplan");
}

struct ImportFixture : ::testing::Test {
  void SetUp() override { test::ensureApp(); }
  db::testing::TestDatabase t{"plan-import"};
};

TEST_F(ImportFixture, ImportLooksSongsUpByNameAndCreatesAUniquelyNamedPlan) {
  auto& repo = *t.repo;
  const auto first = repo.createPiece({QString("Autumn Leaves"), {}, {}, {}});
  t.clock.advance(1000);
  (void)repo.createPiece({QString("autumn leaves"), {}, {}, {}});
  const auto section = repo.createPieceSection(first, "Bridge");
  (void)repo.createSessionPlan(QString("Week"));
  tq::Json blocks = {
      {{"kind", "song"}, {"label", nullptr}, {"note", nullptr}, {"minutes", 20}, {"song", " AUTUMN leaves"}, {"section", "bridge"}},
      {{"kind", "song"}, {"label", nullptr}, {"note", nullptr}, {"minutes", 10}, {"song", "Nowhere"}},
  };
  auto r = parsePlanFile(planText(blocks));
  ASSERT_TRUE(r.ok);
  const auto m = importPlanFile(repo, r.file);
  EXPECT_EQ(m.name, "Week (imported)");
  EXPECT_EQ(m.missingSongs, QStringList{"Nowhere"});
  const auto plan = repo.getSessionPlan(m.planId);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->name, "Week (imported)");
  ASSERT_EQ(plan->blocks.size(), 2u);
  EXPECT_EQ(plan->blocks[0]["pieceId"], first);
  EXPECT_EQ(plan->blocks[0]["sectionId"], *section);
  EXPECT_EQ(plan->blocks[1]["label"], "Nowhere");
  EXPECT_EQ(plan->blocks[1]["pieceId"], nullptr);
  EXPECT_EQ(existingPlanNames(*t.database).size(), 2);
}

}  // namespace
}  // namespace tq::journal
