#include <gtest/gtest.h>

#include <QImage>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <fstream>

#include "audio/video_sync.h"
#include "test_support/qt_app.h"
#include "video/video_backing.h"
#include "video/video_decoder.h"
#include "video/video_player.h"
#include "video/video_view.h"
#include "video/video_window.h"

namespace tq::video {
namespace {

const QString kClip = QStringLiteral(VIDEO_FIXTURES "/frames.mp4");

// The fixture's picture n is one grey of luma 5n (studio range): which picture an image is.
int frameNumberOf(const QImage& image) {
  const double grey = qGray(image.pixel(image.width() / 2, image.height() / 2));
  return int(std::lround((grey * 219.0 / 255.0 + 16.0) / 5.0));
}

TEST(VideoDecoder, ReadsFfmpegsH264ClipInOrderAndFromASeek) {
  auto opened = VideoDecoder::open(kClip);
  ASSERT_TRUE(opened) << opened.reason();
  VideoDecoder& d = **opened;
  EXPECT_EQ(d.size(), QSize(160, 90));
  ASSERT_TRUE(d.durationSec());
  EXPECT_NEAR(*d.durationSec(), 2.0, 0.05);
  EXPECT_NEAR(d.frameSec(), 0.04, 1e-9);
  double last = -1;
  int count = 0;
  while (auto f = d.next()) {
    EXPECT_GT(f->ptsSec, last);
    last = f->ptsSec;
    // Greys below 16 and above 235 are outside the studio range and read alike.
    if (count >= 4 && count <= 46) {
      EXPECT_EQ(frameNumberOf(f->image), count) << count;
    }
    ++count;
  }
  EXPECT_EQ(count, 50);
  // A seek lands on the picture showing at that time, also backwards and between two pictures.
  for (const auto& [at, picture] : std::initializer_list<std::pair<double, int>>{{1.0, 25}, {0.3, 7}, {1.53, 38}, {0.5, 12}}) {
    d.seek(at);
    auto f = d.next();
    ASSERT_TRUE(f) << at;
    EXPECT_EQ(frameNumberOf(f->image), picture) << at;
    EXPECT_NEAR(f->ptsSec, picture * 0.04, 1e-6) << at;
  }
}

TEST(VideoDecoder, ScalesToFitAndRefusesWhatHoldsNoVideo) {
  auto small = VideoDecoder::open(kClip, {80, 80});
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)->size(), QSize(80, 46));  // 16:9 within 80 x 80, sides even
  QTemporaryDir dir;
  const QString text = dir.filePath("notes.mp4");
  std::ofstream(text.toStdString()) << "not a movie at all";
  for (const QString& path : {text, dir.filePath("missing.mp4")}) {
    auto refused = VideoDecoder::open(path);
    ASSERT_FALSE(refused) << path.toStdString();
    EXPECT_FALSE(refused.reason().empty());
  }
}

struct HandClock {
  double sec = 100;
  VideoPlayer::NowSec fn() {
    return [this] { return sec; };
  }
};

TEST(VideoPlayer, FollowsItsClockAtTheRateItIsGivenAndShowsThePictureOfThatTime) {
  test_support::qtApp();
  HandClock clock;
  VideoPlayer player(clock.fn());
  EXPECT_FALSE(player.hasSource());
  EXPECT_TRUE(player.play().has_value()) << "nothing to play";
  ASSERT_TRUE(player.setSource(kClip).ok());
  EXPECT_TRUE(player.hasSource());
  EXPECT_TRUE(player.paused());
  player.seek(1.0);
  ASSERT_TRUE(player.waitForFrameAt(1.0, 5000));
  EXPECT_EQ(frameNumberOf(player.frameNow()), 25);
  const quint64 serial = player.frameSerial();
  EXPECT_EQ(frameNumberOf(player.frameNow()), 25);
  EXPECT_EQ(player.frameSerial(), serial) << "the same picture asked for twice";

  player.setPlaybackRate(0.5);
  ASSERT_FALSE(player.play().has_value());
  clock.sec += 0.4;  // 0.2 s of video at half speed
  EXPECT_NEAR(player.currentTime(), 1.2, 1e-9);
  ASSERT_TRUE(player.waitForFrameAt(1.2, 5000));
  EXPECT_EQ(frameNumberOf(player.frameNow()), 30);
  EXPECT_NE(player.frameSerial(), serial);
  // A picture that reaches the screen 0.08 s after its choice is the one of 0.04 s later at half speed.
  ASSERT_TRUE(player.waitForFrameAt(1.24, 5000));
  EXPECT_EQ(frameNumberOf(player.frameNow(0.08)), 31);
  EXPECT_NEAR(player.currentTime(), 1.2, 1e-9);
  player.pause();
  clock.sec += 5;
  EXPECT_NEAR(player.currentTime(), 1.2, 1e-9);
  // Past the end it holds the last picture's time.
  player.seek(9);
  EXPECT_NEAR(player.currentTime(), *player.durationSec(), 1e-9);
  // A file that is no video leaves no source; the next good one plays again.
  EXPECT_FALSE(player.setSource(QStringLiteral(VIDEO_FIXTURES "/README.md")).ok());
  EXPECT_FALSE(player.hasSource());
  EXPECT_TRUE(player.frameNow().isNull());
}

