#pragma once
// The application menu: a bar of submenus and plain items, each item with an identifier, a label and
// an optional accelerator. The window's frame draws it from MenuModel; chosen items and accelerators
// come back as one menu event each. Accelerators are matched by one key router before a key reaches
// the page, so a press acts once. Main thread only.

#include <QKeyCombination>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"

namespace tq::appframework {

// "CmdOrCtrl+1", "CmdOrCtrl+,", "CmdOrCtrl+Enter", "Shift+Alt+Up": modifiers joined by "+", then one
// key. "CmdOrCtrl" is Ctrl here.
Result<QKeyCombination> parseAccelerator(const std::string& text);

struct MenuItem {
  std::string id;
  std::string label;
  std::string accelerator;  // empty: none
  std::optional<QKeyCombination> keys;
  bool enabled = true;

  static Result<MenuItem> create(std::string id, std::string label, std::string accelerator = {});
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
  static Result<Submenu> create(std::string label, std::vector<MenuItem> items);
};

using MenuEntry = std::variant<Submenu, MenuItem>;

struct MenuBar {
  std::vector<MenuEntry> entries;
  static Result<MenuBar> create(std::vector<MenuEntry> entries);
  const MenuItem* findByKeys(QKeyCombination keys) const;
};

// What the frame's QML draws: entries as {label, submenu, id, shortcut, items:[...]}, and where the
// bar stands as a desktop menu bar does: the active title (-1: the bar is idle), whether its menu is
// open, and the highlighted item of that menu. Pointer and keyboard move this one state: a press on
// a title opens its menu (or chooses a title without one), passing over titles while one is active
// moves there, F10 opens the first menu, Alt with a title's first letter opens that title, the arrows
// move between titles and items, Enter chooses, and Escape leaves the bar.
class MenuModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
  Q_PROPERTY(int activeIndex READ activeIndex NOTIFY navigationChanged)
  Q_PROPERTY(bool menuOpen READ menuOpen NOTIFY navigationChanged)
  Q_PROPERTY(int highlightedItem READ highlightedItem NOTIFY navigationChanged)
 public:
  explicit MenuModel(QObject* parent = nullptr) : QObject(parent) {}
  QVariantList entries() const { return entries_; }
  void setBar(const MenuBar& bar);
  // A chosen item; unknown identifiers are ignored.
  Q_INVOKABLE void trigger(const QString& id);
  void setTriggerHandler(std::function<void(const std::string&)> fn) { onTrigger_ = std::move(fn); }

  int activeIndex() const { return activeIndex_; }
  bool menuOpen() const { return menuOpen_; }
  int highlightedItem() const { return highlightedItem_; }
  Q_INVOKABLE void pressTitle(int index);
  Q_INVOKABLE void hoverTitle(int index);
  Q_INVOKABLE void hoverItem(int item);
  Q_INVOKABLE void chooseItem(int item);
  Q_INVOKABLE void close();
  // A key press reaching the window; true when the bar took it.
  bool handleKey(int key, Qt::KeyboardModifiers modifiers);

 Q_SIGNALS:
  void changed();
  void navigationChanged();

 private:
  int entryCount() const;
  bool hasSubmenu(int index) const;
  int itemCount(int index) const;
  void select(int index, bool open, int highlighted);
  void setState(int active, bool open, int highlighted);
  QVariantList entries_;
  std::vector<std::string> ids_;
  std::function<void(const std::string&)> onTrigger_;
  int activeIndex_ = -1;
  bool menuOpen_ = false;
  int highlightedItem_ = -1;
};

// Claims the menu's accelerators, and the keys that move through the bar, before any other key
// handling of the application.
class KeyRouter : public QObject {
  Q_OBJECT
 public:
  KeyRouter(const MenuBar* bar, MenuModel* model, std::function<void(const std::string&)> trigger,
            QObject* parent = nullptr);
  // Not owned: the bar must outlive the router or be replaced first.
  void setBar(const MenuBar* bar) { bar_ = bar; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const MenuBar* bar_;
  MenuModel* model_;
  std::function<void(const std::string&)> trigger_;
};

}  // namespace tq::appframework
