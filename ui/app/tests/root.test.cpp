/*
 * Runs the real app inside the test process on a temporary data folder and checks it from the
 * outside, by object names in the QML scene. The fixture points TQ_DATA_DIR at the folder and
 * builds the app and its window; a test then seeds local storage, calls loadPage, waits for the
 * scene and acts through invoked methods, channel events or simulated input. Seeding has to come
 * before loadPage, because the boot reads what is stored. The tour store, toasts, alerts, overlays
 * and the wrapped recorder are process-wide, so a test that changes one must leave it usable for
 * the next.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QIcon>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSet>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "appframework/host_channel.h"
#include "base/args.h"
#include "appframework/window.h"
#include <sqlite3.h>

#include "config/context.h"
#include "db/database.h"
#include "db/repository.h"
#include "db_testing/test_database.h"
#include "journal/plan_file.h"
#include "teaching/teaching_actions.h"
#include "teaching/teaching_data.h"
#include "foundation/shell_files.h"
#include "recording/stoppers.h"
#include "recording/wrappers.h"
#include "../../recording/tests/recorder_rig.h"
#include "../../recording/tests/signals.h"
#include "kit/overlays.h"
#include "test_support/find_item.h"
#include "test_support/qt_app.h"
#include "ui_app/boot.h"
#include "ui_app/desktop_layout.h"
#include "ui_app/interface.h"
#include "ui_app/navigator.h"
#include "ui_app/notices.h"
#include "ui_app/page.h"
#include "ui_app/screens.h"
#include "stemsplit/stems_client.h"
#include "tour/anchors.h"
#include "tour/demo_content.h"
#include "tour/geometry.h"
#include "tour/runner.h"
#include "tour/tour_store.h"
#include "tuner/tuner_service.h"
#include "tuner/tuner_store.h"
#include "metronome/transport.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::ui_app {
namespace {

class RootPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here or in openApp makes gtest skip the test body, so the tests can use
    // window_ without checking it. When a test calls openApp itself, a failed ASSERT leaves only
    // openApp and the body goes on.
    ASSERT_TRUE(data_.isValid());
    openApp(data_.path());
  }
  // A page's app on its own data folder, as the program opens it.
  void openApp(const QString& dataFolder) {
    // The tour's store lives as long as the process; every page starts with no tour.
    tour::TourStore::instance().reset();
    ::setenv("TQ_DATA_DIR", dataFolder.toLocal8Bit().constData(), 1);
    test_support::qtApp();
    auto ctx = config::generateContext();
    ASSERT_TRUE(ctx.ok());
    ctx->package.name = "Tarvello Test";  // proves the name comes from the host
    // The pages are made from the context's own security settings, so this has to happen before
    // the context is moved into the app below.
    ctx->pages = makeAppPage(ctx->config.security);
    app_ = std::make_unique<appframework::App>(std::move(*ctx), test_support::qtApp());
    app_->addBuiltinPlugins();
    // ctx was moved from above, so the window's settings are read back through the app, which now
    // holds them.
    auto w = app_->createWindow(app_->context().config.windows.front());
    ASSERT_TRUE(w.ok());
    window_ = *w;
  }
  static QObject* search(QObject* at, const QString& name) { return test_support::findNamed(at, name); }
  // From the scene's top: the menu's popup lives in the window's overlay, outside the frame.
  QObject* find(const char* objectName) { return search(window_->view()->contentItem(), objectName); }
  // Members are destroyed in reverse order: the app goes first and the folder it reads and writes
  // is removed after it. Swapping the two would delete the files under a running app.
  QTemporaryDir data_;
  std::unique_ptr<appframework::App> app_;
  // Not owned here. It is stale as soon as app_ is reset, until openApp sets it again.
  appframework::Window* window_ = nullptr;
};

TEST_F(RootPage, LoadsOnlyWhenAskedAndShowsTheProductNameFromTheHost) {
  // The window has its frame, title, size and icon before any page is loaded; only "screen:root"
  // has to be missing until loadPage is called.
  ASSERT_NE(window_->view()->rootObject(), nullptr) << "the frame is there from the start";
  EXPECT_EQ(find("screen:root"), nullptr);
  // The fixture renamed the package to "Tarvello Test", yet the window's title stays "Tarvello",
  // so the title does not come from the package name. The label checked at the end does.
  EXPECT_EQ(window_->view()->title(), "Tarvello");
  EXPECT_EQ(window_->view()->size(), QSize(1280, 800));
  // The product icon, at the sizes the desktop asks for, on the window and for the application.
  const QIcon icon = window_->view()->icon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
  // An icon can list its sizes and still paint nothing, so the middle pixel of the 48 by 48
  // picture, at (24, 24), must be fully opaque.
  EXPECT_EQ(icon.pixmap(QSize(48, 48)).toImage().pixelColor(24, 24).alpha(), 255) << "drawn, not blank";
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto* label = find("label:product-name");
    return label && label->property("text").toString() == "Tarvello Test";
  }, 2000));
}

TEST_F(RootPage, TheDrawnMenuSendsUiCommandWithTheItemIdentifier) {
  auto item = [](const char* id, const char* label, const char* acc) { return *appframework::MenuItem::create(id, label, acc); };
  auto bar = appframework::MenuBar::create({appframework::Submenu{"View", {item("section.Home", "Go to Metronome", "CmdOrCtrl+1")}},
                                   item("settings", "Settings", "CmdOrCtrl+,")});
  // No page is loaded in this test. The drawn menu is part of the window's frame, and the channel
  // listener below stands where the page would be.
  ASSERT_TRUE(app_->setMenu(std::move(*bar)).ok());
  // The path under test is click, menu event, this handler, then the "ui-command" event whose
  // payload is the bare item identifier as a JSON string. Without the handler a click would not
  // reach the channel.
  app_->onMenuEvent([](appframework::App& app, const std::string& id) { (void)app.emitEvent("ui-command", Json(id)); });
  std::vector<std::string> got;
  ASSERT_TRUE(window_->channel().listen("ui-command", [&](const Json& p) { got.push_back(p.get<std::string>()); }).ok());

  window_->view()->show();
  // Simulated clicks need a window that is on screen, so the test waits for the exposure before it
  // sends any.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->view()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("menu:settings") != nullptr; }, 2000));
  // Gives the item's middle in scene coordinates, which the mouse functions take as window
  // positions. A name that is not found gives (0, 0), so the waits for each item come first.
  auto centre = [&](const char* name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint();
  };
  QTest::mouseClick(window_->view(), Qt::LeftButton, {}, centre("menu:settings"));
  QTest::mouseClick(window_->view(), Qt::LeftButton, {}, centre("menu:view"));
  // The entries of a submenu are in the scene only once it is open, hence the wait between the two
  // clicks.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("menuitem:section.Home") != nullptr; }, 2000));
  QTest::mouseClick(window_->view(), Qt::LeftButton, {}, centre("menuitem:section.Home"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 2000));
  // "settings" sits on the bar itself and fires at the first click, while "View" only opens its
  // submenu, so three clicks make two commands, in this order.
  EXPECT_EQ(got, (std::vector<std::string>{"settings", "section.Home"}));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, OpensThePracticeDatabaseAtBootAndSavesItWhenTheWindowHides) {
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("label:product-name") != nullptr; }, 2000));
  auto* root = find("screen:root");
  ASSERT_NE(root, nullptr);
  auto* store = root->property("store").value<QObject*>();
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->property("bootError").toString(), "");
  EXPECT_EQ(store->property("dataWarning").toString(), "");
  window_->view()->show();
  // The database belongs to the store; the test only borrows the pointer for as long as the page
  // is up.
  db::Database* database = qobject_cast<RootStore*>(store)->practiceDatabase();
  ASSERT_NE(database, nullptr);
  // No event loop turn between the write and the check: only the hide can have saved it.
  database->runSync("UPDATE settings SET weekly_goal_minutes = 321 WHERE id = 'default'");
  window_->view()->hide();
  sqlite3* saved = nullptr;
  // Reads the file through a connection of its own. Asking the app's database would return 321
  // whether or not anything had reached the disk.
  ASSERT_EQ(sqlite3_open_v2((data_.path() + "/selmarin.db").toUtf8().constData(), &saved, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* query = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(saved, "SELECT weekly_goal_minutes FROM settings WHERE id = 'default'", -1, &query, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(query), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(query, 0), 321);
  sqlite3_finalize(query);
  sqlite3_close(saved);
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, ThePageLoadsPicturesFromTheAppsOwnFiles) {
  QDir(data_.path()).mkpath("Documents");
  // The uneven size of 7 by 5 makes the later sourceSize check a proof that this very picture was
  // decoded, width and height not swapped.
  QImage picture(7, 5, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(data_.path() + "/Documents/cover.png"));
  QQmlComponent component(window_->view()->engine());
  component.setData("import QtQuick\nImage { source: \"opfs://Documents/cover.png\" }", QUrl("tarvello://app/probe.qml"));
  // A component given as text may still be loading when setData returns, and create() gives
  // nothing until it is ready.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !component.isLoading(); }, 3000));
  std::unique_ptr<QObject> image(component.create());
  ASSERT_NE(image, nullptr) << component.errorString().toStdString();
  // A failed load also leaves the loading state, so this wait ends either way and the next check
  // tells ready from failed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() != 2; }, 3000));  // 2: loading
  EXPECT_EQ(image->property("status").toInt(), 1) << "1: ready";
  EXPECT_EQ(image->property("sourceSize").toSize(), QSize(7, 5));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, TheLayoutFollowsTheWindowSize) {
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:root") != nullptr; }, 2000));
  auto* layout = find("screen:root")->property("layout").value<QObject*>();
  ASSERT_NE(layout, nullptr);
  // The window opens at 1280 by 800, which is wide enough for the desktop form with its sidebar;
  // 380 by 700 below is a phone window.
  EXPECT_EQ(layout->property("mode").toString(), "desktop");
  EXPECT_TRUE(layout->property("sidebarShown").toBool());
  window_->view()->resize(380, 700);
  // The resize reaches the layout through the event loop, so the mode is waited for and not read
  // straight after the call.
  EXPECT_TRUE(QTest::qWaitFor([&] { return layout->property("mode").toString() == "phone"; }, 3000));
  EXPECT_TRUE(layout->property("phoneWindow").toBool());
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// A returning user: the splash in its short form, onboarding done.
void markReturningUser() {
  // Call this after openApp and before loadPage: local storage lives in the current data folder,
  // and the boot reads both flags. The ASSERTs leave only this helper, so a test goes on after a
  // failed write.
  ASSERT_TRUE(webview::localStorage().set("tq.splashSeen", "1").ok());
  ASSERT_TRUE(webview::localStorage().set("tq_hasOnboarded", "1").ok());
}

TEST_F(RootPage, AReturningUserReachesTheNavigatorAndItsSectionsFromTheSidebar) {
  markReturningUser();
  window_->loadPage();
  // "view:root-navigator" is the sign that splash and onboarding are behind us, so nearly all the
  // tests that need screens wait for it first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* app = find("screen:root")->property("app").value<QObject*>();
  QObject* nav = app->property("navigator").value<QObject*>();
  EXPECT_EQ(nav->property("currentName").toString(), "Home");
  ASSERT_NE(find("view:home"), nullptr) << "the Home route shows the home screen";
  QObject* tuner = find("side:tuner");
  ASSERT_NE(tuner, nullptr) << "the sidebar shows on the desktop";
  // Triggers the button by name through the meta-object, so this needs no exposed window and tests
  // the handler, not the hit area.
  QMetaObject::invokeMethod(tuner, "clicked");
  EXPECT_EQ(nav->property("currentName").toString(), "Tuner");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:tuner") != nullptr; }, 2000));
  EXPECT_EQ(find("label:screen-title")->property("text").toString(), "Tuner");
  // On by default, but without the microphone granted to this page it waits without listening.
  EXPECT_EQ(find("label:tuner-hz")->property("text").toString(), QString::fromUtf8("Listening\u2026"));
  EXPECT_EQ(find("label:tuner-note")->property("text").toString(), QString::fromUtf8("\u2014"));
  // The section is written to storage as part of moving to it, and that is what a later start
  // reads to reopen where the user was.
  EXPECT_EQ(webview::localStorage().get(DESKTOP_LAYOUT_KEY)->contains(R"("section":"Tuner")"), true);
}

// A page built again in the same process (closed, then opened on another data folder) boots on that
// folder's storage and files: the first page's scene is gone with its engine, and nothing it stored
// (the Tuner left on screen) comes back.
TEST_F(RootPage, APageBuiltAgainInOneProcessStartsOnItsOwnDataFolder) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* nav = find("screen:root")->property("app").value<QObject*>()->property("navigator").value<QObject*>();
  QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, "Tuner"), Q_ARG(QVariantMap, {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:tuner") != nullptr; }, 2000));
  // Proves the first folder really stored the Tuner. Without this, finding Home on the second page
  // would say nothing about data leaking from one folder to the other.
  ASSERT_TRUE(webview::localStorage().get(DESKTOP_LAYOUT_KEY)->contains(R"("section":"Tuner")"));
  // The first app has to be gone before the second is built. Every pointer into its scene, nav
  // included, is dead from here on, which is why nav is looked up again below.
  app_.reset();

  QTemporaryDir second;
  ASSERT_TRUE(second.isValid());
  openApp(second.path());
  // The flags set earlier are in the first folder, so the second one needs its own or it would
  // open on the onboarding screen.
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  nav = find("screen:root")->property("app").value<QObject*>()->property("navigator").value<QObject*>();
  EXPECT_EQ(nav->property("currentName").toString(), "Home") << "the first folder's layout came back";
  EXPECT_EQ(webview::localStorage().file(), std::filesystem::path(second.path().toStdString()) / "storage" / "app.json");
  auto* files = webview::privateFiles();
  ASSERT_NE(files, nullptr);
  // Nobody has created cover.png here; hostPath only turns the name into a path, so the check is
  // about which folder the private files are rooted in.
  const auto cover = files->hostPath({QStringLiteral("Documents"), QStringLiteral("cover.png")});
  ASSERT_TRUE(cover.ok());
  EXPECT_EQ(*cover, std::filesystem::path(second.path().toStdString()) / "Documents" / "cover.png");
  // The second folder is a local variable and is removed when this body ends, before the fixture
  // lets go of the app. Closing the app here keeps it from running on a deleted folder.
  app_.reset();
}

// The home strip and the Tuner screen show live readings; the Journal, the Scores and the Settings
// do not, and while they are up nothing holds the tuner's microphone open.
TEST_F(RootPage, OnlyAScreenShowingTheTunerKeepsItListening) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* app = find("screen:root")->property("app").value<QObject*>();
  QObject* nav = app->property("navigator").value<QObject*>();
  // The store's "shown" flag says whether some screen displays the tuner. It is read here and not
  // the microphone, which this page has not been granted.
  QObject* store = app->property("tuner").value<QObject*>()->property("store").value<QObject*>();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(nav->property("currentName").toString(), "Home");
  EXPECT_TRUE(QTest::qWaitFor([&] { return store->property("shown").toBool(); }, 2000)) << "the home strip listens";
  const struct {
    const char* route;
    // The order matters: it goes from a showing screen to a silent one and back several times, and
    // ends with a second visit to the Tuner, so a screen that lets go once but does not take hold
    // again is caught too.
    bool shown;
  } steps[] = {{"Journal", false}, {"Home", true}, {"Scores", false}, {"Tuner", true}, {"Settings", false}, {"Tuner", true}};
  for (const auto& step : steps) {
    QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, step.route), Q_ARG(QVariantMap, {}));
    ASSERT_EQ(nav->property("currentName").toString(), step.route);
    EXPECT_TRUE(QTest::qWaitFor([&] { return store->property("shown").toBool() == step.shown; }, 2000)) << step.route;
    // The first check is met as soon as the flag has the right value once. The short pause and the
    // second look catch a screen that flips it back a moment later.
    QTest::qWait(20);
    EXPECT_EQ(store->property("shown").toBool(), step.shown) << step.route << " stays so";
  }
}

TEST_F(RootPage, TheTourRunsOverTheLiveHomeScreenAndASkipPutsTheRoomBack) {
  markReturningUser();
  // Storage is seeded with a room worth restoring: 96 bpm and the user's own backing. The end of
  // the test compares against exactly these values.
  ASSERT_TRUE(webview::localStorage().set("tq.metronome.config", R"({"bpm":96,"accents":[3,1,1,1]})").ok());
  ASSERT_TRUE(webview::localStorage().set("tq_lastBacking", R"({"backingId":"b-mine"})").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  ASSERT_NE(app->tourRunner(), nullptr);
  auto& tour = tour::TourStore::instance();
  tour.reset();
  // The reset drops what the running page may have put in the store, so the window's size is
  // handed over again before the tour starts.
  tour.setWin(window_->view()->width(), window_->view()->height(), 0);
  // Read before the start, because the tour switches the tuner off and the comparison at the end
  // needs the state it found.
  const bool tunerWasOn = app->tuner()->store().on();

  tour.requestStart();  // what the overlay's "Take the tour" does
  // Both the demo's preparation and the spotlight's move take time, so the prompt is waited for
  // with a generous limit before the state is read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour.state().overlay == "prompt"; }, 8000));
  EXPECT_EQ(tour.state().beatId, "start");
  EXPECT_EQ(tour.state().shape, "circle");
  EXPECT_EQ(tour.state().cmd, "Tap to start the click");
  // Measures the dial independently of the tour's state, so the spotlight is compared with where
  // the dial is now and not with a stored position.
  const auto dial = tour::AnchorRegistry::instance().measure({"dial"});
  ASSERT_TRUE(dial.has_value());
  ASSERT_TRUE(tour.state().holeRect.has_value());
  EXPECT_TRUE(tour.state().holeRect->contains(dial->center())) << "the spotlight sits on the live dial";
  EXPECT_FALSE(app->tuner()->store().on()) << "the tuner keeps quiet during the tour";
  // Parses without throwing, and a missing record becomes an empty object. The lookup then yields
  // null, which equals neither true nor false, so an absent record fails the check.
  const Json kept = Json::parse(webview::localStorage().get("tq_tourRoom").value_or("{}").toStdString(), nullptr, false);
  EXPECT_EQ(kept.value("tunerOn", Json()), Json(tunerWasOn)) << "kept for a start after a kill";

  // The tour waits for the user to do what the prompt says. Starting the click through the same
  // entry as the Space key is what moves it from the beat "start" to "accents".
  ASSERT_TRUE(app->spaceKey());  // the user starts the click
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour.state().beatId == "accents" && tour.state().overlay == "prompt"; }, 8000));

  app->tourRunner()->stopTour();
  // stopTour only begins the clean-up. The phase and the runner are both waited for, since the
  // room is checked right after and must be fully put back by then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour.state().phase == tour::Phase::idle && !app->tourRunner()->running(); }, 8000));
  EXPECT_FALSE(app->transport().isMetronomeRunning()) << "a click not running before the tour is stopped";
  EXPECT_EQ(app->transport().bpm(), 96);
  EXPECT_EQ(app->tuner()->store().on(), tunerWasOn);
  EXPECT_EQ(webview::localStorage().get("tq_lastBacking"), QString(R"({"backingId":"b-mine"})"));
  EXPECT_EQ(app->navigator().currentName(), "Home");
}

// "Replay the tour" from Settings when the program opened on Settings: the first screen is Settings, yet
// after the tour the screen and the sidebar both say Home.
TEST_F(RootPage, ASkipOfATourStartedOverAnotherFirstScreenShowsTheHomeScreenTheSidebarSelects) {
  markReturningUser();
  // Seeded before the page loads, so Settings becomes the first screen of the stack and not one
  // opened on top of Home.
  ASSERT_TRUE(webview::localStorage().set("tq_desktopLayout", R"({"section":"Settings"})").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->navigator().currentName() == "Settings"; }, 3000));
  auto& tour = tour::TourStore::instance();
  tour.reset();
  tour.setWin(window_->view()->width(), window_->view()->height(), 0);

  app->navigator().goToSection("Home");  // what "Replay the tour" does before the offer
  tour.requestStart();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour.state().beatId == "start" && tour.state().overlay == "prompt"; }, 8000));
  // Puts one more screen over Home, so the skip has to unwind the tour's own navigation as well as
  // the first screen it was started over.
  app->navigator().navigate("Scores", {});  // as the tour's later screens do
  app->tourRunner()->stopTour();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour.state().phase == tour::Phase::idle && !app->tourRunner()->running(); }, 8000));
  EXPECT_EQ(app->navigator().currentName(), "Home");
  // The screen and the sidebar's selection are kept in separate objects, so both are asked: one
  // could say Home while the other still says Settings.
  EXPECT_EQ(app->desktopLayout().section(), "Home");
  EXPECT_FALSE(app->navigator().canGoBack()) << "Home is the first screen again, not one stacked over Settings";
}

// What the tour asks of the studio (pause, speed and key back, the solo cleared) reaches the studio's
// own request store, once per request; clearing the tour's requests asks nothing.
TEST_F(RootPage, TheToursRequestsOfTheStudioReachTheStudio) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  QObject* studio = app->studioIntentObject();
  ASSERT_NE(studio, nullptr);
  // Only the difference counts. The studio's counter may already have moved while the page was
  // starting, so the test does not expect it to begin at a fixed number.
  const int before = studio->property("seq").toInt();
  // The null soloStem is a real entry with an empty value, which is different from leaving the key
  // out. The comparison of the whole map below would fail if it were lost on the way.
  const QVariantMap asked{{"pause", true}, {"speedPct", 100}, {"pitchSt", 0}, {"soloStem", QVariant::fromValue(nullptr)}};
  tour::intents().studio->request(asked);
  EXPECT_EQ(studio->property("seq").toInt(), before + 1);
  EXPECT_EQ(studio->property("request").toMap(), asked);
  tour::intents().studio->clear();
  EXPECT_EQ(studio->property("seq").toInt(), before + 1) << "a clear is no request";
}

// The program was killed during a tour: the tour had the drummer on at 120 and the demo backing as
// the last one. The next start puts back what the tour found.
TEST_F(RootPage, AStartAfterATourCutShortPutsBackTheMetronomeAndTheLastBacking) {
  markReturningUser();
  auto& kv = webview::localStorage();
  // These three entries are what a killed tour leaves in storage: its own tempo, groove and
  // accents, the demo backing as the last one, and the studio as the open section.
  ASSERT_TRUE(kv.set("tq.metronome.config", R"({"bpm":120,"accents":[3,3,1,1],"groove":{"enabled":true}})").ok());
  ASSERT_TRUE(kv.set("tq_lastBacking", QStringLiteral(R"({"backingId":"%1"})").arg(QString::fromLatin1(tour::DEMO_BACKING_ID))).ok());
  ASSERT_TRUE(kv.set("tq_desktopLayout", R"({"section":"Recording"})").ok());
  // The state to return to is kept as JSON text inside the JSON record, so it is encoded twice:
  // found is a string value under "metronome", and the last backing is stored the same way.
  const QString found = R"({"bpm":96,"accents":[3,1,2,1],"groove":{"enabled":false}})";
  ASSERT_TRUE(kv.set("tq_tourRoom", QString::fromStdString(Json{{"metronome", found.toStdString()},
                                                                {"lastBacking", R"({"backingId":"b-mine"})"}}.dump()))
                  .ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  // Restoring has to come before the stored metronome is taken over by the transport, otherwise
  // 120 would show here and the tour's accents with it.
  EXPECT_EQ(app->transport().bpm(), 96);
  EXPECT_EQ(app->navigator().currentName(), "Home") << "the studio the tour had open would load the user's backing";
  EXPECT_EQ(app->transport().metronome().accents, (std::vector<double>{3, 1, 2, 1}));
  EXPECT_FALSE(app->transport().metronome().groove.enabled);
  EXPECT_EQ(kv.get("tq_lastBacking"), QString(R"({"backingId":"b-mine"})"));
  // The record has to be removed once used. Left in place, it would undo the user's later changes
  // at every following start.
  EXPECT_FALSE(kv.get("tq_tourRoom")) << "put back once";
  // The transport has its values at once, but storage gets them later, so this part is waited for.
  // Without it the tour's 120 could return at the next start.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return Json::parse(kv.get("tq.metronome.config").value_or("{}").toStdString(), nullptr, false).value("bpm", 0.0) == 96;
  }, 3000)) << "and stored";
}

// The tour switches the tuner off while it runs; killed during it, the program starts next with the
// tuner as the tour found it, not as the start's default.
TEST_F(RootPage, AStartAfterATourCutShortPutsBackTheTunerAsTheTourFoundIt) {
  markReturningUser();
  auto& kv = webview::localStorage();
  // Only the tuner is of interest here; the metronome part is there so that the record looks like
  // one a tour wrote. "tunerOn" is false, the opposite of what a plain start gives.
  const QString found = R"({"bpm":96,"accents":[3,1,2,1],"groove":{"enabled":false}})";
  ASSERT_TRUE(kv.set("tq_tourRoom", QString::fromStdString(Json{{"metronome", found.toStdString()},
                                                                {"lastBacking", nullptr},
                                                                {"tunerOn", false}}.dump()))
                  .ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(app->tuner()->store().on()) << "the tuner was off before the tour";
  // "Off" alone is not enough: the restore must not look like a choice of the user's, so the flag
  // for that has to stay clear.
  EXPECT_FALSE(app->tuner()->store().armedByUser()) << "put back, not asked for";
  EXPECT_FALSE(kv.get("tq_tourRoom"));
}

TEST_F(RootPage, EveryRouteMountsTheScreenItsTableNamesOrThePlaceholder) {
  // Checks the two tables against each other first: a screen listed for a route that does not
  // exist could never be opened, and the loop below, which walks the routes, would not notice it.
  for (const ScreenEntry& screen : SCREENS()) EXPECT_NE(routeInfo(screen.route), nullptr) << screen.route.toStdString();
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* nav = find("screen:root")->property("app").value<QObject*>()->property("navigator").value<QObject*>();
  for (const RouteInfo& route : ROUTES()) {
    // A route without a screen of its own gives null here and is expected to show the placeholder,
    // whose object name carries the route's name.
    const ScreenEntry* screen = screenFor(route.name);
    const QString view = screen ? screen->view : "screen:placeholder-" + route.name;
    QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, route.name), Q_ARG(QVariantMap, {}));
    EXPECT_EQ(nav->property("currentName").toString(), route.name);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          auto* item = qobject_cast<QQuickItem*>(find(view.toUtf8().constData()));
          // Being in the scene is not enough: an item that is mounted but hidden, or lies under a
          // hidden parent, must not count as shown.
          return item && item->isVisible();
        },
        3000))
        << route.name.toStdString() << " shows no " << view.toStdString();
  }
}

TEST_F(RootPage, AFirstStartShowsOnboardingWhoseNextOpensTheApp) {
  // The splash is marked as seen so that only the onboarding stands in the way; removing the other
  // flag makes this a first start whatever was stored.
  ASSERT_TRUE(webview::localStorage().set("tq.splashSeen", "1").ok());
  ASSERT_TRUE(webview::localStorage().remove("tq_hasOnboarded").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:onboarding") != nullptr; }, 5000));
  EXPECT_EQ(find("label:onboarding-body")->property("text").toString(), "Everything you need to study and practice music.");
  EXPECT_TRUE(find("label:onboarding-title")->property("text").toString().startsWith("Welcome to "));
  QObject* next = find("btn:next");
  ASSERT_NE(next, nullptr);
  QMetaObject::invokeMethod(next, "press");
  // A second press straight after the first, as a double tap gives. One press is enough to open
  // the app, as the next test shows, so the second must neither break the hand-over nor skip the
  // offer.
  QMetaObject::invokeMethod(next, "press");
  EXPECT_EQ(webview::localStorage().get("tq_hasOnboarded"), std::optional<QString>("1")) << "stored at the tap";
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 2000));
  // The tour's overlay is mounted, so the tour is offered behind the hand-over veil, which lifts
  // over the home screen before the offer card shows; its "Take the tour" asks the runner to start.
  QObject* app = find("screen:root")->property("app").value<QObject*>();
  QObject* tour = app->property("tour").value<QObject*>();
  // The offer is already made while the veil still covers the home screen, so the phase is checked
  // before the card is waited for.
  EXPECT_EQ(tour->property("phase").toString(), "offered");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:tour-offer") != nullptr; }, 3000));
  EXPECT_EQ(tour::TourStore::instance().state().homeVeil, "off") << "the veil has lifted";
  EXPECT_EQ(find("label:tour-intro-title")->property("text").toString(), "There's a lot you can do with this app.");
  QObject* take = find("btn:take-the-tour");
  ASSERT_NE(take, nullptr);
  QMetaObject::invokeMethod(take, "press");
  // The runner takes the pending tour and runs it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour->property("phase").toString() == "running"; }, 3000));
  auto* runner = qobject_cast<Interface*>(app)->tourRunner();
  ASSERT_NE(runner, nullptr);
  EXPECT_TRUE(runner->running());
  // The tour is stopped and waited for before the test ends, so that the fixture does not close
  // the app while the runner is still working on it.
  runner->stopTour();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !runner->running(); }, 8000));
}

// The welcome page switches the tuner off for the offer; declining the tour brings it back once the
// farewell card has gone by itself.
TEST_F(RootPage, DecliningTheTourAfterOnboardingBringsTheTunerBack) {
  ASSERT_TRUE(webview::localStorage().set("tq.splashSeen", "1").ok());
  ASSERT_TRUE(webview::localStorage().remove("tq_hasOnboarded").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("btn:next") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  tuner::TunerStore& tunerStore = app->tuner()->store();
  // Sets a known state first. With the tuner already off, neither the switch-off below nor the
  // return at the end could be seen.
  tunerStore.setOn(true);
  QMetaObject::invokeMethod(find("btn:next"), "press");
  EXPECT_FALSE(tunerStore.on()) << "off while the tour is offered";
  // The earlier state is kept in the tour's store, not in the tuner's: true means that the tuner
  // is to be switched on again when the offer ends.
  EXPECT_EQ(tour::TourStore::instance().state().tunerRestore, std::optional<bool>(true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("btn:skip-for-now") != nullptr; }, 3000));
  QMetaObject::invokeMethod(find("btn:skip-for-now"), "press");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:tour-farewell") != nullptr; }, 1000));
  // Declining does not end the offer at once. The phase stays "offered" while the farewell card is
  // up, then turns "idle" without another press, and only then is the tuner back.
  EXPECT_EQ(tour::TourStore::instance().phaseText(), "offered");
  ASSERT_TRUE(QTest::qWaitFor([&] { return tour::TourStore::instance().phaseText() == "idle"; }, 2500));
  EXPECT_TRUE(tunerStore.on());
}

TEST_F(RootPage, AToastShowsAndGoesAfterItsTime) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  // Goes to the process-wide instance, since that is the one the page draws. The 300 ms are given
  // so that the test need not sit through the default time.
  Toasts::instance().showToast(Toast{.title = "Export complete", .detail = "/home/me/Music/take.wav"}, 300);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:toast")->property("visible").toBool(); }, 1000));
  EXPECT_EQ(find("label:toast-title")->property("text").toString(), "Export complete");
  // Nothing dismisses the toast here, so its own timer has to.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Toasts::instance().showing(); }, 3000));
}

// The title keeps one line and a folder its whole path at every window width: the action link makes
// way for them by going under the texts when the row is too narrow.
TEST_F(RootPage, AToastWithAnActionKeepsItsTitleAndDetailWholeInANarrowWindow) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  struct Case { int width; bool below; };
  // At 1280 pixels the link fits beside the texts; at 390 it has to move below them. Testing both
  // also catches a toast that always takes the tall form.
  for (const Case c : {Case{1280, false}, Case{390, true}}) {
    SCOPED_TRACE(c.width);
    window_->view()->resize(c.width, 760);
    // A minute is far longer than the checks take, so the toast cannot run out while its items are
    // being measured.
    Toasts::instance().showToast(Toast{.title = "Scores copied", .detail = "1 file in /root/Music/Tarvello",
                                       .actionLabel = "Reveal in file manager", .onAction = [] {}}, 60000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:toast")->property("visible").toBool(); }, 1000));
    auto* toast = qobject_cast<QQuickItem*>(find("view:toast"));
    auto* title = qobject_cast<QQuickItem*>(find("label:toast-title"));
    auto* detail = qobject_cast<QQuickItem*>(find("label:toast-detail"));
    auto* action = qobject_cast<QQuickItem*>(find("tap:toast-action"));
    ASSERT_TRUE(toast && title && detail && action);
    // The resize and the new texts need a few turns of the event loop before the row has its final
    // form; measuring at once could catch the old width.
    QTest::qWait(50);
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_FALSE(detail->property("truncated").toBool()) << "the detail is cut";
    // Both rectangles are brought into the toast's coordinates, because the link and the detail
    // may sit in different parents and their own positions could not be compared.
    const QRectF link = action->mapRectToItem(toast, QRectF(0, 0, action->width(), action->height()));
    const QRectF text = detail->mapRectToItem(toast, QRectF(0, 0, detail->width(), detail->height()));
    EXPECT_TRUE(QRectF(0, 0, toast->width(), toast->height()).contains(link)) << "the link is outside the toast: " << link.x() << "," << link.y() << " " << link.width() << "x" << link.height() << " in " << toast->width() << "x" << toast->height();
    // An equality and not just a truth check: the link must be under the text when narrow and must
    // not be when wide.
    EXPECT_EQ(link.top() >= text.bottom(), c.below);
    // Clears the toast before the next width, so that the wait for a visible toast cannot be met
    // by the old one.
    Toasts::instance().dismissToast();
  }
}

// Qt takes a plain function as its message handler, which cannot capture anything, so the lines
// are collected in a global.
QStringList gLines;
void keepLine(QtMsgType, const QMessageLogContext&, const QString& m) { gLines << m; }

TEST_F(RootPage, WithoutADatabaseTheBootEndsInTheErrorScreen) {
  // A data folder that cannot exist: the database cannot open, so the settings step fails.
  const QString blocked = data_.path() + "/not-a-folder";
  // An ordinary file takes the place where a folder would be needed, so no directory can be
  // created beneath it, not even with full rights.
  QFile file(blocked);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ::setenv("TQ_DATA_DIR", (blocked + "/data").toLocal8Bit().constData(), 1);
  // The fixture has already built the app on the good folder. Changing the variable between that
  // and loadPage lets the window come up normally and makes only the boot meet the bad path.
  gLines.clear();
  QtMessageHandler previous = qInstallMessageHandler(keepLine);
  window_->loadPage();
  // Kept in a variable and asserted only after the old handler is back. An ASSERT here would
  // return early and leave every later test's messages going into gLines.
  const bool shown = QTest::qWaitFor([&] { return find("screen:error") != nullptr; }, 5000);
  qInstallMessageHandler(previous);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(find("btn:try-again")->property("visible").toBool()) << "a failed boot offers no retry";
  EXPECT_EQ(find("label:error-title")->property("text").toString(), "Something went wrong");
  // The failure must also be logged, since the screen itself only says that something went wrong.
  EXPECT_TRUE(std::any_of(gLines.begin(), gLines.end(), [](const QString& l) { return l.startsWith("[Selmarin] boot"); }));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, MenuCommandsOpenSectionsAndSettings) {
  ASSERT_TRUE(webview::localStorage().set("tq.splashSeen", "1").ok());
  ASSERT_TRUE(webview::localStorage().set("tq_hasOnboarded", "1").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* nav = find("screen:root")->property("app").value<QObject*>()->property("navigator").value<QObject*>();
  // deliver hands the event to the page as if the host had sent it, so the page's side of the
  // commands is tested without a menu.
  window_->channel().deliver("ui-command", "section.Scores");
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav->property("currentName").toString() == "Scores"; }, 2000));
  window_->channel().deliver("ui-command", "settings");
  ASSERT_TRUE(QTest::qWaitFor([&] { return nav->property("currentName").toString() == "Settings"; }, 2000));
  window_->channel().deliver("ui-command", "section.Nowhere");
  // An unknown section must change nothing, and there is no event to wait for when nothing
  // happens. The page gets a short while in which a wrong move would show.
  QTest::qWait(50);
  EXPECT_EQ(nav->property("currentName").toString(), "Settings");
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, TheStoredMetronomeComesBackAndTheMenuAndSpaceDriveItBeforeAnyScreen) {
  // The returning-user flags are left out on purpose: the stored tempo, the menu commands and the
  // Space key must work while no section screen is up yet.
  ASSERT_TRUE(webview::localStorage().set("tq.metronome.config", R"({"bpm":96,"accents":[3,1,1,1]})").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:root") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  QObject* transport = app->property("transport").value<QObject*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return transport->property("bpm").toDouble() == 96; }, 5000));
  EXPECT_EQ(webview::localStorage().get("tq.metronome.grooveVol100"), QString("1"));

  window_->channel().deliver("ui-command", "met.bpm.plus10");
  // The command adds to the restored tempo: 96 + 10 = 106. A page that had kept its default would
  // end on another number.
  ASSERT_TRUE(QTest::qWaitFor([&] { return transport->property("bpm").toDouble() == 106; }, 2000));
  window_->channel().deliver("ui-command", "met.toggle");
  ASSERT_TRUE(QTest::qWaitFor([&] { return transport->property("running").toBool(); }, 2000));
  QTest::keyClick(window_->view(), Qt::Key_Space);
  // No wait is needed here, since the key is handled within the call. The channel's commands above
  // are answered later and are waited for.
  EXPECT_FALSE(transport->property("running").toBool());
  QTest::keyClick(window_->view(), Qt::Key_Space, Qt::ControlModifier);  // not a plain Space
  EXPECT_FALSE(transport->property("running").toBool());
  // The returned number identifies this claim and has to be given back to end it. While it is
  // held, Space is refused both as a key press and through spaceKey, which answers false for a
  // press it did not use.
  const int claim = kit::Overlays::instance().claimKeyboard();  // a dialog keeps Space
  QTest::keyClick(window_->view(), Qt::Key_Space);
  EXPECT_FALSE(app->spaceKey());
  EXPECT_FALSE(transport->property("running").toBool());
  kit::Overlays::instance().releaseKeyboard(claim);
  EXPECT_TRUE(app->spaceKey());
  EXPECT_TRUE(transport->property("running").toBool());
  // Stops the click again, so that the page is not closed with the metronome running.
  window_->channel().deliver("ui-command", "met.toggle");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->property("running").toBool(); }, 2000));
}

TEST_F(RootPage, SpaceStopsARunningTakeWhereverItRecordsBeforeTheMetronome) {
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:root") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  QObject* transport = app->property("transport").value<QObject*>();
  bool recording = true;
  int stops = 0;
  // A stopper is a pair: one function says whether a take is running, the other stops it. Both
  // capture locals of this test, so the entry must be taken out of the process-wide list with
  // remove() before the test returns.
  auto remove = recording::recordingStoppers().add({[&] { return recording; }, [&] { ++stops; recording = false; }});
  EXPECT_TRUE(app->spaceKey());
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(transport->property("running").toBool()) << "the press that stopped the take starts nothing";
  // The take is over by now, yet the second press still answers true and starts nothing. A user
  // who hits Space twice to stop a recording must not set off the metronome with the extra press.
  EXPECT_TRUE(app->spaceKey()) << "swallowed right after the stop";
  EXPECT_FALSE(transport->property("running").toBool());
  remove();
}

TEST_F(RootPage, TheBootRunsItsStepsInTheirFixedOrder) {
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:root") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  // The words in brackets are part of the compared text, so the list fixes how each step is run as
  // well as its place. A step that moves, or turns from waited to started, fails here. New steps
  // have to be added at their exact position.
  EXPECT_EQ(app->bootSteps(), (QStringList{
                                  "initDb (at once)",
                                  "cleanupTourContent (waited)",
                                  "recoverPendingRecordings (waited)",
                                  "initAnalytics (started)",
                                  "readOnboarded (waited)",
                                  "desktopLayout (waited)",
                                  "settings (at once)",
                                  "audioDevices (started)",
                                  "audioPrefs (started)",
                                  "masterVolume (started)",
                                  "practiceSession (started)",
                                  "teachingStore (started)",
                                  "migrateLegacyCustomFields (guarded)",
                                  "refreshTeachingReminders (started)",
                                  "theme (waited)",
                                  "metronome (waited)",
                                  "startSyncIfEnabled (started)",
                                  "legacyImport (started)",
                              }));
  // Lets the boot finish before the fixture closes the app, as some of the steps were only
  // started.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->root().booted(); }, 5000));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, CtrlKeysGoToSectionsByTheirPhysicalKeyAndLeaveTextFieldsAlone) {
  markReturningUser();
  auto item = [](const char* id, const char* label, const char* acc) { return *appframework::MenuItem::create(id, label, acc); };
  // Only the menu needs an entry for its own key. The section keys tested below are in no menu
  // here, so the page has to handle them itself.
  auto bar = appframework::MenuBar::create({appframework::Submenu{"Help", {item("shortcuts", "Keyboard Shortcuts", "CmdOrCtrl+S")}}});
  ASSERT_TRUE(app_->setMenu(std::move(*bar)).ok());
  app_->onMenuEvent([](appframework::App& app, const std::string& id) { (void)app.emitEvent("ui-command", Json(id)); });
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  auto* view = window_->view();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));

  QTest::keyClick(view, Qt::Key_4, Qt::ControlModifier);
  EXPECT_EQ(app->navigator().currentName(), "Projects");
  // Shift+1 arrives as an exclamation mark on a US keyboard. It must still be taken as the 1 key
  // and so lead to Home.
  QTest::keyClick(view, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(app->navigator().currentName(), "Home");
  // Ctrl+2 would open the Tuner, but with Alt added it is a different combination and must be left
  // alone, so Home stays.
  QTest::keyClick(view, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(app->navigator().currentName(), "Home");
  // The Meta key counts like Ctrl for these shortcuts.
  QTest::keyClick(view, Qt::Key_Comma, Qt::MetaModifier);
  EXPECT_EQ(app->navigator().currentName(), "Settings");

  // Ctrl+S is the menu's: it opens the sheet through "ui-command".
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->shortcutsOpen(); }, 2000));
  // Closes the sheet so that the next key meets the page with only the text field in its way.
  app->setShortcutsOpen(false);

  QQmlComponent field(view->engine());
  field.setData("import QtQuick\nTextInput { width: 100; height: 20 }", QUrl());
  std::unique_ptr<QObject> input(field.create());
  ASSERT_NE(input, nullptr) << field.errorString().toStdString();
  auto* text = qobject_cast<QQuickItem*>(input.get());
  // This sets only the visual parent, which is what lets the field take focus in the window. The
  // unique_ptr still owns it and deletes it at the end of the test, before the window goes.
  text->setParentItem(view->contentItem());
  text->forceActiveFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->activeFocusItem() == text; }, 1000));
  // Without the field, Ctrl+3 would change the section. Settings is still open from the comma key
  // above, so an unchanged name means that the shortcut was not taken.
  QTest::keyClick(view, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(app->navigator().currentName(), "Settings") << "a key typed into a text field is left to it";
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, FilesDroppedOnTheWindowAreRoutedByKindAndAPlanIsCreatedOnImport) {
  markReturningUser();
  const QString plan = data_.path() + "/Week.tqplan";
  QFile f(plan);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The smallest plan worth importing: a format marker, a schema version, a name and one block.
  // The name and the block count come back in the question the user is asked.
  f.write(R"({"format":"tq-plan","schemaVersion":1,"plan":{"name":"Week","blocks":[{"kind":"warmup","minutes":5}]}})");
  f.close();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  auto* store = qobject_cast<RootStore*>(find("screen:root")->property("store").value<QObject*>());
  // openDroppedFiles ends in a navigation, so the navigator has to be ready before the files are
  // handed over.
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->navigator().isReady(); }, 2000));

  // What the window's drop zone hands over for two dropped files.
  app->openDroppedFiles({QUrl::fromLocalFile(data_.path() + "/notes.txt"), QUrl::fromLocalFile(plan)});
  auto& alerts = Alerts::instance();
  // notes.txt is neither created nor asked about; the plan is picked out by its kind although it
  // comes second in the list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.showing(); }, 2000));
  EXPECT_EQ(alerts.title(), "Import \"Week\"?");
  EXPECT_EQ(alerts.message(), "1 block will be added to your session plans. Nothing else in your journal changes.");
  // Button 1 is the one that imports. Nothing is written before this press, as the question would
  // otherwise be pointless.
  alerts.press(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->navigator().currentName() == "SessionPlan"; }, 2000));
  const auto rows = store->practiceDatabase()->getAllSync("SELECT name FROM session_plans WHERE deleted_at IS NULL");
  // Exactly one row: the import must run once for one press, and the name must come from inside
  // the file.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["name"], "Week");
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

TEST_F(RootPage, APhoneLandscapeWindowSizesTheTunerFromTheWindowAndTheHeaderCarriesTunerAndMetronome) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* layout = find("screen:root")->property("layout").value<QObject*>();
  QObject* app = find("screen:root")->property("app").value<QObject*>();
  QObject* nav = app->property("navigator").value<QObject*>();
  QObject* transport = app->property("transport").value<QObject*>();
  QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, "Scores"), Q_ARG(QVariantMap, {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:header")->property("visible").toBool(); }, 2000));
  // On the desktop the sidebar already offers the tuner and the metronome, so the header's pair of
  // buttons stays hidden although the header itself is visible.
  EXPECT_FALSE(find("view:tuner-metro-fabs")->property("visible").toBool()) << "not in the desktop layout";
  window_->view()->resize(760, 390);  // the smallest landscape window
  ASSERT_TRUE(QTest::qWaitFor([&] { return layout->property("landscape").toBool(); }, 3000));
  // The same header now carries the two buttons, as there is no sidebar in this form.
  EXPECT_TRUE(find("view:tuner-metro-fabs")->property("visible").toBool());

  QMetaObject::invokeMethod(find("tap:tuner"), "press");
  EXPECT_EQ(nav->property("currentName").toString(), "Tuner");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:tuner-strobe-landscape") != nullptr; }, 2000));
  EXPECT_EQ(find("view:tuner-strobe-landscape")->property("size").toDouble(), 210);  // 390 - 180
  EXPECT_EQ(find("view:tuner-meter-landscape")->property("width").toDouble(), 308);  // 760 / 2 - 72

  QObject* fab = find("tap:metronome");
  ASSERT_NE(fab, nullptr);
  // The label prints the tempo without trailing zeros, just as QString::number does: a whole tempo
  // shows no decimal point, and 95.5 further down shows one digit.
  EXPECT_EQ(find("label:metronome-fab-bpm")->property("text").toString(),
            QString::number(transport->property("bpm").toDouble()));
  QMetaObject::invokeMethod(fab, "press");
  ASSERT_TRUE(QTest::qWaitFor([&] { return transport->property("running").toBool(); }, 2000));
  // The same button starts and stops. It is brought back to rest before the long press, which
  // opens the keypad instead of toggling.
  QMetaObject::invokeMethod(fab, "press");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !transport->property("running").toBool(); }, 2000));
  QMetaObject::invokeMethod(fab, "longPress");
  QObject* keypad = find("sheet:metronome-fab-keypad");
  ASSERT_TRUE(keypad->property("visible").toBool());
  // The comma is read as a decimal point, and 95.46 comes out as 95.5, so a typed tempo is rounded
  // before it is used.
  QMetaObject::invokeMethod(keypad, "submit", Q_ARG(QString, "95,46"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return transport->property("bpm").toDouble() == 95.5; }, 2000));
  EXPECT_FALSE(keypad->property("visible").toBool());
  EXPECT_EQ(find("label:metronome-fab-bpm")->property("text").toString(), "95.5");
  QMetaObject::invokeMethod(fab, "longPress");
  QMetaObject::invokeMethod(keypad, "submit", Q_ARG(QString, "999"));
  // A tempo that is too high is accepted and cut to the upper limit: 999 becomes 280.
  ASSERT_TRUE(QTest::qWaitFor([&] { return transport->property("bpm").toDouble() == 280; }, 2000));
}

// The header's title keeps clear of the tuner and metronome buttons, and a screen that heads its
// page with its own title does not get it a second time in the header.
TEST_F(RootPage, TheHeaderTitleFitsBesideItsButtonsAndIsNeverShownTwice) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* layout = find("screen:root")->property("layout").value<QObject*>();
  QObject* app = find("screen:root")->property("app").value<QObject*>();
  QObject* nav = app->property("navigator").value<QObject*>();
  window_->view()->resize(390, 760);
  ASSERT_TRUE(QTest::qWaitFor([&] { return layout->property("phoneWindow").toBool(); }, 3000));
  // Gives an item's rectangle in scene coordinates, so that the title and the buttons can be
  // compared although they sit in different parents.
  auto rect = [](QObject* o) {
    auto* item = qobject_cast<QQuickItem*>(o);
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  };
  QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, "Scores"), Q_ARG(QVariantMap, {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:tuner-metro-fabs")->property("visible").toBool(); }, 2000));
  // The header's label stays the same object from screen to screen, so one lookup serves all the
  // navigations below.
  QObject* title = find("label:screen-title");
  EXPECT_TRUE(title->property("visible").toBool());
  EXPECT_FALSE(rect(title).intersects(rect(find("view:tuner-metro-fabs"))));
  // These screens head their own page. The header has to hide its title there while keeping the
  // two buttons.
  for (const char* route : {"Settings", "Tuner", "GrooveEditor"}) {
    QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, route), Q_ARG(QVariantMap, {}));
    QTest::qWait(50);
    EXPECT_FALSE(title->property("visible").toBool()) << route << ": the screen's page carries the title";
    EXPECT_TRUE(find("view:tuner-metro-fabs")->property("visible").toBool()) << route;
  }
  // A long title is cut short before the buttons rather than running under them.
  QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, "Projects"), Q_ARG(QVariantMap, {}));
  // Gives the new title time to be laid out. Its rectangle right after the call could still be
  // that of the previous screen.
  QTest::qWait(50);
  EXPECT_FALSE(rect(title).intersects(rect(find("view:tuner-metro-fabs"))));
  EXPECT_FALSE(rect(title).intersects(rect(find("tap:back"))));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The shell's file dialog as the test steers it: answers the path set for each operation.
class SteeredDialog final : public appframework::Plugin {
 public:
  // Sent back as the reply to the next open or save, so it is set before each request. The tests
  // use a path, a list of paths, an object with a path, and null for a cancelled dialog.
  Json answer;
  bool keepSuggested = false;  // the user keeps the suggested name and presses Save
  // Each request as it arrived, in order, so that a test can check what the user would have been
  // offered.
  std::vector<Json> asked;
  std::string name() const override { return "dialog"; }
  bool handle(appframework::App&, const std::string& op, const appframework::Request& r, const appframework::Grant&,
              const appframework::Caller&, appframework::Responder respond) override {
    // Returning false leaves any other operation unhandled by this plugin.
    if (op != "open" && op != "save") return false;
    // The options may be absent from a request. They are then recorded as null, so the list keeps
    // one entry for each dialog.
    const Json* options = args::optional(r, "options");
    asked.push_back(Json{{"op", op}, {"options", options ? *options : Json()}});
    // With keepSuggested the reply is the defaultPath of the request just recorded, as if the user
    // had pressed Save without typing. A request that suggests no path is answered with null.
    respond(appframework::Reply::json(keepSuggested ? asked.back()["options"].value("defaultPath", Json()) : answer));
    return true;
  }
};

TEST_F(RootPage, PlansAreSharedAndPickedThroughTheShellsFileDialog) {
  auto dialog = std::make_unique<SteeredDialog>();
  // The app takes over the plugin below. This plain pointer keeps steering it and is valid as long
  // as the app is.
  SteeredDialog* steered = dialog.get();
  app_->addPlugin(std::move(dialog));
  auto host = foundation::shellFiles(&window_->channel());
  QTemporaryDir elsewhere;  // outside the folders permitted from the start
  const QString path = elsewhere.path() + "/week.tqplan";

  journal::PlanExport plan;
  plan.name = "Week";
  plan.blocks = {Json{{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"minutes", 10}}};
  steered->answer = path.toStdString();
  std::optional<journal::PlanShareResult> shared;
  journal::exportSessionPlan(host.get(), plan, [&](journal::PlanShareResult r) { shared = r; });
  // The answer comes back through the channel, so the result is waited for. An empty optional
  // means that the callback has not run yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shared.has_value(); }, 2000));
  EXPECT_TRUE(shared->shared) << shared->message.toStdString();
  ASSERT_EQ(steered->asked.size(), 1u);
  EXPECT_EQ(steered->asked[0]["op"], "save");
  EXPECT_EQ(steered->asked[0]["options"]["title"], "Share session plan");
  // The suggested name is the plan's name with the file extension added; no folder is put in
  // front, since none was set here.
  EXPECT_EQ(steered->asked[0]["options"]["defaultPath"], "Week.tqplan");
  EXPECT_EQ(steered->asked[0]["options"]["filters"][0]["extensions"][0], "tqplan");
  // Choosing a file in the dialog grants that file alone. A neighbour in the same folder must
  // still be refused, or one pick would open the whole folder.
  EXPECT_FALSE(host->writeTextFile(elsewhere.path() + "/other.txt", "x").ok()) << "only the chosen file was granted";

  // An open dialog answers with a list of paths, where the save dialog above gave a single one.
  // The file read back is the one exported a moment ago.
  steered->answer = Json::array({path.toStdString()});
  std::optional<journal::PlanFileRead> read;
  journal::pickPlanFile(host.get(), [&](journal::PlanFileRead r) { read = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 2000));
  ASSERT_TRUE(read->ok);
  EXPECT_EQ(read->file["plan"]["name"], "Week");
  EXPECT_EQ(steered->asked[1]["op"], "open");

  steered->answer = nullptr;  // cancelled
  read.reset();
  journal::pickPlanFile(host.get(), [&](journal::PlanFileRead r) { read = r; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 2000));
  // Cancelling is reported as a reason of its own through the same callback, so the caller is not
  // left waiting and can tell it from a broken file.
  EXPECT_EQ(journal::planFileErrorName(read->reason), "canceled");

  // A folder answered as an object with its path: that folder may then be written, its sibling not.
  QTemporaryDir parent;
  const QString chosen = parent.path() + "/backups";
  ASSERT_TRUE(QDir().mkpath(chosen));
  steered->answer = Json{{"path", chosen.toStdString()}};
  // Two layers with different meanings: the outer one is filled once the callback has run, the
  // inner one only if the user chose something.
  std::optional<std::optional<QStringList>> picked;
  foundation::DialogOptions folder;
  folder.directory = true;
  host->openDialog(folder, [&](std::optional<QStringList> paths) { picked = paths; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 2000));
  ASSERT_TRUE(picked->has_value());
  EXPECT_EQ(**picked, QStringList{chosen});
  // Index 3 is the fourth dialog of this test, after the save, the open and the cancelled open.
  EXPECT_FALSE(steered->asked[3]["options"].contains("filters")) << "no filter list when the dialog has none";
  EXPECT_TRUE(host->writeTextFile(chosen + "/a.json", "{}").ok());
  // The parent was not chosen, only the folder inside it, so the grant must reach down from that
  // folder and not up.
  EXPECT_FALSE(host->writeTextFile(parent.path() + "/b.json", "{}").ok());
}

// Every export through the shell's save dialog: kept under its suggested name it lands in the export
// folder; where that folder cannot be written, the export says so.
TEST_F(RootPage, EveryExportSavesUnderItsSuggestedNameInTheExportFolderOrSaysWhyNot) {
  auto dialog = std::make_unique<SteeredDialog>();
  SteeredDialog* kept = dialog.get();
  kept->keepSuggested = true;
  app_->addPlugin(std::move(dialog));
  auto host = foundation::shellFiles(&window_->channel());
  QTemporaryDir exports;
  QString exportFolder = exports.path();
  // The folder is asked for at each save through this function, which reads the local by
  // reference. Changing exportFolder later therefore redirects the next exports without another
  // call.
  host->setSaveFolder([&] { return std::optional<QString>(exportFolder); });

  // The fixture's clock is set to 24 March 2026, and the same month is exported below, which gives
  // the "2026-03" in the expected file names.
  db::testing::TestDatabase fixture{"exports", QDateTime(QDate(2026, 3, 24), QTime(10, 0)).toMSecsSinceEpoch()};
  teaching::TeachingData data(*fixture.repo);
  teaching::TeachingActions actions(&data, nullptr);
  actions.setFiles(host.get());
  const std::string ben = data.createStudent({.firstName = "Ben", .lastName = "Okafor"});
  const double day = double(QDateTime(QDate(2026, 3, 24), QTime(0, 0)).toMSecsSinceEpoch());

  struct Outcome {
    // For these three an empty optional means not answered yet, an empty string means success, and
    // anything else is the error text.
    std::optional<QString> csv, summary, student;
    std::optional<journal::PlanShareResult> plan;
  };
  auto exportAll = [&] {
    // Shared with the handlers below, so a late answer after a timed-out wait still has something
    // valid to write to.
    auto out = std::make_shared<Outcome>();
    // Each connection ends after its first signal. With lasting ones the second round would also
    // overwrite the outcome of the first.
    QObject::connect(&actions, &teaching::TeachingActions::csvExported, &actions, [out](const QString& e) { out->csv = e; }, Qt::SingleShotConnection);
    QObject::connect(&actions, &teaching::TeachingActions::summaryExported, &actions, [out](const QString& e) { out->summary = e; }, Qt::SingleShotConnection);
    QObject::connect(&actions, &teaching::TeachingActions::studentDataExported, &actions, [out](const QString& e) { out->student = e; }, Qt::SingleShotConnection);
    journal::PlanExport plan;
    plan.name = "Week";
    plan.blocks = {Json{{"kind", "warmup"}, {"label", "Warm up"}, {"note", nullptr}, {"minutes", 10}}};
    journal::exportSessionPlan(host.get(), plan, [out](journal::PlanShareResult r) { out->plan = r; });
    actions.exportMonthCsv(day, false);
    actions.shareMonthSummary(day);
    actions.exportStudentData(QString::fromStdString(ben));
    // All four exports run at the same time and may finish in any order, so the wait is for the
    // whole set. A missing one fails here, and the checks on the returned outcome then show which.
    EXPECT_TRUE(QTest::qWaitFor([&] { return out->csv && out->summary && out->student && out->plan; }, 5000));
    return out;
  };

  auto saved = exportAll();
  EXPECT_TRUE(saved->plan && saved->plan->shared) << (saved->plan ? saved->plan->message.toStdString() : "");
  EXPECT_EQ(saved->csv.value_or("?"), "");
  EXPECT_EQ(saved->summary.value_or("?"), "");
  EXPECT_EQ(saved->student.value_or("?"), "");
  for (const char* name : {"Week.tqplan", "teaching-2026-03.csv", "teaching-summary-2026-03.txt",
                           "Ben Okafor \u2014 data export.json"})
    EXPECT_TRUE(QFile::exists(exports.path() + "/" + QString::fromUtf8(name))) << name;
  for (const Json& asked : kept->asked) {
    const std::string path = asked["options"].value("defaultPath", std::string());
    // Finding the folder at position 0 means that the path begins with it; the slash keeps a
    // folder with a longer but similar name from matching.
    EXPECT_EQ(path.rfind(exports.path().toStdString() + "/", 0), 0u) << path;
  }

  // A folder nothing may be written in, whoever runs the program.
  exportFolder = "/proc";
  auto refused = exportAll();
  // The plan export reports a failure by a reason, the three teaching exports by a text that names
  // the path, so the two kinds are checked differently.
  EXPECT_TRUE(refused->plan && !refused->plan->shared && refused->plan->reason == "failed");
  for (const auto& error : {refused->csv, refused->summary, refused->student}) {
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->startsWith("cannot write /proc/")) << error->toStdString();
  }
}

TEST(ShellFiles, WithoutAChannelTheDialogsAreThisProcesssOwn) {
  tq::test_support::qtApp();
  auto host = foundation::shellFiles(nullptr);
  std::optional<std::optional<QStringList>> picked;
  host->openDialog({}, [&](std::optional<QStringList> paths) { picked = paths; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 2000));
  // The callback has run, which is the outer value, but without a choice, which is the inner one.
  EXPECT_FALSE(picked->has_value()) << "the local dialog answers cancelled";
  std::optional<bool> saved;
  host->saveDialog({}, [&](Result<std::optional<QString>> r) { saved = r.ok(); });
  // There is no wait in between: without a channel the save dialog answers within the call, and
  // with a failure rather than a cancelled choice.
  EXPECT_EQ(saved, std::optional<bool>(false)) << "no save dialog without the shell";
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The Settings screen in the running page: its rows carry their identifiers and drive the stores.
TEST_F(RootPage, TheSettingsScreenDrivesTheMetronomeRecordAndTheSettings) {
  ASSERT_TRUE(webview::localStorage().set("tq.splashSeen", "1").ok());
  ASSERT_TRUE(webview::localStorage().set("tq_hasOnboarded", "1").ok());
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  window_->channel().deliver("ui-command", "settings");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:settings") != nullptr; }, 3000));
  QObject* transport = find("screen:root")->property("app").value<QObject*>()->property("transport").value<QObject*>();
  ASSERT_NE(transport, nullptr);
  // The property hands out a copy of the record, so it is fetched anew for every check; a map kept
  // from before would not show the change.
  auto record = [&] { return transport->property("metronome").toMap(); };
  for (const char* id : {"tap:metronome-sound", "tap:audio-input", "tap:version", "chip:back-up", "chip:restore",
                         "chip:view-shortcuts", "tap:open-source-licenses", "toggle:count-in"})
    EXPECT_NE(find(id), nullptr) << id;
  // Nothing is stored in this fresh folder, so the row shows the default sound.
  EXPECT_EQ(find("tap:metronome-sound-value")->property("text").toString(), "Click");

  QMetaObject::invokeMethod(find("toggle:count-in"), "valueChange", Q_ARG(bool, true));
  EXPECT_TRUE(record().value("countIn").toBool());
  QObject* sticks = find("tap:sticks");
  ASSERT_NE(sticks, nullptr);
  // The row exists all the time and is only hidden while count-in is off, which is why it is found
  // first and its visibility is waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sticks->property("visible").toBool(); }, 1000)) << "shown while count-in is on";
  QMetaObject::invokeMethod(sticks, "press");
  EXPECT_EQ(record().value("countInMode").toString(), "sticks");

  QMetaObject::invokeMethod(find("tap:metronome-sound"), "press");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("tap:wood") != nullptr; }, 1000));
  QMetaObject::invokeMethod(find("tap:wood"), "press");
  EXPECT_EQ(record().value("soundId").toString(), "wood");
  // The choice must reach both the transport's record, as the identifier "wood", and the row's
  // text, as its readable name.
  EXPECT_EQ(find("tap:metronome-sound-value")->property("text").toString(), "Wood");

  // "Upload your sample" stops the preview, closes the sheet and opens the click sampler.
  QObject* settingsScreen = find("screen:settings");
  QObject* model = settingsScreen->property("model").value<QObject*>();
  // Nobody has opted out of usage statistics here, so the switch starts on.
  EXPECT_TRUE(model->property("analyticsEnabled").toBool());
  // A machine without the ALSA sequencer is told that this is why no MIDI keyboard plays.
  if (!QFile::exists("/dev/snd/seq")) {
    QObject* connect = find("chip:connect");
    ASSERT_NE(connect, nullptr);
    QMetaObject::invokeMethod(connect, "press");
    QObject* hint = find("hint:midi-unavailable");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint->property("visible").toBool(); }, 2000));
    EXPECT_TRUE(hint->property("text").toString().contains("/dev/snd/seq")) << hint->property("text").toString().toStdString();
  }
  QMetaObject::invokeMethod(find("tap:sound-preview"), "press");
  // Makes sure that the preview is running, otherwise the check after the next press would pass
  // without anything having been stopped.
  EXPECT_TRUE(model->property("previewing").toBool());
  QMetaObject::invokeMethod(find("tap:upload-sample"), "press");
  EXPECT_FALSE(model->property("previewing").toBool());
  EXPECT_FALSE(settingsScreen->property("soundSheet").toBool());
  QObject* nav = find("screen:root")->property("app").value<QObject*>()->property("navigator").value<QObject*>();
  ASSERT_NE(nav, nullptr);
  // The route changes within the press, but its screen is built afterwards, hence the wait that
  // follows.
  EXPECT_EQ(nav->property("currentName").toString(), "ClickSample");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:click-sample") != nullptr; }, 2000));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The screens that record reach the take recorder, the saved-take store and the take records from
// QML through `app`; without an audio module a start answers false with its reason.
TEST_F(RootPage, QmlReachesTheTakeRecorderTheSavedTakeAndTheTakes) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* root = find("screen:root");
  // Evaluates an expression in the root screen's own context, so `app` means what it means to the
  // screens. A script error fails the test with the expression in the message.
  auto eval = [&](const QString& js) {
    QQmlExpression e(qmlContext(root), root, js);
    const QVariant v = e.evaluate();
    EXPECT_FALSE(e.hasError()) << js.toStdString() << ": " << e.error().toString().toStdString();
    return v;
  };

  recording::Recorder* engineRecorder = recording::wrappedRecorder();
  // The wrapped recorder is process-wide. It is taken away to act as a machine without an audio
  // module, and the saved pointer is put back below once the recorder part is done.
  recording::setWrappedRecorder(nullptr);
  auto* recorder = eval("app.takeRecorder").value<QObject*>();
  ASSERT_NE(recorder, nullptr);
  QSignalSpy started(recorder, SIGNAL(started(bool, QString)));
  QSignalSpy saved(recorder, SIGNAL(saved(QVariant)));
  eval("app.takeRecorder.start({recovery: {takeName: 'Scales'}})");
  // The signal may already have come during the call, and wait() only notices new ones, so the
  // count is looked at first. The same holds for the saved signal below.
  ASSERT_TRUE(started.count() == 1 || started.wait(2000));
  EXPECT_FALSE(started.at(0).at(0).toBool());
  // A refused start must leave no trace: the recorder is not busy and has no start time, or the
  // screens would show a recording that is not running.
  EXPECT_FALSE(eval("app.takeRecorder.busy").toBool());
  EXPECT_EQ(eval("app.takeRecorder.startedAtMs").toDouble(), 0);
  EXPECT_EQ(eval("app.takes.lastStartFailure()").toString(), "unknown");
  EXPECT_EQ(eval("app.takes.startFailureText(app.takes.lastStartFailure())").toString(),
            QString::fromUtf8("The recording engine could not start. Nothing was recorded \u2014 please try again."));
  EXPECT_TRUE(eval("app.takes.blamesPermission('denied')").toBool());
  eval("app.takeRecorder.stopAndSave()");
  ASSERT_TRUE(saved.count() == 1 || saved.wait(2000));
  // stopAndSave answers even when there is nothing to save, with null, so a screen that waits for
  // the signal is not left hanging.
  EXPECT_TRUE(saved.at(0).at(0).isNull()) << "nothing was recording";
  recording::setWrappedRecorder(engineRecorder);

  QSignalSpy changed(eval("app.takes").value<QObject*>(), SIGNAL(takesChanged()));
  const QString id = eval("app.takes.logTake({uri: 'opfs://Documents/recordings/take-1770000000000.webm', durationSec: 2.5,"
                          " latencyMs: 12, takeName: 'Scales', bpm: 99.6, withClick: true, accompaniment: 'click'})")
                         .toString();
  ASSERT_FALSE(id.isEmpty());
  EXPECT_TRUE(eval("app.takes.logTake({durationSec: 1})").toString().isEmpty()) << "a take names its file";
  EXPECT_EQ(eval("app.takes.takes()[0].takeName").toString(), "Scales");
  EXPECT_EQ(eval("app.takes.takes()[0].durationSec").toDouble(), 2.5);
  EXPECT_FALSE(eval("app.takes.rename('" + id + "', '   ')").toBool()) << "a blank name keeps the old one";
  // The surrounding blanks are trimmed before the name is stored, which is also why a name of
  // blanks only was refused above.
  EXPECT_TRUE(eval("app.takes.rename('" + id + "', ' Arpeggios ')").toBool());
  EXPECT_EQ(eval("app.takes.takes()[0].takeName").toString(), "Arpeggios");
  const QString piece = eval("app.takes.createSong('" + id + "', ' Etude ')").toString();
  ASSERT_FALSE(piece.isEmpty());
  // createSong does two things: it makes the piece, and it ties the take to it.
  EXPECT_EQ(eval("app.takes.takes()[0].pieceId").toString(), piece);
  EXPECT_EQ(eval("app.takes.songs().filter(s => s.id === '" + piece + "')[0].title").toString(), "Etude");
  eval("app.takes.pickSong('" + id + "', null)");
  EXPECT_TRUE(eval("app.takes.takes()[0].pieceId").isNull());

  // The saved-take store holds only the announcement of the latest take, separate from the
  // records: renaming it here does not go through app.takes.
  eval("app.savedTake.announce({id: '" + id + "', uri: 'x', name: 'Arpeggios', durationSec: 2.5})");
  EXPECT_EQ(eval("app.savedTake.take.name").toString(), "Arpeggios");
  eval("app.savedTake.setName('Etude take')");
  EXPECT_EQ(eval("app.savedTake.take.name").toString(), "Etude take");
  eval("app.savedTake.clear()");
  EXPECT_TRUE(eval("app.savedTake.take").isNull());

  eval("app.takes.discard('" + id + "', 'opfs://Documents/recordings/take-1770000000000.webm')");
  EXPECT_EQ(eval("app.takes.takes().length").toInt(), 0);
  // The two refused calls, a take without a file and a blank name, raise no signal, so they do not
  // add to the count.
  EXPECT_EQ(changed.count(), 5);  // logged, renamed, song made, song dropped, discarded
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// A hidden window asks a take in progress for its slice, so the partial file holds what was played.
TEST_F(RootPage, HidingTheWindowWritesTheSliceInProgressOfATake) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  recording::Recorder* engineRecorder = recording::wrappedRecorder();
  // A recorder of the test's own, fed by hand, takes the place of the app's, so no sound card is
  // involved and the amount of audio is known.
  recording::testing::RecorderRig rig("ui-hidden-take");
  recording::setWrappedRecorder(rig.recorder.get());
  const std::string path = "opfs://Documents/recordings/take-1770000000000.wav";
  ASSERT_TRUE(rig.start(path));
  rig.play(recording::testing::tones({440}, 48000, 48000));
  // Makes sure that nothing was written yet, so the chunk found after hiding the window must come
  // from the hide.
  EXPECT_TRUE(rig.recorder->partialChunkSizes().empty()) << "a second is less than a slice";
  window_->view()->hide();
  // The slice is written in the background, so its size can be compared only after the writes are
  // done.
  ASSERT_TRUE(rig.recorder->waitForWrites(10000));
  EXPECT_EQ(rig.recorder->partialChunkSizes().size(), 1u);
  // The partial file must hold that one slice and nothing else, byte for byte in length. This is
  // what a start after a crash would find.
  EXPECT_EQ(std::filesystem::file_size(rig.host(path + ".partial")), rig.recorder->partialChunkSizes()[0]);
  window_->view()->show();
  ASSERT_TRUE(rig.stop().has_value());
  // The rig's recorder dies with this test. The app's own is put back first, so that the
  // process-wide pointer is not left aimed at it.
  recording::setWrappedRecorder(engineRecorder);
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The piano follows the window: the desktop form, the phone form, and phone landscape, where the
// navigator's header gives way to the screen's own close button.
TEST_F(RootPage, ThePianoTakesTheFormOfTheWindowItIsShownIn) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* layout = find("screen:root")->property("layout").value<QObject*>();
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  ASSERT_TRUE(QTest::qWaitFor([&] { return app->navigator().isReady(); }, 2000));
  app->navigator().navigate("Piano");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("screen:piano") != nullptr; }, 2000));
  // True only if the item exists and is visible together with all its parents. A name that is not
  // in the scene counts as not shown.
  auto shown = [&](const char* name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    return item && item->isVisible();
  };
  EXPECT_TRUE(shown("seg:grand"));
  // The window starts at desktop size, where the program choice is offered and the staff takes its
  // grand form.
  EXPECT_TRUE(find("view:piano-staff")->property("grand").toBool());

  window_->view()->resize(390, 760);
  ASSERT_TRUE(QTest::qWaitFor([&] { return layout->property("mode").toString() == "phone"; }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("seg:grand"); }, 2000)) << "no program choice in a phone window";
  EXPECT_FALSE(find("view:piano-staff")->property("grand").toBool());
  EXPECT_TRUE(shown("view:piano-staff"));
  EXPECT_FALSE(shown("tap:close"));
  EXPECT_TRUE(shown("view:header"));

  // Width and height are swapped, so only the orientation differs from the step before. The low
  // window then gives up the header and the staff.
  window_->view()->resize(760, 390);
  ASSERT_TRUE(QTest::qWaitFor([&] { return layout->property("landscape").toBool(); }, 3000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("tap:close"); }, 2000));
  EXPECT_FALSE(shown("view:header"));
  EXPECT_FALSE(shown("view:piano-staff"));
  QMetaObject::invokeMethod(find("tap:close"), "press");
  // With the header gone, the close button is the way back, so it must do what the header's back
  // button does.
  EXPECT_EQ(app->navigator().currentName(), "Home");
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// Lets the window lay out and draw what just changed, as it would before a user could click it.
void drawn(QQuickWindow* window) {
  // The spy has to exist before the frame is asked for, or a quick frame could pass unseen. The
  // update asks for one even if nothing changed, so the wait cannot hang on a window at rest.
  QSignalSpy frame(window, &QQuickWindow::frameSwapped);
  window->update();
  EXPECT_TRUE(frame.wait(2000));
}

QPoint sceneCentre(QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  // A missing item gives a point outside the window, so the click that follows hits nothing and
  // the test's own check fails.
  return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint(-1, -1);
}

// Raised while a sheet is open, an alert and a toast lie above it: the mouse and Escape reach them,
// not the sheet beneath.
TEST_F(RootPage, AlertsAndToastsRaisedOverASheetShowAboveIt) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  auto* view = window_->view();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  app->setShortcutsOpen(true);
  // The sheet has to be fully up before the alert is raised, as the order of opening is what this
  // test is about.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("sheet:shortcuts")->property("shown").toBool(); }, 2000));

  auto& alerts = Alerts::instance();
  int pressed = 0;
  alerts.alert({.title = "Delete this click?", .buttons = {{.text = "Cancel", .style = ButtonStyle::cancel},
                                                          {.text = "Delete", .onPress = [&] { ++pressed; }}}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.showing(); }, 1000));
  // The button's position is valid only after a layout pass, so a frame is drawn before the scene
  // is asked where to click.
  drawn(view);
  QTest::mouseClick(view, Qt::LeftButton, {}, sceneCentre(find("btn:alert-1")));
  EXPECT_EQ(pressed, 1) << "the alert's button took the press";
  EXPECT_FALSE(alerts.showing());
  // The click must not have gone through to the sheet, where a press on the backdrop would have
  // closed it.
  EXPECT_TRUE(app->shortcutsOpen());

  // An alert without buttons gets a single OK, so Escape has something to answer with.
  alerts.alert({.title = "Again"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.showing(); }, 1000));
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(alerts.showing()) << "Escape answers the alert first";
  EXPECT_TRUE(app->shortcutsOpen());

  Toasts::instance().showToast(Toast{.title = "Backup saved"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:toast")->property("visible").toBool(); }, 1000));
  drawn(view);
  QTest::mouseClick(view, Qt::LeftButton, {}, sceneCentre(find("tap:dismiss")));
  EXPECT_FALSE(Toasts::instance().showing()) << "the toast's close button took the press";
  EXPECT_TRUE(app->shortcutsOpen()) << "the sheet's backdrop did not";
  // With the alert and the toast gone, Escape reaches the sheet itself. This shows that the sheet
  // could have closed on the earlier key and was only shielded.
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(app->shortcutsOpen());
}

// A custom click's row in the sound sheet has its "More" button: it opens the click's menu, whose
// "Rename" asks for the name; once answered, the window's keys work again.
TEST_F(RootPage, ACustomClickHasAMoreButtonAndRenamingItLeavesTheShortcutsWorking) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* app = qobject_cast<Interface*>(find("screen:root")->property("app").value<QObject*>());
  auto* store = qobject_cast<RootStore*>(find("screen:root")->property("store").value<QObject*>());
  db::Repository repo(*store->practiceDatabase());
  // Written through a repository on the page's own database, and before the Settings screen is
  // opened, so that the sheet finds the click when it builds its list.
  const std::string id = repo.createClickSample({.name = QStringLiteral("Rim"), .fileName = "click-1.wav",
                                             .filePath = "opfs://Documents/clicks/click-1.wav"});
  auto* view = window_->view();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  window_->channel().deliver("ui-command", "settings");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("tap:metronome-sound") != nullptr; }, 3000));
  QMetaObject::invokeMethod(find("tap:metronome-sound"), "press");
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("tap:more-rim") != nullptr; }, 2000));
  auto* more = qobject_cast<QQuickItem*>(find("tap:more-rim"));
  // A row's button can be in the scene before it has a size. 24 pixels is the least that is
  // accepted in either direction.
  ASSERT_TRUE(QTest::qWaitFor([&] { return more->isVisible() && more->width() >= 24; }, 1000))
      << "drawn and wide enough to press: " << more->width();
  EXPECT_GE(more->height(), 24);

  drawn(view);
  QTest::mouseClick(view, Qt::LeftButton, {}, sceneCentre(more));
  auto& alerts = Alerts::instance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.showing(); }, 1000));
  EXPECT_EQ(alerts.title(), "Rim");
  drawn(view);
  QTest::mouseClick(view, Qt::LeftButton, {}, sceneCentre(find("btn:alert-0")));  // Rename
  ASSERT_TRUE(QTest::qWaitFor([&] { return kit::Overlays::instance().promptShown(); }, 1000));
  // Keys go to whatever has the focus, so typing before the prompt's field has it would lose
  // letters or trigger shortcuts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->activeFocusItem() == find("input:prompt"); }, 1000));
  for (char c : std::string("Side stick")) QTest::keyClick(view, c);
  QTest::keyClick(view, Qt::Key_Return);
  // Looked up by the identifier, so it is the same click under a new name and not a second one.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto rows = store->practiceDatabase()->getAllSync("SELECT name FROM click_samples WHERE id = '" + id + "'");
    return rows.size() == 1 && rows[0]["name"] == "Side stick";
  }, 2000));

  // The sheet is still open behind the prompt. It is closed first, so that the keys below test
  // only whether the prompt has let go of the keyboard.
  find("screen:settings")->setProperty("soundSheet", false);
  QTest::keyClick(view, Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(app->navigator().currentName(), "Tuner") << "the answered prompt gave the keyboard back";
  QObject* transport = app->property("transport").value<QObject*>();
  // Started and stopped by real key presses, as a claim on the keyboard that was left behind would
  // swallow them while everything else looked right.
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_TRUE(transport->property("running").toBool());
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_FALSE(transport->property("running").toBool());
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The sidebar pane's round buttons keep their size after the sidebar went away and came back.
TEST_F(RootPage, TheMetronomePanesButtonsKeepTheirCirclesAfterTheSidebarComesBack) {
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  auto* layout = find("screen:root")->property("layout").value<QObject*>();
  auto size = [&](const char* name) {
    auto* item = qobject_cast<QQuickItem*>(find(name));
    return item ? item->size() : QSizeF();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("tap:slower") != nullptr; }, 2000));
  // The size is checked once before the change too, so a failure further down can be put down to
  // the return of the sidebar.
  EXPECT_EQ(size("tap:slower"), QSizeF(34, 34));
  // Narrow enough to drop the sidebar, and the way back restores the starting size of 1280 by 800,
  // so the same sizes must come out again.
  window_->view()->resize(400, 760);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !layout->property("sidebarShown").toBool(); }, 3000));
  window_->view()->resize(1280, 800);
  ASSERT_TRUE(QTest::qWaitFor([&] { return layout->property("sidebarShown").toBool(); }, 3000));
  // One turn of the event loop, so that the returned pane is laid out before it is measured.
  QTest::qWait(0);
  for (const char* name : {"tap:slower", "tap:faster"}) EXPECT_EQ(size(name), QSizeF(34, 34)) << name;
  EXPECT_EQ(size("tap:start-metronome"), QSizeF(44, 44));
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The frame loops and animations that run, named by the item they sit in.
void collectRunning(QObject* at, std::vector<std::string>& out, QSet<QObject*>& seen) {
  // An item can be reached both as a child object and as a visual child. Without this set it would
  // be visited again along every path and reported more than once.
  if (seen.contains(at)) return;
  seen.insert(at);
  // The two classes are private to Qt Quick, so they are recognised by name. The whole chain of
  // base classes is walked because a concrete animation only has the abstract one somewhere above
  // it.
  for (const QMetaObject* m = at->metaObject(); m; m = m->superClass()) {
    const std::string_view name = m->className();
    if (name == "QQuickFrameAnimation" || name == "QQuickAbstractAnimation") {
      if (at->property("running").toBool()) {
        // Animations seldom carry a name, so the nearest named object above one is reported, or
        // "?" if there is none.
        QObject* owner = at->parent();
        while (owner && owner->objectName().isEmpty()) owner = owner->parent();
        out.push_back(std::string(at->metaObject()->className()) + " in " +
                      (owner ? owner->objectName().toStdString() : std::string("?")));
      }
      // One match settles this object; going on up the chain could list it a second time.
      break;
    }
  }
  for (QObject* c : at->children()) collectRunning(c, out, seen);
  // The visual tree is followed as well, since an item's visual parent need not be its owner and
  // the child objects alone would miss some.
  if (auto* item = qobject_cast<QQuickItem*>(at))
    for (QQuickItem* c : item->childItems()) collectRunning(c, out, seen);
}

std::vector<std::string> runningAnimations(QObject* root) {
  std::vector<std::string> out;
  QSet<QObject*> seen;
  collectRunning(root, out, seen);
  return out;
}

// A screen at rest draws no frame: after what opening it set moving has ended, every built section
// (and the home screen in the phone layout, whose tuner strip holds a meter) swaps no frame while
// nothing happens. Software rendering pays for each frame with the audio thread's processor time.
TEST_F(RootPage, EveryScreenComesToRestAndThenDrawsNoFrame) {
  markReturningUser();
  window_->loadPage();
  QQuickView* view = window_->view();
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* nav = find("screen:root")->property("app").value<QObject*>()->property("navigator").value<QObject*>();
  // Counts every frame the window puts on screen. The checks below compare two readings and do not
  // care about the total.
  int swapped = 0;
  QObject::connect(view, &QQuickWindow::frameSwapped, view, [&] { ++swapped; });
  // Turns of the event loop without a frame, counted from the last one; the bound only ends a hang.
  auto restsFor = [&](int quietTurns) {
    // Each turn lasts 50 ms. A frame sets the count back to zero, so 8 quiet turns mean 400 ms
    // without a break, and 400 turns end the loop after about 20 seconds.
    int quiet = 0;
    for (int turn = 0; turn < 400 && quiet < quietTurns; ++turn) {
      const int before = swapped;
      QTest::qWait(50);
      quiet = swapped == before ? quiet + 1 : 0;
    }
    return quiet >= quietTurns;
  };
  struct Place {
    QString route;
    QSize size;
  };
  std::vector<Place> places;
  // The sections come from the app's own table, so a section added there is covered without
  // touching this test.
  for (const SectionRoute& s : SECTION_ROUTES()) places.push_back({s.route, {1280, 800}});
  places.push_back({"Home", {390, 760}});
  places.push_back({"Tuner", {760, 390}});
  for (const Place& p : places) {
    view->resize(p.size);
    QMetaObject::invokeMethod(nav, "navigate", Q_ARG(QString, p.route), Q_ARG(QVariantMap, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nav->property("currentName").toString() == p.route; }, 2000)) << p.route.toStdString();
    // Opening a screen may animate, and that is allowed. Only once it has been still for 8 turns
    // does the strict part start.
    EXPECT_TRUE(restsFor(8)) << p.route.toStdString() << " never comes to rest";
    const int before = swapped;
    // Another half second, 10 turns of 50 ms, in which not a single frame is accepted. Slow timers
    // that fire now and then are caught here.
    for (int turn = 0; turn < 10; ++turn) QTest::qWait(50);
    const std::string where = p.route.toStdString() + " at " + std::to_string(p.size.width()) + "x" +
                              std::to_string(p.size.height());
    EXPECT_EQ(swapped, before) << where << " draws at rest";
    // The software renderer draws only what changed, so a loop that redraws the same picture is
    // caught by what runs: on the GL renderer a running animation is a frame every refresh.
    EXPECT_EQ(runningAnimations(view->contentItem()), std::vector<std::string>{}) << where;
  }
}

}  // namespace
}  // namespace tq::ui_app

namespace tq::ui_app {
namespace {

// The studio and the tour reach stem separation from QML through `app.stems` and from C++ through
// the installed client; a split on a host without the stems service ends in the splitter's text.
TEST_F(RootPage, QmlReachesTheStemJobTheStemLibraryAndTheModelState) {
  ASSERT_TRUE(webview::localStorage()
                  .set("tq_stem_songs", R"([{"id":"local-a-1","name":"Blues","stems":["drums","bass","other","vocals"],)"
                                        R"("durationSec":3,"createdAt":1,"sourceKey":"rec-1"}])")
                  .ok());
  markReturningUser();
  window_->loadPage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:root-navigator") != nullptr; }, 5000));
  QObject* root = find("screen:root");
  auto eval = [&](const QString& js) {
    QQmlExpression e(qmlContext(root), root, js);
    const QVariant v = e.evaluate();
    EXPECT_FALSE(e.hasError()) << js.toStdString() << ": " << e.error().toString().toStdString();
    return v;
  };
  auto* app = qobject_cast<Interface*>(root->property("app").value<QObject*>());
  ASSERT_NE(app, nullptr);
  ASSERT_NE(app->stems(), nullptr);
  // C++ code reaches the client through this process-wide pointer, QML through app.stems. Both
  // must be the same object, or the two would see different jobs.
  EXPECT_EQ(stemsplit::stemsClient(), app->stems());
  EXPECT_EQ(eval("app.stems").value<QObject*>(), app->stems());

  EXPECT_TRUE(eval("app.stems.NATIVE_SEPARATION_AVAILABLE").toBool());
  EXPECT_TRUE(eval("app.stems.modelInfoCopy()").isNull());
  EXPECT_EQ(eval("app.stems.job.phase").toString(), "idle");
  EXPECT_EQ(eval("app.stems.library.songs.length").toInt(), 1);
  EXPECT_EQ(eval("app.stems.library.songForSource('rec-1').stems.join(',')").toString(), "drums,bass,other,vocals");
  EXPECT_TRUE(eval("app.stems.library.songForSource('rec-2')").isNull());

  // This page's host has no stems service: the model check finds nothing and the split says so.
  QSignalSpy checked(app->stems(), SIGNAL(modelChecked()));
  eval("app.stems.checkModel()");
  // The answer comes from the host through the event loop, so it is waited for; the spy was set up
  // before the call so as not to miss it.
  ASSERT_TRUE(checked.wait(2000));
  EXPECT_FALSE(eval("app.stems.modelReady").toBool());
  EXPECT_TRUE(eval("app.stems.windowInfo").isNull());
  eval("app.stems.job.startSplit('opfs://Documents/backing/Blues.mp3', 'Blues', 'rec-1', 3)");
  // A failed job goes back to idle and leaves its reason in the error text, so both are read to
  // tell a failure from a job that never ran.
  ASSERT_TRUE(QTest::qWaitFor([&] { return eval("app.stems.job.phase").toString() == "idle"; }, 5000));
  EXPECT_EQ(eval("app.stems.job.error").toString(), "The stem splitter is missing from this build.");
  // The split was asked for with the same source key as the stored song, so a failure that cleared
  // or replaced the old entry would show here.
  EXPECT_EQ(eval("app.stems.library.songs.length").toInt(), 1) << "the earlier split stays";
}

}  // namespace
}  // namespace tq::ui_app