TEST(VideoPlayer, APictureFarBehindItsClockCatchesUpAtOnceWithoutQueueingTheLateOnes) {
  test_support::qtApp();
  HandClock clock;
  VideoPlayer player(clock.fn());
  ASSERT_TRUE(player.setSource(kClip).ok());
  player.seek(0.2);
  ASSERT_TRUE(player.waitForFrameAt(0.2, 5000));
  ASSERT_FALSE(player.play().has_value());
  EXPECT_EQ(frameNumberOf(player.frameNow()), 5);
  // A second passes with nothing shown (a stalled interface, a slow decode): the pictures decoded
  // ahead are all late, and so are the next 19.
  clock.sec += 1.0;
  player.frameNow();
  ASSERT_TRUE(player.waitForFrameAt(1.2, 3000)) << "the late pictures held the queue";
  EXPECT_EQ(frameNumberOf(player.frameNow()), 30);
  // Back before them after a seek: nothing counts as late any more.
  player.pause();
  player.seek(0.4);
  ASSERT_TRUE(player.waitForFrameAt(0.4, 5000));
  EXPECT_EQ(frameNumberOf(player.frameNow()), 10);
}

TEST(VideoPlayer, TheEnginesSyncKeepsItOnThePlayersTransport) {
  test_support::qtApp();
  HandClock clock;
  VideoPlayer player(clock.fn());
  ASSERT_TRUE(player.setSource(kClip).ok());
  audio::VideoTransport transport{0.8, true, 0.75};
  audio::VideoSync sync([&] { return transport; });
  sync.mount(&player);
  sync.setHasSource(true);
  sync.sync(true);
  EXPECT_FALSE(player.paused());
  EXPECT_NEAR(player.currentTime(), 0.8, 1e-9);
  EXPECT_DOUBLE_EQ(player.playbackRate(), 0.75);
  // A drift that lasts is taken up by the clock alone: the pictures decoded ahead stay.
  clock.sec += 1.0;
  for (int i = 0; i < 100 && !player.waitForFrameAt(1.7, 50); ++i) player.frameNow();
  ASSERT_EQ(frameNumberOf(player.frameNow()), 38);  // 1.55 s
  transport.positionSec = 1.45;
  for (int i = 0; i < 60; ++i) sync.sync(false);
  EXPECT_NEAR(player.currentTime(), 1.45, 0.04 * 0.75);
  EXPECT_TRUE(player.waitForFrameAt(1.7, 0)) << "a small step keeps the pictures decoded ahead";
  EXPECT_EQ(frameNumberOf(player.frameNow()), 38);
  // A jump is a seek.
  transport.positionSec = 0.4;
  sync.sync(false);
  EXPECT_NEAR(player.currentTime(), 0.4, 1e-9);
  transport.playing = false;
  sync.sync(true);
  EXPECT_TRUE(player.paused());
  sync.unmount(&player);
}

