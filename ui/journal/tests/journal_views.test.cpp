/*
 * Loads the journal's QML screens over a test database, presses controls found by name, and checks
 * the rows, settings, navigation and labels that follow. The screens reach C++ through one `app`
 * object whose properties point at the fixture's actions, settings, navigator and alerts. A write
 * comes back to a screen through the database's change listeners, so a test lets the event loop
 * run between a write and what it expects to see. The tour store, the process clock and the TZ
 * variable belong to the whole process, so tests that change them put them back at their end. Some
 * tests need no screen and call the models, the chart helpers and the clock counter directly.
 */
#include "journal/journal_views.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJSValue>
#include <QTemporaryDir>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <cmath>

#include "db/repository.h"
#include "db/section_preset.h"
#include "db/view_model.h"
#include "db_testing/test_database.h"
#include "devices/qml_types.h"
#include "foundation/action_id.h"
#include "foundation/date_formats.h"
#include "foundation/app_files.h"
#include "journal/journal_actions.h"
#include "journal/journal_rail.h"
#include "journal/practice_stats.h"
#include "journal/song_material.h"
#include "kit/kit.h"
#include "settings/settings_store.h"
#include "base/clock.h"
#include "test_support/find_item.h"
#include "test_support/fake_clock.h"
#include "test_support/fake_navigator.h"
#include "test_support/qt_app.h"
#include "journal/tour_demo.h"
#include "tour/anchors.h"
#include "tour/demo_content.h"
#include "tour/tour_store.h"

namespace tq::journal {
namespace {

// What the journal's screens use of the QML root.
class FakeAlerts : public QObject {
  Q_OBJECT
 public:
  // Keeps the title and the buttons and drops the message. The buttons carry their JS callbacks,
  // so a test can answer the alert afterwards with pressAlertButton; nothing is pressed on its
  // own.
  Q_INVOKABLE void alertFromQml(const QString& title, const QString&, const QVariantList& buttons) {
    lastTitle = title;
    lastButtons = buttons;
  }
  QString lastTitle;
  QVariantList lastButtons;
};
// The properties are CONSTANT, so a QML binding has no change signal to follow. The pointers must
// therefore be set before a screen is created, which the fixture's constructor does.
class FakeApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* journal MEMBER journal CONSTANT)
  Q_PROPERTY(QObject* settings MEMBER settings CONSTANT)
  Q_PROPERTY(QObject* navigator MEMBER navigator CONSTANT)
  Q_PROPERTY(QObject* alerts MEMBER alerts CONSTANT)
  Q_PROPERTY(QObject* tour MEMBER tour CONSTANT)
 public:
  QObject *journal = nullptr, *settings = nullptr, *navigator = nullptr, *alerts = nullptr;
  // The real store, shared by every test in the process: state left in it would show up in the
  // next screen, hence the reset() calls around the tour tests.
  QObject* tour = &tour::TourStore::instance();
};

QObject* search(QObject* at, const QString& name) { return tq::test_support::findNamed(at, name); }
// Null answers false, so `EXPECT_FALSE(shown(find(...)))` holds both for an item that was never
// made and for one that is hidden. isVisible() is the effective state: an item inside a hidden
// parent counts as not shown.
bool shown(QObject* o) {
  auto* item = qobject_cast<QQuickItem*>(o);
  return item && item->isVisible();
}

// Holds the database, settings, actions and fakes that one screen needs, and owns that screen.
// Members are built in the order they are declared, and that order matters: the Qt application
// comes first, and the settings and actions follow the database they take their repository from.
class JournalScreens : public ::testing::Test {
 protected:
  // Registers the QML types before any component is loaded, since an import of an unregistered
  // type would leave the component not ready.
  JournalScreens() {
    kit::registerKitTypes();
    tour::registerTourTypes();
    devices::registerDevicesTypes();
    registerJournalTypes();
    db::installScreenDatabase(fixture.database.get());
    (void)settings.hydrate();
    app.journal = &actions;
    app.settings = &settings;
    app.navigator = &navigator;
    app.alerts = &alerts;
    engine.addImportPath("qrc:/tq");
    // Taken once the fixture itself is set up, so that later listeners above this count belong to
    // the screen.
    baseline = fixture.database->changeListenerCount();
  }
  // The screen goes first, while the engine and the objects its bindings read are still alive;
  // members are destroyed only after this body. A test that deletes the screen itself must set the
  // pointer to null, or it would be deleted twice.
  ~JournalScreens() override {
    delete screen;
    db::installScreenDatabase(nullptr);
  }
  // Passes `app` as an initial property, so it is already there when the bindings are first
  // evaluated; set after creation, they would first run against nothing. No window lays the item
  // out, so it gets its size by hand. Call it once per test, since it overwrites the pointer to an
  // earlier screen.
  QQuickItem* open(const char* file) {
    QQmlComponent component(&engine, QUrl(QString("qrc:/tq/Tarvello/Journal/qml/") + file));
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    screen = qobject_cast<QQuickItem*>(component.createWithInitialProperties({{"app", QVariant::fromValue<QObject*>(&app)}}));
    EXPECT_TRUE(screen) << component.errorString().toStdString();
    if (screen) screen->setSize({720, 800});
    return screen;
  }
  QObject* find(const QString& name) { return search(screen, name); }
  // Handling one event can post another, such as a refresh after a change notice, so the queue is
  // run three times. It does not wait for time to pass: a timer that is not yet due stays pending.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  // The real clock, not the fixture's fake one, for rows that a screen places by today's date.
  std::int64_t now() const { return QDateTime::currentMSecsSinceEpoch(); }

