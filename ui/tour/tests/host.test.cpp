// The tour's overlay over a store driven by hand: its placement rules as tables, then the drawn
// overlay in a window (cards, spotlight, line cards, Skip, the pill, the pause and the rest after).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <memory>

#include "kit/kit.h"
#include "test_support/find_item.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/geometry.h"
#include "tour/host.h"
#include "tour/tour_store.h"

namespace tq::tour {
namespace {

// Each row gives a text and its time in ms. The two unclamped rows fix the pace: seven words take
// 705 and ten take 900, so a word adds 65. The bounds are 700 and 1700, and the 29 single letters
// of the last row reach the upper one.
TEST(TourHostRules, ReadingTimeCountsWordsWithinItsBounds) {
  struct Case {
    const char* text;
    double ms;
  };
  // The row with stray spaces, newline and tab guards the word split. It holds three words, but a
  // split at each of its nine whitespace characters would give ten pieces and so 900 instead of
  // 700.
  for (const Case& c : std::initializer_list<Case>{
           {"", 700},
           {"Tap.", 700},
           {"one two three four five six seven", 705},  // 1,410 of reading before the pace halves it
           {"one two three four five six seven eight nine ten", 900},
           {"  spaced\n\tout   words  ", 700},
           {"a b c d e f g h i j k l m n o p q r s t u v w x y z a b c", 1700},
       })
    EXPECT_EQ(nextReadingMs(QString::fromUtf8(c.text)), c.ms) << c.text;
}

// The expected value multiplies the scrim's darkness: 1 leaves it at full strength, 0.22 lets the
// scene under it show through. The second argument says whether the side panels are shown.
TEST(TourHostRules, OnlyTheSubdivisionBeatsWithoutSidePanelsDimTheScrim) {
  for (const char* beat : {"sub-open", "sub-4", "sub-8", "sub-3", "sub-close"}) {
    EXPECT_EQ(sceneDim(beat, false), 0.22) << beat;
    EXPECT_EQ(sceneDim(beat, true), 1) << beat;
  }
  // The bare "sub" is here because it shares the start of the dimmed names: a match on those three
  // letters alone would dim it too.
  for (const char* beat : {"sub", "start", "drums", ""}) EXPECT_EQ(sceneDim(beat, false), 1) << beat;
}

// The order of the slots is part of the rule, since the search goes from first to last and a tie
// goes to the earlier slot. A reordered list would change where the button lands even with the
// same rectangles.
TEST(TourHostRules, SkipTakesTheFirstSlotClearOfTheSpotAndLabelElseTheLeastCovered) {
  const QSizeF win(1280, 800), button(120, 44);
  const auto places = skipSlots(win, 0, 0, button);
  ASSERT_EQ(places.size(), 5);
  struct Expected {
    const char* name;
    QRectF button;
  };
  // The corner slots keep 12 points from the window's edges: the right ones start at 1280 - 120 -
  // 12 = 1148, the bottom ones at 800 - 44 - 12 = 744. The rest slot shares that bottom line and
  // is centred, (1280 - 120) / 2 = 580.
  const Expected where[] = {{"rest", {580, 744, 120, 44}},
                            {"top-right", {1148, 12, 120, 44}},
                            {"top-left", {12, 12, 120, 44}},
                            {"bottom-right", {1148, 744, 120, 44}},
                            {"bottom-left", {12, 744, 120, 44}}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(places[i].name, where[i].name);
    EXPECT_EQ(places[i].button, where[i].button) << where[i].name;
  }
  struct Case {
    const char* what;
    QList<QRectF> obstacles;
    const char* slot;
  };
  // Each of these covers one slot's button, so adding them one by one to a row pushes the choice
  // on to the next slot in the list.
  const QRectF bottomCentre(560, 700, 160, 80), topRight(1100, 0, 180, 80), topLeft(0, 0, 200, 70);
  // The near miss: the button starts at 744, its box at 732, and the label ends at 735. With the
  // bottom left least covered, its box ends at 12 + 120 + 16 = 148 and overlaps the obstacle from
  // 140 by a strip 8 wide. In the last row a corner's box runs past the obstacle's end at 1280 and
  // is covered 148 wide, against 152 for the rest slot, so the rest slot loses although it comes
  // first.
  for (const Case& c : std::initializer_list<Case>{
           {"nothing in the way", {}, "rest"},
           {"a spot far away", {{300, 300, 80, 80}}, "rest"},
           // The box reaches 16 points beside the button and 12 above it: a near miss still moves it.
           {"a label just above the rest button", {{560, 725, 40, 10}}, "top-right"},
           {"the spot on the bottom centre", {bottomCentre}, "top-right"},
           {"the spot there and a label top right", {bottomCentre, topRight}, "top-left"},
           {"every corner but bottom left", {bottomCentre, topRight, topLeft, {1100, 720, 180, 80}}, "bottom-left"},
           {"all covered, the bottom left least", {{0, 0, 1280, 60}, {140, 740, 1140, 60}}, "bottom-left"},
           {"all covered alike, the first of the least", {{0, 0, 1280, 60}, {0, 740, 1280, 60}}, "top-right"},
       }) {
    // The result is an index into the slots, valid even when each slot is covered, so the caller
    // can use it without a check.
    const int chosen = chooseSkipSlot(places, c.obstacles);
    EXPECT_EQ(places[chosen].name, c.slot) << c.what;
  }
}

// The same placement is changed step by step through the test, so each expectation depends on the
// fields set before it. Keep the order when adding a case.
TEST(TourHostRules, LineCardsBesideTheirRingOnRoomyWindowsAndCentredOnSmallOnes) {
  const QRectF ring(600, 150, 80, 40);
  LineCardPlacement p{.ring = ring, .card = {300, 120}, .anchor = "dial"};
  // Roomy: below a ring in the upper half, by the roomy gap (80 at 800 high).
  EXPECT_EQ(placeLineCard(p, {1280, 800}, 0, 0), QRectF(490, 190 + 80, 300, 120));
  // The asked side when it has room, the other when it has not.
  p.cardSide = "above";
  // Above does not fit here: 150 - 80 - 120 = -50 would leave the window, so the card falls back
  // to below, at 190 + 80 = 270.
  EXPECT_EQ(placeLineCard(p, {1280, 800}, 0, 0), QRectF(490, 270, 300, 120));
  p.ring = QRectF(600, 500, 80, 40);
  // With the ring at 500 the asked side fits, as the card's top comes to 300. Across, the card is
  // centred on the ring: 640 - 150 = 490.
  EXPECT_EQ(placeLineCard(p, {1280, 800}, 0, 0), QRectF(490, 500 - 80 - 120, 300, 120));
  p.ring = ring;
  // Small: centred across, and for a camera anchor centred down as well.
  p.cardSide.clear();
  p.card = {300, 120};
  // The ring at x 600 lies outside this 390 wide window, which shows that the card's x comes from
  // the window and not from the ring: (390 - 300) / 2 = 45.
  const QRectF small = placeLineCard(p, {390, 760}, 0, 0);
  EXPECT_EQ(small.x(), 45);
  EXPECT_EQ(small.y(), 190 + 12) << "below the ring by the plain gap";
  p.anchor = "pillRow";
  // Now the ring's height has no say either: (760 - 120) / 2 = 320.
  EXPECT_EQ(placeLineCard(p, {390, 760}, 0, 0), QRectF(45, 320, 300, 120));
  p.anchor = "homeRecord";
  EXPECT_EQ(placeLineCard(p, {390, 760}, 0, 0).y(), 202) << "the record button is not brought up by the camera";
  EXPECT_EQ(lineCardWidth(390, false, false), 320);
  EXPECT_EQ(lineCardWidth(390, true, false), 300);
  // Where the window is too narrow for the 300 of the row above, the card takes the window's width
  // less 24. With both flags set, as in the next row, it takes the width less 48.
  EXPECT_EQ(lineCardWidth(300, true, false), 276);
  EXPECT_EQ(lineCardWidth(390, true, true), 342);
}

// The overlay's kind decides which of the texts is spoken. With "none", texts left over from an
// earlier prompt or line stay silent, and a missing eyebrow leaves no stray full stop in front of
// the line.
TEST(TourHostRules, AScreenReaderHearsTheCommandOrTheLine) {
  EXPECT_EQ(tourAnnouncement("prompt", "Tap the dial", "", ""), "Tap the dial");
  EXPECT_EQ(tourAnnouncement("lines", "", "TEMPO", "Drag to set it."), "TEMPO. Drag to set it.");
  EXPECT_EQ(tourAnnouncement("lines", "", "", "Only text."), "Only text.");
  EXPECT_EQ(tourAnnouncement("none", "Tap", "A", "B"), "");
}

// Puts the overlay into a real 1280 x 800 window and drives it through the store. The store is a
// single instance shared by the whole process, so it is reset on both sides of a test to keep one
// test's phase out of the next. Tests change the store or click, then wait for the overlay to
// follow, because fades and bindings need the event loop to turn.
class TourHostView : public ::testing::Test {
 protected:
  // The QML types must be registered before the component is loaded, and the store is reset before
  // the host is created so that the host starts from a fresh state. A failed assertion here ends
  // the set-up and gtest skips the test body, but TearDown still runs.
  void SetUp() override {
    test_support::qtApp();
    registerTourTypes();
    registerTourHostTypes();
    kit::registerKitTypes();
    store().reset();
    // One engine serves the tests of this fixture. It is never deleted, so it outlives each host
    // made from it.
    static QQmlEngine* shared = [] {
      auto* e = new QQmlEngine;
      e->addImportPath(QStringLiteral("qrc:/tq"));
      return e;
    }();
    QQmlComponent component(shared, QUrl(QStringLiteral("qrc:/tq/Tarvello/TourHost/qml/TourHost.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    window = std::make_unique<QQuickWindow>();
    window->setColor(Qt::white);
    window->resize(1280, 800);
    host = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(host, nullptr);
    // This sets the visual parent, which gives the window no ownership. The object returned by
    // create() stays with the fixture, which is why TearDown deletes it.
    host->setParentItem(window->contentItem());
    host->setSize(window->size());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->requestActivate();
    (void)QTest::qWaitForWindowActive(window.get(), 1000);
  }
  // The host goes first, while its window still exists, and the store is reset once nothing is
  // left to react to it. If the set-up failed early the host is null, and deleting null does
  // nothing.
  void TearDown() override {
    delete host;
    window.reset();
    store().reset();
  }
  static TourStore& store() { return TourStore::instance(); }
  static QObject* search(QObject* at, const QString& name) { return test_support::findNamed(at, name); }
  // Gives null for a missing name and also for an object that is not a visual item. Tests use null
  // to show that something has not been created.
  QQuickItem* find(const char* name) { return qobject_cast<QQuickItem*>(search(host, QString::fromUtf8(name))); }
  // What the live region says to a screen reader.
  QString liveText() {
    // Asks the accessibility interface and not the item's own property, so the test sees what
    // assistive technology would get. A missing item ends in the placeholder text, which fails a
    // comparison readably instead of crashing.
    QAccessibleInterface* live = QAccessible::queryAccessibleInterface(find("tour:live"));
    return live ? live->text(QAccessible::Name) : QStringLiteral("<no accessible>");
  }
  // A text of the current line card.
  QString cardText(const char* name) {
    // Searches inside the current card and not from the host, because while one card replaces
    // another two of them exist with the same label names.
    QObject* item = search(find("view:tour-line-card"), QString::fromUtf8(name));
    return item ? item->property("text").toString() : QStringLiteral("<none>");
  }
  QString text(const char* name) {
    QQuickItem* item = find(name);
    return item ? item->property("text").toString() : QStringLiteral("<none>");
  }
  // Visibility takes the item's ancestors into account but opacity is the item's own, so a faded
  // parent goes unnoticed here. The 0.99 threshold makes waiting on this wait for the end of the
  // fade-in.
  bool shows(const char* name) {
    QQuickItem* item = find(name);
    return item && item->isVisible() && item->opacity() > 0.99;
  }
  // Scene coordinates are window points, the same ones the store uses, so the results compare
  // directly with the holes and rings given to it.
  static QRectF sceneRect(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  }
  // A failed assertion in here returns from this helper and not from the calling test, which then
  // runs on to its next expectation.
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, sceneRect(item).center().toPoint());
  }
  // Takes the store through the steps of a real start in their order: requested, begun with 10
  // beats, then at the beat with index 3. The progress bar test depends on both numbers.
  void running() {
    store().requestStart();
    store().begin(10);
    store().setBeat(3, QStringLiteral("start"));
  }
  // Frames the window swaps over `turns` turns of 50 ms.
  int framesOver(int turns) {
    // The lambda writes to this local, so the connection must be cut before the function returns.
    // Otherwise a later frame would write to a dead stack slot.
    int swapped = 0;
    auto c = QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { ++swapped; });
    for (int i = 0; i < turns; ++i) QTest::qWait(50);
    QObject::disconnect(c);
    return swapped;
  }
  std::unique_ptr<QQuickWindow> window;
  QQuickItem* host = nullptr;
};

TEST_F(TourHostView, TheOfferTakesTheTourOrSaysGoodbyeAndGoesIdle) {
  store().offer(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-offer"); }, 2000)) << "350 ms after the screen is painted";
  EXPECT_EQ(text("label:tour-intro-title"), "There's a lot you can do with this app.");
  ASSERT_NE(find("btn:take-the-tour"), nullptr);
  ASSERT_NE(find("btn:skip-for-now"), nullptr);
  // The card's width is tied to the shared constant, so a change there needs no edit here.
  EXPECT_EQ(find("view:tour-card")->width(), GLASS_POP_WIDTH);
  click(find("btn:skip-for-now"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-farewell"); }, 1000));
  EXPECT_EQ(text("label:tour-bye-title"), "No rush.");
  EXPECT_EQ(text("label:tour-bye-sub"), "The tour is waiting in Settings whenever you want it.");
  EXPECT_EQ(store().phaseText(), "offered") << "declined only once the farewell goes";
  // A click on the farewell card dismisses it without waiting for it to go by itself.
  click(find("view:tour-card"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().phaseText() == "idle"; }, 1000));

  // A second offer after a refusal must work on the same host, which shows that the farewell left
  // nothing behind that blocks the card.
  store().offer(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-offer"); }, 2000));
  click(find("btn:take-the-tour"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().phaseText() == "pending"; }, 1000)) << "after the card fades out";
  EXPECT_TRUE(QTest::qWaitFor([&] { return find("view:tour-offer") == nullptr; }, 1000));
}

TEST_F(TourHostView, TheHandOverVeilLiftsOnlyAfterOnboardingHandsOverThenTheOfferShows) {
  store().offer(false, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-home-veil"); }, 1000));
  // The wait is longer than the 350 ms after which an offer normally shows, so the missing card
  // below proves that the veil holds it back and not that it was merely early.
  QTest::qWait(400);
  EXPECT_TRUE(shows("view:tour-home-veil")) << "still rising: onboarding has not handed over";
  EXPECT_EQ(find("view:tour-offer"), nullptr);
  store().handOverToHome();
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().state().homeVeil == "off"; }, 2000));
  // Checked without a wait: by the time the store says "off", the veil must have gone from the
  // screen too.
  EXPECT_FALSE(find("view:tour-home-veil")->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-offer"); }, 2000));
}

TEST_F(TourHostView, TheEndCardSaysTheTourIsCompleteAndStartPracticingEndsIt) {
  running();
  // The end card is reached by skipping and then finishing, the shortest way there that plays no
  // beats.
  store().skip();
  store().finish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-end"); }, 1000));
  EXPECT_EQ(text("label:tour-end-eyebrow"), "TOUR COMPLETE");
  EXPECT_EQ(text("label:tour-end-title"), "You're set.");
  EXPECT_EQ(text("label:tour-end-replay"), "Replay this tour anytime from Settings.");
  click(find("btn:start-practicing"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().phaseText() == "idle"; }, 1000));
  // Nothing of the tour draws once it is over.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !host->isVisible(); }, 1000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return framesOver(3) == 0; }, 1000)) << "the frame that takes the card away";
  // Ten turns are about half a second. An animation still running on a hidden item would keep the
  // window swapping frames, so zero shows that the overlay is truly at rest.
  EXPECT_EQ(framesOver(10), 0);
}

TEST_F(TourHostView, APromptCutsItsHoleWhereTheStoreSaysAndItsLabelKeepsClear) {
  running();
  // The hole covers x 560 to 720 and y 700 to 772, so it overlaps the resting Skip button, which
  // starts at 744. That forces the move checked further down.
  const QRectF hole(560, 700, 160, 72);
  store().showPrompt(hole, {.cmd = QStringLiteral("Tap to start the click"), .sub = QStringLiteral("Listen")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("tour:command"); }, 1000));
  EXPECT_EQ(text("label:tour-command"), "Tap to start the click");
  EXPECT_EQ(text("label:tour-command-sub"), "Listen");
  const QRectF label = sceneRect(find("tour:command"));
  EXPECT_FALSE(label.intersects(hole)) << "the label covers the hole";
  EXPECT_LE(label.bottom(), hole.top()) << "on the store's side";
  EXPECT_TRUE(find("view:tour-command-arrow")->property("drawn").toBool());
  EXPECT_EQ(find("view:tour-scrim")->property("spot").toRectF(), hole);
  const QRectF ring = sceneRect(find("view:tour-prompt-ring"));
  EXPECT_TRUE(ring.contains(hole)) << "the ring goes round the hole";
  // Both sides together add less than 7 points, so the ring hugs the hole at under 3.5 a side.
  EXPECT_LT(ring.width() - hole.width(), 7);
  // What is drawn: the hole is clear, the rest is dark.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:tour-scrim")->opacity() > 0.99; }, 1000));
  // The picture is taken once the scrim's fade is over, since half-way through the dark parts
  // would still be too light. The window's white background is what makes the hole's centre
  // exactly white.
  const QImage shot = window->grabWindow();
  EXPECT_EQ(shot.pixelColor(hole.center().toPoint()), QColor(Qt::white));
  EXPECT_LT(shot.pixelColor(200, 200).lightness(), 50);
  // Skip keeps out of the way of a hole on the bottom centre.
  QQuickItem* skip = find("btn:skip-tour");
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip->property("slot").toString(), "top-right");
  EXPECT_EQ(liveText(), "Tap to start the click");

