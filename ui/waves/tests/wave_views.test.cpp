/*
 * Runs the QML views in a real window and watches them from outside, through rebuild and paint
 * counters, item positions and the signals they send. The scenes are loaded and their items found
 * with the fixture's load and search. Mouse and wheel input is sent to the window, not to the
 * items. The last case needs no scene: it drives WavePeaksSource with a builder of its own that
 * runs on another thread.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QWheelEvent>
#include <atomic>

#include "test_support/wait.h"
#include "waves/demo_peaks.h"
#include "waves/peaks_source.h"
#include "waves/wave_items.h"
#include "waves_fixture.h"

namespace tq::waves {
namespace {

class WaveViews : public WavesQmlTest {
 protected:
  void TearDown() override {
    WavesQmlTest::TearDown();
    // The builder is set through a free function and so outlives the fixture. One set by a test
    // may hold references to that test's locals and must not stay for the next test.
    setPeaksBuilder({});
  }
};

// A minute of a ten-minute backing, its window at `start`, the playhead at `position`.
constexpr const char* kRulerAndWaveform = R"(
    Item {
      width: 800; height: 200
      property real position: 10
      property real start: 0
      DemoPeaks { id: demo; durationSec: 600 }
      TimeRuler { id: ruler; width: 800; durationSec: 600; viewStartSec: parent.start; viewEndSec: parent.start + 60 }
      StudioWaveform {
        y: ruler.height; width: 800; peaks: demo.peaks; durationSec: 600
        positionSec: parent.position; viewStartSec: parent.start; viewEndSec: parent.start + 60
      }
    })";

TEST_F(WaveViews, TheWaveformIsRebuiltForItsWindowAndHeightButNotForThePlayhead) {
  QQuickItem* root = load(kRulerAndWaveform);
  ASSERT_TRUE(root);
  auto* shape = qobject_cast<WaveShape*>(search(root, "view:studio-waveform-shape"));
  ASSERT_TRUE(shape);
  // What a paint does first, called here so that the count does not wait on the scene graph.
  const auto frame = [shape] { shape->rebuild(); };
  frame();
  const int first = shape->rebuilds();
  // Showing the window may already have painted the shape, so the first count is only known to be
  // at least one. The later checks count on from it.
  EXPECT_GE(first, 1);
  EXPECT_EQ(shape->geometry().envelope.size(), static_cast<std::size_t>(columnCount(800)));
  for (int i = 0; i < 5; ++i) {
    root->setProperty("position", 11 + i);
    frame();
  }
  EXPECT_EQ(shape->rebuilds(), first) << "playhead moves redraw only the playhead";
  QQuickItem* playhead = search(root, "view:studio-waveform-playhead");
  EXPECT_NEAR(playhead->x() + 1, 15.0 / 60 * 800, 1e-6);
  // This one property moves both viewStartSec and viewEndSec, and the two changes together may
  // cost only one rebuild.
  root->setProperty("start", 30);
  frame();
  EXPECT_EQ(shape->rebuilds(), first + 1) << "a new window rebuilds once";
  search(root, "view:studio-waveform")->setHeight(80);
  frame();
  EXPECT_EQ(shape->rebuilds(), first + 2);
  // load gives the item a visual parent only, which does not own it. The test deletes it here,
  // before TearDown drops the window and the engine.
  delete root;
}

// Under the software renderer (the tests' and a processor-drawn desktop's), a moving playhead
// repaints the strip it crosses from what the shape and the ruler painted before.
TEST_F(WaveViews, APlayingFrameRepaintsNeitherTheWaveformNorTheRuler) {
  QQuickItem* root = load(kRulerAndWaveform);
  ASSERT_TRUE(root);
  auto* shape = qobject_cast<WaveShape*>(search(root, "view:studio-waveform-shape"));
  RulerPaint* ruler = root->findChild<RulerPaint*>();
  ASSERT_TRUE(shape && ruler);
  QSignalSpy swaps(window_.get(), &QQuickWindow::frameSwapped);
  // update asks for a frame even when nothing has changed. wait runs the event loop until the
  // swap, for a second at most, so false means that no frame was shown.
  const auto frame = [&] {
    swaps.clear();
    window_->update();
    return swaps.wait(1000);
  };
  ASSERT_TRUE(frame());
  // Read after a full frame, so that the first painting is not counted against the playhead.
  const int shapePaints = shape->paints(), rulerPaints = ruler->paints();
  ASSERT_GE(shapePaints, 1);
  ASSERT_GE(rulerPaints, 1);
  QQuickItem* playhead = search(root, "view:studio-waveform-playhead");
  for (int i = 1; i <= 6; ++i) {
    // A step of 0.1 s is 1.33 px here, so the playhead does move in each frame.
    root->setProperty("position", 10 + i * 0.1);
    ASSERT_TRUE(frame()) << i;
  }
  // Shows that the playhead followed; without this, unchanged paint counts would prove little.
  EXPECT_NEAR(playhead->x() + 1, 10.6 / 60 * 800, 1e-6);
  EXPECT_EQ(shape->paints(), shapePaints) << "the playhead repainted the waveform";
  EXPECT_EQ(ruler->paints(), rulerPaints) << "the playhead repainted the ruler";
  // A new window is painted once.
  root->setProperty("start", 30);
  ASSERT_TRUE(frame());
  EXPECT_EQ(shape->paints(), shapePaints + 1);
  EXPECT_EQ(ruler->paints(), rulerPaints + 1);
  delete root;
}

TEST_F(WaveViews, TheTwoLaneViewRunsToTheTakesEndAndItsRulerBandScrubs) {
  QQuickItem* root = load(R"(
    Item {
      width: 800; height: 200
      property var seeks: []
      DemoPeaks { id: backing; durationSec: 20 }
      DemoPeaks { id: take; durationSec: 10 }
      MultiTrackView {
        width: 800; backingPeaks: backing.peaks; takePeaks: take.peaks
        backingDurationSec: 20; takeDurationSec: 10; takeOffsetSec: 30; positionSec: 0
        onSeek: (sec) => parent.seeks = parent.seeks.concat([sec])
      }
    })");
  ASSERT_TRUE(root);
  QQuickItem* view = search(root, "view:multitrack");
  ASSERT_TRUE(view);
  // The take ends at 30 + 10 s, well after the 20 s backing.
  EXPECT_DOUBLE_EQ(view->property("totalSec").toDouble(), 40);
  EXPECT_DOUBLE_EQ(view->height(), 134);
  // Far from the playhead, in the top 24 px: a drag scrubs.
  QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(600, 10));
  QTest::mouseMove(window_.get(), QPoint(620, 12));
  QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(620, 12));
  const QVariantList seeks = root->property("seeks").toList();
  ASSERT_FALSE(seeks.isEmpty());
  // The last seek belongs to the drag's end: 620 of 800 px over 40 s is 31 s.
  EXPECT_NEAR(seeks.last().toDouble(), 620.0 / 800 * 40, 1e-6);
  delete root;
}

TEST_F(WaveViews, CtrlWithTheWheelZoomsAtThePointerAndAHorizontalWheelScrolls) {
  QQuickItem* root = load(R"(
    Item {
      width: 800; height: 200
      property var zooms: []
      property var scrolls: []
      TouchZoom {
        width: 800; height: 120
        onZoom: (scale, focus) => parent.zooms = parent.zooms.concat([[scale, focus]])
        onScroll: (fraction) => parent.scrolls = parent.scrolls.concat([fraction])
        Rectangle { width: 800; height: 120 }
      }
    })");
  ASSERT_TRUE(root);
  const auto wheel = [this](QPoint at, QPoint angle, Qt::KeyboardModifiers mods) {
    // The pixel delta is left empty, so the turn is carried by the angle delta alone. sendEvent
    // delivers before it returns, so the lists can be read without waiting.
    QWheelEvent e(at, window_->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_.get(), &e);
  };
  wheel({200, 60}, {0, 120}, Qt::ControlModifier);
  wheel({200, 60}, {0, 120}, Qt::NoModifier);  // a plain vertical wheel is the page's
  wheel({400, 60}, {-120, 0}, Qt::NoModifier);
  const QVariantList zooms = root->property("zooms").toList();
  ASSERT_EQ(zooms.size(), 1);
  EXPECT_GT(zooms[0].toList()[0].toDouble(), 1) << "a wheel turned away zooms in";
  EXPECT_DOUBLE_EQ(zooms[0].toList()[1].toDouble(), 0.25) << "the focus is the pointer's share of the width";
  const QVariantList scrolls = root->property("scrolls").toList();
  ASSERT_EQ(scrolls.size(), 1);
  // A positive fraction is what panWindow takes as a move to later times.
  EXPECT_GT(scrolls[0].toDouble(), 0);
  delete root;
}

TEST_F(WaveViews, PeaksAreBuiltOffTheMainThreadAndALaterFileWins) {
  // Atomic because the builder writes it from another thread while the test reads it here.
  std::atomic<bool> onMain{false};
  QThread* main = QThread::currentThread();
  setPeaksBuilder([&onMain, main](const std::string& uri) -> std::optional<Json> {
    if (QThread::currentThread() == main) onMain = true;
    if (uri == "missing.wav") return std::nullopt;
    // Two bins; the second file's are louder.
    const char* data = uri == "b.wav" ? "AAD/fwBAAAD/fwBA" : "AAAAIAAQAAAAIAAQ";
    return Json{{"sampleRate", 100}, {"samplesPerBin", 50}, {"length", 100}, {"bins", 2}, {"data", data}};
  });
  WavePeaksSource source;
  source.setUri(QStringLiteral("a.wav"));
  // Asked for without waiting for the first file, so an answer for a.wav can still come in after
  // the uri has changed.
  source.setUri(QStringLiteral("b.wav"));
  EXPECT_TRUE(source.loading());
  TQ_WAIT_VERIFY(source.peaks() != nullptr, 5000);
  EXPECT_FALSE(onMain);
  EXPECT_FALSE(source.loading());
  EXPECT_NEAR(source.peaks()->data()->maxs[0], 1, 1e-4) << "the answer for a.wav was dropped";
  EXPECT_DOUBLE_EQ(source.peaks()->durationSec(), 1);
  // Leaves time for a late answer for a.wav, which must not replace the louder peaks.
  QTest::qWait(50);
  EXPECT_NEAR(source.peaks()->data()->maxs[0], 1, 1e-4);

  source.setUri(QStringLiteral("missing.wav"));
  // Waits on loading, not on peaks, because a failed file brings none; loading has to end all the
  // same.
  TQ_WAIT_VERIFY(!source.loading(), 5000);
  EXPECT_EQ(source.peaks(), nullptr) << "a file that does not decode has no peaks";
}

}  // namespace
}  // namespace tq::waves
