#pragma once
// Our layer in place of a desktop web-view application framework, on Qt. A Builder collects services
// (plugins, in registration order; the same name replaces and re-appends), one command handler and
// one setup step; run() builds the application and runs the event loop on the main thread: Ready
// creates the configured windows, then runs the setup step, then loads each window's page. The
// process ends with 0 when the last window is gone. Everything here is main-thread only unless said.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <typeindex>
#include <vector>

#include "appframework/access.h"
#include "appframework/channel_types.h"
#include "appframework/context.h"
#include "appframework/menu.h"
#include "base/result.h"

class QGuiApplication;
class QQmlEngine;

namespace tq::appframework {

class App;
class Window;
class HostChannel;

// Ends the process with exit code 101 after writing `message` and where it arose to standard error.
[[noreturn]] void fatal(const std::string& message, std::source_location where = std::source_location::current());

// A service of the framework. Operations reach handle() only after the access list granted them.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once, in registration order, before the GUI application exists (so before any display is
  // opened), with the process's arguments; an exit code ends the start there.
  virtual std::optional<int> beforeApplication(const std::vector<std::string>& args) {
    (void)args;
    return std::nullopt;
  }
  // Called once while the application is built, in registration order.
  virtual Status initialize(App& app) {
    (void)app;
    return {};
  }
  // A granted "plugin:<name>|<operation>" request; false when the operation does not exist here.
  virtual bool handle(App& app, const std::string& operation, const Request& request, const Grant& grant,
                      const Caller& caller, Responder respond) {
    (void)app, (void)operation, (void)request, (void)grant, (void)caller, (void)respond;
    return false;
  }
};

// Answers the application's own commands; false when it does not know the name.
using CommandHandler = std::function<bool(App& app, const Request& request, Responder respond)>;
using SetupStep = std::function<Status(App& app)>;

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invokeHandler(CommandHandler handler);
  Builder& setup(SetupStep step);
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }

  // Builds the application and runs its event loop; returns the process's exit code (0 when the last
  // window is gone, or when a plugin asked to end the start early). Fatal errors end the process.
  int run(int& argc, char** argv, Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupStep setup_;
};

enum class WindowEventKind { resized, moved, focused, unfocused, closeRequested, destroyed, scaleChanged };

struct WindowEvent {
  WindowEventKind kind;
  int physicalWidth = 0;
  int physicalHeight = 0;
};

class App {
 public:
  App(Context context, QGuiApplication& qapp);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return context_; }
  QQmlEngine& engine();
  // The process's own argument list as it was started (program path first).
  const std::vector<std::string>& arguments() const { return args_; }
  void setArguments(std::vector<std::string> args) { args_ = std::move(args); }

  // A window by label; nothing once destroyed.
  Window* window(const std::string& label);
  std::vector<Window*> windows();
  Result<Window*> createWindow(const WindowSettings& settings);

  // Sends an event to every channel; delivered on the main thread in the order sent. Callable from any
  // thread. Fails only for a name that is not a valid event name.
  Status emitEvent(const std::string& event, Json payload);

  Status setMenu(MenuBar bar);
  const MenuBar* menu() const { return menu_.get(); }
  MenuModel& menuModel() { return *menuModel_; }
  void onMenuEvent(std::function<void(App&, const std::string&)> listener);

  // Shared state by type, registered once.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    auto [it, inserted] = state_.try_emplace(std::type_index(typeid(T)), std::move(value));
    return inserted;
  }
  template <class T>
  std::shared_ptr<T> tryState() const {
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  PathJudge& fsScope() { return *fsScope_; }
  // Single files the asset protocol may serve beyond the configured folders; false when refused.
  bool allowAssetFile(const std::string& path);
  bool assetFileAllowed(const std::string& path) const;

  void setCommandHandler(CommandHandler handler) { handler_ = std::move(handler); }
  // Appends a service after those already registered (the builder does this for its list).
  void addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }
  // The framework's own services: app, event, path, window.
  void addBuiltinPlugins();

  // Dispatch of one channel request: application commands to the handler, service operations through
  // the access list to their plugin.
  void dispatch(const Request& request, const Caller& caller, Responder respond);

  // A plugin may end the start while the application is built (a second start that handed over).
  void requestEarlyExit(int code) { earlyExit_ = code; }
  std::optional<int> earlyExit() const { return earlyExit_; }

  // The standard folders ($AUDIO, $DOCUMENT, $DESKTOP, $DOWNLOAD, $APPDATA, $APPLOCALDATA, $RESOURCE, ...).
  std::optional<std::filesystem::path> folder(const std::string& variable) const;

 private:
  friend class Builder;
  friend class Window;
  void windowGone(Window* window);

  Context context_;
  QGuiApplication& qapp_;
  std::unique_ptr<QQmlEngine> engine_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  std::vector<Window*> windows_;
  std::unique_ptr<MenuBar> menu_;
  MenuModel* menuModel_;
  std::unique_ptr<QObject> keyRouter_;
  std::vector<std::function<void(App&, const std::string&)>> menuListeners_;
  std::map<std::type_index, std::any> state_;
  std::unique_ptr<PathJudge> fsScope_;
  std::vector<std::string> assetFiles_;
  std::optional<int> earlyExit_;
  std::vector<std::string> args_;
};

bool validEventName(const std::string& name);

}  // namespace tq::appframework