  // A touch in the hole hides the ring and the label at once, and for this prompt the scrim too.
  store().noteTourTouch(hole.center().x(), hole.center().y());
  EXPECT_TRUE(store().state().acked);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !find("tour:command")->isVisible(); }, 300));
  EXPECT_FALSE(find("view:tour-prompt-ring")->isVisible());
  // The scrim goes because this prompt does not set keepScene. The next test covers the opposite
  // case.
  EXPECT_FALSE(find("view:tour-scrim")->isVisible());
}

// A prompt that keeps its scene keeps the scrim when touched; the subdivision beats dim it so the
// sheet under it stays readable when the tool panels are not beside the metronome.
TEST_F(TourHostView, ATouchedPromptThatKeepsItsSceneKeepsTheScrimAndTheSubdivisionBeatsDimIt) {
  running();
  const QRectF hole(300, 300, 120, 60);
  store().showPrompt(hole, {.cmd = QStringLiteral("Tap eighths"), .keepScene = true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("tour:command"); }, 1000));
  QQuickItem* scrim = find("view:tour-scrim");
  ASSERT_TRUE(QTest::qWaitFor([&] { return scrim->opacity() > 0.99; }, 1000));
  // This is the hole's top left corner: a touch exactly on the border counts as inside.
  store().noteTourTouch(hole.x(), hole.y());  // on the edge
  ASSERT_TRUE(store().state().acked);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !find("view:tour-prompt-ring")->isVisible(); }, 1000)) << "the ring fades";
  EXPECT_FALSE(find("tour:command")->isVisible());
  EXPECT_GT(scrim->opacity(), 0.99) << "the scrim stays for a prompt that keeps its scene";
  // Taking back the touch brings the same label back without the prompt being shown again.
  store().unack();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows("tour:command"); }, 1000)) << "back when the touch is undone";

  store().setBeat(5, QStringLiteral("sub-4"));
  // No side panels are shown in this window, so the subdivision beat gives 0.22. The tolerance
  // allows for the fade, and the next beat shows that the dimming is undone and not kept.
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(scrim->opacity() - 0.22) < 0.01; }, 1000)) << scrim->opacity();
  store().setBeat(6, QStringLiteral("accents"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return scrim->opacity() > 0.99; }, 1000));
}

