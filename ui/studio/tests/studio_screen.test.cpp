// The studio's screen over a real controller: the empty state with its add control, a loaded
// backing with its waveform, speed, pitch, loop and markers driven by their controls, and the stems
// sheet's strips for a split backing and its word on what splits the stems, the take lanes with their
// heads, menu and hidden strip, the route's one press of the record control, the status area with the
// output route's chip and the armed input meter, and the side panels.
#include <QQmlContext>

#include "test_support/wait.h"
#include "../../kit/tests/kit_fixture.h"
#include "devices/qml_types.h"
#include "home/home_console.h"
#include "kit/overlays.h"
#include "journal/journal_views.h"
#include "metronome/console_views.h"
#include "playlists/playlist_column.h"
#include "piano/piano_layer.h"
#include "scores/score_views.h"
#include "recording/stoppers.h"
#include "stemsplit/models.h"
#include "studio/studio_tabs.h"
#include <QPointer>

#include "studio_rig.h"
#include "tour/anchors.h"
#include "tuner/displays.h"
#include "waves/level_meter.h"
#include "waves/waves.h"

namespace tq::kit {
namespace {

// Drives the studio's QML screen in a window over a controller whose database, files, audio player
// and timers come from a test rig. A test loads the screen, which mounts the controller, then
// clicks items or calls the controller, lets the rig and Qt's queue catch up, and checks both the
// items and the controller. The QML reaches the controller through the context property
// `studioController`, so a rig has to exist before a screen is loaded and outlive it. The rig in
// turn works on `tabs`, which has to outlive the rig. Items are looked up by object name.
class StudioScreenTest : public KitControlsTest {
 protected:
  // The base goes first because `makeRig` needs `engine_`. The types are registered before a test
  // loads QML, since the screen and its panels are resolved when they are instantiated. Tests
  // start without stems; those that need them call `makeRig` again before they load a screen.
  void SetUp() override {
    KitControlsTest::SetUp();
    waves::registerWavesTypes();
    devices::registerDevicesTypes();
    scores::registerScoresTypes();
    journal::registerJournalTypes();
    metronome::registerMetronomeTypes();
    tuner::registerTunerTypes();
    home::registerHomeTypes();
    piano::registerPianoTypes();
    makeRig(studio::testing::StudioRig::Stems::off);
  }
  // Replaces the rig and its tab store, so a test can start again with other stems or with fresh
  // state. The old rig goes before the old tabs because its controller was given a plain pointer
  // to them. Call it only while no screen is loaded, as a loaded screen would still be using the
  // controller destroyed here.
  void makeRig(studio::testing::StudioRig::Stems stems) {
    rig.reset();
    tabs.reset();
    // The callback puts the fixture's own tab store into the controller's dependencies. The store
    // is built on the rig's storage and hydrated before its pointer is handed over, so the
    // controller starts with what that storage holds. The fixture keeps ownership, which lets a
    // test count the tabs directly.
    rig = std::make_unique<studio::testing::StudioRig>(
        [this](studio::StudioDeps& d) {
          tabs = std::make_unique<studio::StudioTabs>(d.storage);
          tabs->hydrate();
          d.tabs = tabs.get();
        },
        stems);
    rig->studio->unmount();  // the screen mounts it
    // The context holds the pointer without owning it. Setting the property again after a rebuild
    // points later screens at the new controller.
    engine_->rootContext()->setContextProperty("studioController", rig->studio.get());
  }
  // The screen in a window of `size`, the desktop layout or the phone's, with the route's `params`
  // and an app that records what the screen asks of the navigator and the desktop layout.
  QQuickItem* screenIn(QSize size, bool desktop, const QByteArray& params = "({})", bool strip = false) {
    // The fakes stand in for the app's services and record calls. `fakeNav.cleared` collects the
    // keys that were set to null, so `setParams({rec: null})` adds "rec". `fakeToasts.last` keeps
    // the latest toast, and `runAction` empties it before pressing, so a toast shown by the action
    // itself is kept. The arguments are pasted in as QML source: `params` must be a JavaScript
    // expression, and an object needs its parentheses, as bare braces would be read as a block.
    return load("import Tarvello.Studio\nItem {\n anchors.fill: parent\n"
                " property alias desk: fakeDesk\n property alias nav: fakeNav\n"
                " QtObject { id: fakeLayout; property bool isDesktop: " + QByteArray(desktop ? "true" : "false") + "; property bool landscape: false\n"
                "   property bool strip: " + QByteArray(strip ? "true" : "false") + " }\n"
                " QtObject { id: fakeDesk; property string studioPanel: \"\"; property string studioPanelScoreId: \"\"\n"
                "   property var studioWaveH: null\n function storeStudioWaveH(h) { studioWaveH = h }\n"
                "   function setStudioPanel(p) { studioPanel = p }\n function setStudioPanelScoreId(i) { studioPanelScoreId = i } }\n"
                " QtObject { id: fakeNav; property var cleared: []\n function setParams(p) { cleared = cleared.concat(Object.keys(p).filter((k) => p[k] === null)) } }\n"
                " QtObject { id: fakeToasts; property var last: null\n function showFromQml(t) { last = t; return 1 }\n"
                "   function runAction() { const a = last.action; last = null; a.onPress() } }\n"
                " QtObject { id: fakeApp; property QtObject studio: studioController; property QtObject desktopLayout: fakeDesk\n"
                "   property QtObject navigator: fakeNav; property QtObject toasts: fakeToasts\n"
                "   function paneTempoText(v) { return String(Math.round(v)) } }\n"
                " property alias toasts: fakeToasts\n"
                " StudioScreen { objectName: \"under-test\"; anchors.fill: parent; app: fakeApp; layout: fakeLayout; params: " + params + " }\n"
                " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                size);
  }
  // An overdub of `seconds` over the backing `key`, with its own file.
  QString overdub(const QString& key, const QString& name, double seconds, double offsetSec) {
    // The clock moves on before each take, so takes made one after another do not share a time.
    rig->db.clock.advance(60'000);
    // Spaces become dashes, so "take 1" is written to take-1.wav. The file name depends on the
    // name alone: two takes of one test need different names, or the second overwrites the first's
    // file.
    const QString file = "opfs://Documents/recordings/" + QString(name).replace(' ', '-') + ".wav";
    (void)rig->files.makeDirectory("opfs://Documents/recordings/");
    // A helper that returns a value cannot use the ASSERT macros, which return without one, so a
    // failed write is reported and the function goes on.
    EXPECT_TRUE(rig->files.writeAsBytes(file, rig->sineWav(seconds, 220)).ok());
    db::NewRecording r;
    // The stored name is the backing's name, a dash and the take's own name. The lane's head is
    // later expected to show just the last part, "take 1".
    r.takeName = "song.wav \u2014 " + name;
    r.filePath = file;
    r.durationSec = seconds;
    // This ties the take to its backing. It has to be the same key the controller loads, which is
    // the URI that `rig->wav` returned, or no take lane appears for the song.
    r.backingTrackId = key.toStdString();
    r.takeOffsetSec = offsetSec;
    r.takeKind = "overdub";
    // The id of the new row. Item names are built from it, such as the delete control of that take
    // in the takes menu.
    return QString::fromStdString(rig->db.repo->logRecording(r));
  }
  // Loads "song.wav" and lets it finish: `settle` completes the rig's side of the load, and the
  // event pass after it lets the QML follow. Tests that want a take lane log the take first and
  // then still wait for `takeLaneShown`, because the lane can come later than the backing.
  void loadSong(double seconds) {
    // A test that called `overdub` has already asked for this same file to get its key. The take
    // is found only because the same name gives the same URI again.
    const QString uri = rig->wav("song.wav", seconds);
    rig->studio->loadBacking(uri, "song.wav");
    rig->settle();
    QCoreApplication::processEvents();
  }
  void everyControlShowsAt(QSize size);
  // The centre in scene coordinates, so that items under different parents can be compared and the
  // result does not depend on where either parent lies.
  static QPointF centre(QQuickItem* item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }
  // Takes things down from the user to the used. Destroying the window destroys the screen, which
  // unmounts the controller, so the controller must still exist then. The engine follows, then the
  // rig, and the tabs last because the rig's controller points at them.
  void TearDown() override {
    window_.reset();
    engine_.reset();
    rig.reset();
    tabs.reset();
    KitControlsTest::TearDown();
  }
  // The smallest host: the app offers the studio and nothing else, with no layout, navigator,
  // desktop layout or toasts. Tests that use it also show that the screen works without those
  // services. Those that need a panel, route parameters or toasts use `screenIn`.
  QQuickItem* screen(QSize size) {
    return load("import Tarvello.Studio\nItem {\n anchors.fill: parent\n"
                " QtObject { id: fakeApp; property QtObject studio: studioController }\n"
                " StudioScreen { objectName: \"under-test\"; anchors.fill: parent; app: fakeApp }\n"
                " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                size);
  }
  // Gathers the text of the items on show, depth first and starting with `root` itself. A hidden
  // child is skipped with everything below it. Items without a `text` property add nothing but are
  // still searched, so a plain container can be passed.
  static QStringList texts(QQuickItem* root) {
    QStringList out;
    if (root->isVisible() && root->property("text").isValid()) out << root->property("text").toString();
    for (QQuickItem* child : root->childItems())
      if (child->isVisible()) out << texts(child);
    return out;
  }
  std::unique_ptr<studio::testing::StudioRig> rig;
  std::unique_ptr<studio::StudioTabs> tabs;
};

// Follows one session from the empty state through load, pitch, loop, play and pause to leaving,
// checking at each step that the label and the controller agree.
TEST_F(StudioScreenTest, ShowsTheEmptyStateThenTheLoadedBackingWithItsControls) {
  QQuickItem* root = screen({1280, 800});
  ASSERT_TRUE(root);
  // `makeRig` left the controller unmounted, so being mounted here is the screen's doing.
  EXPECT_TRUE(rig->studio->mounted());
  EXPECT_TRUE(find(root, "view:studio-empty")->isVisible());
  EXPECT_TRUE(texts(root).contains("No backing track yet"));
  const QString uri = rig->wav("song.wav", 30);
  rig->studio->loadBacking(uri, "song.wav");
  rig->settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-empty")->isVisible());
  EXPECT_TRUE(find(root, "view:studio-waveform")->isVisible());
  EXPECT_EQ(find(find(root, "view:studio-tab-bar"), "label:studio-tab-name")->property("text").toString(), "song.wav");
  EXPECT_EQ(find(root, "label:studio-timecode")->property("text").toString(), "0:00 / 0:30");
  click(find(root, "chip:studio-pitch-up"));
  click(find(root, "chip:studio-pitch-up"));
  // The pitch starts at 0 and each press adds a semitone, so two presses give 2, which the chip
  // shows with its sign as "+2 st".
  EXPECT_EQ(rig->studio->pitchSemitones(), 2);
  EXPECT_EQ(find(root, "chip:studio-pitch")->property("label").toString(), "+2 st");
  // The loop is set while the playhead is at 0, outside it. That is what makes the position check
  // after the press on play mean something.
  rig->studio->setLoop(12, 20);
  QCoreApplication::processEvents();
  EXPECT_EQ(find(root, "label:studio-cycle")->property("text").toString(), "0:12 \u2192 0:20");
  click(find(root, "tap:studio-play"));
  EXPECT_TRUE(rig->studio->playing());
  // Play started at 0 with a loop from 12 to 20, so it jumps to the loop's start. The exact
  // comparison relies on the rig's player not advancing by itself between the press and this line.
  EXPECT_DOUBLE_EQ(rig->studio->positionSec(), 12);
  click(find(root, "tap:studio-play"));
  EXPECT_FALSE(rig->studio->playing());
  // The screen leaves: the controller resets the player.
  window_.reset();
  QCoreApplication::processEvents();
}

// Entering with a backing to restore: the screen says it is loading, not that there is none.
TEST_F(StudioScreenTest, WhileTheFirstBackingLoadsTheScreenSaysSoInsteadOfThatThereIsNone) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  rig->studio->loadBacking(rig->wav("song.wav", 30), "song.wav");
  // Only Qt's queue runs here, so that the screen sees the loading state. `settle` is left for
  // later because it would finish the load, and the state under test would be gone.
  QCoreApplication::processEvents();
  ASSERT_TRUE(rig->studio->loading());
  EXPECT_TRUE(find(root, "view:studio-opening")->isVisible());
  EXPECT_FALSE(texts(root).contains("No backing track yet"));
  rig->settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-opening")->isVisible());
  EXPECT_TRUE(find(root, "view:studio-waveform")->isVisible());
}

// Trim is tied to having a loop, and export to having a backing. The first half checks the trim
// button before and after a loop is set; the second follows the export from its sheet to the file
// on disk.
TEST_F(StudioScreenTest, TheLoopOffersTheTrimAndTheExportSheetWritesTheFile) {
  QQuickItem* root = screen({1280, 800});
  ASSERT_TRUE(root);
  const QString uri = rig->wav("song.wav", 4);
  rig->studio->loadBacking(uri, "song.wav");
  rig->settle();
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "btn:studio-trim")->isVisible());
  rig->studio->setLoop(1, 2);
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(root, "btn:studio-trim")->isVisible());
  EXPECT_TRUE(find(root, "tap:studio-record")->isVisible());
  click(find(root, "tap:studio-export"));
  QQuickItem* sheet = find(root, "view:studio-export");
  ASSERT_TRUE(sheet && sheet->isVisible());
  EXPECT_EQ(sheet->property("title").toString(), "Export edited backing");
  // The suggested name is the backing's without its extension: "song.wav" gives "song". With the
  // WAV format chosen, the file expected at the end is therefore exports/song.wav.
  EXPECT_EQ(find(root, "input:studio-export-name")->property("value").toString(), "song");
  click(find(root, "chip:studio-export-format-wav"));
  click(find(root, "btn:studio-export-run"));
  // The export finishes in its own time, so the rig is pumped until the flag drops. The event pass
  // that follows lets the sheet react to that before it is expected to be closed.
  rig->pumpUntil([&] { return !rig->studio->exporting(); });
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-export")->isVisible()) << "the sheet closes when the export is done";
  EXPECT_TRUE(std::filesystem::exists(rig->db.dir / "exports" / "song.wav"));
}

// The speed is changed to 70 % first so that the last check has something to undo: a rate of 1
// afterwards can only come from the reset done on leaving. The screen is destroyed by deleting its
// root, which shows that destruction alone is enough to unmount.
TEST_F(StudioScreenTest, LeavingTheScreenUnmountsTheController) {
  QQuickItem* root = screen({390, 760});
  ASSERT_TRUE(root);
  rig->studio->loadBacking(rig->wav("a.wav", 1), "a");
  rig->settle();
  rig->studio->changeSpeed(70);
  delete root;
  EXPECT_FALSE(rig->studio->mounted());
  EXPECT_DOUBLE_EQ(rig->engine->player().rate(), 1);
}

// The sheet takes the title and text from `app.stems` and passes them to `app.alerts`. The fakes
// supply the program's own strings on one side and catch what arrives on the other, so the test
// compares the alert with its source. They come in as context properties, set before the load so
// that the bindings find them.
TEST_F(StudioScreenTest, TheStemsSheetsInfoNamesTheSeparatorThisProgramRuns) {
  engine_->rootContext()->setContextProperty("infoTitle", stemsplit::stemsModelInfoTitle());
  engine_->rootContext()->setContextProperty("infoText", stemsplit::stemsModelInfoText(stemsplit::WindowInfo{8, 16}));
  QQuickItem* root = load("import Tarvello.Studio\nItem {\n id: host; anchors.fill: parent\n"
                          " property string alertTitle: \"\"\n property string alertText: \"\"\n"
                          " QtObject { id: fakeAlerts; function alertFromQml(t, text, buttons) { host.alertTitle = t; host.alertText = text } }\n"
                          " QtObject { id: fakeStems; property string modelInfoTitle: infoTitle; property string modelInfoText: infoText }\n"
                          " QtObject { id: fakeApp; property QtObject studio: studioController\n"
                          "   property QtObject alerts: fakeAlerts; property QtObject stems: fakeStems }\n"
                          " StemsSheet { visible: true; studio: studioController; app: fakeApp }\n"
                          " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                          {1280, 800});
  ASSERT_TRUE(root);
  click(find(root, "chip:studio-stems-info"));
  EXPECT_EQ(root->property("alertTitle").toString(), "Separation model");
  const QString text = root->property("alertText").toString();
  EXPECT_EQ(text, stemsplit::stemsModelInfoText(stemsplit::WindowInfo{8, 16}));
  EXPECT_FALSE(text.contains("htdemucs")) << "a model this program does not run";
  // The window given above is 8 s, so that figure has to turn up in the text. This shows that the
  // text is built from the window passed in.
  EXPECT_TRUE(text.contains("8 s")) << text.toStdString();
  delete root;  // its open sheet lets the keyboard go
  QCoreApplication::processEvents();
}

// One take of 3 s, placed 2 s into a 10 s backing, goes through the whole life of the lane: shown
// beside the backing, muted, hidden from the menu, and brought back from the strip. The plain
// waveform and the two lanes replace each other, so each step checks both.
TEST_F(StudioScreenTest, ATakeOverTheBackingShowsBothLanesWithTheirHeadsMenuAndHiddenStrip) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  const QString uri = rig->wav("song.wav", 10);
  // Logged before the song is loaded, so the take is already there when the controller looks for
  // the backing's takes. The returned id is compared with the menu's active entry further down.
  const QString take = overdub(uri, "take 1", 3, 2);
  loadSong(10);
  rig->pumpUntil([&] { return rig->studio->takeLaneShown(); });
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-waveform")->isVisible());
  QQuickItem* lanes = find(root, "view:studio-multitrack");
  ASSERT_TRUE(lanes->isVisible());
  EXPECT_DOUBLE_EQ(lanes->property("takeOffsetSec").toDouble(), 2);
  EXPECT_DOUBLE_EQ(lanes->property("laneH").toDouble(), 96);
  EXPECT_EQ(find(root, "label:studio-lane-name-backing")->property("text").toString(), "Backing track");
  EXPECT_EQ(find(root, "label:studio-lane-name-take")->property("text").toString(), "take 1");
  click(find(root, "tap:studio-lane-mute-take"));
  EXPECT_TRUE(rig->studio->laneSwitches().takeMute);
  EXPECT_TRUE(lanes->property("takeDim").toBool());
  click(find(root, "tap:studio-lane-solo-backing"));
  // The take is now silenced twice, by its own mute and by the solo on the other lane. The check
  // reads the volume in the player, so it covers the way from the switch to the sound and not just
  // the button.
  EXPECT_EQ(rig->engine->player().trackVolume(0), 0);
  // The takes menu: its title, the take in the lane ticked, and hiding the lane.
  click(find(root, "tap:studio-take-options"));
  QQuickItem* menu = find(root, "view:studio-take-menu");
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->property("title").toString(), "Takes \u00b7 song.wav");
  EXPECT_EQ(menu->property("activeId").toString(), take);
  EXPECT_TRUE(find(root, "tap:studio-take-delete-" + take)->isVisible());
  click(find(root, "tap:studio-takes-hide"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(rig->studio->takeLaneShown());
  EXPECT_TRUE(find(root, "view:studio-waveform")->isVisible());
  QQuickItem* strip = find(root, "view:studio-hidden-takes");
  ASSERT_TRUE(strip->isVisible());
  // One hidden take gives the singular wording. The whole strip is the control: the next click
  // goes to the strip itself and brings the lane back.
  EXPECT_EQ(strip->property("accessibilityLabel").toString(), "1 take hidden \u2014 Show");
  click(strip);
  rig->pumpUntil([&] { return rig->studio->takeLaneShown(); });
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(root, "view:studio-multitrack")->isVisible());
  EXPECT_FALSE(strip->isVisible());
}

// `rec: true` in the route means one press of the record control. There is no backing yet when the
// screen loads, so the press has to wait for one, then open the pre-record dialog and clear the
// parameter so that it is not repeated.
TEST_F(StudioScreenTest, TheRoutesRecordAsksOnceForgetsItAndTheDialogAndRingFit) {
  QQuickItem* root = screenIn({1280, 800}, true, "({ rec: true })");
  ASSERT_TRUE(root);
  loadSong(6);
  QQuickItem* sheet = find(root, "view:studio-prerecord");
  ASSERT_TRUE(sheet->isVisible()) << "a backing on screen and nothing running: one press";
  // The list must hold "rec" exactly once, since the fake appends on each call and a second
  // clearing would make it two entries.
  EXPECT_EQ(root->property("nav").value<QObject*>()->property("cleared").toStringList(), QStringList{"rec"});
  QQuickItem* title = find(root, "label:studio-prerecord-title");
  ASSERT_TRUE(title->isVisible());
  EXPECT_FALSE(title->property("truncated").toBool());
  // The title's right edge may not pass 1280 to the right of the sheet's left edge, which is the
  // window's width. Together with the check on `truncated`, it shows that the title fits without
  // being cut.
  EXPECT_LE(title->mapToScene(QPointF(title->width(), 0)).x(), sheet->mapToScene(QPointF(0, 0)).x() + 1280);
  EXPECT_GE(title->property("lineCount").toInt(), 1);
  click(find(root, "btn:studio-start-recording"));
  // The count-in setting is left alone here, so the state goes straight to "recording". The status
  // test below turns it on and passes through "countIn" first.
  ASSERT_EQ(rig->studio->recStateName(), "recording");
  QCoreApplication::processEvents();
  QQuickItem* ring = find(root, "view:studio-record-ring");
  ASSERT_TRUE(ring->isVisible());
  // Ring and button have different parents, so their centres are compared in the scene, with half
  // a pixel allowed for rounding.
  const QPointF a = centre(ring), b = centre(find(root, "tap:studio-record"));
  EXPECT_NEAR(a.x(), b.x(), 0.5);
  EXPECT_NEAR(a.y(), b.y(), 0.5);
  // Space stops the studio's own take, through the recording stoppers.
  window_->requestActivate();
  // A key press goes to the item with active focus, and that needs an active window. Without the
  // wait the press could be lost and the failure would look like a broken shortcut.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  find(root, "under-test")->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Space);
  // Space only asks for the stop. The rig then reports that the engine has stopped, and that
  // brings the state back to "idle".
  rig->engineStops(2);
  EXPECT_EQ(rig->studio->recStateName(), "idle");
  EXPECT_FALSE(rig->studio->playing());
  EXPECT_FALSE(find(root, "view:studio-prerecord")->isVisible()) << "the route asks no second take";
  rig->studio->closeTakeCard("", false);  // the card lets the keyboard go
  QCoreApplication::processEvents();
}

// Follows the status area through its cases in one session: plain output, unnamed Bluetooth
// device, speaker, armed, count-in, recording, and headphones that are refused. At each point it
// checks what the chip says and whether the meter is listening to the input, because the meter
// should hold the input only while a take is armed.
TEST_F(StudioScreenTest, TheStatusAreaShowsTheRouteChipTheArmedInputMeterAndTheTakesState) {
  // The input: every subscriber hears what `feed` sends until it lets go.
  std::map<int, waves::InputLevelCallback> listeners;
  int subscribed = 0;
  // Replaces the input with a list of subscribers. Each one gets the next number as its id and a
  // function that removes that entry, so an empty `listeners` proves that the meters have let go,
  // which their visibility alone could not.
  waves::setInputLevelSource([&](waves::InputLevelCallback cb) {
    const int id = ++subscribed;
    listeners[id] = std::move(cb);
    return std::function<void()>([&listeners, id] { listeners.erase(id); });
  });
  auto feed = [&](double peak, double rms) {
    for (auto& [id, cb] : listeners) cb(peak, rms);
  };
  // Set before the take starts, so that "Start recording" leads to the count-in instead of
  // recording at once.
  rig->countInSetting = true;
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  loadSong(30);
  QQuickItem* status = find(root, "view:studio-status");
  QQuickItem* chip = find(root, "label:studio-route-chip");
  QQuickItem* meter = find(root, "view:studio-status-meter");
  ASSERT_TRUE(status && chip && meter);
  EXPECT_FALSE(status->isVisible()) << "a plain output, nothing armed: nothing to show";
  // A Bluetooth sink nobody named yet: "Bluetooth", dim.
  rig->output = "System default (JBL Flip BT)";
  rig->bluetooth = true;
  // Changing the rig's fields alone tells nobody. This call makes the studio read the output's
  // name and kind again.
  rig->routeChanged();
  QCoreApplication::processEvents();
  ASSERT_TRUE(chip->isVisible());
  EXPECT_EQ(chip->property("text").toString(), "Bluetooth");
  // The chip's colour carries the state: dim while the device has not been named, light once it is
  // known to be a speaker, and the warning colour when it rules out recording.
  EXPECT_EQ(chip->property("color").value<QColor>(), QColor("#82828C"));
  // Record asks; while it asks no meter listens.
  click(find(root, "tap:studio-record"));
  ASSERT_TRUE(find(root, "view:studio-bt-question")->isVisible());
  EXPECT_TRUE(texts(root).contains(
      "Your sound goes to System default (JBL Flip BT) over Bluetooth. The system does not tell the app what kind of device that is, so tell it once. The app will remember your answer for this device."));
  EXPECT_FALSE(meter->isVisible());
  // The answer both closes the question and carries on with the record press that raised it, so
  // the pre-record dialog opens without a second press.
  click(find(root, "btn:studio-bt-speaker"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-bt-question")->isVisible());
  ASSERT_TRUE(find(root, "view:studio-prerecord")->isVisible());
  EXPECT_EQ(find(root, "label:studio-route-reminder")->property("text").toString(),
            "Bluetooth speaker detected. Your take will be saved as one recording that includes the backing track.");
  EXPECT_EQ(chip->property("text").toString(), "Bluetooth speaker");
  EXPECT_EQ(chip->property("color").value<QColor>(), QColor("#F2F2F4"));
  // Armed: the compact meter reads "−∞" until the input sounds, then its segments light.
  ASSERT_TRUE(meter->isVisible());
  QObject* levels = meter->property("model").value<QObject*>();
  // Before a level arrives there is no number to show, so the text is a minus sign and infinity.
  // The sign is the typographic minus, U+2212, not a hyphen, and the comparison depends on that.
  EXPECT_EQ(find(meter, "text:input-level-db")->property("text").toString(), "\u2212\u221E");
  ASSERT_FALSE(listeners.empty());
  feed(0.5, 0.1);  // peak -6 dB, RMS -20 dB
  TQ_WAIT_EQ(levels->property("lit").toInt(), 4, 1000);  // 12 segments, bar at 0.333
  // The figure follows the peak: 20 · log10(0.5) is -6.02, shown as 6.0 with the minus sign. An
  // RMS of 0.1 would read 20.0. The lit segments follow from the bar: 0.333 × 12 gives 4.
  EXPECT_EQ(find(meter, "text:input-level-db")->property("text").toString(), "\u22126.0");
  // "Start recording": the count-in, then REC with the time; the meter goes with the armed state.
  click(find(root, "btn:studio-start-recording"));
  QCoreApplication::processEvents();
  ASSERT_EQ(rig->studio->recStateName(), "countIn");
  EXPECT_TRUE(texts(find(root, "view:studio-rec-indicator")).contains("Count-in\u2026"));
  EXPECT_FALSE(meter->isVisible());
  EXPECT_TRUE(listeners.empty()) << "the meters let the input go";
  // The count-in runs on the rig's timers, so moving them on by 2000 ms ends it without real
  // waiting.
  rig->timers.advance(2000);
  QCoreApplication::processEvents();
  ASSERT_EQ(rig->studio->recStateName(), "recording");
  EXPECT_TRUE(texts(find(root, "view:studio-rec-indicator")).contains("REC"));
  EXPECT_FALSE(meter->isVisible());
  click(find(root, "tap:studio-record"));
  rig->engineStops(2);
  rig->studio->closeTakeCard("", false);
  QCoreApplication::processEvents();
  // Other headphones: refused, named in the warning colour.
  rig->output = "System default (Sony WH-1000XM4 Hands-Free)";
  // The device has a new name, so the answer given for the first one does not apply and the next
  // record press asks again. The rig still reports Bluetooth from before.
  rig->routeChanged();
  click(find(root, "tap:studio-record"));
  click(find(root, "btn:studio-bt-headphones"));
  QCoreApplication::processEvents();
  EXPECT_EQ(rig->studio->recStateName(), "idle");
  EXPECT_EQ(chip->property("text").toString(), "Bluetooth \u00b7 can't record");
  EXPECT_EQ(chip->property("color").value<QColor>(), QColor("#F4554A"));
  EXPECT_TRUE(listeners.empty());
  // The source refers to variables of this test by reference, so it is taken out before they go
  // out of scope.
  waves::setInputLevelSource({});
}

// With a panel open the inline controls give way to a menu button, and the same controls move into
// a sheet. The test opens the metronome, plays from the menu, switches to the journal, and presses
// the active tab again to return to the plain layout.
TEST_F(StudioScreenTest, APanelFromTheBarMakesTheStudioCompactWithItsControlsInTheMenu) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  loadSong(6);
  QObject* desk = root->property("desk").value<QObject*>();
  EXPECT_TRUE(find(root, "view:studio-controls")->isVisible());
  EXPECT_FALSE(find(root, "tap:studio-menu")->isVisible());
  click(find(root, "tap:studio-panel-metronome"));
  // The screen does not keep the open panel itself. It asks the desktop layout to store the name
  // and follows that property, which is why the fake can be read here and why other tests open a
  // panel by setting it.
  EXPECT_EQ(desk->property("studioPanel").toString(), "metronome");
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(root, "view:studio-panel-host")->isVisible());
  EXPECT_TRUE(find(root, "view:studio-metronome-panel")->isVisible());
  EXPECT_TRUE(find(root, "tap:metronome-play#panel")->isVisible()) << "the console itself, in its panel form";
  EXPECT_FALSE(find(root, "view:studio-controls")->isVisible());
  click(find(root, "tap:studio-menu"));
  ASSERT_TRUE(find(root, "view:studio-controls-menu")->isVisible());
  // The search starts at the sheet because the hidden inline controls use the same object name.
  // From the root it could find the one that is not on show.
  click(find(find(root, "view:studio-controls-sheet"), "tap:studio-play"));
  EXPECT_TRUE(rig->studio->playing()) << "the transport works from the menu";
  click(find(root, "tap:backdrop-studio-menu"));
  EXPECT_FALSE(find(root, "view:studio-controls-menu")->isVisible());
  // The journal inside the panel, without a header of its own.
  click(find(root, "tap:studio-panel-journal"));
  QCoreApplication::processEvents();
  QQuickItem* journal = find(find(root, "view:studio-panel-host"), "screen:journal");
  ASSERT_TRUE(journal);
  EXPECT_TRUE(journal->property("embedded").toBool());
  // Its active tab again: the plain studio.
  click(find(root, "tap:studio-panel-journal"));
  EXPECT_EQ(desk->property("studioPanel").toString(), "");
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(root, "view:studio-controls")->isVisible());
  EXPECT_FALSE(find(root, "view:studio-panel-host")->isVisible());
}

