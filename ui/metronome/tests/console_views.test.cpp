// The console's views on the real transport store over a recording engine: what a press, drag or
// tap writes into the store, and what the kit draws when the groove's beats arrive.
#include "test_support/wait.h"
#include "metronome/console_views.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <numbers>

#include "fakes.h"
#include "views_fixture.h"
#include "kit/kit.h"
#include "metronome/transport.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/tour_store.h"

namespace tq::metronome {
namespace {

// Gives a point on the dial's ring, 14 pixels inside the item's edge. Screen y grows downwards, so
// angles run clockwise from the right: 0 is right and 270 is the top.
QPointF ringPoint(double size, double deg) {
  const double r = size / 2 - 14, rad = deg * std::numbers::pi / 180;
  return {size / 2 + r * std::cos(rad), size / 2 + r * std::sin(rad)};
}

// Counts the dial's onChange calls as well as the stored tempo, because a release can commit a
// value the store already holds. The fixture's clock is moved by hand, so the 40 ms limit does not
// depend on how fast the test runs.
TEST_F(ConsoleViews, DraggingTheDialWritesTheStoreAtMostEvery40MsAndOnRelease) {
  QQuickItem* root = load(R"(
    property int commits: 0
    BpmDial {
      objectName: "dial"
      size: 260
      bpm: transportStore.bpm
      running: transportStore.running
      onChange: (v) => { parent.commits += 1; transportStore.setMetronome({ bpm: v }) }
      onToggle: transportStore.toggleMetronome()
    })");
  ASSERT_TRUE(root);
  QQuickItem* dial = find(QStringLiteral("dial"));
  ASSERT_TRUE(dial);
  // Press at the top (140), then three quick moves inside 40 ms, then one later and the release.
  QTest::mousePress(window.get(), Qt::LeftButton, {}, at(dial, ringPoint(260, 270)));
  // The press itself commits at once; the top is half the sweep, hence 140.
  EXPECT_EQ(store->bpm(), 140);
  for (double deg : {280.0, 290.0, 300.0}) {
    clock.advance(10);
    QTest::mouseMove(window.get(), at(dial, ringPoint(260, deg)));
  }
  // The moves come 10, 20 and 30 ms after that commit, so none of them reaches the store.
  EXPECT_EQ(root->property("commits").toInt(), 1);
  EXPECT_EQ(store->bpm(), 140);
  clock.advance(15);  // 45 ms after the first commit
  QTest::mouseMove(window.get(), at(dial, ringPoint(260, 0)));
  // Straight right is 225 of the sweep's 270 degrees: 280 × 225 / 270 = 233.3, stored as 233.
  EXPECT_EQ(store->bpm(), 233);
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at(dial, ringPoint(260, 0)));
  // Press, late move and release make three. The release commits again although 233 was already
  // written, and a drag on the ring does not toggle the metronome.
  EXPECT_EQ(root->property("commits").toInt(), 3);
  EXPECT_EQ(store->bpm(), 233);
  EXPECT_FALSE(store->isMetronomeRunning());

  // A tap in the centre starts the metronome; the button then reads "STOP".
  tapCentre(dial);
  EXPECT_TRUE(store->isMetronomeRunning());
  EXPECT_EQ(root->property("commits").toInt(), 3);
}

TEST_F(ConsoleViews, TappingABeatCyclesItsAccentUnlessAScoreOwnsTheMeter) {
  ASSERT_TRUE(load("BeatDots { objectName: \"row\"; anchors.centerIn: parent; transport: transportStore }"));
  QQuickItem* first = find(QStringLiteral("tap:beat-1-accent"));
  QQuickItem* second = find(QStringLiteral("tap:beat-2-accent"));
  ASSERT_TRUE(first && second);
  tapCentre(first);
  // The first beat starts at accent 3 and wraps to 0; the second, tapped next, goes from 1 to 2.
  EXPECT_EQ(store->metronome().accents, (std::vector<double>{0, 1, 1, 1}));
  tapCentre(second);
  EXPECT_EQ(store->metronome().accents, (std::vector<double>{0, 2, 1, 1}));
  store->setScoreTimeSig(ScoreTimeSig{3, 4, std::nullopt});
  // One turn of the event loop lets the row take up the score's meter. The beat is then looked up
  // afresh, since the earlier pointers may refer to items the row has replaced.
  QTest::qWait(0);
  QQuickItem* scoreFirst = find(QStringLiteral("tap:beat-1-accent"));
  ASSERT_TRUE(scoreFirst);
  tapCentre(scoreFirst);
  // The tap on a beat of the score's meter leaves the user's own four accents untouched in the
  // store.
  EXPECT_EQ(store->metronome().accents, (std::vector<double>{0, 2, 1, 1}));
  EXPECT_EQ(find(QStringLiteral("tap:beat-4-accent")), nullptr);  // the score's 3/4 is shown
}

TEST_F(ConsoleViews, TheFaderSwitchesTheGrooveAndReopensTheDrumsSheet) {
  QQuickItem* root = load(R"(
    property var sheets: []
    MetroFader {
      objectName: "switch"
      x: 100; y: 100
      transport: transportStore
      onOpenSheet: (id) => parent.sheets = parent.sheets.concat([id])
    })");
  ASSERT_TRUE(root);
  QQuickItem* fader = find(QStringLiteral("tap:mode-fader"));
  ASSERT_TRUE(fader);
  // 0.8 of the width lies in the right half, which means drums. From click mode this both enables
  // the groove and asks for the sheet.
  tap(fader, {fader->width() * 0.8, fader->height() / 2});
  EXPECT_TRUE(store->metronome().groove.enabled);
  EXPECT_EQ(root->property("sheets").toStringList(), QStringList{QStringLiteral("drums")});
  // The number of grooves sent so far is the baseline: the repeated tap must open the sheet
  // without sending the engine another one.
  const auto grooves = engine.grooves.size();
  tap(fader, {fader->width() * 0.8, fader->height() / 2});  // drums again: the sheet, nothing else
  EXPECT_EQ(root->property("sheets").toStringList(),
            (QStringList{QStringLiteral("drums"), QStringLiteral("drums")}));
  EXPECT_EQ(engine.grooves.size(), grooves);
  // A 4-pixel drag that ends on the left is a tap on the left.
  const QPoint from = at(fader, {fader->width() * 0.2, fader->height() / 2});
  QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
  QTest::mouseMove(window.get(), from + QPoint(4, 0));
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, from + QPoint(4, 0));
  EXPECT_FALSE(store->metronome().groove.enabled);
}

