/*
 * Runs a small view-model inside a real QML screen over a test database, to check when it binds,
 * queries again and lets go. A change of prefix or of a table only marks work for the next turn of
 * the event loop, so the tests call processEvents before they look at the new value. The listener
 * count of the database tells whether a model is still attached, and a static counter tells how
 * many queries ran.
 */
#include "db/view_model.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include "db_testing/test_database.h"
#include "test_support/qt_app.h"

namespace tq::db {
namespace {

// The pieces whose titles start with `prefix`; names nothing while the prefix is empty.
class TitlesFrom : public ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString prefix READ prefix WRITE setPrefix NOTIFY prefixChanged)
 public:
  using ViewModel::ViewModel;
  QString prefix() const { return prefix_; }
  void setPrefix(const QString& p) {
    // Without this check a binding that writes the same value again would cause a needless rebind.
    if (p == prefix_) return;
    prefix_ = p;
    Q_EMIT prefixChanged();
    argumentsChanged();
  }
  // Shared by all instances and not reset between tests, so the tests compare it with a count
  // taken beforehand.
  static inline int queries = 0;

 Q_SIGNALS:
  void prefixChanged();

 protected:
  std::optional<ModelSpec> spec() const override {
    // Returning no spec detaches the model, so an empty prefix never becomes the pattern "%",
    // which would match all titles.
    if (prefix_.isEmpty()) return std::nullopt;
    const std::string like = prefix_.toStdString() + "%";
    return ModelSpec{{{{"pieces"},
                       [like](Database& d) {
                         ++queries;
                         return d.getAllSync("SELECT title FROM pieces WHERE title LIKE ? ORDER BY title", {like});
                       }}},
                     [](const std::vector<const Rows*>& rows) {
                       // rows holds one result per query in the spec, so index 0 is the single
                       // titles query.
                       tq::Json out = tq::Json::array();
                       for (const Row& r : *rows[0]) out.push_back(r["title"]);
                       return out;
                     }};
  }

 private:
  QString prefix_;
};

class ViewModels : public ::testing::Test {
 protected:
  ViewModels() {
    // A fixture is built for each test, but the type is registered once per process.
    static const bool registered = (qmlRegisterType<TitlesFrom>("Tarvello.DbTest", 1, 0, "TitlesFrom"), true);
    (void)registered;
    installScreenDatabase(fixture.database.get());
    // Taken before a screen exists, so later counts show what the models added.
    baseline = fixture.database->changeListenerCount();
    for (const char* t : {"Autumn Leaves", "All Blues", "Blue Bossa"}) fixture.repo->createPiece({.title = QString(t)});
  }
  ~ViewModels() override { installScreenDatabase(nullptr); }

  // A screen whose view-model reads the titles from the screen's `letter`.
  QQuickItem* makeScreen() {
    QQmlComponent component(&engine);
    component.setData(R"(
      import QtQuick
      import Tarvello.DbTest
      Item {
        property string letter: "A"
        property alias titles: model
        property var shown: model.value
        TitlesFrom { id: model; prefix: letter }
      })",
                      QUrl("qrc:/screen.qml"));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item;
  }
  static QStringList shown(QObject* screen) { return screen->property("shown").toStringList(); }

  // Members are built from top to bottom and destroyed in reverse, so the application exists
  // before the database and the engine, and outlives both.
  bool app = (test_support::qtApp(), true);
  testing::TestDatabase fixture{"view-models"};
  QQmlEngine engine;
  std::size_t baseline = 0;
};

TEST_F(ViewModels, ScreenBindsItsArgumentsAndRequeriesOnceWhenTheyChange) {
  QQuickItem* screen = makeScreen();
  ASSERT_TRUE(screen);
  auto* model = qobject_cast<TitlesFrom*>(screen->property("titles").value<QObject*>());
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->ready());
  EXPECT_EQ(model->binds(), 1);  // bound once, with the screen's argument already set
  EXPECT_EQ(shown(screen), QStringList({"All Blues", "Autumn Leaves"}));

  const int before = TitlesFrom::queries;
  // Two changes in one turn lead to one rebind and one query, for "Bl"; the passing value "B" is
  // never queried.
  screen->setProperty("letter", "B");
  screen->setProperty("letter", "Bl");
  EXPECT_EQ(shown(screen), QStringList({"All Blues", "Autumn Leaves"}));  // the old answer until the next turn
  QCoreApplication::processEvents();
  EXPECT_EQ(model->binds(), 2);
  EXPECT_EQ(TitlesFrom::queries, before + 1);
  EXPECT_EQ(shown(screen), QStringList({"Blue Bossa"}));

  // The new row changes a table the spec names, so the query runs again without a new argument.
  fixture.repo->createPiece({.title = QString("Blues for Alice")});
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(screen), QStringList({"Blue Bossa", "Blues for Alice"}));

  screen->setProperty("letter", "");  // names nothing
  QCoreApplication::processEvents();
  EXPECT_FALSE(model->ready());
  EXPECT_TRUE(shown(screen).isEmpty());
  // An unbound model must not keep listening, or it would go on being woken by changes it has no
  // query for.
  EXPECT_EQ(fixture.database->changeListenerCount(), baseline);
  delete screen;
}

TEST_F(ViewModels, DestroyingTheScreenFreesTheModelAndDropsPendingWork) {
  QQuickItem* screen = makeScreen();
  ASSERT_TRUE(screen);
  QPointer<QObject> model = screen->property("titles").value<QObject*>();
  EXPECT_GT(fixture.database->changeListenerCount(), baseline);

  const int before = TitlesFrom::queries;
  screen->setProperty("letter", "B");               // a rebind waits for the next turn
  fixture.repo->createPiece({.title = QString("Ana")});  // and so does a re-run
  delete screen;
  // The model belongs to the screen, so the guarded pointer clears as soon as the screen is
  // deleted, before the event loop runs.
  EXPECT_TRUE(model.isNull());
  EXPECT_EQ(fixture.database->changeListenerCount(), baseline);
  QCoreApplication::processEvents();
  EXPECT_EQ(TitlesFrom::queries, before);  // nothing ran for the screen that went
}

TEST_F(ViewModels, ADatabaseThatGoesFirstLeavesTheLastValue) {
  QQuickItem* screen = makeScreen();
  ASSERT_TRUE(screen);
  auto* model = qobject_cast<TitlesFrom*>(screen->property("titles").value<QObject*>());
  // The repository goes before the database it writes to.
  fixture.repo.reset();
  fixture.database.reset();
  EXPECT_FALSE(model->ready());
  EXPECT_EQ(shown(screen), QStringList({"All Blues", "Autumn Leaves"}));
  // Losing the database alone keeps the old titles on screen, but they answer the old argument.
  // Once the prefix changes, the model cannot query for it and shows nothing instead.
  screen->setProperty("letter", "B");
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown(screen).isEmpty());
  delete screen;
}

}  // namespace
}  // namespace tq::db

#include "view_model.test.moc"
