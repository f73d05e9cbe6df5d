// The teacher's screens over the small teacher, on a fake clock: what they show and what their
// controls write.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QColor>
#include <QQuickItem>

#include "berlin.h"
#include "db/view_model.h"
#include "db_testing/test_database.h"
#include "foundation/host_files.h"
#include "journal/journal_views.h"
#include "kit/kit.h"
#include "teaching/hooks.h"
#include "teaching/report.h"
#include "teaching/report_source.h"
#include "teaching/rows.h"
#include "teaching/small_teacher.h"
#include "teaching/teaching_actions.h"
#include "teaching/teaching_data.h"
#include "test_support/find_item.h"
#include "test_support/fake_navigator.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"

using namespace tq::teaching;
using tq::teaching::testing::localMs;

namespace {


// The object the screens receive as their app property. Its properties are CONSTANT and send no
// change signal, so both pointers must be set before a screen is created. Q_OBJECT in a .cpp file
// is also why the .moc file is included further down.
class ScreenApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* teachingActions MEMBER teachingActions CONSTANT)
  Q_PROPERTY(QObject* navigator MEMBER navigator CONSTANT)
 public:
  // Not owned: they point at members of the fixture.
  QObject *teachingActions = nullptr, *navigator = nullptr;
};

// The save dialog answers one path; what is written there is kept.
class SavedFiles final : public tq::foundation::HostFileServices {
 public:
  // Reports success without keeping the bytes; only text files are recorded.
  tq::Status writeFile(const QString&, const QByteArray&) override { return {}; }
  // Keeps the last write only, so a test reads it before the next export.
  tq::Status writeTextFile(const QString& path, const QString& text) override {
    writtenPath = path;
    written = text;
    return {};
  }
  tq::Result<bool> writeNewFile(const QString&, const QByteArray&) override { return true; }
  tq::Result<QString> readTextFile(const QString&) override { return tq::fail("none"); }
  tq::Status makeFolder(const QString&) override { return {}; }
  tq::Result<bool> exists(const QString&) override { return false; }
  // Answers at once as if the dialog had been dismissed.
  void openDialog(const tq::foundation::DialogOptions&, std::function<void(std::optional<QStringList>)> done) override {
    done(std::nullopt);
  }
  void saveDialog(const tq::foundation::DialogOptions& options,
                  std::function<void(tq::Result<std::optional<QString>>)> done) override {
    // Keeps the suggested file name for the tests and accepts it. The callback runs before this
    // returns, so an export that goes on from here needs no waiting.
    askedName = options.defaultPath;
    done(std::optional<QString>("/home/teacher/Documents/" + options.defaultPath));
  }
  tq::Status revealItemInDir(const QString&) override { return {}; }
  tq::Status openUrl(const QString&) override { return {}; }
  std::optional<QString> resolveDirectory(tq::foundation::SystemFolder) override { return std::nullopt; }
  void grantFolder(const QString&) override {}
  QString askedName, writtenPath, written;
};

// Takes the starting object, so a lookup can be limited to one cell or card where names such as
// "label:more" may repeat.
QObject* search(QObject* at, const QString& name) { return tq::test_support::findNamed(at, name); }
// Walks both trees of Qt Quick. Items made by a Repeater, for example, hang under a visual parent
// that need not be their QObject parent, so following children() alone would miss them. Hidden
// items are collected too.
void collect(QObject* at, const QString& prefix, QList<QObject*>& out) {
  if (!at) return;
  if (at->objectName().startsWith(prefix) && !out.contains(at)) out << at;
  for (QObject* c : at->children()) collect(c, prefix, out);
  if (auto* item = qobject_cast<QQuickItem*>(at))
    for (QQuickItem* c : item->childItems())
      if (c->parent() != at) collect(c, prefix, out);
}
// isVisible() is also false when an ancestor is hidden. A missing object counts as not shown, so a
// negative check passes whether a screen hides an item or doesn't create it.
bool shown(QObject* o) {
  auto* item = qobject_cast<QQuickItem*>(o);
  return item && item->isVisible();
}
// A missing object gives an empty string, so a comparison fails with a readable message instead of
// a crash.
QString textOfItem(QObject* o) { return o ? o->property("text").toString() : QString(); }
// The visible items whose text is exactly `text`.
void collectTexts(QObject* at, const QString& text, QList<QQuickItem*>& out) {
  if (!at) return;
  auto* item = qobject_cast<QQuickItem*>(at);
  // Results are appended to the list, so a caller that reuses one must clear it first.
  if (item && item->isVisible() && at->property("text").toString() == text && !out.contains(item)) out << item;
  for (QObject* c : at->children()) collectTexts(c, text, out);
  if (item)
    for (QQuickItem* c : item->childItems())
      if (c->parent() != at) collectTexts(c, text, out);
}