TEST_F(ConsoleViews, TheTimeSignatureWindowWritesOnlyChangedMetersWithFreshAccents) {
  // Accents, swing and subdivision are moved off the values the window writes, and the groove is
  // switched on. Otherwise the later checks for a reset could pass without anything having been
  // reset.
  store->setMetronome(Json{{"accents", Json::array({3, 2, 0, 1})}, {"swing", 0.5}, {"subdivision", 3}});
  store->setGroove(Json{{"enabled", true}});
  ASSERT_TRUE(load("TimeSignatureWindow { visible: true; transport: transportStore }"));
  QTest::qWait(0);
  // Taken after the window has loaded, so that only patches caused by the tap are counted.
  const auto sent = engine.patches.size();
  QQuickItem* same = find(QStringLiteral("tap:ts-4-4"));
  ASSERT_TRUE(same);
  tapCentre(same);
  EXPECT_EQ(engine.patches.size(), sent);  // the accents set on the beat row survive
  EXPECT_EQ(store->metronome().accents, (std::vector<double>{3, 2, 0, 1}));
  tapCentre(find(QStringLiteral("tap:ts-3-4")));
  EXPECT_EQ(store->metronome().beatsPerBar, 3);
  // A changed meter drops the old accents: the 2 on the second beat and the 0 on the third do not
  // carry over into 3/4.
  EXPECT_EQ(store->metronome().accents, (std::vector<double>{3, 1, 1}));
  // Opening the editor turns swing off, the subdivision to 1 and the drums off; the meter stays.
  tapCentre(find(QStringLiteral("tap:ts-custom")));
  EXPECT_EQ(store->metronome().swing, 0);
  EXPECT_EQ(store->metronome().subdivision, 1);
  EXPECT_FALSE(store->metronome().groove.enabled);
  EXPECT_EQ(store->metronome().beatsPerBar, 3);
  QQuickItem* denUp = find(QStringLiteral("tap:ts-den-inc"));
  QQuickItem* numDown = find(QStringLiteral("tap:ts-num-dec"));
  ASSERT_TRUE(denUp && numDown);
  tapCentre(denUp);
  EXPECT_EQ(store->metronome().denominator, 8);
  // Starting from three beats, two taps reach 1 and the other two must have no effect.
  for (int i = 0; i < 4; ++i) tapCentre(numDown);
  EXPECT_EQ(store->metronome().beatsPerBar, 1);  // stays at 1
}

