/*
 * Checks what the desktop remembers between starts and how its screens move. DesktopLayout keeps
 * one JSON record in a KeyValueStore, Navigator holds the stack of routes and writes the current
 * section to that layout, and RouteOrientation requests a screen orientation as the focused route
 * changes. A stored record must be in place before hydrate, and hydrate must come before mount.
 * The later tests cover navigation delayed until a modal closes, the saved master volume, and the
 * text form that names a route to open. Timers are fired by hand, so no test waits.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "fake_timer.h"
#include "tour/tour_store.h"
#include "ui_app/desktop_layout.h"
#include "ui_app/master_volume.h"
#include "ui_app/navigator.h"
#include "webview/key_value_store.h"

namespace tq::ui_app {
namespace {

using testing::FakeTimer;

// Gives each test a store in a temporary folder of its own, so no record is carried from one test
// to the next.
class Storage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto opened = webview::KeyValueStore::open(std::filesystem::path(dir_.path().toStdString()) / "kv.json");
    ASSERT_TRUE(opened.ok());
    kv_ = std::move(*opened);
  }
  // Declared before the store, so the store is destroyed first and the folder is removed after it.
  QTemporaryDir dir_;
  std::unique_ptr<webview::KeyValueStore> kv_;
};

using DesktopLayoutTest = Storage;

TEST_F(DesktopLayoutTest, RestoresOnlyValidFields) {
  struct Case {
    const char* stored;
    QString section;
    std::optional<double> waveH;
    QString panel;
  } cases[] = {
      {R"({"section":"Settings","studioWaveH":120,"studioPanel":"score"})", "Settings", 120.0, "score"},
      {R"({"section":"Score","studioWaveH":0,"studioPanel":"mixer"})", "Home", std::nullopt, ""},
      {R"({"section":3,"studioWaveH":-4})", "Home", std::nullopt, ""},
      {R"({"studioWaveH":"56"})", "Home", std::nullopt, ""},
      {"null", "Home", std::nullopt, ""},
      {"not json", "Home", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kv_->set(DESKTOP_LAYOUT_KEY, c.stored).ok());
    // A new layout for each row, so that values restored by the row before cannot pass for
    // defaults.
    DesktopLayout layout(*kv_);
    layout.hydrate();
    // Ready even after unreadable text: a bad record means defaults and must not hold up the
    // start. A height of 0, a negative one or one given as text is dropped, and "Score", which is
    // a route but no section, falls back to Home.
    EXPECT_TRUE(layout.ready()) << c.stored;
    EXPECT_EQ(layout.section(), c.section) << c.stored;
    EXPECT_EQ(layout.studioWaveH(), c.waveH) << c.stored;
    EXPECT_EQ(layout.studioPanel(), c.panel) << c.stored;
  }
}

TEST_F(DesktopLayoutTest, SavesTheWholeRecordInItsOrderAndDetailsNever) {
  DesktopLayout layout(*kv_);
  layout.hydrate();
  layout.setSplitRatio("scores", 0.4);
  layout.setSection("Scores");
  // The text is compared exactly, so both the order of the fields and the writing of untouched
  // defaults are fixed here.
  EXPECT_EQ(kv_->get(DESKTOP_LAYOUT_KEY),
            std::optional<QString>(R"({"sidebarCollapsed":false,"inspectorVisible":true,"section":"Scores",)"
                                   R"("splitRatios":{"scores":0.4},"masterCollapsed":{},"studioPanel":null,)"
                                   R"("studioPanelScoreId":null,"studioWaveH":null})"));
  // With the record gone, a write by the next call would show as a new one.
  ASSERT_TRUE(kv_->remove(DESKTOP_LAYOUT_KEY).ok());
  layout.setDetail(Detail{"Score", {{"scoreId", "s1"}}});
  EXPECT_FALSE(kv_->get(DESKTOP_LAYOUT_KEY)) << "setDetail alone never rewrites the record";
  layout.setSection("Journal");
  EXPECT_FALSE(layout.detail());
  layout.setSection("Scores");
  ASSERT_TRUE(layout.detail());
  EXPECT_EQ(layout.detail()->route, "Score") << "returning to a section reopens its detail";
  // Once cleared, a detail must not come back when its section is visited again.
  layout.setDetail(std::nullopt);
  layout.setSection("Journal");
  layout.setSection("Scores");
  EXPECT_FALSE(layout.detail());
}

TEST_F(DesktopLayoutTest, PendingSectionRestore) {
  ASSERT_TRUE(kv_->set(DESKTOP_LAYOUT_KEY, R"({"section":"Journal"})").ok());
  DesktopLayout layout(*kv_);
  layout.hydrate();
  // A section is pending only while the layout is wide, the stack is Home alone and the stored
  // section is another one. The next lines break these conditions one at a time.
  EXPECT_EQ(layout.pendingSectionRestore(true, {"Home"}), "Journal");
  EXPECT_EQ(layout.pendingSectionRestore(true, {"Home", "Tuner"}), "");
  EXPECT_EQ(layout.pendingSectionRestore(false, {"Home"}), "");
  layout.setSection("Home");
  EXPECT_EQ(layout.pendingSectionRestore(true, {"Home"}), "");
}

class NavigatorTest : public Storage {
 protected:
  void SetUp() override {
    // The base opens the store, which the layout below is built on.
    Storage::SetUp();
    layout_ = std::make_unique<DesktopLayout>(*kv_);
    orientation_ = std::make_unique<RouteOrientation>([this](Orientation o) { requests_ << orientationName(o); },
                                                      std::make_unique<FakeTimer>(reapply_));
    nav_ = std::make_unique<Navigator>(*layout_, tour_, *orientation_,
                                       [this](const std::string& line) { traces_ << QString::fromStdString(line); });
  }
  // Keeps the order the navigator needs: record, hydrate, mount. Without a stored text the store
  // is left as it is.
  void start(const char* stored, bool desktop) {
    if (stored) ASSERT_TRUE(kv_->set(DESKTOP_LAYOUT_KEY, stored).ok());
    layout_->hydrate();
    nav_->mount(desktop);
  }
  tour::TourStore tour_;
  // The fake timer keeps a reference to this state, so it stands before the orientation that owns
  // the timer and is destroyed after it. The navigator is declared last for the same reason: it
  // refers to the members above it.
  FakeTimer::State reapply_;
  QStringList requests_;
  QStringList traces_;
  std::unique_ptr<DesktopLayout> layout_;
  std::unique_ptr<RouteOrientation> orientation_;
  std::unique_ptr<Navigator> nav_;
};

TEST_F(NavigatorTest, DesktopStartsOnTheStoredSectionAlone) {
  start(R"({"section":"Scores"})", true);
  EXPECT_EQ(nav_->routeNames(), QStringList{"Scores"});
}

TEST_F(NavigatorTest, UnknownOrPhoneStartsAtHome) {
  start(R"({"section":"Nowhere"})", true);
  EXPECT_EQ(nav_->routeNames(), QStringList{"Home"});
}

TEST_F(NavigatorTest, APhoneStartWideningToDesktopRestoresOnce) {
  // A narrow start ignores the stored section, but the section stays pending for the first
  // widening.
  start(R"({"section":"Journal"})", false);
  EXPECT_EQ(nav_->routeNames(), QStringList{"Home"});
  nav_->layoutModeChanged(true);
  EXPECT_EQ(nav_->routeNames(), QStringList{"Journal"}) << "Home replaced by the stored section";
  nav_->goToSection("Home");
  const QStringList before = nav_->routeNames();
  nav_->goToSection("Home", true);
  nav_->layoutModeChanged(false);
  // The second widening must not bring the stored section back over what the user chose since.
  nav_->layoutModeChanged(true);
  EXPECT_EQ(nav_->routeNames(), before) << "only once";
}

// A window that started on a section and then lost the sidebar still has a way to every section:
// back to Home, which reaches them all.
TEST_F(NavigatorTest, ASectionStartThatNarrowsGetsHomeBeneathIt) {
  start(R"({"section":"Settings"})", true);
  ASSERT_EQ(nav_->routeNames(), QStringList{"Settings"});
  EXPECT_FALSE(nav_->backButtonShown());
  nav_->layoutModeChanged(false);
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Home", "Settings"}));
  EXPECT_EQ(nav_->currentName(), "Settings");
  EXPECT_TRUE(nav_->backButtonShown());
  EXPECT_EQ(layout_->section(), "Settings") << "the stored section stays";
  // Repeating the same mode must not put another Home underneath.
  nav_->layoutModeChanged(false);
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Home", "Settings"})) << "Home only once";
  EXPECT_TRUE(nav_->goBack());
  EXPECT_EQ(nav_->routeNames(), QStringList{"Home"});
}

TEST_F(NavigatorTest, TheSectionFollowsSectionRoutesOnly) {
  start(nullptr, true);
  nav_->navigate("Stats");
  nav_->navigate("SessionDetail", {{"sessionId", "x"}});
  // SessionDetail is not a section, so the section stays on Stats, the last section route before
  // it.
  EXPECT_EQ(layout_->section(), "Stats");
  nav_->navigate("Settings");
  EXPECT_EQ(layout_->section(), "Settings");
  EXPECT_TRUE(kv_->get(DESKTOP_LAYOUT_KEY)->contains(R"("section":"Settings")"));
}

// A score opened from a piece page is shown by the Scores section in the score's place; back on the
// piece page the sidebar shows the piece's section again.
TEST_F(NavigatorTest, BackOnAScreenOpenedFromASectionShowsThatSection) {
  start(R"({"section":"Journal"})", true);
  ASSERT_EQ(nav_->routeNames(), QStringList{"Journal"});
  nav_->navigate("PieceDetail", {{"pieceId", "p"}});
  nav_->navigate("Score", {{"scoreId", "s"}});
  // What the score's screen does on the desktop.
  layout_->setSection("Scores");
  // Takes the place of the score on top, which leaves Journal, PieceDetail, Scores.
  nav_->replace("Scores", {{"closeGoesBack", true}});
  ASSERT_EQ(layout_->section(), "Scores");
  ASSERT_TRUE(nav_->goBack());
  EXPECT_EQ(nav_->currentName(), "PieceDetail");
  // PieceDetail is no section itself, so its section comes from the Journal route beneath it.
  EXPECT_EQ(layout_->section(), "Journal");
  ASSERT_TRUE(nav_->goBack());
  EXPECT_EQ(layout_->section(), "Journal");
}

// A score opened from the Scores section in a phone window goes back into the section's pane when
// the window widens: however many switches, the section's screen stands in the stack once.
TEST_F(NavigatorTest, LayoutSwitchesWithAScoreOpenStackNoSectionScreens) {
  start(R"({"section":"Scores"})", true);
  for (int round = 0; round < 3; ++round) {
    nav_->navigate("Score", {{"scoreId", "s"}});  // the phone layout: the score as its own route
    // The route right beneath is already Scores, so the two become one. Otherwise each round would
    // add a screen, and three rounds would end with four.
    nav_->replace("Scores", {{"closeGoesBack", true}});  // wide again: the section shows it
    EXPECT_EQ(nav_->routeNames(), QStringList{"Scores"}) << round;
  }
  // From another screen the score still takes that screen's place, which stays beneath.
  nav_->navigate("PieceDetail", {{"pieceId", "p"}});
  nav_->navigate("Score", {{"scoreId", "s"}});
  nav_->replace("Scores", {{"closeGoesBack", true}});
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Scores", "PieceDetail", "Scores"}));
}

TEST_F(NavigatorTest, NavigateKeepsTheFocusedRouteWithNewParameters) {
  start(nullptr, true);
  nav_->navigate("Score", {{"scoreId", "a"}});
  // Going to the route already in focus changes its parameters in place, while push below always
  // adds a second one.
  nav_->navigate("Score", {{"scoreId", "b"}});
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Home", "Score"}));
  EXPECT_EQ(nav_->getCurrentRoute()->params.value("scoreId"), "b");
  nav_->push("Score", {{"scoreId", "c"}});
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Home", "Score", "Score"}));
}

// A screen that acted on a one-off parameter clears it; its own screen is not rebuilt for that, and
// the route no longer carries it when the stack is shown again.
TEST_F(NavigatorTest, SetParamsMergesAndRemovesWithoutRebuildingTheStack) {
  start(nullptr, true);
  nav_->navigate("Recording", {{"backingId", "b1"}, {"rec", true}});
  int rebuilt = 0, params = 0;
  QObject::connect(nav_.get(), &Navigator::stateChanged, [&] { ++rebuilt; });
  QObject::connect(nav_.get(), &Navigator::paramsChanged, [&] { ++params; });
  // An invalid QVariant removes its key, other values are added or replaced, and keys not named
  // are kept: backingId survives.
  nav_->setParams({{"rec", QVariant()}, {"pieceId", "p1"}});
  // Only paramsChanged may fire. A stateChanged would rebuild the screen that has just cleared its
  // own parameter.
  EXPECT_EQ(rebuilt, 0);
  EXPECT_EQ(params, 1);
  const QVariantMap now = nav_->getCurrentRoute()->params;
  EXPECT_FALSE(now.contains("rec"));
  EXPECT_EQ(now.value("backingId"), "b1");
  EXPECT_EQ(now.value("pieceId"), "p1");
  EXPECT_FALSE(nav_->routesForQml().last().toMap().value("params").toMap().contains("rec"));
  nav_->goBack();
  // Recording has been left by now, so this lands on Home and must not show up on the new
  // Recording route opened below.
  nav_->setParams({{"x", 1}});
  EXPECT_EQ(nav_->getCurrentRoute()->params.value("x"), 1) << "only the focused route changes";
  nav_->navigate("Recording");
  EXPECT_FALSE(nav_->getCurrentRoute()->params.contains("x"));
}

TEST_F(NavigatorTest, TraceLineOfEveryChange) {
  start(nullptr, true);
  nav_->navigate("Tuner");
  // The index counts from 0 at the bottom of the stack, so the second screen is idx 1.
  EXPECT_EQ(traces_.last(), "nav: Home > Tuner (idx 1)");
}

TEST_F(NavigatorTest, TheTourRefusesBackButNotItsOwnNavigation) {
  start(nullptr, true);
  nav_->navigate("Tuner");
  tour_.begin(3);
  EXPECT_FALSE(nav_->backButtonShown());
  EXPECT_FALSE(nav_->goBack());
  // Under the tour this is refused like goBack, so both screens stay. Navigating forward is still
  // allowed, because the tour itself moves that way.
  nav_->popToTop();
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Home", "Tuner"}));
  nav_->navigate("Journal");
  EXPECT_EQ(nav_->currentName(), "Journal");
  tour_.skip();  // aborting: nothing is refused
  EXPECT_TRUE(nav_->goBack());
}

// A user who wanders to another section during the tour and picks the first one again is back on
// the same screen, so that the tour resumes by itself.
TEST_F(NavigatorTest, UnderTheTourASectionPickedAgainIsTheSameScreen) {
  for (bool settledFirst : {false, true}) {
    SCOPED_TRACE(settledFirst);
    start(nullptr, true);
    tour_.reset();
    // The second round uses the same navigator, so the tour and the stack are first brought back
    // to a single route.
    nav_->resetRoot({nav_->stack().first()}, 0);
    // A tour begun on a Home opened over another screen (Settings' "Replay the tour" of old).
    if (settledFirst) {
      nav_->navigate("Settings");
      nav_->navigate("Home");
    }
    // Names cannot tell two Home screens apart, so the key is kept to show that the very same
    // screen returns.
    const QString home = nav_->getCurrentRoute()->key;
    // Settings and a second Home on top of the first make three; otherwise Home stands alone.
    const int depth = settledFirst ? 3 : 1;
    tour_.begin(3);
    nav_->goToSection("Recordings");
    EXPECT_EQ(nav_->stack().size(), depth + 1);
    nav_->goToSection("Home");
    // The stack gets shorter again: picking Home goes back to the screen the tour began on and
    // does not push a new one.
    EXPECT_EQ(nav_->stack().size(), depth);
    EXPECT_EQ(nav_->getCurrentRoute()->key, home);
    EXPECT_EQ(layout_->section(), "Home");
  }
}

// A desktop that started on the studio's section: the tour runs on a Home above it and asks the user
// to open the studio, which must be a fresh one (the tour's prompts wait for it to mount).
TEST_F(NavigatorTest, UnderTheTourAScreenFromBeforeTheTourIsNotReusedForItsSection) {
  start(R"({"section":"Recording"})", true);
  nav_->goToSection("Home");
  ASSERT_EQ(nav_->routeNames(), (QStringList{"Recording", "Home"}));
  // The key of the studio opened before the tour, compared below to show that a different screen
  // was mounted.
  const QString before = nav_->stack().first().key;
  tour_.begin(3);
  nav_->goToSection("Recording");
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Recording", "Home", "Recording"}));
  EXPECT_NE(nav_->getCurrentRoute()->key, before);
  // Returns to the Home that was in focus when the tour began and drops the new studio above it.
  nav_->goToSection("Home");
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Recording", "Home"})) << "the tour's own Home";
}

TEST_F(NavigatorTest, GoToSection) {
  start(nullptr, true);
  nav_->navigate("Tuner");
  const QString before = *kv_->get(DESKTOP_LAYOUT_KEY);
  // Removed so that a rewrite by the next call would show as a record coming back.
  ASSERT_TRUE(kv_->remove(DESKTOP_LAYOUT_KEY).ok());
  nav_->goToSection("Tuner");
  EXPECT_FALSE(kv_->get(DESKTOP_LAYOUT_KEY)) << "already there: the record is not rewritten";
  nav_->navigate("PieceDetail", {{"pieceId", "p"}, {"title", "Blackbird"}});
  // A title among the parameters wins over the title of the route itself.
  EXPECT_EQ(nav_->titleOf(2), "Blackbird");
  nav_->goToSection("Scores");
  // Outside a tour, Tuner and PieceDetail make way for the chosen section and do not stay beneath
  // it.
  EXPECT_EQ(nav_->routeNames(), (QStringList{"Home", "Scores"}));
  EXPECT_EQ(layout_->section(), "Scores");
  (void)before;
}

// A screen that learns its name later sets it on its route: the header reads the route's own
// title until then.
TEST_F(NavigatorTest, AStudentsPageIsTitledStudentUntilItNamesTheStudent) {
  start(nullptr, true);
  nav_->navigate("TeacherStudent", {{"studentId", "s1"}});
  EXPECT_EQ(nav_->titleOf(1), "Student");
  nav_->setParams({{"title", "Ana Duarte"}});
  EXPECT_EQ(nav_->titleOf(1), "Ana Duarte");
}

TEST_F(NavigatorTest, GoToSectionBeforeTheNavigatorIsReadyRecordsTheSection) {
  layout_->hydrate();
  // Nothing is mounted yet, so the choice goes into the layout alone, and mount then starts on it.
  nav_->goToSection("Journal");
  EXPECT_EQ(layout_->section(), "Journal");
  nav_->mount(true);
  EXPECT_EQ(nav_->routeNames(), QStringList{"Journal"});
}

TEST_F(NavigatorTest, RouteTableTitlesAndOrientation) {
  // The count is fixed, so adding or removing a route means changing this number too.
  EXPECT_EQ(ROUTES().size(), 32);
  EXPECT_EQ(ROUTES().front().name, "Home");
  EXPECT_EQ(ROUTES().back().name, "TeacherTerms");
  EXPECT_EQ(routeInfo("Piano")->presentation, Presentation::cardOrModal);
  EXPECT_TRUE(routeInfo("Recording")->headerHidden);
  EXPECT_TRUE(routeInfo("Chart")->headerHidden);
  start(nullptr, true);
  nav_->navigate("Projects");
  EXPECT_EQ(nav_->titleOf(1), "Recordings");
  struct Case {
    const char* route;
    Orientation o;
  } cases[] = {{"Home", Orientation::defaultLock}, {"Stats", Orientation::free}, {"SessionDetail", Orientation::portrait},
               {"ClickSample", Orientation::portrait}, {"Unknown", Orientation::portrait}};
  // A name that is not in the table gets portrait, the same as a detail screen.
  for (const Case& c : cases) EXPECT_EQ(orientationForRoute(c.route), c.o) << c.route;
}

TEST_F(NavigatorTest, OrientationIsRequestedOncePerModeAndReappliedOnlyWhenCurrent) {
  start(nullptr, false);  // Home: default
  nav_->navigate("Tuner");
  nav_->navigate("Journal");  // same mode as Tuner: nothing
  EXPECT_EQ(requests_, (QStringList{"default", "free"}));
  // The timer repeats the current request, which adds the second "free".
  FakeTimer::fire(reapply_);
  EXPECT_EQ(requests_, (QStringList{"default", "free", "free"}));
  nav_->navigate("SessionDetail");
  // Copied before going back, because the next orientation change replaces the callback in the
  // timer's state.
  const auto stale = reapply_.callback;
  nav_->goBack();
  stale();  // the earlier change's re-apply does nothing
  EXPECT_EQ(requests_.count("portrait"), 1);
}

TEST(ModalDismissTest, RunsOnceAtDismissalOrAfterTheFallback) {
  FakeTimer::State timer;
  NavigateAfterModalDismiss nav(std::make_unique<FakeTimer>(timer));
  int first = 0, second = 0;
  nav.schedule([&] { ++first; });
  EXPECT_EQ(timer.delayMs, 1500);
  nav.onDismissed();
  // The dismissal has already run the action, so the fallback firing afterwards must not run it a
  // second time.
  FakeTimer::fire(timer);
  EXPECT_EQ(first, 1);
  nav.schedule([&] { ++first; });
  nav.schedule([&] { ++second; });  // replaces the first and restarts the fallback
  FakeTimer::fire(timer);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // The fallback ran the second action, so a late dismissal finds nothing left to do.
  nav.onDismissed();
  EXPECT_EQ(second, 1);
}

using MasterVolumeTest = Storage;

TEST_F(MasterVolumeTest, ClampsAppliesAtOnceAndSavesOnceAfterTheLastChange) {
  FakeTimer::State save;
  std::vector<double> applied;
  MasterVolumeStore volume(*kv_, [&](double v) { applied.push_back(v); }, std::make_unique<FakeTimer>(save));
  struct Case {
    QVariant in;
    double level;
  } cases[] = {{1.5, 1}, {-0.2, 0}, {QString("0.3"), 0.3}, {QString("abc"), 1}, {QString(" "), 1},
               {std::numeric_limits<double>::infinity(), 1}, {QVariant(), 1}};
  // Numbers outside 0 to 1 are pulled to the nearer end and numeric text is read as a number. Text
  // without a number, infinity and an invalid value all give full volume.
  for (const Case& c : cases) {
    volume.setMasterVolume(c.in);
    EXPECT_DOUBLE_EQ(volume.masterVolume(), c.level) << c.in.toString().toStdString();
  }
  // The last four rows all give 1, and still each is passed on: a repeated level is not skipped.
  EXPECT_EQ(applied.size(), std::size(cases)) << "every change reaches the engine";
  // The save timer has been started but not fired, so the seven changes have written nothing.
  EXPECT_FALSE(kv_->get("tq_master_volume"));
  volume.setMasterVolume(0.75);
  EXPECT_EQ(save.delayMs, 250);
  FakeTimer::fire(save);
  // One firing writes the last level alone; the earlier ones never reach the store.
  EXPECT_EQ(kv_->get("tq_master_volume"), std::optional<QString>("0.75"));
}

TEST_F(MasterVolumeTest, HydrationKeepsAVolumeSetBeforeIt) {
  ASSERT_TRUE(kv_->set("tq_master_volume", "0.25").ok());
  FakeTimer::State save;
  MasterVolumeStore restored(*kv_, {}, std::make_unique<FakeTimer>(save));
  restored.hydrateMasterVolume();
  EXPECT_DOUBLE_EQ(restored.masterVolume(), 0.25);
  // The gain is the square of the level: 0.25 * 0.25 = 0.0625.
  EXPECT_DOUBLE_EQ(restored.gain(), 0.0625);

  MasterVolumeStore early(*kv_, {}, std::make_unique<FakeTimer>(save));
  early.setMasterVolume(0.5);
  // The store still holds 0.25 here. Loading it now would undo the volume chosen before hydration.
  early.hydrateMasterVolume();
  EXPECT_DOUBLE_EQ(early.masterVolume(), 0.5);
  ASSERT_TRUE(kv_->set("tq_master_volume", "").ok());
  MasterVolumeStore empty(*kv_, {}, std::make_unique<FakeTimer>(save));
  empty.hydrateMasterVolume();
  EXPECT_DOUBLE_EQ(empty.masterVolume(), 1);
}

TEST(OpenRouteText, NamesAKnownRouteWithAnObjectOfParams) {
  struct Case {
    const char* text;
    bool opens;
    const char* name;
    int params;
  };
  // The form is a route name, optionally followed by a colon and a JSON object. An unknown name,
  // an array or broken JSON refuses the whole text; the route is not opened without its
  // parameters.
  const Case cases[] = {
      {"Tuner", true, "Tuner", 0},
      {"GrooveEditor:{\"id\":\"g1\"}", true, "GrooveEditor", 1},
      {"Settings:{}", true, "Settings", 0},
      {"", false, "", 0},
      {"NoSuchRoute", false, "", 0},
      {"Tuner:[1]", false, "", 0},
      {"Tuner:{broken", false, "", 0},
  };
  for (const Case& c : cases) {
    auto open = parseOpenRoute(QString::fromUtf8(c.text));
    ASSERT_EQ(open.has_value(), c.opens) << c.text;
    // A refused text holds no route to compare, and reading the empty optional would be undefined.
    if (!open) continue;
    EXPECT_EQ(open->name, c.name) << c.text;
    EXPECT_EQ(open->params.size(), c.params) << c.text;
  }
  EXPECT_EQ(parseOpenRoute(R"(GrooveEditor:{"id":"g1"})")->params.value("id").toString(), "g1");
}

}  // namespace
}  // namespace tq::ui_app
