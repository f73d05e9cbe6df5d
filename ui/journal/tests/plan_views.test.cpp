// The session planner and the plan recap over a real database, plan run and planner writes.
#include "journal/plan_views.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "db/repository.h"
#include "db/view_model.h"
#include "db_testing/test_database.h"
#include "devices/qml_types.h"
#include "journal/journal_views.h"
#include "journal/plan_run.h"
#include "journal/practice_session.h"
#include "kit/kit.h"
#include "settings/settings_store.h"
#include "test_support/find_item.h"
#include "test_support/fake_navigator.h"
#include "test_support/qt_app.h"
#include "journal/plan_file.h"
#include "journal/tour_demo.h"
#include "tour/anchors.h"
#include "tour/demo_content.h"
#include "tour/tour_store.h"

namespace tq::journal {
namespace {

// Takes the place of the app's alert object: it keeps the title of an alert raised from QML and
// drops the message and the list. alertFromQml has to stay Q_INVOKABLE, or QML could not call it.
class PlanAlerts : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void alertFromQml(const QString& title, const QString&, const QVariantList&) { titles << title; }
  QStringList titles;
};
// The object handed to a screen as its "app" property. The properties are CONSTANT, so QML is not
// told when a pointer changes; the pointers must therefore be set before a screen is created,
// which the fixture's constructor does.
class PlanApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* planner MEMBER planner CONSTANT)
  Q_PROPERTY(QObject* planRun MEMBER planRun CONSTANT)
  Q_PROPERTY(QObject* settings MEMBER settings CONSTANT)
  Q_PROPERTY(QObject* navigator MEMBER navigator CONSTANT)
  Q_PROPERTY(QObject* alerts MEMBER alerts CONSTANT)
  Q_PROPERTY(QObject* tour MEMBER tour CONSTANT)
 public:
  QObject *planner = nullptr, *planRun = nullptr, *settings = nullptr, *navigator = nullptr, *alerts = nullptr;
  // The tour store is one instance for the whole process, so what one test leaves in it is seen by
  // the next; TourPlanScreens resets it for that reason.
  QObject* tour = &tour::TourStore::instance();
};

// Finds an item of the screen by its test name, whose prefix tells its role: "label:" for a text,
// "tap:" for a button, "dialog:" for a dialog, "timer:" for a timer.
QObject* planSearch(QObject* at, const QString& name) { return test_support::findNamed(at, name); }

class PlanScreens : public ::testing::Test {
 protected:
  // The order matters: the QML types and the screens' database are in place, and the app object is
  // filled, before open() loads a screen that uses them.
  PlanScreens() {
    kit::registerKitTypes();
    tour::registerTourTypes();
    devices::registerDevicesTypes();
    registerJournalTypes();
    registerPlanTypes();
    db::installScreenDatabase(fixture.database.get());
    (void)settings.hydrate();
    app.planner = &planner;
    app.planRun = &run;
    app.settings = &settings;
    app.navigator = &navigator;
    app.alerts = &alerts;
    engine.addImportPath("qrc:/tq");
  }
  // This body runs before the members are destroyed, so the screen goes while the engine, the
  // stores and the app object it refers to still exist. The database pointer is then taken back
  // before the fixture's database is gone.
  ~PlanScreens() override {
    delete screen;
    db::installScreenDatabase(nullptr);
  }
  // Loads a screen and keeps it in "screen", which is null after a failed load; the tests check it
  // before they go on. The caller owns what createWithInitialProperties returns, and the
  // destructor deletes just the last screen, so a test opens one screen only.
  QQuickItem* open(const char* file, QVariantMap props = {}) {
    QQmlComponent component(&engine, QUrl(QString("qrc:/tq/Tarvello/Journal/qml/") + file));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    // The app object goes in with the initial properties, so bindings find it when they are first
    // evaluated.
    props.insert("app", QVariant::fromValue<QObject*>(&app));
    screen = qobject_cast<QQuickItem*>(component.createWithInitialProperties(props));
    EXPECT_TRUE(screen) << component.errorString().toStdString();
    if (screen) screen->setSize({720, 800});
    settle();
    return screen;
  }
  // Handling one event can post another, so a single round may not be enough. No time is waited
  // for: a timer with a real interval has to be fired by hand, as fireMockBlocks does.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // Reads the labels from the database and not from the screen, so the result shows what has been
  // saved so far. The plan must exist.
  QStringList order(const std::string& planId) {
    QStringList out;
    const auto plan = fixture.repo->getSessionPlan(planId);
    for (const auto& b : plan->blocks) out << QString::fromStdString(b.value("label", ""));
    return out;
  }
  // invokeMethod finds a QML function by its number of arguments, so an invalid QVariant stands
  // for "not given" and selects the shorter call. call("endDrag") takes the first branch,
  // call("moveDrag", 35.0, 300.0) the last.
  QVariant call(const char* fn, QVariant a = {}, QVariant b = {}) {
    QVariant out;
    if (!b.isValid() && !a.isValid()) QMetaObject::invokeMethod(screen, fn, Q_RETURN_ARG(QVariant, out));
    else if (!b.isValid()) QMetaObject::invokeMethod(screen, fn, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, a));
    else QMetaObject::invokeMethod(screen, fn, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    return out;
  }

