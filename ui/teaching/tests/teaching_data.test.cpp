/*
 * Checks what the teaching data layer stores and derives: it writes through TeachingData, then
 * reads the raw row back from a test database and compares. The fixture sets Berlin local time and
 * a start of 25 March 2026, 10:00, and tests advance its clock by hand, so stored times can be
 * compared exactly. Stored days are the milliseconds of local midnight, and lesson starts are
 * minutes after it, so 600 is 10:00. Rows read through row() have camelCase keys, while direct SQL
 * keeps the column names.
 */
#include "teaching/teaching_data.h"

#include <gtest/gtest.h>

#include <map>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/rows.h"

using namespace tq::teaching;
using tq::Json;
using tq::teaching::testing::localMs;

namespace {

// The members depend on their order of declaration, which is the order C++ initialises them in:
// time zone, then database, then the data layer that uses the database's repo.
class TeachingDataTest : public ::testing::Test {
 protected:
  TeachingDataTest() : data(*fixture.repo) {}
  // The comma expression turns the time zone call into a member initialiser, so it runs in its
  // place in the declaration order. Moving this field below fixture would compute the start time
  // in the machine's own zone.
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);  // before the fixture reads its start
  tq::db::testing::TestDatabase fixture{"teaching-data", localMs(2026, 3, 25, 10), "id"};
  TeachingData data;
  tq::db::Database& db() { return *fixture.database; }
  // The table name is concatenated because SQL placeholders bind values, not identifiers. The id
  // is bound as usual.
  Json row(const std::string& table, const Id& id) {
    return tq::db::keyedRow(table, fixture.row("SELECT * FROM " + table + " WHERE id = ?", {id}));
  }
  // Reads the first column of the row without knowing its key, so the query must select exactly
  // one number.
  long long count(const std::string& sql, const tq::db::Params& params = {}) {
    return fixture.row(sql, params).begin()->get<long long>();
  }
};

}  // namespace

TEST_F(TeachingDataTest, StudentsGetComposedAndTrimmedNames) {
  ASSERT_TRUE(fixture.opened);
  // The stored name joins the trimmed first and last names. The given name counts only when both
  // are blank, so "x" loses to "Lind" but "  Bo " is used, trimmed. With nothing at all the name
  // is "Student".
  const struct {
    tq::teaching::Opt<QString> first, last, name;
    const char* stored;
  } names[] = {{"  Ana ", "", "x", "Ana"}, {{}, {}, {}, "Student"}, {" ", " ", "  Bo ", "Bo"},
               {"Ana", "Lind", {}, "Ana Lind"}, {{}, "Lind", "x", "Lind"}};
  for (const auto& n : names) {
    NewStudent s;
    s.firstName = n.first;
    s.lastName = n.last;
    s.name = n.name;
    EXPECT_EQ(row("students", data.createStudent(s))["name"], n.stored);
  }
  NewStudent ana;
  ana.firstName = "Ana";
  ana.lastName = "Lind";
  ana.email = "  ";
  ana.notes = "  keep  ";
  const Id id = data.createStudent(ana);
  Json stored = row("students", id);
  // A blank email is stored as null, while notes keep their spaces: free text is not trimmed.
  EXPECT_TRUE(stored["email"].is_null());
  EXPECT_EQ(stored["notes"], "  keep  ");
  EXPECT_EQ(stored["scheduleKind"], "fixed");
  EXPECT_EQ(stored["currency"], "EUR");
  EXPECT_EQ(stored["defaultLessonMinutes"], 60);

  // A blank last name clears the column, and the name is composed again using the first name
  // already stored, giving "Ana" instead of "Ana Lind".
  data.updateStudent(id, {{"lastName", "  "}});
  stored = row("students", id);
  EXPECT_TRUE(stored["lastName"].is_null());
  EXPECT_EQ(stored["firstName"], "Ana");
  EXPECT_EQ(stored["name"], "Ana");
  // A name given in the same change wins over the composed one, so "Eva" does not replace it.
  data.updateStudent(id, {{"firstName", " Eva "}, {"name", "Kept as given"}});
  EXPECT_EQ(row("students", id)["name"], "Kept as given");
  EXPECT_THROW(data.updateStudent(id, {{"noSuchColumn", 1}}), std::invalid_argument);
}

