/*
 * Holds the database layout as C++ data and turns it into the SQL that creates or upgrades a
 * SQLite file. Short column texts are parsed into table definitions, from which both the CREATE
 * TABLE statements and the numbered ALTER TABLE migrations are derived, so the two cannot disagree
 * on a column's type or constraints. The lists are built on first use and then shared as read-only
 * statics. applySchema runs the parts in a fixed order: tables and early indexes, migrations by
 * number, late indexes, then the default settings row. No version number is stored, so every call
 * repeats all the steps and relies on each one being harmless the second time.
 */
#include "db/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "db/value.h"

namespace tq::db {
namespace {

// One column from its SQL text: "name TYPE [PRIMARY KEY] [NOT NULL] [DEFAULT x]".
ColumnDef col(std::string_view text, int migration = 0, int ignoredMigration = 0, bool declared = true) {
  // Splits at the first two spaces, so the text needs a name and a one-word type before any flags.
  // "target_bpm INTEGER NOT NULL DEFAULT 120" gives name target_bpm, type INTEGER, notNull true,
  // defaultSql 120 and key targetBpm.
  ColumnDef c;
  std::string s(text);
  auto space = s.find(' ');
  c.name = s.substr(0, space);
  std::string rest = s.substr(space + 1);
  auto typeEnd = rest.find(' ');
  c.type = rest.substr(0, typeEnd);
  // Without this check a text with no flags, such as "composer TEXT", would go wrong: npos + 1
  // wraps to 0, and the type itself would be read as the flags.
  std::string flags = typeEnd == std::string::npos ? "" : rest.substr(typeEnd + 1);
  c.primaryKey = flags.find("PRIMARY KEY") != std::string::npos;
  c.notNull = flags.find("NOT NULL") != std::string::npos;
  // Everything after "DEFAULT " is taken as the value, so DEFAULT has to be the last flag. In "NOT
  // NULL DEFAULT 120" the match is at 9, and the text from 17 on is 120.
  if (auto d = flags.find("DEFAULT "); d != std::string::npos) c.defaultSql = flags.substr(d + 8);
  c.key = camelKey(c.name);
  // A non-zero migration keeps the column out of CREATE TABLE and leaves it to ALTER TABLE. A
  // non-zero ignoredMigration puts it in both, so on a new database the ALTER fails as a duplicate
  // and is tolerated.
  c.migration = migration;
  c.ignoredMigration = ignoredMigration;
  c.declared = declared;
  return c;
}

using Cols = std::vector<ColumnDef>;

// NOT NULL is spelled out because SQLite accepts NULL in a primary key that is not INTEGER.
Cols idCol() { return {col("id TEXT PRIMARY KEY NOT NULL")}; }

// The defaults mean that an insert naming neither column starts at version 0 with is_dirty set to
// 1. Both timestamps without a default must be supplied by the writer.
Cols syncCols() {
  return {col("created_at INTEGER NOT NULL"), col("updated_at INTEGER NOT NULL"), col("deleted_at INTEGER"),
          col("last_synced_at INTEGER"),      col("version INTEGER NOT NULL DEFAULT 0"),
          col("is_dirty INTEGER NOT NULL DEFAULT 1")};
}

// Joins the parts in the order given, without checking for repeated column names. The key is
// computed first because the next line moves the name away. With created false, the table stays
// visible to lookups but gets no CREATE TABLE.
TableDef makeTable(std::string name, std::initializer_list<Cols> parts, bool created = true) {
  TableDef t;
  t.key = camelKey(name);
  t.name = std::move(name);
  t.created = created;
  for (const Cols& part : parts) t.columns.insert(t.columns.end(), part.begin(), part.end());
  return t;
}

// Shorthand for a table: its own columns, the sync columns, then the migrated columns.
TableDef practiceTable(std::string name, Cols own, Cols migrated = {}) {
  // The id goes first and migrated columns go last, which is where ADD COLUMN puts them. Keeping
  // migrated lists in ascending number order therefore makes the declared order match the column
  // order of a newly created table.
  Cols head = idCol();
  head.insert(head.end(), own.begin(), own.end());
  return makeTable(std::move(name), {head, syncCols(), migrated});
}

// Migration numbers form one sequence across all the tables, not one per table. Together with the
// data updates 84, 85 and 87 in buildMigrations they use 1 to 91 once each, so the next free
// number is 92; reusing one would silently replace the other statement. A migrated column that is
// NOT NULL also needs a non-null default, since SQLite refuses to add it to a table with rows
// otherwise.
std::vector<TableDef> buildTables() {
  std::vector<TableDef> t;
  t.push_back(practiceTable("pieces",
      {col("title TEXT NOT NULL"), col("composer TEXT"), col("target_bpm INTEGER NOT NULL DEFAULT 120"),
       col("current_bpm INTEGER"), col("phase TEXT NOT NULL DEFAULT 'memorization'"), col("notes TEXT"),
       col("last_opened_at INTEGER")},
      {col("archived_at INTEGER", 32), col("study_level INTEGER", 63)}));
  t.push_back(practiceTable("tasks",
      {col("piece_id TEXT"), col("title TEXT NOT NULL"), col("description TEXT"),
       col("range_start INTEGER NOT NULL"), col("range_end INTEGER NOT NULL"),
       col("done INTEGER NOT NULL DEFAULT 0"), col("done_at INTEGER")},
      {col("target_bpm INTEGER", 10), col("archived_at INTEGER", 11), col("student_id TEXT", 12),
       col("lesson_event_id TEXT", 13), col("review_of_id TEXT", 14), col("from_teacher TEXT", 39)}));
  // entry_type and payload are marked as not declared: they exist in the database and column()
  // finds them, but columnByKey("entryType") returns null.
  t.push_back(practiceTable("sessions",
      {col("piece_id TEXT"), col("started_at INTEGER NOT NULL"), col("duration_sec INTEGER"),
       col("bpm_reached INTEGER"), col("phase_at_session TEXT"), col("notes TEXT")},
      {col("entry_type TEXT", 30, 0, false), col("payload TEXT", 31, 0, false), col("section_id TEXT", 71),
       col("plan_id TEXT", 72), col("plan_block_index INTEGER", 73)}));
  t.push_back(practiceTable("session_events",
      {col("session_id TEXT NOT NULL"), col("piece_id TEXT"), col("at INTEGER NOT NULL"),
       col("type TEXT NOT NULL"), col("ref_table TEXT"), col("ref_id TEXT"), col("label TEXT")}));
  // section_id is part of CREATE TABLE and also has ignored migration 70. A new table has it at
  // once, while an older recordings table, which CREATE TABLE IF NOT EXISTS leaves alone, gains it
  // from the ALTER.
  t.push_back(practiceTable("recordings",
      {col("piece_id TEXT"), col("section_id TEXT", 0, 70), col("session_id TEXT"),
       col("take_name TEXT NOT NULL"), col("recorded_at INTEGER NOT NULL"), col("bpm INTEGER NOT NULL"),
       col("duration_sec REAL NOT NULL"), col("latency_offset_ms REAL NOT NULL DEFAULT 0"),
       col("file_path TEXT NOT NULL"), col("backing_track_id TEXT")},
      {col("project_id TEXT", 1), col("notes TEXT", 2), col("take_offset_sec REAL", 3), col("origin TEXT", 75),
       col("with_click INTEGER", 76), col("accompaniment TEXT", 77), col("score_id TEXT", 78),
       col("score_uri TEXT", 79), col("source_type TEXT", 80), col("start_measure INTEGER", 81),
       col("count_in_bars INTEGER", 82), col("take_start_sec REAL", 83), col("take_kind TEXT", 86)}));
  t.push_back(practiceTable("bpm_progress",
      {col("piece_id TEXT NOT NULL"), col("bpm INTEGER NOT NULL"), col("date INTEGER NOT NULL")}));
  // Built with makeTable because this table has its own updated_at and no other sync columns;
  // practiceTable would add updated_at a second time and make the CREATE TABLE fail.
  t.push_back(makeTable("settings",
      {idCol(),
       {col("ui_language TEXT NOT NULL DEFAULT 'it'"), col("tuning_ref_hz REAL NOT NULL DEFAULT 440"),
        col("default_bpm INTEGER NOT NULL DEFAULT 120"), col("latency_offset_ms REAL NOT NULL DEFAULT 0"),
        col("haptics INTEGER NOT NULL DEFAULT 0"), col("weekly_goal_minutes INTEGER NOT NULL DEFAULT 0"),
        col("weekly_goal_days INTEGER NOT NULL DEFAULT 0"), col("midi_source_id TEXT NOT NULL DEFAULT ''"),
        col("score_sort TEXT NOT NULL DEFAULT 'manual'"), col("updated_at INTEGER NOT NULL")},
       {col("next_lesson_at INTEGER", 15), col("lesson_repeat_days INTEGER NOT NULL DEFAULT 7", 16),
        col("sync_enabled INTEGER NOT NULL DEFAULT 0", 17),
        col("shared_updated_at INTEGER NOT NULL DEFAULT 0", 18),
        col("record_count_in INTEGER NOT NULL DEFAULT 1", 19), col("active_piece_id TEXT", 20),
        col("reminder_enabled INTEGER NOT NULL DEFAULT 0", 21),
        col("reminder_hour INTEGER NOT NULL DEFAULT 19", 22),
        col("reminder_minute INTEGER NOT NULL DEFAULT 0", 23),
        col("reminder_weekdays TEXT NOT NULL DEFAULT '[1,2,3,4,5,6,7]'", 24),
        col("streak_last_len INTEGER NOT NULL DEFAULT 0", 25, 0, false),
        col("streak_last_day INTEGER NOT NULL DEFAULT 0", 26, 0, false),
        col("streak_freeze_available INTEGER NOT NULL DEFAULT 1", 27, 0, false),
        col("streak_freeze_used_days TEXT NOT NULL DEFAULT '[]'", 28, 0, false),
        col("streak_celebrated INTEGER NOT NULL DEFAULT 0", 29, 0, false),
        col("latency_trim_ms REAL NOT NULL DEFAULT 0", 37),
        col("journal_song_sort TEXT NOT NULL DEFAULT 'recent'", 64), col("last_backup_at INTEGER", 65),
        col("latency_calibrated_at INTEGER", 66),
        col("latency_calibrated_route TEXT NOT NULL DEFAULT ''", 67), col("active_section_id TEXT", 68),
        col("plan_block_kinds TEXT NOT NULL DEFAULT '[]'", 74)}}));
  t.push_back(practiceTable("projects", {col("title TEXT NOT NULL"), col("piece_id TEXT"), col("notes TEXT")}));
  // The three volume and nudge columns are added with defaults, so rows that predate migrations 34
  // to 36 read as 1, 1 and 0 rather than NULL.
  t.push_back(practiceTable("backing_settings",
      {col("recording_id TEXT"), col("speed_percent REAL NOT NULL DEFAULT 100"),
       col("pitch_semitones INTEGER NOT NULL DEFAULT 0"), col("pitch_cents INTEGER NOT NULL DEFAULT 0"),
       col("loop_start_sec REAL"), col("loop_end_sec REAL"), col("loop_enabled INTEGER NOT NULL DEFAULT 0"),
       col("markers TEXT")},
      {col("detected_bpm REAL", 8), col("detected_bpm_confidence REAL", 9),
       col("volume_backing REAL NOT NULL DEFAULT 1", 34), col("volume_take REAL NOT NULL DEFAULT 1", 35),
       col("take_nudge_ms REAL NOT NULL DEFAULT 0", 36)}));
  t.push_back(practiceTable("scores",
      {col("piece_id TEXT"), col("kind TEXT NOT NULL"), col("title TEXT NOT NULL"),
       col("file_name TEXT NOT NULL"), col("file_path TEXT NOT NULL"), col("page_count INTEGER"),
       col("source_uri TEXT"), col("notes TEXT"), col("added_at INTEGER NOT NULL")},
      {col("sort_order INTEGER", 4), col("project_id TEXT", 5), col("folder_id TEXT", 6),
       col("last_opened_at INTEGER", 7)}));
  t.push_back(practiceTable("backings",
      {col("project_id TEXT"), col("piece_id TEXT"), col("name TEXT NOT NULL"), col("file_name TEXT NOT NULL"),
       col("file_path TEXT NOT NULL"), col("source_uri TEXT"), col("duration_sec REAL"),
       col("added_at INTEGER NOT NULL"), col("last_opened_at INTEGER")},
      {col("score_id TEXT", 88), col("pdf_score_id TEXT", 89), col("pdf_page INTEGER", 90),
       col("content_hash TEXT", 91)}));
  t.push_back(practiceTable("grooves",
      {col("name TEXT NOT NULL"), col("pattern TEXT NOT NULL"), col("steps_per_beat INTEGER NOT NULL DEFAULT 4"),
       col("beats_per_bar INTEGER NOT NULL DEFAULT 4"), col("denominator INTEGER NOT NULL DEFAULT 4"),
       col("sort_order INTEGER")},
      {col("image_path TEXT", 38)}));
  t.push_back(practiceTable("click_samples",
      {col("name TEXT NOT NULL"), col("file_name TEXT NOT NULL"), col("file_path TEXT NOT NULL"),
       col("added_at INTEGER NOT NULL")}));
  // schedule_kind arrives by migration 60, which gives students already stored the value 'fixed'.
  t.push_back(practiceTable("students",
      {col("name TEXT NOT NULL"), col("instrument TEXT"), col("level TEXT"), col("email TEXT"), col("phone TEXT"),
       col("guardian_name TEXT"), col("guardian_contact TEXT"), col("rate_cents INTEGER"),
       col("currency TEXT NOT NULL DEFAULT 'EUR'"), col("default_lesson_minutes INTEGER NOT NULL DEFAULT 60"),
       col("notes TEXT"), col("archived_at INTEGER"), col("package_size INTEGER"),
       col("package_price_cents INTEGER"), col("payer TEXT"), col("payments_managed_by TEXT"),
       col("billing_info TEXT"), col("program TEXT"), col("books TEXT"), col("custom_fields TEXT")},
      {col("started_at INTEGER", 40), col("first_name TEXT", 57), col("last_name TEXT", 58),
       col("birth_date INTEGER", 59), col("schedule_kind TEXT NOT NULL DEFAULT 'fixed'", 60),
       col("place_id TEXT", 61), col("rate_id TEXT", 62)}));
  t.push_back(practiceTable("teacher_prefs", {col("sections TEXT NOT NULL")},
      {col("preset TEXT", 46), col("teacher_name TEXT", 47), col("currency TEXT NOT NULL DEFAULT 'EUR'", 48),
       col("timer_on INTEGER NOT NULL DEFAULT 1", 49), col("timer_warn_minutes INTEGER NOT NULL DEFAULT 5", 50),
       col("reminders TEXT", 51), col("instruments TEXT", 52), col("teaching_modes TEXT", 53),
       col("setup_done_at INTEGER", 54), col("calendar_sync INTEGER NOT NULL DEFAULT 0", 55),
       col("calendar_id TEXT", 56)}));
  t.push_back(practiceTable("lessons",
      {col("student_id TEXT NOT NULL"), col("weekday INTEGER NOT NULL"), col("start_minutes INTEGER NOT NULL"),
       col("duration_minutes INTEGER NOT NULL"), col("location TEXT"), col("active_from INTEGER NOT NULL"),
       col("active_until INTEGER")},
      {col("repeat_weeks INTEGER NOT NULL DEFAULT 1", 41), col("group_id TEXT", 42)}));
  t.push_back(practiceTable("lesson_events",
      {col("lesson_id TEXT"), col("student_id TEXT NOT NULL"), col("date INTEGER NOT NULL"),
       col("start_minutes INTEGER NOT NULL"), col("duration_minutes INTEGER NOT NULL"),
       col("status TEXT NOT NULL DEFAULT 'scheduled'"), col("makeup_for_id TEXT"), col("location TEXT"),
       col("notes TEXT"), col("next_focus TEXT")},
      {col("group_id TEXT", 43), col("timer_started_at INTEGER", 44), col("actual_minutes INTEGER", 45)}));
  t.push_back(practiceTable("repertoire",
      {col("student_id TEXT NOT NULL"), col("title TEXT NOT NULL"), col("composer TEXT"), col("piece_id TEXT"),
       col("status TEXT NOT NULL DEFAULT 'assigned'"), col("started_at INTEGER"), col("completed_at INTEGER"),
       col("notes TEXT")}));
  // section_id works as in recordings, here with ignored migration 69.
  t.push_back(practiceTable("piece_notes",
      {col("piece_id TEXT NOT NULL"), col("section_id TEXT", 0, 69), col("body TEXT NOT NULL")}));
  t.push_back(practiceTable("piece_sections",
      {col("piece_id TEXT NOT NULL"), col("name TEXT NOT NULL"), col("sort_order INTEGER NOT NULL DEFAULT 0"),
       col("bpm_current INTEGER"), col("bpm_target INTEGER"), col("study_level INTEGER NOT NULL DEFAULT 0"),
       col("preset TEXT"), col("preset_saved_at INTEGER")}));
  t.push_back(practiceTable("session_plans",
      {col("name TEXT NOT NULL"), col("blocks TEXT NOT NULL DEFAULT '[]'"),
       col("sort_order INTEGER NOT NULL DEFAULT 0"), col("last_used_at INTEGER")}));
  t.push_back(practiceTable("payments",
      {col("student_id TEXT NOT NULL"), col("date INTEGER NOT NULL"), col("amount_cents INTEGER NOT NULL"),
       col("currency TEXT NOT NULL DEFAULT 'EUR'"), col("method TEXT"), col("note TEXT")}));
  t.push_back(practiceTable("custom_fields",
      {col("scope TEXT NOT NULL"), col("label TEXT NOT NULL"), col("type TEXT NOT NULL"), col("options TEXT"),
       col("unit TEXT"), col("sort_order INTEGER NOT NULL DEFAULT 0"), col("show_in_row INTEGER NOT NULL DEFAULT 0"),
       col("ask_on_create INTEGER NOT NULL DEFAULT 0"), col("chart INTEGER NOT NULL DEFAULT 0"),
       col("archived_at INTEGER")}));
  t.push_back(practiceTable("custom_values",
      {col("field_id TEXT NOT NULL"), col("student_id TEXT"), col("lesson_event_id TEXT"), col("value_text TEXT"),
       col("value_num INTEGER"), col("value_date INTEGER")}));
  t.push_back(practiceTable("closures",
      {col("from_day INTEGER NOT NULL"), col("to_day INTEGER NOT NULL"), col("reason TEXT")}));
  t.push_back(practiceTable("terms",
      {col("name TEXT NOT NULL"), col("from_day INTEGER NOT NULL"), col("to_day INTEGER NOT NULL")}));
  t.push_back(practiceTable("lesson_groups", {col("name TEXT NOT NULL")}));
  t.push_back(practiceTable("group_members", {col("group_id TEXT NOT NULL"), col("student_id TEXT NOT NULL")}));
  t.push_back(practiceTable("teaching_places",
      {col("kind TEXT NOT NULL"), col("name TEXT NOT NULL"), col("weekdays TEXT"), col("sort_order INTEGER")}));
  t.push_back(practiceTable("teaching_rates",
      {col("place_id TEXT"), col("mode TEXT"), col("label TEXT NOT NULL"), col("amount_cents INTEGER"),
       col("currency TEXT NOT NULL DEFAULT 'EUR'"), col("per_minutes INTEGER NOT NULL DEFAULT 60"),
       col("sort_order INTEGER")}));
  t.push_back(practiceTable("playlists",
      {col("title TEXT NOT NULL"), col("book_score_id TEXT"), col("piece_id TEXT"), col("notes TEXT"),
       col("sort_order INTEGER"), col("last_opened_at INTEGER")}));
  t.push_back(practiceTable("playlist_items",
      {col("playlist_id TEXT NOT NULL"), col("backing_id TEXT NOT NULL"), col("position INTEGER NOT NULL"),
       col("label TEXT"), col("section TEXT NOT NULL DEFAULT 'main'"), col("score_id TEXT"),
       col("pdf_score_id TEXT"), col("pdf_page INTEGER")}));
  // Declared for callers but never created: its migration fails with "no such table".
  {
    // The final false makes schemaSql skip this table, yet number 33 stays taken by parent_id.
    // tables(), table() and declaredTableNames() still report score_folders, so being listed does
    // not prove that a table exists.
    Cols own = idCol();
    own.push_back(col("name TEXT NOT NULL"));
    own.push_back(col("parent_id TEXT", 33));
    own.push_back(col("sort_order INTEGER"));
    t.push_back(makeTable("score_folders", {own, syncCols()}, false));
  }
  return t;
}

// The map sorts by number, so migrations run in ascending order whatever the order of the tables.
// For example, archived_at in pieces, number 32, becomes "ALTER TABLE pieces ADD COLUMN
// archived_at INTEGER".
std::vector<Migration> buildMigrations() {
  std::map<int, std::string> byNumber;
  for (const TableDef& t : tables()) {
    for (const ColumnDef& c : t.columns) {
      int n = c.migration ? c.migration : c.ignoredMigration;
      if (n) byNumber[n] = "ALTER TABLE " + t.name + " ADD COLUMN " + c.name + " " + c.definition();
    }
  }
  // Needs the origin column from migration 75, hence the higher number. The IS NULL test keeps
  // values already set when the statement runs again at the next applySchema.
  byNumber[84] = "UPDATE recordings SET origin = 'rec' WHERE origin IS NULL";
  // Depends on migration 84, which has just marked the old rows as 'rec', and on with_click from
  // 76. A recording with bpm 90 gets 1, one with bpm 0 gets 0, and rows that already hold a value
  // keep it.
  byNumber[85] =
      "UPDATE recordings SET with_click = CASE WHEN bpm > 0 THEN 1 ELSE 0 END "
      "WHERE with_click IS NULL AND origin = 'rec'";
  // Runs after migration 86 has added take_kind. Rows without a backing track keep NULL.
  byNumber[87] = "UPDATE recordings SET take_kind = 'overdub' WHERE take_kind IS NULL AND backing_track_id IS NOT NULL";
  std::vector<Migration> out;
  for (auto& [n, sql] : byNumber) out.push_back({n, sql});
  return out;
}

// The last field decides when an index is created: true means together with the tables, false
// means after the migrations. True is possible only if all its columns are in CREATE TABLE.
// idx_recordings_project has to be false, because project_id comes with migration 1 and indexing
// it earlier would make applySchema throw on a new database.
std::vector<IndexDef> buildIndexes() {
  return {
      {"idx_pieces_phase", "pieces", {"phase", "updated_at"}, true},
      {"idx_scores_piece", "scores", {"piece_id", "added_at"}, true},
      {"idx_bpm_piece_date", "bpm_progress", {"piece_id", "date"}, true},
      {"idx_sessions_piece", "sessions", {"piece_id", "started_at"}, true},
      {"idx_sessions_started", "sessions", {"started_at"}, true},
      // The journal's sums seek live sessions by song or by time and read the rest from the index.
      {"idx_sessions_piece_live", "sessions", {"piece_id", "deleted_at", "started_at", "duration_sec"}, false},
      {"idx_sessions_live", "sessions", {"deleted_at", "started_at", "duration_sec"}, false},
      {"idx_session_events_session", "session_events", {"session_id", "at"}, true},
      {"idx_recordings_piece", "recordings", {"piece_id", "recorded_at"}, true},
      {"idx_piece_sections_piece", "piece_sections", {"piece_id", "sort_order"}, true},
      {"idx_session_plans_order", "session_plans", {"sort_order"}, true},
      {"idx_recordings_project", "recordings", {"project_id", "recorded_at"}, false},
      {"idx_recordings_section", "recordings", {"section_id", "recorded_at"}, false},
      {"idx_piece_notes_section", "piece_notes", {"section_id", "created_at"}, false},
      {"idx_recordings_origin", "recordings", {"origin", "recorded_at"}, false},
      {"idx_recordings_score", "recordings", {"score_id", "recorded_at"}, false},
      {"idx_scores_project", "scores", {"project_id", "added_at"}, false},
      {"idx_backings_project", "backings", {"project_id", "added_at"}, false},
      {"idx_backings_hash", "backings", {"content_hash"}, false},
      {"idx_playlist_items_playlist", "playlist_items", {"playlist_id", "section", "position"}, false},
      {"idx_playlist_items_backing", "playlist_items", {"backing_id"}, false},
      {"idx_lessons_student", "lessons", {"student_id", "active_from"}, false},
      {"idx_lesson_events_date", "lesson_events", {"date"}, false},
      {"idx_lesson_events_student", "lesson_events", {"student_id", "date"}, false},
      {"idx_repertoire_student", "repertoire", {"student_id", "status"}, false},
      {"idx_tasks_student", "tasks", {"student_id", "range_end"}, false},
  };
}

// Runs one or more statements and stops at the first that fails. It opens no transaction, so
// unless the caller has one, the statements before the failure stay in effect.
void execOrThrow(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The text is copied before the free, because SQLite allocated the buffer and the throw would
    // otherwise leak it. If no text was set, the connection's last error is used.
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw DbError(message);
  }
}

}  // namespace