// Checks the label at two sizes: "Split" in a 390 wide portrait window and "Split into stems" on
// the desktop. In both, the tempo chip beside it must end before the button begins.
TEST_F(StudioScreenTest, TheSplitControlIsShortOnAPhoneInPortrait) {
  // The button needs a controller that offers stems. The fixture's rig is built with them off, so
  // it is replaced when that leaves them unoffered.
  if (!rig->studio->stemsOffered()) makeRig(studio::testing::StudioRig::Stems::on);
  ASSERT_TRUE(rig->studio->stemsOffered());
  for (const auto& [size, desktop, label] : {std::tuple{QSize{390, 760}, false, "Split"}, std::tuple{QSize{1280, 800}, true, "Split into stems"}}) {
    QQuickItem* root = screenIn(size, desktop);
    ASSERT_TRUE(root);
    loadSong(4);
    // The tempo text arrives after the load. Without the wait the chip could still be empty, and
    // the check for overlap would prove nothing.
    rig->pumpUntil([&] { return rig->studio->tempoChipText() != ""; });
    QCoreApplication::processEvents();
    QQuickItem* split = find(root, "btn:studio-split");
    ASSERT_TRUE(split->isVisible()) << size.width();
    EXPECT_EQ(split->property("label").toString(), label);
    QQuickItem* tempo = find(root, "chip:studio-tempo");
    ASSERT_TRUE(tempo->isVisible());
    EXPECT_LE(tempo->mapToScene(QPointF(tempo->width(), 0)).x(), split->mapToScene(QPointF(0, 0)).x()) << "the tempo chip stays clear of it";
    // This screen goes before the next size is loaded, so that only one screen at a time has the
    // shared controller mounted.
    delete root;
    window_.reset();
  }
}