// Runs one teacher screen at a time against seeded data. Tests drive it through named items or
// root properties, then check the texts shown, the rows written, the navigator's record and the
// saved file. Members are built in the order they are declared, so the data is seeded before the
// constructor's body connects the screens to the database.
class TeachingScreens : public ::testing::Test {
 protected:
  // The comma expression calls qtApp() before data is built, and so before the engine declared
  // further down, since Qt Quick needs the application object first.
  TeachingScreens() : data((tq::test_support::qtApp(), *fixture.repo)), actions(&data, nullptr) {
    tq::kit::registerKitTypes();
    tq::tour::registerTourTypes();
    tq::journal::registerJournalTypes();
    registerTeachingTypes();
    // The screens get the database through this call and not through the app object, so the
    // destructor has to take it back.
    tq::db::installScreenDatabase(fixture.database.get());
    actions.setFiles(&files);
    app.teachingActions = &actions;
    app.navigator = &navigator;
    engine.addImportPath("qrc:/tq");
  }
  // The body runs before any member is destroyed, so the screen goes while its engine, actions and
  // database still exist. The database pointer is then cleared, or it would outlive the fixture.
  ~TeachingScreens() override {
    delete screen;
    tq::db::installScreenDatabase(nullptr);
  }
  // Replaces the current screen, so pointers found in the previous one are invalid after this
  // call. The app and its parameters are passed as initial properties, which makes them available
  // to bindings and completion handlers from the start.
  QQuickItem* open(const char* file, const QVariantMap& params = {}, QSizeF size = {1280, 800}) {
    delete screen;
    QQmlComponent component(&engine, QUrl(QString("qrc:/tq/Tarvello/Teaching/qml/") + file));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    screen = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"app", QVariant::fromValue<QObject*>(&app)}, {"params", params}}));
    EXPECT_TRUE(screen) << component.errorString().toStdString();
    // The root item has no window to size it, so the layout needs an explicit size.
    if (screen) screen->setSize(size);
    settle();
    return screen;
  }
  QObject* find(const QString& name) { return search(screen, name); }
  // Calls the item's own press function by name, without mouse events, so neither position nor
  // visibility matters. If the item is missing, ASSERT_TRUE leaves only this helper and the test
  // goes on.
  void press(const QString& name) {
    QObject* o = find(name);
    ASSERT_TRUE(o) << name.toStdString();
    QMetaObject::invokeMethod(o, "press");
    settle();
  }
  // Handling one event can post another, so a single pass may leave work behind. The number of
  // passes is fixed, and nothing here waits for time to go by.
  void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  }
  // Builds by hand the occurrence that the seeded template yields today, 10:00 for 60 minutes, and
  // stores it, because the diary opens by event id. The lesson id ties the event to its template.
  std::string todaysAnaLesson() {
    LessonOccurrence o;
    o.lessonId = QString::fromStdString(seeded.anaSlot);
    o.studentId = QString::fromStdString(seeded.ana);
    o.date = today;
    o.startMinutes = 600;
    o.durationMinutes = 60;
    o.location = QStringLiteral("Studio");
    return data.materializeOccurrence(o);
  }

  // Must stay above fixture and today, whose initialisers compute local times.
  bool inBerlin = (tq::teaching::testing::useBerlinTime(), true);
  // Tuesday 24 March 2026, 09:50.
  tq::db::testing::TestDatabase fixture{"teaching-screens", localMs(2026, 3, 24, 9, 50), "id"};
  // Midnight of the day. The clock stands at 09:50, so the 10:00 lesson is still ahead.
  Day today = localMs(2026, 3, 24);
  TeachingData data;
  TeachingActions actions;
  SmallTeacher seeded = seedSmallTeacher(data, today);
  SavedFiles files;
  tq::test_support::FakeNavigator navigator;
  ScreenApp app;
  QQmlEngine engine;
  // Owned by the fixture: deleted by open() and by the destructor. It is null when a screen fails
  // to load.
  QQuickItem* screen = nullptr;
};

}  // namespace

TEST_F(TeachingScreens, TheMonthShowsFiveLessonsAsThreeDotsAndPlusTwo) {
  open("TeacherCalendarScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:calendar-title")), "March 2026");
  // Three of the five lessons have dots, which leaves 2 for the "more" label.
  QObject* cell = find("tap:day-24");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->property("accessibilityLabel").toString(), "Tuesday 24 March, 5 lessons");
  EXPECT_EQ(textOfItem(search(cell, "label:more")), "+2");
  EXPECT_TRUE(shown(search(cell, "label:more")));
  EXPECT_EQ(textOfItem(find("label:day-list-title")), "TUESDAY 24 MARCH");
  // Rows count from 0, so this is the fifth lesson.
  EXPECT_TRUE(find("tap:lesson-row-4"));
  // The term's third week is closed: its days say so.
  EXPECT_EQ(find("tap:day-30")->property("accessibilityLabel").toString(), "Monday 30 March, time off");

  // A row opens the lesson's diary, storing the template lesson first.
  press("tap:lesson-row-0");
  EXPECT_EQ(navigator.lastRoute, "LessonDiary");
  const QString eventId = navigator.lastParams.value("eventId").toString();
  // The new event points back to its template, which shows that the row stored the template's
  // lesson and not a separate one.
  EXPECT_EQ(textOf(selectRows(data.database(), "lesson_events", "id = ?", {eventId.toStdString()}).front(), "lessonId"),
            QString::fromStdString(seeded.anaSlot));

  // Back a month from the 31st keeps within February.
  screen->setProperty("selected", double(localMs(2026, 3, 31)));
  press("tap:previous");
  // February 2026 has 28 days, so the 31st is held to the 28th instead of running over into March.
  EXPECT_EQ(screen->property("selected").toDouble(), double(localMs(2026, 2, 28)));
}

