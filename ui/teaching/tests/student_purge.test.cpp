// A student's erasure and the move of the old free-form fields, on a real database.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/teaching_data.h"

using namespace tq::teaching;
using tq::Json;
using tq::teaching::testing::localMs;

namespace {

// A database and students for the purge and field-move tests. The order of the members matters:
// inBerlin holds no useful value, but its initialiser sets the zone before localMs gives the clock
// its start, and data comes last because it is built on the repository in db.
struct Fixture {
  Fixture() : data(*db.repo) {}
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);
  tq::db::testing::TestDatabase db{"teaching-purge", localMs(2026, 3, 25, 10), "id"};
  TeachingData data;

  // Returns the rows of a table by id, soft-deleted ones included, with all their columns. The
  // purge test depends on both: purged rows stay in the table, and a new column joins the
  // comparison by itself.
  std::map<std::string, Json> rowsOf(const std::string& table) {
    std::map<std::string, Json> out;
    for (const auto& r : db.database->getAllSync("SELECT * FROM " + table)) out[r["id"].get<std::string>()] = r;
    return out;
  }

  // A student with every personal column filled and a row in every table that refers to them.
  Id student(const QString& first) {
    NewStudent s;
    s.firstName = first;
    s.lastName = "Lind";
    s.instrument = "Cello";
    s.level = "B2";
    s.email = first + "@example.org";
    s.phone = "+49 30 1234";
    s.guardianName = "Mara";
    s.guardianContact = "mara@example.org";
    s.birthDate = localMs(2012, 5, 1);
    s.startedAt = localMs(2025, 9, 1);
    s.placeId = "place-1";
    s.rateId = "rate-1";
    s.rateCents = 4500;
    s.scheduleKind = "variable";
    s.currency = "CHF";
    s.defaultLessonMinutes = 45;
    s.notes = "Allergic to rosin";
    const Id id = data.createStudent(s);
    data.updateStudent(id, {{"billingInfo", "IBAN DE00"}, {"program", "Grade 5"}, {"books", "Suzuki 3"},
                            {"customFields", R"({"Shoe":"38"})"}, {"packageSize", 10}, {"packagePriceCents", 40000},
                            {"payer", "Mara"}, {"paymentsManagedBy", "guardian"}, {"archivedAt", 5}});
    const Id lesson = data.createLessonTemplate(id, 2, 990, 45, QString("Studio"), 2, localMs(2026, 3, 1));
    // Ending the template fills active_until, which would otherwise be null before the purge as
    // well as after it.
    data.endLessonTemplate(lesson, localMs(2026, 7, 1));
    const Id event = data.createOneOffLesson(id, localMs(2026, 3, 25), 990, 45, QString("done"), std::string("e-0"),
                                             QString("Studio"));
    // groupId and lessonId are filled but are not in kBlanked, so the purge test expects these two
    // links to survive.
    data.updateLessonEvent(event, {{"notes", "Bowing"}, {"nextFocus", "Vibrato"}, {"timerStartedAt", 7},
                                   {"actualMinutes", 44}, {"groupId", "grp"}, {"lessonId", lesson}});
    const Id piece = data.createRepertoireItem(id, {"Elgar", QString("Elgar"), QString("started"), QString("slow")});
    data.updateRepertoireItem(piece, {{"pieceId", "p-1"}, {"completedAt", 9}});
    const Id task = db.repo->createTask({.title = "Scales", .description = "G major", .fromTeacher = "Jo",
                                         .pieceId = "p-1", .studentId = id, .lessonEventId = event,
                                         .reviewOfId = "t-0", .targetBpm = 80});
    db.repo->toggleTask(task, false);
    db.repo->updateTask(task, {{"archivedAt", 11}});
    data.createPayment(id, localMs(2026, 3, 20), 9000, QString("CHF"), QString("cash"), QString("March"));
    const Id field = data.createCustomField({"lesson", "Focus", "rating"});
    data.setCustomValue(field, "rating", id, event, 4);
    // Stored under another event id and then moved to this event by the UPDATE below, so the event
    // ends up with two values, one with the student's id and one without. Because the move renames
    // e-other, a second call of student() touches just its own row.
    data.setCustomValue(field, "rating", std::nullopt, std::string("e-other"), 2);
    // A lesson value stored without the student's id still belongs to the student's lesson.
    db.database->runSync("UPDATE custom_values SET lesson_event_id = ? WHERE lesson_event_id = 'e-other'", {event});
    data.setCustomValue(data.createCustomField({"student", "Goal " + first, "text"}), "text", id, std::nullopt, "Proms");
    const Id group = data.createGroup("Quartet", {id});
    // The slot belongs to the group, so its row in lessons has an empty student_id and must come
    // through the purge unchanged.
    data.createGroupSlot(group, 4, 1020, 60, QString("Hall"), {}, localMs(2026, 3, 1));
    return id;
  }
};

