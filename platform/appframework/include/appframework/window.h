#pragma once
// One window: its native surface (a Qt Quick window drawing the frame with the menu bar), its page,
// its host channel and its event stream. Window events reach listeners queued, never inside the call
// that caused them. Main thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "appframework/app.h"

#include <QIcon>
#include <QQuickView>

namespace tq::appframework {

// The product icon of `context`; a null icon when it has none.
QIcon productIcon(const Context& context);

class Window : public QObject {
  Q_OBJECT
 public:
  Window(App& app, const WindowSettings& settings);
  ~Window() override;

  const std::string& label() const { return label_; }
  // The configured page path ("index.html").
  const std::string& pagePath() const { return pagePath_; }
  HostChannel& channel() { return *channel_; }
  QQuickView* view() const { return view_; }

  std::optional<std::pair<int, int>> innerSize() const;  // physical pixels
  std::optional<double> scaleFactor() const;
  Status setMinSize(std::optional<std::pair<double, double>> logical);
  Status unminimize();
  Status setFocus();
  bool minimized() const;
  bool isInFront() const;
  // Closes the window for good; the process ends when it was the last one.
  void destroy();

  int addListener(std::function<void(const WindowEvent&)> listener);
  // Asked at each close request with the call that destroys the window: answering true takes the
  // close over (the guard destroys the window when it is done), false lets the window go at once.
  using CloseGuard = std::function<bool(std::function<void()> destroy)>;
  void setCloseGuard(CloseGuard guard) { closeGuard_ = std::move(guard); }

  // Loads the page's root into the frame; once.
  void loadPage();
  bool pageLoaded() const { return pageLoaded_; }
  QObject* pageRoot() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void post(WindowEvent event);
  App& app_;
  std::string label_;
  std::string pagePath_;
  QPointer<QQuickView> view_;
  HostChannel* channel_;
  std::vector<std::function<void(const WindowEvent&)>> listeners_;
  CloseGuard closeGuard_;
  bool pageLoaded_ = false;
  bool gone_ = false;
};

}  // namespace tq::appframework