TEST_F(TeachingScreens, TheDayViewLaysOverlappingLessonsInTwoLanes) {
  open("TeacherCalendarScreen.qml");
  // invokeMethod matches argument types, and an untyped QML parameter is a QVariant, hence the
  // wrapping.
  QMetaObject::invokeMethod(find("view:calendar-views"), "change", Q_ARG(QVariant, QVariant("day")));
  settle();
  EXPECT_TRUE(shown(find("view:time-grid")));
  EXPECT_EQ(textOfItem(find("label:calendar-subtitle")), "Tuesday 24 March");
  QList<QObject*> blocks;
  collect(screen, "tap:block-", blocks);
  ASSERT_EQ(blocks.size(), 5);
  // Keyed by the top edge in whole pixels; blocks starting at the same time would replace one
  // another here.
  std::map<int, QQuickItem*> byTop;
  for (QObject* b : blocks) byTop[int(qobject_cast<QQuickItem*>(b)->y())] = qobject_cast<QQuickItem*>(b);
  // Hours from 9: 10:00 at 56, 10:30 at 84, 11:00 at 112.
  QQuickItem *ten = byTop[56], *half = byTop[84], *eleven = byTop[112];
  // Looking up a missing key in the map inserts a null pointer, so this check also catches a block
  // at an unexpected height.
  ASSERT_TRUE(ten && half && eleven);
  // The 10:30 lesson overlaps both hours and needs the second lane, while 10:00 and 11:00 do not
  // meet and share the first.
  EXPECT_DOUBLE_EQ(ten->x(), eleven->x());
  EXPECT_GT(half->x(), ten->x());
  EXPECT_NEAR(ten->width(), half->width(), 0.5);
  // 40 pixels of the grid's width do not belong to the day column. With two lanes a block gets
  // half the column less 2, so a column of 1000 gives 498.
  const double column = qobject_cast<QQuickItem*>(find("view:time-grid"))->width() - 40;
  EXPECT_NEAR(ten->width(), column / 2 - 2, 0.5);
  EXPECT_NEAR(byTop[336]->width(), column - 2, 0.5);  // 15:00 stands alone

  // Week view: a weekday header opens that day.
  QMetaObject::invokeMethod(find("view:calendar-views"), "change", Q_ARG(QVariant, QVariant("week")));
  settle();
  EXPECT_EQ(textOfItem(find("label:calendar-subtitle")), QString::fromUtf8("23 Mar \u2013 29 Mar"));
  // Pressing the header changes two things at once: the view and the selected day.
  press("tap:thursday-26-march");
  EXPECT_EQ(screen->property("view").toString(), "day");
  EXPECT_EQ(screen->property("selected").toDouble(), double(localMs(2026, 3, 26)));
}

TEST_F(TeachingScreens, BookingCreatesAOneOffLesson) {
  open("TeacherCalendarScreen.qml");
  screen->setProperty("selected", double(localMs(2026, 3, 27)));
  press("tap:book-a-lesson");
  QObject* book = find("btn:book-lesson");
  ASSERT_TRUE(book);
  // The button needs both a student and a time, so it is checked after each step.
  EXPECT_TRUE(book->property("disabled").toBool());
  press("chip:ben-okafor");
  EXPECT_TRUE(book->property("disabled").toBool());  // no time yet
  QObject* time = find("field:booking-time");
  ASSERT_TRUE(time);
  // The field takes an int, minutes after midnight: 17 * 60 is 1020, or 17:00.
  QMetaObject::invokeMethod(time, "change", Q_ARG(int, 17 * 60));
  settle();
  EXPECT_FALSE(book->property("disabled").toBool());
  press("chip:online");
  press("btn:book-lesson");
  // A one-off lesson is an event without a template, so the query asks for a null lesson_id.
  const auto booked = selectRows(data.database(), "lesson_events", "date = ? AND lesson_id IS NULL AND deleted_at IS NULL",
                                 {localMs(2026, 3, 27)});
  ASSERT_EQ(booked.size(), 1u);
  EXPECT_EQ(textOf(booked.front(), "studentId"), QString::fromStdString(seeded.ben));
  EXPECT_EQ(optInt(booked.front(), "startMinutes"), 1020);
  EXPECT_EQ(optInt(booked.front(), "durationMinutes"), 30);  // Ben's own length
  EXPECT_EQ(textOf(booked.front(), "location"), "Online");
  // Saving also closes the booking sheet.
  EXPECT_FALSE(screen->property("booking").toBool());
}