// Expected contents of a purged row, by table and column. Columns that may be null become null,
// the others 0, an empty string or a plain starting word such as scheduled. A column missing here
// must keep its old value, apart from the four bookkeeping columns the test sets itself.
// group_members has nothing to blank, yet its entry is needed for its rows to count as purged.
const std::map<std::string, Json> kBlanked = {
    {"students", {{"name", ""}, {"currency", ""}, {"default_lesson_minutes", 0}, {"first_name", nullptr},
                  {"last_name", nullptr}, {"email", nullptr}, {"phone", nullptr}, {"guardian_name", nullptr},
                  {"guardian_contact", nullptr}, {"notes", nullptr}, {"billing_info", nullptr}, {"program", nullptr},
                  {"books", nullptr}, {"instrument", nullptr}, {"level", nullptr}, {"birth_date", nullptr},
                  {"custom_fields", nullptr}, {"rate_cents", nullptr}, {"package_size", nullptr},
                  {"package_price_cents", nullptr}, {"payer", nullptr}, {"payments_managed_by", nullptr},
                  {"archived_at", nullptr}, {"started_at", nullptr}, {"place_id", nullptr}, {"rate_id", nullptr},
                  {"schedule_kind", "fixed"}}},
    {"lessons", {{"weekday", 0}, {"start_minutes", 0}, {"duration_minutes", 0}, {"active_from", 0},
                 {"repeat_weeks", 0}, {"location", nullptr}, {"active_until", nullptr}}},
    {"lesson_events", {{"date", 0}, {"start_minutes", 0}, {"duration_minutes", 0}, {"location", nullptr},
                       {"notes", nullptr}, {"next_focus", nullptr}, {"makeup_for_id", nullptr},
                       {"timer_started_at", nullptr}, {"actual_minutes", nullptr}, {"status", "scheduled"}}},
    {"repertoire", {{"title", ""}, {"composer", nullptr}, {"notes", nullptr}, {"piece_id", nullptr},
                    {"started_at", nullptr}, {"completed_at", nullptr}, {"status", "assigned"}}},
    {"tasks", {{"title", ""}, {"range_start", 0}, {"range_end", 0}, {"done", 0}, {"description", nullptr},
               {"from_teacher", nullptr}, {"piece_id", nullptr}, {"done_at", nullptr}, {"target_bpm", nullptr},
               {"archived_at", nullptr}, {"review_of_id", nullptr}}},
    {"payments", {{"currency", ""}, {"date", 0}, {"amount_cents", 0}, {"method", nullptr}, {"note", nullptr}}},
    {"custom_values", {{"value_text", nullptr}, {"value_num", nullptr}, {"value_date", nullptr}}},
    {"group_members", Json::object()},
};

// Tells whether a row is the student's. Values are the special case: one without a student id
// still belongs through its event, so the ids of the student's events are needed. is_string is
// tested first because a null id cannot be converted for the lookup.
bool belongsTo(const std::string& table, const Json& row, const Id& student, const std::set<std::string>& events) {
  if (table == "students") return row["id"] == student;
  if (table == "custom_values")
    return row["student_id"] == student || (row["lesson_event_id"].is_string() && events.count(row["lesson_event_id"]));
  return row["student_id"] == student;
}

}  // namespace

