/*
 * Checks that the schema step brings a new or an older database image to the same shape, and that
 * running it again changes nothing. Most tests write an image or start from an empty folder, load
 * it through a Harness, and then read SQLite's own catalogue rather than the registry. Two tests
 * look at the registry and the migration list directly, since the order and numbering of
 * migrations decide the column order of real databases. The last one covers the failing path,
 * where an unexpected error must leave the stored image as it was.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>

#include "db/schema.h"
#include "test_support.h"

namespace tq::db {
namespace {

using test::Harness;
using test::TempDir;

// Names come back in table order, which the order checks below depend on. A table that does not
// exist gives an empty list rather than an error.
std::vector<std::string> columnsOf(Database& db, const std::string& table) {
  std::vector<std::string> names;
  for (const Row& r : db.getAllSync("SELECT name FROM pragma_table_info(?)", {table})) names.push_back(r["name"]);
  return names;
}

// Sorted by type and name, so two dumps can be compared as plain text. The stored SQL is included,
// which makes an added column or a changed default show up as a difference.
std::string schemaDump(Database& db) {
  std::string out;
  for (const Row& r : db.getAllSync("SELECT type, name, sql FROM sqlite_master ORDER BY type, name")) out += r.dump() + "\n";
  return out;
}

TEST(Schema, NewDatabaseHasEveryTableColumnAndIndex) {
  TempDir dir;
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  Database& db = *h.db;

  // In a fresh database the rowid order of sqlite_master is the order of creation, so this pins
  // the sequence of the CREATE statements as well as the set of tables.
  Rows tables = db.getAllSync("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid");
  ASSERT_EQ(tables.size(), 32u);
  const char* createOrder[] = {"pieces", "tasks", "sessions", "session_events", "recordings", "bpm_progress",
                               "settings", "projects", "backing_settings", "scores", "backings", "grooves",
                               "click_samples", "students", "teacher_prefs", "lessons", "lesson_events",
                               "repertoire", "piece_notes", "piece_sections", "session_plans", "payments",
                               "custom_fields", "custom_values", "closures", "terms", "lesson_groups",
                               "group_members", "teaching_places", "teaching_rates", "playlists", "playlist_items"};
  std::size_t columnCount = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(tables[i]["name"], createOrder[i]);
    columnCount += columnsOf(db, tables[i]["name"]).size();
  }
  // The total equals the sum of the per-table counts below. Adding a column means changing both
  // numbers, and the sum alone would miss a column that moved from one table to another.
  EXPECT_EQ(columnCount, 509u);
  const std::pair<const char*, std::size_t> perTable[] = {
      {"pieces", 16}, {"tasks", 20}, {"sessions", 18}, {"session_events", 14}, {"recordings", 30},
      {"bpm_progress", 10}, {"settings", 33}, {"projects", 10}, {"backing_settings", 20}, {"scores", 20},
      {"backings", 20}, {"grooves", 14}, {"click_samples", 11}, {"students", 34}, {"teacher_prefs", 19},
      {"lessons", 16}, {"lesson_events", 20}, {"repertoire", 15}, {"piece_notes", 10}, {"piece_sections", 15},
      {"session_plans", 11}, {"payments", 13}, {"custom_fields", 17}, {"custom_values", 13}, {"closures", 10},
      {"terms", 10}, {"lesson_groups", 8}, {"group_members", 9}, {"teaching_places", 11}, {"teaching_rates", 14},
      {"playlists", 13}, {"playlist_items", 15}};
  // These six columns must stand together and in this order, starting at created_at. The settings
  // table does not carry the block and is skipped in the loop.
  const std::vector<std::string> sync = {"created_at", "updated_at", "deleted_at", "last_synced_at", "version", "is_dirty"};
  for (const auto& [name, count] : perTable) {
    auto cols = columnsOf(db, name);
    EXPECT_EQ(cols.size(), count) << name;
    EXPECT_EQ(cols.front(), "id") << name;
    if (std::string(name) == "settings") continue;
    auto at = std::find(cols.begin(), cols.end(), "created_at");
    ASSERT_NE(at, cols.end()) << name;
    EXPECT_EQ(std::vector<std::string>(at, at + 6), sync) << name;
  }
  // A migration still adds a column to score_folders, but the table is not created in a new
  // database. That statement fails with "no such table", which is one of the tolerated errors.
  EXPECT_TRUE(columnsOf(db, "score_folders").empty());

  // Columns in order: CREATE columns, the sync columns, then migrated ones in migration order.
  EXPECT_EQ(columnsOf(db, "pieces"),
            (std::vector<std::string>{"id", "title", "composer", "target_bpm", "current_bpm", "phase", "notes",
                                      "last_opened_at", "created_at", "updated_at", "deleted_at", "last_synced_at",
                                      "version", "is_dirty", "archived_at", "study_level"}));
  // section_id sits third, so it comes from CREATE TABLE, although a migration adds it too. On a
  // new database that migration meets a duplicate column and is passed over; take_kind comes from
  // a migration alone and so lands last.
  auto rec = columnsOf(db, "recordings");
  EXPECT_EQ(rec[2], "section_id");
  EXPECT_EQ(rec.back(), "take_kind");
  EXPECT_EQ(rec.size(), 30u);
  EXPECT_EQ(columnsOf(db, "settings").size(), 33u);
  EXPECT_EQ(columnsOf(db, "settings")[10], "updated_at");

  // SQLite reports a default as the text of its SQL expression, so string defaults are expected
  // with their quotes, as in "'it'", and numbers as text, as in "1". A null dflt means that the
  // column has no default.
  struct Col { const char* table; const char* column; const char* type; int notNull; const char* dflt; };
  const Col cols[] = {
      {"settings", "reminder_weekdays", "TEXT", 1, "'[1,2,3,4,5,6,7]'"},
      {"settings", "ui_language", "TEXT", 1, "'it'"},
      {"recordings", "duration_sec", "REAL", 1, nullptr},
      {"backing_settings", "volume_backing", "REAL", 1, "1"},
      {"students", "schedule_kind", "TEXT", 1, "'fixed'"},
      {"playlist_items", "section", "TEXT", 1, "'main'"},
      {"sessions", "payload", "TEXT", 0, nullptr},
  };
  for (const Col& c : cols) {
    auto row = db.getFirstSync("SELECT type, \"notnull\" AS nn, dflt_value FROM pragma_table_info(?) WHERE name = ?",
                        {c.table, c.column});
    ASSERT_TRUE(row) << c.table << "." << c.column;
    EXPECT_EQ((*row)["type"], c.type) << c.column;
    EXPECT_EQ((*row)["nn"], c.notNull) << c.column;
    // A missing default is reported as SQL NULL, which cannot be compared with a null C string, so
    // it gets its own check.
    if (c.dflt) {
      EXPECT_EQ((*row)["dflt_value"], c.dflt) << c.column;
    } else {
      EXPECT_TRUE((*row)["dflt_value"].is_null()) << c.column;
    }
  }

  // The name filter leaves out the automatic indexes that SQLite makes for text primary keys;
  // their names start with sqlite_autoindex.
  Rows idx = db.getAllSync("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'");
  EXPECT_EQ(idx.size(), 26u);
  auto playlistIdx = db.getAllSync("SELECT name FROM pragma_index_info('idx_playlist_items_playlist') ORDER BY seqno");
  ASSERT_EQ(playlistIdx.size(), 3u);
  EXPECT_EQ(playlistIdx[2]["name"], "position");

  auto settings = db.getFirstSync("SELECT * FROM settings");
  ASSERT_TRUE(settings);
  EXPECT_EQ((*settings)["id"], "default");
  EXPECT_EQ((*settings)["haptics"], 0);
  // The column default is 'it', yet the seeded row holds "en", so the seed sets the language
  // itself instead of leaning on the default.
  EXPECT_EQ((*settings)["ui_language"], "en");
  EXPECT_EQ((*settings)["reminder_weekdays"], "[1,2,3,4,5,6,7]");
  EXPECT_EQ((*settings)["plan_block_kinds"], "[]");
  EXPECT_EQ((*settings)["sync_enabled"], 0);
  // The seed is stamped from the injected clock, which has not moved since the load, so the match
  // is exact.
  EXPECT_EQ((*settings)["updated_at"], h.clock.nowMs());
  EXPECT_EQ(db.getAllSync("SELECT id FROM settings").size(), 1u);
}

TEST(Schema, RegistryDeclaresWhatCallersName) {
  // Counts what the registry declares, which differs from what a new database holds: 33 tables
  // here against 32 there. Columns not marked as declared exist but are left out of the sum.
  std::size_t declaredTables = 0, declaredColumns = 0;
  for (const TableDef& t : tables()) {
    ++declaredTables;
    for (const ColumnDef& c : t.columns) declaredColumns += c.declared ? 1 : 0;
  }
  EXPECT_EQ(declaredTables, 33u);
  EXPECT_EQ(declaredColumns, 512u);
  EXPECT_EQ(declaredTableNames().size(), 33u);
  ASSERT_NE(tableByKey("sessionEvents"), nullptr);
  EXPECT_EQ(tableByKey("sessionEvents")->columnByKey("pieceId")->name, "piece_id");
  // The column streak_last_len is added by a migration, yet the lookup by key must not find it.
  EXPECT_EQ(table("settings")->columnByKey("streakLastLen"), nullptr);  // never named by callers

  ASSERT_EQ(migrations().size(), 91u);
  // Numbers start at 1 while the list starts at 0, so migrations()[32] is number 33. Inserting one
  // in the middle would shift the later ones and break the fixed positions checked below.
  for (std::size_t i = 0; i < migrations().size(); ++i) EXPECT_EQ(migrations()[i].number, static_cast<int>(i + 1));
  EXPECT_EQ(migrations()[32].sql, "ALTER TABLE score_folders ADD COLUMN parent_id TEXT");
  EXPECT_EQ(migrations()[15].sql, "ALTER TABLE settings ADD COLUMN lesson_repeat_days INTEGER NOT NULL DEFAULT 7");
  EXPECT_EQ(migrations()[68].sql, "ALTER TABLE piece_notes ADD COLUMN section_id TEXT");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(migrations()[83].sql.rfind("UPDATE recordings SET origin", 0), 0u);
}

TEST(Schema, MigrationsAppendTheirColumnsInOrder) {
  // One entry per migration, in order. New ones belong at the end, because existing databases
  // gained their columns in this sequence. "backfill" stands for a statement that updates rows
  // instead of adding a column.
  const char* expected[] = {
      "recordings.project_id", "recordings.notes", "recordings.take_offset_sec", "scores.sort_order",
      "scores.project_id", "scores.folder_id", "scores.last_opened_at", "backing_settings.detected_bpm",
      "backing_settings.detected_bpm_confidence", "tasks.target_bpm", "tasks.archived_at", "tasks.student_id",
      "tasks.lesson_event_id", "tasks.review_of_id", "settings.next_lesson_at", "settings.lesson_repeat_days",
      "settings.sync_enabled", "settings.shared_updated_at", "settings.record_count_in",
      "settings.active_piece_id", "settings.reminder_enabled", "settings.reminder_hour",
      "settings.reminder_minute", "settings.reminder_weekdays", "settings.streak_last_len",
      "settings.streak_last_day", "settings.streak_freeze_available", "settings.streak_freeze_used_days",
      "settings.streak_celebrated", "sessions.entry_type", "sessions.payload", "pieces.archived_at",
      "score_folders.parent_id", "backing_settings.volume_backing", "backing_settings.volume_take",
      "backing_settings.take_nudge_ms", "settings.latency_trim_ms", "grooves.image_path", "tasks.from_teacher",
      "students.started_at", "lessons.repeat_weeks", "lessons.group_id", "lesson_events.group_id",
      "lesson_events.timer_started_at", "lesson_events.actual_minutes", "teacher_prefs.preset",
      "teacher_prefs.teacher_name", "teacher_prefs.currency", "teacher_prefs.timer_on",
      "teacher_prefs.timer_warn_minutes", "teacher_prefs.reminders", "teacher_prefs.instruments",
      "teacher_prefs.teaching_modes", "teacher_prefs.setup_done_at", "teacher_prefs.calendar_sync",
      "teacher_prefs.calendar_id", "students.first_name", "students.last_name", "students.birth_date",
      "students.schedule_kind", "students.place_id", "students.rate_id", "pieces.study_level",
      "settings.journal_song_sort", "settings.last_backup_at", "settings.latency_calibrated_at",
      "settings.latency_calibrated_route", "settings.active_section_id", "piece_notes.section_id",
      "recordings.section_id", "sessions.section_id", "sessions.plan_id", "sessions.plan_block_index",
      "settings.plan_block_kinds", "recordings.origin", "recordings.with_click", "recordings.accompaniment",
      "recordings.score_id", "recordings.score_uri", "recordings.source_type", "recordings.start_measure",
      "recordings.count_in_bars", "recordings.take_start_sec", "backfill", "backfill", "recordings.take_kind",
      "backfill", "backings.score_id", "backings.pdf_score_id", "backings.pdf_page", "backings.content_hash"};
  // Must stop the test on a mismatch, since the loop uses the same index for both lists.
  ASSERT_EQ(std::size(expected), migrations().size());
  for (std::size_t i = 0; i < migrations().size(); ++i) {
    const std::string& sql = migrations()[i].sql;
    std::string target = "backfill";
    const std::string alter = "ALTER TABLE ";
    if (sql.rfind(alter, 0) == 0) {
      const auto tableEnd = sql.find(' ', alter.size());
      // 11 is the length of "ADD COLUMN ", so the name starts right after it and runs to the next
      // space. "ALTER TABLE score_folders ADD COLUMN parent_id TEXT" gives
      // "score_folders.parent_id".
      const auto columnAt = sql.find("ADD COLUMN ") + 11;
      target = sql.substr(alter.size(), tableEnd - alter.size()) + "." + sql.substr(columnAt, sql.find(' ', columnAt) - columnAt);
    }
    EXPECT_EQ(target, expected[i]) << "M" << i + 1;
  }
}

TEST(Schema, ToleratesOnlyTheExpectedMigrationErrors) {
  struct Case { const char* message; bool tolerated; };
  // The tolerated messages mean that the change is already in place or that its table is absent,
  // and letter case does not matter. Anything else has to surface, or a table could silently stay
  // without its column.
  const Case cases[] = {
      {"duplicate column name: section_id", true},
      {"table x already exists", true},
      {"no such table: score_folders", true},
      {"Duplicate Column name: X", true},
      {"Cannot add a column to a view", false},
      {"near \"ADD\": syntax error", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isToleratedMigrationError(c.message), c.tolerated) << c.message;
}

TEST(Schema, RunningTheStepTwiceChangesNothing) {
  TempDir dir;
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  // This take already has its origin and click flag, so a backfill that ran again without checking
  // for filled values would show up in the row comparison.
  h.db->runSync("INSERT INTO recordings (id, take_name, recorded_at, bpm, duration_sec, file_path, origin, with_click, "
            "created_at, updated_at) VALUES ('r1', 'Take', 1, 0, 1.5, 'opfs://Documents/r1.webm', 'rec', 0, 1, 1)");
  // Moves haptics away from its seeded 0, so that a second seeding which overwrote the row would
  // be noticed.
  h.db->runSync("UPDATE settings SET haptics = 1");
  const std::string before = schemaDump(*h.db);
  const Rows rowsBefore = h.db->getAllSync("SELECT * FROM recordings");
  const Rows settingsBefore = h.db->getAllSync("SELECT * FROM settings");
  // With the clock moved on, a settings row stamped again would differ in updated_at.
  h.clock.advance(5000);
  // Called directly on the handle, because initDb does nothing once the schema has been applied in
  // this run.
  EXPECT_NO_THROW(applySchema(h.db->handle(), h.clock.nowMs()));
  EXPECT_EQ(schemaDump(*h.db), before);
  EXPECT_EQ(h.db->getAllSync("SELECT * FROM recordings"), rowsBefore);
  EXPECT_EQ(h.db->getAllSync("SELECT * FROM settings"), settingsBefore);
  h.db->initDb();  // already applied in this run: nothing
  EXPECT_EQ(schemaDump(*h.db), before);
}

// An image as an early release wrote it: takes without origin, click or kind, a settings row
// without the later preferences, and player state without the volumes.
Bytes oldReleaseImage() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // The three takes differ in just what the backfills read: no tempo, a tempo of 96, and a backing
  // track. The recordings table already has section_id and project_id, so the migrations for those
  // two meet duplicates on the way.
  const char* sql = R"(
    CREATE TABLE recordings (id TEXT PRIMARY KEY NOT NULL, piece_id TEXT, section_id TEXT, session_id TEXT,
      take_name TEXT NOT NULL, recorded_at INTEGER NOT NULL, bpm INTEGER NOT NULL, duration_sec REAL NOT NULL,
      latency_offset_ms REAL NOT NULL DEFAULT 0, file_path TEXT NOT NULL, backing_track_id TEXT,
      created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, deleted_at INTEGER, last_synced_at INTEGER,
      version INTEGER NOT NULL DEFAULT 0, is_dirty INTEGER NOT NULL DEFAULT 1, project_id TEXT);
    INSERT INTO recordings (id, take_name, recorded_at, bpm, duration_sec, file_path, backing_track_id, created_at, updated_at)
      VALUES ('silent', 'A', 1, 0, 2.0, 'a.webm', NULL, 1, 1),
             ('clicked', 'B', 2, 96, 2.0, 'b.webm', NULL, 1, 1),
             ('over', 'C', 3, 0, 2.0, 'c.webm', 'clicked', 1, 1);
    CREATE TABLE settings (id TEXT PRIMARY KEY NOT NULL, ui_language TEXT NOT NULL DEFAULT 'it',
      tuning_ref_hz REAL NOT NULL DEFAULT 440, default_bpm INTEGER NOT NULL DEFAULT 120,
      latency_offset_ms REAL NOT NULL DEFAULT 0, haptics INTEGER NOT NULL DEFAULT 0,
      weekly_goal_minutes INTEGER NOT NULL DEFAULT 0, weekly_goal_days INTEGER NOT NULL DEFAULT 0,
      midi_source_id TEXT NOT NULL DEFAULT '', score_sort TEXT NOT NULL DEFAULT 'manual', updated_at INTEGER NOT NULL);
    INSERT INTO settings (id, ui_language, tuning_ref_hz, haptics, weekly_goal_minutes, updated_at)
      VALUES ('default', 'it', 442, 1, 90, 5);
    CREATE TABLE backing_settings (id TEXT PRIMARY KEY NOT NULL, recording_id TEXT,
      speed_percent REAL NOT NULL DEFAULT 100, pitch_semitones INTEGER NOT NULL DEFAULT 0,
      pitch_cents INTEGER NOT NULL DEFAULT 0, loop_start_sec REAL, loop_end_sec REAL,
      loop_enabled INTEGER NOT NULL DEFAULT 0, markers TEXT, created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL, deleted_at INTEGER, last_synced_at INTEGER,
      version INTEGER NOT NULL DEFAULT 0, is_dirty INTEGER NOT NULL DEFAULT 1);
    INSERT INTO backing_settings (id, recording_id, speed_percent, created_at, updated_at) VALUES ('b', 'b', 80, 1, 1);
  )";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
  // The buffer returned by sqlite3_serialize belongs to the caller and must be released with
  // sqlite3_free, so the bytes are copied out first.
  Bytes bytes(data, data + size);
  sqlite3_free(data);
  sqlite3_close(db);
  return bytes;
}

TEST(Schema, OlderImageGainsColumnsAndBackfills) {
  TempDir dir;
  // The image has to be in the folder before the load; otherwise the load would start from an
  // empty database and the backfills would have no rows to work on.
  test::writeFile(dir.path() / kCurrentImageKey, oldReleaseImage());
  Harness h(dir.path());
  ASSERT_TRUE(h.db->preloadWebDb().ok());
  Database& db = *h.db;

  struct Take { const char* id; const char* origin; int withClick; const char* kind; };
  // The click flag follows the tempo: 96 gives 1 and 0 gives 0. A take with a backing track
  // becomes an overdub, and the others keep a null kind.
  const Take takes[] = {{"silent", "rec", 0, nullptr}, {"clicked", "rec", 1, nullptr}, {"over", "rec", 0, "overdub"}};
  for (const Take& t : takes) {
    auto row = db.getFirstSync("SELECT origin, with_click, take_kind FROM recordings WHERE id = ?", {t.id});
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["origin"], t.origin) << t.id;
    EXPECT_EQ((*row)["with_click"], t.withClick) << t.id;
    if (t.kind) {
      EXPECT_EQ((*row)["take_kind"], t.kind) << t.id;
    } else {
      EXPECT_TRUE((*row)["take_kind"].is_null()) << t.id;
    }
  }
  auto s = db.getFirstSync("SELECT * FROM settings WHERE id = 'default'");
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)["ui_language"], "it");  // kept: the seeded insert does nothing
  EXPECT_EQ((*s)["tuning_ref_hz"], 442.0);
  EXPECT_EQ((*s)["weekly_goal_minutes"], 90);
  // Columns added to an existing row take their declared defaults, here 7 days and hour 19, while
  // the values the old row already had stay untouched.
  EXPECT_EQ((*s)["lesson_repeat_days"], 7);
  EXPECT_EQ((*s)["reminder_hour"], 19);
  EXPECT_EQ((*s)["plan_block_kinds"], "[]");
  auto b = db.getFirstSync("SELECT volume_backing, volume_take, take_nudge_ms FROM backing_settings");
  EXPECT_EQ((*b)["volume_backing"], 1.0);
  EXPECT_EQ((*b)["take_nudge_ms"], 0.0);
  // The old table had 18 columns and gains 12, ending with the same 30 as a new one.
  EXPECT_EQ(columnsOf(db, "recordings").size(), 30u);
  // The image held three tables, so the other 29 were created around them.
  EXPECT_EQ(db.getAllSync("SELECT name FROM sqlite_master WHERE type = 'table'").size(), 32u);
}

TEST(Schema, AnUnexpectedMigrationErrorFailsTheLoadAndTouchesNothing) {
  TempDir dir;
  // "scores" as a view: adding a column to it is an error the step does not tolerate.
  sqlite3* raw = nullptr;
  sqlite3_open(":memory:", &raw);
  // SQLite refuses to add a column to a view, and that message is not among the tolerated ones.
  sqlite3_exec(raw, "CREATE TABLE t (x); CREATE VIEW scores AS SELECT x FROM t;", nullptr, nullptr, nullptr);
  sqlite3_int64 size = 0;
  unsigned char* data = sqlite3_serialize(raw, "main", &size, 0);
  Bytes image(data, data + size);
  sqlite3_free(data);
  sqlite3_close(raw);
  test::writeFile(dir.path() / kCurrentImageKey, image);

  Harness h(dir.path());
  tq::Status s = h.db->preloadWebDb();
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(h.db->isOpen());
  // After a failed load the database must refuse writes, so that no caller goes on working with a
  // half-migrated schema.
  EXPECT_THROW(h.db->runSync("UPDATE settings SET haptics = 1"), DbError);
  // Gives a delayed save the time to fire. Had one been scheduled, it would have replaced the
  // stored image with the partly changed one.
  h.advance(1000);
  EXPECT_EQ(h.store.saves, 0);
  EXPECT_EQ(test::readFile(dir.path() / kCurrentImageKey), image);
}

}  // namespace
}  // namespace tq::db
