#pragma once
// `TarvelloVideoView`: the attached video's picture, contained in its box on black. It looks for a
// new picture each display frame only while the video plays, and once when a paused video's
// picture arrives, so a still video draws nothing. It chooses the picture of the moment it will
// reach the screen, measuring how long its pictures take to the window's swap. The picture is a
// scene graph image of its own over a black rectangle: a new picture marks only the view's box
// dirty and is drawn once, scaled straight into the window.

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

#include "video/video_player.h"

namespace tq::video {

class VideoView : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(tq::video::VideoPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
  Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
 public:
  explicit VideoView(QQuickItem* parent = nullptr);
  VideoPlayer* player() const { return player_; }
  void setPlayer(VideoPlayer* player);
  bool showing() const { return !image_.isNull(); }
  // The rectangle the picture fills, in the view.
  QRectF pictureRect() const;
  const QImage& image() const { return image_; }
  void refresh();
  // How long a new picture takes from its choice to the window's next swap, smoothed.
  double displayLagSec() const { return displayLagSec_; }
  // How many pictures were handed to the scene graph.
  int picturesDrawn() const { return picturesDrawn_; }

 Q_SIGNALS:
  void playerChanged();
  void showingChanged();

 private:
  void follow();
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void watchWindow(QQuickWindow* window);
  void noteSwap();
  QPointer<VideoPlayer> player_;
  QImage image_;
  quint64 serial_ = 0;
  QTimer tick_;
  QElapsedTimer clock_;
  qint64 chosenAtNs_ = -1;
  double displayLagSec_ = 0;
  int picturesDrawn_ = 0;
  QMetaObject::Connection swapped_;
  QPointer<QQuickWindow> swappedOn_;
};

void registerVideoTypes();

}  // namespace tq::video