  // Declared first because members are built in order of declaration: the comma expression creates
  // the Qt application before the engine and the stores, then yields true.
  bool app_ = (test_support::qtApp(), true);
  db::testing::TestDatabase fixture{"plan-views"};
  settings::SettingsStore settings{{fixture.repo.get()}};
  PlannerActions planner{fixture.repo.get(), &settings, nullptr};
  // The session and the plan run share the fixture's clock, so one advance moves both. The run
  // keeps a pointer to the session, which must therefore be declared before it.
  PracticeSessionStore session{{fixture.repo.get(), nullptr, &fixture.clock}};
  PlanRunStore run{{fixture.repo.get(), nullptr, &fixture.clock, [](const std::string&, const tq::Json&) {}, &session}};
  test_support::FakeNavigator navigator;
  PlanAlerts alerts;
  PlanApp app;
  // Declared after the objects that QML refers to, and so destroyed before them.
  QQmlEngine engine;
  QQuickItem* screen = nullptr;
};

// A block without a song. Its label is what order() later reads back, so tests give their blocks
// different labels.
tq::Json labelled(const char* label, int minutes) {
  return {{"kind", "custom"}, {"pieceId", nullptr}, {"label", label}, {"minutes", minutes}};
}

// Follows one plan from the drag through the run and back to the builder. The total of 45 min is
// 10 + 15 + 20.
TEST_F(PlanScreens, ADragReordersTheRowsAndSavesOnlyWhenItEnds) {
  const std::string id = fixture.repo->createSessionPlan(QStringLiteral("Evening"),
                                                         {labelled("A", 10), labelled("B", 15), labelled("C", 20)});
  open("SessionPlanScreen.qml", {{"params", QVariantMap{{"planId", QString::fromStdString(id)}}}});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->property("view").toString(), "builder");
  EXPECT_EQ(planSearch(screen, "label:plan-total")->property("text").toString(), "45 min");

  call("beginDrag", 0);
  call("moveDrag", 35.0, 300.0);  // past half of the next row (58 high)
  EXPECT_EQ(order(id), (QStringList{"A", "B", "C"})) << "nothing is saved while the drag goes on";
  // The expected index fits an offset counted from the start of the drag: 70 is past half of the
  // first row below (29) but short of half of the second (58 + 29 = 87), so A rests at index 1.
  call("moveDrag", 70.0, 320.0);
  EXPECT_EQ(screen->property("dragIndex").toInt(), 1);
  call("endDrag");
  EXPECT_EQ(order(id), (QStringList{"B", "A", "C"}));

  // Start: the run begins and the planner goes home.
  QMetaObject::invokeMethod(planSearch(screen, "tap:start-session"), "press");
  EXPECT_TRUE(run.active());
  EXPECT_EQ(navigator.routes.last(), "Home");
  settle();
  // The screen was not opened again: its view follows the run, from builder to running and, after
  // the stop below, back.
  EXPECT_EQ(screen->property("view").toString(), "running");
  fixture.clock.advance(15 * 60'000 - (3 * 60 + 10) * 1000);  // 3:10 left of the first block (B, 15 min)
  run.advance();
  // After advance() the rest of B no longer counts. A has then run 6:50 of its 10 minutes, which
  // leaves 3:10, and with the 20 minutes of C that is 23:10, shown rounded up as 24.
  fixture.clock.advance(10 * 60'000 - (3 * 60 + 10) * 1000);
  // The fake clock sends no signal when it moves, so changing "tick" is what makes the label read
  // the time again.
  screen->setProperty("tick", 7);
  EXPECT_EQ(planSearch(screen, "label:plan-run-meta")->property("text").toString(),
            QString::fromUtf8("Running \u00b7 24 min left of 45"));
  run.stop(false);
  settle();
  EXPECT_EQ(screen->property("view").toString(), "builder");
}

// A row's minutes keypad opens on that row's minutes and writes what is typed to that row.
TEST_F(PlanScreens, ARowsMinutesKeypadOpensOnItsMinutes) {
  // The three rows have different minutes, so a keypad opened on the wrong row would show a wrong
  // number.
  const std::string id = fixture.repo->createSessionPlan(QStringLiteral("Evening"),
                                                         {labelled("A", 10), labelled("B", 25), labelled("C", 40)});
  open("SessionPlanScreen.qml", {{"params", QVariantMap{{"planId", QString::fromStdString(id)}}}});
  ASSERT_TRUE(screen);
  QObject* pad = planSearch(screen, "dialog:block-minutes");
  ASSERT_TRUE(pad);
  // Presses the minutes button of a row, counted from 0, and returns the text the keypad opens
  // with. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  auto openOn = [&](int row) {
    QObject* tap = planSearch(screen, "tap:block-minutes-" + QString::number(row));
    EXPECT_TRUE(tap);
    QMetaObject::invokeMethod(tap, "press");
    settle();
    EXPECT_TRUE(pad->property("shown").toBool());
    return pad->property("text").toString();
  };
  EXPECT_EQ(openOn(2), "40");
  // Submitting both closes the keypad and stores the number: row 2 goes from 40 to 35.
  QMetaObject::invokeMethod(pad, "submit", Q_ARG(QString, "35"));
  settle();
  EXPECT_FALSE(pad->property("shown").toBool());
  // The keypad is the same object for the rows, so this shows that it takes the text of the new
  // row and does not keep the 35 typed before.
  EXPECT_EQ(openOn(1), "25");
  // Closing without a submit writes nothing, so row 1 still has its 25 minutes at the end.
  QMetaObject::invokeMethod(pad, "close");
  settle();
  EXPECT_EQ(openOn(2), "35");
  const auto blocks = fixture.repo->getSessionPlan(id)->blocks;
  EXPECT_EQ(blocks[2].value("minutes", 0), 35);
  EXPECT_EQ(blocks[1].value("minutes", 0), 25);
}