// Drops each underscore and capitalises the character after it: last_opened_at becomes
// lastOpenedAt. Table and column keys both come from here, so two names that differ only in
// underscores before a digit would share a key.
std::string camelKey(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
    } else {
      // The cast to unsigned char is required, since toupper is undefined for negative char
      // values.
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return out;
}

// Writes the column without its name, in the fixed order type, key, NOT NULL, default. defaultSql
// is raw SQL and keeps its quotes, so the currency column gives "TEXT NOT NULL DEFAULT 'EUR'".
std::string ColumnDef::definition() const {
  std::string d = type;
  if (primaryKey) d += " PRIMARY KEY";
  if (notNull) d += " NOT NULL";
  if (defaultSql) d += " DEFAULT " + *defaultSql;
  return d;
}

// Matches the exact SQL name and also finds undeclared columns. The pointer refers into this
// table's own vector, so it lasts only as long as the TableDef does.
const ColumnDef* TableDef::column(std::string_view n) const {
  for (const auto& c : columns)
    if (c.name == n) return &c;
  return nullptr;
}

const ColumnDef* TableDef::columnByKey(std::string_view k) const {
  for (const auto& c : columns)
    if (c.key == k && c.declared) return &c;
  return nullptr;
}

// For idx_pieces_phase this gives "CREATE INDEX IF NOT EXISTS idx_pieces_phase ON pieces(phase,
// updated_at)"; callers add the semicolon. SQLite compares only the name, so changing the columns
// under an old name has no effect on databases that already have that index.
std::string IndexDef::sql() const {
  std::string s = "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + "(";
  for (std::size_t i = 0; i < columns.size(); ++i) s += (i ? ", " : "") + columns[i];
  return s + ")";
}

// The static is built once, on the first call, and never changed afterwards, so pointers returned
// by table() and tableByKey() stay valid while the program runs. buildMigrations can call this at
// any time without depending on initialisation order.
const std::vector<TableDef>& tables() {
  static const std::vector<TableDef> all = buildTables();
  return all;
}

const TableDef* table(std::string_view name) {
  for (const auto& t : tables())
    if (t.name == name) return &t;
  return nullptr;
}

const TableDef* tableByKey(std::string_view key) {
  for (const auto& t : tables())
    if (t.key == key) return &t;
  return nullptr;
}

const std::vector<std::string>& declaredTableNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& t : tables()) n.push_back(t.name);
    return n;
  }();
  return names;
}

