#include "video/video_view.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGNode>
#include <QSGRectangleNode>
#include <QSGTexture>
#include <algorithm>
#include <memory>

#include "video/video_window.h"

namespace tq::video {

namespace {
// A swap later than this is a stall, not the usual way to the screen.
constexpr double kMostDisplayLagSec = 0.1;

// The black box with the picture over it; the picture's texture is the node's own. A transform
// node, whose place the software renderer keeps for a child that joins it later (a plain node's
// late child would be drawn at the window's origin).
struct PictureNode : QSGTransformNode {
  QSGRectangleNode* back = nullptr;
  QSGImageNode* picture = nullptr;  // in the tree only while there is a texture
  std::unique_ptr<QSGTexture> texture;
  qint64 key = 0;
  ~PictureNode() override {
    if (picture && !picture->parent()) delete picture;
  }
};

}  // namespace

VideoView::VideoView(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  tick_.setInterval(15);
  connect(&tick_, &QTimer::timeout, this, &VideoView::refresh);
  clock_.start();
}

void VideoView::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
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

void VideoView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  if (newGeometry.size() != oldGeometry.size()) update();
}

QRectF VideoView::pictureRect() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) return {};
  const QSizeF s = QSizeF(image_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
  return {(width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()};
}

QSGNode* VideoView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<PictureNode*>(old);
  if (!node) {
    node = new PictureNode;
    node->back = window()->createRectangleNode();
    node->back->setColor(Qt::black);
    node->appendChildNode(node->back);
    node->picture = window()->createImageNode();
    node->picture->setFiltering(QSGTexture::Linear);
  }
  node->back->setRect(boundingRect());
  if (image_.isNull()) {
    if (node->picture->parent()) node->removeChildNode(node->picture);
    return node;
  }
  if (image_.cacheKey() != node->key || !node->texture) {
    std::unique_ptr<QSGTexture> next(window()->createTextureFromImage(image_));
    if (!next) return node;
    node->picture->setTexture(next.get());
    node->texture = std::move(next);
    node->key = image_.cacheKey();
    ++picturesDrawn_;
  }
  node->picture->setRect(pictureRect());
  node->picture->setSourceRect(QRectF(QPointF(0, 0), node->texture->textureSize()));
  if (!node->picture->parent()) node->appendChildNode(node->picture);
  return node;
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