// In the program the host sits below the window's menu bar, while the store speaks window points.
TEST_F(TourHostView, BelowAMenuBarTheSpotlightStaysOnTheWindowPointsAndTheBarIsTheTopInset) {
  // Stands in for a menu bar 30 high: 30 + 770 is the full 800, so the store must report the
  // window's height and not the host's. It is read at once, so the host has to pass its geometry
  // on without waiting for a frame.
  host->setY(30);
  host->setHeight(770);
  EXPECT_EQ(store().state().insetTop, 30);
  EXPECT_EQ(store().state().winH, 800);
  running();
  const QRectF hole(200, 400, 100, 50);
  store().showPrompt(hole, {.cmd = QStringLiteral("Tap")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("tour:command"); }, 1000));
  // The host must take its own offset of 30 off the store's points before drawing. Without that,
  // the ring would sit 30 too low and miss the top of the hole.
  EXPECT_TRUE(sceneRect(find("view:tour-prompt-ring")).contains(hole));
  EXPECT_LT(sceneRect(find("view:tour-prompt-ring")).top(), hole.top());
  EXPECT_FALSE(sceneRect(find("tour:command")).intersects(hole));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("view:tour-scrim")->opacity() > 0.99; }, 1000));
  const QImage shot = window->grabWindow();
  EXPECT_EQ(shot.pixelColor(hole.center().toPoint()), QColor(Qt::white));
  // The hole ends at 450 and this point is at 465. Were the hole drawn 30 too low, it would reach
  // from 430 to 480 and the point would be white.
  EXPECT_LT(shot.pixelColor(hole.center().toPoint() + QPoint(0, 40)).lightness(), 50) << "just below the hole";
  EXPECT_GE(sceneRect(find("btn:skip-tour")).top(), 0);
  // The progress bar shows above the inset's edge: beat 3 of 10 fills four tenths of it, and a beat
  // skipped by its precondition still counts.
  QQuickItem* bar = find("view:tour-progress");
  ASSERT_TRUE(bar->isVisible());
  // The bar's top is 6 points above the inset's lower edge at 30.
  EXPECT_EQ(sceneRect(bar).top(), 24);
  // Beats count from zero, so index 3 is the fourth of ten: (3 + 1) / 10. The jump to 6 below
  // gives 0.7 at once, as the share comes from the index and not from a count of beats played.
  EXPECT_DOUBLE_EQ(find("view:tour-progress-fill")->width(), bar->width() * 0.4);
  store().setBeat(6, QStringLiteral("later"));
  EXPECT_DOUBLE_EQ(find("view:tour-progress-fill")->width(), bar->width() * 0.7);
}

