#pragma once
// Every key of the program, grouped by where it works, as the shortcuts sheet lists them, and how a
// stored key text reads there. Pure.

#include <QList>
#include <QString>
#include <QVariantList>

namespace tq::ui_app {

struct ShortcutRow {
  QString keys;  // as stored: "Mod+1…8", "Shift+Up", "Space"
  QString label;
  QString note;
};
struct ShortcutGroup {
  QString title;
  QString note;
  QList<ShortcutRow> rows;
};
const QList<ShortcutGroup>& SHORTCUT_GROUPS();

// "Mod++" reads "Ctrl +", "Shift+Up" "Shift+↑"; texts with a blank or without "+" stay as they are.
QString renderKeys(const QString& keys, bool mac = false);
// A note with the keys it names ("also Mod+=") written as the keys are shown.
QString renderNote(const QString& note, bool mac = false);

// The groups for the sheet: [{title, note, rows: [{keys (rendered), label, note}]}].
QVariantList shortcutGroupsForSheet();

}  // namespace tq::ui_app