  // The comma expression starts the Qt application and then yields true. It must stay the first
  // member, because the QObjects and the QML engine below need the application to exist.
  bool app_ = (test_support::qtApp(), true);
  db::testing::TestDatabase fixture{"journal-views"};
  settings::SettingsStore settings{{fixture.repo.get()}};
  JournalActions actions{fixture.repo.get(), &settings};
  test_support::FakeNavigator navigator;
  FakeAlerts alerts;
  FakeApp app;
  QQmlEngine engine;
  // Owned by the fixture, since open() creates it without a parent; null until open() is called.
  QQuickItem* screen = nullptr;
  std::size_t baseline = 0;
};

TEST_F(JournalScreens, ANewUserSeesOnlyTheWayIn) {
  open("JournalScreen.qml");
  ASSERT_TRUE(screen);
  EXPECT_TRUE(shown(find("add:add-song")));
  QObject* planner = find("tap:plan-session-empty");
  ASSERT_TRUE(shown(planner));
  QMetaObject::invokeMethod(planner, "press");
  EXPECT_EQ(navigator.lastRoute, "SessionPlan");
  // With no session there is nothing to edit. The control comes with the first session and goes
  // with the last, as the test of the database's changes below checks.
  EXPECT_FALSE(shown(find("tap:diary-edit")));
  // Teaching mode's switch answers no in this build: the practice rail alone, no control for it.
  EXPECT_FALSE(shown(find("view:journal-rail")));
  EXPECT_FALSE(shown(find("view:teaching-rail")));
}

// A running tour shows its demo song alone; an offered one, which nothing here moves on yet,
// leaves the user's songs in view, and so does the end of the tour.
TEST_F(JournalScreens, ARunningTourListsOnlyTheDemoSong) {
  auto& tour = tour::TourStore::instance();
  // Clears whatever an earlier test left in the shared store; the reset at the end does the same
  // for the next one.
  tour.reset();
  fixture.repo->createPiece({.title = QString("Autumn Leaves")});
  seedBlackbird(*fixture.database, fixture.clock.nowMs());
  open("JournalScreen.qml");
  settle();
  // Sorted here so that the comparison does not depend on the order in which the screen lists its
  // songs.
  auto titles = [this] {
    QStringList out;
    for (const QVariant& s : screen->property("songs").toList()) out << s.toMap().value("title").toString();
    out.sort();
    return out;
  };
  EXPECT_EQ(titles(), (QStringList{"Autumn Leaves", QString::fromLatin1(tour::DEMO_BLACKBIRD_NAME)}));
  tour.offer(false);
  settle();
  EXPECT_EQ(titles(), (QStringList{"Autumn Leaves", QString::fromLatin1(tour::DEMO_BLACKBIRD_NAME)}));
  tour.requestStart();
  tour.begin(58);
  settle();
  // The user's song is only left out of the list, not removed: it is back as soon as the tour
  // finishes.
  EXPECT_EQ(titles(), QStringList{QString::fromLatin1(tour::DEMO_BLACKBIRD_NAME)});
  tour.finish();
  settle();
  EXPECT_EQ(titles(), (QStringList{"Autumn Leaves", QString::fromLatin1(tour::DEMO_BLACKBIRD_NAME)}));
  tour.reset();
}

// While a tour runs, the demo song's page draws a fixed tempo history of six points ending today,
// registered for the tour; any other song, or the demo song outside a tour, has none.
TEST_F(JournalScreens, TheDemoSongShowsTheToursTempoHistoryOnlyDuringATour) {
  auto& tour = tour::TourStore::instance();
  tour.reset();
  seedBlackbird(*fixture.database, fixture.clock.nowMs());
  const std::string mine = fixture.repo->createPiece({.title = QString("Mine")});
  open("PieceDetailScreen.qml");
  ASSERT_TRUE(screen);
  screen->setProperty("params", QVariantMap{{"pieceId", QString::fromLatin1(tour::DEMO_PIECE_BLACKBIRD_ID)}});
  settle();
  EXPECT_FALSE(shown(find("view:tour-bpm-chart")));
  // The chart enters the anchor registry only while it is drawn, so a null item here matches the
  // hidden chart above.
  EXPECT_EQ(tour::AnchorRegistry::instance().item("spBpmChart"), nullptr);
  tour.requestStart();
  tour.begin(58);
  settle();
  ASSERT_TRUE(shown(find("view:tour-bpm-chart")));
  EXPECT_NE(tour::AnchorRegistry::instance().item("spBpmChart"), nullptr);
  QVariant answer;
  // A function written in QML hands its result back as a QVariant, so the list and each point have
  // to be unpacked from it.
  QMetaObject::invokeMethod(screen, "tourDemoPoints", Q_RETURN_ARG(QVariant, answer));
  const QVariantList points = answer.toList();
  ASSERT_EQ(points.size(), 6);
  QList<int> bpms;
  for (const QVariant& p : points) bpms << p.toMap().value("bpm").toInt();
  EXPECT_EQ(bpms, (QList<int>{56, 62, 60, 70, 76, 84}));
  const double first = points.front().toMap().value("date").toDouble(), last = points.back().toMap().value("date").toDouble();
  // Six points have five gaps between them: 5 × 3 days = 15 days of 86,400,000 ms each.
  EXPECT_EQ(last - first, 15 * 86'400'000.0) << "one point every three days";
  // The tour is still running here and only the song changes, so the chart's going away shows that
  // the song is checked too, and that an open page follows new params.
  screen->setProperty("params", QVariantMap{{"pieceId", QString::fromStdString(mine)}});
  settle();
  EXPECT_FALSE(shown(find("view:tour-bpm-chart"))) << "only the demo song";
  tour.reset();
}