// Sends real key presses to the window and checks the controller after each. It ends with what
// happens to an armed take when the screen loses its focus, and with Escape closing the controls
// menu.
TEST_F(StudioScreenTest, TheKeyMapActsOnTheShownBackingAndEscapeClosesTheControlsMenu) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  loadSong(30);
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QQuickItem* studioScreen = find(root, "under-test");
  studioScreen->forceActiveFocus();
  studio::StudioController& s = *rig->studio;
  s.seekTo(10);
  // Positions are compared with a small tolerance, as they are the result of repeated seeks in
  // floating point.
  auto at = [&](double sec) { return std::abs(s.positionSec() - sec) < 1e-6; };
  const Qt::KeyboardModifiers none, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  int elsewhereStopped = 0;  // another screen's recording, running until Space stops it
  std::function<void()> removeElsewhere;
  // One key press and what must hold after it. The table is a single session: each case starts
  // from the state the one before it left, so cases cannot be reordered or dropped alone. The
  // position goes 10, 15, 14, 9, 10; the loop then runs from 10 to 15; the pitch goes 0, 1, 2, 1,
  // 0; the speed goes 100, 110, 109, 99, 100.
  struct Case {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::function<bool()> holds;
  } cases[] = {
      {"Right seeks 5 s on", Qt::Key_Right, none, [&] { return at(15); }},
      {"Shift+Left seeks 1 s back", Qt::Key_Left, shift, [&] { return at(14); }},
      {"Left seeks 5 s back", Qt::Key_Left, none, [&] { return at(9); }},
      {"Shift+Right seeks 1 s on", Qt::Key_Right, shift, [&] { return at(10); }},
      {"[ starts the loop here", Qt::Key_BracketLeft, none, [&] { return s.loopStart() == 10.0; }},
      {"Right again", Qt::Key_Right, none, [&] { return at(15); }},
      {"] ends it here and turns it on", Qt::Key_BracketRight, none, [&] { return s.loopEnd() == 15.0 && s.loopEnabled(); }},
      {"L turns it off", Qt::Key_L, none, [&] { return !s.loopEnabled(); }},
      {"L turns it on", Qt::Key_L, none, [&] { return s.loopEnabled(); }},
      {"Ctrl+Left goes to the loop's start", Qt::Key_Left, ctrl, [&] { return at(10); }},
      {"Ctrl+L clears the loop", Qt::Key_L, ctrl, [&] { return !s.loopStart() && !s.loopEnd() && !s.loopEnabled(); }},
      {"Ctrl+Left without a loop goes to 0", Qt::Key_Left, ctrl, [&] { return at(0); }},
      {"+ raises the pitch", Qt::Key_Plus, none, [&] { return s.pitchSemitones() == 1; }},
      {"= raises it too", Qt::Key_Equal, none, [&] { return s.pitchSemitones() == 2; }},
      {"- lowers it", Qt::Key_Minus, none, [&] { return s.pitchSemitones() == 1; }},
      {"- again", Qt::Key_Minus, none, [&] { return s.pitchSemitones() == 0; }},
      {"Up: 10 % faster", Qt::Key_Up, none, [&] { return s.speedPercent() == 110; }},
      {"Shift+Down: 1 % slower", Qt::Key_Down, shift, [&] { return s.speedPercent() == 109; }},
      {"Down: 10 % slower", Qt::Key_Down, none, [&] { return s.speedPercent() == 99; }},
      {"Shift+Up: 1 % faster", Qt::Key_Up, shift, [&] { return s.speedPercent() == 100; }},
      {"Space plays", Qt::Key_Space, none, [&] { return s.playing(); }},
      {"Space pauses", Qt::Key_Space, none, [&] { return !s.playing(); }},
      {"Space stops another screen's recording and leaves the transport", Qt::Key_Space, none,
       [&] { return elsewhereStopped == 1 && !s.playing(); }},
      {"R arms a take", Qt::Key_R, none, [&] { return s.recStateName() == "armed"; }},
  };
  for (const Case& c : cases) {
    // The other screen's recording is registered only just before its case, or the earlier presses
    // of Space would have stopped it instead of playing and pausing. The case is recognised by the
    // start of its text, so rewording that text means changing this line too. The stopper counts
    // as running until it has been stopped once, which leaves the key R after it unaffected.
    if (std::string(c.what).starts_with("Space stops another"))
      removeElsewhere = recording::recordingStoppers().add({[&] { return elsewhereStopped == 0; }, [&] { ++elsewhereStopped; }});
    QTest::keyClick(window_.get(), c.key, c.mods);
    QCoreApplication::processEvents();
    EXPECT_TRUE(c.holds()) << c.what;
  }
  // The registry is shared by the process and the stopper refers to this test's variables, so the
  // entry must be removed before the test ends.
  if (removeElsewhere) removeElsewhere();
  // Losing the focus closes the pre-record dialog and disarms; M once it is gone drops a marker.
  ASSERT_TRUE(studioScreen->property("preRecordOpen").toBool());
  studioScreen->setProperty("focused", false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(studioScreen->property("preRecordOpen").toBool());
  EXPECT_EQ(s.recStateName(), "idle");
  studioScreen->setProperty("focused", true);
  QCoreApplication::processEvents();
  // The dialog had the keyboard, so the focus is given back to the screen before the next key.
  studioScreen->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_M);
  EXPECT_EQ(s.markers().size(), 1u);
  // Ctrl+Left in the table moved the playhead to 0, and no later case seeks, so the marker lands
  // there.
  EXPECT_DOUBLE_EQ(s.markers()[0].timeSec, 0);
  // Beside a panel, Escape closes the controls menu.
  root->property("desk").value<QObject*>()->setProperty("studioPanel", "metronome");
  QCoreApplication::processEvents();
  click(find(root, "tap:studio-menu"));
  ASSERT_TRUE(find(root, "view:studio-controls-menu")->isVisible());
  studioScreen->forceActiveFocus();
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_FALSE(find(root, "view:studio-controls-menu")->isVisible());
}

