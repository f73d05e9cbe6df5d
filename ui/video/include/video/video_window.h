#pragma once
// `useVideoWindow`: the floating video window's open flag and its place and size, kept for the
// run (closed and at its defaults at every start), with the rules of its title-bar drag and its
// grip. The title bar always stays where the pointer can reach it.

#include <QObject>
#include <QRectF>

namespace tq::video {

inline constexpr double VIDEO_WINDOW_LEFT = 120, VIDEO_WINDOW_TOP = 90;
inline constexpr double VIDEO_WINDOW_WIDTH = 520, VIDEO_WINDOW_HEIGHT = 324;
inline constexpr double VIDEO_WINDOW_MIN_WIDTH = 260, VIDEO_WINDOW_MIN_HEIGHT = 180;
inline constexpr double VIDEO_WINDOW_TITLE_HEIGHT = 34, VIDEO_WINDOW_GRIP = 26;
// How much of the title bar stays inside the interface when it is dragged to the right.
inline constexpr double VIDEO_WINDOW_REACHABLE = 80;

// A drag of the title bar by (dx, dy) inside an interface of `bounds` size (0: unknown).
QRectF movedVideoWindow(QRectF window, double dx, double dy, QSizeF bounds);
QRectF resizedVideoWindow(QRectF window, double dx, double dy);

class VideoWindowStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
  Q_PROPERTY(double x READ x NOTIFY geometryChanged)
  Q_PROPERTY(double y READ y NOTIFY geometryChanged)
  Q_PROPERTY(double width READ width NOTIFY geometryChanged)
  Q_PROPERTY(double height READ height NOTIFY geometryChanged)
 public:
  explicit VideoWindowStore(QObject* parent = nullptr) : QObject(parent) {}
  bool open() const { return open_; }
  void setOpen(bool on);
  double x() const { return rect_.x(); }
  double y() const { return rect_.y(); }
  double width() const { return rect_.width(); }
  double height() const { return rect_.height(); }
  Q_INVOKABLE void moveBy(double dx, double dy, double boundsWidth, double boundsHeight);
  Q_INVOKABLE void resizeBy(double dx, double dy);
  // The interface became smaller: the title bar comes back within reach.
  Q_INVOKABLE void keepWithin(double boundsWidth, double boundsHeight);

 Q_SIGNALS:
  void openChanged();
  void geometryChanged();

 private:
  void set(QRectF r);
  bool open_ = false;
  QRectF rect_{VIDEO_WINDOW_LEFT, VIDEO_WINDOW_TOP, VIDEO_WINDOW_WIDTH, VIDEO_WINDOW_HEIGHT};
};

}  // namespace tq::video
