// The home screen on the real transport store over a recording engine: which layout a window
// takes, and that the dial, the TAP pill, the keypad and the keys reach the store.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "../../metronome/tests/fakes.h"
#include "audio/engine.h"
#include "audio/piano_engine.h"
#include "audio/piano_voice.h"
#include "devices/qml_types.h"
#include "home/home_console.h"
#include "take_rig.h"
#include "kit/kit.h"
#include "metronome/console_views.h"
#include "metronome/transport.h"
#include "piano/piano_layer.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/tour_store.h"
#include "tuner/displays.h"

namespace tq::home {
namespace {

// The flags become the properties of the layout object given to the screen, and `view` is the
// object name of the console expected for them.
struct Layout {
  const char* name;
  bool desktop, landscape, square, phone, sidebar;
  QSize size;
  const char* view;
};

// Each test gets a fresh store, clock and recording engine, while the QML engine is shared by the
// whole run. Tests load a screen into a real window, find items by object name, send real mouse
// and key events, and then read the store.
class HomeScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    tour::registerTourTypes();
    kit::registerKitTypes();
    tuner::registerTunerTypes();
    piano::registerPianoTypes();
    metronome::registerMetronomeTypes();
    registerHomeTypes();
    devices::registerDevicesTypes();
    // Code that asks for the process clock now reads the fake one, so tests can set the time
    // between two taps without waiting.
    setProcessClock(&clock);
    metronome::BeatFeed::setSourceForTesting(&engine);
    metronome::TransportDeps d;
    d.engine = &engine;
    d.saveTimer = std::make_unique<metronome::test::HandTimer>(std::make_shared<metronome::test::HandTimer::Log>());
    d.clock = &clock;
    store = std::make_unique<metronome::TransportStore>(std::move(d));
    // One engine for the whole run: the program's singletons belong to one engine.
    static QQmlEngine* shared = [] {
      // Kept in a static pointer and not deleted, so singletons made by one test are still there
      // for the next.
      auto* e = new QQmlEngine;
      e->addImportPath(QStringLiteral("qrc:/tq"));
      return e;
    }();
    qml = shared;
    // Set again for each test, because the engine outlives the store that the previous test put
    // here.
    qml->rootContext()->setContextProperty(QStringLiteral("transportStore"), store.get());
    // The name has to exist even without takes, since the QML text in load() refers to it. The
    // take test replaces the null with its own flow.
    qml->rootContext()->setContextProperty(QStringLiteral("homeTakesFlow"), nullptr);
    qml->rootContext()->setContextProperty(QStringLiteral("tourStore"), &tour::TourStore::instance());
  }
  void TearDown() override {
    tour::TourStore::instance().reset();
    // The window goes before the store, so nothing is still on show when the store is destroyed.
    window.reset();
    qml->collectGarbage();
    // The shared engine lives on, so its context must not keep a pointer to the store destroyed
    // just below.
    qml->rootContext()->setContextProperty(QStringLiteral("transportStore"), nullptr);
    qml->rootContext()->setContextProperty(QStringLiteral("homeTakesFlow"), nullptr);
    store.reset();
    // The feed and the process clock point at members of this fixture, so both are cleared before
    // those members die.
    metronome::BeatFeed::setSourceForTesting(nullptr);
    setProcessClock(nullptr);
  }