TEST_F(TeachingScreens, TheDiaryWarnsFiveMinutesBeforeTheEndAndItsRecapStatesThePlannedLength) {
  const std::string id = todaysAnaLesson();
  actions.startTimer(QString::fromStdString(id));
  open("LessonDiaryScreen.qml", {{"eventId", QString::fromStdString(id)}});
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:lesson-line")), QString::fromUtf8("Ana Duarte \u00B7 Tue 24 Mar \u00B7 10:00"));
  EXPECT_EQ(textOfItem(find("label:timer-caption")), "LESSON RUNNING");
  // 55 of the 60 planned minutes have gone by, which leaves the 5 in the caption.
  fixture.clock.advance(55 * 60'000);
  // Has the screen read the clock again now, instead of waiting for it to refresh by itself.
  QMetaObject::invokeMethod(screen, "refreshNow");
  settle();
  EXPECT_EQ(textOfItem(find("label:timer-caption")), QString::fromUtf8("LESSON RUNNING \u00B7 5 MIN LEFT"));
  EXPECT_EQ(textOfItem(find("label:timer-figure")), "55:00 / 60:00");
  // Last week's lesson and its homework.
  EXPECT_TRUE(shown(find("view:last-time")));
  QList<QQuickItem*> notDone;
  collectTexts(screen, "not done", notDone);
  // Two pieces of homework from last week are still open.
  EXPECT_EQ(notDone.size(), 2);
  // Homework is due at the next lesson: next Tuesday falls in the closed week.
  EXPECT_EQ(textOfItem(find("label:homework-due")), QString::fromUtf8("HOMEWORK \u00B7 DUE TUE 7 APR \u00B7 NEXT LESSON"));

  // Ending the lesson stops the timer, so 55 + 2 minutes end up in actualMinutes.
  fixture.clock.advance(2 * 60'000);  // 57 minutes measured
  press("btn:end-lesson-send-recap");
  EXPECT_EQ(files.askedName, "lesson-recap-2026-03-24.txt");
  // Sent under the running timer: the planned length; the measured one is stored.
  EXPECT_TRUE(files.written.contains(QString::fromUtf8("with Mara Lind \u00B7 60 min"))) << files.written.toStdString();
  // The diary goes back exactly once after the recap is saved.
  EXPECT_EQ(navigator.backs, 1);
  const auto row = selectRows(data.database(), "lesson_events", "id = ?", {id}).front();
  EXPECT_EQ(optInt(row, "actualMinutes"), 57);
  EXPECT_EQ(textOf(row, "status"), "done");
}

TEST_F(TeachingScreens, AMissedLessonOffersOnlyItsMakeup) {
  const std::string id = todaysAnaLesson();
  data.setLessonEventStatus(id, "no-show");
  open("LessonDiaryScreen.qml", {{"eventId", QString::fromStdString(id)}});
  // A lesson that did not take place has nothing to time or write up, so those parts must be out
  // of sight.
  EXPECT_FALSE(shown(find("view:timer-card")));
  EXPECT_FALSE(shown(find("input:covered")));
  EXPECT_TRUE(shown(find("row:schedule-the-makeup-lesson")));
  // An unknown id has to end in a message, not in an empty diary.
  open("LessonDiaryScreen.qml", {{"eventId", "missing"}});
  EXPECT_TRUE(shown(find("label:lesson-not-found")));
}

TEST_F(TeachingScreens, TheRegisterNumbersItsWeeksSkippingTheClosedOne) {
  open("TeacherRegisterScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_TRUE(shown(find("view:register-grid")));
  QStringList headers;
  for (int i = 0; i < 4; ++i) {
    QObject* week = find(QString("label:week-%1").arg(i));
    ASSERT_TRUE(week) << i;
    headers << week->property("numberText").toString();
  }
  // The term starts on 16 March, so the columns begin on 16, 23 and 30 March and 6 April. The
  // closed week of 30 March shows a cross and uses up no number, which makes 6 April week 3.
  EXPECT_EQ(headers, (QStringList{"1", "2", QString::fromUtf8("\u2715"), "3"}));
  EXPECT_EQ(textOfItem(find("label:term-chip")), QString::fromUtf8("Winter term  Mon 16 Mar \u2013 Sun 24 May"));

  // Marking a template lesson missed in the quick sheet stores it as a no-show.
  const QString cell = QString("tap:cell-%1-1").arg(QString::fromStdString(seeded.ana));
  press(cell);
  // A non-null quick property means that the sheet for this cell is open.
  EXPECT_TRUE(screen->property("quick").isValid() && !screen->property("quick").isNull());
  press("tap:missed");
  const auto rows = selectRows(data.database(), "lesson_events", "lesson_id = ? AND date = ?", {seeded.anaSlot, today});
  // Exactly one row: marking the lesson must store the template's occurrence once.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(textOf(rows.front(), "status"), "no-show");
}

TEST_F(TeachingScreens, FieldsAreAddedFromSuggestionsAndMovedInTheirList) {
  open("CustomFieldsScreen.qml");
  QList<QQuickItem*> empty;
  // The search starts at the student list, so the lesson list cannot add a match.
  collectTexts(find("view:student-fields"), "No fields yet.", empty);
  EXPECT_EQ(empty.size(), 1);
  press("tap:add-a-lesson-field");
  // The suggestion brings its type and its chart setting along, which is why nothing else is
  // filled in before saving.
  press("chip:preparation");
  press("btn:save");
  const auto fields = selectRows(data.database(), "custom_fields", "scope = 'lesson' AND deleted_at IS NULL", {}, "sort_order");
  // One lesson field, "Technique", was already there. The new one sorts last, so it is found at
  // the back.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(textOf(fields.back(), "label"), "Preparation");
  EXPECT_EQ(optInt(fields.back(), "chart"), 1);
  EXPECT_EQ(textOf(fields.back(), "type"), "rating");
  press("tap:move-technique-up");  // first already: nothing moves
  // Trades places with "Technique", so reading by sort_order now gives "Preparation" first.
  press("tap:move-preparation-up");
  const auto moved = selectRows(data.database(), "custom_fields", "scope = 'lesson' AND deleted_at IS NULL", {}, "sort_order");
  EXPECT_EQ(textOf(moved.front(), "label"), "Preparation");
}

TEST_F(TeachingScreens, ClosuresAndTermsAreListedAndRemoved) {
  // Yesterday, seen from the fixture's clock, so it must be listed as past. A closure of one day
  // shows a single date instead of a range.
  data.createClosure(localMs(2026, 3, 23), localMs(2026, 3, 23), QStringLiteral("Sick day"));
  open("TeacherClosuresScreen.qml");
  QList<QQuickItem*> past;
  collectTexts(screen, QString::fromUtf8("Mon 23 Mar \u00B7 past"), past);
  EXPECT_EQ(past.size(), 1);
  QList<QQuickItem*> halfTerm;
  collectTexts(screen, QString::fromUtf8("Mon 30 Mar \u2013 Sun 5 Apr"), halfTerm);
  EXPECT_EQ(halfTerm.size(), 1);

  open("TeacherTermsScreen.qml");
  QList<QQuickItem*> current;
  collectTexts(screen, QString::fromUtf8("Mon 16 Mar \u2013 Sun 24 May \u00B7 current"), current);
  EXPECT_EQ(current.size(), 1);
  // With the current term removed, the register opened next has no weeks to number and must say
  // so.
  press("tap:remove-term");
  open("TeacherRegisterScreen.qml");
  EXPECT_TRUE(shown(find("view:register-no-term")));
}

TEST_F(TeachingScreens, StatsOfTheExampleWeekReadFillSeventyOneAndShowEightyInRed) {
  // Clears the seeded events, so that the figures below come from the six lessons created here.
  for (const auto& e : selectRows(data.database(), "lesson_events", "deleted_at IS NULL"))
    data.softDeleteLessonEvent(textOf(e, "id").toStdString());
  // Six lessons of 60 booked minutes this week: four held (one measured at 75), one excused, one open.
  const Day monday = weekStart(today);
  const char* statuses[] = {"done", "done", "done", "done", "excused", "scheduled"};
  for (int i = 0; i < 6; ++i) {
    // Spread over Monday to Wednesday, one each hour from 10:00 to 15:00, so that no two overlap.
    const Id id = data.createOneOffLesson(seeded.ben, addDays(monday, i % 3), 600 + 60 * i, 60, QString(statuses[i]));
    if (i == 0) data.updateLessonEvent(id, {{"actualMinutes", 75}});
  }
  open("TeachingStatsScreen.qml");
  ASSERT_TRUE(screen);
  screen->setProperty("period", "week");
  settle();
  // The fill rate uses measured minutes where there are any: 75 + 60 + 60 + 60 = 255 of 360
  // booked, or 70.8 percent. Planned minutes alone would give 67.
  EXPECT_EQ(textOfItem(find("label:fill-rate")), "71%");
  QObject* show = find("label:show-rate");
  // Four held of the five lessons already settled; the one still scheduled does not count.
  EXPECT_EQ(textOfItem(show), "80%");
  EXPECT_EQ(show->property("color").value<QColor>(), QColor("#F4554A"));
  EXPECT_EQ(textOfItem(find("figure:Taught")), "4");
  // The legend counts booked time, not measured time: the 75-minute lesson adds one hour, and the
  // three parts add up to the six hours booked.
  EXPECT_EQ(textOfItem(find("label:booked-legend")), QString::fromUtf8("4h taught \u00B7 1h missed \u00B7 1h still booked"));
  EXPECT_EQ(textOfItem(find("figure:Students")), "1");

  // The month holds Ana's held lesson of last week too, and the stats show no money anywhere.
  screen->setProperty("period", "month");
  settle();
  EXPECT_EQ(textOfItem(find("figure:Students")), "1");  // Ana's lesson of last week was removed above
  QList<QQuickItem*> euros;
  collectTexts(screen, QString::fromUtf8("\u20AC"), euros);
  EXPECT_TRUE(euros.isEmpty());
}

TEST_F(TeachingScreens, TimeBoxesTakeTheirFourFormsAndPutBackWhatIsNotATime) {
  open("TeacherRemindersScreen.qml");
  ASSERT_TRUE(screen);
  QObject* from = find("input:time-quietFrom");
  ASSERT_TRUE(from);
  EXPECT_EQ(from->property("value").toString(), "22:00");
  struct Case {
    const char* typed;
    const char* shown;
    int stored;
  };
  // Rejected input puts "22:00" back and leaves 1320 stored: 25 is no hour, and "7:5" has a
  // one-digit minute. Accepted input keeps its text as typed and is stored as minutes, "0815" as 8
  // * 60 + 15 = 495.
  const Case cases[] = {{"25:00", "22:00", 1320}, {"7:5", "22:00", 1320}, {"0815", "0815", 495},
                        {" 7 30 ", " 7 30 ", 450}, {"07.30", "07.30", 450}, {"23:59", "23:59", 1439}};
  for (const Case& c : cases) {
    from->setProperty("value", QString(c.typed));
    // Setting the text alone does not save it; the box is read when it loses focus.
    QMetaObject::invokeMethod(from, "blur");
    settle();
    EXPECT_EQ(from->property("value").toString(), c.shown) << c.typed;
    EXPECT_EQ(actions.reminderPrefs().value("quietFrom").toInt(), c.stored) << c.typed;
    // An accepted value is set back to 22:00, so the next case starts from 1320 again.
    if (c.stored != 1320) {
      from->setProperty("value", QString("22:00"));
      QMetaObject::invokeMethod(from, "blur");
    }
  }
  QObject* digest = find("input:time-tomorrowAt");
  digest->setProperty("value", QString("20:30"));
  QMetaObject::invokeMethod(digest, "blur");
  settle();
  EXPECT_EQ(textOfItem(find("note:tomorrow")), "Every evening at 20:30");
}

TEST_F(TeachingScreens, PrivacyExportsAStudentAsJsonAndDeleteErasesThem) {
  open("TeacherPrivacyScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_FALSE(textOfItem(find("label:privacy-where")).contains("iCloud"));
  press("row:export-data");
  press("pick:Ana Duarte");
  EXPECT_EQ(files.askedName, QString::fromUtf8("Ana Duarte \u2014 data export.json"));
  const tq::Json exported = tq::Json::parse(files.written.toStdString());
  EXPECT_EQ(exported["student"]["name"], "Ana Duarte");
  // The clock stands still between the export and this call, so even the export time agrees and
  // the whole text can be compared. The file is indented by two spaces.
  EXPECT_EQ(files.written, QString::fromStdString(data.collectStudentData(seeded.ana).dump(2)));

  press("row:delete-data");
  press("pick:Ben Okafor");
  QObject* dialog = find("dialog:delete-student");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("title").toString(), "Delete Ben Okafor?");
  // Cancelling must leave the student's row as it was.
  QMetaObject::invokeMethod(dialog, "cancel");
  settle();
  EXPECT_EQ(textOf(selectRows(data.database(), "students", "id = ?", {seeded.ben}).front(), "name"), "Ben Okafor");
  press("row:delete-data");
  press("pick:Ben Okafor");
  // Uses the same dialog object as before: it stays in place after a cancel and is not created
  // anew.
  QMetaObject::invokeMethod(dialog, "confirm");
  settle();
  const auto ben = selectRows(data.database(), "students", "id = ?", {seeded.ben}).front();
  // The row itself stays, marked as deleted and with its name emptied, and no live payment is
  // left.
  EXPECT_EQ(textOf(ben, "name"), "");
  EXPECT_TRUE(optInt(ben, "deletedAt"));
  EXPECT_TRUE(selectRows(data.database(), "payments", "student_id = ? AND deleted_at IS NULL", {seeded.ben}).empty());
}

TEST_F(TeachingScreens, TheMonthReportShowsItsTotalsAndSavesTheMonthsCsv) {
  open("TeacherExportScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:report-month")), "March 2026");
  // Only last week's lesson of 55 measured minutes counts; today's are still ahead at 09:50.
  EXPECT_EQ(textOfItem(find("value:Hours taught")), "0h 55m");
  // Without a rate the lesson has no price, so earnings show a dash instead of zero, and so does
  // the difference that depends on them. The lesson is counted under "No rate set".
  EXPECT_EQ(textOfItem(find("value:Earned")), QString::fromUtf8("\u2014"));
  EXPECT_EQ(textOfItem(find("value:No rate set")), "1 lesson");
  EXPECT_EQ(textOfItem(find("value:Collected")), QString::fromUtf8("\u20AC225"));
  EXPECT_EQ(textOfItem(find("value:Difference this month")), QString::fromUtf8("\u2014"));
  press("button:export-csv");
  EXPECT_EQ(files.askedName, "teaching-2026-03.csv");
  const ReportMonth march{2026, 3};
  // The saved file must equal what the report code builds from the same database for the same
  // month, so this checks the screen's choice of month and data, not the CSV format itself.
  EXPECT_EQ(files.written,
            buildCsv(loadReportRequest(data.database(), march.fromDay(), march.toDay(), "March 2026", true)));
  // The flag must be down again once the file is saved.
  EXPECT_FALSE(screen->property("preparing").toBool());

  press("tap:previous-month");
  EXPECT_EQ(textOfItem(find("label:report-month")), "February 2026");
  EXPECT_EQ(textOfItem(find("value:Hours taught")), "0h");
}

TEST_F(TeachingScreens, OnlyOnlineInTheWizardGivesThreeStepsTheOnlinePlaceAndItsRateRow) {
  // Starts the wizard without any stored place, so the one found at the end was created by it.
  for (const auto& p : selectRows(data.database(), "teaching_places", "deleted_at IS NULL"))
    data.softDeletePlace(textOf(p, "id").toStdString());
  open("TeacherSetupWizardScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:setup-question")), "What do you teach?");
  // Going on without choosing an instrument is allowed.
  press("button:setup-next");
  EXPECT_EQ(textOfItem(find("label:setup-question")), "How do you teach?");
  press("tap:online");
  // Teaching only online needs no step about places, so "rates" follows "how" directly.
  EXPECT_EQ(screen->property("steps").toStringList(), (QStringList{"instruments", "how", "rates"}));
  press("button:setup-next");
  EXPECT_EQ(textOfItem(find("label:setup-question")), "What's your rate?");
  QList<QObject*> cards;
  collect(screen, "card:rate-", cards);
  // There is one rate card for the one place.
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards[0]->objectName(), QString::fromUtf8("card:rate-Private \u00b7 online"));
  EXPECT_EQ(find("button:setup-next")->property("label").toString(), "Done");
  press("button:setup-next");
  EXPECT_EQ(navigator.backs, 1);
  const auto places = selectRows(data.database(), "teaching_places", "deleted_at IS NULL");
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(textOf(places[0], "name"), "Online");
  EXPECT_EQ(textOf(places[0], "kind"), "online");
  const auto prefs = selectRows(data.database(), "teacher_prefs", "id = 'default'").front();
  // Holds only the chosen mode; the others are left out instead of being stored as false.
  EXPECT_EQ(optText(prefs, "teachingModes"), R"({"online":true})");
  EXPECT_TRUE(optInt(prefs, "setupDoneAt"));
}