TEST(StudentPurge, BlanksEveryPersonalColumnAndKeepsRowsAndIds) {
  Fixture f;
  ASSERT_TRUE(f.db.opened);
  const Id gone = f.student("Ana");
  const Id kept = f.student("Bo");
  std::map<std::string, std::map<std::string, Json>> before;
  for (const auto& [table, blanks] : kBlanked) before[table] = f.rowsOf(table);
  // These two tables are compared but have no entry in kBlanked, so each of their columns must
  // stay as it was.
  for (const auto& [table, blanks] : std::map<std::string, Json>{{"lesson_groups", {}}, {"custom_fields", {}}})
    before[table] = f.rowsOf(table);
  // Collected from the state before the purge, as ownership is judged on the old rows throughout.
  std::set<std::string> events;
  for (const auto& [id, r] : before["lesson_events"])
    if (r["student_id"] == gone) events.insert(id);

  // Without this minute the purge's stamp would equal the times already in the rows, and the check
  // of updated_at would prove nothing.
  f.db.clock.advance(60'000);
  const std::int64_t stamp = f.db.clock.nowMs();
  f.data.purgeStudent(gone);

  for (const auto& [table, rows] : before) {
    const auto after = f.rowsOf(table);
    ASSERT_EQ(after.size(), rows.size()) << table << ": rows are never removed";
    int purged = 0;
    for (const auto& [id, old] : rows) {
      const Json& now = after.at(id);
      // The count test comes first, since a table without an entry has no owner to look for and
      // kBlanked.at would throw.
      const bool mine = kBlanked.count(table) && belongsTo(table, old, gone, events);
      purged += mine;
      for (auto col = old.begin(); col != old.end(); ++col) {
        Json want = col.value();
        if (mine) {
          // The old value is the default; blanks replace it, then the bookkeeping rules. A purged
          // row is marked deleted and dirty, carries the purge time in deleted_at and updated_at,
          // and has created_at set to 0.
          const Json& blanks = kBlanked.at(table);
          if (blanks.contains(col.key())) want = blanks[col.key()];
          if (col.key() == "deleted_at" || col.key() == "updated_at") want = stamp;
          if (col.key() == "created_at") want = 0;
          if (col.key() == "is_dirty") want = 1;
        }
        EXPECT_EQ(now[col.key()], want) << table << "." << col.key() << " of " << id << (mine ? " (purged)" : "");
      }
    }
    // Guards against an empty pass: if the fixture stopped filling a table, the loop above would
    // compare nothing but untouched rows.
    if (kBlanked.count(table)) EXPECT_GT(purged, 0) << table << " had no row of the purged student";
  }
  // The group slot carries no student and stays as it was; the other student is untouched.
  EXPECT_EQ(f.db.row("SELECT COUNT(*) AS n FROM lessons WHERE student_id = '' AND deleted_at IS NULL")["n"], 2);
  EXPECT_EQ(f.db.row("SELECT name FROM students WHERE id = ?", {kept})["name"], "Bo Lind");
}

// Follows old JSON texts on students into custom_fields and custom_values. Keys are matched to
// field labels without regard to case or outer spaces, the first label stored is kept, and a moved
// text is set to null. A repeated run must find the same fields and values again instead of adding
// more.
TEST(StudentPurge, TheLegacyFieldMoveRunTwiceUpdatesAndNeverDuplicates) {
  Fixture f;
  const Id ana = f.data.createStudent({.firstName = "Ana"});
  const Id bo = f.data.createStudent({.firstName = "Bo"});
  const Id gone = f.data.createStudent({.firstName = "Cy"});
  const Id existing = f.data.createCustomField({"student", "Shoe size", "text"});
  // An archived field must still be found by label, or the move would add a second Shoe size.
  f.data.archiveCustomField(existing);
  // An empty key is skipped altogether, while an empty value, as for Empty, creates the field but
  // stores no value.
  f.data.updateStudent(ana, {{"customFields", R"({" shoe SIZE ":"38","Goal":"Proms","":"skip","Empty":""})"}});
  // The number 7 is moved as the text 7. This run stores the label goal in lower case, and Ana's
  // Goal joins it later.
  f.data.updateStudent(bo, {{"customFields", R"({"goal":7,"Ñandú ✓":"sí"})"}});
  f.data.updateStudent(gone, {{"customFields", R"({"Secret":"x"})"}});
  f.data.softDeleteStudent(gone);
  f.data.updateStudent(ana, {{"customFields", "not json"}});  // replaced below; proves a bad text is harmless
  f.data.migrateLegacyCustomFields();
  EXPECT_TRUE(f.db.row("SELECT custom_fields FROM students WHERE id = ?", {ana})["custom_fields"].is_null());

  f.data.updateStudent(ana, {{"customFields", R"({" shoe SIZE ":"38","Goal":"Proms","":"skip","Empty":""})"}});
  // Maps label and student to the stored text. Two live values for the same pair would fall
  // together in this map, so the plain row counts further down are needed to reveal duplicates.
  auto fieldsAndValues = [&] {
    std::map<std::string, std::string> out;
    for (const auto& r : f.db.database->getAllSync(
             "SELECT f.label, v.student_id, v.value_text FROM custom_values v JOIN custom_fields f ON f.id = v.field_id "
             "WHERE v.deleted_at IS NULL ORDER BY f.label, v.student_id"))
      out[r["label"].get<std::string>() + "/" + r["student_id"].get<std::string>()] = r["value_text"].get<std::string>();
    return out;
  };
  f.data.migrateLegacyCustomFields();
  const auto once = fieldsAndValues();
  const std::map<std::string, std::string> expected = {
      {"goal/" + ana, "Proms"}, {"goal/" + bo, "7"}, {"Shoe size/" + ana, "38"}, {"Ñandú ✓/" + bo, "sí"}};
  EXPECT_EQ(once, expected);
  const auto fieldCount = f.db.row("SELECT COUNT(*) AS n FROM custom_fields")["n"];
  EXPECT_EQ(fieldCount, 4);  // Shoe size (the archived one, reused), goal (named by Bo's run), Ñandú ✓, Empty

  // An interrupted earlier run left the text in place: the next run updates the values it stored.
  f.data.updateStudent(ana, {{"customFields", R"({"GOAL":"Carnegie","Shoe size":"39"})"}});
  // The first run overwrites the stored values, Proms with Carnegie and 38 with 39; the second
  // must change nothing. Field and value counts stay at 4.
  f.data.migrateLegacyCustomFields();
  f.data.migrateLegacyCustomFields();
  auto twice = expected;
  twice["goal/" + ana] = "Carnegie";
  twice["Shoe size/" + ana] = "39";
  EXPECT_EQ(fieldsAndValues(), twice);
  EXPECT_EQ(f.db.row("SELECT COUNT(*) AS n FROM custom_fields")["n"], fieldCount);
  EXPECT_EQ(f.db.row("SELECT COUNT(*) AS n FROM custom_values")["n"], 4);
  // The deleted student's old text is left alone.
  EXPECT_EQ(f.db.row("SELECT custom_fields FROM students WHERE id = ?", {gone})["custom_fields"], R"({"Secret":"x"})");
}

namespace {

// Searches the raw bytes, so text left in unused parts of a database file is found as well. A file
// that cannot be opened reads as empty and gives false, which is why the test first asserts that
// both files hold the student.
bool fileHolds(const std::filesystem::path& file, const std::string& needle) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  return bytes.find(needle) != std::string::npos;
}

}  // namespace