  static QString tf(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
  QQuickItem* load(const Layout& l) {
    QQmlComponent component(qml);
    // Written as "isDesktop: true; landscape: false; ...". Below, each "; " becomes "; property
    // bool " and the first flag gets its prefix from the surrounding text, so all five end up as
    // declared bool properties.
    QByteArray flags = QStringLiteral("isDesktop: %1; landscape: %2; squareWindow: %3; phoneWindow: %4; sidebarShown: %5")
                                 .arg(tf(l.desktop), tf(l.landscape), tf(l.square), tf(l.phone), tf(l.sidebar)).toUtf8();
    // The OverlayHost lies over the screen at z 150, and sheets and keypads may appear there,
    // which is why lookups start at the window and not at MainScreen.
    component.setData(
        "import QtQuick\nimport Tarvello.Kit\nimport Tarvello.Home\nItem {\n anchors.fill: parent\n"
        " property var routes: []\n"
        " QtObject { id: nav; function navigate(r, p) { routes = routes.concat([r]) } }\n"
        " QtObject { id: fakeApp; property QtObject transport: transportStore; property QtObject navigator: nav;"
        "  property QtObject homeTakes: homeTakesFlow; property QtObject tour: tourStore }\n"
        " QtObject { id: fakeLayout; property bool " + flags.replace("; ", "; property bool ") + " }\n"
        " MainScreen { anchors.fill: parent; app: fakeApp; layout: fakeLayout }\n"
        " OverlayHost { anchors.fill: parent; z: 150; layout: fakeLayout }\n}",
        QUrl::fromLocalFile("/tmp/tq-home.qml"));
    return show(component, l.size);
  }
  // The component's item in a window of `size`.
  QQuickItem* show(QQmlComponent& component, QSize size) {
    auto* root = qobject_cast<QQuickItem*>(component.create());
    // An ASSERT cannot be used in a function that returns a value, so a QML error is reported here
    // and null is returned for the caller to assert on.
    EXPECT_TRUE(root) << component.errorString().toStdString();
    if (!root) return nullptr;
    // Assigning a new window destroys the previous one, so a test may load several screens in a
    // row without resetting it.
    window = std::make_unique<QQuickWindow>();
    window->resize(size);
    // This makes the window draw the item but does not give it ownership of the item.
    root->setParentItem(window->contentItem());
    root->setSize(size);
    window->show();
    // Input is sent only once the window is really on show.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return root;
  }
  static QQuickItem* find(QQuickItem* root, const QString& name) {
    // isVisible() is also false when an ancestor is hidden, so null means "not shown" and not just
    // "not created". Names must match in full, and the first match in depth-first order wins.
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems())
      if (QQuickItem* hit = find(child, name)) return hit;
    return nullptr;
  }
  QQuickItem* find(const QString& name) { return find(window->contentItem(), name); }
  void tapCentre(QQuickItem* item) {
    // Scene coordinates are the window's coordinates here. The item must not be null, and whatever
    // lies on top at that point gets the click.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, item->mapToScene({item->width() / 2, item->height() / 2}).toPoint());
  }
  // Sent to the window and not to an item, so keyboard focus decides who receives it, as with a
  // real key.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(window.get(), k, mods); }

  // The clock and the engine are declared before the store that points at them, so they are
  // destroyed after it.
  test_support::FakeClock clock;
  metronome::test::FakeEngine engine;
  std::unique_ptr<metronome::TransportStore> store;
  QQmlEngine* qml = nullptr;
  std::unique_ptr<QQuickWindow> window;
};

// Tests pick entries by index: 0 desktop, 1 tall, 2 square, 3 landscape. Square and landscape also
// count as phone windows, so their own flag has to win over the phone flag.
const Layout LAYOUTS[] = {
    {"desktop", true, false, false, false, true, {1048, 800}, "view:home-desktop"},
    {"tall", false, false, false, true, false, {390, 760}, "view:home-tall"},
    {"square", false, false, true, true, false, {600, 600}, "view:home-square"},
    {"landscape", false, true, false, true, false, {760, 390}, "view:home-landscape"},
};

TEST_F(HomeScreen, EachLayoutShowsItsConsoleAndItsDialStartsTheMetronome) {
  for (const Layout& l : LAYOUTS) {
    // The store is shared by all four loads and the dial toggles, so a metronome left running by
    // the last layout would be stopped by the next tap.
    store->stopMetronome();
    ASSERT_TRUE(load(l)) << l.name;
    // Lets pending events run, so that work put off during creation is done before the items are
    // looked up.
    QTest::qWait(0);
    EXPECT_NE(find(l.view), nullptr) << l.name;
    // Names are compared as pointers, which works because `l` refers to an entry of this same
    // table.
    for (const Layout& other : LAYOUTS)
      if (other.view != l.view) {
        EXPECT_EQ(find(other.view), nullptr) << l.name << " shows " << other.view;
      }
    QQuickItem* play = find(QStringLiteral("tap:metronome-play"));
    ASSERT_NE(play, nullptr) << l.name;
    tapCentre(play);
    EXPECT_TRUE(store->isMetronomeRunning()) << l.name;
    ASSERT_NE(find(QStringLiteral("tap:tap-tempo")), nullptr) << l.name;
    ASSERT_NE(find(QStringLiteral("tap:record")), nullptr) << l.name;
    window.reset();
  }
}

