/*
 * Passes file work to a LocalHostFiles and asks the shell for its dialogs over the host channel. A
 * dialog request goes out as JSON, and the reply is reduced to a list of paths. What the user
 * picked is granted in the local services before the caller hears of it, so the caller can use the
 * path at once.
 */
#include "foundation/shell_files.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "appframework/host_channel.h"
#include "foundation/local_host_files.h"

namespace tq::foundation {
namespace {

Json dialogBody(const DialogOptions& o) {
  Json options{{"title", o.title.toStdString()}, {"directory", o.directory}, {"multiple", o.multiple},
               {"recursive", o.recursive}};
  // An empty default path or filter list is left out of the request instead of being sent empty.
  if (!o.defaultPath.isEmpty()) options["defaultPath"] = o.defaultPath.toStdString();
  if (!o.filters.empty()) {
    Json filters = Json::array();
    for (const auto& f : o.filters) {
      Json extensions = Json::array();
      for (const QString& e : f.extensions) extensions.push_back(e.toStdString());
      filters.push_back(Json{{"name", f.name.toStdString()}, {"extensions", extensions}});
    }
    options["filters"] = filters;
  }
  return Json{{"options", options}};
}

// A dialog's answer: a path, a list of paths, an object with `path`, or null when cancelled.
QStringList chosenPaths(const Json& v) {
  // Callers take an empty list for cancelled, so entries that are empty or not strings are
  // dropped: ["/a/x.txt", null, ""] gives one path.
  QStringList paths;
  if (v.is_string()) paths << QString::fromStdString(v.get<std::string>());
  if (v.is_array())
    for (const auto& p : v)
      if (p.is_string()) paths << QString::fromStdString(p.get<std::string>());
  if (v.is_object() && v.contains("path") && v["path"].is_string())
    paths << QString::fromStdString(v["path"].get<std::string>());
  paths.removeAll(QString());
  return paths;
}

class ShellFiles final : public HostFileServices {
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
  std::optional<QString> resolveDirectory(SystemFolder folder) override { return local_.resolveDirectory(folder); }
  void grantFolder(const QString& path) override { local_.grantFolder(path); }

  void setSaveFolder(std::function<std::optional<QString>()> folder) override { saveFolder_ = std::move(folder); }

  void openDialog(const DialogOptions& asked, std::function<void(std::optional<QStringList>)> done) override {
    // Also taken once the channel has been destroyed, as the QPointer is then null; the answer is
    // cancelled.
    if (!channel_) return local_.openDialog(asked, std::move(done));
    DialogOptions options = asked;
    if (options.defaultPath.isEmpty()) options.defaultPath = lastOpenFolder_;
    const bool folder = options.directory;
    // The reply handler uses `this`, so this object must still exist when the answer arrives.
    channel_->invoke("plugin:dialog|open", dialogBody(options), {},
                     [this, folder, done = std::move(done)](appframework::Reply reply) {
                       // `done` cannot carry an error here, so a failed request reads as
                       // cancelled, unlike in saveDialog().
                       if (!reply.ok()) return done(std::nullopt);
                       const QStringList paths = chosenPaths(reply.jsonValue());
                       if (paths.isEmpty()) return done(std::nullopt);
                       for (const QString& p : paths) grantChosen(p, folder);
                       // Picking /home/a/Music/take.wav makes the next open dialog without a
                       // default path start in /home/a/Music; a picked folder is remembered
                       // itself.
                       lastOpenFolder_ = folder ? paths.front() : QFileInfo(paths.front()).absolutePath();
                       done(paths);
                     });
  }

  void saveDialog(const DialogOptions& asked, std::function<void(Result<std::optional<QString>>)> done) override {
    if (!channel_) return local_.saveDialog(asked, std::move(done));
    DialogOptions options = asked;
    options.defaultPath = suggestedSavePath(asked.defaultPath);
    channel_->invoke("plugin:dialog|save", dialogBody(options), {}, [this, done = std::move(done)](appframework::Reply reply) {
      // A failure is passed on with its text, while an empty optional below means cancelled.
      if (!reply.ok()) return done(fail(reply.errorText()));
      const QStringList paths = chosenPaths(reply.jsonValue());
      if (paths.isEmpty()) return done(std::optional<QString>());
      // The chosen file may not exist yet; the grant accepts that, as resolving keeps a missing
      // last part.
      grantChosen(paths.front(), false);
      done(std::optional<QString>(paths.front()));
    });
  }

 private:
  // A suggested name starts in the export folder, made when it is missing so the dialog can show it.
  QString suggestedSavePath(const QString& name) {
    if (name.isEmpty() || QFileInfo(name).isAbsolute() || !saveFolder_) return name;
    const std::optional<QString> folder = saveFolder_();
    if (!folder || folder->isEmpty()) return name;
    (void)local_.makeFolder(*folder);
    // With the folder /home/a/Out, "take.txt" becomes /home/a/Out/take.txt. The path is suggested
    // even when the folder could not be made.
    return QDir(*folder).filePath(name);
  }

  void grantChosen(const QString& path, bool folder) {
    if (!QFileInfo(path).isAbsolute()) return;
    // A folder grant covers everything below it, a file grant that one file.
    if (folder) local_.grantFolder(path);
    else local_.grantFile(path);
  }

  QPointer<appframework::HostChannel> channel_;
  // Holds the grants for both the dialogs and the forwarding methods, so a picked path is accepted
  // by the file calls above.
  LocalHostFiles local_;
  std::function<std::optional<QString>()> saveFolder_;
  QString lastOpenFolder_;
};

}  // namespace

// The channel is not owned and may be null.
std::unique_ptr<HostFileServices> shellFiles(appframework::HostChannel* channel) {
  return std::make_unique<ShellFiles>(channel);
}

}  // namespace tq::foundation