TEST_F(TourHostView, WhileAPromptWaitsOnlyItsRingMoves) {
  running();
  store().showPrompt({300, 300, 120, 60}, {.cmd = QStringLiteral("Tap")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("tour:command"); }, 1000));
  // Lets the prompt's appearance finish, so that its own repaints are not counted in the number
  // taken next.
  QTest::qWait(300);
  auto* scrim = find("view:tour-scrim");
  const int paints = scrim->property("paints").toInt();
  // The border is a grouped property, an object of its own, so its width takes a second lookup.
  const double w = find("view:tour-prompt-ring")->property("border").value<QObject*>()->property("width").toDouble();
  QTest::qWait(400);
  EXPECT_EQ(scrim->property("paints").toInt(), paints) << "the scrim is painted again while nothing changes";
  EXPECT_NE(find("view:tour-prompt-ring")->property("border").value<QObject*>()->property("width").toDouble(), w)
      << "the ring pulses";
}

TEST_F(TourHostView, ALineShowsItsCardAndNextOnlyAfterItsReadingTimeNotCountedWhilePaused) {
  running();
  const QRectF ring(600, 150, 80, 40);
  store().showLine(ring, TourLine{.eb = QStringLiteral("TEMPO"), .text = QStringLiteral("Drag the dial."), .anchor = "dial"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-line-card"); }, 1000));
  EXPECT_EQ(cardText("label:tour-eyebrow"), "TEMPO");
  EXPECT_EQ(cardText("label:tour-line"), "Drag the dial.");
  EXPECT_TRUE(find("view:tour-still-ring")->isVisible());
  EXPECT_EQ(find("view:tour-scrim")->property("spot").toRectF(), ring);
  EXPECT_FALSE(sceneRect(find("view:tour-line-card")).intersects(ring));
  EXPECT_EQ(liveText(), "TEMPO. Drag the dial.");
  // Hidden, the window stops the count: no Next comes meanwhile.
  window->hide();
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().paused(); }, 500));
  // Three words need 700 ms, so a count still running behind the hidden window would have ended
  // well within this wait.
  QTest::qWait(1200);
  EXPECT_FALSE(store().state().nextReady) << "counted while paused";
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !store().paused(); }, 1000));
  // Once the window is back the count must resume by itself, with no new line and no click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().state().nextReady; }, 2000));
  auto* next = qobject_cast<QQuickItem*>(search(find("view:tour-line-card"), "tap:tour-next"));
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return next->opacity() > 0.99; }, 500));
  click(next);
  // Next does not move the tour on directly. It raises a counter and marks the line as used, and
  // whoever runs the beats acts on that.
  EXPECT_EQ(store().state().skipSeq, 1);
  EXPECT_TRUE(store().state().lineConsumed);

  // The next line takes the other slot; the first fades out.
  store().showLine(std::nullopt, TourLine{.text = QStringLiteral("Welcome."), .hero = true});
  ASSERT_TRUE(QTest::qWaitFor([&] { return cardText("label:tour-line") == "Welcome." && shows("view:tour-line-card"); }, 1000));
  // Either outcome is fine: the old card may be gone from the tree or still be there but hidden.
  EXPECT_TRUE(QTest::qWaitFor([&] { return find("view:tour-line-card-old") == nullptr || !find("view:tour-line-card-old")->isVisible(); }, 1000));
  EXPECT_EQ(sceneRect(find("view:tour-line-card")).width(), 1280 - 48) << "a hero plate";
}