TEST_F(HomeScreen, InLandscapeAChipOpensTheConsolesSheetCardAndElsewhereTheSheet) {
  struct Case {
    const Layout& layout;
    bool card;
  };
  for (const Case& c : {Case{LAYOUTS[3], true}, Case{LAYOUTS[1], false}}) {
    ASSERT_TRUE(load(c.layout)) << c.layout.name;
    QTest::qWait(0);
    tapCentre(find(QStringLiteral("tap:chip-subdivision")));
    QTest::qWait(0);
    // The same settings view shows in both cases; only its container differs, a card in landscape
    // and the sheet elsewhere.
    EXPECT_TRUE(find(QStringLiteral("view:metronome-sheet-subdivision"))) << c.layout.name;
    QQuickItem* card = find(QStringLiteral("mis:sheet-card"));
    EXPECT_EQ(card != nullptr, c.card) << c.layout.name;
    EXPECT_EQ(find(QStringLiteral("view:config-sheet")) != nullptr, !c.card) << c.layout.name;
    if (card) {
      EXPECT_DOUBLE_EQ(card->width(), 720);
      // At least 24 pixels of the height stay free: in the 390 pixel window the card may be 366
      // high at most.
      EXPECT_LE(card->height(), c.layout.size.height() - 24);
      EXPECT_TRUE(QRectF(QPointF(0, 0), c.layout.size).contains(card->mapRectToScene(card->boundingRect())));
      tapCentre(find(QStringLiteral("tap:config-sheet-close")));
      QTest::qWait(0);
      EXPECT_FALSE(find(QStringLiteral("mis:sheet-card")));
      EXPECT_FALSE(find(QStringLiteral("view:metronome-sheet-subdivision")));
    }
    window.reset();
  }
}

TEST_F(HomeScreen, TapPillKeysAndKeypadWriteTheTempo) {
  ASSERT_TRUE(load(LAYOUTS[1]));
  store->setMetronome(Json{{"bpm", 100}});
  QQuickItem* tap = find(QStringLiteral("tap:tap-tempo"));
  ASSERT_TRUE(tap);
  tapCentre(tap);
  clock.advance(500);
  tapCentre(tap);
  // Two taps 500 ms apart on the fake clock: 60000 / 500 = 120.
  EXPECT_EQ(store->bpm(), 120);

  key(Qt::Key_Up);
  EXPECT_EQ(store->bpm(), 121);
  key(Qt::Key_Down, Qt::ShiftModifier);
  // Shift makes the step 5: 121 - 5 = 116.
  EXPECT_EQ(store->bpm(), 116);
  key(Qt::Key_8);
  key(Qt::Key_5);
  // Return commits the two digits at once; the fake clock has not moved, so the typed-tempo wait
  // cannot have run out.
  key(Qt::Key_Return);
  EXPECT_EQ(store->bpm(), 85);
  key(Qt::Key_Space);
  EXPECT_TRUE(store->isMetronomeRunning());
  key(Qt::Key_Space);
  EXPECT_FALSE(store->isMetronomeRunning());

  // A tap on the tempo number opens the BPM keypad; its keys are taken while it is open.
  tapCentre(find(QStringLiteral("tap:edit-tempo")));
  QTest::qWait(0);
  for (Qt::Key k : {Qt::Key_9, Qt::Key_2, Qt::Key_Comma, Qt::Key_5}) key(k);
  EXPECT_EQ(store->bpm(), 85) << "the home's typed tempo is off while the keypad claims the keys";
  key(Qt::Key_Return);
  // The home's keypad keeps the fraction and reads the comma as a decimal point. The panel's
  // keypad further down rounds to a whole tempo.
  EXPECT_EQ(store->bpm(), 92.5);

  // "+" read at each press from the store.
  tapCentre(find(QStringLiteral("tap:increase-tempo-by-1")));
  EXPECT_EQ(store->bpm(), 93.5);
}

