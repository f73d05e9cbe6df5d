/*
 * Turns key presses in a Quick window into named commands. The event filter builds a KeyStroke
 * from each press, with a layout-independent key code, the typed character, the modifiers and
 * whether a text field has the focus. desktopShortcut maps Ctrl or Meta strokes to a command for
 * run_; what it refuses goes to the Alt callback if Alt is held. isPlaylistToggle and
 * playlistMoveOf read Alt strokes in the same form.
 */
#include "ui_app/desktop_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include "ui_app/desktop_layout.h"

namespace tq::ui_app {
namespace {

// X keycodes (the evdev code plus 8) of the keys the handler matches.
QString xKeyCode(quint32 code) {
  // Keycodes 10 to 18 are the digits 1 to 9, so 12 gives Digit3; zero sits after nine on the row
  // and has its own case.
  if (code >= 10 && code <= 18) return QStringLiteral("Digit") + QString::number(code - 9);
  switch (code) {
    case 19: return QStringLiteral("Digit0");
    case 20: return QStringLiteral("Minus");
    case 21: return QStringLiteral("Equal");
    case 28: return QStringLiteral("KeyT");
    case 36: return QStringLiteral("Enter");
    case 39: return QStringLiteral("KeyS");
    case 46: return QStringLiteral("KeyL");
    case 59: return QStringLiteral("Comma");
    case 104: return QStringLiteral("NumpadEnter");
    case 111: return QStringLiteral("ArrowUp");
    case 116: return QStringLiteral("ArrowDown");
    default: return {};
  }
}

// Without a keycode: the key, with the US layout's shifted digit row and comma read back.
QString qtKeyCode(int key, bool keypad) {
  // The position of a sign is its digit: "@" is at index 2 and gives Digit2, ")" is at 0 and gives
  // Digit0.
  static const QString shiftedDigits = QStringLiteral(")!@#$%^&*(");
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QStringLiteral("Digit") + QString::number(key - Qt::Key_0);
  // Keeps the lookup to ASCII; Qt's values for arrows and other special keys are far above it and
  // do not fit a QChar.
  if (key < 0x80) {
    const qsizetype at = shiftedDigits.indexOf(QChar(key));
    if (at >= 0) return QStringLiteral("Digit") + QString::number(at);
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QStringLiteral("Key") + QChar(key);
  switch (key) {
    case Qt::Key_Comma:
    case Qt::Key_Less: return QStringLiteral("Comma");
    case Qt::Key_Return: return QStringLiteral("Enter");
    case Qt::Key_Enter: return keypad ? QStringLiteral("NumpadEnter") : QStringLiteral("Enter");
    case Qt::Key_Up: return QStringLiteral("ArrowUp");
    case Qt::Key_Down: return QStringLiteral("ArrowDown");
    default: return {};
  }
}

// A field hidden with its dialog takes no text, even while it still holds the focus.
bool takesText(QQuickItem* item) {
  if (!item || !item->isVisible()) return false;
  // Matched by class name, which avoids Qt's private headers. A read-only field does not count, so
  // shortcuts still work while it has the focus.
  if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) return !item->property("readOnly").toBool();
  return false;
}

}  // namespace

std::optional<QString> desktopShortcut(const KeyStroke& key) {
  // Ctrl+Alt strokes are refused too, so AltGr combinations that arrive as both modifiers do not
  // trigger commands.
  if (!(key.ctrl || key.meta) || key.alt || key.inTextField) return std::nullopt;
  if (key.code == "Comma") return QStringLiteral("settings");
  if (key.code.startsWith("Digit")) {
    const int n = key.code.mid(5).toInt();
    // Digit4 gives index 3 and "section.Projects". Digit0 and Digit9 are refused; the ninth route,
    // Settings, is reached with the comma instead.
    if (n < 1 || n > 8) return std::nullopt;
    return QStringLiteral("section.") + SECTION_ROUTES()[n - 1].route;
  }
  if (key.code == "Enter" || key.code == "NumpadEnter") return QStringLiteral("met.toggle");
  if (key.code == "KeyT") return QStringLiteral("met.tap");
  if (key.code == "ArrowUp") return QStringLiteral("met.bpm.plus10");
  if (key.code == "ArrowDown") return QStringLiteral("met.bpm.minus10");
  // Matched by character, since the plus and minus signs move between layouts. "=" counts as plus,
  // so Shift is not needed on a US keyboard. A sign typed on a digit key does not get here, as the
  // digit branch has already returned.
  if (key.character == "+" || key.character == "=") return QStringLiteral("met.bpm.plus1");
  if (key.character == "-") return QStringLiteral("met.bpm.minus1");
  if (key.code == "KeyS") return QStringLiteral("shortcuts");
  return std::nullopt;
}

bool isPlaylistToggle(const KeyStroke& key) {
  return key.alt && !key.ctrl && !key.meta && !key.inTextField && key.code == "KeyL";
}

// Returns the step through the list: -1 for up, 1 for down, and 0 when the stroke is not a move.
int playlistMoveOf(const KeyStroke& key) {
  if (!key.alt || key.ctrl || key.meta || key.inTextField) return 0;
  if (key.code == "ArrowUp") return -1;
  if (key.code == "ArrowDown") return 1;
  return 0;
}

QString physicalKeyCode(quint32 nativeScanCode, int qtKey, bool keypad) {
  // The scan code is an X keycode just on the xcb platform. A key outside the table falls through
  // to the Qt key, which is how a keypad 1 still becomes Digit1.
  if (nativeScanCode != 0 && QGuiApplication::platformName() == "xcb") {
    const QString code = xKeyCode(nativeScanCode);
    if (!code.isEmpty()) return code;
  }
  return qtKeyCode(qtKey, keypad);
}

QString keyCharacter(int qtKey, const QString& text) {
  // With Ctrl held the event's text may be empty or a control character, so these signs are taken
  // from the key itself.
  switch (qtKey) {
    case Qt::Key_Plus: return QStringLiteral("+");
    case Qt::Key_Equal: return QStringLiteral("=");
    case Qt::Key_Minus: return QStringLiteral("-");
    default: return text;
  }
}

DesktopKeyHandler::DesktopKeyHandler(QQuickWindow* window, std::function<void(const QString&)> run,
                                     std::function<bool(const KeyStroke&)> altKey, QObject* parent)
    : QObject(parent), window_(window), run_(std::move(run)), altKey_(std::move(altKey)) {
  if (window_) window_->installEventFilter(this);
}

DesktopKeyHandler::~DesktopKeyHandler() {
  if (window_) window_->removeEventFilter(this);
}

bool DesktopKeyHandler::eventFilter(QObject* watched, QEvent* event) {
  // The type first: a window being destroyed is no longer a QQuickWindow when its last events pass
  // here, and reading the pointer would cast it to one.
  if (event->type() != QEvent::KeyPress || watched != window_) return QObject::eventFilter(watched, event);
  auto* e = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = e->modifiers();
  KeyStroke key;
  key.code = physicalKeyCode(e->nativeScanCode(), e->key(), mods.testFlag(Qt::KeypadModifier));
  key.character = keyCharacter(e->key(), e->text());
  key.ctrl = mods.testFlag(Qt::ControlModifier);
  key.meta = mods.testFlag(Qt::MetaModifier);
  key.alt = mods.testFlag(Qt::AltModifier);
  key.shift = mods.testFlag(Qt::ShiftModifier);
  QQuickItem* focus = window_->activeFocusItem();
  key.inTextField = takesText(focus);
  // A dialog that holds the keyboard (the keypad) keeps its keys.
  for (QQuickItem* at = focus; at; at = at->parentItem())
    if (at->property("keepsKeys").toBool()) return false;
  // Returning true consumes the press; false lets the window deliver it as usual.
  if (auto command = desktopShortcut(key)) {
    run_(*command);
    return true;  // held keys repeat: each repeated press acts again
  }
  // Cannot compete with the commands above, because desktopShortcut refuses a stroke with Alt.
  if (altKey_ && key.alt && altKey_(key)) return true;
  return false;
}

}  // namespace tq::ui_app
