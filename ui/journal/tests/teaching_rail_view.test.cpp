// The journal's teaching rail over the small teacher's database on a fake clock: the hero card of
// each moment of the day, its buttons' writes, and the roster's first four.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "base/clock.h"
#include "db/view_model.h"
#include "db_testing/test_database.h"
#include "devices/qml_types.h"
#include "foundation/date_formats.h"
#include "journal/journal_views.h"
#include "kit/kit.h"
#include "teaching/hooks.h"
#include "teaching/small_teacher.h"
#include "teaching/teaching_actions.h"
#include "teaching/teaching_data.h"
#include "test_support/find_item.h"
#include "test_support/fake_navigator.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"

// Readable failure messages for Qt's texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tq::journal {
namespace {


// The object that the rail receives as its "app". Both properties are CONSTANT and have no change
// signal, so they must be set before the component is created; bindings would not notice a later
// change.
class RailApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* teachingActions MEMBER teachingActions CONSTANT)
  Q_PROPERTY(QObject* navigator MEMBER navigator CONSTANT)
 public:
  QObject *teachingActions = nullptr, *navigator = nullptr;
};

QObject* railSearch(QObject* at, const QString& name) { return test_support::findNamed(at, name); }

// Counts the visible items whose object name starts with the prefix, in the whole tree under a
// node. A hidden item is not counted itself, but the walk still goes on below it.
int railCount(QObject* at, const QString& prefix) {
  if (!at) return 0;
  int n = 0;
  if (auto* item = qobject_cast<QQuickItem*>(at); item && item->isVisible() && at->objectName().startsWith(prefix)) ++n;
  for (QObject* c : at->children()) n += railCount(c, prefix);
  // An item can have a visual parent other than its QObject parent. Such items are missing from
  // children(), so they are visited here, and the comparison keeps an item found both ways from
  // being counted twice.
  if (auto* item = qobject_cast<QQuickItem*>(at))
    for (QQuickItem* c : item->childItems())
      if (c->parent() != at) n += railCount(c, prefix);
  return n;
}

// Thursday 17 December 2026 at 09:00 local time.
std::int64_t railMorning() { return QDateTime(QDate(2026, 12, 17), QTime(9, 0)).toMSecsSinceEpoch(); }

// Builds the rail from its real QML file over a test database and a clock that the tests set. A
// test adds its own rows first, then calls open(), moves the clock with at(), and reads or presses
// items by object name.
class TeachingRailView : public ::testing::Test {
 protected:
  // The comma expression starts the Qt application before data is built, and so also before the
  // QML engine, which is declared further down.
  TeachingRailView() : data((test_support::qtApp(), *fixture.repo)), actions(&data, nullptr) {
    // The clock and the screen database are set for the whole process and point into this fixture,
    // so the destructor has to reset them before the fixture's members go away.
    setProcessClock(&fixture.clock);
    kit::registerKitTypes();
    tour::registerTourTypes();
    devices::registerDevicesTypes();
    registerJournalTypes();
    teaching::registerTeachingTypes();
    db::installScreenDatabase(fixture.database.get());
    today = foundation::startOfDay(railMorning());
    // The seeded lessons are placed relative to today, so the day has to be worked out first.
    people = teaching::seedSmallTeacher(data, today);
    app.teachingActions = &actions;
    app.navigator = &navigator;
    engine.addImportPath("qrc:/tq");
  }
  ~TeachingRailView() override {
    // The rail goes first, while the engine, the app object and the database it uses still exist.
    // If open() never ran the pointer is null, and deleting it does nothing.
    delete rail;
    db::installScreenDatabase(nullptr);
    setProcessClock(nullptr);
  }
  // A failed ASSERT in here leaves only this method, and the calling test carries on with rail
  // still null.
  void open() {
    QQmlComponent component(&engine, QUrl("qrc:/tq/Tarvello/Journal/qml/TeachingRail.qml"));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The app is passed in at creation, so the first evaluation of the bindings already finds it.
    rail = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&app)}}));
    ASSERT_TRUE(rail) << component.errorString().toStdString();
    rail->setWidth(720);
    settle();
  }
  // The clock moves to `hour`:`minute` of today and the rail's minute follows.
  void at(int hour, int minute) {
    fixture.clock.setNow(QDateTime(QDate(2026, 12, 17), QTime(hour, minute)).toMSecsSinceEpoch());
    if (QObject* clock = railSearch(rail, "clock")) QMetaObject::invokeMethod(clock, "refresh");
    settle();
  }
  void settle() {
    // Work done in one pass can post further events, so several passes let bindings and queued
    // calls catch up.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // A missing item yields a marker with its name instead of a crash, so a failed comparison says
  // which item was not found.
  QString text(const char* name) {
    QObject* o = railSearch(rail, QString::fromLatin1(name));
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }
  // False both for a hidden item and for one that does not exist.
  bool shown(const char* name) {
    auto* item = qobject_cast<QQuickItem*>(railSearch(rail, QString::fromLatin1(name)));
    return item && item->isVisible();
  }
  // Invokes the item's "press" by name, without mouse events, so neither position nor size
  // matters.
  void press(const char* name) {
    QObject* o = railSearch(rail, QString::fromLatin1(name));
    ASSERT_TRUE(o) << name;
    QMetaObject::invokeMethod(o, "press");
    settle();
  }

  // The fixture must stay first: data is built from its repository and actions from data. The
  // engine comes after the objects that its QML uses and is therefore destroyed before them.
  db::testing::TestDatabase fixture{"teaching-rail", railMorning()};
  teaching::TeachingData data;
  teaching::TeachingActions actions;
  teaching::SmallTeacher people;
  std::int64_t today = 0;
  test_support::FakeNavigator navigator;
  RailApp app;
  QQmlEngine engine;
  QQuickItem* rail = nullptr;
};