TEST_F(TeachingScreens, CloseOnTheWizardsFirstStepWritesNothing) {
  open("TeacherSetupWizardScreen.qml");
  // The choice is still held by the screen alone, since leaving on the first step stores neither
  // it nor the time of setup.
  press("tap:piano");
  press("tap:close");
  EXPECT_EQ(navigator.backs, 1);
  const auto prefs = selectRows(data.database(), "teacher_prefs", "id = 'default'").front();
  EXPECT_FALSE(optInt(prefs, "setupDoneAt"));
  EXPECT_FALSE(optText(prefs, "instruments"));
}

TEST_F(TeachingScreens, BillingRecordsAPaymentPrefilledWithTheBalance) {
  const auto studio = selectRows(data.database(), "teaching_places", "kind = 'studio'").front();
  // 6000 cents for 60 minutes, so the 55 minutes held come to 5500, or 55 euros. Having paid 180,
  // the student is 125 ahead.
  data.createRate({.placeId = textOf(studio, "id").toStdString(), .mode = QString("in-person"),
                   .label = QString("Private \u00b7 Studio"), .amountCents = 6000, .perMinutes = 60});
  // Ana: a lesson of 55 minutes held last week (5500) and 180 paid: 125 ahead.
  open("BillingScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:billing-month")), "March 2026");
  EXPECT_EQ(textOfItem(find("figure:Earned")), QString::fromUtf8("\u20AC55"));
  EXPECT_EQ(textOfItem(find("label:billing-note")), "1 lesson held");
  QList<QQuickItem*> ahead;
  collectTexts(screen, QString::fromUtf8("\u20AC125 ahead"), ahead);
  EXPECT_EQ(ahead.size(), 1);

  // The open screen must pick up this change by itself, as it is not opened again.
  data.updateLessonEvent(seeded.lastLesson, {{"actualMinutes", 290}});  // now 290 owed - 180 paid
  settle();
  // A student's id in this property opens the payment sheet for them; it is empty again once the
  // payment is recorded.
  screen->setProperty("sheetStudent", QString::fromStdString(seeded.ana));
  settle();
  QObject* amount = find("field:payment-amount");
  ASSERT_TRUE(amount);
  // 290 minutes at 100 cents each are 29000; less the 18000 paid, 11000 remain, and the sheet
  // offers that amount.
  EXPECT_EQ(amount->property("cents").toDouble(), 11000);
  press("button:record-payment");
  const auto paid = selectRows(data.database(), "payments", "student_id = ? AND amount_cents = 11000", {seeded.ana});
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_EQ(optText(paid[0], "method"), "cash");
  EXPECT_EQ(optInt(paid[0], "date"), today);
  EXPECT_EQ(screen->property("sheetStudent").toString(), "");
}