TEST_F(ConsoleViews, TheKitStrikesTheGroovesNotesOnlyWhileItStillPlays) {
  // At 300 beats per minute one beat lasts 60000 / 300 = 200 ms, which keeps the waits below
  // short.
  store->setMetronome(Json{{"bpm", 300}});
  store->setGroove(Json{{"enabled", true}});
  rhythm::GrooveConfig g = store->metronome().groove;
  ASSERT_TRUE(g.enabled);
  QQuickItem* root = load("DrumKitView { objectName: \"kit\"; kitWidth: 388; store: transportStore }");
  ASSERT_TRUE(root);
  auto* canvas = qobject_cast<DrumKitItem*>(find(QStringLiteral("view:drum-kit")));
  ASSERT_TRUE(canvas);
  store->startMetronome();
  // Strikes are counted over the canvas's life, so the checks below compare against this starting
  // count.
  const int before = canvas->strikes();
  // A count-in beat and a subdivision pulse strike nothing.
  MetronomeBeat beat;
  beat.bpm = 300;
  beat.isCountIn = true;
  engine.send(beat);
  beat.isCountIn = false;
  beat.isSubdivision = true;
  engine.send(beat);
  // Strikes are drawn by timers, so the event loop has to run before their absence means anything.
  QTest::qWait(120);
  EXPECT_EQ(canvas->strikes(), before);
  // A real beat of the rock groove strikes its steps over the 200 ms beat.
  beat.isSubdivision = false;
  // The expected number comes from the same function that turns a beat into hits, not from a fixed
  // count. The check that it is not empty matters: with no hits the wait below would succeed at
  // once.
  const auto hits = kitHitsForBeat(store->metronome(), {300, 0, 0, false, false});
  ASSERT_FALSE(hits.empty());
  engine.send(beat);
  TQ_WAIT_EQ(canvas->strikes(), before + static_cast<int>(hits.size()), 1000);
  // Stopping in the middle of a beat leaves the rest of its strikes undrawn.
  engine.send(beat);
  // No event loop turn lies between the beat and the stop, and the wait of 250 ms outlasts the 200
  // ms beat. The count must not move at all.
  store->stopMetronome();
  QTest::qWait(250);
  EXPECT_EQ(canvas->strikes(), before + static_cast<int>(hits.size()));
  // The button on the bass drum's head starts the metronome.
  QQuickItem* play = find(QStringLiteral("tap:play"));
  ASSERT_TRUE(play);
  EXPECT_TRUE(play->isVisible());
  tapCentre(play);
  EXPECT_TRUE(store->isMetronomeRunning());
}

TEST_F(ConsoleViews, AMeasuredKitDrawsOnceItHasAWidthAndTellsReadyOnce) {
  // The holder starts with no width, standing for a layout that has not been measured yet. The
  // handler reaches the counter through the kit's parent, the holder, and then the root.
  QQuickItem* root = load(R"(
    property int readies: 0
    Item {
      objectName: "holder"
      width: 0
      DrumKitView { objectName: "kit"; onReady: parent.parent.readies += 1 }
    })");
  ASSERT_TRUE(root);
  QQuickItem* holder = find(QStringLiteral("holder"));
  QQuickItem* canvas = find(QStringLiteral("view:drum-kit"));
  ASSERT_TRUE(holder && canvas);
  QTest::qWait(50);
  EXPECT_FALSE(canvas->isVisible());
  EXPECT_EQ(root->property("readies").toInt(), 0);
  holder->setWidth(300);
  TQ_WAIT_EQ(root->property("readies").toInt(), 1, 1000);
  // A later resize must lay the kit out again without reporting ready a second time; the wait
  // gives a wrong second signal time to arrive.
  holder->setWidth(320);
  QTest::qWait(80);
  EXPECT_EQ(root->property("readies").toInt(), 1);
  EXPECT_TRUE(canvas->isVisible());
  // The drawing keeps the proportions 388 by 256 with 8 more units of height: 320 × 256 / 388 + 8
  // ≈ 219.1.
  EXPECT_NEAR(find(QStringLiteral("kit"))->height(), 320 * 256 / 388.0 + 8, 1e-9);
  QQuickItem* play = find(QStringLiteral("tap:play"));
  ASSERT_TRUE(play);
  const QImage shot = window->grabWindow();
  // Samples the rendered image just right of the button's centre, where a bright red channel shows
  // that the button was really painted. The position is in window units, so it matches the image's
  // pixels at a device pixel ratio of 1.
  EXPECT_GT(qRed(shot.pixel(at(play, {play->width() / 2 + 2, play->height() / 2}))), 150);
}

TEST(DrumKitCanvas, AStrikeFlashesAndWobblesThenComesToRest) {
  qtApp();
  test_support::FakeClock clock;
  // The item takes its time from the process clock, so the fake one is installed before the kit is
  // built. It is a local object, which is why the pointer is reset at the end.
  setProcessClock(&clock);
  DrumKitItem kit;
  kit.strike(KitPiece::crash, 0.35);
  EXPECT_NEAR(kit.flashOf(KitPiece::crash), 0.545, 1e-12);
  clock.advance(83);
  // Advances add up, so the samples lie 83, 229 and 529 ms after the strike. The swing scales with
  // the strength: −5.5 × 0.35 = −1.925, and later 3.2 × 0.35 = 1.12 the other way.
  EXPECT_NEAR(kit.motionOf(KitPiece::crash), -1.925, 1e-9);
  clock.advance(146);
  EXPECT_NEAR(kit.motionOf(KitPiece::crash), 3.2 * 0.35, 1e-9);
  clock.advance(300);
  EXPECT_EQ(kit.flashOf(KitPiece::crash), 0);
  EXPECT_EQ(kit.motionOf(KitPiece::crash), 0);
  kit.strike(KitPiece::kick, 1);
  clock.advance(57);
  // The kick's motion rests at 1, whereas the crash's rests at 0. It stands at 1.05 after 57 ms
  // and is back at exactly 1 after 190 ms.
  EXPECT_NEAR(kit.motionOf(KitPiece::kick), 1.05, 1e-9);
  clock.advance(133);
  EXPECT_EQ(kit.motionOf(KitPiece::kick), 1);
  EXPECT_EQ(kit.motionOf(KitPiece::tom1), 1);  // never struck
  setProcessClock(nullptr);
}

}  // namespace
}  // namespace tq::metronome