const std::vector<Migration>& migrations() {
  static const std::vector<Migration> all = buildMigrations();
  return all;
}

const std::vector<IndexDef>& indexes() {
  static const std::vector<IndexDef> all = buildIndexes();
  return all;
}

// Since existing tables are left as they are, editing a column's text in buildTables reaches new
// databases only; older ones need a migration. The early indexes follow the tables they refer to.
std::string schemaSql() {
  std::ostringstream s;
  for (const TableDef& t : tables()) {
    if (!t.created) continue;
    s << "CREATE TABLE IF NOT EXISTS " << t.name << " (";
    bool first = true;
    for (const ColumnDef& c : t.columns) {
      // Leaves out columns that an ALTER will add. Those with only an ignoredMigration are written
      // here.
      if (c.migration) continue;
      s << (first ? "" : ", ") << c.name << " " << c.definition();
      // Cleared only after a column is written, so a skipped column cannot leave a stray comma.
      first = false;
    }
    s << ");\n";
  }
  for (const IndexDef& i : indexes())
    if (i.beforeMigrations) s << i.sql() << ";\n";
  return s.str();
}

// To be run after the migrations, when the columns they add are in place.
std::string indexSql() {
  std::ostringstream s;
  for (const IndexDef& i : indexes())
    if (!i.beforeMigrations) s << i.sql() << ";\n";
  return s.str();
}