// Opens three backings, goes back to the middle one, closes it, and reads the result from a second
// tab store, as the next start of the program would. Tabs are named by the backing's key, so the
// order in `keys` is the order expected in the bar.
TEST_F(StudioScreenTest, TheTabBarSwitchesAndClosesTabsAndKeepsThemForTheNextRun) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  QStringList keys;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    keys << rig->wav(name, 3);
    rig->studio->loadBacking(keys.back(), name);
    rig->settle();
  }
  QCoreApplication::processEvents();
  QQuickItem* bar = find(root, "view:studio-tab-bar");
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->property("activeKey").toString(), keys[2]);
  // Presses wait until the row has put the tabs in their places, one after another.
  auto laidOut = [&](const QStringList& shown) {
    return QTest::qWaitFor([&] {
      // Checks that the tabs stand side by side from left to right. With tabs 100 wide at 0 and
      // 100, the first passes because 0 > -1 and sets `right` to 99, and the second passes because
      // 100 > 99. While both still sit at 0 the second fails, since 0 <= 99. The pixel taken off
      // allows tabs that touch.
      double right = -1;
      for (const QString& k : shown) {
        QQuickItem* t = search(bar, "view:studio-tab-" + k);
        if (!t || t->x() <= right) return false;
        right = t->x() + t->width() - 1;
      }
      return true;
    }, 3000);
  };
  ASSERT_TRUE(laidOut(keys));
  click(find(bar, "tap:studio-tab-" + keys[1]));
  rig->settle();
  EXPECT_EQ(rig->studio->backingKey(), keys[1]);
  // The active middle tab closes to the one at its right.
  ASSERT_TRUE(laidOut(keys));
  click(find(bar, "tap:studio-tab-close-" + keys[1]));
  rig->settle();
  QCoreApplication::processEvents();
  EXPECT_EQ(rig->studio->backingKey(), keys[2]);
  EXPECT_EQ(bar->property("activeKey").toString(), keys[2]);
  EXPECT_EQ(bar->property("tabs").toList().size(), 2);
  // What the next run reads back.
  studio::StudioTabs next(rig->storage.get());
  // A second store over the same storage sees only what the first one wrote there. Two tabs and
  // the active key show that closing and switching are saved as they happen, without a separate
  // save.
  next.hydrate();
  ASSERT_EQ(next.tabs().size(), 2u);
  EXPECT_EQ(next.tabs()[0].key, keys[0]);
  EXPECT_EQ(next.tabs()[1].name, "c.wav");
  EXPECT_EQ(next.activeKeyText(), keys[2]);
  // With a backing the tab bar's "+" carries the tour's add anchor, the empty state's button not.
  EXPECT_EQ(find(bar, "tap:studio-tab-add")->property("tourAnchor").toString(), "paAddBacking");
  EXPECT_EQ(find(root, "btn:studio-add-empty")->property("tourAnchor").toString(), "");
}