TEST_F(PlanScreens, ANewPlanIsNamedAndDeletingReturnsToTheList) {
  open("SessionPlanScreen.qml");
  EXPECT_EQ(screen->property("view").toString(), "list");
  // A name of blanks only counts as no name, and the plan gets the default one.
  const QString id = planner.createPlan(QStringLiteral("  "));
  EXPECT_EQ(planner.planName(id), "Session plan");
  // The view follows selectedId: an id opens the builder, an empty one the list.
  screen->setProperty("selectedId", id);
  settle();
  EXPECT_EQ(screen->property("view").toString(), "builder");
  EXPECT_TRUE(planSearch(screen, "tap:add-block")->property("visible").toBool());
  EXPECT_FALSE(run.startPlan(id)) << "a plan without blocks does not start";
  planner.deletePlan(id);
  // The plan was deleted through the planner and not through the screen, so the test clears the
  // selection itself.
  screen->setProperty("selectedId", QString());
  settle();
  EXPECT_EQ(screen->property("view").toString(), "list");
}

TEST_F(PlanScreens, TheRecapListsWhatTheRunLoggedAndSavesOneLineToTheFirstSong) {
  const std::string song = fixture.repo->createPiece({QStringLiteral("Nardis"), {}, {}, 140});
  // The song is the second block on purpose: the note must find the first block that has a song,
  // not simply the first block. The last three blocks are never reached.
  const std::string id = fixture.repo->createSessionPlan(
      QStringLiteral("Evening"), {labelled("Long tones", 5), {{"kind", "song"}, {"pieceId", song}, {"minutes", 10}},
                                  labelled("x", 5), labelled("y", 5), labelled("z", 5)});
  ASSERT_TRUE(run.startPlan(QString::fromStdString(id)));
  fixture.clock.advance(5 * 60'000);
  run.advance();
  // The song block is left after 4 of its 10 minutes. It still counts as a block of the run, which
  // gives 2 of 5 blocks and 5 + 4 = 9 min.
  fixture.clock.advance(4 * 60'000);
  run.stop();
  ASSERT_TRUE(run.recap());
  open("PlanRecapSheet.qml", {{"recap", run.property("recap")}});
  ASSERT_TRUE(screen);
  settle();
  EXPECT_EQ(planSearch(screen, "label:plan-recap-meta")->property("text").toString(),
            QString::fromUtf8("Evening \u00b7 2 of 5 blocks \u00b7 9 min"));
  const QVariantMap page = screen->property("page").toMap();
  const QVariantList rows = page.value("sessions").toList();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("title").toString(), "Long tones");
  EXPECT_EQ(rows[1].toMap().value("line").toString(), QString::fromUtf8("Whole song \u00b7 4 min"));
  // The text has 302 characters, of which the saved note keeps 240.
  screen->setProperty("note", QString(300, 'n') + "  ");
  QMetaObject::invokeMethod(screen, "saveAndClose");
  const auto note = fixture.row("SELECT body, piece_id FROM piece_notes WHERE deleted_at IS NULL");
  EXPECT_EQ(note["piece_id"], song);
  EXPECT_EQ(note["body"].get<std::string>().size(), 240u);
}

// The tour drives the planner through its intent: it opens its demo plan, fills it with the demo
// blocks only while that plan is still empty and no newer request came, and opens the block sheet
// as a surface of its own; a tour about to start over the demo plan finds the list empty.
class TourPlanScreens : public PlanScreens {
 protected:
  // Resets the shared store on both sides of a test. The second reset happens while the screen
  // still exists, since the base destructor, which deletes it, runs afterwards.
  TourPlanScreens() { tour::TourStore::instance().reset(); }
  ~TourPlanScreens() override { tour::TourStore::instance().reset(); }
  // Emits the timer's signal by hand, so the test does not wait for its interval. The handler runs
  // even if the timer is not running, which puts the handler's own conditions to the test.
  void fireMockBlocks() {
    QObject* timer = planSearch(screen, "timer:mock-blocks");
    ASSERT_TRUE(timer);
    QMetaObject::invokeMethod(timer, "triggered");
    settle();
  }
  // Counts the saved blocks. The demo plan must have been seeded first.
  std::size_t demoBlocks() { return fixture.repo->getSessionPlan(tour::DEMO_PLAN_ID)->blocks.size(); }
};

TEST_F(TourPlanScreens, TheIntentOpensTheDemoPlanAndFillsItOnceWhileItIsEmpty) {
  auto& store = tour::TourStore::instance();
  // The plan has to exist before the intent asks the screen to open it.
  seedTourPlan(*fixture.database, fixture.clock.nowMs());
  open("SessionPlanScreen.qml");
  store.requestStart();
  store.begin(58);
  tour::intents().planner->request({{"openBuilderDirect", QString::fromLatin1(tour::DEMO_PLAN_ID)}});
  settle();
  EXPECT_EQ(screen->property("view").toString(), "builder");
  // The screen reports back through the store's signals: here that the builder is open, later the
  // number of blocks and the state of the sheet.
  EXPECT_EQ(store.state().signals_.value("builderOpen"), QVariant(true));

  tour::intents().planner->request({{"insertMockBlocks", true}});
  store.finish();  // the tour ended while the planner waited
  fireMockBlocks();
  EXPECT_EQ(demoBlocks(), 0u);

  store.reset();
  store.requestStart();
  store.begin(58);
  // The same request as before, this time with the tour still running when the timer fires, so the
  // blocks go in.
  tour::intents().planner->request({{"insertMockBlocks", true}});
  fireMockBlocks();
  ASSERT_EQ(demoBlocks(), 4u);
  EXPECT_EQ(db::planTotalMinutes(fixture.repo->getSessionPlan(tour::DEMO_PLAN_ID)->blocks), 30);
  EXPECT_EQ(store.state().signals_.value("blockCount"), QVariant(4));
  // Leaves three blocks, neither none nor the full four, so the next request shows that the plan
  // must be empty to be filled, not merely incomplete.
  QMetaObject::invokeMethod(screen, "removeBlock", Q_ARG(QVariant, 0));
  settle();
  tour::intents().planner->request({{"insertMockBlocks", true}});
  fireMockBlocks();
  EXPECT_EQ(demoBlocks(), 3u) << "a plan that has blocks is not filled again";

  tour::intents().planner->request({{"openBlockSheet", true}});
  settle();
  EXPECT_TRUE(store.exploration().surfaceNames().contains("plan-block")) << "the sheet is a surface of the tour";
  EXPECT_EQ(store.state().signals_.value("blockSheet"), QVariant(true));
  tour::intents().planner->request({{"openBlockSheet", false}});
  settle();
  EXPECT_FALSE(store.exploration().surfaceNames().contains("plan-block"));

  store.reset();
  // Only the start is requested, without begin(): the screen already clears its own list, while
  // the three saved blocks stay in the database.
  store.requestStart();
  settle();
  EXPECT_EQ(screen->property("blocks").toList().size(), 0) << "a tour about to start finds its plan empty";
  EXPECT_EQ(demoBlocks(), 3u) << "without saving it";
}

// Blocks edited through the planner come back with their keys in alphabetical order: readers take
// them by name, and the plan file still writes the stored fields first, then minutes and the song.
TEST_F(PlanScreens, EditedBlocksKeepEveryFieldAndExportInTheFileOrder) {
  const std::string song = fixture.repo->createPiece({QStringLiteral("Nardis"), {}, {}, 140});
  const std::string id = fixture.repo->createSessionPlan(
      QStringLiteral("Evening"), {{{"pieceId", song}, {"minutes", 10}, {"kind", "song"}, {"label", nullptr},
                                   {"sectionId", nullptr}, {"note", "slow"}, {"extra", {{"a", 1}}}}});
  const QString plan = QString::fromStdString(id);
  // Saves exactly what was read, so a field that changes or gets lost did so on the way through
  // the planner.
  planner.saveBlocks(plan, planner.planBlocks(plan));
  const auto stored = fixture.repo->getSessionPlan(id)->blocks;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["extra"], (tq::Json{{"a", 1}})) << "a field of a later version is carried through";
  EXPECT_EQ(stored[0]["note"], "slow");
  const PlanFile file = buildPlanFile({"Evening", stored, [&](const std::string&) { return std::optional<QString>("Nardis"); },
                                       {}, 0, {}});
  // The stored keys are extra, kind, label, minutes, note, pieceId and sectionId. In the export
  // pieceId gives way to "song", the null sectionId is gone while the null label stays, and
  // minutes moves behind note. The check needs a file object that keeps the order of insertion; a
  // sorted one would put minutes before note.
  std::vector<std::string> keys;
  for (auto it = file["plan"]["blocks"][0].begin(); it != file["plan"]["blocks"][0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"extra", "kind", "label", "note", "minutes", "song"}));
}

}  // namespace
}  // namespace tq::journal

#include "plan_views.test.moc"