// Covers the failures expected from repeating the migrations: "duplicate column" when an ALTER has
// already been applied, and "no such table" for score_folders. A missing column is not in the
// list, so an UPDATE numbered before the ALTER it depends on would stop applySchema.
bool isToleratedMigrationError(std::string_view message) {
  std::string lower(message);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("duplicate column") != std::string::npos || lower.find("already exists") != std::string::npos ||
         lower.find("no such table") != std::string::npos;
}

// Safe to call on both a new and an existing database, as long as each migration can be repeated.
// Any error that is not tolerated throws and leaves the remaining steps undone.
void applySchema(sqlite3* db, long long nowMs) {
  execOrThrow(db, schemaSql());
  for (const Migration& m : migrations()) {
    char* error = nullptr;
    if (sqlite3_exec(db, m.sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errmsg(db);
      sqlite3_free(error);
      if (!isToleratedMigrationError(message)) throw DbError(message);
    }
  }
  execOrThrow(db, indexSql());
  sqlite3_stmt* stmt = nullptr;
  // Must come after the migrations, because sync_enabled is added by number 17. If the 'default'
  // row exists, OR IGNORE keeps it unchanged, so user settings survive. The same clause would also
  // silently skip the row if a NOT NULL column were neither listed here nor given a default. The
  // explicit 'en' takes the place of the column default 'it'.
  const char* seed =
      "INSERT OR IGNORE INTO settings (id, ui_language, tuning_ref_hz, default_bpm, latency_offset_ms, "
      "sync_enabled, haptics, updated_at) VALUES ('default', 'en', 440, 120, 0, 0, 0, ?)";
  if (sqlite3_prepare_v2(db, seed, -1, &stmt, nullptr) != SQLITE_OK) throw DbError(sqlite3_errmsg(db));
  sqlite3_bind_int64(stmt, 1, nowMs);
  // The statement is finalized before the result is checked, so the throw cannot leak it. An
  // insert skipped by OR IGNORE also ends in SQLITE_DONE.
  int rc = sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw DbError(sqlite3_errmsg(db));
}

}  // namespace tq::db