// The item's full rectangle in window coordinates, so items with different parents can be
// compared.
QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Adds the studio's panel to the same fixture. Its app object has only a store and a navigator, so
// the panel must work without a layout, takes or a tour.
class MetronomePanel : public HomeScreen {
 protected:
  // The console as the studio's panel of `size`, in a window with room around it.
  QQuickItem* panel(QSize size) {
    QQmlComponent component(qml);
    component.setData(
        "import QtQuick\nimport Tarvello.Kit\nimport Tarvello.Home\nItem {\n anchors.fill: parent\n"
        " property var routes: []\n"
        " QtObject { id: nav; function navigate(r, p) { routes = routes.concat([r]) } }\n"
        " QtObject { id: fakeApp; property QtObject transport: transportStore; property QtObject navigator: nav }\n"
        " MetronomeConsolePanel { x: 40; y: 30; width: " + QByteArray::number(size.width()) + "; height: " +
            QByteArray::number(size.height()) + "; app: fakeApp }\n"
        " OverlayHost { anchors.fill: parent; z: 150 }\n}",
        QUrl::fromLocalFile("/tmp/tq-metronome-panel.qml"));
    // The panel sits at (40, 30), so 80 more in width and 60 more in height leave the same margin
    // on both sides. Anything reaching past the panel would still be inside the window and can be
    // measured.
    QQuickItem* root = show(component, size + QSize(80, 60));
    QTest::qWait(0);
    return root;
  }
};

TEST_F(MetronomePanel, TheTopBandShowsFrom252PixelsAndEveryControlIsNamedForThePanel) {
  struct Case {
    QSize size;
    bool band;
    double dial;
  };
  // Losing the band gives its room to the dial: at 250 pixels the dial is 206 wide, larger than
  // the 152 it has at 252 with the band on show.
  for (const Case& c : {Case{{1136, 390}, true, 240}, Case{{1000, 252}, true, 152}, Case{{1000, 250}, false, 206}}) {
    ASSERT_TRUE(panel(c.size));
    EXPECT_EQ(find(QStringLiteral("tap:settings#panel")) != nullptr, c.band) << c.size.height();
    EXPECT_EQ(find(QStringLiteral("tap:tuner-strip#panel")) != nullptr, c.band) << c.size.height();
    EXPECT_EQ(find(QStringLiteral("tap:tempo-pct#panel")) != nullptr, c.band) << c.size.height();
    QQuickItem* play = find(QStringLiteral("tap:metronome-play#panel"));
    ASSERT_TRUE(play) << c.size.height();
    // The play button's parent is the dial itself, so its width is the dial's diameter.
    EXPECT_DOUBLE_EQ(play->parentItem()->width(), c.dial) << c.size.height();
    for (const char* id : {"tap:tap-tempo#panel", "tap:edit-tempo#panel", "tap:mode-fader#panel", "tap:time-signature#panel",
                           "tap:chip-subdivision#panel", "tap:chip-accelerator#panel", "tap:chip-timer#panel",
                           "tap:decrease-tempo-by-1#panel", "tap:increase-tempo-by-1#panel"})
      EXPECT_TRUE(find(QString::fromLatin1(id))) << id << " at " << c.size.height();
    // Lookups match whole names, so this finds only a control without the "#panel" suffix. Home
    // and panel controls must stay apart by name.
    EXPECT_FALSE(find(QStringLiteral("tap:tap-tempo"))) << "no identifier of the home's";
    EXPECT_FALSE(tour::AnchorRegistry::instance().item("dial")) << "nor the tour's anchor of the home's dial";
    // Nothing of the console reaches past the panel.
    const QRectF frame(40, 30, c.size.width(), c.size.height());
    // The frame repeats the panel's position and size from panel(), and has to change together
    // with them.
    for (const char* id : {"tap:metronome-play#panel", "tap:tap-tempo#panel", "tap:chip-timer#panel", "tap:mode-fader#panel"})
      EXPECT_TRUE(frame.contains(sceneRect(find(QString::fromLatin1(id))))) << id << " at " << c.size.height();
  }
}