// On the desktop the tab bar's "Playlist" pill shows while the playlist column has a playlist to
// show and opens and closes the column as Alt+L does; the panel bar's "Score" tab carries a dot
// while the playing track has a link.
TEST_F(StudioScreenTest, ThePlaylistPillTogglesTheColumnAndTheScoreTabMarksALinkedTrack) {
  // This host has its own fakes because the pill and the dot depend on the playlist column:
  // `store.showPlaylist` decides whether the pill is there, `hasActiveLink` drives the dot, and
  // `playlistColumnOpen` on the app is what the pill switches.
  QQuickItem* root = load("import Tarvello.Studio\nItem {\n anchors.fill: parent\n"
                          " property alias app: fakeApp\n property alias column: fakeColumn\n"
                          " QtObject { id: fakeLayout; property bool isDesktop: true; property bool landscape: false; property bool strip: false }\n"
                          " QtObject { id: fakeDesk; property string studioPanel: \"\"; property var studioWaveH: null\n"
                          "   function setStudioPanel(p) { studioPanel = p } }\n"
                          " QtObject { id: fakeList; property bool showPlaylist: true }\n"
                          " QtObject { id: fakeColumn; property QtObject store: fakeList; property bool hasActiveLink: false }\n"
                          " QtObject { id: fakeApp; property QtObject studio: studioController; property QtObject desktopLayout: fakeDesk\n"
                          "   property QtObject playlists: fakeColumn; property bool playlistColumnOpen: false }\n"
                          " StudioScreen { anchors.fill: parent; app: fakeApp; layout: fakeLayout }\n"
                          " OverlayHost { anchors.fill: parent; z: 150 }\n}",
                          {1280, 800});
  ASSERT_TRUE(root);
  loadSong(6);
  QObject* app = root->property("app").value<QObject*>();
  QObject* column = root->property("column").value<QObject*>();
  QQuickItem* pill = find(root, "tap:studio-playlist");
  ASSERT_TRUE(pill);
  ASSERT_TRUE(pill->isVisible());
  EXPECT_EQ(pill->property("accessibilityLabel").toString(), "Show the playlist (Alt+L)");
  click(pill);
  EXPECT_TRUE(app->property("playlistColumnOpen").toBool());
  // The spoken label names what the next press will do, so it changes along with the column's
  // state.
  EXPECT_EQ(pill->property("accessibilityLabel").toString(), "Hide the playlist (Alt+L)");
  click(pill);
  EXPECT_FALSE(app->property("playlistColumnOpen").toBool());
  // Without a playlist to show the pill goes; the tab of the loaded backing keeps the bar.
  column->property("store").value<QObject*>()->setProperty("showPlaylist", false);
  QCoreApplication::processEvents();
  EXPECT_FALSE(pill->isVisible());
  EXPECT_TRUE(find(root, "view:studio-tab-bar")->isVisible());

  QQuickItem* dot = find(root, "view:studio-panel-dot-score");
  ASSERT_TRUE(dot);
  EXPECT_FALSE(dot->isVisible());
  column->setProperty("hasActiveLink", true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dot->isVisible());
  // The link belongs to the score alone, so the dots of the other tabs exist as items but must
  // stay hidden when it is set.
  for (const char* other : {"recordings", "journal", "metronome"}) {
    QQuickItem* none = find(root, QString("view:studio-panel-dot-") + other);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isVisible()) << other;
  }
}

// The saved height is a wish: null means automatic, and a number is held between the bounds in the
// screen's `lay` map. The test takes the automatic height, then one far too large, then null
// again.
TEST_F(StudioScreenTest, BesideAPanelTheWaveZoneKeepsItsSavedHeightWithinItsBounds) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  loadSong(6);
  QObject* desk = root->property("desk").value<QObject*>();
  desk->setProperty("studioPanel", "metronome");
  QCoreApplication::processEvents();
  QQuickItem* zone = find(root, "view:studio-wave-zone");
  // This is a copy of the map taken now. It supplies the lower bound for the first and last
  // checks, while the upper bound is read afresh after the height has been changed.
  const QVariantMap lay = find(root, "under-test")->property("lay").toMap();
  ASSERT_TRUE(lay.value("panel").toBool());
  EXPECT_DOUBLE_EQ(zone->height(), lay.value("minWaveZone").toDouble()) << "automatic: the smallest zone";
  EXPECT_TRUE(find(root, "view:studio-wave-divider")->isVisible());
  // 5000 is far above what the window can give, so the zone must stop at its upper bound. The
  // checks after it hold that bound to at most 400 and make sure the panel still gets its 240,
  // less a pixel for rounding.
  desk->setProperty("studioWaveH", 5000);
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(zone->height(), find(root, "under-test")->property("lay").toMap().value("maxWaveZone").toDouble());
  EXPECT_LE(zone->height(), 400);
  QQuickItem* host = find(root, "view:studio-panel-host");
  EXPECT_GE(host->height(), 240 - 1) << "the panel keeps its least height";
  // A null pointer in the variant arrives in QML as null, which is the "no saved height" value the
  // fake starts with. A plain invalid variant would arrive as undefined.
  desk->setProperty("studioWaveH", QVariant::fromValue(nullptr));
  QCoreApplication::processEvents();
  EXPECT_DOUBLE_EQ(zone->height(), lay.value("minWaveZone").toDouble());
}

// In a strip window the panel bar, the inline controls and the keyboard strip give way to the
// waveform, which keeps a small transport on it. The rest is reached through the same menu that
// the panel layout uses.
TEST_F(StudioScreenTest, AStripWindowShowsTheWaveformWithItsMiniTransportAndTheRestInTheMenu) {
  QQuickItem* root = screenIn({1280, 500}, true, "({})", true);
  ASSERT_TRUE(root);
  loadSong(6);
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(root, "under-test")->property("stripMode").toBool());
  EXPECT_FALSE(find(root, "view:studio-panel-bar")->isVisible());
  EXPECT_FALSE(find(root, "view:studio-controls")->isVisible());
  EXPECT_FALSE(find(root, "view:studio-keyboard-strip")->isVisible());
  QQuickItem* card = find(root, "view:studio-card");
  QQuickItem* zone = find(root, "view:studio-wave-zone");
  // With the rest hidden, the waveform should fill the card below the tab bar, give or take a
  // pixel of rounding.
  EXPECT_NEAR(zone->height(), card->height() - find(root, "view:studio-tab-bar")->height(), 1) << "the column under the tab bar";
  click(find(root, "tap:studio-mini-play"));
  EXPECT_TRUE(rig->studio->playing());
  click(find(root, "tap:studio-mini-play"));
  click(find(root, "tap:studio-menu"));
  ASSERT_TRUE(find(root, "view:studio-controls-menu")->isVisible());
  QQuickItem* sheet = find(root, "view:studio-controls-sheet");
  EXPECT_TRUE(find(sheet, "drag:studio-menu-scroll")->isVisible());
  // The menu's narrow tempo row gives a split error the line under it, at the row's width.
  QQuickItem* under = find(sheet, "label:studio-split-error-under");
  ASSERT_TRUE(under);
  // The text is put on the label directly, which shows how the row lays out an error without
  // having to make a split fail.
  under->setProperty("text", "Not enough free disk space to split this song.");
  QCoreApplication::processEvents();
  EXPECT_TRUE(under->isVisible());
  EXPECT_FALSE(find(sheet, "label:studio-split-error")->isVisible());
  EXPECT_EQ(under->width(), under->parentItem()->width());
  // The label shares its parent with the controls of the row, so a `y` of at least 36 places it
  // beneath them and not across them.
  EXPECT_GE(under->y(), 36);
}

