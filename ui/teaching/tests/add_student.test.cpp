// Adding a student: place matching, the teacher's own fields, and the slot or trial lesson.
#include <gtest/gtest.h>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "teaching/add_student.h"
#include "teaching/rows.h"
#include "teaching/teaching_data.h"

using namespace tq::teaching;
using tq::teaching::testing::localMs;

namespace {

// The members are initialised in the order they are declared, and each depends on the ones before
// it: the time zone, then the database whose clock starts at a local time, then the data on top of
// its repo. Reordering them breaks the set-up.
struct AddFixture {
  AddFixture() : data(*db.repo) { studio = data.createPlace("studio", "Rented Room", {}); }
  // The comma expression exists for its side effect: it sets the zone before localMs() runs in the
  // next initialiser. A call in the constructor body would come too late.
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);
  tq::db::testing::TestDatabase db{"add-student", localMs(2026, 3, 24, 9), "a"};
  TeachingData data;
  Id studio;
  // Leaves out deleted rows by default. A where clause passed in replaces that filter, so it has
  // to repeat the condition if it matters.
  Rows rows(const char* table, const std::string& where = "deleted_at IS NULL", const tq::db::Params& p = {}) {
    return selectRows(*db.database, table, where, p);
  }
};

// Names are trimmed and a blank last name is stored as null. scheduleKind is not set here, so the
// expected "fixed" also pins the form's default. The 990 minutes are 16:30, and the slot carries
// the place's name as its location.
TEST(AddStudent, AWeeklyStudentWithDayAndTimeGetsTheirSlotAtThePlace) {
  AddFixture f;
  AddStudentForm form;
  form.firstName = "  Ines ";
  form.lastName = " ";
  form.repeatWeeks = 2;
  form.weekday = 3;
  form.startMinutes = 990;
  form.durationMinutes = 45;
  form.placeId = QString::fromStdString(f.studio);
  const auto id = addStudent(f.data, form);
  ASSERT_TRUE(id);
  const Row student = f.rows("students").front();
  EXPECT_EQ(textOf(student, "name"), "Ines");
  EXPECT_EQ(optText(student, "lastName"), std::nullopt);
  EXPECT_EQ(optText(student, "placeId"), QString::fromStdString(f.studio));
  EXPECT_EQ(optInt(student, "defaultLessonMinutes"), 45);
  EXPECT_EQ(optText(student, "scheduleKind"), "fixed");
  const Rows templates = f.rows("lessons");
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(textOf(templates[0], "studentId"), *id);
  EXPECT_EQ(optInt(templates[0], "weekday"), 3);
  EXPECT_EQ(optInt(templates[0], "startMinutes"), 990);
  EXPECT_EQ(optInt(templates[0], "durationMinutes"), 45);
  EXPECT_EQ(optInt(templates[0], "repeatWeeks"), 2);
  EXPECT_EQ(optText(templates[0], "location"), "Rented Room");
}

// A fixed slot needs both weekday and start, a trial both day and start; with one missing the
// student is still added, without a lesson. A variable student gets neither, even with every field
// filled in. The complete fixed booking is covered by the test above.
TEST(AddStudent, HalfABookingAddsOnlyTheStudent) {
  struct Case {
    const char* kind;
    std::optional<int> weekday, start;
    std::optional<Day> trialDay;
    int templates, lessons;
  };
  // Needed ahead of the fixtures in the loop, because friday is computed before the first of them
  // sets the zone.
  tq::teaching::testing::useBerlinTime();
  const Day friday = localMs(2026, 3, 27);
  const Case cases[] = {
      {"fixed", 2, std::nullopt, std::nullopt, 0, 0},   {"fixed", std::nullopt, 600, std::nullopt, 0, 0},
      {"trial", std::nullopt, 600, std::nullopt, 0, 0}, {"trial", std::nullopt, std::nullopt, friday, 0, 0},
      {"trial", std::nullopt, 600, friday, 0, 1},       {"variable", 2, 600, friday, 0, 0},
  };
  for (const Case& c : cases) {
    // A new database for each case, so the row counts start from zero.
    AddFixture f;
    AddStudentForm form;
    form.firstName = "Ola";
    form.scheduleKind = c.kind;
    form.weekday = c.weekday;
    form.startMinutes = c.start;
    form.trialDay = c.trialDay;
    ASSERT_TRUE(addStudent(f.data, form)) << c.kind;
    EXPECT_EQ(f.rows("students").size(), 1u);
    EXPECT_EQ(f.rows("lessons").size(), std::size_t(c.templates)) << c.kind;
    const Rows lessons = f.rows("lesson_events");
    ASSERT_EQ(lessons.size(), std::size_t(c.lessons)) << c.kind;
    if (c.lessons) {
      EXPECT_EQ(optInt(lessons[0], "date"), friday);
    }
  }
}