TEST(StudentPurge, TheErasedNameIsInNeitherDatabaseFile) {
  Fixture f;
  ASSERT_TRUE(f.db.opened);
  const Id gone = f.student("Zephyrine");
  f.student("Bo");
  // Two versions of the notes are written so that the older one, with the word practises, exists
  // just as overwritten data. The purge has to remove that too.
  f.data.updateStudent(gone, {{"notes", "Zephyrine practises on Sundays"}});
  f.data.updateStudent(gone, {{"notes", "Zephyrine plays on Sundays"}});
  f.db.database->flushSave();
  // As a later run's first save leaves it: the recovery copy holds the student too.
  ASSERT_FALSE(f.db.files->put(tq::db::kRecoveryImageKey, f.db.database->exportImage()));
  const auto current = f.db.dir / tq::db::kCurrentImageKey, recovery = f.db.dir / tq::db::kRecoveryImageKey;
  ASSERT_TRUE(fileHolds(current, "Zephyrine Lind"));
  ASSERT_TRUE(fileHolds(recovery, "Zephyrine@example.org"));

  // No flushSave stands between the purge and the file checks: the purge itself must bring both
  // files up to date before it returns.
  ASSERT_TRUE(f.data.purgeStudent(gone).ok());
  // Looks through the live tables before the files, so a failure tells a row that still holds the
  // name from bytes left behind in a file.
  std::string stillHeld;
  for (const auto& t : f.db.database->getAllSync("SELECT name FROM sqlite_master WHERE type = 'table'")) {
    const std::string table = t["name"].get<std::string>();
    for (const auto& r : f.db.database->getAllSync("SELECT * FROM \"" + table + "\""))
      if (r.dump().find("Zephyrine Lind") != std::string::npos) stillHeld += table + ": " + r.dump() + "\n";
  }
  EXPECT_EQ(stillHeld, "");
  for (const char* erased : {"Zephyrine Lind", "Zephyrine@example.org", "Sundays", "practises"}) {
    EXPECT_FALSE(fileHolds(current, erased)) << erased;
    EXPECT_FALSE(fileHolds(recovery, erased)) << erased;
  }
  EXPECT_TRUE(fileHolds(current, "Bo Lind"));
  // Later saves keep working and the image is whole.
  f.data.updateStudent(f.db.row("SELECT id FROM students WHERE name = 'Bo Lind'")["id"].get<std::string>(),
                       {{"notes", "after"}});
  // A save after the purge must work and must not bring the old student back into the recovery
  // copy.
  f.db.database->flushSave();
  EXPECT_TRUE(fileHolds(current, "after"));
  EXPECT_FALSE(fileHolds(recovery, "Zephyrine Lind"));
}