// At a pause the sound the output still holds plays out: the picture goes on with it to the
// pause's place, shows the picture there and holds, then starts from there.
TEST(VideoPlayer, APauseAtAPlaceRunsOnToItShowsItsPictureAndHolds) {
  test_support::qtApp();
  HandClock clock;
  VideoPlayer player(clock.fn());
  ASSERT_TRUE(player.setSource(kClip).ok());
  QSignalSpy playing(&player, &VideoPlayer::playingChanged);
  player.seek(1.0);
  ASSERT_FALSE(player.play().has_value());
  clock.sec += 0.2;
  player.pauseAt(1.42);
  EXPECT_TRUE(player.paused());
  EXPECT_TRUE(player.playing()) << "its views still draw it";
  clock.sec += 0.1;
  EXPECT_NEAR(player.currentTime(), 1.3, 1e-9);
  clock.sec += 0.3;
  EXPECT_NEAR(player.currentTime(), 1.42, 1e-9);
  for (int i = 0; i < 100 && frameNumberOf(player.frameNow(0.05)) != 35; ++i) player.waitForFrameAt(1.42, 50);
  EXPECT_EQ(frameNumberOf(player.frameNow(0.05)), 35) << "the place's picture, not one a display's lag ahead";
  EXPECT_FALSE(player.playing()) << "held: its views stop drawing";
  EXPECT_EQ(playing.count(), 2);
  clock.sec += 1.0;
  EXPECT_NEAR(player.currentTime(), 1.42, 1e-9);
  ASSERT_FALSE(player.play().has_value());
  clock.sec += 0.1;
  EXPECT_NEAR(player.currentTime(), 1.52, 1e-9);
  // A pause at a place behind the picture goes back there at once.
  player.pauseAt(1.0);
  EXPECT_FALSE(player.playing());
  EXPECT_NEAR(player.currentTime(), 1.0, 1e-9);
}

TEST(VideoView, MeasuresHowLongItsPicturesTakeToTheScreen) {
  test_support::qtApp();
  HandClock clock;
  VideoPlayer player(clock.fn());
  ASSERT_TRUE(player.setSource(kClip).ok());
  QQuickWindow window;
  window.resize(320, 180);
  VideoView view(window.contentItem());
  view.setSize({320, 180});
  view.setPlayer(&player);
  window.show();
  EXPECT_EQ(view.displayLagSec(), 0);
  ASSERT_FALSE(player.play().has_value());
  // A new picture each turn, each followed by the window's swap.
  for (int i = 0; i < 200 && view.displayLagSec() == 0; ++i) {
    clock.sec += 0.04;
    player.waitForFrameAt(player.currentTime(), 1000);
    view.refresh();
    QTest::qWait(5);
  }
  EXPECT_GT(view.displayLagSec(), 0);
  EXPECT_LE(view.displayLagSec(), 0.1);
}

// Counts its paints: what a playing video must leave alone.
class Neighbour : public QQuickPaintedItem {
 public:
  using QQuickPaintedItem::QQuickPaintedItem;
  void paint(QPainter*) override { ++paints; }
  int paints = 0;
};

TEST(VideoView, EachNewPictureReachesTheSceneGraphOnceAndNothingBesideItIsRepainted) {
  test_support::qtApp();
  HandClock clock;
  VideoPlayer player(clock.fn());
  ASSERT_TRUE(player.setSource(kClip).ok());
  QQuickWindow window;
  window.resize(520, 250);
  Neighbour beside(window.contentItem());
  beside.setSize({180, 180});
  VideoView view(window.contentItem());
  view.setPosition({190, 0});
  view.setSize({320, 240});
  view.setPlayer(&player);
  QSignalSpy swaps(&window, &QQuickWindow::frameSwapped);
  window.show();
  ASSERT_TRUE(swaps.wait(2000));
  const int painted = beside.paints;
  EXPECT_EQ(painted, 1);
  ASSERT_FALSE(player.play().has_value());
  int pictures = view.picturesDrawn(), shown = 0;
  for (int turn = 0; turn < 8; ++turn) {
    clock.sec += 0.04;
    ASSERT_TRUE(player.waitForFrameAt(player.currentTime(), 1000));
    const quint64 serial = player.frameSerial();
    view.refresh();
    if (player.frameSerial() != serial) ++shown;
    swaps.clear();
    ASSERT_TRUE(swaps.wait(1000)) << turn;
  }
  EXPECT_GE(shown, 6);
  EXPECT_EQ(view.picturesDrawn() - pictures, shown);
  // The same picture again, and a frame for another reason: nothing new is handed over.
  pictures = view.picturesDrawn();
  view.refresh();
  view.update();
  swaps.clear();
  ASSERT_TRUE(swaps.wait(1000));
  EXPECT_EQ(view.picturesDrawn(), pictures);
  EXPECT_EQ(beside.paints, painted) << "a picture repainted the item beside it";
  // The picture across its box at the clip's shape, black above and below it.
  const QImage frame = window.grabWindow();
  EXPECT_EQ(frame.pixelColor(350, 10), QColor(Qt::black));
  EXPECT_EQ(frame.pixelColor(350, 230), QColor(Qt::black));
  EXPECT_EQ(frameNumberOf(frame.copy(190, 30, 320, 180)), frameNumberOf(view.image()));
}

