/*
 * Runs the live teaching queries against a test database, first straight from C++ and then through
 * a QML screen. A write through the data layer does not change a model at once: the model
 * recomputes when the event loop next runs, which is why the tests call processEvents between a
 * write and its check. They also pin down which writes cause a recompute, how a model is bound to
 * new arguments, and that destroying a screen takes its database listeners with it.
 */
#include "teaching/hooks.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "berlin.h"
#include "db_testing/test_database.h"
#include "db/view_model.h"
#include "teaching/screen_figures.h"
#include "teaching/teaching_data.h"
#include "test_support/qt_app.h"

using namespace tq::teaching;
using tq::Json;
using tq::teaching::testing::localMs;

namespace {

void ensureApp() { tq::test_support::qtApp(); }

class TeachingHooks : public ::testing::Test {
 protected:
  // The comma expression makes sure the Qt application exists before data is built. The fixture is
  // already complete by then, because members are initialised in the order they are declared.
  TeachingHooks() : data((ensureApp(), *fixture.repo)) {}
  // Has to stay the first member: the fixture's clock below is computed with localMs, which needs
  // the Berlin zone in place.
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);
  tq::db::testing::TestDatabase fixture{"teaching-hooks", localMs(2026, 3, 25, 10), "id"};
  TeachingData data;
  tq::db::Database& db() { return *fixture.database; }
};

}  // namespace