TEST_F(TourHostView, ALineThatFollowsAClearedLineInTheSameBeatShowsItsCardAndRing) {
  // As the runner goes from one line of a beat to the next: the first is cleared, then the second
  // shown, each in one change of the store.
  running();
  store().showLine(QRectF(600, 40, 200, 300), TourLine{.eb = QStringLiteral("TEMPO"), .text = QStringLiteral("First."), .anchor = "a"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-line-card"); }, 1000));
  store().clearLine(QStringLiteral("tap"));
  // Long enough for the overlay to react to the cleared line, so the second line arrives as a
  // separate change and may meet the first card still on its way out.
  QTest::qWait(50);
  const QRectF second(600, 400, 200, 300);
  store().showLine(second, TourLine{.eb = QStringLiteral("TIMER"), .text = QStringLiteral("Second."), .anchor = "b"}, QStringLiteral("above"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return cardText("label:tour-line") == "Second." && shows("view:tour-line-card"); }, 1000));
  // The card alone is not enough: a spot left on the first ring would light the wrong part of the
  // screen beside the right text.
  EXPECT_EQ(find("view:tour-scrim")->property("spot").toRectF(), second);
}

TEST_F(TourHostView, SkipTourSkipsAndTheNavigationVeilFollowsTheStore) {
  running();
  store().setVeil(true, XFADE_MS);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("view:tour-nav-veil"); }, 1000));
  store().setVeil(false, XFADE_MS);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find("view:tour-nav-veil")->isVisible(); }, 1000));
  QQuickItem* skip = find("btn:skip-tour");
  ASSERT_NE(skip, nullptr);
  // With no hole and no label there is nothing to avoid, so the button keeps the first slot.
  EXPECT_EQ(skip->property("slot").toString(), "rest");
  EXPECT_FALSE(find("view:tour-progress")->isVisible()) << "no room above a window with no top inset";
  // Skip starts the abort and stops there. The phase stays "aborting" until something else
  // finishes the tour.
  click(skip);
  EXPECT_EQ(store().phaseText(), "aborting");
}

