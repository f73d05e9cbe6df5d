#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>
#include <QVariant>

#include "appframework/services.h"
#include "appframework/window.h"
#include "base/args.h"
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

std::string localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString(); }

QStringList nameFilters(const Json* options) {
  QStringList out;
  if (!options || !options->contains("filters") || !(*options)["filters"].is_array()) return out;
  for (const auto& f : (*options)["filters"]) {
    if (!f.is_object()) continue;
    QString name = f.contains("name") && f["name"].is_string() ? QString::fromStdString(f["name"].get<std::string>()) : QString();
    QStringList globs;
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) globs << "*." + QString::fromStdString(e.get<std::string>());
    out << QString("%1 (%2)").arg(name, globs.join(' '));
  }
  return out;
}

bool boolOption(const Json* options, const char* key) {
  return options && options->contains(key) && (*options)[key].is_boolean() && (*options)[key].get<bool>();
}

std::string textOption(const Json* options, const char* key) {
  return options && options->contains(key) && (*options)[key].is_string() ? (*options)[key].get<std::string>() : std::string();
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  bool handle(App& app, const std::string& op, const Request& r, const Grant&, const Caller& caller, Responder respond) override {
    if (op != "open" && op != "save" && op != "message") return false;
    const Json* options = args::optional(r, "options");
    Window* w = app.window(caller.window);
    const bool folder = op == "open" && boolOption(options, "directory");
    const bool multiple = op == "open" && boolOption(options, "multiple");
    QQmlComponent component(&app.engine());
    component.setData(op == "message" ? kMessageDialog : folder ? kFolderDialog : kFileDialog, QUrl());
    QObject* dialog = component.create();
    if (!dialog) {
      respond(Reply::error("dialog unavailable: " + component.errorString().toStdString()));
      return true;
    }
    if (w && w->view()) dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(w->view())));
    const std::string title = textOption(options, "title");
    if (!title.empty()) dialog->setProperty("title", QString::fromStdString(title));

    if (op == "message") {
      std::string message;
      if (const Json* m = args::optional(r, "message"); m && m->is_string()) message = m->get<std::string>();
      if (const Json* t = args::optional(r, "title"); t && t->is_string()) dialog->setProperty("title", QString::fromStdString(t->get<std::string>()));
      dialog->setProperty("text", QString::fromStdString(message));
      auto* relay = new Relay(dialog, [respond](bool ok) { respond(Reply::json(ok)); });
      QObject::connect(dialog, SIGNAL(accepted()), relay, SLOT(accepted()));
      QObject::connect(dialog, SIGNAL(rejected()), relay, SLOT(rejected()));
    } else {
      if (!folder) {
        dialog->setProperty("fileMode", op == "save" ? 2 : multiple ? 1 : 0);  // SaveFile, OpenFiles, OpenFile
        auto filters = nameFilters(options);
        if (!filters.isEmpty()) dialog->setProperty("nameFilters", filters);
      }
      const std::string start = textOption(options, "defaultPath");
      if (!start.empty()) {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(start));
        dialog->setProperty(folder ? "currentFolder" : "selectedFile", url);
      }
      App* appPtr = &app;
      auto* relay = new Relay(dialog, [respond, dialog, appPtr, folder, multiple, op](bool ok) {
        if (!ok) return respond(Reply::null());
        // What the user picked joins the file-system scope for the rest of the run.
        if (folder) {
          const auto p = localPath(dialog->property("selectedFolder").toUrl());
          appPtr->fsScope().allowFolder(p);
          return respond(Reply::json(p));
        }
        if (multiple) {
          Json list = Json::array();
          for (const QVariant& v : dialog->property("selectedFiles").toList()) {
            const auto p = localPath(v.toUrl());
            appPtr->fsScope().allowFile(p);
            list.push_back(p);
          }
          return respond(Reply::json(list));
        }
        const auto p = localPath(dialog->property("selectedFile").toUrl());
        appPtr->fsScope().allowFile(p);
        (void)op;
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
