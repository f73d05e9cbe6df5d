/*
 * Answers the built-in commands for application data, events, path arithmetic and the calling
 * window. App::dispatch has checked access by the time it calls handle, and none of these plugins
 * reads the Grant. They share one contract: handle either answers once through the responder and
 * returns true, or returns false without answering, whereupon dispatch reports the command as not
 * found. Bad arguments count as handled, since an error has been sent.
 */
#include "internal/builtins.h"

#include <filesystem>

#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "base/args.h"

namespace tq::appframework {
namespace {

namespace fs = std::filesystem;

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool handle(App& app, const std::string& op, const Request&, const Grant&, const Caller&, Responder respond) override {
    const auto& c = app.context();
    // Name and version come from the package data, whereas the window plugin's title comes from
    // the configured productName.
    if (op == "name") respond(Reply::json(c.package.name));
    else if (op == "version") respond(Reply::json(c.package.version));
    else if (op == "identifier") respond(Reply::json(c.config.identifier));
    else if (op == "framework_version") respond(Reply::json("tq-appframework 1"));
    else if (op == "bundle_type") respond(Reply::null());
    else if (op == "supports_multiple_windows") respond(Reply::json(true));
    else if (op == "register_listener" || op == "remove_listener") respond(Reply::null());
    else return false;
    return true;
  }
};

class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  bool handle(App& app, const std::string& op, const Request& r, const Grant&, const Caller&, Responder respond) override {
    const std::string command = "plugin:event|" + op;
    // The event name is checked for listen and unlisten as well, so a bad name is reported even
    // though nothing is registered here.
    if (op == "emit" || op == "emit_to" || op == "listen" || op == "unlisten") {
      auto event = args::text(r, "event", command);
      // The comma expression sends the error and then returns true, which stops dispatch from
      // sending a second answer.
      if (!event) return respond(Reply::error(event.reason())), true;
      if (!validEventName(*event)) return respond(Reply::error("invalid event name: " + *event)), true;
      const Json* payload = args::optional(r, "payload");
      if (op == "emit") {
        // Goes to every window, the sender's included. A missing payload is delivered as JSON
        // null.
        auto s = app.emitEvent(*event, payload ? *payload : Json());
        respond(s ? Reply::null() : Reply::error(s.reason()));
      } else if (op == "emit_to") {
        auto target = args::text(r, "target", command);
        if (!target) return respond(Reply::error(target.reason())), true;
        // An unknown label is not an error: the event is dropped and the caller still gets null.
        // Delivery is direct, without the posting that emitEvent does, so this has to run on the
        // main thread.
        if (Window* w = app.window(*target)) w->channel().deliver(*event, payload ? *payload : Json());
        respond(Reply::null());
      } else {
        respond(Reply::null());  // listeners register on the channel itself
      }
      return true;
    }
    return false;
  }
};