TEST_F(TourHostView, ExploringLeavesOnlyThePillWhichAsksForOneResume) {
  running();
  store().showPrompt({300, 300, 120, 60}, {.cmd = QStringLiteral("Tap")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("tour:command"); }, 1000));
  store().exploration().enter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("tour:resume"); }, 1000));
  // These items stay in the tree and are merely hidden, so the lookup finds them.
  for (const char* gone : {"tour:command", "view:tour-scrim", "btn:skip-tour", "view:tour-prompt-ring"})
    EXPECT_FALSE(find(gone)->isVisible()) << gone;
  const int before = store().exploration().resumeSeq();
  // The first click leaves a resume pending and the second must add nothing, or a double tap would
  // ask for two resumes.
  click(find("tour:resume"));
  click(find("tour:resume"));
  EXPECT_EQ(store().exploration().resumeSeq(), before + 1);
  EXPECT_TRUE(store().exploration().resumePending());
}

TEST_F(TourHostView, TheWindowSizeReachesTheStoreAndAResizeIsCounted) {
  EXPECT_EQ(store().state().winW, 1280);
  EXPECT_EQ(store().state().winH, 800);
  const int resizes = store().state().resizeSeq;
  window->resize(390, 760);
  // Waiting for the width is enough: the height is read straight after, so both must reach the
  // store together.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store().state().winW == 390; }, 1000));
  EXPECT_EQ(store().state().winH, 760);
  EXPECT_GT(store().state().resizeSeq, resizes);
}

}  // namespace
}  // namespace tq::tour