TEST_F(TeachingHooks, ModelsRecomputeOnlyWhenTheirRowsChange) {
  const Id ana = data.createStudent({.firstName = "Ana"});
  const Day monday = localMs(2026, 3, 23);
  auto week = useOccurrences(db(), monday, addDays(monday, 7));
  EXPECT_TRUE(week->result().empty());
  int changes = 0;
  QObject::connect(week.get(), &TeachingModel::changed, [&] { ++changes; });

  // Weekdays count from Monday as 0, so 6 is Sunday, and 600 minutes is 10:00. The single match in
  // the week from 23 March is therefore 29 March, the day of the clock change.
  data.createLessonTemplate(ana, 6, 600, 45, {}, {}, localMs(2026, 3, 1));
  EXPECT_TRUE(week->result().empty());  // not inside the write's own turn
  QCoreApplication::processEvents();
  ASSERT_EQ(week->result().size(), 1u);
  EXPECT_EQ(week->result()[0]["date"], localMs(2026, 3, 29));
  EXPECT_EQ(changes, 1);

  // Neither a piece nor a payment feeds the occurrences, so the compute count has to stay the same
  // even after the event loop has run.
  const int computes = week->computes();
  fixture.repo->createPiece({.title = QString("Not a lesson")});
  data.createPayment(ana, {}, 100);
  QCoreApplication::processEvents();
  EXPECT_EQ(week->computes(), computes);

  // Rebinding gives the new week's result at once, without a turn of the event loop: the following
  // Sunday, 5 April.
  week->rebind(occurrencesSpec(addDays(monday, 7), addDays(monday, 14)));
  ASSERT_EQ(week->result().size(), 1u);
  EXPECT_EQ(week->result()[0]["date"], localMs(2026, 4, 5));
  // The same rows are also offered as a QVariant list of maps, the form QML reads.
  EXPECT_EQ(week->value().toList().at(0).toMap().value("startMinutes").toInt(), 600);

  auto students = useStudents(db());
  ASSERT_EQ(students->result().size(), 1u);
  data.setStudentArchived(ana, true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(students->result().empty());
  // An archived student leaves the list but can still be looked up by id; an unknown id gives
  // null, not an error.
  auto one = useStudent(db(), ana);
  EXPECT_EQ(one->result()["name"], "Ana");
  EXPECT_TRUE(useStudent(db(), "nobody")->result().is_null());
}

TEST_F(TeachingHooks, ProfileSectionsAndRowChips) {
  auto profile = useTeacherProfile(db());
  // Nothing has been saved yet, so these are the defaults.
  EXPECT_EQ(profile->result()["currency"], "EUR");
  EXPECT_EQ(profile->result()["calendarSync"], false);
  // Saving tidies the input: the mode set to false is dropped, the name is trimmed, and the
  // place's weekdays {2, 0} below are stored in order as the text "[0,2]".
  data.setTeacherProfile({{"instruments", {"Cello", "Piano"}}, {"modes", {{"online", true}, {"home", false}}},
                          {"calendarSync", true}, {"teacherName", " Jo "}});
  data.createPlace("online", "Zoom", std::vector<double>{2, 0});
  QCoreApplication::processEvents();
  const Json p = profile->result();
  EXPECT_EQ(p["instruments"], Json({"Cello", "Piano"}));
  EXPECT_EQ(p["modes"], Json({{"online", true}}));
  EXPECT_EQ(p["calendarSync"], true);
  EXPECT_EQ(p["teacherName"], "Jo");
  ASSERT_EQ(p["places"].size(), 1u);
  EXPECT_EQ(p["places"][0]["weekdays"], "[0,2]");
  EXPECT_EQ(useTeacherSections(db())->result().size(), 6u);

  const Id ana = data.createStudent({.firstName = "Ana"});
  const Id shoe = data.createCustomField({"student", "Shoe", "number", {}, QString("EU"), {}, true});
  const Id goal = data.createCustomField({"student", "Goal", "text", {}, {}, {}, true});
  const Id hidden = data.createCustomField({"student", "Hidden", "text"});
  // The values are written goal first, but the chips come out in the order the fields were
  // created, with the unit after the number. The field created without the final true gets no
  // chip.
  data.setCustomValue(goal, "text", ana, std::nullopt, "Proms");
  data.setCustomValue(shoe, "number", ana, std::nullopt, 38);
  data.setCustomValue(hidden, "text", ana, std::nullopt, "secret");
  EXPECT_EQ(useStudentRowChips(db())->result(), Json({{ana, "38 EU · Proms"}}));
  // Unlike the chips, this query also returns the value of the hidden field.
  EXPECT_EQ(useStudentFieldValues(db(), ana)->result().size(), 3u);
}

TEST_F(TeachingHooks, TheRegisterNumbersLessonsPerStudentAcrossTheTerm) {
  const Id ana = data.createStudent({.firstName = "Ana"});
  const Id bo = data.createStudent({.firstName = "Bo"});
  const Id gone = data.createStudent({.firstName = "Cy"});
  // Starting on 17 March with an interval of 2, the Tuesdays are 17 March, 31 March and 14 April;
  // 990 minutes is 16:30.
  data.createLessonTemplate(ana, 1, 990, 45, {}, 2, localMs(2026, 3, 17));  // every other Tuesday
  const Id group = data.createGroup("Duo", {bo, gone});
  data.createGroupSlot(group, 3, 1020, 60, {}, {}, localMs(2026, 3, 1));
  // Covers the third of the five register weeks, Monday to Sunday, and so swallows Ana's lesson on
  // 31 March and the group's on 2 April.
  data.createClosure(localMs(2026, 3, 30), localMs(2026, 4, 5), QString("Easter"));
  data.softDeleteStudent(gone);
  const auto reg = useRegisterData(db(), localMs(2026, 3, 16), localMs(2026, 4, 19));
  const Json& r = reg->result();
  ASSERT_EQ(r["weeks"].size(), 5u);
  EXPECT_EQ(r["weeks"][2]["closedAll"], true);
  // Ana and Bo each have a row; the deleted group member has none.
  ASSERT_EQ(r["rows"].size(), 2u);
  EXPECT_EQ(r["rows"][0]["student"]["name"], "Ana");
  EXPECT_EQ(r["rows"][0]["slotLabel"], "45′/2wk · Tu 16:30");
  auto kinds = [&](int row) {
    std::vector<std::string> out;
    for (const auto& c : r["rows"][row]["cells"]) out.push_back(c["kind"]);
    return out;
  };
  // A closure wins over the rhythm: the third week would hold a lesson for Ana but shows as a
  // holiday, while the weeks between her lessons are off-weeks.
  EXPECT_EQ(kinds(0), (std::vector<std::string>{"lesson", "off-week", "holiday", "off-week", "lesson"}));
  EXPECT_EQ(kinds(1), (std::vector<std::string>{"lesson", "lesson", "holiday", "lesson", "lesson"}));
  // The holiday takes no number, so 14 April is Ana's second lesson.
  EXPECT_EQ(r["rows"][0]["cells"][4]["occs"][0]["lessonNumber"], 2);
  // Numbering begins with the register's range, not with the slot's start on 1 March: 19 and 26
  // March, 9 and 16 April make four, and the Thursdays of 5 and 12 March are not counted.
  EXPECT_EQ(r["rows"][1]["cells"][4]["occs"][0]["lessonNumber"], 4);
  EXPECT_EQ(r["rows"][1]["slotLabel"], "60′/wk · Th 17:00");
}

TEST_F(TeachingHooks, AScreenOwnsItsHooksAndRebindsThemToItsArguments) {
  // The types must be registered before the component is compiled, and the database installed
  // before its hooks look for one.
  registerTeachingTypes();
  tq::db::installScreenDatabase(&db());
  const Id ana = data.createStudent({.firstName = "Ana"});
  const Id bo = data.createStudent({.firstName = "Bo"});
  // Taken before the screen exists, so that the count after its deletion can show whether a
  // listener was left behind.
  const std::size_t baseline = db().changeListenerCount();
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
    import QtQuick
    import Tarvello.Teaching
    Item {
      id: root
      property var studentId
      property double from
      property double to
      property var name: one.value ? one.value.name : ""
      property int lessons: week.value ? week.value.length : -1
      property alias one: one
      TeachingHook { id: one; hook: "useStudent"; studentId: root.studentId }
      TeachingHook { id: week; hook: "useOccurrences"; from: root.from; to: root.to }
    })",
                    QUrl("qrc:/student-screen.qml"));
  const Day monday = localMs(2026, 3, 23);
  // Only the range is given, so studentId is still undefined. The days go in as doubles, which
  // hold millisecond timestamps exactly.
  auto* screen = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
      {{"from", double(monday)}, {"to", double(addDays(monday, 7))}}));
  ASSERT_TRUE(screen) << component.errorString().toStdString();
  auto* one = qobject_cast<TeachingHook*>(screen->property("one").value<QObject*>());
  EXPECT_FALSE(one->ready());  // no student yet
  EXPECT_EQ(screen->property("name").toString(), "");
  // 0 means the week query ran and found nothing; the screen would show -1 if the hook had no
  // value.
  EXPECT_EQ(screen->property("lessons").toInt(), 0);

  screen->setProperty("studentId", QString::fromStdString(ana));
  // A changed argument reaches the hook in the next turn of the event loop, so the name is checked
  // after this call.
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->property("name").toString(), "Ana");
  screen->setProperty("studentId", QString::fromStdString(bo));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->property("name").toString(), "Bo");
  data.updateStudent(bo, {{"firstName", "Bodil"}});
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->property("name").toString(), "Bodil");
  // Weekday 2 is Wednesday, which puts one lesson, 25 March, in the bound week.
  data.createLessonTemplate(ana, 2, 600, 45, {}, {}, localMs(2026, 3, 1));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->property("lessons").toInt(), 1);

  // A QPointer turns null when its object is destroyed, which shows that the hook went with the
  // screen.
  QPointer<QObject> hook = one;
  screen->setProperty("studentId", QString::fromStdString(ana));  // pending when the screen goes
  delete screen;
  EXPECT_TRUE(hook.isNull());
  EXPECT_EQ(db().changeListenerCount(), baseline);
  data.updateStudent(ana, {{"firstName", "Anna"}});
  QCoreApplication::processEvents();  // nothing left to call
  // The fixture's database ends with this test, so the installed pointer must not outlive it.
  tq::db::installScreenDatabase(nullptr);
}

TEST_F(TeachingHooks, TheDashboardsHomeworkBadgeCountsOnlyOpenTasks) {
  const Id ana = data.createStudent({.firstName = "Ana"});
  const Id scales = fixture.repo->createTask({.title = "Scales", .studentId = ana});
  fixture.repo->createTask({.title = "Etude", .studentId = ana});
  tq::db::LiveModel dashboard(db(), dashboardSpec());
  // Lets pending recomputes run before reading. A student missing from the dashboard gives -1,
  // which keeps that case apart from a badge of 0.
  auto badge = [&] {
    QCoreApplication::processEvents();
    for (const Json& s : dashboard.result())
      if (s["id"] == ana) return s["openTasks"].get<int>();
    return -1;
  };
  EXPECT_EQ(badge(), 2);
  // Passing false finishes the task here, as the drop from 2 to 1 shows.
  fixture.repo->toggleTask(scales, false);
  EXPECT_EQ(badge(), 1) << "a finished task is not open homework";
}