// With a take lane the strip window keeps its mini transport and recording pill, over the lanes.
TEST_F(StudioScreenTest, AStripWindowWithATakeLaneKeepsItsMiniTransportAndRecordingPill) {
  QQuickItem* root = screenIn({1280, 500}, true, "({})", true);
  ASSERT_TRUE(root);
  const QString uri = rig->wav("song.wav", 10);
  overdub(uri, "take 1", 3, 2);
  loadSong(10);
  rig->pumpUntil([&] { return rig->studio->takeLaneShown(); });
  QCoreApplication::processEvents();
  ASSERT_TRUE(find(root, "view:studio-multitrack")->isVisible());
  QQuickItem* play = shown(root, "tap:studio-mini-play");
  ASSERT_TRUE(play);
  QQuickItem* controls = shown(root, "view:studio-strip-controls");
  ASSERT_TRUE(controls);
  EXPECT_GE(controls->childItems().size(), 2);  // the transport and the pill
  click(play);
  EXPECT_TRUE(rig->studio->playing());
  click(play);
}

// The sync value reads with the minus sign its buttons use.
TEST_F(StudioScreenTest, TheTakeSyncValueReadsWithAMinusSign) {
  QQuickItem* root = load("import Tarvello.Studio\nItem {\n anchors.fill: parent\n"
                          " TakeSyncSheet { objectName: \"sync\"; valueMs: -10 }\n}",
                          {400, 400});
  ASSERT_TRUE(root);
  QQuickItem* sync = find(root, "sync");
  // Negative values use the typographic minus, U+2212, positive ones get a plus, and 0 has no
  // sign. The three values here cover the three branches.
  EXPECT_EQ(sync->property("valueText").toString(), QString::fromUtf8("\u221210 ms"));
  sync->setProperty("valueMs", 15);
  EXPECT_EQ(sync->property("valueText").toString(), "+15 ms");
  sync->setProperty("valueMs", 0);
  EXPECT_EQ(sync->property("valueText").toString(), "0 ms");
}

// The tour finds its targets through a registry of anchor names. The test loads a song that is
// already split and checks which item answers to each name, before the load, after it, and with
// the stems sheet open.
TEST_F(StudioScreenTest, TheTourFindsTheStudiosAnchorsAndTheMixersInTheStemsSheet) {
  makeRig(studio::testing::StudioRig::Stems::on);
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  auto& anchors = tour::AnchorRegistry::instance();
  // An anchor without an item gives an empty string, so a missing one fails as a readable
  // comparison instead of a crash.
  auto named = [&](const char* anchor) { return anchors.item(anchor) ? anchors.item(anchor)->objectName() : QString(); };
  EXPECT_EQ(named("paAddBacking"), "btn:studio-add-empty");
  const QString backing = rig->wav("song.wav", 1);
  // The stems are put in place before the backing is loaded, so the load finds them and no
  // separation has to run.
  rig->addSplitSong(backing);
  rig->studio->loadBacking(backing, "song");
  rig->pumpUntil([&] { return rig->studio->hasStems(); });
  QCoreApplication::processEvents();
  // The same anchor has moved from the empty state's button to the "+" in the tab bar. There is
  // one name for adding a backing, carried by whichever control is on show.
  EXPECT_EQ(named("paAddBacking"), "tap:studio-tab-add");
  EXPECT_EQ(named("paPlay"), "tap:studio-play");
  EXPECT_EQ(named("paSpeedRow"), "slider:studio-speed");
  EXPECT_EQ(named("paPitchUp"), "chip:studio-pitch-up");
  EXPECT_EQ(named("paStems"), "btn:studio-split");
  click(find(root, "btn:studio-split"));
  QCoreApplication::processEvents();
  ASSERT_TRUE(find(root, "view:studio-stems")->isVisible());
  EXPECT_EQ(named("mixPlay"), "chip:studio-stems-play");
  EXPECT_EQ(named("mixSoloDrums"), "chip:studio-stem-solo-drums");
  EXPECT_EQ(named("mixLanes"), "view:studio-stem-strips");
  find(root, "under-test")->setProperty("stemsOpen", false);  // the sheet lets the keyboard go
  QCoreApplication::processEvents();
}

// A stem's slider can be dragged: every step of the drag reaches the mix, and the strips stay
// the same items (a strip made anew on each change dropped the slider under the pointer).
TEST_F(StudioScreenTest, AStemSliderFollowsADragToItsEnd) {
  makeRig(studio::testing::StudioRig::Stems::on);
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  const QString backing = rig->wav("song.wav", 1);
  rig->addSplitSong(backing);
  rig->studio->loadBacking(backing, "song");
  rig->pumpUntil([&] { return rig->studio->hasStems(); });
  QCoreApplication::processEvents();
  click(find(root, "btn:studio-split"));
  QCoreApplication::processEvents();
  const QString stem = rig->studio->stemNames().value(1);
  // A guarded pointer becomes null when its item is destroyed. That is how the check after the
  // drag can tell whether the slider was replaced.
  QPointer<QQuickItem> slider = find(root, "slider:studio-stem-" + stem);
  ASSERT_TRUE(slider);
  // Turns a value from 0 to 1 into a point on the track, which runs from 11 inside the left end to
  // 11 inside the right. On a slider 222 wide, 0.5 gives 11 + 0.5 × 200 = 111, its middle. Points
  // are whole pixels, so the gains are checked to within 0.02.
  const auto at = [&](double fraction) {
    return slider->mapToScene(QPointF(11 + fraction * (slider->width() - 22), slider->height() / 2)).toPoint();
  };
  const auto gain = [&] { return rig->studio->stemGains()[stem.toStdString()].value("v", 1.0); };
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, at(0.9));
  QCoreApplication::processEvents();
  std::vector<double> seen;
  for (double f : {0.7, 0.5, 0.3, 0.2}) {
    QTest::mouseMove(window_.get(), at(f));
    QCoreApplication::processEvents();
    seen.push_back(gain());
  }
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at(0.2));
  QCoreApplication::processEvents();
  ASSERT_TRUE(slider) << "the strip was made anew under the pointer";
  EXPECT_NEAR(seen.front(), 0.7, 0.02);
  EXPECT_NEAR(gain(), 0.2, 0.02);
  // Read backwards the values must rise, so the gain only fell or stayed level while the pointer
  // moved left. A jump back to an old value during the drag would show up here.
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  find(root, "under-test")->setProperty("stemsOpen", false);
  QCoreApplication::processEvents();
}

// The link bar over the score panel's open PDF: its stepper asks for pages (not past the last one),
// its button stores the page on the track, and its switch keeps the track's choice and shows it.
TEST_F(StudioScreenTest, TheLinkBarStepsThePageStoresItOnTheTrackAndSwitchesBetweenItsLinks) {
  playlists::PlaylistRepository repo(*rig->db.repo);
  playlists::PlaylistStore store(nullptr, true);
  store.hydrate();
  const QString backing = rig->backingRow("Song.mp3", "opfs://Documents/backings/Song.mp3");
  repo.addPlaylistItems(repo.createPlaylist("Set"), {backing.toStdString()});
  playlists::LinkPatch both;
  both.scoreId = std::optional<playlists::Id>("tab");
  both.pdfScoreId = std::optional<playlists::Id>("pdf");
  both.pdfPage = std::optional<long long>(12);
  repo.setBackingLink(backing.toStdString(), both);
  QString shown;
  // The model works on the repository, the store and the lambdas of this test through pointers and
  // references, so they have to outlive it. `shown` catches the score the model asks the panel to
  // open.
  playlists::PlaylistColumnDeps d;
  d.playlists = &repo;
  d.store = &store;
  d.activeBackingId = [&] { return backing; };
  d.setPanelScore = [&](const QString& id) { shown = id; };
  playlists::PlaylistColumnModel model(d);
  engine_->rootContext()->setContextProperty("linkModel", &model);
  QQuickItem* bar = load("import Tarvello.Playlists\nScoreLinkBar { width: 760; model: linkModel; scoreId: \"pdf\"; pageCount: 13 }", {800, 60});
  ASSERT_TRUE(bar);
  auto text = [&](const char* name) { return find(bar, name)->property("text").toString(); };
  auto shownItem = [&](const char* name) { return find(bar, name)->isVisible(); };
  // A press goes where the bar is laid out now: its rows place what appeared before the next frame.
  auto press = [&](const char* name) {
    (void)window_->grabWindow();
    click(find(bar, name));
  };
  EXPECT_EQ(text("text:link-bar"), "Linked to Song");
  EXPECT_EQ(text("text:link-bar-page"), "p.12");
  EXPECT_FALSE(shownItem("chip:link-bar-use"));
  EXPECT_TRUE(find(bar, "chip:link-bar-pdf")->property("selected").toBool());
  EXPECT_FALSE(find(bar, "chip:link-bar-tab")->property("selected").toBool());
  EXPECT_EQ(find(bar, "chip:link-bar-pdf")->property("label").toString(), "PDF p.12");

  press("tap:link-bar-next-page");
  // Stepping changes only the page the panel shows, 12 to 13. The track still has 12 stored, and
  // that difference makes the "Use" chip appear.
  EXPECT_EQ(store.panelPdf()->page, 13);
  EXPECT_EQ(text("text:link-bar-page"), "p.13");
  ASSERT_TRUE(shownItem("chip:link-bar-use"));
  EXPECT_EQ(find(bar, "chip:link-bar-use")->property("label").toString(), "Use p.13 for this track");
  press("tap:link-bar-next-page");
  EXPECT_EQ(store.panelPdf()->page, 13) << "the last page is the last";
  press("chip:link-bar-use");
  // Read straight from the database row, so it shows that the press saved the page and did not
  // just update the model.
  EXPECT_EQ(rig->db.row("SELECT pdf_page FROM backings WHERE id = ?", {backing.toStdString()})["pdf_page"], 13);
  // The model reads the database again on a later turn.
  for (int i = 0; i < 20 && shownItem("chip:link-bar-use"); ++i) QTest::qWait(5);
  EXPECT_FALSE(shownItem("chip:link-bar-use")) << "the page is the track's now";
  EXPECT_EQ(store.panelPdf()->page, 13) << "no press landed on what moved under the pointer";

  press("chip:link-bar-tab");
  // Switching does two things: it remembers the choice for this backing in the store, and it asks
  // the panel to show that score.
  EXPECT_EQ(store.scoreViewOf(backing), "tab");
  EXPECT_EQ(shown, "tab");
  // The window goes first, as the bar in it is bound to the model, and then the context lets go of
  // the pointer. Both must happen before the model, a local of this test, is destroyed.
  window_.reset();
  engine_->rootContext()->setContextProperty("linkModel", nullptr);
}