// The typed name is trimmed and compared without regard to case, so "  rented room " finds "Rented
// Room" and the number of places stays at one.
TEST(AddStudent, SomewhereElseUsesAPlaceOfTheSameNameOrMakesOne) {
  AddFixture f;
  AddStudentForm form;
  form.firstName = "Ada";
  form.somewhereElse = true;
  form.elsewhere = "  rented room ";
  addStudent(f.data, form);
  EXPECT_EQ(f.rows("teaching_places").size(), 1u);
  EXPECT_EQ(optText(f.rows("students").front(), "placeId"), QString::fromStdString(f.studio));

  // The form is reused, so somewhereElse is still set. No place has this name, so one is made, of
  // kind "studio", and the new slot takes its name as location.
  form.elsewhere = " Church hall ";
  form.weekday = 0;
  form.startMinutes = 600;
  const auto second = addStudent(f.data, form);
  const Rows places = f.rows("teaching_places", "deleted_at IS NULL AND name = 'Church hall'");
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(textOf(places[0], "kind"), "studio");
  EXPECT_EQ(optText(f.rows("lessons").front(), "location"), "Church hall");

  // A blank name neither makes a place nor matches one: the count stays at two and the student has
  // no place.
  form.elsewhere = "   ";
  form.firstName = "Bea";
  addStudent(f.data, form);
  EXPECT_EQ(f.rows("teaching_places").size(), 2u);
  EXPECT_EQ(optText(f.rows("students", "name = 'Bea'").front(), "placeId"), std::nullopt);
  // A blank first name is refused, and no id comes back.
  EXPECT_FALSE(addStudent(f.data, {.firstName = "  "}));
}

// Four fields go in and three values come out. "12.6" is rounded to 13, "12a" is not a number and
// leaves no row at all, the text is trimmed, and the date is kept as the milliseconds of its local
// midnight.
TEST(AddStudent, OwnFieldsAreStoredByTheirType) {
  AddFixture f;
  const Id grade = f.data.createCustomField({"student", "Grade", "number"});
  const Id shoe = f.data.createCustomField({"student", "Shoe", "number"});
  const Id school = f.data.createCustomField({"student", "School", "text"});
  const Id exam = f.data.createCustomField({"student", "Exam", "date"});
  AddStudentForm form;
  form.firstName = "Cy";
  form.ownFields = {{QString::fromStdString(grade), "number", "12.6", {}},
                    {QString::fromStdString(shoe), "number", "12a", {}},
                    {QString::fromStdString(school), "text", "  Lycée ", {}},
                    {QString::fromStdString(exam), "date", "", localMs(2026, 6, 1)}};
  const auto id = addStudent(f.data, form);
  std::map<std::string, Row> values;
  for (const Row& v : f.rows("custom_values")) values[textOf(v, "fieldId").toStdString()] = v;
  // Checked before the lookups below, since operator[] on a map adds an entry for a key it lacks.
  EXPECT_EQ(values.size(), 3u);
  EXPECT_EQ(optInt(values[grade], "valueNum"), 13);
  EXPECT_FALSE(values.count(shoe));
  EXPECT_EQ(optText(values[school], "valueText"), "Lycée");
  EXPECT_EQ(optInt(values[exam], "valueDate"), localMs(2026, 6, 1));
  EXPECT_EQ(textOf(values[grade], "studentId"), *id);
}

// Labels match whatever their case or surrounding spaces, but as a whole: "Birth place" and "Day
// school" share words with things the sheet asks for and still count as the teacher's own fields.
TEST(AddStudent, TheSheetAsksNameDateTimeAndPlaceItself) {
  for (const char* label : {"Date of Birth", " DOB ", "Full name", "location", "Lesson length", "Started on"})
    EXPECT_TRUE(sheetAsksItself(label)) << label;
  for (const char* label : {"Grade", "Birth place", "Day school"}) EXPECT_FALSE(sheetAsksItself(label)) << label;
}

}  // namespace
