/*
 * Takes session plans out to files and back: building and serializing a plan, parsing and clamping
 * one, mapping song titles to ids, and importing the result into a database. The first tests call
 * the functions on literal JSON with lookups passed as lambdas. ImportFixture adds a test database
 * for the import, and PlanFiles adds real file access in a temporary folder with scripted dialogs.
 * Blocks refer to songs by id in the database but by title in a file, so export and import each
 * need a lookup.
 */
#include "journal/plan_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>

#include "db/plan_blocks.h"
#include "foundation/local_host_files.h"
#include "db_testing/test_database.h"
#include "fixture.h"

namespace tq::journal {
namespace {

// Both arguments are JSON values rather than strings and lists, so a test can put the wrong type
// in either place.
std::string planText(const tq::Json& blocks, const tq::Json& name = "Week") {
  return tq::Json{{"format", "tq-plan"}, {"schemaVersion", 1}, {"exportedAt", 5}, {"plan", {{"name", name}, {"blocks", blocks}}}}
      .dump();
}

// Minutes are a double so that fractions and values out of range can be passed in and their
// rounding and clamping observed.
tq::Json block(double minutes) { return {{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"minutes", minutes}}; }

TEST(PlanFile, RefusesWhatIsNotAValidPlanWithTheFirstReason) {
  tq::Json many = tq::Json::array();
  // 41 blocks is one more than the 40 an export writes; reading refuses such a file as malformed
  // instead of cutting it.
  for (int i = 0; i < 41; ++i) many.push_back(block(5));
  // The reason depends on how far the text gets. Text that is not a JSON object with the exact
  // format name is notPlan; once the format matches, a wrong type, a blank name or a bad block is
  // malformed. The row with a byte order mark holds an otherwise valid plan, so the mark alone
  // makes it notPlan.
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
  // The version found is returned with the error, so a caller can name it.
  EXPECT_EQ(newer.foundVersion, 2);
  // Any number up to 1 is read as the current format, even a fraction or a negative one; the
  // version "1" as a string, in the test above, is malformed.
  for (const char* v : {"0.5", "0", "-3", "1"}) {
    const std::string text = std::string(R"({"format":"tq-plan","schemaVersion":)") + v + R"(,"plan":{"name":"x","blocks":[]}})";
    EXPECT_TRUE(parsePlanFile(text).ok) << v;
  }
}

TEST(PlanFile, ReadingClampsMinutesCutsTheNameAndKeepsUnknownFields) {
  const QString longName(100, u'n');
  tq::Json b = block(0);
  b["extra"] = {1, 2};
  // The name is trimmed before it is cut to 80 characters. Cutting first would spend two of the 80
  // on the leading spaces and leave 78 letters. Minutes are rounded and clamped to 1..240: 0 gives
  // 1, 300 gives 240, 12.6 gives 13.
  auto r = parsePlanText(planText({b, block(300), block(12.6)}, ("  " + longName + " ").toStdString()), "w.tqplan");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.fileName, "w.tqplan");
  const auto& blocks = r.file["plan"]["blocks"];
  EXPECT_EQ(blocks[0]["minutes"], 1);
  EXPECT_EQ(blocks[1]["minutes"], 240);
  EXPECT_EQ(blocks[2]["minutes"], 13);
  EXPECT_EQ(blocks[0]["extra"], (tq::Json{1, 2}));
  EXPECT_EQ(r.file["plan"]["name"], longName.left(80).toStdString());
  // An exportedAt that is not a number is read as 0 and does not make the file invalid.
  EXPECT_EQ(parsePlanFile(R"({"format":"tq-plan","schemaVersion":1,"exportedAt":"x","plan":{"name":"x","blocks":[]}})")
                .file["exportedAt"],
            0);
}

TEST(PlanFile, ExportWritesTitlesNotIdsAndAtMostFortyBlocks) {
  std::vector<tq::Json> blocks;
  blocks.push_back({{"kind", "song"}, {"label", nullptr}, {"note", "slow"}, {"pieceId", "p1"}, {"sectionId", "s1"}, {"minutes", 12.4}});
  blocks.push_back({{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"pieceId", nullptr}, {"minutes", 5}});
  // 2 + 43 = 45 blocks, of which the export keeps the first 40.
  for (int i = 0; i < 43; ++i) blocks.push_back(block(5));
  // The blank name falls back to "Session plan", and the title found for p1 has spaces around it
  // that must not reach the file.
  PlanExport plan{"  ", blocks,
                  [](const std::string& id) { return id == "p1" ? std::optional<QString>(" Blue Bossa ") : std::nullopt; },
                  [](const std::string& id) { return id == "s1" ? std::optional<QString>("Bridge") : std::nullopt; },
                  1234, "1.2.0"};
  const PlanFile file = buildPlanFile(plan);
  EXPECT_EQ(file["plan"]["blocks"].size(), 40u);
  EXPECT_EQ(file["plan"]["name"], "Session plan");
  // Pins the layout as text: two-space indentation and keys in this order, where sorted keys would
  // put "app" before "format". The 12.4 minutes appear as 12.
  const std::string head =
      "{\n  \"format\": \"tq-plan\",\n  \"schemaVersion\": 1,\n  \"exportedAt\": 1234,\n  \"app\": \"1.2.0\",\n"
      "  \"plan\": {\n    \"name\": \"Session plan\",\n    \"blocks\": [\n      {\n        \"kind\": \"song\",\n"
      "        \"label\": null,\n        \"note\": \"slow\",\n        \"minutes\": 12,\n";
  EXPECT_EQ(serializePlanFile(file).substr(0, head.size()), head);
  EXPECT_EQ(file["plan"]["blocks"][0]["song"], "Blue Bossa");
  EXPECT_EQ(file["plan"]["blocks"][0]["section"], "Bridge");
  // A block without a song gets no song key at all, not a null one, and its pieceId is left out
  // because ids mean nothing in another database.
  EXPECT_FALSE(file["plan"]["blocks"][1].contains("song"));
  EXPECT_FALSE(file["plan"]["blocks"][1].contains("pieceId"));
  EXPECT_NE(serializePlanFile(file).back(), '\n');
  // What it writes it reads back.
  EXPECT_TRUE(parsePlanFile(serializePlanFile(file)).ok);
}

TEST(PlanFile, MappingKeepsMissingSongsAsLabelledFreeBlocks) {
  // Four cases in order: a missing song with no label, a missing song with its own label, a known
  // song and section under a kind that is not a string, and a known song with an unknown section.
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
        // A section is looked up within the piece already found, since its title alone does not
        // tell which song it belongs to.
        return p == "p1" && s == "Intro" ? std::optional<std::string>("s1") : std::nullopt;
      });
  EXPECT_EQ(m.name, "Week");
  // Two blocks name "Ghost", yet it is listed once; matchedSongs counts blocks 2 and 3.
  EXPECT_EQ(m.missingSongs, QStringList{"Ghost"});
  EXPECT_EQ(m.matchedSongs, 2);
  ASSERT_EQ(m.blocks.size(), 4u);
  // The missing title becomes the label so that the block still says what it was for; block 1 has
  // a label already and keeps it.
  EXPECT_EQ(m.blocks[0]["label"], "Ghost");
  EXPECT_EQ(m.blocks[0]["pieceId"], nullptr);
  EXPECT_EQ(m.blocks[0]["note"], nullptr);
  EXPECT_EQ(db::blockKind(m.blocks[0]), "custom");
  EXPECT_EQ(m.blocks[1]["label"], "Mine");
  EXPECT_EQ(m.blocks[2]["pieceId"], "p1");
  EXPECT_EQ(m.blocks[2]["sectionId"], "s1");
  // The numeric kind is dropped, not passed on, and the song title is gone once the id has taken
  // its place.
  EXPECT_FALSE(m.blocks[2].contains("kind"));
  EXPECT_FALSE(m.blocks[2].contains("song"));
  EXPECT_EQ(m.blocks[3]["pieceId"], "p1");
  // An unknown section leaves the song matched and clears only the section.
  EXPECT_EQ(m.blocks[3]["sectionId"], nullptr);
}