TEST_F(JournalScreens, TheJournalFollowsTheDatabaseAndItsControlsWriteIt) {
  // Opened while the database is still empty, so the rows found below can only have come from
  // change notices.
  open("JournalScreen.qml");
  const std::string song = fixture.repo->createPiece({.title = QString("Autumn Leaves"), .targetBpm = 140});
  fixture.repo->createPiece({.title = QString("all blues")});
  db::NewSession s;
  s.pieceId = song;
  // An hour ago may already be yesterday, which is why the day to press is worked out from this
  // value further down and not from today's date.
  s.startedAt = now() - 3'600'000;
  s.durationSec = 420;
  const std::string sessionId = fixture.repo->logSession(s);
  settle();
  QObject* row = find("tap:song-autumn-leaves");
  ASSERT_TRUE(shown(row));
  EXPECT_TRUE(shown(find("tap:diary-edit")));

  QMetaObject::invokeMethod(find("tap:sort-az"), "press");
  // The chosen order is stored as a setting, not just held by the screen.
  EXPECT_EQ(settings.state().journalSongSort, "az");
  settle();
  const QVariantList songs = screen->property("songs").toList();
  ASSERT_EQ(songs.size(), 2);
  // Case is ignored: compared by character code, the capital A of "Autumn Leaves" (65) would come
  // before the small a of "all blues" (97).
  EXPECT_EQ(songs[0].toMap().value("title").toString(), "all blues");

  row = find("tap:song-autumn-leaves");  // the rows were made again in the new order
  ASSERT_TRUE(row);
  QMetaObject::invokeMethod(row, "open");
  EXPECT_EQ(navigator.lastRoute, "PieceDetail");
  EXPECT_EQ(navigator.lastParams.value("pieceId").toString().toStdString(), song);
  // A number in place of null shows that opening the row also recorded the time.
  EXPECT_TRUE(fixture.row("SELECT last_opened_at FROM pieces WHERE id = ?", {song})["last_opened_at"].is_number());

  // A day's control is named by the milliseconds of its local midnight, so a session at any hour
  // leads to the same name as the others of that day.
  const QString day = "tap:day-" + QString::number(foundation::startOfDay(*s.startedAt));
  ASSERT_TRUE(find(day));
  QMetaObject::invokeMethod(find(day), "press");
  settle();
  // Identifiers are cut at 40 characters, as every action identifier is.
  QObject* entry = find(foundation::tbId("tap", "session-" + QString::fromStdString(sessionId)));
  ASSERT_TRUE(shown(entry));
  QMetaObject::invokeMethod(entry, "press");
  EXPECT_EQ(navigator.lastRoute, "SessionDetail");

  // The delete controls of the entries are looked up only after the diary has been switched to
  // editing.
  QMetaObject::invokeMethod(find("tap:diary-edit"), "press");
  QObject* trash = find(foundation::tbId("tap", "session-del-" + QString::fromStdString(sessionId)));
  ASSERT_TRUE(shown(trash));
  QMetaObject::invokeMethod(trash, "press");
  // Pressing the bin only opens this dialog; the session is deleted when `confirm` is invoked.
  QObject* dialog = find("dialog:delete-session");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->property("message").toString().startsWith("Autumn Leaves · "));
  QMetaObject::invokeMethod(dialog, "confirm");
  // Deleting marks the row with a time and keeps it in the table, so queries for live sessions
  // must ask for `deleted_at IS NULL`.
  EXPECT_TRUE(fixture.row("SELECT deleted_at FROM sessions WHERE id = ?", {sessionId})["deleted_at"].is_number());
  settle();
  EXPECT_FALSE(find("tap:diary-edit") && shown(find("tap:diary-edit")));

  QPointer<QQuickItem> gone = screen;
  // Deleted by hand to check that the screen gives up its database listeners. The pointer is
  // cleared at once because the fixture's destructor deletes it as well.
  delete screen;
  screen = nullptr;
  EXPECT_EQ(fixture.database->changeListenerCount(), baseline);
  // A write after the screen is gone would call any listener it had left behind, on a destroyed
  // object.
  fixture.repo->createPiece({.title = QString("After")});
  settle();
}

