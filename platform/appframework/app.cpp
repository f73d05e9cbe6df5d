/*
 * Builds the application, runs its event loop and routes commands, events and menu triggers
 * between windows, plugins and the program's own handler. Builder::run fixes the start order:
 * plugins may end the start early, then come the Qt application, the App, plugin initialisation,
 * and, inside the event loop, windows, the setup step and page loading. App owns the windows, the
 * QML engine and the menu state, and tears them down in an order that its destructor spells out.
 * Commands enter through dispatch, which checks access before it calls a plugin.
 */
#include "appframework/app.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "base/data_root.h"
#include "internal/builtins.h"
#include "internal/dialogs.h"
#include "internal/display_loss.h"
#include "internal/scene_backend.h"
#include "internal/termination.h"

namespace tq::appframework {

void fatal(const std::string& message, std::source_location where) {
  std::fprintf(stderr, "%s (at %s:%u)\n", message.c_str(), where.file_name(), where.line());
  // _exit runs no destructors and flushes no streams, so buffered output has to be written out
  // here.
  std::fflush(nullptr);
  ::_exit(101);
}

bool validEventName(const std::string& name) {
  if (name.empty()) return false;
  // The unsigned type matters: std::isalnum is undefined for negative values, which bytes above
  // 127 would give as plain char.
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
  return true;
}

// ---- Builder ----

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  // A plugin replaces an earlier one of the same name and takes its place at the end of the order.
  const auto name = plugin->name();
  std::erase_if(plugins_, [&](const auto& p) { return p->name() == name; });
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invokeHandler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

int Builder::run(int& argc, char** argv, Context context) {
  // Copied before QGuiApplication is built, since that removes the options it recognises from argc
  // and argv. The copy serves both the hand-over check and setArguments.
  std::vector<std::string> args(argv, argv + argc);
  // A second start hands over here and ends without ever reaching a display.
  for (auto& p : plugins_)
    if (auto code = p->beforeApplication(args)) return *code;
  // Declared before the application, so it goes after everything the application owned.
  struct Disarm {
    ~Disarm() { disarmDisplayLossExit(); }
  } disarm;
  preferDesktopDialogs();
  QGuiApplication qapp(argc, argv);
  // The loop's end is decided in windowGone, once the last window has left the list.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  endLoopOnTerminationSignals(qapp);
  armDisplayLossExit(qapp);
  chooseSceneBackend();
  // The exit hook runs ahead only of what existed when it was registered: again once the program
  // has made its windows and services, and whenever a window comes and goes.
  QObject::connect(&qapp, &QGuiApplication::focusWindowChanged, &qapp, [&qapp] { armDisplayLossExit(qapp); });
  QCoreApplication::setApplicationName(QString::fromStdString(context.config.productName));
  QCoreApplication::setApplicationVersion(QString::fromStdString(context.config.version));
  if (const QIcon icon = productIcon(context); !icon.isNull()) QGuiApplication::setWindowIcon(icon);
  // Declared after qapp and so destroyed before it; the App destructor still needs the application
  // to remove its event filter.
  App app(std::move(context), qapp);
  app.setArguments(std::move(args));
  app.setCommandHandler(std::move(handler_));
  for (auto& p : plugins_) app.addPlugin(std::move(p));
  plugins_.clear();
  // Built-ins are appended last. dispatch stops at the first plugin whose name fits, so one of the
  // same name placed earlier takes precedence.
  app.addBuiltinPlugins();
  for (auto& p : app.plugins_) {
    auto status = p->initialize(app);
    if (!status) fatal("error while running application: " + status.reason());
    // Checked after each plugin, so a plugin that asks for an early exit keeps later ones from
    // being initialised and windows from being made.
    if (app.earlyExit()) return *app.earlyExit();
  }
  auto setup = std::move(setup_);
  // Runs once exec() has started, because an exit requested before that would have no effect on
  // the loop. The captured references hold, as run() does not return until the loop has ended.
  QTimer::singleShot(0, &qapp, [&app, &qapp, setup] {
    for (const auto& ws : app.context().config.windows) {
      if (!ws.create) continue;
      auto created = app.createWindow(ws);
      if (!created) fatal("Failed to setup app: " + created.reason());
    }
    if (setup) {
      auto status = setup(app);
      if (!status) fatal("Failed to setup app: " + status.reason());
    }
    // Pages load only after the configured windows exist and setup has succeeded, so their first
    // commands find the program ready.
    for (auto* w : app.windows()) w->loadPage();
    armDisplayLossExit(qapp);
  });
  return qapp.exec();
}

// ---- App ----

App::App(Context context, QGuiApplication& qapp)
    : context_(std::move(context)),
      qapp_(qapp),
      engine_(std::make_unique<QQmlEngine>()),
      menuModel_(new MenuModel()),
      fsScope_(std::make_unique<PathJudge>([this](const std::string& v) { return folder(v); })) {
  if (context_.pages) context_.pages->installAssetScheme(*engine_);
  menuModel_->setTriggerHandler([this](const std::string& id) {
    // Works on a copy, because a listener may call onMenuEvent and make the vector reallocate
    // during the loop. A listener added that way is first called at the next trigger.
    auto listeners = menuListeners_;
    for (auto& fn : listeners) fn(*this, id);
  });
}

App::~App() {
  // The router was given pointers to the menu bar and the model, so it must stop receiving events
  // before those are destroyed.
  if (keyRouter_) qapp_.removeEventFilter(keyRouter_.get());
  // A window that went through windowGone is no longer in this list and is not deleted twice. If
  // its deferred deletion is still pending, it happens in the sendPostedEvents call below.
  for (auto* w : windows_) delete w;
  windows_.clear();
  // A scene hands some of its items to a deferred delete (a Repeater's released delegates, which
  // keep their animations running till then). They go now, while the engine that made them stands:
  // after it, an animation frame or their own deletion would reach through what it freed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete menuModel_;
}

QQmlEngine& App::engine() { return *engine_; }

void App::addBuiltinPlugins() {
  for (auto& builtin : makeBuiltinPlugins()) plugins_.push_back(std::move(builtin));
}

Window* App::window(const std::string& label) {
  for (auto* w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

// Returns a copy of the list, so a caller's loop stays valid when windows are added or leave
// meanwhile.
std::vector<Window*> App::windows() { return windows_; }

Result<Window*> App::createWindow(const WindowSettings& settings) {
  // Labels must be unique, as window() and the event and window plugins find a window by its label
  // alone.
  if (window(settings.label)) return fail("a window labelled " + settings.label + " already exists");
  auto* w = new Window(*this, settings);
  windows_.push_back(w);
  return w;
}

// Taking the window off the list first keeps events and lookups from reaching it. Its deletion is
// deferred, so it may still be on the call stack here.
void App::windowGone(Window* window) {
  std::erase(windows_, window);
  window->deleteLater();
  if (windows_.empty()) QCoreApplication::exit(0);
}

// Success means that the name was valid. From another thread the call returns before delivery, and
// the event goes to the windows that exist when the posted call runs.
Status App::emitEvent(const std::string& event, Json payload) {
  if (!validEventName(event)) return fail("invalid event name: " + event);
  // Windows are only touched on the main thread; from elsewhere the fan-out is posted there.
  auto fanOut = [this, event, payload = std::move(payload)] {
    for (auto* w : windows_) w->channel().deliver(event, payload);
  };
  if (QThread::currentThread() == qapp_.thread()) fanOut();
  else QMetaObject::invokeMethod(&qapp_, fanOut, Qt::QueuedConnection);
  return {};
}

// Assigning menu_ destroys the previous bar while an existing router still points to it, so the
// router must get the new pointer before the next key event. The event filter itself is installed
// just once.
Status App::setMenu(MenuBar bar) {
  menu_ = std::make_unique<MenuBar>(std::move(bar));
  menuModel_->setBar(*menu_);
  if (!keyRouter_) {
    keyRouter_ = std::make_unique<KeyRouter>(menu_.get(), menuModel_,
                                             [this](const std::string& id) { menuModel_->trigger(QString::fromStdString(id)); });
    qapp_.installEventFilter(keyRouter_.get());
  } else {
    static_cast<KeyRouter*>(keyRouter_.get())->setBar(menu_.get());
  }
  return {};
}

void App::onMenuEvent(std::function<void(App&, const std::string&)> listener) {
  menuListeners_.push_back(std::move(listener));
}

// Paths are kept and compared as exact strings, so a file must later be asked for in the same
// spelling. Adding one twice succeeds without a second entry.
bool App::allowAssetFile(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  if (std::find(assetFiles_.begin(), assetFiles_.end(), path) == assetFiles_.end()) assetFiles_.push_back(path);
  return true;
}

bool App::assetFileAllowed(const std::string& path) const {
  return std::find(assetFiles_.begin(), assetFiles_.end(), path) != assetFiles_.end();
}

// Turns a variable name from a scope pattern or the path plugin into a folder. An unknown name or
// an unavailable location gives no value, which PathJudge treats as a pattern that does not match.
std::optional<std::filesystem::path> App::folder(const std::string& v) const {
  auto standard = [](QStandardPaths::StandardLocation loc) -> std::optional<std::filesystem::path> {
    const QString p = QStandardPaths::writableLocation(loc);
    if (p.isEmpty()) return std::nullopt;
    return std::filesystem::path(p.toStdString());
  };
  if (v == "AUDIO") return standard(QStandardPaths::MusicLocation);
  if (v == "DOCUMENT") return standard(QStandardPaths::DocumentsLocation);
  if (v == "DESKTOP") return standard(QStandardPaths::DesktopLocation);
  if (v == "DOWNLOAD") return standard(QStandardPaths::DownloadLocation);
  if (v == "PICTURE") return standard(QStandardPaths::PicturesLocation);
  if (v == "VIDEO") return standard(QStandardPaths::MoviesLocation);
  if (v == "HOME") return standard(QStandardPaths::HomeLocation);
  if (v == "TEMP") return standard(QStandardPaths::TempLocation);
  if (v == "APPDATA" || v == "APPLOCALDATA") {
    auto root = dataRoot();
    if (!root) return std::nullopt;
    return *root;
  }
  if (v == "RESOURCE") return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
  return std::nullopt;
}

void App::dispatch(const Request& request, const Caller& caller, Responder respond) {
  const std::string& name = request.name;
  const std::string prefix = "plugin:";
  if (name.compare(0, prefix.size(), prefix) != 0) {
    // Local callers skip the access check for the program's own commands unless appCommandChecking
    // is on; remote callers are checked in either case.
    if (caller.origin != Origin::local || context_.access.appCommandChecking) {
      if (!checkAccess(context_.access, name, caller)) return respond(Reply::error(notAllowedText(name)));
    }
    // A handler that returns false has declined the command and must not have answered, because
    // the error reply is sent here.
    if (!handler_ || !handler_(*this, request, respond)) respond(Reply::error("Command " + name + " not found"));
    return;
  }
  auto entries = checkAccess(context_.access, name, caller);
  if (!entries) return respond(Reply::error(notAllowedText(name)));
  // "plugin:path|join" splits into service "path" and operation "join". Without a bar the
  // operation is empty. The access check above uses the whole name as its key.
  const auto bar = name.find('|');
  const std::string service = name.substr(prefix.size(), bar == std::string::npos ? std::string::npos : bar - prefix.size());
  const std::string operation = bar == std::string::npos ? std::string() : name.substr(bar + 1);
  const Grant grant = grantFor(context_.access, service, *entries);
  // Only the first plugin with this name is asked; if it declines, the command counts as not
  // found.
  for (auto& p : plugins_) {
    if (p->name() != service) continue;
    if (p->handle(*this, operation, request, grant, caller, respond)) return;
    break;
  }
  respond(Reply::error("Command " + name + " not found"));
}

}  // namespace tq::appframework