TEST_F(TeachingScreens, AddingAWeeklyStudentCreatesTheirTemplateAtTheUsualPlace) {
  open("AddStudentSheet.qml");
  ASSERT_TRUE(screen);
  // The sheet is created closed, so it has to be opened first.
  screen->setProperty("open", true);
  settle();
  EXPECT_TRUE(find("button:add-student")->property("disabled").toBool());
  // Reads the default length instead of assuming one, to compare it with the stored template
  // below.
  const int duration = screen->property("duration").toInt();
  find("input:first-name")->setProperty("value", QString("Dora"));
  find("input:last-name")->setProperty("value", QString(" Lee "));
  press("chip:every-2-weeks");
  press("chip:th");
  // A weekday without a time is only half a booking, and the sheet says so until a start is set.
  EXPECT_TRUE(shown(find("label:half-booking")));
  screen->setProperty("startMinutes", 1050);
  settle();
  EXPECT_FALSE(shown(find("label:half-booking")));
  press("button:add-student");
  const auto dora = selectRows(data.database(), "students", "first_name = 'Dora'");
  ASSERT_EQ(dora.size(), 1u);
  EXPECT_EQ(textOf(dora[0], "name"), "Dora Lee");
  const auto templates = selectRows(data.database(), "lessons", "student_id = ?", {textOf(dora[0], "id").toStdString()});
  ASSERT_EQ(templates.size(), 1u);
  // Weekdays count from Monday as 0, so Thursday is 3; the start of 1050 is 17:30.
  EXPECT_EQ(optInt(templates[0], "weekday"), 3);
  EXPECT_EQ(optInt(templates[0], "startMinutes"), 1050);
  EXPECT_EQ(optInt(templates[0], "durationMinutes"), duration);
  EXPECT_EQ(optInt(templates[0], "repeatWeeks"), 2);
  EXPECT_EQ(optText(templates[0], "location"), "Studio");
}

