#pragma once
// The window-wide Ctrl key handler of the desktop: Ctrl (or Meta) with a key, decided by the
// physical key so that Shift does not change it, turned into the command texts the application
// menu sends as "ui-command". The menu's own accelerators are claimed before any key reaches the
// window, so those presses arrive here never and act once, through the menu. Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <optional>


namespace tq::ui_app {

struct KeyStroke {
  QString code;       // the physical key, named as the DOM names it: "Digit1", "Comma", "KeyT", "ArrowUp"
  QString character;  // what the key types: "+", "=", "-", ...
  bool ctrl = false;
  bool meta = false;
  bool alt = false;
  bool shift = false;
  bool inTextField = false;
};

// The command of a Ctrl combination ("section.Home", "settings", "shortcuts", "met.toggle", ...),
// or nothing when the key passes through.
std::optional<QString> desktopShortcut(const KeyStroke& key);
// Alt+L without Ctrl or Meta, outside text fields: the playlist column's toggle.
bool isPlaylistToggle(const KeyStroke& key);
// Alt+Up (-1) or Alt+Down (+1) under the same conditions: a move of the playing track; else 0.
int playlistMoveOf(const KeyStroke& key);

// The physical key of a key event: the X keycode where the platform gives one, else the key with
// the symbols Shift makes on a US layout read back to their keys.
QString physicalKeyCode(quint32 nativeScanCode, int qtKey, bool keypad);
QString keyCharacter(int qtKey, const QString& text);

// Watches one window's key presses. `run` performs a command text; `toggleKey` is asked for Alt
// keys and answers whether it took the key.
class DesktopKeyHandler : public QObject {
  Q_OBJECT
 public:
  DesktopKeyHandler(QQuickWindow* window, std::function<void(const QString&)> run,
                    std::function<bool(const KeyStroke&)> altKey, QObject* parent = nullptr);
  ~DesktopKeyHandler() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QQuickWindow> window_;
  std::function<void(const QString&)> run_;
  std::function<bool(const KeyStroke&)> altKey_;
};

}  // namespace tq::ui_app
