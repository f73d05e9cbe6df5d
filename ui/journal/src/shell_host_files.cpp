#include "journal/shell_host_files.h"

#include <QFileInfo>

#include "appframework/host_channel.h"
#include "foundation/local_host_files.h"

namespace tq::journal {
namespace {

tq::Json dialogBody(const foundation::DialogOptions& o) {
  tq::Json filters = tq::Json::array();
  for (const auto& f : o.filters) {
    tq::Json extensions = tq::Json::array();
    for (const QString& e : f.extensions) extensions.push_back(e.toStdString());
    filters.push_back({{"name", f.name.toStdString()}, {"extensions", extensions}});
  }
  tq::Json options{{"title", o.title.toStdString()}, {"directory", o.directory}, {"multiple", o.multiple},
                   {"recursive", o.recursive}, {"filters", filters}};
  if (!o.defaultPath.isEmpty()) options["defaultPath"] = o.defaultPath.toStdString();
  return tq::Json{{"options", options}};
}

// The chosen paths of a dialog's answer: a text, a list of texts, or null when cancelled.
QStringList chosenPaths(const tq::Json& answer) {
  QStringList out;
  if (answer.is_string()) out << QString::fromStdString(answer.get<std::string>());
  if (answer.is_array())
    for (const auto& p : answer)
      if (p.is_string()) out << QString::fromStdString(p.get<std::string>());
  out.removeAll(QString());
  return out;
}

class ShellHostFiles final : public foundation::HostFileServices {
 public:
  explicit ShellHostFiles(appframework::HostChannel& channel) : channel_(channel) {}

  Status writeFile(const QString& p, const QByteArray& b) override { return local_.writeFile(p, b); }
  Status writeTextFile(const QString& p, const QString& t) override { return local_.writeTextFile(p, t); }
  Result<bool> writeNewFile(const QString& p, const QByteArray& b) override { return local_.writeNewFile(p, b); }
  Result<QString> readTextFile(const QString& p) override { return local_.readTextFile(p); }
  Result<TextStream> openTextFile(const QString& p) override { return local_.openTextFile(p); }
  Status makeFolder(const QString& p) override { return local_.makeFolder(p); }
  Result<bool> exists(const QString& p) override { return local_.exists(p); }
  Status revealItemInDir(const QString& p) override { return local_.revealItemInDir(p); }
  Status openUrl(const QString& url) override { return local_.openUrl(url); }
  std::optional<QString> resolveDirectory(foundation::SystemFolder f) override { return local_.resolveDirectory(f); }
  void grantFolder(const QString& p) override { local_.grantFolder(p); }

  void openDialog(const foundation::DialogOptions& options, std::function<void(std::optional<QStringList>)> done) override {
    const bool folder = options.directory;
    channel_.invoke("plugin:dialog|open", dialogBody(options), {},
                    [this, folder, done = std::move(done)](appframework::Reply reply) {
                      if (!reply.ok()) return done(std::nullopt);
                      const QStringList paths = chosenPaths(reply.jsonValue());
                      if (paths.isEmpty()) return done(std::nullopt);
                      for (const QString& p : paths) grantChosen(p, folder);
                      done(paths);
                    });
  }

  void saveDialog(const foundation::DialogOptions& options,
                  std::function<void(Result<std::optional<QString>>)> done) override {
    channel_.invoke("plugin:dialog|save", dialogBody(options), {}, [this, done = std::move(done)](appframework::Reply reply) {
      if (!reply.ok()) return done(fail(reply.errorText()));
      const QStringList paths = chosenPaths(reply.jsonValue());
      if (paths.isEmpty()) return done(std::optional<QString>());
      grantChosen(paths.front(), false);
      done(std::optional<QString>(paths.front()));
    });
  }

 private:
  // What the user picked in the dialog may then be used, and nothing beside it.
  void grantChosen(const QString& path, bool folder) {
    if (!QFileInfo(path).isAbsolute()) return;
    if (folder) local_.grantFolder(path);
    else local_.grantFile(path);
  }

  appframework::HostChannel& channel_;
  foundation::LocalHostFiles local_;
};

}  // namespace

std::unique_ptr<foundation::HostFileServices> shellHostFiles(appframework::HostChannel& channel) {
  return std::make_unique<ShellHostFiles>(channel);
}

}  // namespace tq::journal
