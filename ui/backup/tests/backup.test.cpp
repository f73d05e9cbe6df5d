/*
 * Follows a backup out of one database and into another: rows are collected and written as JSON,
 * the file is picked and parsed, and its rows are merged into what is already there. Tests that
 * need a database build their own TestDb, and several fill it with fill, whose order of calls
 * decides the ids, such as id-1, that later checks name. Where a file must change nothing, the
 * exported image of the database is compared before and after. Parsing is fed from strings, files
 * and streams, including one that makes its bytes on demand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "backup/backup.h"
#include "base/json_depth.h"
#include "db/repository.h"
#include "db_testing/test_database.h"
#include "settings/settings_store.h"

namespace tq::backup {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing golden file shows up as a failed comparison.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A database in a temporary folder on a fake clock, with keys counted up from a prefix.
struct TestDb : db::testing::TestDatabase {
  explicit TestDb(const std::string& idPrefix = "id") : TestDatabase("backup", 1'772'870'700'000, idPrefix) {
    EXPECT_TRUE(opened);
  }
  db::Database& db() { return *database; }
};

// Some of every kind of row the backup carries, with texts that need escaping and real numbers.
void fill(TestDb& t) {
  auto& r = *t.repo;
  // The first key made, id-1 under the default prefix; the restore test looks for it by that name.
  db::Id song = r.createPiece({QString("Étude \"No. 1\""), QString("Sor"), std::nullopt, 96});
  // Time moves only by these calls, so rows get different times that are still the same on each
  // run, as the golden file needs.
  t.clock.advance(1000);
  db::Id other = r.createPiece({QString("Autumn")});
  db::Id section = r.createPieceSection(song, "Intro\tA").value();
  r.setPieceSectionPreset(section, std::string(R"({"v":1,"bpm":92.5})"));
  t.clock.advance(1000);
  db::Id s = r.startPracticeSession(song).value();
  r.setActivePracticeSession(db::ActivePracticeSession{s, song});
  r.logBpm(song, 100);
  r.createPieceNote(song, "Slow the run in bar 12 — then speed up", section);
  t.clock.advance(600'000);
  r.endPracticeSession(s, std::nullopt, 30'000);
  // Cleared after the session has ended, so the filled database has no session under way.
  r.setActivePracticeSession(std::nullopt);
  r.createSessionPlan(QString("Morning"), {tq::Json{{"kind", "warmup"}, {"minutes", 10}, {"label", "Scales"}}});
  r.createTask({QString("Play it twice"), std::nullopt, std::nullopt, song});
  // The row stays in its table as deleted. The export test still expects two pieces, so deleted
  // rows travel in a backup as well.
  r.softDeletePiece(other);
  r.updateSettings(db::Patch{{"weeklyGoalMinutes", 150}, {"activePieceId", song}, {"planBlockKinds", R"(["Scales"])"},
                             {"tuningRefHz", 441.5}});
}

TEST(Backup, GoldenFileForAFixedDatabaseAndClock) {
  TestDb t;
  fill(t);
  // The time is passed in, not read from the system, so the text comes out the same whenever the
  // test runs.
  const std::string text = serializeBackup(collectBackup(t.db(), 1'772'874'300'000, "1.3.22"));
  // With the variable set, to whatever value, the golden file is rewritten and the comparison
  // below reads back what was just written. The unnamed stream closes at the end of its statement,
  // so the file is complete by then. A change in format then shows only as a change in the golden
  // file.
  if (std::getenv("TQ_UPDATE_GOLDEN")) {
    std::ofstream(BACKUP_GOLDEN, std::ios::binary) << text;
  }
  EXPECT_EQ(text, readText(BACKUP_GOLDEN));
}

TEST(Backup, ExportThenRestoreIntoAFreshDatabaseGivesTheSameRows) {
  TestDb source;
  fill(source);
  const fs::path folder = source.dir / "backups";
  ExportResult exported = exportBackup(source.db(), localFolderTarget(QString::fromStdString(folder.string())), "1.3.22",
                                       QDateTime(QDate(2026, 3, 7), QTime(9, 5)));
  ASSERT_TRUE(exported.ok) << exported.message;
  EXPECT_EQ(exported.fileName, "Tarvello-backup-2026-03-07-0905.json");
  EXPECT_EQ(exported.counts.pieces, 2);
  EXPECT_EQ(exported.counts.notes, 1);

  // The function plays the file dialog: it returns the path to read, or nullopt when nothing was
  // chosen.
  PickResult picked = pickBackupFile([&] { return exported.path; });
  ASSERT_TRUE(picked.ok) << picked.reason;
  EXPECT_EQ(picked.fileName, exported.fileName);

  // Another key prefix, so that an id-1 found in the target can only come from the file. Its clock
  // is then set a day ahead (86,400,000 ms), so a time copied from the file cannot pass for the
  // time of the restore.
  TestDb target("other");
  target.clock.advance(86'400'000);
  int hydrated = 0;
  RestoreResult restored = restoreBackup(target.db(), picked.backup, picked.discards, target.clock.nowMs(), [&] { ++hydrated; });
  ASSERT_TRUE(restored.ok) << restored.message;
  EXPECT_EQ(hydrated, 1);
  EXPECT_FALSE(anyDiscards(restored.discards));
  EXPECT_EQ(restored.counts, picked.counts);
  EXPECT_TRUE(restored.result.settingsApplied);

  // Rows are paired by their order of id. The bookkeeping columns are checked on their own and
  // erased from both sides, and what is left has to be equal column by column.
  for (const std::string& table : BACKUP_TABLES) {
    const std::string sql = "SELECT * FROM " + table + " ORDER BY id";
    db::Rows a = source.db().getAllSync(sql), b = target.db().getAllSync(sql);
    ASSERT_EQ(a.size(), b.size()) << table;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The restore sets these four itself: updated_at becomes the time of the restore, version is
      // 1 for a row new to the target, is_dirty is 1 and last_synced_at is null.
      for (const char* bookkeeping : {"updated_at", "version", "is_dirty", "last_synced_at"}) {
        a[i].erase(bookkeeping);
        EXPECT_EQ(b[i][bookkeeping == std::string("version") ? "version" : bookkeeping],
                  (std::string(bookkeeping) == "updated_at" ? tq::Json(target.clock.nowMs())
                   : std::string(bookkeeping) == "version"  ? tq::Json(1)
                   : std::string(bookkeeping) == "is_dirty" ? tq::Json(1)
                                                             : tq::Json(nullptr)))
            << table << "." << bookkeeping;
        b[i].erase(bookkeeping);
      }
      EXPECT_EQ(a[i], b[i]) << table;
    }
  }
  db::Row s = target.row("SELECT * FROM settings");
  EXPECT_EQ(s["weekly_goal_minutes"], 150);
  EXPECT_EQ(s["active_piece_id"], "id-1");
  EXPECT_EQ(s["plan_block_kinds"], R"(["Scales"])");
  EXPECT_EQ(s["tuning_ref_hz"], 440.0);  // device settings are only kept for reference
  EXPECT_EQ(s["shared_updated_at"], target.clock.nowMs());

  // The same file again updates the same rows.
  RestoreResult again = restoreBackup(target.db(), picked.backup, {}, target.clock.nowMs(), {});
  // The ids are all there now, so the second run inserts nothing and updates as many rows as the
  // first one inserted.
  EXPECT_EQ(again.result.inserted, 0);
  EXPECT_EQ(again.result.updated, restored.result.inserted);
  EXPECT_EQ(again.counts, restored.counts);
  // 1 after the first restore, and one more for the update.
  EXPECT_EQ(target.row("SELECT version FROM pieces WHERE id = 'id-1'")["version"], 2);

  // Same folder and same minute, so the name is taken: the number goes in before the extension and
  // the first file is kept.
  ExportResult second = exportBackup(source.db(), localFolderTarget(QString::fromStdString(folder.string())), "1.3.22",
                                     QDateTime(QDate(2026, 3, 7), QTime(9, 5)));
  EXPECT_EQ(second.fileName, "Tarvello-backup-2026-03-07-0905 2.json");
}

TEST(Backup, ParsingClassifiesWhatItIsGiven) {
  struct Case { const char* text; const char* reason; };
  // Broken text is notJson, and JSON that is no object or has another format is notBackup. Past
  // that, a version of 0, a version given as text or tables of the wrong shape are corrupt.
  // Version 2 is well formed but above the 1 these tests use, so it gets a reason of its own.
  const Case cases[] = {
      {"{not json", "notJson"},
      {"[]", "notBackup"},
      {"null", "notBackup"},
      {R"({"format":"other","schemaVersion":1,"tables":{}})", "notBackup"},
      {R"({"format":"tq-backup","schemaVersion":0,"tables":{}})", "corrupt"},
      {R"({"format":"tq-backup","schemaVersion":"1","tables":{}})", "corrupt"},
      {R"({"format":"tq-backup","schemaVersion":1,"tables":[]})", "corrupt"},
      {R"({"format":"tq-backup","schemaVersion":1,"tables":{"pieces":{}}})", "corrupt"},
      {R"({"format":"tq-backup","schemaVersion":2,"tables":{}})", "newerVersion"},
  };
  for (const Case& c : cases) {
    ParseResult p = parseBackup(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.reason, c.reason) << c.text;
  }
  // This file has no tables at all, and the version found in it is still handed back.
  EXPECT_EQ(parseBackup(R"({"format":"tq-backup","schemaVersion":2})").foundVersion.value_or(0), 2);

  ParseResult p = parseBackup(R"({"format":"tq-backup","schemaVersion":1,"exportedAt":"x","tables":{
    "pieces":[{"title":"no id"},{"id":7},"row",{"id":"ok","title":"T"}],
    "sessions":null,
    "students":[{"id":"a"},{"id":"b"},{"id":"c"}], "mystery":{}}})");
  // Three rows under pieces are dropped: one without an id, one whose id is the number 7, and a
  // bare string. A null table is no error. The unknown tables are students with three rows and
  // mystery with none, and an exportedAt that is no number reads as 0.
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.discards.malformedRows, 3);
  EXPECT_EQ(p.discards.unknownTables, (std::vector<std::string>{"students", "mystery"}));
  EXPECT_EQ(p.discards.unknownTableRows, 3);
  EXPECT_EQ(p.counts.pieces, 1);
  EXPECT_EQ(p.backup["exportedAt"], 0);
  EXPECT_TRUE(p.backup["deviceLocal"]["settings"].is_null());

  // Lists inside a row belong to the row; a list as a row is dropped whole; lists in members after
  // the tables are no table's rows; text after the object makes the file unreadable.
  ParseResult q = parseBackup(R"({"tables":{"pieces":[{"id":"p","tags":[1,{"a":[2]}]},[1,[2]],{"id":""}]},
    "after":{"x":[{"id":"n"},[3]]},"format":"tq-backup","schemaVersion":1})");
  // Here tables stands before format and schemaVersion, so the parser cannot count on the format
  // being known when it meets the first row.
  ASSERT_TRUE(q.ok) << q.reason;
  EXPECT_EQ(q.counts.pieces, 1);
  // The list standing as a row, and the row whose id is empty.
  EXPECT_EQ(q.discards.malformedRows, 2);
  EXPECT_EQ(q.discards.unknownTableRows, 0);
  EXPECT_EQ(rowValues(q.backup["tables"]["pieces"][0])["tags"], tq::Json::parse(R"([1,{"a":[2]}])"));
  EXPECT_EQ(parseBackup(R"({"format":"tq-backup","schemaVersion":1,"tables":{}} x)").reason, "notJson");
}

TEST(Backup, ANewerFileIsRefusedAndChangesNothing) {
  TestDb t;
  fill(t);
  const db::Bytes before = t.db().exportImage();
  const fs::path file = t.dir / "future.json";
  std::ofstream(file) << R"({"format":"tq-backup","schemaVersion":2,"tables":{"pieces":[{"id":"x","title":"New"}]}})";
  PickResult picked = pickBackupFile([&] { return QString::fromStdString(file.string()); });
  EXPECT_FALSE(picked.ok);
  EXPECT_EQ(picked.reason, "newerVersion");
  EXPECT_EQ(picked.foundVersion.value_or(0), 2);
  EXPECT_EQ(t.db().exportImage(), before);
  EXPECT_EQ(pickBackupFile([] { return std::nullopt; }).reason, "canceled");
  EXPECT_EQ(pickBackupFile([&] { return QString::fromStdString((t.dir / "absent.json").string()); }).reason, "unreadable");
}

// Both arguments are JSON text set into the frame as they stand. The whole ParseResult is
// returned, so that a caller can pass its discards on to the restore.
ParseResult parsed(const std::string& tablesJson, const std::string& settingsJson = "null") {
  ParseResult p = parseBackup(R"({"format":"tq-backup","schemaVersion":1,"deviceLocal":{"settings":)" + settingsJson +
                              R"(},"tables":)" + tablesJson + "}");
  EXPECT_TRUE(p.ok) << p.reason;
  return p;
}

TEST(Backup, MergeRulesForVersionsColumnsAndValues) {
  TestDb t;
  db::Id song = t.repo->createPiece({QString("Local"), QString("Keep me")});
  // Needs no WHERE: song is the only piece so far. onlyHere is created afterwards and keeps its
  // own version.
  t.db().runSync("UPDATE pieces SET version = 4, notes = 'local notes'");
  db::Id onlyHere = t.repo->createPiece({QString("Only here")});
  ParseResult p = parsed(R"({"pieces":[
      {"id":")" + song + R"(","title":"From file","version":2,"is_dirty":0,"last_synced_at":5,"updated_at":1,
       "colour":"red","notes":{"nested":true}},
      {"id":"new","title":"New","version":3,"created_at":1,"target_bpm":true,"current_bpm":null}]})");
  ApplyResult r = applyBackup(t.db(), p.backup, t.clock.nowMs());
  EXPECT_EQ(r.inserted, 1);
  EXPECT_EQ(r.updated, 1);
  // These are colour, which is no column of pieces, and notes, whose object no column can hold.
  // The bookkeeping values in the file are passed over without being counted.
  EXPECT_EQ(r.discards.ignoredValues, 2);
  db::Row updated = t.row("SELECT * FROM pieces WHERE id = ?", {song});
  EXPECT_EQ(updated["title"], "From file");
  // The file's row has no composer, and a column the file leaves out keeps its local value. The
  // same goes for notes, whose value was ignored.
  EXPECT_EQ(updated["composer"], "Keep me");
  EXPECT_EQ(updated["notes"], "local notes");
  // The larger of both versions plus one: local 4 and file 2 give 5. The new row below has only
  // the file's 3, which gives 4.
  EXPECT_EQ(updated["version"], 5);
  // The file says 0 here and 5 for last_synced_at; a restored row is marked as changed and not yet
  // synced whatever the file says.
  EXPECT_EQ(updated["is_dirty"], 1);
  EXPECT_TRUE(updated["last_synced_at"].is_null());
  db::Row inserted = t.row("SELECT * FROM pieces WHERE id = 'new'");
  EXPECT_EQ(inserted["version"], 4);
  // JSON true is stored as the integer 1 and is not among the ignored values.
  EXPECT_EQ(inserted["target_bpm"], 1);
  EXPECT_EQ(t.row("SELECT title FROM pieces WHERE id = ?", {onlyHere})["title"], "Only here");
}

TEST(Backup, SettingsSubsetChecksLinksSortsAndKinds) {
  struct Case {
    const char* name;
    std::string tables;
    std::string settings;
    const char* activePiece;  // expected active_piece_id, or null for NULL
    // Counts links to a row that is absent or deleted once the file's own rows are in; p9 below
    // comes with the same file and so is not one.
    long long deadReferences;
    long long ignoredValues;
    const char* kinds;
  };
  // Each case starts with live as the active piece and Scales as the only kind. A link to the
  // deleted song clears the active piece instead of keeping live. Kinds are merged without regard
  // to case: scales matches Scales, so only Etudes is added. An empty list changes nothing and is
  // not counted, so the one ignored value in that case is the sort zz. An object in place of the
  // list is ignored and counted.
  const std::vector<Case> cases = {
      {"softDeletedSong", R"({})", R"({"active_piece_id":"gone","journal_song_sort":"az"})", nullptr, 1, 0, R"(["Scales"])"},
      {"songRestoredBySameFile", R"({"pieces":[{"id":"p9","title":"T","created_at":1}]})", R"({"active_piece_id":"p9"})",
       "p9", 0, 0, R"(["Scales"])"},
      {"kindsMerged", R"({})", R"({"plan_block_kinds":"[\"scales\",\"Etudes\"]"})", "live", 0, 0, R"(["Scales","Etudes"])"},
      {"emptyKindsChangeNothing", R"({})", R"({"plan_block_kinds":"[]","journal_song_sort":"zz"})", "live", 0, 1,
       R"(["Scales"])"},
      {"kindsNotAList", R"({})", R"({"plan_block_kinds":"{}"})", "live", 0, 1, R"(["Scales"])"},
  };
  for (const Case& c : cases) {
    TestDb t;
    db::Id gone = t.repo->createPiece({QString("Gone")});
    // Swaps the generated key for a fixed one that the cases can name. It has to come before
    // softDeletePiece, which looks the row up under the new id.
    t.db().runSync("UPDATE pieces SET id = 'gone' WHERE id = ?", {gone});
    t.repo->softDeletePiece("gone");
    db::Id live = t.repo->createPiece({QString("Live")});
    t.db().runSync("UPDATE pieces SET id = 'live' WHERE id = ?", {live});
    t.repo->updateSettings(db::Patch{{"activePieceId", "live"}, {"planBlockKinds", R"(["Scales"])"}});
    ApplyResult r = applyBackup(t.db(), parsed(c.tables, c.settings).backup, t.clock.nowMs());
    db::Row s = t.row("SELECT active_piece_id, plan_block_kinds, journal_song_sort FROM settings");
    if (c.activePiece) {
      EXPECT_EQ(s["active_piece_id"], c.activePiece) << c.name;
    } else {
      EXPECT_TRUE(s["active_piece_id"].is_null()) << c.name;
    }
    EXPECT_EQ(r.discards.deadReferences, c.deadReferences) << c.name;
    EXPECT_EQ(r.discards.ignoredValues, c.ignoredValues) << c.name;
    EXPECT_EQ(s["plan_block_kinds"], c.kinds) << c.name;
  }
}

TEST(Backup, AFailingStatementUndoesTheWholeRestore) {
  TestDb t;
  fill(t);
  const db::Bytes before = t.db().exportImage();
  // The second piece is new and lacks its title: the insert fails after the first row was written.
  ParseResult p = parsed(R"({"pieces":[{"id":"id-1","title":"Changed"},{"id":"fresh","composer":"X"}]})",
                         R"({"weekly_goal_minutes":5})");
  // A restore that fails must not call back, since there is nothing new to load; the callback
  // fails the test if it runs.
  RestoreResult r = restoreBackup(t.db(), p.backup, p.discards, t.clock.nowMs(), [] { FAIL() << "no rehydrate"; });
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("NOT NULL"), std::string::npos) << r.message;
  // Neither the new title of id-1 nor the weekly goal from the same file may be left behind.
  EXPECT_EQ(t.db().exportImage(), before);
}

TEST(Backup, RestoreRehydratesTheSettingsStore) {
  TestDb t;
  // The store is given a raw pointer to the repository in t, so it is declared after t and
  // destroyed before it.
  settings::SettingsStore store({t.repo.get()});
  ASSERT_TRUE(store.hydrate().ok());
  ParseResult p = parsed("{}", R"({"weekly_goal_days":4})");
  // The callback loads the store again once the restored values are in place, which is how the
  // goal of 4 reaches it.
  RestoreResult r = restoreBackup(t.db(), p.backup, p.discards, t.clock.nowMs(), [&] { (void)store.hydrate(); });
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(store.weeklyGoalDays(), 4);
}

TEST(Backup, NumbersBeyondADoubleAreValuesThatCannotBeStoredNotAnUnreadableFile) {
  TestDb t;
  db::Id song = t.repo->createPiece({QString("Local")});
  t.db().runSync("UPDATE pieces SET version = 4");
  // A JavaScript engine reads 1e400 as Infinity: one value that cannot be stored, not a broken file.
  ParseResult p = parseBackup(R"({"format":"tq-backup","schemaVersion":1,"exportedAt":1e400,"tables":{"pieces":[
      {"id":")" + song + R"(","title":"Huge","target_bpm":-1e400,"version":1e300},
      {"id":"new","title":"New","created_at":1,"version":1e400}]}})");
  ASSERT_TRUE(p.ok) << p.reason;
  EXPECT_EQ(p.backup["exportedAt"], 0);
  ApplyResult r = applyBackup(t.db(), p.backup, t.clock.nowMs());
  // Only target_bpm is counted. A version out of range is settled by the version rule and not
  // reported as ignored.
  EXPECT_EQ(r.discards.ignoredValues, 1);
  db::Row huge = t.row("SELECT title, target_bpm, version, typeof(version) AS kind FROM pieces WHERE id = ?", {song});
  EXPECT_EQ(huge["title"], "Huge");
  // The larger version wins here as well, 1e300 over the local 4. It is beyond a 64-bit integer,
  // so the column holds a real.
  EXPECT_EQ(huge["kind"], "real") << "1e300 + 1 stays the number it is";
  EXPECT_EQ(huge["version"].get<double>(), 1e300);
  EXPECT_EQ(t.row("SELECT version FROM pieces WHERE id = 'new'")["version"], 1) << "an infinite version counts as none";

  struct Case { const char* text; const char* reason; };
  // An infinite schemaVersion is corrupt and not newerVersion, as it names no version at all. A
  // lone 1e400 is a JSON value but no object. In the last text the row's closing brace is missing:
  // accepting large numbers must not hide broken JSON.
  const Case refused[] = {
      {R"({"format":"tq-backup","schemaVersion":1e400,"tables":{}})", "corrupt"},
      {R"({"format":"tq-backup","schemaVersion":-1e999,"tables":{}})", "corrupt"},
      {"1e400", "notBackup"},
      {R"({"format":"tq-backup","schemaVersion":1,"tables":{"pieces":[{"id":"a","x":1e400]}})", "notJson"},
  };
  for (const Case& c : refused) EXPECT_EQ(parseBackup(c.text).reason, c.reason) << c.text;
  // Text that only looks like a large number stays text.
  ParseResult text = parseBackup(R"({"format":"tq-backup","schemaVersion":1,"tables":{"pieces":[{"id":"1e400","title":"9e999"}]}})");
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(rowValues(text.backup["tables"]["pieces"][0])["title"], "9e999");
}

TEST(Backup, AFileOverTheSizeCapIsRefusedUnreadAndOneAtTheCapIsRead) {
  TestDb t;
  const fs::path over = t.dir / "over.json", at = t.dir / "at.json";
  // A single brace is not complete JSON, so the two outcomes differ: a file that is read ends as
  // notJson, one refused for its size as unreadable.
  std::ofstream(over) << "{";
  std::ofstream(at) << "{";
  // One byte over the cap is already too much, while a file of exactly the cap is let through.
  fs::resize_file(over, kMaxBackupBytes + 1);  // sparse: nothing is written
  fs::resize_file(at, kMaxBackupBytes);
  EXPECT_EQ(pickBackupFile([&] { return QString::fromStdString(over.string()); }).reason, "unreadable");
  std::uint64_t lastRead = 0, size = 0;
  PickResult read = pickBackupFile([&] { return QString::fromStdString(at.string()); },
                                   [&](std::uint64_t r, std::uint64_t s) { lastRead = r, size = s; });
  EXPECT_EQ(read.reason, "notJson") << "read, and found to be no JSON";
  EXPECT_EQ(size, kMaxBackupBytes);
  // Not compared with the full size, because parsing may stop at the broken text long before the
  // end of the file.
  EXPECT_GT(lastRead, 0u);
}

// nestedList(2) gives two opening brackets followed by two closing ones.
std::string nestedList(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A backup nested a hundred thousand deep (about 200 KB) is answered as a damaged file before any of
// it is converted, copied or applied, wherever the nesting is; the database stays as it was.
TEST(Backup, AFileNestedTooDeepIsDamagedAndChangesNothing) {
  TestDb t;
  fill(t);
  const db::Bytes before = t.db().exportImage();
  const std::string deep = nestedList(100'000);
  const std::string head = R"({"format":"tq-backup","schemaVersion":1,)";
  // The nesting sits in a row's value, in a setting, in a row of an unknown table and in an
  // unknown member. The last two show that the limit also holds for content that belongs to no
  // table the backup restores.
  const std::string hostile[] = {
      head + R"("tables":{"pieces":[{"id":"a","title":"T","tags":)" + deep + "}]}}",
      head + R"("deviceLocal":{"settings":{"weekly_goal_minutes":)" + deep + R"(}},"tables":{}})",
      head + R"("tables":{"students":[{"id":"s","x":)" + deep + "}]}}",
      head + R"("extra":)" + deep + R"(,"tables":{}})",
  };
  for (const std::string& text : hostile) {
    PickResult picked = pickedFromText("deep.json", text);
    EXPECT_EQ(picked.reason, "notJson") << text.substr(0, 80);
    // Not reached as long as the file is refused. If one were accepted it would be restored here,
    // so that the image check below also covers what it does to the database.
    if (picked.ok) (void)restoreBackup(t.db(), picked.backup, picked.discards, t.clock.nowMs(), {});
    EXPECT_EQ(t.db().exportImage(), before) << text.substr(0, 80);
  }
  // A value as deep as the limit allows (the file, its tables, the list and the row are four levels) is read.
  ParseResult fits = parseBackup(head + R"("tables":{"pieces":[{"id":"a","title":"T","tags":)" +
                                 nestedList(kMaxJsonNesting - 4) + "}]}}");
  ASSERT_TRUE(fits.ok) << fits.reason;
  EXPECT_EQ(fits.counts.pieces, 1);
  // One level more than the text above: kMaxJsonNesting - 3 lists inside the same four levels make
  // kMaxJsonNesting + 1, which is refused.
  EXPECT_EQ(parseBackup(head + R"("tables":{"pieces":[{"id":"a","tags":)" + nestedList(kMaxJsonNesting - 3) + "}]}}").reason,
            "notJson");
}

// A source that keeps growing while it is read, as a file still being written does: its bytes are
// made as they are asked for, blanks between a backup's head and its end.
class GrowingBackup final : public std::streambuf {
 public:
  explicit GrowingBackup(std::uint64_t totalBytes) : total_(totalBytes) {
    // A chunk is 65,536 blanks, which JSON allows between values. The head is written over the
    // start of the first one and leaves the list of pieces open.
    chunk_.assign(1 << 16, ' ');
    const std::string head = R"({"format":"tq-backup","schemaVersion":1,"tables":{"pieces":[{"id":"p","title":"T"})";
    std::copy(head.begin(), head.end(), chunk_.begin());
  }

 protected:
  // Called by the stream when the bytes handed out so far are used up. The same chunk is filled
  // again each time, so a source larger than the cap still takes only 64 KB of memory.
  int_type underflow() override {
    if (sent_ >= total_) return traits_type::eof();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), total_ - sent_));
    // Wipes the head left over from the first chunk; it is 82 characters long, so 128 cover it.
    // Without this every chunk would repeat the head and the text would no longer be JSON.
    if (sent_ > 0) std::fill(chunk_.begin(), chunk_.begin() + 128, ' ');
    if (sent_ + n >= total_) {
      const std::string tail = "]}}";
      // The tail takes the last four bytes of the source, so the final chunk has to hold at least
      // four. A total of 1 << 20 makes 16 full chunks, with the tail at the end of the sixteenth.
      std::copy(tail.begin(), tail.end(), chunk_.begin() + static_cast<std::ptrdiff_t>(n - tail.size()));
    }
    sent_ += n;
    setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::uint64_t total_, sent_ = 0;
  std::string chunk_;
};

TEST(Backup, AFileThatGrowsPastTheSizeCapWhileItIsReadIsRefused) {
  TestDb t;
  fill(t);
  const db::Bytes before = t.db().exportImage();
  GrowingBackup small(1 << 20);
  std::istream smallText(&small);
  PickResult fits = pickedFromStream("small.json", smallText, {});
  ASSERT_TRUE(fits.ok) << fits.reason << ": the source itself makes a backup";
  EXPECT_EQ(fits.counts.pieces, 1);

  // The JSON is as valid as that of the small source, only 1 MiB over the cap. This stream cannot
  // report its size, so the cap has to be applied to the bytes as they come in.
  GrowingBackup growing(kMaxBackupBytes + (1 << 20));
  std::istream text(&growing);
  PickResult picked = pickedFromStream("growing.json", text, {});
  EXPECT_EQ(picked.reason, "unreadable");
  if (picked.ok) (void)restoreBackup(t.db(), picked.backup, picked.discards, t.clock.nowMs(), {});
  EXPECT_EQ(t.db().exportImage(), before);
}

TEST(Backup, AStreamedParseReportsItsProgressAndKeepsOnlyUsableRows) {
  std::string text = R"({"format":"tq-backup","schemaVersion":1,"tables":{"students":[)";
  for (int i = 0; i < 40000; ++i) text += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) + R"(","name":"someone"})";
  text += R"(],"pieces":[)";
  for (int i = 0; i < 40000; ++i) text += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","title":"T"})";
  text += "]}}";
  std::istringstream in(text);
  std::vector<std::uint64_t> seen;
  ParseResult p = parseBackupStream(in, [&](std::uint64_t read) { seen.push_back(read); });
  ASSERT_TRUE(p.ok) << p.reason;
  EXPECT_EQ(p.counts.pieces, 40000);
  EXPECT_EQ(p.discards.unknownTableRows, 40000);
  // Rows of an unknown table are counted while they stream past and then dropped; not even an
  // empty table is left in the backup.
  EXPECT_TRUE(p.backup["tables"].find("students") == p.backup["tables"].end());
  ASSERT_GE(seen.size(), 2u) << "more than one chunk";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The last report equals the length of the text, so a progress display driven by it ends at the
  // full size.
  EXPECT_EQ(seen.back(), text.size());
}

TEST(Backup, AParsedRowReadsBackAsTheValuesOfItsText) {
  // Each kind a row's value can take, as the restore then reads it: integers stay integers (also past
  // 2^63), other numbers stay doubles, and the members keep their order.
  const char* rows[] = {
      R"({"id":"p1","title":"Étude — ü 🎵","target_bpm":120,"version":-3,"big":18446744073709551615})",
      R"({"id":"p2","rate":0.5,"tiny":-1e-300,"zero":0,"flag":true,"off":false,"none":null})",
      R"({"zeta":1,"id":"p3","alpha":2,"nested":{"b":[1,"two",{"c":null}],"a":{}},"empty":""})",
      R"({"id":"p4","huge":1e400,"text":"1e400"})",
  };
  std::string text = R"({"format":"tq-backup","schemaVersion":1,"tables":{"pieces":[)";
  // The text ends in an opening bracket only before the first row, so commas go between rows and
  // none in front.
  for (const char* row : rows) text += std::string(text.back() == '[' ? "" : ",") + row;
  text += "]}}";
  ParseResult p = parseBackup(text);
  ASSERT_TRUE(p.ok) << p.reason;
  const tq::Json& kept = p.backup["tables"]["pieces"];
  ASSERT_EQ(kept.size(), std::size(rows));
  // Compared as text because the JSON values 1 and 1.0 are equal but are written differently, so a
  // changed number kind would slip through a plain comparison. The last row is left out:
  // Json::parse rejects 1e400.
  for (std::size_t i = 0; i + 1 < std::size(rows); ++i) EXPECT_EQ(rowValues(kept[i]).dump(), tq::Json::parse(rows[i]).dump()) << rows[i];
  const tq::Json beyond = rowValues(kept[3]);
  EXPECT_EQ(beyond["text"], "1e400");
  EXPECT_TRUE(beyond["huge"].is_string()) << "a number beyond a double stays a value no column takes";
  // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit integer; a signed integer cannot
  // hold it and a double would round it.
  EXPECT_TRUE(rowValues(kept[0])["big"].is_number_unsigned());
  EXPECT_TRUE(rowValues(kept[1])["rate"].is_number_float());
  EXPECT_TRUE(rowValues(kept[0])["version"].is_number_integer());
}

TEST(Backup, FileNamesUseTheLocalTime) {
  // Month, day, hour and minute are padded to two digits, 9:05 becoming 0905, so names sorted as
  // text are also in order of time.
  EXPECT_EQ(backupFileName(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), "Tarvello-backup-2026-03-07-0905.json");
  EXPECT_EQ(backupFileName(QDateTime(QDate(2026, 12, 31), QTime(23, 59))), "Tarvello-backup-2026-12-31-2359.json");
}

}  // namespace
}  // namespace tq::backup
