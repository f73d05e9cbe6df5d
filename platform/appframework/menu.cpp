/*
 * Parses accelerator texts into key combinations, keeps the navigation state of the drawn bar, and
 * routes key events to both. A key event is first compared with the bar's accelerators; one that
 * matches none goes to MenuModel::handleKey at the window. Accelerators call the router's own
 * trigger, while titles and items chosen in the bar go through MenuModel::trigger to the handler
 * set there. MenuModel must be given the bar with setBar before it can draw or navigate, and the
 * router reads the same kind of bar through a pointer it does not own.
 */
#include "appframework/menu.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QVariantMap>
#include <QWindow>
#include <cctype>

namespace tq::appframework {
namespace {

// Splits at each "+" that follows some text. "CmdOrCtrl++" gives "CmdOrCtrl" and "+", while
// "Ctrl+" gives "Ctrl" and an empty last part, which parseAccelerator refuses.
std::vector<std::string> splitPlus(const std::string& text) {
  std::vector<std::string> parts;
  std::string cur;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "+" right after a separator (or at the start) is the key itself.
    if (text[i] == '+' && !cur.empty()) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += text[i];
    }
  }
  parts.push_back(cur);
  return parts;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tries a single character first, then the named keys, then F1 to F24. A lone "f" is therefore the
// letter F, and a single character outside the switch is refused without consulting the table.
std::optional<Qt::Key> keyOf(const std::string& name) {
  if (name.size() == 1) {
    unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isalpha(c)) return static_cast<Qt::Key>(Qt::Key_A + (std::toupper(c) - 'A'));
    if (std::isdigit(c)) return static_cast<Qt::Key>(Qt::Key_0 + (c - '0'));
    switch (c) {
      case ',': return Qt::Key_Comma;
      case '.': return Qt::Key_Period;
      case '-': return Qt::Key_Minus;
      case '=': return Qt::Key_Equal;
      case '+': return Qt::Key_Plus;
      case '/': return Qt::Key_Slash;
      case ';': return Qt::Key_Semicolon;
      default: return std::nullopt;
    }
  }
  static const std::pair<const char*, Qt::Key> named[] = {
      {"enter", Qt::Key_Return}, {"return", Qt::Key_Return}, {"up", Qt::Key_Up}, {"down", Qt::Key_Down},
      {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"space", Qt::Key_Space}, {"tab", Qt::Key_Tab},
      {"escape", Qt::Key_Escape}, {"esc", Qt::Key_Escape}, {"backspace", Qt::Key_Backspace},
      {"delete", Qt::Key_Delete}, {"home", Qt::Key_Home}, {"end", Qt::Key_End}, {"pageup", Qt::Key_PageUp},
      {"pagedown", Qt::Key_PageDown}, {"comma", Qt::Key_Comma}, {"plus", Qt::Key_Plus}};
  auto l = lower(name);
  for (const auto& [n, k] : named)
    if (l == n) return k;
  // "f12" reads 12 and becomes Key_F1 + 11; "f0" and "f25" fall through to no key.
  if (l.size() >= 2 && l[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < l.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(l[i]))) return std::nullopt;
      n = n * 10 + (l[i] - '0');
    }
    if (n >= 1 && n <= 24) return static_cast<Qt::Key>(Qt::Key_F1 + n - 1);
  }
  return std::nullopt;
}

// Keypad Enter and Return are one key for accelerators; the keypad flag never counts.
QKeyCombination normalise(QKeyCombination k) {
  Qt::Key key = k.key() == Qt::Key_Enter ? Qt::Key_Return : k.key();
  return QKeyCombination(k.keyboardModifiers() & ~Qt::KeypadModifier, key);
}

}  // namespace

Result<QKeyCombination> parseAccelerator(const std::string& text) {
  auto bad = [&] { return fail("invalid accelerator: " + text); };
  auto parts = splitPlus(text);
  if (parts.empty() || parts.back().empty()) return bad();
  Qt::KeyboardModifiers mods;
  // The last part is the key, so the loop stops before it. "Shift+Alt+Up" sets two modifiers and
  // leaves "Up" for keyOf; a modifier given twice changes nothing.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") mods |= Qt::ControlModifier;
    else if (m == "shift") mods |= Qt::ShiftModifier;
    else if (m == "alt" || m == "option") mods |= Qt::AltModifier;
    else if (m == "super" || m == "meta" || m == "cmd" || m == "command") mods |= Qt::MetaModifier;
    else return bad();
  }
  auto key = keyOf(parts.back());
  if (!key) return bad();
  return QKeyCombination(mods, *key);
}

// An accelerator that does not parse fails the whole item, so an item made here has keys whenever
// its accelerator text is not empty.
Result<MenuItem> MenuItem::create(std::string id, std::string label, std::string accelerator) {
  MenuItem item{std::move(id), std::move(label), std::move(accelerator), std::nullopt, true};
  if (!item.accelerator.empty()) {
    auto keys = parseAccelerator(item.accelerator);
    if (!keys) return fail(keys.reason());
    item.keys = *keys;
  }
  return item;
}