TEST_F(TeachingDataTest, NormalisesWeekdaysDaysMoneyAndMinutes) {
  // 7 and -1 leave no entry, and 2.9 and 2 together leave a single 2. When nothing remains the
  // result is no value at all, not an empty JSON list.
  EXPECT_EQ(encodeWeekdays(std::vector<double>{7, -1, 2.9, 2}), QString("[2]"));
  EXPECT_EQ(encodeWeekdays(std::vector<double>{7}), std::nullopt);
  EXPECT_EQ(encodeWeekdays(std::vector<double>{}), std::nullopt);
  // Reading is lenient: numbers written as strings count, duplicates merge and the result is
  // sorted. Broken JSON, or JSON that is not a list, gives an empty list instead of an exception.
  EXPECT_EQ(parseWeekdays(QString(R"(["3", 1, 1])")), (std::vector<int>{1, 3}));
  EXPECT_TRUE(parseWeekdays(QString("{")).empty());
  EXPECT_TRUE(parseWeekdays(QString(R"({"a":1})")).empty());

  // The two days are given in the wrong order and with times of day. They are stored swapped, 6 to
  // 10 April, each cut back to midnight.
  const Id closure = data.createClosure(localMs(2026, 4, 10, 15), localMs(2026, 4, 6, 9), QString("  Easter "));
  Json c = row("closures", closure);
  EXPECT_EQ(c["fromDay"], localMs(2026, 4, 6));
  EXPECT_EQ(c["toDay"], localMs(2026, 4, 10));
  EXPECT_EQ(c["reason"], "Easter");

  // Cents are rounded to whole numbers with halves going up, so 12.5 becomes 13, and a negative
  // amount becomes 0.
  const struct {
    double cents;
    long long stored;
  } payments[] = {{-5, 0}, {12.6, 13}, {12.5, 13}, {4000, 4000}};
  for (const auto& p : payments)
    EXPECT_EQ(row("payments", data.createPayment("s", localMs(2026, 3, 29, 23, 30), p.cents))["amountCents"], p.stored);
  // Clocks in Berlin go forward on 29 March 2026, so 23:30 is only 22.5 hours after midnight. The
  // start of the day has to come from the calendar; subtracting 23.5 hours would land on the day
  // before.
  EXPECT_EQ(row("payments", data.createPayment("s", localMs(2026, 3, 29, 23, 30), 1))["date"], localMs(2026, 3, 29));

  // Zero, negative and unset lengths fall back to 60 minutes; others are rounded, 44.6 to 45.
  const struct {
    std::optional<double> minutes;
    long long stored;
  } rates[] = {{0, 60}, {-3, 60}, {44.6, 45}, {std::nullopt, 60}, {30, 30}};
  for (const auto& r : rates) {
    NewRate rate;
    rate.perMinutes = r.minutes;
    EXPECT_EQ(row("teaching_rates", data.createRate(rate))["perMinutes"], r.stored);
  }
  // The teacher's currency when none is given, and sort orders one above the highest.
  data.setTeacherProfile({{"currency", "CHF"}});
  NewRate chf;
  chf.label = "  ";
  const Json r = row("teaching_rates", data.createRate(chf));
  EXPECT_EQ(r["currency"], "CHF");
  EXPECT_EQ(r["label"], "Rate");
  // The loop above stored five rates, so this one comes sixth.
  EXPECT_EQ(r["sortOrder"], 6);
}

