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
#include "test_support/qt_app.h"
#include "tour/anchors.h"

namespace tq::journal {
namespace {

class PlanNavigator : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void navigate(const QString& route, const QVariantMap& = {}) { routes << route; }
  QStringList routes;
};
class PlanAlerts : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE void alertFromQml(const QString& title, const QString&, const QVariantList&) { titles << title; }
  QStringList titles;
};
class PlanApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* planner MEMBER planner CONSTANT)
  Q_PROPERTY(QObject* planRun MEMBER planRun CONSTANT)
  Q_PROPERTY(QObject* settings MEMBER settings CONSTANT)
  Q_PROPERTY(QObject* navigator MEMBER navigator CONSTANT)
  Q_PROPERTY(QObject* alerts MEMBER alerts CONSTANT)
 public:
  QObject *planner = nullptr, *planRun = nullptr, *settings = nullptr, *navigator = nullptr, *alerts = nullptr;
};

QObject* planSearch(QObject* at, const QString& name) {
  if (!at) return nullptr;
  if (at->objectName() == name) return at;
  for (QObject* c : at->children())
    if (QObject* hit = planSearch(c, name)) return hit;
  if (auto* item = qobject_cast<QQuickItem*>(at))
    for (QQuickItem* c : item->childItems())
      if (c->parent() != at)
        if (QObject* hit = planSearch(c, name)) return hit;
  return nullptr;
}

class PlanScreens : public ::testing::Test {
 protected:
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
  ~PlanScreens() override {
    delete screen;
    db::installScreenDatabase(nullptr);
  }
  QQuickItem* open(const char* file, QVariantMap props = {}) {
    QQmlComponent component(&engine, QUrl(QString("qrc:/tq/Tarvello/Journal/qml/") + file));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    props.insert("app", QVariant::fromValue<QObject*>(&app));
    screen = qobject_cast<QQuickItem*>(component.createWithInitialProperties(props));
    EXPECT_TRUE(screen) << component.errorString().toStdString();
    if (screen) screen->setSize({720, 800});
    settle();
    return screen;
  }
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  QStringList order(const std::string& planId) {
    QStringList out;
    const auto plan = fixture.repo->getSessionPlan(planId);
    for (const auto& b : plan->blocks) out << QString::fromStdString(b.value("label", ""));
    return out;
  }
  QVariant call(const char* fn, QVariant a = {}, QVariant b = {}) {
    QVariant out;
    if (!b.isValid() && !a.isValid()) QMetaObject::invokeMethod(screen, fn, Q_RETURN_ARG(QVariant, out));
    else if (!b.isValid()) QMetaObject::invokeMethod(screen, fn, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, a));
    else QMetaObject::invokeMethod(screen, fn, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    return out;
  }

  bool app_ = (test_support::qtApp(), true);
  db::testing::TestDatabase fixture{"plan-views"};
  settings::SettingsStore settings{{fixture.repo.get()}};
  PlannerActions planner{fixture.repo.get(), &settings, nullptr};
  PracticeSessionStore session{{fixture.repo.get(), nullptr, &fixture.clock}};
  PlanRunStore run{{fixture.repo.get(), nullptr, &fixture.clock, [](const std::string&, const tq::Json&) {}, &session}};
  PlanNavigator navigator;
  PlanAlerts alerts;
  PlanApp app;
  QQmlEngine engine;
  QQuickItem* screen = nullptr;
};

tq::Json labelled(const char* label, int minutes) {
  return {{"kind", "custom"}, {"pieceId", nullptr}, {"label", label}, {"minutes", minutes}};
}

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
  call("moveDrag", 70.0, 320.0);
  EXPECT_EQ(screen->property("dragIndex").toInt(), 1);
  call("endDrag");
  EXPECT_EQ(order(id), (QStringList{"B", "A", "C"}));

  // Start: the run begins and the planner goes home.
  QMetaObject::invokeMethod(planSearch(screen, "tap:start-session"), "press");
  EXPECT_TRUE(run.active());
  EXPECT_EQ(navigator.routes.last(), "Home");
  settle();
  EXPECT_EQ(screen->property("view").toString(), "running");
  fixture.clock.advance(15 * 60'000 - (3 * 60 + 10) * 1000);  // 3:10 left of the first block (B, 15 min)
  run.advance();
  fixture.clock.advance(10 * 60'000 - (3 * 60 + 10) * 1000);
  screen->setProperty("tick", 7);
  EXPECT_EQ(planSearch(screen, "label:plan-run-meta")->property("text").toString(),
            QString::fromUtf8("Running \u00b7 24 min left of 45"));
  run.stop(false);
  settle();
  EXPECT_EQ(screen->property("view").toString(), "builder");
}

TEST_F(PlanScreens, ANewPlanIsNamedAndDeletingReturnsToTheList) {
  open("SessionPlanScreen.qml");
  EXPECT_EQ(screen->property("view").toString(), "list");
  const QString id = planner.createPlan(QStringLiteral("  "));
  EXPECT_EQ(planner.planName(id), "Session plan");
  screen->setProperty("selectedId", id);
  settle();
  EXPECT_EQ(screen->property("view").toString(), "builder");
  EXPECT_TRUE(planSearch(screen, "tap:add-block")->property("visible").toBool());
  EXPECT_FALSE(run.startPlan(id)) << "a plan without blocks does not start";
  planner.deletePlan(id);
  screen->setProperty("selectedId", QString());
  settle();
  EXPECT_EQ(screen->property("view").toString(), "list");
}

TEST_F(PlanScreens, TheRecapListsWhatTheRunLoggedAndSavesOneLineToTheFirstSong) {
  const std::string song = fixture.repo->createPiece({QStringLiteral("Nardis"), {}, {}, 140});
  const std::string id = fixture.repo->createSessionPlan(
      QStringLiteral("Evening"), {labelled("Long tones", 5), {{"kind", "song"}, {"pieceId", song}, {"minutes", 10}},
                                  labelled("x", 5), labelled("y", 5), labelled("z", 5)});
  ASSERT_TRUE(run.startPlan(QString::fromStdString(id)));
  fixture.clock.advance(5 * 60'000);
  run.advance();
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
  screen->setProperty("note", QString(300, 'n') + "  ");
  QMetaObject::invokeMethod(screen, "saveAndClose");
  const auto note = fixture.row("SELECT body, piece_id FROM piece_notes WHERE deleted_at IS NULL");
  EXPECT_EQ(note["piece_id"], song);
  EXPECT_EQ(note["body"].get<std::string>().size(), 240u);
}

}  // namespace
}  // namespace tq::journal

#include "plan_views.test.moc"
