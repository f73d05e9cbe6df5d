// The metronome sheet's panels on the real transport and timer stores: what a press or drag on
// each control writes, and what the panels show for the record they are given.
#include "test_support/wait.h"
#include "metronome/sheet_views.h"

#include <QPainterPath>

#include "metronome/drummer_picture.h"

#include <gtest/gtest.h>

#include "views_fixture.h"

namespace tq::metronome {
namespace {

using SheetViews = ConsoleViews;

// Builds the QML for one panel. The extra text is pasted in after the last semicolon, so it has to
// be property settings separated by semicolons. The names transportStore and timerStore must be
// known to the engine that loads the text.
QByteArray body(const char* which, const char* extra = "") {
  return QByteArray("MetronomeSheetBody { objectName: \"body\"; width: 380; which: \"") + which +
         "\"; transport: transportStore; timer: timerStore; " + extra + " }";
}

// Follows one slider through its whole cycle: on the mark, moved, snapped, switched off at the
// left end and back on by the toggle. The store is read after each tap because the controls show
// what the record holds.
TEST_F(SheetViews, TheSwingSliderSitsOnItsMarkAtTheShuffleAndItsLeftEndTurnsSwingOff) {
  store->setMetronome(Json{{"subdivision", 2}, {"swing", rhythm::SHUFFLE_SWING}});
  ASSERT_TRUE(load(body("subdivision")));
  QQuickItem* slider = find(QStringLiteral("slider:swing"));
  QQuickItem* toggle = find(QStringLiteral("toggle:swing"));
  ASSERT_TRUE(slider && toggle);
  // The shuffle, 0.667, lies at the middle of the track although it is two thirds of the way in
  // value.
  EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 0.5);
  EXPECT_EQ(find(QStringLiteral("label:swing-value"))->property("text").toString(), "67%");

  tapTrack(slider, 0.9);
  EXPECT_EQ(store->metronome().swing, 0.933);
  tapTrack(slider, 0.52);  // within the snap of the mark
  EXPECT_EQ(store->metronome().swing, rhythm::SHUFFLE_SWING);
  tapTrack(slider, 0);
  EXPECT_EQ(store->metronome().swing, 0);
  // There is no separate on/off field to set here: a swing of 0 is what makes the toggle read off
  // and the slider disabled.
  EXPECT_FALSE(toggle->property("value").toBool());
  EXPECT_TRUE(slider->property("disabled").toBool());
  tapTrack(slider, 0.9);  // a disabled slider writes nothing
  EXPECT_EQ(store->metronome().swing, 0);
  // Switching on again writes the shuffle, not the 0.933 chosen earlier.
  tapCentre(toggle);
  EXPECT_EQ(store->metronome().swing, rhythm::SHUFFLE_SWING);

  // Triplets: swing does not apply, whatever is stored.
  store->setMetronome(Json{{"subdivision", 3}});
  // One turn of the event loop lets pending updates reach the panel before it is read.
  QTest::qWait(0);
  EXPECT_EQ(find(QStringLiteral("label:swing-value"))->property("text").toString(), "\u2014");
  EXPECT_TRUE(toggle->property("disabled").toBool());
  EXPECT_FALSE(toggle->property("value").toBool());
}

// The record is in 6/8, so six pulses divide an eighth note and are called a 32nd triplet; over a
// quarter they would be a 16th triplet.
TEST_F(SheetViews, SubdivisionOptionsWriteTheirPulsesAndNameThemByTheDenominator) {
  store->setMetronome(Json{{"beatsPerBar", 6}, {"denominator", 8}});
  ASSERT_TRUE(load(body("subdivision")));
  QQuickItem* six = find(QStringLiteral("tap:sub-6"));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->property("accessibilityLabel").toString(), "32nd triplet");
  tapCentre(six);
  EXPECT_EQ(store->metronome().subdivision, 6);
  QQuickItem* level = find(QStringLiteral("level:subdivision-volume"));
  ASSERT_TRUE(level);
  // With six pulses there is something between the beats for this level to act on; with one pulse
  // there is not, and the control is disabled.
  EXPECT_FALSE(level->property("disabled").toBool());
  tapCentre(find(QStringLiteral("tap:sub-1")));
  EXPECT_TRUE(level->property("disabled").toBool());
}

