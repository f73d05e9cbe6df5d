#pragma once
// Plain keys the window answers wherever the focus is, before any screen claims them: Space starts
// or stops the metronome. Keys typed into a text field are left to it. A screen that owns Space
// later takes it through `setSpaceHandler`. Main thread.

#include <QObject>
#include <functional>

class QKeyEvent;
class QWindow;

namespace tq::ui_app {

// Space with no modifier other than Shift (and the keypad flag).
bool isPlainSpace(const QKeyEvent& key);
// Whether the window's focused item edits text (a text input or text edit).
bool focusEditsText(QWindow* window);

class WindowKeys : public QObject {
 public:
  // `space` performs the key; it answers whether it took it.
  WindowKeys(QWindow* window, std::function<bool()> space, QObject* parent = nullptr);
  // A screen's own Space handler, consulted first; empty: none.
  void setSpaceHandler(std::function<bool()> handler) { screenSpace_ = std::move(handler); }
  // Entry for tests and for key handlers that forward Space: the screen's handler, else the default.
  bool fireSpace();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWindow* window_;
  std::function<bool()> space_;
  std::function<bool()> screenSpace_;
};

}  // namespace tq::ui_app