TEST_F(TeachingScreens, TheStudentScreenShowsTheNextLessonAndStopsTheSlot) {
  open("TeacherStudentScreen.qml", {{"studentId", QString::fromStdString(seeded.ana)}});
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:next-heading")), QString::fromUtf8("NEXT \u00B7 TUE 24 MAR"));
  EXPECT_EQ(textOfItem(find("label:next-line")), QString::fromUtf8("10:00\u201311:00 \u00B7 Studio"));
  EXPECT_EQ(textOfItem(find("label:slot-line")), QString::fromUtf8("Weekly \u00B7 Tue 10:00 \u00B7 Studio"));
  EXPECT_EQ(textOfItem(find("label:lessons-held")), "1 lessons held");

  // Chloé's slot repeats every other week; Ben is booked lesson by lesson after a change of kind.
  data.updateStudent(seeded.ben, {{"scheduleKind", "variable"}});
  data.endLessonTemplate(seeded.benSlot, today);
  for (const auto& e : selectRows(data.database(), "lesson_events", "student_id = ?", {seeded.ben}))
    data.softDeleteLessonEvent(textOf(e, "id").toStdString());
  open("TeacherStudentScreen.qml", {{"studentId", QString::fromStdString(seeded.ben)}});
  EXPECT_EQ(textOfItem(find("label:next-heading")), "NO LESSON SCHEDULED");
  EXPECT_EQ(textOfItem(find("label:next-line")), "Booked one lesson at a time");
  EXPECT_EQ(textOfItem(find("label:slot-line")), QString::fromUtf8("Variable \u00B7 booked lesson by lesson"));

  open("TeacherStudentScreen.qml", {{"studentId", QString::fromStdString(seeded.ana)}});
  // Naming the question in this property brings up its dialog, which is then confirmed as a user
  // would.
  screen->setProperty("confirming", "stop");
  settle();
  QMetaObject::invokeMethod(find("dialog:stop-lessons"), "confirm");
  settle();
  EXPECT_EQ(navigator.backs, 1);
  const auto slot = selectRows(data.database(), "lessons", "id = ?", {seeded.anaSlot}).front();
  // Stopping does two things: it ends the slot today and archives the student, whose row stays.
  EXPECT_EQ(optInt(slot, "activeUntil"), today);
  EXPECT_TRUE(optInt(selectRows(data.database(), "students", "id = ?", {seeded.ana}).front(), "archivedAt"));

  open("TeacherStudentScreen.qml", {{"studentId", "missing"}});
  EXPECT_TRUE(shown(find("view:student-not-found")));
}