TEST(PlanFile, FileNamesAndUniqueNames) {
  // Characters such as / : ? turn into spaces, leading dots go and runs of spaces shrink to one.
  // The 60-character limit applies before the extension is added.
  EXPECT_EQ(planFileName("a/b:c?d"), "a b c d.tqplan");
  EXPECT_EQ(planFileName("..hidden  plan"), "hidden plan.tqplan");
  EXPECT_EQ(planFileName(""), "Session plan.tqplan");
  EXPECT_EQ(planFileName(QString(70, u'x')), QString(60, u'x') + ".tqplan");
  // Names are compared without regard to case or outer spaces, so "warm-up " takes "Warm-up".
  // "Warm-up (imported)" is taken too, which leads to the 2.
  EXPECT_EQ(uniquePlanName("Warm-up", {"warm-up ", "Warm-up (imported)"}), "Warm-up (imported) 2");
  EXPECT_EQ(uniquePlanName("Fresh", {"warm-up"}), "Fresh");
  EXPECT_TRUE(isPlanFileName("C:\\Users\\u\\WEEK.TQPLAN"));
  // A query after the extension is ignored, but another extension after it is not.
  EXPECT_TRUE(isPlanFileName("week.tqplan?x=1"));
  EXPECT_FALSE(isPlanFileName("week.tqplan.json"));
  // A file URL is percent-decoded and loses its query, while the lone percent sign in the path
  // below comes through as it is. A path that ends in a slash has no name and gives the default.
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
  // Both pieces match the title in the file once case is ignored. Moving the clock gives them
  // different creation times, and the import is expected to take the earlier one.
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
  // "Week" is already in the database, so the import has to pick another name and leave the
  // existing plan as it is.
  EXPECT_EQ(m.name, "Week (imported)");
  EXPECT_EQ(m.missingSongs, QStringList{"Nowhere"});
  // Reads the plan back from the repository, so the checks below cover what was stored and not
  // just what the import returned.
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

// The machine's files under a temporary folder, with dialogs that answer what the test set.
class DialogHost final : public foundation::HostFileServices {
 public:
  explicit DialogHost(const QString& root) : real_({std::filesystem::path(root.toStdString())}) {}
  // nullopt stands for a dialog closed without a choice.
  std::optional<QStringList> openAnswer;
  // Has three outcomes: a path, no choice, or a dialog that failed. It starts as no choice.
  tq::Result<std::optional<QString>> saveAnswer = std::optional<QString>();
  // Holds the options of the latest dialog, open or save, so it must be read before the next one
  // is shown.
  foundation::DialogOptions asked;

  Status writeFile(const QString& p, const QByteArray& b) override { return real_.writeFile(p, b); }
  Status writeTextFile(const QString& p, const QString& t) override { return real_.writeTextFile(p, t); }
  tq::Result<bool> writeNewFile(const QString& p, const QByteArray& b) override { return real_.writeNewFile(p, b); }
  tq::Result<QString> readTextFile(const QString& p) override { return real_.readTextFile(p); }
  Status makeFolder(const QString& p) override { return real_.makeFolder(p); }
  tq::Result<bool> exists(const QString& p) override { return real_.exists(p); }
  void openDialog(const foundation::DialogOptions& o, std::function<void(std::optional<QStringList>)> done) override {
    asked = o;
    // Answers before openDialog returns; pick() relies on this, as share() does on saveDialog.
    done(openAnswer);
  }
  void saveDialog(const foundation::DialogOptions& o, std::function<void(tq::Result<std::optional<QString>>)> done) override {
    asked = o;
    done(saveAnswer);
  }
  Status revealItemInDir(const QString&) override { return {}; }
  Status openUrl(const QString&) override { return {}; }
  std::optional<QString> resolveDirectory(foundation::SystemFolder) override { return std::nullopt; }
  void grantFolder(const QString& p) override { real_.grantFolder(p); }

 private:
  // Does the real reading and writing, and refuses paths outside the folder it was given.
  foundation::LocalHostFiles real_;
};

struct PlanFiles : ::testing::Test {
  void SetUp() override { test::ensureApp(); }
  // Must stay above host, whose initializer uses its path; members are built in the order they are
  // declared.
  QTemporaryDir dir;
  DialogHost host{dir.path()};
  QString at(const char* name) const { return dir.path() + "/" + name; }
  // Takes the host as a pointer so that a test can pass null.
  PlanShareResult share(const PlanExport& plan, foundation::HostFileServices* h) {
    PlanShareResult out;
    // The callback writes to a local by reference, which works because the dialogs answer before
    // this call returns.
    exportSessionPlan(h, plan, [&](PlanShareResult r) { out = r; });
    return out;
  }
  PlanFileRead pick() {
    PlanFileRead out;
    pickPlanFile(&host, [&](PlanFileRead r) { out = r; });
    return out;
  }
};

TEST_F(PlanFiles, ExportAsksTheSaveDialogAndWritesWhatAPickReadsBack) {
  PlanExport plan;
  // The colon and slash are cleaned out of the suggested file name but stay in the plan's name
  // inside the file.
  plan.name = "Week: scales/arpeggios";
  plan.blocks = {block(12.6), block(300)};
  plan.exportedAt = 42;
  host.saveAnswer = std::optional<QString>(at("week.tqplan"));
  const PlanShareResult shared = share(plan, &host);
  EXPECT_TRUE(shared.ok);
  EXPECT_TRUE(shared.shared);
  // This is the suggested name, not the "week.tqplan" the dialog answered with.
  EXPECT_EQ(shared.fileName, "Week scales arpeggios.tqplan");
  EXPECT_EQ(host.asked.title, "Share session plan");
  EXPECT_EQ(host.asked.defaultPath, "Week scales arpeggios.tqplan");
  ASSERT_EQ(host.asked.filters.size(), 1u);
  EXPECT_EQ(host.asked.filters[0].name, "Tarvello session plan");
  EXPECT_EQ(host.asked.filters[0].extensions, QStringList{"tqplan"});

  host.openAnswer = QStringList{at("week.tqplan")};
  const PlanFileRead read = pick();
  EXPECT_EQ(host.asked.title, "Choose a session plan");
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.fileName, "week.tqplan");
  EXPECT_EQ(read.file["plan"]["name"], "Week: scales/arpeggios");
  EXPECT_EQ(read.file["plan"]["blocks"][0]["minutes"], 13);
  EXPECT_EQ(read.file["plan"]["blocks"][1]["minutes"], 240);
}