TEST_F(MetronomePanel, ItsTapListStepsAndKeypadsWriteTheTempoAndTheGearAndTunerLeaveForTheirScreens) {
  QQuickItem* root = panel({1136, 390});
  ASSERT_TRUE(root);
  store->setMetronome(Json{{"bpm", 100}});
  QQuickItem* tap = find(QStringLiteral("tap:tap-tempo#panel"));
  tapCentre(tap);
  clock.advance(500);
  tapCentre(tap);
  EXPECT_EQ(store->bpm(), 120);
  tapCentre(find(QStringLiteral("tap:increase-tempo-by-1#panel")));
  EXPECT_EQ(store->bpm(), 121);
  tapCentre(find(QStringLiteral("tap:metronome-play#panel")));
  EXPECT_TRUE(store->isMetronomeRunning());
  // The same button stops what it started.
  tapCentre(find(QStringLiteral("tap:metronome-play#panel")));
  EXPECT_FALSE(store->isMetronomeRunning());

  // The BPM keypad takes a whole tempo: 92.5 gives 93.
  tapCentre(find(QStringLiteral("tap:edit-tempo#panel")));
  QTest::qWait(0);
  for (Qt::Key k : {Qt::Key_9, Qt::Key_2, Qt::Key_Period, Qt::Key_5}) key(k);
  key(Qt::Key_Return);
  EXPECT_EQ(store->bpm(), 93);
  // The practice tempo from the band: clamped to 25..200.
  tapCentre(find(QStringLiteral("tap:tempo-pct#panel")));
  QTest::qWait(0);
  for (Qt::Key k : {Qt::Key_8, Qt::Key_0}) key(k);
  key(Qt::Key_Return);
  EXPECT_EQ(store->metronome().tempoPercent, 80);
  // The store already holds 80; this wait gives the label time to follow.
  QTest::qWait(0);
  EXPECT_EQ(find(QStringLiteral("text:console-tempo-pct"))->property("text").toString(), "80%");
  tapCentre(find(QStringLiteral("tap:tempo-pct#panel")));
  QTest::qWait(0);
  for (Qt::Key k : {Qt::Key_9, Qt::Key_9, Qt::Key_9}) key(k);
  key(Qt::Key_Return);
  // 999 is cut to the upper limit, like the same entry on the home.
  EXPECT_EQ(store->metronome().tempoPercent, 200);

  tapCentre(find(QStringLiteral("tap:settings#panel")));
  tapCentre(find(QStringLiteral("tap:tuner-strip#panel")));
  // The navigator only notes the names, so the panel stays on show after the first tap and the
  // tuner strip can still be tapped.
  EXPECT_EQ(root->property("routes").toStringList(), (QStringList{"Settings", "Tuner"}));
}

TEST_F(MetronomePanel, AChipOpensItsSettingsInACardOverThePanelThatItsBackdropCloses) {
  struct Case {
    QSize size;
    double width, maxHeight;
  };
  // The card is 720 wide where there is room; in the 600 pixel panel it is 600 - 48 = 552. The
  // height limit is the panel's less 16: 390 gives 374 and 260 gives 244.
  for (const Case& c : {Case{{1136, 390}, 720, 374}, Case{{600, 260}, 552, 244}}) {
    ASSERT_TRUE(panel(c.size));
    tapCentre(find(QStringLiteral("tap:chip-subdivision#panel")));
    QTest::qWait(0);
    QQuickItem* card = find(QStringLiteral("mis:sheet-card"));
    ASSERT_TRUE(card) << c.size.width();
    EXPECT_TRUE(find(QStringLiteral("view:metronome-sheet-subdivision")));
    EXPECT_DOUBLE_EQ(card->width(), c.width);
    EXPECT_LE(card->height(), c.maxHeight);
    const QRectF frame(40, 30, c.size.width(), c.size.height());
    EXPECT_TRUE(frame.contains(sceneRect(card))) << c.size.width();
    // 4 pixels inside the panel's corner at (40, 30), so the click falls on the backdrop beside
    // the card and not outside the panel.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(44, 34));
    QTest::qWait(0);
    EXPECT_FALSE(find(QStringLiteral("mis:sheet-card"))) << c.size.width();
  }
  // Drums from the fader: the groove goes on and its sheet opens.
  QQuickItem* fader = find(QStringLiteral("tap:mode-fader#panel"));
  // Aimed 10 pixels from the right end, because the drums are chosen by where the fader is hit and
  // its centre would not say which side is meant.
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, fader->mapToScene({fader->width() - 10, fader->height() / 2}).toPoint());
  // A wait in real time: the fake clock does not drive what happens between the click and the open
  // sheet.
  QTest::qWait(250);
  EXPECT_TRUE(store->metronome().groove.enabled);
  EXPECT_TRUE(find(QStringLiteral("view:metronome-sheet-drums")));
}

