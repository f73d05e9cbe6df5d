#pragma once
// The file dialogs' parts that decide what the user sees and what their answer means: the desktop's
// own dialog where it has one, the program's colours where Qt draws the dialog itself, the folder a
// dialog starts in and the path a dialog's answer names.
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <string>

#include "base/js_json.h"

class QQuickWindow;

namespace tq::appframework {

// An option of a dialog request: the text, or empty; the flag, or false.
std::string dialogText(const Json* options, const char* key);
bool dialogFlag(const Json* options, const char* key);

// Before the application exists: the desktop portal's file dialogs when the session offers them.
// An explicit QT_QPA_PLATFORMTHEME is left alone.
void preferDesktopDialogs();

// Dialogs Qt draws itself inherit the window's palette: the program's dark one, with a readable selection.
void useDarkDialogPalette(QQuickWindow* window);

// The initial properties of a file or folder dialog for "open" or "save" and its options (title,
// multiple, directory, filters, defaultPath). A bare file name for a save starts in `fallbackFolder`.
QVariantMap fileDialogProperties(const std::string& op, const Json* options, const QString& fallbackFolder);

// The local path a dialog answered. A name typed as an absolute path comes back joined to the
// folder shown ("/home/a//tmp/x.json"): the typed path is meant.
std::string answeredPath(const QUrl& url);

}  // namespace tq::appframework