// Every text drawn below `root` that had to be cut short, or that broke inside a word.
QStringList cutTexts(QQuickItem* root) {
  QStringList out;
  // The class is matched by name because Qt keeps the QQuickText header private. Hidden texts are
  // passed over, as forms of the panel that are not shown may hold some.
  if (root->inherits("QQuickText") && root->isVisible()) {
    const QString text = root->property("text").toString();
    // Wrapping between words is allowed; a text with no space that takes two lines can only have
    // been broken inside the word.
    const bool oneWord = !text.contains(' ');
    if (root->property("truncated").toBool() || (oneWord && root->property("lineCount").toInt() > 1)) out << text;
  }
  // The walk goes on below a text or a hidden item as well, so nothing under the root is left out.
  for (QQuickItem* child : root->childItems()) out << cutTexts(child);
  return out;
}

TEST_F(SheetViews, InTheDesktopRailsNarrowCardsNoNameIsCutAndTheGroovesSitFiveToARow) {
  // A rail card is 250 wide with 16 of padding on each side.
  for (const char* which : {"subdivision", "drums", "accelerator"}) {
    // 218 is what the padding leaves of the card: 250 - 2 x 16.
    ASSERT_TRUE(load(QByteArray("MetronomeSheetBody { objectName: \"body\"; width: 218; dash: true; desktop: true; which: \"") +
                     which + "\"; transport: transportStore; timer: timerStore }"))
        << which;
    QTest::qWait(0);
    // Comparing with an empty list, rather than testing for emptiness, prints the offending texts
    // when it fails.
    EXPECT_EQ(cutTexts(find(QStringLiteral("body"))), QStringList()) << which;
    // The tiles looked up below exist in the drums panel, so the other two panels stop here.
    if (std::string(which) != "drums") continue;
    QList<double> rows;
    for (const char* id : {"tap:groove-rock", "tap:groove-funk", "tap:groove-dance", "tap:groove-blues", "tap:groove-swing"}) {
      QQuickItem* tile = find(QString::fromLatin1(id));
      ASSERT_TRUE(tile) << id;
      rows << tile->mapToScene({0, 0}).y();
    }
    // Equal scene heights put all five tiles in one row; a tile that wrapped would have a larger
    // y.
    for (double y : rows) EXPECT_EQ(y, rows.first());
  }
}

// The panel lays its options out differently in the rail, in the plain sheet and in landscape, so
// the figure and name are compared in each form, and in scene coordinates, because the two items
// need not share a parent.
TEST_F(SheetViews, ASubdivisionsNameStaysUnderItsFigureInEveryForm) {
  for (const char* form : {"dash: true; desktop: true; width: 218", "width: 358", "landscape: true; width: 358"}) {
    ASSERT_TRUE(load(QByteArray("MetronomeSheetBody { objectName: \"body\"; ") + form +
                     "; which: \"subdivision\"; transport: transportStore; timer: timerStore }"))
        << form;
    QTest::qWait(0);
    for (int pulses : {1, 2, 3, 4, 6}) {
      QQuickItem* figure = find(QStringLiteral("view:sub-figure-%1").arg(pulses));
      QQuickItem* name = find(QStringLiteral("label:sub-%1").arg(pulses));
      ASSERT_TRUE(figure && name) << form << " " << pulses;
      const double figureBottom = figure->mapToScene({0, figure->height()}).y();
      // A label's box can be taller than its text. Taking contentHeight off the full height gives
      // the top of text resting on the bottom of the box; the top of the box itself would be too
      // strict a limit.
      const double textTop = name->mapToScene({0, name->height() - name->property("contentHeight").toDouble()}).y();
      // Half a pixel is allowed for fractional layout positions.
      EXPECT_LE(figureBottom, textTop + 0.5) << form << ": " << name->property("text").toString().toStdString();
    }
  }
}

// A tile could show a picture and still show the wrong one, so the outlines are also compared with
// each other. An unknown groove has an empty outline.
TEST_F(SheetViews, EachBuiltInGrooveTileShowsItsOwnDrummer) {
  ASSERT_TRUE(load(body("drums", "desktop: true; dash: true")));
  QTest::qWait(0);
  QList<QPainterPath> seen;
  for (const char* id : {"rock", "funk", "dance", "blues", "swing"}) {
    QQuickItem* picture = find(QStringLiteral("view:drummer-") + QString::fromLatin1(id));
    ASSERT_TRUE(picture) << id;
    EXPECT_TRUE(picture->isVisible()) << id;
    EXPECT_TRUE(picture->property("known").toBool()) << id;
    const QPainterPath& outline = drummerOutline(QString::fromLatin1(id));
    EXPECT_TRUE(QRectF(0, 0, 24, 24).contains(outline.boundingRect())) << id << " stays in the icon box";
    // Each outline is compared with those before it, which covers every pair once.
    for (const QPainterPath& other : seen) EXPECT_NE(outline, other) << id;
    seen << outline;
  }
  EXPECT_TRUE(drummerOutline(QStringLiteral("nobody")).isEmpty());
  // The selected tile draws its drummer in the primary colour.
  store->selectGroove("funk");
  // The tile's colour follows the selection, so the change needs a turn of the event loop before
  // the two colours are compared.
  QTest::qWait(0);
  EXPECT_NE(find(QStringLiteral("view:drummer-funk"))->property("color").value<QColor>(),
            find(QStringLiteral("view:drummer-rock"))->property("color").value<QColor>());
}