// The practice-tempo badge stands in the tempo row: it covers neither the beat dots nor a button.
TEST_F(HomeScreen, ThePracticeTempoBadgeLeavesTheBeatRowAndTheButtonsClear) {
  for (const Layout& l : LAYOUTS) {
    for (int percent : {75, 200}) {
      // Set before the load, so the badge is laid out with these values from the start. A tempo of
      // 300 makes the number three digits wide and leaves the row less room.
      store->setMetronome(Json{{"tempoPercent", percent}, {"bpm", 300}});
      ASSERT_TRUE(load(l)) << l.name;
      QTest::qWait(0);
      QQuickItem* badge = find(QStringLiteral("tap:tempo-pct"));
      QQuickItem* dots = find(QStringLiteral("mis:beat-row"));
      ASSERT_TRUE(badge && dots) << l.name;
      const QRectF at = sceneRect(badge);
      // The whole rectangles are compared, so even a partial overlap fails.
      EXPECT_FALSE(at.intersects(sceneRect(dots))) << l.name << " " << percent;
      for (const char* id : {"tap:increase-tempo-by-1", "tap:decrease-tempo-by-1"})
        EXPECT_FALSE(at.intersects(sceneRect(find(QString::fromLatin1(id))))) << l.name << " " << id;
      window.reset();
    }
  }
}

TEST_F(HomeScreen, OnTheDesktopThePercentPanelOpensInTheHeroAndTheTypedDigitsMissTheRecordButton) {
  store->setMetronome(Json{{"tempoPercent", 80}});
  ASSERT_TRUE(load(LAYOUTS[0]));
  QTest::qWait(0);
  tapCentre(find(QStringLiteral("tap:tempo-pct")));
  QTest::qWait(250);
  // The card and its backdrop are checked apart: the card must lie wholly in the hero, while the
  // backdrop may fill it but must not reach the rail, where it would take the clicks.
  QQuickItem* card = find(QStringLiteral("view:tempo-pct-panel"));
  QQuickItem* backdrop = find(QStringLiteral("tap:backdrop-tempo-pct"));
  ASSERT_TRUE(card && backdrop);
  const QRectF hero = sceneRect(find(QStringLiteral("view:home-hero")));
  const QRectF rail = sceneRect(find(QStringLiteral("view:home-rail")));
  EXPECT_TRUE(hero.contains(sceneRect(card))) << "the card sits inside the hero";
  EXPECT_FALSE(sceneRect(backdrop).intersects(rail)) << "the rail stays usable";
  tapCentre(find(QStringLiteral("tap:close-tempo-pct")));
  // The panel has to be gone before the next key, so that the digit reaches the home's typed
  // tempo.
  QTest::qWait(250);

  // One digit stays in the buffer, waiting for more or for its deadline, and the pill shows as
  // long as it waits.
  key(Qt::Key_1);
  QQuickItem* pill = find(QStringLiteral("view:typed-tempo"));
  ASSERT_TRUE(pill);
  EXPECT_FALSE(sceneRect(pill).intersects(sceneRect(find(QStringLiteral("tap:record")))));
  // Empties the buffer, so the "1" is not left waiting to be written as a tempo when the test
  // ends.
  key(Qt::Key_Escape);
}