TEST_F(PlanFiles, ExportOutcomesAreValues) {
  PlanExport plan;
  plan.name = "Week";
  // A plan without blocks is refused with its own reason.
  EXPECT_EQ(share(plan, &host).reason, "empty");
  plan.blocks = {block(10)};
  const PlanShareResult cancelled = share(plan, &host);  // the dialog answers nothing
  // Cancelling is not an error: ok stays true and shared tells that nothing was written.
  EXPECT_TRUE(cancelled.ok);
  EXPECT_FALSE(cancelled.shared);
  EXPECT_EQ(cancelled.fileName, "Week.tqplan");

  host.saveAnswer = std::optional<QString>(QStringLiteral("/etc/week.tqplan"));  // outside what may be written
  const PlanShareResult refused = share(plan, &host);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, "failed");
  EXPECT_FALSE(refused.message.isEmpty());
  EXPECT_FALSE(QFile::exists("/etc/week.tqplan"));

  // A dialog that fails and a host that is not there at all give the same message.
  host.saveAnswer = tq::fail("no save dialog");
  EXPECT_EQ(share(plan, &host).message, "download refused");
  EXPECT_EQ(share(plan, nullptr).message, "download refused");
}

TEST_F(PlanFiles, PickingGivesTheReasonOfWhatWentWrong) {
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(at(name));
    // A failed ASSERT here leaves the lambda, not the test. The file is closed when f goes out of
    // scope, so the bytes are on disk before a pick reads them.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("notes.tqplan", "shopping list");
  write("newer.tqplan", R"({"format":"tq-plan","schemaVersion":2,"plan":{"name":"x","blocks":[]}})");
  struct Case {
    std::optional<QStringList> chosen;
    PlanFileError reason;
  };
  // No answer and an empty list both count as cancelled.
  for (const Case& c : {Case{std::nullopt, PlanFileError::canceled}, Case{QStringList{}, PlanFileError::canceled},
                        Case{QStringList{at("missing.tqplan")}, PlanFileError::unreadable},
                        Case{QStringList{at("notes.tqplan")}, PlanFileError::notPlan},
                        Case{QStringList{at("newer.tqplan")}, PlanFileError::newerVersion}}) {
    host.openAnswer = c.chosen;
    const PlanFileRead r = pick();
    EXPECT_FALSE(r.ok);
    // Compares names instead of enum values so that a failure prints readable text.
    EXPECT_EQ(planFileErrorName(r.reason), planFileErrorName(c.reason));
  }
  EXPECT_EQ(readPlanFile(host, at("newer.tqplan")).foundVersion, 2);
}

}  // namespace
}  // namespace tq::journal