TEST(VideoWindow, ItsDragAndGripKeepTheTitleBarInReachAndTheLeastSize) {
  const QRectF start{VIDEO_WINDOW_LEFT, VIDEO_WINDOW_TOP, VIDEO_WINDOW_WIDTH, VIDEO_WINDOW_HEIGHT};
  const QSizeF ui{1280, 800};
  struct Case {
    double dx, dy;
    QPointF at;
  };
  for (const Case& c : {Case{-200, 0, {0, 90}}, Case{0, -500, {120, 0}}, Case{30, 40, {150, 130}},
                        // Dragged off to the right or bottom, the title bar stays where it can be held.
                        Case{5000, 0, {1280 - VIDEO_WINDOW_REACHABLE, 90}}, Case{0, 5000, {120, 800 - VIDEO_WINDOW_TITLE_HEIGHT}}})
    EXPECT_EQ(movedVideoWindow(start, c.dx, c.dy, ui).topLeft(), c.at) << c.dx << " " << c.dy;
  EXPECT_EQ(resizedVideoWindow(start, -420, -224).size(), QSizeF(260, 180));
  EXPECT_EQ(resizedVideoWindow(start, 80, 20).size(), QSizeF(600, 344));

  VideoWindowStore store;
  EXPECT_FALSE(store.open());
  store.setOpen(true);
  store.moveBy(900, 0, 1280, 800);
  store.setOpen(false);
  store.setOpen(true);
  EXPECT_EQ(store.x(), 1020) << "place and size last across closing";
  store.keepWithin(700, 500);  // the window became smaller
  EXPECT_EQ(store.x(), 700 - VIDEO_WINDOW_REACHABLE);
}

TEST(VideoBacking, AttachesPrivateFilesOnlyAndMakesAThumbnailFile) {
  test_support::qtApp();
  QTemporaryDir dir;
  QString written;
  QByteArray bytes;
  audio::VideoTransport transport{0.5, false, 1};
  audio::VideoSync sync([&] { return transport; });
  VideoBackingDeps deps;
  deps.sync = &sync;
  deps.hostPath = [](const QString& p) -> std::optional<QString> {
    if (p == "opfs://Documents/backings/clip.mp4") return kClip;
    return std::nullopt;
  };
  deps.writeFile = [&](const QString& p, const QByteArray& b) -> Status {
    written = p;
    bytes = b;
    return {};
  };
  VideoBacking backing(deps);
  backing.attach("opfs://Documents/backings/clip.mp4");
  EXPECT_TRUE(backing.player()->hasSource());
  EXPECT_NEAR(backing.player()->currentTime(), 0.5, 1e-9) << "synced with force on attach";
  backing.attach("opfs://Documents/../../etc/passwd");
  EXPECT_FALSE(backing.player()->hasSource()) << "what the private files do not hold is not opened";
  backing.attach("file://" + kClip);
  EXPECT_TRUE(backing.player()->hasSource());
  backing.detach();
  EXPECT_FALSE(backing.player()->hasSource());

  QSignalSpy ready(&backing, &VideoBacking::thumbnailReady);
  backing.requestThumbnail("b1", "opfs://Documents/backings/clip.mp4");
  ASSERT_TRUE(ready.wait(5000));
  EXPECT_EQ(ready.at(0).at(0).toString(), "b1");
  const QString picture = ready.at(0).at(1).toString();
  EXPECT_TRUE(picture.startsWith("opfs://Caches/video-thumbs/")) << picture.toStdString();
  EXPECT_EQ(picture, written);
  QImage jpeg;
  ASSERT_TRUE(jpeg.loadFromData(bytes, "JPEG"));
  EXPECT_EQ(jpeg.size(), QSize(160, 90));
  EXPECT_NEAR(frameNumberOf(jpeg), 2, 1) << "the picture near 0.1 s";
  // A video that cannot be found answers at once with nothing.
  backing.requestThumbnail("b2", "opfs://Documents/backings/gone.mp4");
  ASSERT_EQ(ready.count(), 2);
  EXPECT_TRUE(ready.at(1).at(1).toString().isEmpty());
}

}  // namespace
}  // namespace tq::video