// The pointer rests on the tempo number while the keypad takes the digits: once it closes, the
// number is drawn at full strength, not in its hover shade.
TEST_F(HomeScreen, TheTempoNumberIsWhiteAgainAfterATypedTempo) {
  ASSERT_TRUE(load(LAYOUTS[0]));
  QTest::qWait(0);
  QQuickItem* number = find(QStringLiteral("tap:edit-tempo"));
  ASSERT_TRUE(number);
  const QPoint centre = number->mapToScene({number->width() / 2, number->height() / 2}).toPoint();
  // Puts the pointer over the number first, so that the hover is in place before the keypad opens
  // above it.
  QTest::mouseMove(window.get(), centre);
  QTest::qWait(20);
  tapCentre(number);
  QTest::qWait(0);
  for (Qt::Key k : {Qt::Key_9, Qt::Key_6, Qt::Key_Return}) key(k);
  QTest::qWait(20);
  EXPECT_EQ(store->bpm(), 96);
  // The pointer has not moved since the click and still lies over the number, so its position
  // alone must not bring the hover shade back.
  EXPECT_EQ(number->opacity(), 1.0);
  // A real move of the pointer over it brings its hover back.
  QTest::mouseMove(window.get(), centre + QPoint(4, 0));
  QTest::qWait(20);
  EXPECT_LT(number->opacity(), 1.0);
}

TEST_F(HomeScreen, ThePianoVoiceIsPreparedAsTheScreenMountsBeforeAnyKey) {
  // Landscape: the keys are folded into the piano sheet and no strip shows.
  ASSERT_TRUE(load(LAYOUTS[3]));
  QTest::qWait(0);
  // With no strip on show and no key pressed, mounting the screen is all that can have started the
  // loading.
  ASSERT_EQ(find(QStringLiteral("tap:hide-the-keyboard")), nullptr);
  // The bank loads in the background from the mount on; it lands, or the synthesised voice takes over.
  audio::PianoVoice& piano = audio::enginePiano();
  // Either outcome ends the wait, so the test also holds where the bank cannot be read; it fails
  // only if neither comes within 10 seconds.
  EXPECT_TRUE(QTest::qWaitFor([&] { return piano.bankLoaded() || piano.bankFailed(); }, 10000));
}

TEST_F(HomeScreen, TheDesktopRailShowsTheMetronomesOwnPanels) {
  ASSERT_TRUE(load(LAYOUTS[0]));
  QTest::qWait(0);
  // Nothing is tapped first: on the desktop these four views are part of the rail, where the other
  // layouts open them from chips.
  for (const char* id : {"subdivision", "drums", "accelerator", "timer"})
    EXPECT_NE(find(QStringLiteral("view:metronome-sheet-") + QString::fromLatin1(id)), nullptr) << id;
}

TEST_F(HomeScreen, WhileTheTourRunsItReportsEachOpenSheetByItsName) {
  struct Case {
    const Layout& layout;
    const char* sheet;
  };
  for (const Case& c : {Case{LAYOUTS[0], "timesig"}, Case{LAYOUTS[1], "timesig"}, Case{LAYOUTS[1], "subdivision"}}) {
    auto& tour = tour::TourStore::instance();
    // The tour store is one object for the whole run, so a sheet name reported in the last case
    // must be cleared or it could satisfy this one.
    tour.reset();
    QQuickItem* root = load(c.layout);
    ASSERT_TRUE(root);
    tour.begin(3);
    QQuickItem* home = find(QStringLiteral("view:home"));
    ASSERT_NE(home, nullptr);
    // The sheet is opened through the screen's own QML function, whose untyped argument has to be
    // passed as a QVariant.
    QMetaObject::invokeMethod(home, "showSheet", Q_ARG(QVariant, QString::fromLatin1(c.sheet)));
    QTest::qWait(0);
    // The report is read from the tour's state, so it must have come from the screen and not from
    // the test.
    EXPECT_EQ(tour.state().signals_.value(QStringLiteral("homeSheet")).toString(), QString::fromLatin1(c.sheet))
        << c.layout.name << " " << c.sheet;
    window.reset();
  }
}