// The page names the student in the header, and each of the last lessons says what became of it:
// held for its minutes, still ahead (a booked make-up too) at its time, else it didn't happen.
TEST_F(TeachingScreens, TheStudentsPageIsHeadedByTheirNameAndListsALessonStillAheadByItsTime) {
  const std::string early = data.createOneOffLesson(seeded.ana, today, 480, 60);  // 8:00, over by 9:50
  data.setLessonEventStatus(early, "no-show");
  // Friday 27 March at 17:00, which is the first line expected below.
  ASSERT_TRUE(data.createMakeup(early, addDays(today, 3), 1020).ok());
  open("TeacherStudentScreen.qml", {{"studentId", QString::fromStdString(seeded.ana)}});
  ASSERT_TRUE(screen);
  // The header belongs to the navigator, so the screen passes the name up as a parameter.
  EXPECT_EQ(navigator.paramsSet.value("title").toString(), "Ana Duarte");

  QList<QObject*> states;
  collect(screen, "label:lesson-state", states);
  QStringList rows;
  for (QObject* o : states) {
    // The state label knows only its own text; the date is on the row around it, so this climbs to
    // the nearest ancestor with an accessibility label.
    QQuickItem* row = qobject_cast<QQuickItem*>(o);
    while (row && row->property("accessibilityLabel").toString().isEmpty()) row = row->parentItem();
    ASSERT_TRUE(row);
    rows << row->property("accessibilityLabel").toString() + " \u00b7 " + textOfItem(o);
  }
  // The order in which items are found follows the item tree, so both sides are compared in
  // alphabetical order.
  rows.sort();
  EXPECT_EQ(rows, (QStringList{QString::fromUtf8("Lesson Fri 27 Mar \u00b7 17:00"),  // the make-up, ahead
                               QString::fromUtf8("Lesson Tue 17 Mar \u00b7 55 min"),
                               QString::fromUtf8("Lesson Tue 24 Mar \u00b7 15:00"),  // later today
                               QString::fromUtf8("Lesson Tue 24 Mar \u00b7 didn't happen")}));
}

TEST_F(TeachingScreens, TheDashboardListsActiveStudentsWithTheirNextLessonTimes) {
  // Archiving takes this student off the dashboard, which leaves the two counted below.
  data.setStudentArchived(seeded.chloe, true);
  open("TeacherDashboardScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_EQ(textOfItem(find("label:dashboard-count")), "2 students");
  QObject* ana = find("card:student-Ana Duarte");
  ASSERT_TRUE(ana);
  EXPECT_EQ(textOfItem(search(ana, "label:next")), QString::fromUtf8("Next \u00B7 10:00\u201311:00"));
  EXPECT_FALSE(find("card:student-Chlo\u00e9 Martin"));
  // The card passes on the student's id, not the name it shows.
  press("card:student-Ana Duarte");
  EXPECT_EQ(navigator.lastRoute, "TeacherStudent");
  EXPECT_EQ(navigator.lastParams.value("studentId").toString(), QString::fromStdString(seeded.ana));
}

#include "teaching_screens.test.moc"

TEST_F(TeachingScreens, LastLessonsHomeworkIsTickedAndUntickedFromTheDiary) {
  const std::string id = todaysAnaLesson();
  open("LessonDiaryScreen.qml", {{"eventId", QString::fromStdString(id)}});
  ASSERT_TRUE(screen);
  QList<QQuickItem*> notDone;
  collectTexts(screen, "not done", notDone);
  ASSERT_EQ(notDone.size(), 2);
  // The row a text sits in: the nearest item with an accessibility label.
  auto rowOf = [](QQuickItem* item) {
    while (item && item->property("accessibilityLabel").toString().isEmpty()) item = item->parentItem();
    return item;
  };
  QQuickItem* row = rowOf(notDone.front());
  ASSERT_TRUE(row);
  const QString title = row->property("accessibilityLabel").toString();
  // Gives -1 when the task or its value is missing, so that neither can pass for "not done".
  auto doneOf = [&] {
    const auto rows = selectRows(data.database(), "tasks", "title = ?", {title.toStdString()});
    return rows.empty() ? -1 : int(optInt(rows.front(), "done").value_or(-1));
  };
  // Presses the row, since the text found inside it is only a label.
  QMetaObject::invokeMethod(row, "press");
  settle();
  EXPECT_EQ(doneOf(), 1);
  QList<QQuickItem*> done;
  collectTexts(screen, "done", done);
  ASSERT_EQ(done.size(), 1) << "the ticked row says so";
  // Looks the row up again from the new text, because the list may have been rebuilt after the
  // first press.
  QMetaObject::invokeMethod(rowOf(done.front()), "press");
  settle();
  EXPECT_EQ(doneOf(), 0) << "a second tap unticks it";
  // collectTexts only appends, so the pointers found before the presses must go first.
  notDone.clear();
  collectTexts(screen, "not done", notDone);
  EXPECT_EQ(notDone.size(), 2);
}
