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

namespace tq::app {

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

// What the frame's QML draws: entries as {label, submenu, id, shortcut, items:[...]}.
class MenuModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
 public:
  explicit MenuModel(QObject* parent = nullptr) : QObject(parent) {}
  QVariantList entries() const { return entries_; }
  void setBar(const MenuBar& bar);
  // A chosen item; unknown identifiers are ignored.
  Q_INVOKABLE void trigger(const QString& id);
  void setTriggerHandler(std::function<void(const std::string&)> fn) { onTrigger_ = std::move(fn); }

 Q_SIGNALS:
  void changed();

 private:
  QVariantList entries_;
  std::vector<std::string> ids_;
  std::function<void(const std::string&)> onTrigger_;
};

// Claims the menu's accelerators before any other key handling of the application.
class KeyRouter : public QObject {
  Q_OBJECT
 public:
  KeyRouter(const MenuBar* bar, std::function<void(const std::string&)> trigger, QObject* parent = nullptr);
  void setBar(const MenuBar* bar) { bar_ = bar; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const MenuBar* bar_;
  std::function<void(const std::string&)> trigger_;
};

}  // namespace tq::app