namespace tq::tour {
namespace {

// The developer's hook reads the store, stops the tour and stages still scenes on live anchors.
TEST_F(TourHostView, TheDebugHookReadsTheStateStopsTheTourAndStagesScenes) {
  int duckedTo = -1;
  TourDebugHook hook({.fadeDuck = [&](double target, double) { duckedTo = static_cast<int>(target * 100); },
                      .duckGain = [] { return 0.5; },
                      .metronome = [] { return QVariantMap{{"bpm", 120}}; }});
  // The pointer is a local of the test, so the anchor is destroyed when the test body ends, before
  // TearDown takes the window.
  auto anchor = std::make_unique<QQuickItem>(window->contentItem());
  anchor->setPosition({100, 120});
  anchor->setSize({80, 40});
  AnchorRegistry::instance().add(QStringLiteral("dial"), anchor.get());
  EXPECT_FALSE(hook.stage(QStringLiteral("prompt:nowhere"))) << "an anchor that is not there";
  EXPECT_FALSE(hook.stage(QStringLiteral("sideways")));
  ASSERT_TRUE(hook.stage(QStringLiteral("prompt:dial")));
  const QVariantMap state = hook.getState();
  EXPECT_EQ(state.value("phase").toString(), "running");
  EXPECT_EQ(state.value("overlay").toString(), "prompt");
  // A staged prompt cuts its hole round the anchor grown by the prompt's padding, while rect()
  // below reports the anchor's own size, still 80 wide.
  EXPECT_EQ(state.value("holeRect").toMap().value("x").toDouble(), 100 - PAD_PROMPT);
  EXPECT_EQ(hook.rect(QStringLiteral("dial")).toMap().value("w").toDouble(), 80);
  EXPECT_TRUE(hook.anchors().contains("dial"));
  hook.fadeDuck(0.25, 100);
  EXPECT_EQ(duckedTo, 25);
  EXPECT_EQ(hook.duckGain(), 0.5);
  EXPECT_EQ(hook.metronome().value("bpm").toInt(), 120);
  hook.stop();
  EXPECT_EQ(store().phaseText(), "aborting");
  // Staging works from the aborting phase as well, so a scene can be set up without waiting for
  // the tour to wind down.
  ASSERT_TRUE(hook.stage(QStringLiteral("offer")));
  EXPECT_EQ(store().phaseText(), "offered");
  // The registry outlives the test, so the anchor must be taken out before the item is destroyed,
  // or a stale entry would stay behind for later tests.
  AnchorRegistry::instance().remove(QStringLiteral("dial"), anchor.get());
}

}  // namespace
}  // namespace tq::tour
