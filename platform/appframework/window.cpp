/*
 * Runs one application window on top of a QQuickView: the constructor turns the settings into a
 * placed and styled view that shows the frame document, and the other methods query or steer that
 * view. Events of the view enter through eventFilter, become WindowEvents and reach the listeners
 * through post() on a later turn of the event loop. A close request is held back, and destroy()
 * does the actual closing and tells the App. view_ can become empty while the Window still exists,
 * so methods test it before use. loadPage() fills the frame with the page, once.
 */
#include "appframework/window.h"

#include <QColor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QResizeEvent>
#include <QPixmap>
#include <QScreen>
#include <cmath>

#include "appframework/host_channel.h"
#include "internal/dialogs.h"

namespace tq::appframework {

// Images that do not load as PNG are skipped. If none loads the icon is null, and the constructor
// then leaves the view's icon alone.
QIcon productIcon(const Context& context) {
  QIcon icon;
  for (const auto& png : context.windowIcon) {
    QPixmap pixmap;
    if (pixmap.loadFromData(png.data(), static_cast<uint>(png.size()), "PNG")) icon.addPixmap(pixmap);
  }
  return icon;
}

Window::Window(App& app, const WindowSettings& s) : QObject(nullptr), app_(app), label_(s.label), pagePath_(s.url) {
  channel_ = new HostChannel(app, Caller{s.label, s.label, Origin::local, {}}, this);
  // Created without a parent, so the Window has to delete it; the engine is the App's and is
  // shared.
  view_ = new QQuickView(&app.engine(), nullptr);
  view_->setResizeMode(QQuickView::SizeRootObjectToView);
  view_->setColor(QColor(0x0a, 0x0a, 0x0c));  // as the frame, for the frames before it is built
  useDarkDialogPalette(view_);
  view_->setTitle(QString::fromStdString(s.title));
  if (const QIcon icon = productIcon(app.context()); !icon.isNull()) view_->setIcon(icon);
  view_->resize(static_cast<int>(std::lround(s.width)), static_cast<int>(std::lround(s.height)));
  // A side left unset gets 0, which means no minimum on that side.
  if (s.minWidth || s.minHeight)
    view_->setMinimumSize(QSize(static_cast<int>(s.minWidth.value_or(0)), static_cast<int>(s.minHeight.value_or(0))));
  // 16777215 is the largest size Qt allows a window, so a side left unset stays unlimited.
  if (s.maxWidth || s.maxHeight)
    view_->setMaximumSize(QSize(static_cast<int>(s.maxWidth.value_or(16777215)),
                                static_cast<int>(s.maxHeight.value_or(16777215))));
  Qt::WindowFlags flags = Qt::Window;
  if (!s.decorations) flags |= Qt::FramelessWindowHint;
  if (s.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
  if (s.alwaysOnBottom) flags |= Qt::WindowStaysOnBottomHint;
  if (s.skipTaskbar) flags |= Qt::Tool;
  view_->setFlags(flags);
  // Needs the size set above. In a free area of 1920 by 1040 at the origin, a 1280 by 800 view
  // goes to (959 - 640, 519 - 400) = (319, 119).
  if (s.center) {
    if (QScreen* screen = view_->screen() ? view_->screen() : QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      view_->setPosition(area.center() - QPoint(view_->width() / 2, view_->height() / 2));
    }
  }
  // Must come before setSource, which hands these to the root object as it creates it.
  view_->setInitialProperties({{"menuModel", QVariant::fromValue(static_cast<QObject*>(&app.menuModel()))},
                               {"productName", QString::fromStdString(app.context().config.productName)}});
  view_->setSource(QUrl(QStringLiteral("qrc:/tq/appframework/Frame.qml")));
  // In place before the view is shown, so the events that showing brings are reported too.
  view_->installEventFilter(this);
  // Fullscreen wins over maximized. Both, and focus, are ignored for a window that starts hidden.
  if (s.visible) {
    if (s.fullscreen) view_->showFullScreen();
    else if (s.maximized) view_->showMaximized();
    else view_->show();
    if (s.focus) view_->requestActivate();
  }
}

Window::~Window() {
  if (!view_) return;
  // The filter would otherwise see the view's own teardown events, when it is a QQuickView no more.
  view_->removeEventFilter(this);
  // A deleteLater from destroy() may still be pending; Qt drops it together with the object.
  delete view_.data();
}

// In physical pixels: a width of 1280 at a ratio of 1.5 gives 1920.
std::optional<std::pair<int, int>> Window::innerSize() const {
  if (!view_) return std::nullopt;
  const double dpr = view_->devicePixelRatio();
  return std::make_pair(static_cast<int>(std::lround(view_->width() * dpr)),
                        static_cast<int>(std::lround(view_->height() * dpr)));
}

std::optional<double> Window::scaleFactor() const {
  if (!view_) return std::nullopt;
  return view_->devicePixelRatio();
}

// Rounds up, so the limit is never below what was asked: 640.2 becomes 641. No value lifts the
// limit.
Status Window::setMinSize(std::optional<std::pair<double, double>> logical) {
  if (!view_) return fail("window destroyed");
  if (!logical) view_->setMinimumSize(QSize(0, 0));
  else view_->setMinimumSize(QSize(static_cast<int>(std::ceil(logical->first)), static_cast<int>(std::ceil(logical->second))));
  return {};
}

Status Window::unminimize() {
  if (!view_) return fail("window destroyed");
  // Clears only the minimized bit, so a window that was also maximized comes back maximized.
  if (view_->windowStates() & Qt::WindowMinimized) view_->setWindowStates(view_->windowStates() & ~Qt::WindowMinimized);
  return {};
}

Status Window::setFocus() {
  if (!view_) return fail("window destroyed");
  view_->requestActivate();
  return {};
}

bool Window::minimized() const { return view_ && (view_->windowStates() & Qt::WindowMinimized); }

bool Window::isInFront() const { return view_ && view_->isVisible() && view_->isActive() && !minimized(); }

// gone_ makes a second call do nothing, so the App is told once. The filter goes first to keep the
// view's teardown from being reported, and the view is deleted later because it may still be
// handling an event.
void Window::destroy() {
  if (gone_) return;
  gone_ = true;
  if (view_) {
    view_->removeEventFilter(this);
    view_->deleteLater();
  }
  post(WindowEvent{WindowEventKind::destroyed});
  app_.windowGone(this);
}

// The returned number is the position in the list: 0 for the first listener, 1 for the second.
int Window::addListener(std::function<void(const WindowEvent&)> listener) {
  listeners_.push_back(std::move(listener));
  return static_cast<int>(listeners_.size()) - 1;
}

// Queued even on the same thread, so listeners do not run inside the view's event handling. Events
// still waiting are dropped if the Window is deleted first.
void Window::post(WindowEvent event) {
  QMetaObject::invokeMethod(
      this,
      [this, event] {
        // A listener may add another one while it runs, which could move the vector's storage; the
        // copy keeps this round intact, and the new listener starts with the next event.
        auto targets = listeners_;
        for (auto& fn : targets) fn(event);
      },
      Qt::QueuedConnection);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Resize: {
        const auto* r = static_cast<QResizeEvent*>(event);
        const double dpr = view_->devicePixelRatio();
        post(WindowEvent{WindowEventKind::resized, static_cast<int>(std::lround(r->size().width() * dpr)),
                         static_cast<int>(std::lround(r->size().height() * dpr))});
        break;
      }
      case QEvent::Move: post(WindowEvent{WindowEventKind::moved}); break;
      case QEvent::FocusIn: post(WindowEvent{WindowEventKind::focused}); break;
      case QEvent::FocusOut: post(WindowEvent{WindowEventKind::unfocused}); break;
      case QEvent::Close:
        post(WindowEvent{WindowEventKind::closeRequested});
        // A guard that returns true takes over the close and can finish it later through the
        // callback. On false, or without a guard, destroy() is queued below.
        if (closeGuard_) {
          // The guard may keep the callback for longer than the Window lives.
          QPointer<Window> self(this);
          if (closeGuard_([self] {
                if (self) QMetaObject::invokeMethod(self, &Window::destroy, Qt::QueuedConnection);
              })) {
            event->ignore();
            return true;
          }
        }
        QMetaObject::invokeMethod(this, &Window::destroy, Qt::QueuedConnection);
        // Ignored on both paths, so that Qt does not close the view itself ahead of destroy().
        event->ignore();
        return true;
      default: break;
    }
  }
  return QObject::eventFilter(watched, event);
}

QObject* Window::pageRoot() const {
  if (!view_ || !view_->rootObject()) return nullptr;
  return view_->rootObject()->findChild<QObject*>(QStringLiteral("page"));
}

// Does nothing while the frame has no root object, and can then be called again. Once past that
// check the call counts as the one load, even when the context has no pages.
void Window::loadPage() {
  if (pageLoaded_ || !view_ || !view_->rootObject()) return;
  pageLoaded_ = true;
  auto pages = app_.context().pages;
  if (!pages) return;
  const QUrl url = pages->resolve(pagePath_);
  const QVariantMap props = pages->rootProperties(*channel_, this);
  // An untyped QML function takes its arguments as QVariant, hence the wrapping of both.
  QMetaObject::invokeMethod(view_->rootObject(), "loadPage", Q_ARG(QVariant, QVariant(url)), Q_ARG(QVariant, QVariant(props)));
}

}  // namespace tq::appframework