TEST_F(JournalScreens, StatsShowTheWeekAgainstTheGoal) {
  ASSERT_TRUE(settings.setWeeklyGoalMinutes(60).ok());
  const QDate today = QDate::currentDate();
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so on a Wednesday this goes 1 - 3 = -2
  // days back.
  const QDate monday = today.addDays(1 - today.dayOfWeek());
  for (auto [day, minutes] : {std::pair{0, 30}, std::pair{2, 45}}) {
    db::NewSession s;
    s.startedAt = QDateTime(monday.addDays(day), QTime(9, 0)).toMSecsSinceEpoch();
    s.durationSec = minutes * 60;
    fixture.repo->logSession(s);
  }
  open("StatsScreen.qml");
  settle();
  QObject* ring = find("view:goal-ring");
  ASSERT_TRUE(ring);
  // 30 + 45 = 75 minutes against a goal of 60 would be 1.25; the ring stops at 1.0 while its text
  // gives the whole 1h 15m.
  EXPECT_DOUBLE_EQ(ring->property("progress").toDouble(), 1.0);
  EXPECT_EQ(ring->property("value").toString(), "1h 15m");
  EXPECT_EQ(find("label:days-line")->property("text").toString(), "2 days this week");
  EXPECT_EQ(find("label:goal-line")->property("text").toString(), "1h / week");
  // No tempo was logged in this test, so there is no trend to draw.
  EXPECT_FALSE(shown(find("view:bpm-trend")));
  QObject* forward = find("tap:heatmap-forward");
  // The heat map opens on the current month, so the press forward that follows must leave this
  // title as it is.
  const QString month = find("label:heatmap-month")->property("text").toString();
  QMetaObject::invokeMethod(forward, "press");
  EXPECT_EQ(find("label:heatmap-month")->property("text").toString(), month);  // no future month
  QMetaObject::invokeMethod(find("tap:heatmap-back"), "press");
  EXPECT_NE(find("label:heatmap-month")->property("text").toString(), month);
}