// Loads the phone layout at two landscape sizes and one portrait size. The right edge of each item
// in the pitch row must lie within the inspector's, while the slider still keeps at least 100
// pixels, so the row cannot be made to fit by squeezing it away.
TEST_F(StudioScreenTest, InPhoneLandscapeThePitchRowFitsTheInspector) {
  for (const QSize size : {QSize{600, 420}, QSize{760, 390}, QSize{390, 760}}) {
    SCOPED_TRACE(size.width());
    QQuickItem* root = screenIn(size, false);
    ASSERT_TRUE(root);
    loadSong(30);
    // Grabbing the window renders a frame, which settles the layout before it is measured. The
    // picture is saved only when TQ_SHOT_DIR is set.
    const QImage shot = window_->grabWindow();
    if (const QByteArray dir = qgetenv("TQ_SHOT_DIR"); !dir.isEmpty())
      shot.save(QString::fromUtf8(dir) + QStringLiteral("/studio-%1x%2.png").arg(size.width()).arg(size.height()));
    QQuickItem* inspector = find(root, "view:studio-controls");
    const double right = inspector->mapToScene(QPointF(inspector->width(), 0)).x();
    for (const char* name : {"chip:studio-pitch-down", "chip:studio-pitch", "chip:studio-pitch-up", "slider:studio-pitch", "chip:studio-cents"}) {
      QQuickItem* item = find(root, name);
      EXPECT_LE(item->mapToScene(QPointF(item->width(), 0)).x(), right + 0.5) << name;
    }
    EXPECT_GE(find(root, "slider:studio-pitch")->width(), 100) << "a slider one can drag";
    delete root;
    window_.reset();
  }
}

// The inspector ends a gap above the tuner and metronome buttons, and on a landscape phone it shows
// whole down to the markers' row, so nothing of it lies against or behind those buttons.
TEST_F(StudioScreenTest, InPhoneLandscapeTheInspectorShowsWholeAboveTheTunerAndMetronomeButtons) {
  // Only the two landscape sizes, since those are where the tool buttons sit under the inspector.
  for (const QSize size : {QSize{600, 420}, QSize{760, 390}}) {
    SCOPED_TRACE(size.width());
    QQuickItem* root = screenIn(size, false);
    ASSERT_TRUE(root);
    loadSong(30);
    (void)window_->grabWindow();
    QQuickItem* inspector = find(root, "view:studio-controls");
    QQuickItem* tools = find(root, "view:studio-landscape-tools");
    ASSERT_TRUE(tools->isVisible());
    const double inspectorBottom = inspector->mapToScene(QPointF(0, inspector->height())).y();
    EXPECT_GE(tools->mapToScene(QPointF(0, 0)).y(), inspectorBottom + 4);
    // The content is no taller than the view, so nothing has to be scrolled to. The marker and
    // export controls are then checked one by one, because the content's height says nothing about
    // where they lie.
    EXPECT_LE(inspector->property("contentHeight").toDouble(), inspector->height());
    for (const char* name : {"chip:studio-marker-add", "tap:studio-export"}) {
      QQuickItem* item = find(root, name);
      EXPECT_LE(item->mapToScene(QPointF(0, item->height())).y(), inspectorBottom + 0.5) << name;
    }
    delete root;
    window_.reset();
  }
}

// Five long names do not fit in a window 390 wide, so the row has to scroll. The active tab is
// checked at both ends, first the newest on the right and then the first on the left.
TEST_F(StudioScreenTest, TheActiveTabIsScrolledIntoViewOnANarrowBar) {
  QQuickItem* root = screenIn({390, 760}, false);
  ASSERT_TRUE(root);
  QStringList keys;
  for (int i = 0; i < 5; ++i) {
    const QString name = QString("A rather long backing name %1.wav").arg(i);
    keys << rig->wav(name, 2);
    rig->studio->loadBacking(keys.back(), name);
    rig->settle();
  }
  QCoreApplication::processEvents();
  QQuickItem* bar = find(root, "view:studio-tab-bar");
  QQuickItem* scroller = find(bar, "view:studio-tabs");
  // True when the tab lies wholly inside the scrolled part, with up to 6 pixels of margin on its
  // left. A tab at 0 has no room for that, so its margin becomes 0 and a `contentX` of 0 passes; a
  // tab at 400 needs `contentX` to be at most 394.5. The width is also held to 220, so a long name
  // cannot take over the bar.
  auto inView = [&](const QString& key) {
    QCoreApplication::processEvents();
    QQuickItem* tab = find(bar, "view:studio-tab-" + key);
    const double x = scroller->property("contentX").toDouble();
    // Whole, with its margin where the row leaves room for one.
    return tab->width() <= 220 && tab->x() - std::min(6.0, tab->x()) >= x - 0.5 &&
           tab->x() + tab->width() <= x + scroller->width() + 0.5;
  };
  EXPECT_TRUE(find(bar, "tap:studio-back")->isVisible()) << "a phone's bar leads with the back button";
  // Shows that the row does overflow. If the tabs fitted, the checks on scrolling and fading would
  // pass without testing anything.
  EXPECT_GT(scroller->property("contentWidth").toDouble(), scroller->width());
  EXPECT_TRUE(inView(keys[4])) << "the newest, active tab";
  QQuickItem* fadeLeft = find(bar, "view:studio-tabs-fade-left");
  QQuickItem* fadeRight = find(bar, "view:studio-tabs-fade-right");
  // Once the row has settled where it reveals the tab.
  TQ_WAIT_VERIFY(fadeLeft->isVisible() && !fadeRight->isVisible(), 1000);  // the tabs cut at the left edge fade there
  // Going to the far end must scroll the row back, so the fades change sides: tabs are now cut off
  // on the right and none on the left.
  rig->studio->selectTab(keys[0]);
  rig->settle();
  EXPECT_TRUE(inView(keys[0]));
  EXPECT_FALSE(inView(keys[4]));
  TQ_WAIT_VERIFY(!fadeLeft->isVisible() && fadeRight->isVisible(), 1000);
}

// Every control of the studio, by its action id, lies inside the window and inside every view that
// clips it, with a markers strip, the hidden-takes strip, a split error and a loop shown: at 1280x800,
// and in what the program's 1280x800 window leaves the studio beside its sidebar and under its menu bar.
TEST_F(StudioScreenTest, AtTheDesktopsSizeEveryControlShowsWithTheStripsThatComeAndGo) {
  for (const QSize size : {QSize{1280, 800}, QSize{1048, 770}}) {
    SCOPED_TRACE(size.width());
    everyControlShowsAt(size);
    window_.reset();
    // The first pass leaves markers, a loop, a tab and a logged take behind. A new rig gives the
    // next size the same clean start, and it is built only once the window that used the old one
    // has gone.
    makeRig(studio::testing::StudioRig::Stems::off);
  }
}
// Brings up the strips and extra controls that take room, then walks the items to see whether one
// has been pushed out or cut off. A failed ASSERT in here ends only this call, and the loop in the
// test still goes on to the next size.
void StudioScreenTest::everyControlShowsAt(QSize size) {
  QQuickItem* root = screenIn(size, true);
  ASSERT_TRUE(root);
  const QString uri = rig->wav("song.wav", 10);
  (void)overdub(uri, "take 1", 3, 2);
  loadSong(10);
  rig->pumpUntil([&] { return rig->studio->takeLaneShown(); });
  // Hiding needs a lane to hide, so the wait comes first. The strip that offers the takes again is
  // one of those that take up height.
  rig->studio->hideTakes();
  for (double at : {1.0, 4.0, 7.5}) {
    // A marker is placed at the playhead, so the seek has to come first. The label is given
    // through the id that `addMarker` returns.
    rig->studio->seekTo(at);
    rig->studio->labelMarker(rig->studio->addMarker(), "Verse");
  }
  // The loop brings out the trim button and the chip that clears it, which are both on the list of
  // required names at the end.
  rig->studio->setLoop(2, 6);
  QCoreApplication::processEvents();
  QQuickItem* error = find(root, "label:studio-split-error");
  ASSERT_TRUE(error);
  error->setProperty("text", "Not enough free disk space to split this song.");
  QCoreApplication::processEvents();
  ASSERT_TRUE(error->isVisible());
  ASSERT_TRUE(find(root, "view:studio-hidden-takes")->isVisible());
  ASSERT_TRUE(find(root, "view:studio-marker-tags")->isVisible());
  if (const QByteArray dir = qgetenv("TQ_SHOT_DIR"); !dir.isEmpty())
    window_->grabWindow().save(QString::fromUtf8(dir) + QStringLiteral("/studio-%1x%2-strips.png").arg(size.width()).arg(size.height()));

  const QRectF window(QPointF(0, 0), QSizeF(size));
  QStringList controls;
  // `seen` is the part of the window still visible at this depth, passed by value so that
  // narrowing it for one branch leaves its siblings alone. Take a window 800 high with a clipping
  // view from 100 to 500 in it: a button at 490 to 520 lies in the window but not in what the view
  // shows, so it fails.
  std::function<void(QQuickItem*, QRectF)> walk = [&](QQuickItem* item, QRectF seen) {
    if (!item->isVisible() || item->objectName().startsWith("overlay")) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QString name = item->objectName();
    for (const char* kind : {"tap:studio-", "chip:studio-", "slider:studio-", "btn:studio-", "drag:studio-", "view:studio-hidden-takes"})
      if (name.startsWith(kind)) {
        controls << name;
        // The box is shrunk by half a pixel on each side before the comparison, so positions that
        // fall between pixels do not count as cut off.
        EXPECT_TRUE(seen.contains(box.adjusted(0.5, 0.5, -0.5, -0.5)))
            << name.toStdString() << " at " << box.y() << ".." << box.bottom() << " where " << seen.y() << ".." << seen.bottom() << " shows";
      }
    // Done after the item's own check, because clipping cuts what is inside the item and not the
    // item itself.
    if (item->clip()) seen = seen.intersected(box);
    for (QQuickItem* child : item->childItems()) walk(child, seen);
  };
  walk(find(root, "under-test"), window);
  // The walk can only judge items it meets, and a hidden control would simply be passed over. This
  // list makes sure the important ones were there to be checked.
  for (const char* name : {"tap:studio-play", "tap:studio-record", "tap:studio-export", "slider:studio-speed", "slider:studio-pitch",
                           "chip:studio-cents", "chip:studio-loop-clear", "chip:studio-marker-add", "btn:studio-trim", "view:studio-hidden-takes"})
    EXPECT_TRUE(controls.contains(name)) << name;
  EXPECT_EQ(find(root, "tap:studio-export")->property("label").toString(), "Export") << "the export says what it is";
}