TEST_F(TeachingDataTest, TheLessonTimerStoresABelievableLength) {
  // A run of 3 seconds still counts as 1 minute, and 50:29 rounds to 50. An implausibly long run
  // gives way to the planned length: for 60 planned minutes 180 is kept and 181 is not. With 90
  // planned, 250 falls back although it is under three times the plan, so that multiple is not the
  // only limit. Without a plan, 200 stays.
  const struct {
    int planned;
    std::int64_t runMs;
    int stored;
  } cases[] = {{60, 3'000, 1}, {30, 95 * 60'000, 30}, {90, 250 * 60'000, 90}, {0, 200 * 60'000, 200},
               {60, 50 * 60'000 + 29'000, 50}, {60, 180 * 60'000, 180}, {60, 181 * 60'000, 60}};
  for (const auto& c : cases) {
    // A new event for each case keeps an earlier result out of the next one; only the clock
    // carries on.
    const Id event = data.createOneOffLesson("s", localMs(2026, 3, 25), 600, c.planned);
    data.startLessonTimer(event);
    fixture.clock.advance(c.runMs);
    EXPECT_EQ(data.stopLessonTimer(event), c.stored) << c.planned << " min after " << c.runMs << " ms";
    const Json stored = row("lesson_events", event);
    EXPECT_EQ(stored["actualMinutes"], c.stored);
    EXPECT_TRUE(stored["timerStartedAt"].is_null());
    EXPECT_EQ(data.stopLessonTimer(event), std::nullopt);  // not running any more
  }
  const Id kept = data.createOneOffLesson("s", localMs(2026, 3, 25), 600, 45);
  data.startLessonTimer(kept);
  fixture.clock.advance(40 * 60'000);
  data.stopLessonTimer(kept);
  // Starting again and then cancelling must not touch the 40 minutes measured by the first run.
  data.startLessonTimer(kept);
  data.cancelLessonTimer(kept);
  EXPECT_EQ(row("lesson_events", kept)["actualMinutes"], 40);
  EXPECT_EQ(data.stopLessonTimer("missing"), std::nullopt);
}

TEST_F(TeachingDataTest, CustomValuesAndFieldOrder) {
  const Id rating = data.createCustomField({"lesson", " Focus ", "rating"});
  const Id shoe = data.createCustomField({"student", "", "text"});
  EXPECT_EQ(row("custom_fields", shoe)["label"], "Field");
  EXPECT_EQ(row("custom_fields", rating)["sortOrder"], 1);
  // Sort orders count within a scope, so the first lesson field and the first student field both
  // get 1.
  EXPECT_EQ(row("custom_fields", shoe)["sortOrder"], 1);

  // A rating given as text is parsed and rounded, "4.6" to 5.
  data.setCustomValue(rating, "rating", QString("s").toStdString(), std::string("e1"), "4.6");
  EXPECT_EQ(fixture.row("SELECT value_num FROM custom_values WHERE field_id = ?", {rating})["value_num"], 5);
  // The same event without the student still finds the existing row: the value is overwritten and
  // the count stays 1.
  data.setCustomValue(rating, "rating", std::nullopt, std::string("e1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM custom_values WHERE field_id = ?", {rating}), 1);
  EXPECT_EQ(fixture.row("SELECT value_num FROM custom_values WHERE field_id = ?", {rating})["value_num"], 2);
  // An empty value clears the entry, leaving no live row for the field.
  data.setCustomValue(rating, "rating", std::nullopt, std::string("e1"), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM custom_values WHERE field_id = ? AND deleted_at IS NULL", {rating}), 0);
  // Clearing a value that was never set must not insert anything; this count includes deleted
  // rows, so even a deleted one would show.
  data.setCustomValue(shoe, "text", std::string("s"), std::nullopt, nullptr);
  EXPECT_EQ(count("SELECT COUNT(*) FROM custom_values WHERE field_id = ?", {shoe}), 0);

  const Id second = data.createCustomField({"lesson", "Tone", "text"});
  const Id third = data.createCustomField({"lesson", "Time", "number"});
  data.moveCustomField(rating, -1);  // already first
  EXPECT_EQ(row("custom_fields", rating)["sortOrder"], 1);
  // The lesson fields stand at 1, 2 and 3. Moving down by one swaps the sort orders of the first
  // two.
  data.moveCustomField(rating, 1);
  EXPECT_EQ(row("custom_fields", rating)["sortOrder"], 2);
  EXPECT_EQ(row("custom_fields", second)["sortOrder"], 1);
  data.archiveCustomField(third);
  data.moveCustomField(rating, 1);  // the archived field is not in the list
  EXPECT_EQ(row("custom_fields", rating)["sortOrder"], 2);
}

TEST_F(TeachingDataTest, OccurrencesBecomeStoredEventsOnce) {
  const Id ana = data.createStudent({.firstName = "Ana"});
  data.createLessonTemplate(ana, 2, 990, 45, QString("Studio"), 1, localMs(2026, 3, 1));
  const auto week = data.getOccurrences(localMs(2026, 3, 23), localMs(2026, 3, 30));
  ASSERT_EQ(week.size(), 1u);
  EXPECT_FALSE(week[0].eventId);
  // The occurrence carries no event id, even on the second call, since week is const. The existing
  // event must therefore be found from what is stored, or a second row would appear.
  const Id first = data.materializeOccurrence(week[0]);
  EXPECT_EQ(data.materializeOccurrence(week[0]), first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lesson_events"), 1);
  const auto after = data.getOccurrences(localMs(2026, 3, 23), localMs(2026, 3, 30));
  // The stored event takes the place of the computed occurrence instead of being listed beside it.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].eventId, QString::fromStdString(first));
  EXPECT_EQ(after[0].location, "Studio");

  // Unknown ids come back as a failed result with a reason, unlike the unknown column in
  // updateStudent, which throws.
  EXPECT_EQ(data.rescheduleLessonTemplate("nope", {}, localMs(2026, 4, 1)).reason(), "lesson template nope not found");
  EXPECT_EQ(data.createMakeup("nope", localMs(2026, 4, 1), 600).reason(), "lesson event nope not found");
  data.setLessonEventStatus(first, status::noShow);
  // The make-up takes its length and place from the missed event, while its date is cut to
  // midnight and its start comes from the separate minutes argument.
  auto makeup = data.createMakeup(first, localMs(2026, 4, 2, 13), 600);
  ASSERT_TRUE(makeup.ok());
  const Json m = row("lesson_events", *makeup);
  EXPECT_EQ(m["status"], "makeup");
  EXPECT_EQ(m["makeupForId"], first);
  EXPECT_EQ(m["durationMinutes"], 45);
  EXPECT_EQ(m["location"], "Studio");
  EXPECT_EQ(m["date"], localMs(2026, 4, 2));
}

TEST_F(TeachingDataTest, SectionsAndRepertoireStatus) {
  EXPECT_EQ(data.getTeacherSections().size(), 6u);
  // Saved sections are laid over the six built-in ones. The unknown key is dropped, a blank label
  // falls back to the default, 1 counts as true, and the built-in order holds whatever order the
  // input has.
  data.setTeacherSections(Json::parse(R"([{"key":"books","label":"  ","on":false},{"key":"extra","label":"X","on":true},
                                          {"key":"notes","label":" Diary ","on":1}])"));
  const Json sections = data.getTeacherSections();
  ASSERT_EQ(sections.size(), 6u);
  EXPECT_EQ(sections[3], Json({{"key", "books"}, {"label", "Books"}, {"on", false}}));
  EXPECT_EQ(sections[4], Json({{"key", "notes"}, {"label", "Diary"}, {"on", true}}));
  EXPECT_EQ(sections[0]["key"], "assignments");

  const Id piece = data.createRepertoireItem("s", {" "});
  EXPECT_EQ(row("repertoire", piece)["title"], "Brano");
  EXPECT_TRUE(row("repertoire", piece)["startedAt"].is_null());
  // Completing a piece that was never started sets both dates to now. Completing it again a minute
  // later keeps the first date, and going back to "assigned" clears only the completion.
  const std::int64_t firstDone = fixture.clock.nowMs();
  data.setRepertoireStatus(piece, "completed");
  fixture.clock.advance(60'000);
  data.setRepertoireStatus(piece, "completed");
  EXPECT_EQ(row("repertoire", piece)["completedAt"], firstDone);
  data.setRepertoireStatus(piece, "assigned");
  EXPECT_TRUE(row("repertoire", piece)["completedAt"].is_null());
  EXPECT_EQ(row("repertoire", piece)["startedAt"], firstDone);
}

// Deleting a student hides their rows everywhere; their group memberships stay for the record but no
// longer give them group lessons.
TEST_F(TeachingDataTest, ADeletedStudentKeepsNoLessons) {
  const Id ana = data.createStudent({.firstName = "Ana"});
  const Id bo = data.createStudent({.firstName = "Bo"});
  // The first student is listed twice but becomes a member once, hence two memberships.
  const Id group = data.createGroup(" Duo ", {ana, bo, ana});
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_members"), 2);
  data.createGroupSlot(group, 4, 1020, 60, {}, {}, localMs(2026, 3, 1));
  data.createLessonTemplate(ana, 1, 900, 30, {}, {}, localMs(2026, 3, 1));
  data.createPayment(ana, {}, 3000);
  data.createRepertoireItem(ana, {"Etude"});
  fixture.repo->createTask({.title = "Scales", .studentId = ana});
  const Day monday = localMs(2026, 3, 23);
  // One lesson from the student's own template, plus the group slot counted once for each of its
  // two members.
  EXPECT_EQ(data.getOccurrences(monday, addDays(monday, 7)).size(), 3u);

  // Moves past the creation times, so the stamp checked below can only come from the deletion.
  fixture.clock.advance(1000);
  data.softDeleteStudent(ana);
  const auto after = data.getOccurrences(monday, addDays(monday, 7));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].studentId, QString::fromStdString(bo));
  // The student's rows in all four tables must carry the very same deletion time.
  const std::int64_t stamp = fixture.clock.nowMs();
  for (const char* table : {"lessons", "repertoire", "tasks", "payments"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE student_id = ? AND deleted_at = ?", {ana, stamp}),
              1)
        << table;
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_members WHERE student_id = ? AND deleted_at IS NULL", {ana}), 1);
}

TEST_F(TeachingDataTest, CascadesRescheduleAndAStudentsExport) {
  const Id ana = data.createStudent({.firstName = "Ana"});
  const Id place = data.createPlace("studio", " ", std::vector<double>{4, 1});
  EXPECT_EQ(row("teaching_places", place)["name"], "Place");
  NewRate rate;
  rate.placeId = place;
  const Id placeRate = data.createRate(rate);
  const Id otherRate = data.createRate({});
  fixture.clock.advance(1000);
  // Deleting a place takes its own rates along, with the same stamp; a rate without a place stays
  // live.
  data.softDeletePlace(place);
  EXPECT_EQ(row("teaching_rates", placeRate)["deletedAt"], fixture.clock.nowMs());
  EXPECT_TRUE(row("teaching_rates", otherRate)["deletedAt"].is_null());

  const Id group = data.createGroup("", {ana});
  EXPECT_EQ(row("lesson_groups", group)["name"], "Group");
  const Id slot = data.createGroupSlot(group, 0, 600, 60);
  // Leaving and joining again must end in one live membership, not two.
  data.removeGroupMember(group, ana);
  data.addGroupMember(group, ana);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_members WHERE deleted_at IS NULL"), 1);
  data.softDeleteGroup(group);
  EXPECT_FALSE(row("lessons", slot)["deletedAt"].is_null());
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_members WHERE deleted_at IS NULL"), 0);

  const Id weekly = data.createLessonTemplate(ana, 0, 600, 45, QString("Room 1"), 1, localMs(2026, 3, 2));
  data.endLessonTemplate(weekly, localMs(2026, 9, 1));
  TemplateChanges changes;
  changes.startMinutes = 900;
  // The change holds an optional inside an optional: assigning an empty one means "clear the
  // location", while a field left unset, like the duration, keeps the old template's value.
  changes.location = std::optional<QString>();
  // Rescheduling splits the template at midnight of the given day: the old one ends on 8 April,
  // and a new one starts there and inherits the end of 1 September.
  const auto moved = data.rescheduleLessonTemplate(weekly, changes, localMs(2026, 4, 8, 15));
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(row("lessons", weekly)["activeUntil"], localMs(2026, 4, 8));
  const Json next = row("lessons", *moved);
  EXPECT_EQ(next["activeFrom"], localMs(2026, 4, 8));
  EXPECT_EQ(next["activeUntil"], localMs(2026, 9, 1));
  EXPECT_EQ(next["startMinutes"], 900);
  EXPECT_EQ(next["durationMinutes"], 45);
  EXPECT_TRUE(next["location"].is_null());

  const Id field = data.createCustomField({"student", "Goal", "text"});
  data.setCustomValue(field, "text", ana, std::nullopt, "Proms");
  const Id lesson = data.createOneOffLesson(ana, localMs(2026, 3, 25), 600, 45, QString("done"));
  data.createOneOffLesson(ana, localMs(2026, 3, 26), 600, 45, QString("no-show"));
  // Statuses without lessons are listed with 0, so a reader can rely on the keys being there.
  EXPECT_EQ(data.getAttendanceCounts(ana), Json({{"scheduled", 0}, {"done", 1}, {"no-show", 1}, {"excused", 0},
                                                 {"cancelled-teacher", 0}, {"makeup", 0}}));
  const Json exported = data.collectStudentData(ana);
  // The clock started at 10:00 in Berlin, 09:00 UTC in winter time, and was advanced by one second
  // above.
  EXPECT_EQ(exported["exportedAt"], "2026-03-25T09:00:01.000Z");
  EXPECT_EQ(exported["student"]["name"], "Ana");
  EXPECT_EQ(exported["lessons"].size(), 2u);
  EXPECT_EQ(exported["lessonEventCount"], 2);
  EXPECT_EQ(exported["customValues"], Json::array({{{"field", "Goal"}, {"lessonEventId", nullptr}, {"value", "Proms"}}}));
  data.softDeleteLessonEvent(lesson);
  data.softDeleteStudent(ana);
  // After deletion the export leaves the student key out instead of setting it to null.
  EXPECT_FALSE(data.collectStudentData(ana).contains("student"));
}
