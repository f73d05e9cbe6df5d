/*
 * Answers two commands: open_url hands an address to the desktop or to a named program, and
 * reveal_item_in_dir opens the folder that holds a path. Both end in the stored launcher, which is
 * desktopLaunch unless the factory was given another, so the desktop step can be replaced. Either
 * branch answers once through the responder and returns true; an unknown operation returns false
 * without an answer.
 */
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <filesystem>

#include "appframework/services.h"
#include "base/args.h"

namespace tq::appframework {
namespace {

Status desktopLaunch(const std::string& url, const std::optional<std::string>& with) {
  // startDetached reports only whether the program started; how it ends later is not seen here.
  if (with) {
    if (!QProcess::startDetached(QString::fromStdString(*with), {QString::fromStdString(url)}))
      return fail("Failed to open url " + url + " with " + *with);
    return {};
  }
  if (!QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return fail("Failed to open url " + url);
  return {};
}

class OpenerPlugin final : public Plugin {
 public:
  explicit OpenerPlugin(UrlLauncher launcher) : launch_(launcher ? std::move(launcher) : desktopLaunch) {}
  std::string name() const override { return "opener"; }
  bool handle(App&, const std::string& op, const Request& r, const Grant& grant, const Caller&, Responder respond) override {
    const std::string command = "plugin:opener|" + op;
    if (op == "open_url") {
      auto url = args::text(r, "url", command);
      if (!url) return respond(Reply::error(url.reason())), true;
      std::optional<std::string> with;
      // A value that is not a string counts as absent, so the desktop picks the program.
      if (const Json* w = args::optional(r, "with"); w && w->is_string()) with = w->get<std::string>();
      // The grant is checked before the launch, so a refused address reaches no program.
      if (!urlAllowed(*url, grant)) {
        respond(Reply::error("Not allowed to open url " + *url + (with ? " with " + *with : "")));
        return true;
      }
      auto s = launch_(*url, with);
      respond(s ? Reply::null() : Reply::error(s.reason()));
      return true;
    }
    if (op == "reveal_item_in_dir") {
      auto path = args::text(r, "path", command);
      if (!path) return respond(Reply::error(path.reason())), true;
      std::error_code ec;
      const std::filesystem::path p(*path);
      if (!p.is_absolute() || !std::filesystem::exists(p, ec)) {
        respond(Reply::error("path does not exist: " + *path));
        return true;
      }
      // For the file /a/b.txt the folder is /a; for the directory /a/b it is /a/b itself.
      const auto folder = std::filesystem::is_directory(p, ec) ? p : p.parent_path();
      auto s = launch_(QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString().toStdString(), std::nullopt);
      respond(s ? Reply::null() : Reply::error(s.reason()));
      return true;
    }
    return false;
  }

 private:
  UrlLauncher launch_;
};

}  // namespace

std::unique_ptr<Plugin> makeOpenerPlugin(UrlLauncher launcher) { return std::make_unique<OpenerPlugin>(std::move(launcher)); }

}  // namespace tq::appframework