// The record holds two click levels: clickVolume for when the drums play and bareClickVolume for
// when they do not. The control shows whichever applies, but a drag sets both, so the level chosen
// stays the same when the drums are switched.
TEST_F(SheetViews, TheClickLevelShowsTheDrumsOwnLevelUnderDrumsAndWritesBoth) {
  // Different values, 0.2 and 0.9, tell which of the two levels is on show.
  store->setGroove(Json{{"enabled", false}, {"clickVolume", 0.2}, {"bareClickVolume", 0.9}});
  ASSERT_TRUE(load(body("volumes")));
  QQuickItem* click = find(QStringLiteral("level:click-volume"));
  ASSERT_TRUE(click);
  EXPECT_DOUBLE_EQ(click->property("level").toDouble(), 0.9);
  store->setGroove(Json{{"enabled", true}});
  QTest::qWait(0);
  EXPECT_DOUBLE_EQ(click->property("level").toDouble(), 0.2);
  tapTrack(find(QStringLiteral("level:click-volume-slider")), 0.5);
  EXPECT_EQ(store->metronome().groove.clickVolume, 0.5);
  EXPECT_EQ(store->metronome().groove.bareClickVolume, 0.5);
}

// The mode to resume cannot come from the record, since switching off overwrites it with off. The
// last one chosen is kept by the timer store as lastAccelMode.
TEST_F(SheetViews, TheTrainerSwitchResumesTheLastModeChosenAndTheStartingTempoLeadsAStoppedConsole) {
  ASSERT_TRUE(load(body("accelerator")));
  QQuickItem* toggle = find(QStringLiteral("tap:accel-toggle"));
  ASSERT_TRUE(toggle);
  tapCentre(toggle);
  EXPECT_EQ(store->metronome().trainer.mode, rhythm::TrainerMode::step)
      << "the first switch-on after a start";
  tapCentre(find(QStringLiteral("seg:ramp")));
  EXPECT_EQ(store->metronome().trainer.mode, rhythm::TrainerMode::ramp);
  tapCentre(toggle);
  EXPECT_EQ(store->metronome().trainer.mode, rhythm::TrainerMode::off);
  tapCentre(toggle);
  EXPECT_EQ(store->metronome().trainer.mode, rhythm::TrainerMode::ramp);
  EXPECT_EQ(timer->lastAccelMode(), "ramp");

  struct Case {
    double start;
    const char* button;
    double next;
  };
  // The buttons move by 5 and stop at the limits: 1 - 5 becomes 1 and 298 + 5 becomes 300.
  const Case cases[] = {{1, "tap:starting-bpm-dec", 1}, {298, "tap:starting-bpm-inc", 300}, {80, "tap:starting-bpm-dec", 75}};
  for (const Case& c : cases) {
    // A nested patch names just startBpm; the mode stays on ramp, which the last line of the test
    // relies on.
    store->setMetronome(Json{{"trainer", {{"startBpm", c.start}}}});
    QTest::qWait(0);
    tapCentre(find(QString::fromLatin1(c.button)));
    EXPECT_EQ(store->metronome().trainer.startBpm, c.next) << c.start;
    EXPECT_EQ(store->bpm(), c.next) << "a stopped console shows the tempo the trainer starts from";
  }
  // The last case left startBpm at 75, so the tap below brings it to 80, while the running tempo
  // stays at the 120 set here.
  store->setMetronome(Json{{"bpm", 120}});
  store->startMetronome();
  tapCentre(find(QStringLiteral("tap:starting-bpm-inc")));
  EXPECT_EQ(store->metronome().trainer.startBpm, 80);
  EXPECT_EQ(store->bpm(), 120) << "not while it runs";
  // The trainer's other fields survive each write.
  EXPECT_EQ(store->metronome().trainer.mode, rhythm::TrainerMode::ramp);
}