Result<Submenu> Submenu::create(std::string label, std::vector<MenuItem> items) {
  return Submenu{std::move(label), std::move(items)};
}

Result<MenuBar> MenuBar::create(std::vector<MenuEntry> entries) { return MenuBar{std::move(entries)}; }

// Searches in bar order and returns the first enabled match, so a disabled item does not block a
// later one with the same keys. The pointer leads into this bar's entries and is valid only while
// they stay unchanged.
const MenuItem* MenuBar::findByKeys(QKeyCombination keys) const {
  // Both sides are normalised, so keypad Enter finds an item declared with "CmdOrCtrl+Enter" when
  // Ctrl is held.
  const auto want = normalise(keys);
  auto match = [&](const MenuItem& m) { return m.enabled && m.keys && normalise(*m.keys) == want; };
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<MenuItem>(&e)) {
      if (match(*item)) return item;
    } else {
      for (const auto& m : std::get<Submenu>(e).items)
        if (match(m)) return &m;
    }
  }
  return nullptr;
}

void MenuModel::setBar(const MenuBar& bar) {
  auto itemMap = [this](const MenuItem& m) {
    // Collects identifiers from plain entries and submenu items alike; trigger accepts only what
    // is in this list.
    ids_.push_back(m.id);
    QVariantMap v;
    v["id"] = QString::fromStdString(m.id);
    v["label"] = QString::fromStdString(m.label);
    v["shortcut"] = m.keys ? QKeySequence(*m.keys).toString(QKeySequence::NativeText) : QString();
    v["submenu"] = false;
    return v;
  };
  entries_.clear();
  ids_.clear();
  for (const auto& e : bar.entries) {
    if (const auto* item = std::get_if<MenuItem>(&e)) {
      entries_.push_back(itemMap(*item));
    } else {
      const auto& sub = std::get<Submenu>(e);
      QVariantMap v;
      v["label"] = QString::fromStdString(sub.label);
      // A submenu's map carries no id, so the flag decides whether a title opens a menu or is
      // chosen itself.
      v["submenu"] = true;
      QVariantList items;
      for (const auto& m : sub.items) items.push_back(itemMap(m));
      v["items"] = items;
      entries_.push_back(v);
    }
  }
  Q_EMIT changed();
}

void MenuModel::trigger(const QString& id) {
  const auto s = id.toStdString();
  if (std::find(ids_.begin(), ids_.end(), s) == ids_.end()) return;
  if (onTrigger_) onTrigger_(s);
}

// ---- keyboard and pointer navigation of the drawn bar ----

int MenuModel::entryCount() const { return static_cast<int>(entries_.size()); }

// Also answers false for an index out of range, including -1 for an idle bar, so itemCount gives 0
// there.
bool MenuModel::hasSubmenu(int index) const {
  return index >= 0 && index < entryCount() && entries_[index].toMap()["submenu"].toBool();
}

int MenuModel::itemCount(int index) const {
  return hasSubmenu(index) ? static_cast<int>(entries_[index].toMap()["items"].toList().size()) : 0;
}

// The one place that changes the three navigation fields. They are all set before the signal, so a
// listener never reads a half-updated state, and an unchanged state emits nothing.
void MenuModel::setState(int active, bool open, int highlighted) {
  if (active == activeIndex_ && open == menuOpen_ && highlighted == highlightedItem_) return;
  activeIndex_ = active;
  menuOpen_ = open;
  highlightedItem_ = highlighted;
  Q_EMIT navigationChanged();
}

// Keeps the rule that a title without a submenu can be active but never open, and that a closed
// menu has no highlighted item.
void MenuModel::select(int index, bool open, int highlighted) {
  if (hasSubmenu(index)) setState(index, open, open ? highlighted : -1);
  else setState(index, false, -1);
}

void MenuModel::pressTitle(int index) {
  if (index < 0 || index >= entryCount()) return;
  if (!hasSubmenu(index)) {
    close();
    trigger(entries_[index].toMap()["id"].toString());
    return;
  }
  // A second press on the open title closes the bar; a press on another title moves the open menu
  // there.
  if (activeIndex_ == index && menuOpen_) close();
  else select(index, true, -1);
}

void MenuModel::hoverTitle(int index) {
  // Only an active bar follows the pointer, as desktop menu bars do.
  if (activeIndex_ < 0 || index == activeIndex_ || index < 0 || index >= entryCount()) return;
  select(index, true, -1);
}

void MenuModel::hoverItem(int item) {
  // -1 is accepted and clears the highlight while the menu stays open.
  if (menuOpen_ && item >= -1 && item < itemCount(activeIndex_)) setState(activeIndex_, true, item);
}

void MenuModel::chooseItem(int item) {
  if (!menuOpen_ || item < 0 || item >= itemCount(activeIndex_)) return;
  // The id is read before close, which sets activeIndex_ to -1 and would leave no entry to look it
  // up in.
  const QString id = entries_[activeIndex_].toMap()["items"].toList()[item].toMap()["id"].toString();
  close();
  trigger(id);
}

