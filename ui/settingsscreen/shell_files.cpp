/*
 * Gives the settings screen its host file services by joining two back ends. File, folder and URL
 * calls go straight to a local implementation held by value, while the open dialog is sent to the
 * host as a JSON request whenever a channel is there to carry it. The host's reply arrives in a
 * callback, which reduces its possible shapes to a non-empty list of paths or to nothing. Callers
 * get an instance from the factory at the end and own it.
 */
#include "settingsscreen/shell_files.h"

#include <QPointer>

#include "appframework/host_channel.h"
#include "foundation/local_host_files.h"

namespace tq::settingsscreen {

namespace {

class ShellFiles final : public foundation::HostFileServices {
 public:
  explicit ShellFiles(appframework::HostChannel* channel) : channel_(channel) {}

  Status writeFile(const QString& path, const QByteArray& bytes) override { return local_.writeFile(path, bytes); }
  Status writeTextFile(const QString& path, const QString& text) override { return local_.writeTextFile(path, text); }
  Result<bool> writeNewFile(const QString& path, const QByteArray& bytes) override { return local_.writeNewFile(path, bytes); }
  Result<QString> readTextFile(const QString& path) override { return local_.readTextFile(path); }
  Result<TextStream> openTextFile(const QString& path) override { return local_.openTextFile(path); }
  Status makeFolder(const QString& path) override { return local_.makeFolder(path); }
  Result<bool> exists(const QString& path) override { return local_.exists(path); }
  Status revealItemInDir(const QString& path) override { return local_.revealItemInDir(path); }
  Status openUrl(const QString& url) override { return local_.openUrl(url); }
  std::optional<QString> resolveDirectory(foundation::SystemFolder folder) override { return local_.resolveDirectory(folder); }
  void grantFolder(const QString& path) override { local_.grantFolder(path); }

  void openDialog(const foundation::DialogOptions& o, std::function<void(std::optional<QStringList>)> done) override {
    // The pointer is null both when no channel was given and after the channel object has been
    // destroyed, so either case falls back to the local dialog.
    if (!channel_) return local_.openDialog(o, std::move(done));
    Json options{{"title", o.title.toStdString()}, {"directory", o.directory}, {"multiple", o.multiple},
                 {"recursive", o.recursive}};
    if (!o.defaultPath.isEmpty()) options["defaultPath"] = o.defaultPath.toStdString();
    if (!o.filters.empty()) {
      Json filters = Json::array();
      for (const auto& f : o.filters) {
        Json exts = Json::array();
        for (const auto& e : f.extensions) exts.push_back(e.toStdString());
        filters.push_back(Json{{"name", f.name.toStdString()}, {"extensions", exts}});
      }
      options["filters"] = filters;
    }
    // The handler owns `done` and captures nothing of this object, so it can still run if these
    // services are destroyed before the reply arrives.
    channel_->invoke("plugin:dialog|open", Json{{"options", options}}, {}, [done = std::move(done)](appframework::Reply r) {
      if (!r.ok()) return done(std::nullopt);
      const Json& v = r.jsonValue();
      QStringList paths;
      // A path, a list of paths, or an object with `path`.
      if (v.is_string()) paths << QString::fromStdString(v.get<std::string>());
      // Entries that are not strings are dropped: ["/a", 3] gives just "/a".
      if (v.is_array())
        for (const auto& p : v)
          if (p.is_string()) paths << QString::fromStdString(p.get<std::string>());
      if (v.is_object() && v.contains("path") && v["path"].is_string()) paths << QString::fromStdString(v["path"].get<std::string>());
      // A reply without a usable path, such as null or [], is reported like a failure, so a caller
      // that gets a list can rely on a first element.
      if (paths.isEmpty()) return done(std::nullopt);
      done(paths);
    });
  }

 private:
  QPointer<appframework::HostChannel> channel_;
  foundation::LocalHostFiles local_;
};

}  // namespace

std::unique_ptr<foundation::HostFileServices> makeShellFiles(appframework::HostChannel* channel) {
  return std::make_unique<ShellFiles>(channel);
}

}  // namespace tq::settingsscreen
