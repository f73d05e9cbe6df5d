/*
 * Catches Space on a window before the window handles it: the filter offers a plain first press to
 * screenSpace_, then to space_, and the first to return true consumes it. Presses meant for a
 * focused text field pass through.
 */
#include "ui_app/window_keys.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tq::ui_app {

bool isPlainSpace(const QKeyEvent& key) {
  // Shift and the keypad flag are masked out, so Shift+Space counts as plain and Ctrl+Space does
  // not.
  return key.key() == Qt::Key_Space && (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
}

bool focusEditsText(QWindow* window) {
  auto* quick = qobject_cast<QQuickWindow*>(window);
  QQuickItem* item = quick ? quick->activeFocusItem() : nullptr;
  return item && item->isVisible() && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

WindowKeys::WindowKeys(QWindow* window, std::function<bool()> space, QObject* parent)
    : QObject(parent), window_(window), space_(std::move(space)) {
  if (window_) window_->installEventFilter(this);
}

bool WindowKeys::fireSpace() {
  if (screenSpace_ && screenSpace_()) return true;
  return space_ && space_();
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::KeyPress) return false;
  const auto& key = static_cast<const QKeyEvent&>(*event);
  // Checked ahead of the repeat test, so holding Space in a text field still types spaces.
  if (!isPlainSpace(key) || focusEditsText(window_)) return false;
  if (key.isAutoRepeat()) return true;  // a held Space toggles once
  return fireSpace();
}

}  // namespace tq::ui_app
