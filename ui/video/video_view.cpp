#include "video/video_view.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <algorithm>

#include "video/video_window.h"

namespace tq::video {

namespace {
// A swap later than this is a stall, not the usual way to the screen.
constexpr double kMostDisplayLagSec = 0.1;
}  // namespace

VideoView::VideoView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setOpaquePainting(true);
  setFillColor(Qt::black);
  tick_.setInterval(15);
  connect(&tick_, &QTimer::timeout, this, &VideoView::refresh);
  clock_.start();
}

void VideoView::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickPaintedItem::itemChange(change, value);
  if (change == ItemSceneChange) watchWindow(value.window);
}

void VideoView::watchWindow(QQuickWindow* window) {
  disconnect(swapped_);
  swappedOn_ = window;
  if (window) swapped_ = connect(window, &QQuickWindow::frameSwapped, this, &VideoView::noteSwap);
}

void VideoView::noteSwap() {
  if (chosenAtNs_ < 0) return;
  const double sample = std::min(kMostDisplayLagSec, (clock_.nsecsElapsed() - chosenAtNs_) / 1e9);
  chosenAtNs_ = -1;
  displayLagSec_ = displayLagSec_ > 0 ? 0.8 * displayLagSec_ + 0.2 * sample : sample;
}

void VideoView::setPlayer(VideoPlayer* player) {
  if (player == player_) return;
  if (player_) disconnect(player_, nullptr, this, nullptr);
  player_ = player;
  if (player_) {
    connect(player_, &VideoPlayer::playingChanged, this, &VideoView::follow);
    connect(player_, &VideoPlayer::frameReady, this, &VideoView::refresh);
    connect(player_, &VideoPlayer::sourceChanged, this, &VideoView::refresh);
  }
  follow();
  refresh();
  Q_EMIT playerChanged();
}

void VideoView::follow() {
  if (player_ && player_->playing()) tick_.start();
  else tick_.stop();
}

void VideoView::refresh() {
  const bool was = showing();
  // The picture of the moment it will be on screen, not of the moment it is chosen.
  QImage next = player_ ? player_->frameNow(displayLagSec_) : QImage();
  const quint64 serial = player_ ? player_->frameSerial() : 0;
  if (serial == serial_ && next.cacheKey() == image_.cacheKey()) return;
  serial_ = serial;
  image_ = std::move(next);
  // An item made with its parent joined the window before it could hear of it.
  if (window() != swappedOn_) watchWindow(window());
  if (chosenAtNs_ < 0) chosenAtNs_ = clock_.nsecsElapsed();
  update();
  if (was != showing()) Q_EMIT showingChanged();
}

QRectF VideoView::pictureRect() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) return {};
  const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
  return {(width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()};
}

void VideoView::paint(QPainter* painter) {
  if (image_.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(pictureRect(), image_);
}

void registerVideoTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  qmlRegisterType<VideoView>("Tarvello.Video", 1, 0, "TarvelloVideoView");
  qmlRegisterUncreatableType<VideoPlayer>("Tarvello.Video", 1, 0, "VideoPlayer", QStringLiteral("the program's own"));
  qmlRegisterUncreatableType<VideoWindowStore>("Tarvello.Video", 1, 0, "VideoWindowStore", QStringLiteral("the program's own"));
}

}  // namespace tq::video
