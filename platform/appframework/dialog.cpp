/*
 * Serves open, save and message requests by creating a Qt Quick dialog from a small piece of QML,
 * setting it up and returning while it is still on screen. A Relay turns the dialog's accepted and
 * rejected signals into one bool, and the lambda given to it sends the reply. For file and folder
 * dialogs that lambda reads the selection back from the dialog and adds it to the file-system
 * scope before answering, so later file requests can reach it. The signals are connected before
 * the dialog opens, so that no answer is missed.
 */
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include "appframework/services.h"
#include "appframework/window.h"
#include "base/args.h"
#include "internal/dialogs.h"
#include "internal/relay.h"

namespace tq::appframework {
namespace {

// Dialogs are Qt Quick dialogs opened without waiting: the answer follows when the user closes them.
const char* kFileDialog = R"(import QtQuick
import QtQuick.Dialogs
FileDialog {})";
const char* kFolderDialog = R"(import QtQuick
import QtQuick.Dialogs
FolderDialog {})";
const char* kMessageDialog = R"(import QtQuick
import QtQuick.Dialogs
MessageDialog {})";

// Where a dialog without a folder of its own starts: a save among the documents, an open among the music.
QString fallbackFolder(const std::string& op) {
  // Home stands in when the standard folder has no path or does not exist on disk, for example
  // when the music folder was deleted.
  const QString folder = QStandardPaths::writableLocation(op == "save" ? QStandardPaths::DocumentsLocation
                                                                       : QStandardPaths::MusicLocation);
  return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  bool handle(App& app, const std::string& op, const Request& r, const Grant&, const Caller& caller, Responder respond) override {
    if (op != "open" && op != "save" && op != "message") return false;
    const Json* options = args::optional(r, "options");
    Window* w = app.window(caller.window);
    // fileDialogProperties makes this same test, and the two must agree: the component picked here
    // has to know the properties set there. When both flags are set the folder wins and one path
    // is answered, because the folder branch below returns first.
    const bool folder = op == "open" && dialogFlag(options, "directory");
    const bool multiple = op == "open" && dialogFlag(options, "multiple");
    QQmlComponent component(&app.engine());
    component.setData(op == "message" ? kMessageDialog : folder ? kFolderDialog : kFileDialog, QUrl());
    // The mode and the start are the dialog's from the first: set later, a drawn dialog keeps "Open".
    QObject* dialog = op == "message" ? component.create()
                                      : component.createWithInitialProperties(
                                            fileDialogProperties(op, options, fallbackFolder(op)));
    if (!dialog) {
      respond(Reply::error("dialog unavailable: " + component.errorString().toStdString()));
      return true;
    }
    // Without a window or a view the dialog still opens, just with no parent.
    if (w && w->view()) dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(w->view())));
    if (op == "message") {
      const std::string title = dialogText(options, "title");
      if (!title.empty()) dialog->setProperty("title", QString::fromStdString(title));
      std::string message;
      if (const Json* m = args::optional(r, "message"); m && m->is_string()) message = m->get<std::string>();
      // A title in the request itself is set last and so replaces the one from the options.
      if (const Json* t = args::optional(r, "title"); t && t->is_string()) dialog->setProperty("title", QString::fromStdString(t->get<std::string>()));
      dialog->setProperty("text", QString::fromStdString(message));
      auto* relay = new Relay(dialog, [respond](bool ok) { respond(Reply::json(ok)); });
      QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
      QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
    } else {
      App* appPtr = &app;
      // Runs after handle() has returned, so the flags are copied and the app is kept by pointer;
      // the app must outlive the dialog. Cancelling answers null here, while a message dialog
      // answers false.
      auto* relay = new Relay(dialog, [respond, dialog, appPtr, folder, multiple](bool ok) {
        if (!ok) return respond(Reply::null());
        // What the user picked joins the file-system scope for the rest of the run.
        if (folder) {
          const auto p = answeredPath(dialog->property("selectedFolder").toUrl());
          appPtr->fsScope().allowFolder(p);
          return respond(Reply::json(p));
        }
        if (multiple) {
          Json list = Json::array();
          for (const QVariant& v : dialog->property("selectedFiles").toList()) {
            const auto p = answeredPath(v.toUrl());
            appPtr->fsScope().allowFile(p);
            list.push_back(p);
          }
          return respond(Reply::json(list));
        }
        const auto p = answeredPath(dialog->property("selectedFile").toUrl());
        appPtr->fsScope().allowFile(p);
        respond(Reply::json(p));
      });
      QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
      QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
    }
    QMetaObject::invokeMethod(dialog, "open");
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> makeDialogPlugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tq::appframework