TEST_F(TeachingRailView, TheHeroCardFollowsTheDayFromNextLessonToDayDone) {
  open();
  // The first lesson starts at 10:00, an hour after this.
  at(9, 0);
  EXPECT_EQ(text("label:hero-caption"), QString::fromUtf8("NEXT \u00b7 IN 60 MIN"));
  EXPECT_EQ(text("label:hero-title"), "Ana Duarte");
  EXPECT_EQ(text("label:hero-time"), QString::fromUtf8("10:00\u201311:00 \u00b7 Studio"));

  at(10, 20);
  EXPECT_EQ(text("label:hero-caption"), "NOW");
  press("btn:start-lesson");
  EXPECT_EQ(navigator.lastRoute, "LessonDiary");
  const std::string started = navigator.lastParams.value("eventId").toString().toStdString();
  ASSERT_FALSE(started.empty()) << "the template lesson is stored before its diary opens";
  // Reads the stored row directly, so the check covers what the button wrote and not only what the
  // screen shows.
  const auto row = fixture.database->getFirstSync("SELECT timer_started_at FROM lesson_events WHERE id = ?", {started});
  ASSERT_TRUE(row.has_value());
  EXPECT_TRUE((*row)["timer_started_at"].is_number()) << "its timer runs";

  at(17, 0);
  EXPECT_EQ(text("label:hero-caption"), "DAY DONE");
  // Only the first word is compared, as the names of the day follow it.
  EXPECT_EQ(text("label:hero-line").left(6), "taught");
}

TEST_F(TeachingRailView, ALessonLeftOpenYesterdayIsAskedAboutFirstAndClosedFromTheCard) {
  // 600 minutes after midnight is 10:00, for 45 minutes, on the day before; nobody has closed it.
  const auto missed = data.createOneOffLesson(people.chloe, foundation::addDays(today, -1), 600, 45);
  ASSERT_FALSE(missed.empty());
  open();
  at(9, 0);
  EXPECT_EQ(text("label:hero-caption"), QString::fromUtf8("NOT CLOSED \u00b7 YESTERDAY"));
  // On the closing card the title is an item with another name than the one used for the next
  // lesson.
  EXPECT_EQ(text("label:hero-title-static"), QString::fromUtf8("Chlo\u00e9 Martin"));
  // One press both stores the lesson as done and lets the rail work out its card again, which is
  // why the caption changes below without moving the clock.
  press("btn:yes-close-it");
  const auto row = fixture.database->getFirstSync("SELECT status FROM lesson_events WHERE id = ?", {missed});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ((*row)["status"], "done");
  EXPECT_EQ(text("label:hero-caption"), QString::fromUtf8("NEXT \u00b7 IN 60 MIN")) << "with nothing left to close";
}

TEST_F(TeachingRailView, TheRosterShowsFourStudentsUntilAllAreAskedFor) {
  // Two more students bring the seeded teacher to five, one above the four that the rail shows at
  // first.
  data.createStudent({.firstName = "Dan", .lastName = "Ito"});
  data.createStudent({.firstName = "Eve", .lastName = "Berg"});
  open();
  at(9, 0);
  EXPECT_EQ(text("label:see-all-students"), "See all 5 students");
  EXPECT_EQ(railCount(rail, "tap:student-"), 4);
  press("tap:see-all-students");
  EXPECT_FALSE(shown("tap:see-all-students"));
  EXPECT_EQ(railCount(rail, "tap:student-"), 5);
  // The line goes on after the term's name, so only its first eleven characters are compared.
  EXPECT_EQ(text("label:register-line").left(11), "Winter term");
}

TEST_F(TeachingRailView, AddStudentBeforeSetUpOpensTheSheetAfterTheWizardAndANewStudentOpensTheirPage) {
  open();
  press("add:add-student");
  ASSERT_EQ(navigator.lastRoute, "TeacherSetupWizard");
  // The completion is a JavaScript function handed over as a route parameter, so the test can play
  // the wizard and call it.
  QJSValue done = navigator.lastParams.value("onDone").value<QJSValue>();
  ASSERT_TRUE(done.isCallable()) << "the wizard gets its completion, so it ends on \"Add my first student\"";
  // Asking for a new student must not open the sheet yet, as the wizard comes first.
  EXPECT_FALSE(rail->property("addOpen").toBool());
  done.call();
  QObject* wait = railSearch(rail, "timer:after-setup");
  ASSERT_TRUE(wait);
  // Emits the timer's signal by hand, so its handler runs at once and the test does not wait for
  // the real interval.
  QMetaObject::invokeMethod(wait, "triggered");
  settle();
  ASSERT_TRUE(rail->property("addOpen").toBool());

  // The sheet is the teaching module's, which this test does not load: its "created" lands here.
  QMetaObject::invokeMethod(rail, "studentCreated", Q_ARG(QVariant, QStringLiteral("s-new")));
  settle();
  // The id sent with the signal has to arrive as the route's parameter, so the page opened is that
  // of the new student.
  EXPECT_EQ(navigator.lastRoute, "TeacherStudent");
  EXPECT_EQ(navigator.lastParams.value("studentId").toString(), "s-new");
}

}  // namespace
}  // namespace tq::journal

#include "teaching_rail_view.test.moc"