TEST_F(HomeScreen, TheDockGoesToTheOtherTools) {
  QQuickItem* root = load(LAYOUTS[1]);
  ASSERT_TRUE(root);
  for (const char* id : {"tap:scores", "tap:play-along", "tap:recordings", "tap:practice-journal"}) {
    QQuickItem* item = find(QString::fromLatin1(id));
    ASSERT_NE(item, nullptr) << id;
    tapCentre(item);
  }
  // Button and route names differ: play-along goes to "Recording" and recordings goes to
  // "Projects". The list also fixes the order, one route for each tap.
  EXPECT_EQ(root->property("routes").toStringList(), (QStringList{"Scores", "Recording", "Projects", "Journal"}));
}

TEST_F(HomeScreen, ATakeStillRecordingAsTheScreenGoesIsWrittenAndItsStripShowsTheLevels) {
  testing::TakeRig rig;
  // Set before the load, so the screen mounts with this flow and its record button starts a take
  // in it.
  qml->rootContext()->setContextProperty(QStringLiteral("homeTakesFlow"), rig.flow.get());
  QQuickItem* root = load(LAYOUTS[1]);
  ASSERT_TRUE(root);
  ASSERT_NE(find(QStringLiteral("tap:record")), nullptr);
  tapCentre(find(QStringLiteral("tap:record")));
  ASSERT_TRUE(rig.flow->recording());
  QTest::qWait(0);
  QQuickItem* wave = find(QStringLiteral("view:record-level"));
  ASSERT_NE(wave, nullptr) << "the recording strip takes the keyboard's place";
  // Level events are sent by hand in place of the engine's. The strip keeps the peak and not the
  // rms, so the last entry is 0.75 and not 0.3.
  audio::TarvelloAudio::instance().emitEvent("onRecordLevel", Json{{"peak", 0.25}, {"rms", 0.1}});
  audio::TarvelloAudio::instance().emitEvent("onRecordLevel", Json{{"peak", 0.75}, {"rms", 0.3}});
  const QVariantList levels = wave->property("levels").toList();
  ASSERT_EQ(levels.size(), 2);
  EXPECT_EQ(levels.last().toDouble(), 0.75) << "the newest on the right";

  // The screen goes away mid-take: nothing of it is left to hear the engine's answer.
  delete root;
  window.reset();
  // The stop was asked for exactly once as the screen went, and its answer is still open.
  ASSERT_EQ(rig.stopAnswers.size(), 1u);
  // The engine answers only now, with 5 seconds, after the screen is gone. The row must therefore
  // be written by the flow, which outlives the screen.
  rig.engineStops(5);
  const db::Rows rows = rig.takes();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["duration_sec"].get<double>(), 5);
  EXPECT_FALSE(rig.flow->recording());
  EXPECT_FALSE(rig.flow->mounted());
}

// The chart view's chords set the electric piano on the one piano voice; the strip drawn on the home
// screen still plays the grand it shows, in every layout that shows it.
TEST_F(HomeScreen, TheStripPlaysItsOwnPianoWhateverProgramAnotherScreenLeftOnTheVoice) {
  audio::PianoVoice& piano = audio::enginePiano();
  for (const Layout& l : {LAYOUTS[0], LAYOUTS[1]}) {
    ASSERT_TRUE(load(l)) << l.name;
    QTest::qWait(0);
    QQuickItem* keys = find(QStringLiteral("view:keyboard-strip-mouse"));
    ASSERT_NE(keys, nullptr) << l.name;
    // Set after the load, so choosing the grand once at mount would not be enough: the strip has
    // to choose it when a key is pressed.
    piano::PianoLayer::instance().pianoSetProgram(piano::GM_ELECTRIC_PIANO);
    // 4 pixels above the lower edge, where a keyboard has only white keys, so the press lands on a
    // key whatever the strip's width.
    const QPoint at = keys->mapToScene({keys->width() / 2, keys->height() - 4}).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, at);
    std::optional<int> heard;
    // Which note lies under the pointer depends on the layout, so the range is searched for one
    // that has a program. This happens before the release, while the key is still held.
    for (int note = 36; note <= 84 && !heard; ++note) heard = piano.programOf(note);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(heard.has_value()) << l.name << ": no key sounded";
    // Program 0 is the grand; the electric piano set above would show up here as its own number.
    EXPECT_EQ(*heard, 0) << l.name;
    window.reset();
  }
}

}  // namespace
}  // namespace tq::home