// A run starts from the console's tempo: with the metronome stopped, switching the trainer on or
// choosing its mode brings the tempo to "Starting BPM", so the run starts there.
TEST_F(SheetViews, AStoppedTrainerSwitchedOnStartsItsRunFromTheStartingTempo) {
  // The console's 130 differs from the starting 80, so the switch has to move the tempo for the
  // test to pass.
  store->setMetronome(Json{{"bpm", 130},
                           {"trainer", {{"mode", "off"}, {"startBpm", 80}, {"rampTargetBpm", 160}, {"stepBpm", 5}, {"everyBars", 1}}}});
  ASSERT_TRUE(load(body("accelerator")));
  tapCentre(find(QStringLiteral("tap:accel-toggle")));
  EXPECT_EQ(store->metronome().trainer.mode, rhythm::TrainerMode::step);
  EXPECT_EQ(store->bpm(), 80);
  // Moves the tempo away from 80 again, so that choosing a mode, and not the earlier switch-on, is
  // what brings it back.
  store->setMetronome(Json{{"bpm", 120}});
  QTest::qWait(0);
  tapCentre(find(QStringLiteral("seg:ramp")));
  EXPECT_EQ(store->bpm(), 80) << "the mode chosen while stopped";
  store->startMetronome();
  // Read from the engine, because a tempo changed in the record alone would show 80 on the console
  // and still start the run elsewhere.
  EXPECT_EQ(engine.cfg.bpm, 80) << "the engine's tempo when the run starts";
  tapCentre(find(QStringLiteral("seg:step")));
  EXPECT_EQ(store->bpm(), 80);
  // The tempo was already 80 for the mode change above, which could not tell the two rules apart.
  // At 100, a mode chosen during the run would show a jump back to 80.
  store->setMetronome(Json{{"bpm", 100}});
  tapCentre(find(QStringLiteral("seg:ramp")));
  EXPECT_EQ(store->bpm(), 100) << "a running metronome keeps its tempo";
}

// The pad is told its field by name, submit writes to that field and then clears it. Values out of
// range are fitted, so 0 bars becomes 1 and 500 BPM becomes 300.
TEST_F(SheetViews, TheTrainerKeypadFitsWhatIsTypedToItsField) {
  QQuickItem* root = load("AccelPad { objectName: \"pad\"; transport: transportStore }");
  ASSERT_TRUE(root);
  QObject* pad = root->findChild<QObject*>(QStringLiteral("pad"));
  ASSERT_TRUE(pad);
  struct Case {
    const char* field;
    const char* text;
  };
  const Case cases[] = {{"everyBars", "0"}, {"rampTargetBpm", "500"}, {"stepBpm", ""}, {"startBpm", "95"}};
  for (const Case& c : cases) {
    // Set again for each case, since the submit before it cleared the field and a submit needs one
    // to write to.
    pad->setProperty("field", QString::fromLatin1(c.field));
    // The function is found by name at run time. If it were not found, the field would stay set
    // and the next line would fail.
    QMetaObject::invokeMethod(pad, "submit", Q_ARG(QString, QString::fromLatin1(c.text)));
    EXPECT_EQ(pad->property("field").toString(), "") << "submit clears the field";
  }
  const rhythm::TrainerConfig& t = store->metronome().trainer;
  EXPECT_EQ(t.everyBars, 1);
  EXPECT_EQ(t.rampTargetBpm, 300);
  EXPECT_EQ(t.stepBpm, 5) << "an empty submit writes nothing";
  EXPECT_EQ(t.startBpm, 95);
  // The metronome is stopped, so a typed starting tempo moves the console's tempo as well.
  EXPECT_EQ(store->bpm(), 95);
}