// M drops a marker at the playhead and leaves the keys with the studio; the toast names it. A marker
// shows its cross, which deletes it, and the toast that says so puts it back.
TEST_F(StudioScreenTest, MDropsAMarkerWithoutTakingTheKeysAndADeletedMarkerComesBackWithUndo) {
  // The three keys after each other are the point here: M, then [ at 12 and ] at 16. If M opened a
  // prompt for the name, the brackets would go to it and the loop would not be set. The second
  // half deletes the marker and brings it back from the toast.
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  loadSong(30);
  window_->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  find(root, "under-test")->forceActiveFocus();
  studio::StudioController& s = *rig->studio;
  QObject* toasts = root->property("toasts").value<QObject*>();
  s.seekTo(12);
  QTest::keyClick(window_.get(), Qt::Key_M);
  QTest::keyClick(window_.get(), Qt::Key_BracketLeft);
  s.seekTo(16);
  QTest::keyClick(window_.get(), Qt::Key_BracketRight);
  QCoreApplication::processEvents();
  ASSERT_EQ(s.markers().size(), 1u);
  EXPECT_DOUBLE_EQ(s.markers()[0].timeSec, 12);
  EXPECT_EQ(s.markers()[0].label, "");
  EXPECT_FALSE(Overlays::instance().keyboardClaimed()) << "no prompt waits for the next keys";
  EXPECT_EQ(s.loopStart(), 12.0) << "[ reached the studio";
  EXPECT_EQ(s.loopEnd(), 16.0) << "] reached the studio";
  EXPECT_TRUE(s.loopEnabled());
  QVariantMap toast = toasts->property("last").toMap();
  EXPECT_EQ(toast.value("title").toString(), "Marker added");
  EXPECT_EQ(toast.value("action").toMap().value("label").toString(), "Name it");
  // Naming it from the toast asks for the label.
  QMetaObject::invokeMethod(toasts, "runAction");
  QCoreApplication::processEvents();
  ASSERT_TRUE(Overlays::instance().keyboardClaimed());
  Overlays::instance().answerPrompt(QStringLiteral("  Chorus "));
  QCoreApplication::processEvents();
  // The answer had spaces around it, and the stored label has none.
  EXPECT_EQ(s.markers()[0].label, "Chorus");
  const QString id = s.markers()[0].id;

  QQuickItem* cross = find(root, "tap:studio-marker-delete-" + id);
  ASSERT_TRUE(cross && cross->isVisible()) << "a marker shows how to delete it";
  EXPECT_EQ(cross->property("accessibilityLabel").toString(), "Delete marker Chorus \u00b7 0:12");
  click(cross);
  QCoreApplication::processEvents();
  EXPECT_TRUE(s.markers().empty());
  toast = toasts->property("last").toMap();
  EXPECT_EQ(toast.value("title").toString(), "Marker deleted");
  EXPECT_EQ(toast.value("detail").toString(), "Chorus \u00b7 0:12");
  EXPECT_EQ(toast.value("action").toMap().value("label").toString(), "Undo");
  QMetaObject::invokeMethod(toasts, "runAction");
  QCoreApplication::processEvents();
  ASSERT_EQ(s.markers().size(), 1u);
  // Undo must give back the same marker, with its id, time and label, and not a new one that looks
  // alike. The chip is then looked up by the old id.
  EXPECT_EQ(s.markers()[0], (studio::StudioMarker{id, 12, "Chorus"}));
  EXPECT_TRUE(find(root, "chip:studio-marker-" + id)->isVisible());
  // What the row holds comes back with it.
  const Json row = rig->db.row("SELECT markers FROM backing_settings WHERE id = ?", {s.backingKey().toStdString()});
  // The saved markers are parsed and compared with those in memory, so the undo has reached the
  // database as well and would survive a reload.
  EXPECT_EQ(studio::parseMarkers(row["markers"].get<std::string>()), s.markers());
}

// "Trim" says what it will make, in its own words, and makes it only when asked to.
TEST_F(StudioScreenTest, TrimSaysWhatItWillMakeBeforeItMakesIt) {
  QQuickItem* root = screenIn({1280, 800}, true);
  ASSERT_TRUE(root);
  loadSong(4);
  rig->studio->setLoop(1, 3);
  // Changes the speed on purpose, so the message's promise that the new backing plays at 100 %
  // differs from the backing on screen.
  rig->studio->changeSpeed(80);
  QCoreApplication::processEvents();
  const int tabsBefore = static_cast<int>(tabs->tabs().size());
  click(find(root, "btn:studio-trim"));
  QCoreApplication::processEvents();
  QQuickItem* ask = find(root, "view:studio-trim-ask");
  ASSERT_TRUE(ask && ask->isVisible());
  EXPECT_EQ(ask->property("title").toString(), "Trim to the loop");
  EXPECT_EQ(ask->property("message").toString(),
            "The loop, 0:01 \u2192 0:03, becomes a new backing, \u201csong \u2014 trim 0:02\u201d, in a tab of its own. "
            "This backing stays as it is. The new one plays at 100 % with no pitch shift until you change it.");
  EXPECT_FALSE(rig->studio->trimming());
  EXPECT_EQ(static_cast<int>(tabs->tabs().size()), tabsBefore) << "nothing made yet";
  QMetaObject::invokeMethod(ask, "cancel");
  QCoreApplication::processEvents();
  EXPECT_FALSE(ask->isVisible());
  EXPECT_EQ(static_cast<int>(tabs->tabs().size()), tabsBefore);
  click(find(root, "btn:studio-trim"));
  QCoreApplication::processEvents();
  QMetaObject::invokeMethod(ask, "confirm");
  // Two stages follow one another: the trim makes the file, and then the new backing is loaded.
  // Both flags must be down before the name and the tab count are final.
  rig->pumpUntil([&] { return !rig->studio->trimming() && !rig->studio->loading(); });
  QCoreApplication::processEvents();
  EXPECT_EQ(static_cast<int>(tabs->tabs().size()), tabsBefore + 1);
  EXPECT_EQ(rig->studio->backingName(), "song \u2014 trim 0:02");
}

// A popup hangs just under its anchor, in an overlay layer that does not start at the window's
// corner (a header above it): the playlist's menu and the take menu's popover alike.
TEST_F(StudioScreenTest, APopupHangsUnderItsAnchorInALayerBelowAHeader) {
  // The header pushes the overlay layer 33 pixels down, so a popup that mixed up window and layer
  // coordinates would be off by that much. The two anchors lie at different places, and each has
  // its own kind of popup.
  QQuickItem* root = load("import Tarvello.Playlists\nimport Tarvello.Studio\nItem {\n anchors.fill: parent\n"
                          " Rectangle { width: parent.width; height: 33; color: \"grey\" }\n"
                          " Item { y: 33; width: parent.width; height: parent.height - 33\n"
                          "  Rectangle { id: a; objectName: \"anchor-a\"; x: 200; y: 150; width: 80; height: 30 }\n"
                          "  Rectangle { id: b; objectName: \"anchor-b\"; x: 600; y: 100; width: 32; height: 32 }\n"
                          "  PopMenu { visible: true; anchor: a; entries: [{ kind: \"item\", key: \"x\", label: \"Rename\" }] }\n"
                          "  TakeMenu { visible: true; anchorItem: b; backingName: \"Battle for the hills (orchestral).wav\"; rows: [] }\n"
                          "  OverlayHost { anchors.fill: parent; z: 150 }\n }\n}",
                          {1280, 800});
  ASSERT_TRUE(root);
  QTest::qWait(50);  // the popover's measurement
  QCoreApplication::processEvents();
  auto top = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)); };
  auto bottomOf = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height())).y(); };
  QQuickItem* card = find(root, "playlist-menu");
  QQuickItem* a = find(root, "anchor-a");
  ASSERT_TRUE(card && card->isVisible());
  // The first anchor ends at 33 + 150 + 30 = 213 in the scene, so the menu has to start at 219,
  // with its left edge at the anchor's 200. An error of 33 is far outside the half pixel allowed.
  EXPECT_NEAR(top(card).y(), bottomOf(a) + 6, 0.5);
  EXPECT_NEAR(top(card).x(), top(a).x(), 0.5);
  QQuickItem* b = find(root, "anchor-b");
  QQuickItem* panel = find(root, "view:sheet-panel");
  ASSERT_TRUE(panel && panel->isVisible());
  // The second anchor ends at 33 + 100 + 32 = 165, so the panel's top must lie between 165 and
  // 177. A range is enough here, as it rules out both covering the control and drifting away by
  // the header's height.
  const double gap = top(panel).y() - bottomOf(b);
  EXPECT_GE(gap, 0) << "under its control, not over it";
  EXPECT_LE(gap, 12) << "and not floating away from it";
  QQuickItem* title = find(root, "label:studio-take-menu-title");
  ASSERT_TRUE(title && title->isVisible());
  EXPECT_EQ(title->property("text").toString(), "Takes \u00b7 Battle for the hills (orchestral).wav");
  EXPECT_FALSE(title->property("truncated").toBool()) << "the backing's name shows whole";
}

}  // namespace
}  // namespace tq::kit