void MenuModel::close() { setState(-1, false, -1); }

// Returns true when the key is used up. F10 and Alt with a letter work on an idle bar too; the
// other keys count only while a title is active.
bool MenuModel::handleKey(int key, Qt::KeyboardModifiers modifiers) {
  const int n = entryCount();
  if (n == 0) return false;
  modifiers &= ~Qt::KeypadModifier;
  if (key == Qt::Key_F10 && modifiers == Qt::NoModifier) {
    if (activeIndex_ >= 0) close();
    else select(0, true, 0);
    return true;
  }
  if (modifiers == Qt::AltModifier && key >= Qt::Key_A && key <= Qt::Key_Z) {
    // Alt+F gives 'a' + 5, so 'f'. The first title starting with that letter wins, in either case;
    // with no such title the key is passed on, even while the bar is active.
    const QChar letter(QLatin1Char(static_cast<char>('a' + (key - Qt::Key_A))));
    for (int i = 0; i < n; ++i) {
      const QString label = entries_[i].toMap()["label"].toString();
      if (label.isEmpty() || label.front().toLower() != letter) continue;
      if (hasSubmenu(i)) select(i, true, 0);
      else pressTitle(i);
      return true;
    }
    return false;
  }
  if (activeIndex_ < 0) return false;
  const int items = itemCount(activeIndex_);
  switch (key) {
    case Qt::Key_Escape: close(); return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      // Adding n - 1 steps left without going negative: with four titles, Left from 0 gives 3, and
      // Right from 3 gives 0.
      const int next = (activeIndex_ + (key == Qt::Key_Right ? 1 : n - 1)) % n;
      select(next, true, 0);
      return true;
    }
    // With nothing highlighted, -1 + 1 lands on the first item, and the last item wraps to 0. The
    // test for items > 0 also keeps the remainder from dividing by zero in an empty menu.
    case Qt::Key_Down:
      if (!menuOpen_) select(activeIndex_, true, 0);
      else if (items > 0) setState(activeIndex_, true, (highlightedItem_ + 1) % items);
      return true;
    // On a closed menu Up opens it at the last item; in an open one, both no highlight and the
    // first item wrap to the last.
    case Qt::Key_Up:
      if (!menuOpen_) select(activeIndex_, true, items - 1);
      else if (items > 0) setState(activeIndex_, true, highlightedItem_ <= 0 ? items - 1 : highlightedItem_ - 1);
      return true;
    // Chooses the highlighted item, or the active title if it has no submenu; an open menu without
    // a highlight gets its first item highlighted instead.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (menuOpen_ && highlightedItem_ >= 0) chooseItem(highlightedItem_);
      else if (!hasSubmenu(activeIndex_)) pressTitle(activeIndex_);
      else select(activeIndex_, true, 0);
      return true;
    // Modifier keys pressed alone return false and leave the bar as it is, so they can begin a
    // combination.
    default:
      // While the bar holds the keyboard, other keys do not reach the page.
      return key != Qt::Key_Alt && key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Meta;
  }
}

KeyRouter::KeyRouter(const MenuBar* bar, MenuModel* model, std::function<void(const std::string&)> trigger,
                     QObject* parent)
    : QObject(parent), bar_(bar), model_(model), trigger_(std::move(trigger)) {}

namespace {

// The focused item edits text (an editable field answers input-method queries as enabled).
bool focusTakesText() {
  QObject* focus = QGuiApplication::focusObject();
  if (!focus) return false;
  QInputMethodQueryEvent query(Qt::ImEnabled);
  // sendEvent delivers synchronously, so the answer is already in the query when it returns.
  QCoreApplication::sendEvent(focus, &query);
  return query.value(Qt::ImEnabled).toBool();
}

}  // namespace

// Accelerators are looked up before the bar's own keys, so an item bound to F10 would win over
// opening the first menu. Without a bar every event passes through.
bool KeyRouter::eventFilter(QObject* watched, QEvent* event) {
  if (!bar_ || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
    return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const MenuItem* item = bar_->findByKeys(key->keyCombination());
  // A field being typed into gets its keys first, accelerators included.
  if (item && focusTakesText()) return QObject::eventFilter(watched, event);
  if (!item) {
    if (!model_ || !watched->isWindowType()) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
      // The bar's own keys (F10, Alt+letter, and every key while the bar is active) are not shortcuts.
      return false;
    }
    // Only the press at a window gets here, so one key does not move the bar again as it travels
    // on to the items inside.
    if (model_->handleKey(key->key(), key->modifiers())) return true;
    return QObject::eventFilter(watched, event);
  }
  // An accelerator also leaves an active bar, before the item acts.
  if (model_) model_->close();
  if (event->type() == QEvent::ShortcutOverride) {
    // Keep the application's other shortcuts from taking the key; the press itself acts below.
    event->accept();
    return true;
  }
  // A key press passes the window first and then its items; act only at the window.
  if (!watched->isWindowType()) return true;
  trigger_(item->id);
  return true;
}

}  // namespace tq::appframework