TEST_F(JournalScreens, ASessionPageListsItsTakesAndUnlinkedOnesOfItsTime) {
  const std::int64_t start = fixture.clock.nowMs();
  db::NewSession s;
  s.startedAt = start;
  s.durationSec = 0;
  const std::string id = fixture.repo->logSession(s);
  // The recording carries no time of its own, so moving the fake clock before logging it is what
  // gives each take its place around the session.
  auto take = [&](std::int64_t atMs, const char* name, std::optional<std::string> session = {}) {
    fixture.clock.setNow(atMs);
    db::NewRecording r;
    r.takeName = name;
    r.filePath = QString("takes/") + name + ".webm";
    r.sessionId = session;
    fixture.repo->logRecording(r);
  };
  take(start + 30'000, "early");
  take(start + 90'000, "later");
  take(start + 300'000, "linked", id);
  // One second before the start: the window opens at the session's start, so this take appears in
  // neither list below.
  take(start - 1'000, "before");
  SessionDetailModel page;
  page.setSessionId(QString::fromStdString(id));
  // QML calls this for the objects it creates; a model built in C++ has to be completed by hand,
  // after its properties are set.
  page.componentComplete();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& t : page.result()["takes"]) out.push_back(t["name"]);
    return out;
  };
  // "early" at 30 s lies within the minute and "later" at 90 s does not. "linked" at 300 s is
  // listed all the same, because its session id counts and not its time.
  EXPECT_EQ(names(), (std::vector<std::string>{"linked", "early"}));  // a session of 0 s looks a minute ahead
  // Written past the repository in plain SQL, and the open model still picks it up. With 600 s the
  // take at 90 s falls inside too; the linked take stays in front and the others follow, newest
  // first.
  fixture.database->runSync("UPDATE sessions SET duration_sec = 600 WHERE id = ?", {id});
  settle();
  EXPECT_EQ(names(), (std::vector<std::string>{"linked", "later", "early"}));
  page.setSessionId("nobody");
  settle();
  // An unknown id clears the result, so the takes of the session shown before do not linger.
  EXPECT_TRUE(page.result().is_null());
}

TEST_F(JournalScreens, ANewSongKeepsItsPickedFilesAndALeftSheetDeletesThem) {
  QTemporaryDir outside;
  // Makes a file outside the app's own storage and returns its URL, the form in which the import
  // takes a picked file.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(outside.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return QUrl::fromLocalFile(f.fileName());
  };
  SongMaterial material;
  // Returns a score and a backing as the sheet holds them, both already copied into the app's
  // storage. The paths come from the import's result, since the copy may not keep the outside
  // name.
  auto pick = [&](const char* pdf, const char* audio) {
    const QVariantMap score = material.importScore(write(pdf, "%PDF-1.4")).value("scores").toList().at(0).toMap();
    // A backing as the sheet keeps it; its decoding is the importer's own test.
    const QVariantMap copied = material.importScore(write(QString(audio) + ".pdf", "ID3"));
    const QString uri = copied.value("scores").toList().at(0).toMap().value("filePath").toString();
    return std::pair{score, QVariantMap{{"name", audio}, {"fileName", uri.section('/', -1)}, {"uri", uri}}};
  };
  open("AddSongSheet.qml");
  ASSERT_TRUE(screen);
  auto [score, backing] = pick("Etude.pdf", "Band");
  // The blanks at both ends are there to be trimmed: the query below finds the song only under
  // "Etude in E".
  screen->setProperty("songTitle", "  Etude in E ");
  screen->setProperty("scores", QVariantList{score});
  screen->setProperty("backings", QVariantList{backing});
  ASSERT_TRUE(QMetaObject::invokeMethod(screen, "create"));
  const auto piece = fixture.database->getFirstSync("SELECT id, title FROM pieces WHERE title = 'Etude in E'");
  ASSERT_TRUE(piece);
  const std::string id = (*piece)["id"];
  EXPECT_EQ(fixture.row("SELECT COUNT(*) AS n FROM scores WHERE piece_id = ? AND file_path = ?",
                        {id, score.value("filePath").toString().toStdString()})["n"], 1);
  EXPECT_EQ(fixture.row("SELECT file_path FROM backings WHERE piece_id = ?", {id})["file_path"],
            backing.value("uri").toString().toStdString());
  EXPECT_TRUE(foundation::appFiles().getInfo(score.value("filePath").toString()).exists) << "the song keeps its files";
  // The emptied list hands the files over to the song. Since `discard` deletes what the sheet
  // still holds, a list left full would cost the new song its files.
  EXPECT_TRUE(screen->property("scores").toList().isEmpty());

  auto [left, leftBacking] = pick("Left.pdf", "Gone");
  screen->setProperty("scores", QVariantList{left});
  screen->setProperty("backings", QVariantList{leftBacking});
  // Leaving without creating a song must delete both copies, as no row refers to them.
  ASSERT_TRUE(QMetaObject::invokeMethod(screen, "discard"));
  EXPECT_FALSE(foundation::appFiles().getInfo(left.value("filePath").toString()).exists);
  EXPECT_FALSE(foundation::appFiles().getInfo(leftBacking.value("uri").toString()).exists);
}

// Runs the JS `onPress` of the alert button labelled `text`, as the alert host does.
bool pressAlertButton(const QVariantList& buttons, const QString& text) {
  for (const QVariant& b : buttons) {
    const QVariantMap m = b.toMap();
    if (m.value("text").toString() != text) continue;
    QJSValue onPress = m.value("onPress").value<QJSValue>();
    // A button without a callback still counts as found; false is returned only when no button has
    // the label.
    if (onPress.isCallable()) onPress.call();
    return true;
  }
  return false;
}

TEST_F(JournalScreens, TheSongPageSetsItsLevelAndTempiAndStartsPractice) {
  const std::string song = fixture.repo->createPiece({.title = QString("Blackbird"), .targetBpm = 96});
  fixture.repo->setStudyLevel(song, 7);
  struct Started {
    QString piece, title;
    int bpm = 0;
  } started;
  // Practice is handed over through this hook, so recording its arguments shows which song and
  // tempo the page passes on.
  actions.setPageHooks({.startPractice = [&](const QString& p, const QString& t, int bpm) { started = {p, t, bpm}; }});
  open("PieceDetailScreen.qml");
  ASSERT_TRUE(screen);
  screen->setProperty("params", QVariantMap{{"pieceId", QString::fromStdString(song)}, {"title", "Blackbird"}});
  settle();
  EXPECT_TRUE(fixture.row("SELECT last_opened_at FROM pieces WHERE id = ?", {song})["last_opened_at"].is_number());
  auto level = [&] { return fixture.row("SELECT study_level FROM pieces WHERE id = ?", {song})["study_level"]; };
  QMetaObject::invokeMethod(find("tap:level-7"), "press");
  // Pressing the level that is already set takes one off, 7 to 6; pressing any other level sets it
  // directly, as the press on 3 does next.
  EXPECT_EQ(level(), 6);
  settle();
  QMetaObject::invokeMethod(find("tap:level-3"), "press");
  EXPECT_EQ(level(), 3);

  auto history = [&] { return fixture.row("SELECT COUNT(*) AS n FROM bpm_progress WHERE piece_id = ?", {song})["n"]; };
  // Opens the keypad from the given label and submits the text as typed, so that limits and
  // parsing are those of the page. The wait in between lets the dialog appear before it is looked
  // up.
  auto type = [&](const char* opener, const char* text) {
    QMetaObject::invokeMethod(find(opener), "press");
    settle();
    QObject* pad = find("dialog:tempo-keypad");
    ASSERT_TRUE(shown(pad));
    QMetaObject::invokeMethod(pad, "submit", Q_ARG(QString, text));
    settle();
  };
  type("tap:tempo-current", "20");
  // Typed tempi are held between 30 and 300: 20 is stored as 30, and 400 further down as 300. Each
  // change of the current tempo adds one point to the history.
  EXPECT_EQ(fixture.row("SELECT current_bpm FROM pieces WHERE id = ?", {song})["current_bpm"], 30);
  EXPECT_EQ(history(), 1);
  type("tap:tempo-current", "400");
  EXPECT_EQ(fixture.row("SELECT current_bpm FROM pieces WHERE id = ?", {song})["current_bpm"], 300);
  EXPECT_EQ(history(), 2);
  type("tap:tempo-target", "abc");
  // Text that is no number leaves the target as it was and does not clear it.
  EXPECT_EQ(fixture.row("SELECT target_bpm FROM pieces WHERE id = ?", {song})["target_bpm"], 96);
  EXPECT_EQ(find("label:tempo-current")->property("text").toString(), "\u2669 = 300");
  EXPECT_TRUE(shown(find("tap:tempo-history")));  // two points draw the sparkline

  QMetaObject::invokeMethod(find("tap:practice-song"), "press");
  EXPECT_EQ(started.piece.toStdString(), song);
  // Practice starts at the song's current tempo, 300, not at its target of 96.
  EXPECT_EQ(started.bpm, 300);
  EXPECT_EQ(navigator.lastRoute, "Home");
}

TEST_F(JournalScreens, DeletingABackingFromTheSongPageRemovesItsFileAndRow) {
  const std::string song = fixture.repo->createPiece({.title = QString("Blackbird")});
  ASSERT_TRUE(foundation::appFiles().writeAsBytes("opfs://Documents/backing/Band.mp3", "ID3").ok());
  ASSERT_TRUE(foundation::appFiles().writeAsBytes("opfs://Documents/scores/Etude.pdf", "%PDF").ok());
  // Takes the file name from the last part of the path, so the row agrees with the file it names.
  auto backing = [&](const char* name, const char* path) {
    db::NewBacking b;
    b.name = name;
    b.fileName = QString(path).section('/', -1);
    b.filePath = path;
    b.pieceId = song;
    return fixture.repo->createBacking(b);
  };
  const std::string band = backing("Band", "opfs://Documents/backing/Band.mp3");
  const std::string stray = backing("Stray", "opfs://Documents/scores/Etude.pdf");  // a row naming another folder's file
  open("PieceDetailScreen.qml");
  screen->setProperty("params", QVariantMap{{"pieceId", QString::fromStdString(song)}});
  // The backing rows belong to the files tab, so it is chosen before they are looked up.
  screen->setProperty("tab", "files");
  settle();
  for (const std::string& id : {band, stray}) {
    QObject* row = find(foundation::tbId("tap", "backing-" + QString::fromStdString(id)));
    ASSERT_TRUE(shown(row));
    // The long press only raises the alert; the row and the file are dealt with in the callback of
    // its Delete button.
    QMetaObject::invokeMethod(row, "longPress");
    EXPECT_EQ(alerts.lastTitle, "Delete backing track?");
    ASSERT_TRUE(pressAlertButton(alerts.lastButtons, "Delete"));
    settle();
    EXPECT_TRUE(fixture.row("SELECT deleted_at FROM backings WHERE id = ?", {id})["deleted_at"].is_number());
  }
  EXPECT_FALSE(foundation::appFiles().getInfo("opfs://Documents/backing/Band.mp3").exists);
  // A file is deleted with its row only if it lies in the backing folder. "Stray" names a score,
  // so its row goes and the score stays.
  EXPECT_TRUE(foundation::appFiles().getInfo("opfs://Documents/scores/Etude.pdf").exists);
}

TEST_F(JournalScreens, TheSectionPageKeepsItsOwnTempoLevelAndPreset) {
  fixture.clock.setNow(now());  // the page reads its day labels against the real clock
  const std::string song = fixture.repo->createPiece({.title = QString("Blackbird"), .targetBpm = 96});
  // Gives the song one history point. The count must still be 1 after the section's own tempo has
  // been changed.
  fixture.repo->logBpm(song, 70);
  const std::string section = *fixture.repo->createPieceSection(song, "Verse");
  const tq::Json record = {{"bpm", 132}, {"beatsPerBar", 3}, {"denominator", 4}, {"accents", {3, 1, 1}},
                           {"subdivision", 2}, {"trainer", {{"mode", "off"}}}, {"groove", tq::Json::object()}};
  // The page asks this hook for the metronome's present setup when it saves a preset.
  actions.setPageHooks({.metronomeRecord = [&] { return std::optional(record); }});
  open("SectionDetailScreen.qml");
  screen->setProperty("params", QVariantMap{{"sectionId", QString::fromStdString(section)}, {"name", "Verse"}});
  settle();
  EXPECT_TRUE(shown(find("label:uses-song-tempo")));
  // A section with no tempo of its own shows the song's 70.
  EXPECT_EQ(find("label:section-tempo-current")->property("text").toString(), "\u2669 = 70");
  QMetaObject::invokeMethod(find("tap:section-tempo-current"), "press");
  settle();
  QMetaObject::invokeMethod(find("dialog:section-keypad"), "submit", Q_ARG(QString, "400"));
  settle();
  EXPECT_EQ(fixture.row("SELECT bpm_current FROM piece_sections WHERE id = ?", {section})["bpm_current"], 300);
  EXPECT_EQ(fixture.row("SELECT COUNT(*) AS n FROM bpm_progress WHERE piece_id = ?", {song})["n"], 1);  // no history point
  ASSERT_TRUE(shown(find("tap:use-song-tempo")));
  QMetaObject::invokeMethod(find("tap:use-song-tempo"), "press");
  settle();
  // Null is what "use the song's tempo" means in the table; storing a copy of 70 would stop
  // following the song when its tempo changes.
  EXPECT_TRUE(fixture.row("SELECT bpm_current FROM piece_sections WHERE id = ?", {section})["bpm_current"].is_null());
  EXPECT_TRUE(shown(find("label:uses-song-tempo")));

  QMetaObject::invokeMethod(find("tap:section-level-4"), "press");
  EXPECT_EQ(fixture.row("SELECT study_level FROM piece_sections WHERE id = ?", {section})["study_level"], 4);
  settle();
  QMetaObject::invokeMethod(find("tap:section-level-4"), "press");
  // As on the song page, a second press on the same level takes one off: 4 becomes 3.
  EXPECT_EQ(fixture.row("SELECT study_level FROM piece_sections WHERE id = ?", {section})["study_level"], 3);

  QMetaObject::invokeMethod(find("btn:save-current-setup"), "press");
  settle();
  // The preset is stored as text, and parsing it back gives an empty optional if it is not a
  // usable preset.
  const auto stored = db::parseSectionPreset(fixture.row("SELECT preset FROM piece_sections WHERE id = ?", {section})["preset"].get<std::string>());
  ASSERT_TRUE(stored);
  // 132 occurs only in the metronome's record, so the preset was taken from there and not from the
  // song's 70.
  EXPECT_EQ((*stored)["bpm"], 132);
  EXPECT_TRUE(find("label:preset-saved")->property("text").toString().startsWith("Saved Today, "));
  EXPECT_TRUE(shown(find("label:preset-line")));
}

// While the tour runs, the rail shows the demo song's sessions as the tour seeds them, and none of the
// user's.
TEST_F(JournalScreens, TheRailNarrowedToTheDemoShowsTheSeededSessionsOnly) {
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  const std::string mine = fixture.repo->createPiece({.title = QString("Mine")});
  db::NewSession own;
  own.pieceId = mine;
  // An hour old, so the user's session would sit among the demo's recent ones if the filter let it
  // through.
  own.startedAt = now - 3'600'000;
  own.durationSec = 600;
  fixture.repo->logSession(own);
  seedBlackbird(*fixture.database, now);
  seedTourPlan(*fixture.database, now);
  JournalRail rail;
  // Set before componentComplete(), so that the first load is already narrowed to the demo.
  rail.setDemoOnly(true);
  rail.componentComplete();
  const Json result = rail.result();
  ASSERT_EQ(result["songs"].size(), 1u) << result.dump();
  EXPECT_EQ(result["songs"][0]["title"], tour::DEMO_BLACKBIRD_NAME);
  int sessions = 0;
  for (const auto& day : result["days"])
    for (const auto& entry : day["entries"]) {
      ++sessions;
      // Searches the whole entry as text, so the check does not depend on which field holds the
      // song's title.
      EXPECT_NE(entry.dump().find(tour::DEMO_BLACKBIRD_NAME), std::string::npos) << entry.dump();
    }
  EXPECT_EQ(sessions, 2) << "today's and yesterday's, not the user's";
}

// The pages read sessions summed and grouped by the database; their figures must be those of the
// pure functions over every session row, also across a change of daylight-saving time and midnight.
TEST_F(JournalScreens, SummedQueriesGiveTheFiguresOfEverySessionRow) {
  // Kept for the end of the test. A null value means the variable was not set at all, which
  // differs from set but empty, so it is removed again in that case.
  const QByteArray zone = qgetenv("TZ");
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  auto at = [](QDate d, int h, int m) { return QDateTime(d, QTime(h, m), Qt::LocalTime).toMSecsSinceEpoch(); };
  const std::string a = fixture.repo->createPiece({.title = QString("Autumn"), .targetBpm = 120});
  const std::string b = fixture.repo->createPiece({.title = QString("Blue"), .targetBpm = 90});
  const QDate today = QDate::currentDate();
  // In Berlin 29 March 2026 has 23 hours and 26 October 2025 has 25. Counting days as 24 hours
  // would put 00:01 on 30 March, 23 h 1 min after the 29th began, on the 29th. The other rows
  // cover both sides of midnight, a session without a song, one without a duration and a deleted
  // one.
  struct Case {
    std::int64_t started;
    std::optional<long long> durationSec;
    std::optional<std::string> piece;
    bool deleted = false;
  } cases[] = {
      {at(QDate(2026, 3, 28), 23, 30), 600, a},  {at(QDate(2026, 3, 29), 0, 30), 900, a},   // the spring change
      {at(QDate(2026, 3, 29), 23, 59), 60, b},   {at(QDate(2026, 3, 30), 0, 1), 120, b},
      {at(QDate(2025, 10, 25), 23, 50), 300, b}, {at(QDate(2025, 10, 26), 1, 30), 240, a},  // the autumn change
      {at(today, 0, 0), 1800, a},                {at(today.addDays(-1), 23, 59), 700, std::nullopt},
      {at(today.addDays(-2), 9, 0), std::nullopt, b}, {at(today.addDays(-3), 9, 0), 500, a, true},
      {at(today.addDays(-20), 9, 0), 400, b},
  };
  for (const Case& c : cases) {
    db::NewSession s;
    s.pieceId = c.piece;
    s.startedAt = c.started;
    s.durationSec = c.durationSec;
    const std::string id = fixture.repo->logSession(s);
    // Both ways of counting must leave this session out.
    if (c.deleted) fixture.database->runSync("UPDATE sessions SET deleted_at = 1 WHERE id = ?", {id});
  }
  fixture.repo->logBpm(a, 80, at(QDate(2026, 3, 28), 10, 0));
  fixture.repo->logBpm(a, 96, at(QDate(2026, 3, 30), 10, 0));
  // Gives the rows as the keyed objects that the pure functions take, so both sides of the
  // comparison start from the same table.
  auto keyed = [&](const char* table, const char* sql) {
    std::vector<Json> out;
    for (const auto& r : fixture.database->getAllSync(sql)) out.push_back(db::keyedRow(table, r));
    return out;
  };
  // The rail is compared over all song rows, the statistics over those not deleted; each list is
  // sorted in SQL as its function is to receive it.
  const auto songs = keyed("pieces", "SELECT * FROM pieces ORDER BY COALESCE(last_opened_at, updated_at) DESC");
  const auto live = keyed("pieces", "SELECT * FROM pieces WHERE deleted_at IS NULL ORDER BY created_at");
  const auto sessions = keyed("sessions", "SELECT * FROM sessions WHERE deleted_at IS NULL ORDER BY started_at DESC");
  const auto sections = keyed("piece_sections", "SELECT * FROM piece_sections");
  const auto progress = keyed("bpm_progress", "SELECT * FROM bpm_progress ORDER BY date");

  PracticeStatsModel stats;
  stats.setGoalMinutes(60);
  stats.componentComplete();
  JournalRail rail;
  rail.componentComplete();
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  EXPECT_EQ(stats.result(), practiceStats(live, sessions, progress, 60, now));
  // Eleven sessions less the deleted one make ten, and two of these share 29 March, which leaves
  // nine days. The session without a duration still gives its day an entry.
  EXPECT_EQ(stats.result()["dayMinutes"].size(), 9u) << stats.result()["dayMinutes"].dump();
  EXPECT_EQ(rail.result(), journalRail(songs, sessions, sections, {}, "recent", now));
  EXPECT_FALSE(rail.result()["firstRun"].get<bool>());

  if (zone.isNull())
    ::unsetenv("TZ");
  else
    ::setenv("TZ", zone.constData(), 1);
  ::tzset();
}

TEST(JournalCharts, TheMonthGridAndItsShades) {
  test_support::qtApp();
  JournalCharts charts;
  // Any moment in a month leads to that month's start. Times are doubles because that is the
  // number type of QML's JavaScript.
  const double march = charts.monthStart(QDateTime(QDate(2026, 3, 14), QTime(15, 0)).toMSecsSinceEpoch());
  EXPECT_EQ(charts.monthTitle(march), "March 2026");
  const double now = QDateTime(QDate(2026, 3, 14), QTime(15, 0)).toMSecsSinceEpoch();
  const double the13th = QDate(2026, 3, 13).startOfDay().toMSecsSinceEpoch();
  // The minutes are keyed by the milliseconds of each day's local midnight, written as text.
  const QVariantList cells = charts.monthCells(march, {{QString::number(qint64(the13th)), 30}}, now);
  // Weeks begin on Monday, so a month starting on a Sunday has six blank cells, 0 to 5. The 1st is
  // at index 6 and the 13th at 6 + 12 = 18.
  ASSERT_EQ(cells.size(), 6 + 31);  // 1 March 2026 is a Sunday
  EXPECT_TRUE(cells[5].toMap().value("blank").toBool());
  const QVariantMap thirteenth = cells[6 + 12].toMap();
  // 30 minutes fall in the step from 25 to 49.
  EXPECT_DOUBLE_EQ(thirteenth.value("level").toDouble(), 0.8);
  EXPECT_TRUE(thirteenth.value("contrast").toBool());
  EXPECT_TRUE(cells[6 + 13].toMap().value("today").toBool());
  EXPECT_TRUE(cells[6 + 14].toMap().value("future").toBool());
  // `now` is in March, so March is the last month to be shown; from February, one step back, going
  // forward is allowed.
  EXPECT_FALSE(charts.canGoForward(march, now));
  EXPECT_TRUE(charts.canGoForward(charts.monthStart(march, -1), now));
  // Tests both sides of each limit: any practice gives 0.4, then 10, 25 and 50 minutes each start
  // the next shade.
  struct Case {
    double minutes, level;
  } shades[] = {{0, 0}, {1, 0.4}, {9, 0.4}, {10, 0.6}, {24, 0.6}, {25, 0.8}, {49, 0.8}, {50, 1}};
  for (const auto& c : shades) EXPECT_DOUBLE_EQ(JournalCharts::heatLevel(c.minutes), c.level) << c.minutes;
  // NaN compares false with both ends of the range, so it has to be turned into 0 explicitly.
  for (auto [in, out] : {std::pair{-1.0, 0.0}, {0.5, 0.5}, {2.0, 1.0}, {std::nan(""), 0.0}})
    EXPECT_DOUBLE_EQ(RingItem::clampProgress(in), out);
}

TEST(NowMinutes, CountsTheMinutesSinceLocalMidnightAndFollowsTheClock) {
  test_support::qtApp();
  test_support::FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 15, 40)).toMSecsSinceEpoch());
  // Installed before NowMinutes is made, so that its first reading already comes from the fake
  // clock.
  setProcessClock(&clock);
  NowMinutes now;
  int changes = 0;
  QObject::connect(&now, &NowMinutes::minutesChanged, [&] { ++changes; });
  EXPECT_EQ(now.minutes(), 9 * 60 + 15);
  // A short interval lets the timer's own refresh be seen without waiting for a real minute.
  now.setIntervalMs(5);
  clock.advance(30 * 60'000);
  // The loop ends at 9:45, or after five real seconds, so a timer that never fires makes the test
  // fail and not hang.
  QElapsedTimer waited;
  waited.start();
  while (now.minutes() != 9 * 60 + 45 && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(now.minutes(), 9 * 60 + 45);  // the timer's own refresh
  EXPECT_EQ(changes, 1);                   // refreshes within one minute say nothing
  clock.setNow(QDateTime(QDate(2026, 3, 3), QTime(0, 0, 30)).toMSecsSinceEpoch());
  now.refresh();  // as when the application becomes active
  // Half a minute past midnight is still minute 0: seconds are dropped, and the count starts again
  // with the new day.
  EXPECT_EQ(now.minutes(), 0);
  // The clock is a local object, so the process must let go of it before it is destroyed.
  setProcessClock(nullptr);
}

}  // namespace
}  // namespace tq::journal

#include "journal_views.test.moc"
