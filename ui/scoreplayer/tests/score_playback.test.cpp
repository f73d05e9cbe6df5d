// The playback controls over a score body: play, the mixer's solo, the instrument picker and the
// speed popover drive the store. With TQ_SCORE_SHOTS=<folder> each state is also saved as a picture
// at 1280x800 and at the smallest window.
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QStyleHints>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_support/wait.h"
#include "../../kit/tests/kit_fixture.h"
#include "audio/sf2_bank.h"
#include "gm_bank.h"
#include "engraving/quick.h"
#include "notation/score.h"
#include "scoreplayer/notation_view_store.h"
#include "tour/anchors.h"
#include "tour/tour_store.h"
#include "support/gp_writer.h"

// It stands at global scope because the function is defined there. Declared inside tq::kit it
// would name a different function, and the link would fail.
void qml_register_types_Tarvello_Engraving();  // generated with the engraving's QML module

namespace tq::kit {
namespace {

// May be null when the bank was not found. SetUp turns that into a skip, so the loader that page()
// installs hands on a real bank in the tests that run.
std::shared_ptr<audio::Sf2Bank> bank() { return scoreplayer::testing::gmBank(); }

// SetUp writes one song to a temporary folder. page() then builds a window's content around it and
// sets store_ and ctx_, so a test must call page() before it touches either of them.
class ScorePlaybackTest : public KitControlsTest {
 protected:
  void SetUp() override {
    KitControlsTest::SetUp();
    scoreplayer::registerScoreViewTypes();
    // SetUp runs before every test, but a function-local static is initialised once, so the
    // engraving types are registered a single time per process.
    static const bool engraving = [] {
      qml_register_types_Tarvello_Engraving();
      return true;
    }();
    (void)engraving;
    // GTEST_SKIP returns from SetUp here, which leaves path_ empty, and the test body is not run.
    if (!bank()) GTEST_SKIP() << "the build's General MIDI bank is missing";
    // The first argument is the number of tracks, so index 1 below is in range. The song goes
    // through a Guitar Pro 5 file, and the page therefore opens it by path and reads it like a
    // user's score.
    notation::Score s = notation::testing::exampleSong(4, 8);
    s.tracks[1].playback.program = 33;
    s.tracks[1].name = "Bass";
    const auto bytes = notation::testing::guitarProOf(s, 5);
    path_ = QDir(dir_.path()).filePath("song.gp5");
    std::ofstream(path_.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Returns null when the QML fails to load, which callers check with ASSERT_TRUE. The page is a
  // cut-down body: a toolbar with the playback controls, the engraved score below it, and an
  // overlay host on top for sheets and popovers.
  QQuickItem* page(QSize size, bool desktop = true) {
    QByteArray qml = R"(
      import Tarvello.Engraving
      import Tarvello.ScorePlayer
      import Tarvello.Tour
      Rectangle {
        id: body
        anchors.fill: parent
        color: "white"
        property string uri: ""
        property QtObject app: QtObject { property QtObject tour: TourStore }
        readonly property alias engraving: engraving
        readonly property alias systems: systems
        QtObject { id: layout; property bool isDesktop: DESKTOP; property bool landscape: DESKTOP }
        ScoreEngraving { id: engraving; source: body.uri }
        Row { id: toolbar; width: parent.width; height: 44; ScorePlayback { objectName: "playback"; body: body } }
        Rectangle {
          anchors { top: toolbar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
          color: "#FBFBF6"
          EngravedScoreView { id: systems; anchors.fill: parent; engraving: engraving }
        }
        OverlayHost { anchors.fill: parent; layout: layout; z: 150 }
      })";
    // The replacement fills both flags of the layout object, isDesktop and landscape, with the
    // same value. It is case-sensitive, so the property name isDesktop is left alone.
    QQuickItem* root = load(qml.replace("DESKTOP", desktop ? "true" : "false"), size);
    if (!root) return nullptr;
    auto* playback = search(root, "playback");
    // The pointer is borrowed from the playback item. Each call of page() sets it anew, so one
    // kept from an earlier page must not be used.
    store_ = qvariant_cast<scoreplayer::NotationViewStore*>(playback->property("store"));
    store_->setBankLoader([]() -> Result<std::shared_ptr<audio::Sf2Bank>> { return bank(); });
    // An offline context of 20 seconds in stereo. It has no clock of its own: musical time moves
    // only when a test calls renderFrames, so positions do not depend on how fast the machine is.
    ctx_ = audiograph::OfflineContext::create(2, 44100 * 20, 44100);
    // Both functions read ctx_ when they are called, not when they are made, and so give the
    // context and the destination that belong together.
    store_->setPlayerWiring({[this] { return std::static_pointer_cast<audiograph::Context>(ctx_); }, [this] { return ctx_->destination(); }});
    // The path is set last. The score opens from this property, and by then the bank loader and
    // the player wiring must be in place.
    root->setProperty("uri", path_);
    return root;
  }
  // Does nothing unless the variable is set, so its 400 ms wait is missing from an ordinary run.
  // Tests must not lean on it to let the page settle; they call pause() for that.
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("TQ_SCORE_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QTest::qWait(400);
    window_->grabWindow().save(dir + "/" + name + ".png");
  }
  // Waits just longer than the system's double-click interval, with events running. Without it two
  // clicks close together could be taken for a double click, so it goes between one click and the
  // next.
  void pause() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 20); }
  QTemporaryDir dir_;
  QString path_;
  scoreplayer::NotationViewStore* store_ = nullptr;
  std::shared_ptr<audiograph::OfflineContext> ctx_;
};

TEST_F(ScorePlaybackTest, TheControlsDriveTheStore) {
  for (QSize size : {QSize(1280, 800), QSize(720, 560)}) {
    const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
    QQuickItem* root = page(size);
    ASSERT_TRUE(root);
    // The score's status and the player's loading are waited for separately, since a score can be
    // shown before its sound is ready to play.
    TQ_WAIT_EQ(store_->status(), QStringLiteral("ok"), 5000);
    TQ_WAIT_VERIFY(store_->playable() && store_->player().loaded(), 5000);
    shot("score-" + tag);
    click(find(window_->contentItem(), "tap:score-play"));
    EXPECT_TRUE(store_->playing());
    // Moves the music on by 132,300 frames, which is three seconds. followPlayback is then called
    // directly, so the check of the bar does not wait for a timer.
    ctx_->renderFrames(44100 * 3);
    store_->followPlayback();
    EXPECT_EQ(store_->currentBar(), 1);
    shot("score-playing-" + tag);
    pause();
    click(find(window_->contentItem(), "tap:score-play"));
    EXPECT_FALSE(store_->playing());

    pause();
    click(find(window_->contentItem(), "tap:score-mixer"));
    shot("score-mixer-" + tag);
    pause();
    QQuickItem* solo = find(window_->contentItem(), "tap:mixer-track-1-solo");
    ASSERT_TRUE(solo);
    click(solo);
    EXPECT_TRUE(store_->player().trackMix(1).solo);
    shot("score-mixer-solo-" + tag);
    pause();
    // The picker is opened for track 0, while the solo above went to track 1, so each control is
    // checked against the track its own name carries.
    click(find(window_->contentItem(), "tap:mixer-track-0-instrument"));
    shot("score-mixer-picker-" + tag);
    pause();
    // The picker's entries are named by program number: picking 24 must leave 24 as the program of
    // track 0 in the store.
    QQuickItem* nylon = find(window_->contentItem(), "tap:instrument-24");
    ASSERT_TRUE(nylon);
    click(nylon);
    EXPECT_EQ(store_->tracks().at(0).toMap().value("program").toInt(), 24);
    shot("score-nylon-" + tag);

    pause();
    root->deleteLater();
    window_.reset();
  }
}

TEST_F(ScorePlaybackTest, UnderTheTourItSaysWhenTheScoreIsReadyAndWhileItPlays) {
  auto& tour = tour::TourStore::instance();
  // The tour store is one instance for the whole process. It is reset here and again at the end,
  // so that signals neither come in from another test nor stay behind for one.
  tour.reset();
  tour.begin(3);
  auto signal = [&](const char* name) { return tour.state().signals_.value(QString::fromLatin1(name)); };
  QQuickItem* root = page(QSize(1280, 800));
  ASSERT_TRUE(root);
  TQ_WAIT_VERIFY(store_->playable() && store_->player().loaded(), 5000);
  TQ_WAIT_VERIFY(signal("gpOpen").toBool(), 1000);
  click(find(window_->contentItem(), "tap:score-play"));
  EXPECT_TRUE(signal("gpPlaying").toBool());
  pause();
  click(find(window_->contentItem(), "tap:score-play"));
  EXPECT_FALSE(signal("gpPlaying").toBool());
  // signalsSeen keeps a signal's name after its value has gone back to false, as it has here after
  // the second click.
  EXPECT_TRUE(tour.state().signalsSeen.contains(QStringLiteral("gpPlaying")));
  // Deleted at once and not by deleteLater, because the next line expects the page's end to have
  // cleared gpOpen already.
  delete root;
  EXPECT_FALSE(signal("gpOpen").toBool()) << "the score is gone";
  window_.reset();
  tour.reset();
}

// The tour's quiet-down asks the open score to stop: it stops, and a request without `stop` (a fade, a
// clear) leaves it playing.
TEST_F(ScorePlaybackTest, ItStopsWhenTheTourAsksTheScoreViewsToStop) {
  auto& score = *tour::intents().score;
  QQuickItem* root = page(QSize(1280, 800));
  ASSERT_TRUE(root);
  TQ_WAIT_VERIFY(store_->playable() && store_->player().loaded(), 5000);
  click(find(window_->contentItem(), "tap:score-play"));
  ASSERT_TRUE(store_->playing());
  score.request({{"fadeOutMs", 600}});
  score.clear();
  EXPECT_TRUE(store_->playing());
  score.request({{"stop", true}});
  EXPECT_FALSE(store_->playing());
  // The request object comes from tour::intents() and not from the fixture, so the stop request is
  // taken back before the test ends.
  score.clear();
  delete root;
  window_.reset();
}

// Stop during a take ends the take too, whichever state it is in, and leaves a take being saved alone.
TEST_F(ScorePlaybackTest, StopEndsATakeBeingRecorded) {
  QQuickItem* root = page({1280, 800});
  ASSERT_TRUE(root);
  TQ_WAIT_EQ(store_->status(), QStringLiteral("ok"), 5000);
  QQmlComponent fake(engine_.get());
  fake.setData("import QtQuick\nQtObject { property bool active: true; property string state: \"recording\"\n"
               " property bool takesLoaded: true; property int toggles: 0; function toggle() { toggles += 1 } }",
               QUrl());
  struct Case {
    const char* state;
    bool active;
    int toggles;
  };
  // The saving case is active and still expects no toggle, so the state has to decide and not the
  // active flag alone.
  for (const Case& c : {Case{"recording", true, 1}, Case{"countIn", true, 1}, Case{"preparing", true, 1},
                        Case{"saving", true, 0}, Case{"idle", false, 0}}) {
    // A new object for each case starts its count at 0 again.
    std::unique_ptr<QObject> take(fake.create());
    ASSERT_TRUE(take) << fake.errorString().toStdString();
    take->setProperty("state", c.state);
    take->setProperty("active", c.active);
    search(root, "playback")->setProperty("recording", QVariant::fromValue(take.get()));
    pause();
    click(find(window_->contentItem(), "tap:score-stop"));
    EXPECT_EQ(take->property("toggles").toInt(), c.toggles) << c.state;
    // The property is cleared before take is destroyed at the end of the loop body, so the
    // playback item is not left with a recorder that is gone.
    search(root, "playback")->setProperty("recording", QVariant::fromValue<QObject*>(nullptr));
  }
}

// Play and Pause take one width, so what follows the transport on the toolbar (the record button over
// a score, here the speed) stands still when the score starts and stops, with names and with symbols.
TEST_F(ScorePlaybackTest, ThePlayButtonKeepsOneWidthSoWhatFollowsItStaysPut) {
  for (QSize size : {QSize(1280, 800), QSize(600, 560)}) {
    const std::string tag = std::to_string(size.width());
    QQuickItem* root = page(size);
    ASSERT_TRUE(root);
    TQ_WAIT_EQ(store_->status(), QStringLiteral("ok"), 5000);
    TQ_WAIT_VERIFY(store_->playable() && store_->player().loaded(), 5000);
    QQuickItem* play = find(window_->contentItem(), "tap:score-play");
    QQuickItem* next = find(window_->contentItem(), "tap:score-speed");
    // Taken while the score is stopped. The speed button's place is measured in scene coordinates,
    // so a shift of any item around it would show as well.
    const double stoppedWidth = play->width(), stoppedX = next->mapToScene({0, 0}).x();
    click(play);
    ASSERT_TRUE(store_->playing()) << tag;
    // Lets the changed label and the layout that follows from it take effect; measured straight
    // after the click, the old geometry could pass by mistake.
    QCoreApplication::processEvents();
    EXPECT_EQ(play->width(), stoppedWidth) << tag;
    EXPECT_EQ(next->mapToScene({0, 0}).x(), stoppedX) << tag;
    pause();
    click(play);
    ASSERT_FALSE(store_->playing()) << tag;
    QCoreApplication::processEvents();
    EXPECT_EQ(next->mapToScene({0, 0}).x(), stoppedX) << tag;
    pause();
    root->deleteLater();
    window_.reset();
  }
}

// However many tracks a score has, the mixer's Done stands in view without a scroll, and closes it.
TEST_F(ScorePlaybackTest, TheMixersDoneIsInViewUnderManyTracks) {
  // Replaces the song SetUp wrote, under the same path. This has to happen before page() opens it.
  const auto bytes = notation::testing::guitarProOf(notation::testing::exampleSong(8, 4), 5);
  std::ofstream(path_.toStdString(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  struct Window {
    QSize size;
    bool desktop;
  };
  // A desktop window, then a phone's upright and sideways shapes.
  for (const Window& w : {Window{{1280, 800}, true}, Window{{390, 760}, false}, Window{{760, 390}, false}}) {
    const std::string tag = std::to_string(w.size.width()) + "x" + std::to_string(w.size.height());
    QQuickItem* root = page(w.size, w.desktop);
    ASSERT_TRUE(root) << tag;
    TQ_WAIT_EQ(store_->status(), QStringLiteral("ok"), 5000);
    // SetUp's song has four tracks, so this also proves that the page opened the replaced file.
    ASSERT_EQ(store_->tracks().size(), 8) << tag;
    // This page's one toolbar runs past a phone's width; the body's own wraps.
    search(root, "playback")->setProperty("mixerOpen", true);
    QQuickItem* panel = nullptr;
    QQuickItem* done = nullptr;
    // The condition is tried again until it holds, assigning both pointers as it goes. Done is
    // looked for only inside a panel already found, so a null panel is never searched.
    TQ_WAIT_VERIFY((panel = shown(window_->contentItem(), "view:sheet-panel")) && (done = shown(panel, "btn:done")), 2000) << tag;
    QTest::qWait(300);  // the phone sheet slides in
    // Both rectangles are brought into scene coordinates, as each item's own geometry is relative
    // to its parent.
    const QRectF doneRect = done->mapRectToScene(QRectF(0, 0, done->width(), done->height()));
    const QRectF panelRect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    EXPECT_TRUE(panelRect.contains(doneRect)) << tag << " Done at y " << doneRect.top() << ", panel " << panelRect.top() << "-" << panelRect.bottom();
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(window_->size())).contains(doneRect)) << tag;
    // Nothing scrolls it out of sight: it sits outside every list of the sheet.
    for (QQuickItem* up = done->parentItem(); up && up != panel; up = up->parentItem())
      EXPECT_FALSE(up->inherits("QQuickFlickable")) << tag;
    shot(QString::fromStdString("score-mixer-eight-" + tag));
    click(done);
    EXPECT_FALSE(search(root, "playback")->property("mixerOpen").toBool()) << tag;
    pause();
    root->deleteLater();
    window_.reset();
  }
}

// In a phone-wide window the centred engraved title is fitted clear of the tempo mark at the top right.
TEST_F(ScorePlaybackTest, TheEngravedTitleKeepsClearOfTheTempoMark) {
  notation::Score s = notation::testing::exampleSong(2, 4);
  s.title = "Guitar and Bass for the Long Road";
  const auto bytes = notation::testing::guitarProOf(s, 5);
  std::ofstream(path_.toStdString(), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  QQuickItem* root = page(QSize(390, 760));
  ASSERT_TRUE(root);
  TQ_WAIT_EQ(store_->status(), QStringLiteral("ok"), 5000);
  auto* mark = find(window_->contentItem(), "tap:score-tempo");
  ASSERT_TRUE(mark && mark->isVisible());
  QObject* engraving = root->property("engraving").value<QObject*>();
  ASSERT_TRUE(engraving);
  // The engraving takes up the mark's width some time after loading. Scale and title are read only
  // after this wait, so that they belong to the fitted layout.
  TQ_WAIT_EQ(engraving->property("titleInset").toDouble(), mark->width() + 24, 2000);
  const double width = engraving->property("width").toDouble();
  const QString title = engraving->property("title").toString();
  // The title is 24 pixels high at scale 1, so at a scale of 0.5 it is 12.
  const double titlePx = 3 * 8 * engraving->property("scale").toDouble();
  QFont font(QStringLiteral("serif"));
  font.setPixelSize(static_cast<int>(std::lround(titlePx)));
  font.setBold(true);
  // The right edge of a centred line: half the page width plus half the text's. A text of 200 on a
  // page of 390 ends at 295. The page starts at the window's left edge, so this compares directly
  // with the mark's scene position.
  const double titleRight = (width + QFontMetricsF(font).horizontalAdvance(title)) / 2;
  const QRectF markInScene = mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()));
  EXPECT_LT(titleRight, markInScene.left()) << title.toStdString();
  root->deleteLater();
  window_.reset();
}

}  // namespace
}  // namespace tq::kit
