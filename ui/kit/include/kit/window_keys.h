#pragma once
// Taking one window's keys from the application while a view wants them: the filter sits on the
// application, so keys are taken before shortcuts and focused items see them, and the filter
// installed last runs first (the view that turned on last takes its keys first). Main thread.

#include <QPointer>
#include <QQuickWindow>

class QEvent;
class QKeyEvent;

namespace tq::kit {

class WindowKeyWatch {
 public:
  // `filter` is the object whose eventFilter gets the keys; it outlives this watch.
  explicit WindowKeyWatch(QObject* filter) : filter_(filter) {}
  ~WindowKeyWatch() { watch(nullptr); }
  WindowKeyWatch(const WindowKeyWatch&) = delete;
  WindowKeyWatch& operator=(const WindowKeyWatch&) = delete;

  // The window whose keys to take, or none.
  void watch(QQuickWindow* window);
  // The key event when it is meant for the watched window and carries no Ctrl, Alt or Meta.
  QKeyEvent* plainKeyFor(QObject* watched, QEvent* event) const;

 private:
  QObject* filter_;
  QPointer<QQuickWindow> window_;
};

}  // namespace tq::kit
