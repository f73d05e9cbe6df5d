/*
 * Installs an application-wide event filter while a window is watched, and picks out that window's
 * key events without Control, Alt or Meta.
 */
#include "kit/window_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tq::kit {

void WindowKeyWatch::watch(QQuickWindow* window) {
  if (window == window_) return;
  if (window_) QCoreApplication::instance()->removeEventFilter(filter_);
  window_ = window;
  if (window_) QCoreApplication::instance()->installEventFilter(filter_);
}

QKeyEvent* WindowKeyWatch::plainKeyFor(QObject* watched, QEvent* event) const {
  QQuickWindow* target = qobject_cast<QQuickWindow*>(watched);
  if (auto* item = qobject_cast<QQuickItem*>(watched)) target = item->window();
  if (!target || target != window_) return nullptr;
  // The cast is unchecked, so callers must pass key events only. Shift does not rule a key out
  // below.
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return nullptr;
  return key;
}

}  // namespace tq::kit