TEST_F(SheetViews, TheStepMeterFollowsTheTrainersBarsFromTheHeardBeats) {
  store->setMetronome(Json{{"trainer", {{"mode", "step"}, {"everyBars", 40}}}});
  // Started before the meter is loaded and without a beat sent, so the meter first shows a dash:
  // it waits for heard beats, not for the running flag.
  store->startMetronome();
  ASSERT_TRUE(load("TrainerStepMeter { width: 300; transport: transportStore }"));
  QQuickItem* meter = find(QStringLiteral("view:trainer-step-meter"));
  QQuickItem* value = find(QStringLiteral("label:step-meter"));
  ASSERT_TRUE(meter && value);
  EXPECT_EQ(value->property("text").toString(), "\u2014/40");
  MetronomeBeat b;
  // Count-in beats show their own text and fill nothing, as no bar of the trainer has been played.
  b.isCountIn = true;
  engine.send(b);
  EXPECT_EQ(value->property("text").toString(), "Count-in");
  EXPECT_EQ(meter->property("state").toMap().value("filled").toInt(), 0);
  b.isCountIn = false;
  // Four bars are complete, so the fifth is playing: 5/40, and round(5 / 40 x 32) = 4 segments
  // filled.
  b.trainerBars = 4;
  engine.send(b);
  b.isSubdivision = true;  // pulses between beats change nothing
  // Were this pulse taken into account, the meter would read 10/40.
  b.trainerBars = 9;
  engine.send(b);
  EXPECT_EQ(value->property("text").toString(), "5/40");
  const QVariantMap state = meter->property("state").toMap();
  EXPECT_EQ(state.value("segments").toInt(), 32);
  EXPECT_EQ(state.value("filled").toInt(), 4);
  store->stopMetronome();
  QTest::qWait(0);
  EXPECT_EQ(value->property("text").toString(), "\u2014/40");
}

// The two forms offer different controls for the same record: the desktop panel can switch the
// drums itself, and the other form changes the tempo in place.
TEST_F(SheetViews, TheDrumsPanelHasASwitchOnTheDesktopAndATempoRowElsewhere) {
  {
    ASSERT_TRUE(load(body("drums", "desktop: true")));
    EXPECT_TRUE(find(QStringLiteral("toggle:drums")) && find(QStringLiteral("toggle:drums"))->isVisible());
    QQuickItem* plus = find(QStringLiteral("tap:increase-tempo-by-1"));
    // The tempo button may be missing altogether or merely hidden; both are accepted.
    EXPECT_TRUE(!plus || !plus->isVisible());
    tapCentre(find(QStringLiteral("toggle:drums")));
    EXPECT_TRUE(store->metronome().groove.enabled);
    QTest::qWait(0);
    tapCentre(find(QStringLiteral("tap:groove-funk")));
    EXPECT_EQ(store->metronome().groove.grooveId, "funk");
    tapCentre(find(QStringLiteral("seg:shuffle")));
    EXPECT_EQ(store->metronome().swing, rhythm::SHUFFLE_SWING);
  }
  // Drops the desktop panel first, so that the names looked up below are found in the new one.
  window.reset();
  // 300 is the upper limit: plus leaves it there, and minus then gives 299, which shows that the
  // row does work.
  store->setMetronome(Json{{"bpm", 300}});
  ASSERT_TRUE(load(body("drums")));
  EXPECT_FALSE(find(QStringLiteral("toggle:drums"))->isVisible());
  QQuickItem* plus = find(QStringLiteral("tap:increase-tempo-by-1"));
  ASSERT_TRUE(plus && plus->isVisible());
  tapCentre(plus);
  EXPECT_EQ(store->bpm(), 300);
  tapCentre(find(QStringLiteral("tap:decrease-tempo-by-1")));
  EXPECT_EQ(store->bpm(), 299);
}

TEST_F(SheetViews, TheDrumsPanelsKitCarriesThePlayButtonThatTogglesTheMetronome) {
  store->setGroove(Json{{"enabled", true}});
  ASSERT_TRUE(load(body("drums")));
  // Gives the panel time to finish building before its button is looked up and tapped.
  QTest::qWait(50);
  QQuickItem* play = find(QStringLiteral("tap:play"));
  ASSERT_TRUE(play && play->isVisible());
  tapCentre(play);
  EXPECT_TRUE(store->isMetronomeRunning());
  // The button's name follows the state: once the metronome runs it is found as tap:stop, so it is
  // looked up again.
  QQuickItem* stop = find(QStringLiteral("tap:stop"));
  ASSERT_TRUE(stop && stop->isVisible());
  tapCentre(stop);
  EXPECT_FALSE(store->isMetronomeRunning());
}