// Apart from looking up standard folders and the working directory, this works on the path text
// alone: the paths given need not exist, and links are not followed.
class PathPlugin final : public Plugin {
 public:
  std::string name() const override { return "path"; }
  bool handle(App& app, const std::string& op, const Request& r, const Grant&, const Caller&, Responder respond) override {
    const std::string command = "plugin:path|" + op;
    auto pathArg = [&]() { return args::text(r, "path", command); };
    // One element that is not a string fails the whole list, so join and resolve never work on
    // part of it.
    auto paths = [&]() -> Result<std::vector<std::string>> {
      auto v = args::value(r, "paths", command);
      if (!v) return fail(v.reason());
      if (!(*v)->is_array()) return fail(args::wrap("paths", command, args::invalidType(**v, "a sequence")));
      std::vector<std::string> out;
      for (const auto& p : **v) {
        if (!p.is_string()) return fail(args::wrap("paths", command, args::invalidType(p, "a string")));
        out.push_back(p.get<std::string>());
      }
      return out;
    };
    if (op == "resolve_directory") {
      auto dir = args::text(r, "directory", command);
      if (!dir) return respond(Reply::error(dir.reason())), true;
      // Maps the names used in requests to the variables App::folder knows, so a directory
      // resolves to the same folder here as in a scope pattern.
      static const std::pair<const char*, const char*> names[] = {
          {"audio", "AUDIO"}, {"document", "DOCUMENT"}, {"desktop", "DESKTOP"}, {"download", "DOWNLOAD"},
          {"picture", "PICTURE"}, {"video", "VIDEO"}, {"home", "HOME"}, {"temp", "TEMP"},
          {"appData", "APPDATA"}, {"appLocalData", "APPLOCALDATA"}, {"resource", "RESOURCE"}};
      for (const auto& [n, var] : names) {
        if (*dir != n) continue;
        auto folder = app.folder(var);
        // The name is in the table but the system has no such folder; a name missing from the
        // table gets the other error below.
        if (!folder) return respond(Reply::error("unknown path")), true;
        fs::path p = *folder;
        // An empty sub-path is skipped because appending it would leave a trailing slash. A value
        // that is not a string is ignored too.
        if (const Json* sub = args::optional(r, "path"); sub && sub->is_string() && !sub->get<std::string>().empty())
          p /= sub->get<std::string>();
        respond(Reply::json(p.lexically_normal().string()));
        return true;
      }
      respond(Reply::error("unknown directory: " + *dir));
      return true;
    }
    // For "/a/b.tar.gz" the base name is "b.tar.gz", the directory "/a" and the extension "gz".
    if (op == "basename" || op == "dirname" || op == "extname" || op == "is_absolute" || op == "normalize") {
      auto p = pathArg();
      if (!p) return respond(Reply::error(p.reason())), true;
      fs::path path(*p);
      if (op == "basename") respond(Reply::json(path.filename().string()));
      else if (op == "dirname") respond(Reply::json(path.parent_path().string()));
      else if (op == "extname") {
        auto ext = path.extension().string();
        // The extension includes its dot, so substr(1) is valid once it is known not to be empty.
        // A name such as ".profile" has no extension and gives the error, while "a." gives an
        // empty string.
        if (ext.empty()) respond(Reply::error("Couldn't get the extension of the file"));
        else respond(Reply::json(ext.substr(1)));
      } else if (op == "is_absolute") respond(Reply::json(path.is_absolute()));
      else respond(Reply::json(path.lexically_normal().string()));
      return true;
    }
    if (op == "join" || op == "resolve") {
      auto ps = paths();
      if (!ps) return respond(Reply::error(ps.reason())), true;
      // resolve starts at the process's working directory, so relative parts give an absolute
      // path. join starts empty, and an empty list gives an empty string.
      fs::path out = op == "resolve" ? fs::current_path() : fs::path();
      // An absolute element replaces what was gathered before it: "a", "/b", "c" gives "/b/c".
      // Normalising afterwards turns "a", "..", "b" into "b".
      for (const auto& p : *ps) out /= p;
      respond(Reply::json(out.lexically_normal().string()));
      return true;
    }
    return false;
  }
};

class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool handle(App& app, const std::string& op, const Request&, const Grant&, const Caller& caller, Responder respond) override {
    // The window is found by the caller's own label and the request is not read, so a page can
    // address just the window it runs in. This comes before the operation is looked at, so an
    // unknown operation without a window also gets this error.
    Window* w = app.window(caller.window);
    if (!w) {
      respond(Reply::error("window not found"));
      return true;
    }
    if (op == "destroy") {
      // Answered before the window is destroyed, because the window that asked is the one that
      // goes away.
      respond(Reply::null());
      w->destroy();
    } else if (op == "inner_size" || op == "outer_size") {
      // While no size is known the answer is 0 by 0; scale_factor likewise falls back to 1.
      auto s = w->innerSize().value_or(std::make_pair(0, 0));
      respond(Reply::json(Json{{"width", s.first}, {"height", s.second}}));
    } else if (op == "scale_factor") {
      respond(Reply::json(w->scaleFactor().value_or(1.0)));
    } else if (op == "is_minimized") {
      respond(Reply::json(w->minimized()));
    } else if (op == "is_focused") {
      respond(Reply::json(w->isInFront()));
    } else if (op == "is_visible") {
      respond(Reply::json(true));
    } else if (op == "title") {
      respond(Reply::json(app.context().config.productName));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

// Each call makes new plugins and hands their ownership to the caller. App appends them in this
// order, which is also the order of their initialisation.
std::vector<std::unique_ptr<Plugin>> makeBuiltinPlugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<PathPlugin>());
  out.push_back(std::make_unique<WindowPlugin>());
  return out;
}

}  // namespace tq::appframework