// Two parts of the timer in one scene. The toast's trigger is tied to a property of the root,
// which lets the test raise it without waiting for a countdown.
TEST_F(SheetViews, TheTimerStartsOnlyWithATimeAndTheToastShowsOncePerTrigger) {
  // Both parts are cleared, because Start is refused when the minutes and seconds together come to
  // nothing.
  timer->setM(0);
  timer->setS(0);
  QQuickItem* root = load(R"(
    property int trigger: 0
    MetronomeSheetBody { width: 380; which: "timer"; transport: transportStore; timer: timerStore }
    TimesUpToast { anchors.fill: parent; trigger: parent.trigger; total: 95 })");
  ASSERT_TRUE(root);
  tapCentre(find(QStringLiteral("btn:start")));
  EXPECT_FALSE(timer->active()) << "nothing to count down";
  timer->setS(30);
  QTest::qWait(0);
  // Set arms the timer without starting it; Start then begins the count with the 30 s entered.
  tapCentre(find(QStringLiteral("btn:set")));
  EXPECT_TRUE(timer->armed());
  tapCentre(find(QStringLiteral("btn:start")));
  EXPECT_TRUE(timer->active());
  EXPECT_EQ(timer->total(), 30);
  QQuickItem* toast = find(QStringLiteral("view:times-up"));
  ASSERT_TRUE(toast);
  EXPECT_FALSE(toast->isVisible());
  root->setProperty("trigger", 1);
  EXPECT_TRUE(toast->property("showing").toBool());
  // The toast shows the total it was given, 95 s, and not the 30 s of the timer beside it.
  EXPECT_EQ(toast->property("timeText").toString(), "1:35");
  tapCentre(toast);  // a tap anywhere fades it out
  // The fade takes time, so the state is polled for up to two seconds.
  TQ_WAIT_VERIFY(!toast->property("showing").toBool(), 2000);
}

// A navigation rebuilds the home screen and its notice: a count already reached when the notice is
// built is one the user has seen, so only a countdown ending after that shows it.
TEST_F(SheetViews, ARebuiltNoticeShowsOnlyACountdownEndedAfterIt) {
  // The count stands at 2 before the notice exists. It must take that as its starting point and
  // react to the third.
  timer->bumpTimesUp();
  timer->bumpTimesUp();
  timer->setEnabled(false);
  ASSERT_TRUE(load("TimesUpToast { anchors.fill: parent; trigger: timerStore.timesUpTrigger; total: timerStore.total }"));
  QQuickItem* toast = find(QStringLiteral("view:times-up"));
  ASSERT_TRUE(toast);
  QTest::qWait(0);
  EXPECT_FALSE(toast->property("showing").toBool());
  timer->bumpTimesUp();
  EXPECT_TRUE(toast->property("showing").toBool());
}

// The timer runs out while its sheet is open: the notice lies above the sheet, so the tap that
// dismisses it lands on the notice and the sheet stays.
TEST_F(SheetViews, TheTimesUpNoticeShowsAboveAnOpenSheet) {
  // The notice belongs to a screen, below the window's overlay layer, as on the home screen.
  ASSERT_TRUE(load(R"(
    Item { id: home; objectName: "home"; anchors.fill: parent
      property int trigger: 0
      property int closes: 0
      AdaptiveSheet { layoutMode: "desktop"; title: "Timer"; onClose: home.closes += 1
        MetronomeSheetBody { width: 380; which: "timer"; transport: transportStore; timer: timerStore } }
      TimesUpToast { anchors.fill: parent; trigger: home.trigger; total: 95 } })"));
  // The trigger and the count of closes live on this item, so it is looked up by name instead of
  // relying on what load returns.
  QQuickItem* home = find(QStringLiteral("home"));
  QQuickItem* toast = find(QStringLiteral("view:times-up"));
  home->setProperty("trigger", 1);
  ASSERT_TRUE(toast->property("showing").toBool());
  // A press where the sheet's panel lies under the notice reaches the notice.
  const QPoint middle = at(find(QStringLiteral("view:sheet-panel")), {190, 60});
  // Press and release are sent apart, because the pressed state that proves who received the press
  // exists only between them.
  QTest::mousePress(window.get(), Qt::LeftButton, {}, middle);
  EXPECT_TRUE(find(QStringLiteral("tap:times-up"))->property("pressed").toBool());
  QTest::mouseRelease(window.get(), Qt::LeftButton, {}, middle);
  // The backdrop cannot be reached until the notice has gone, so the next click has to wait for
  // this.
  TQ_WAIT_VERIFY(!toast->property("showing").toBool(), 5000);
  QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(4, 4));  // the sheet's backdrop, reached again
  // One close, from the backdrop click alone. Had the tap on the notice reached the sheet's
  // backdrop too, the count would be 2.
  EXPECT_EQ(home->property("closes").toInt(), 1);
}

}  // namespace
}  // namespace tq::metronome
