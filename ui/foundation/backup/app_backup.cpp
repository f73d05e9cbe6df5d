/*
 * Connects the backup code to the app's folders and the host shell. appBackupTarget fills a
 * BackupTarget with callbacks that forward to AppFolders and the host, and pickBackupFile lets the
 * user choose a file, reads it and passes its text to pickedFromText.
 */
#include "backup/app_backup.h"

#include <QByteArray>
#include <memory>

#include "foundation/app_folders.h"
#include "foundation/host_files.h"

namespace tq::backup {

BackupTarget appBackupTarget(foundation::AppFolders& folders, foundation::HostFileServices* host) {
  BackupTarget t;
  // The callbacks hold folders by reference and the host as a raw pointer, so both must outlive
  // the target.
  t.folder = [&folders] { return folders.backupFolder(); };
  t.ensureFolder = [&folders](const QString& folder) -> tq::Status {
    if (!folders.ensureFolder(folder)) return tq::fail("cannot create " + folder.toStdString());
    return {};
  };
  t.uniquePathIn = [&folders](const QString& folder, const QString& name) { return folders.uniquePathIn(folder, name); };
  // Without a host writeTextFile is not assigned here.
  if (host) {
    t.writeTextFile = [host](const QString& path, const std::string& text) {
      return host->writeTextFile(path, QString::fromStdString(text));
    };
  }
  t.rememberLastFile = [&folders](const QString& path) { folders.rememberBackupWrite(path); };
  t.reveal = [&folders](const QString& path) { folders.revealInExplorer(path); };
  t.download = [&folders](const QString& name, const std::string& bytes) {
    // The length is passed explicitly, so zero bytes in the content do not cut it short.
    return folders.downloadBytesAsFile(name, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  };
  return t;
}

void pickBackupFile(foundation::HostFileServices* host, std::function<void(PickResult)> done) {
  if (!host) {
    PickResult canceled;
    canceled.reason = "canceled";
    done(std::move(canceled));
    return;
  }
  foundation::DialogOptions options;
  options.title = "Choose a backup";
  options.filters.push_back({"Tarvello backup", {"json"}});
  host->openDialog(options, [host, done = std::move(done)](std::optional<QStringList> chosen) {
    if (!chosen || chosen->isEmpty() || chosen->front().isEmpty()) {
      PickResult canceled;
      canceled.reason = "canceled";
      done(std::move(canceled));
      return;
    }
    const QString path = chosen->front();
    const int slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    // Without a separator slash is -1, and mid(0) keeps the whole path as the name.
    QString fileName = path.mid(slash + 1);
    if (fileName.isEmpty()) fileName = "backup.json";
    // A failed read is reported as "unreadable", which keeps it distinct from a cancelled dialog.
    Result<QString> text = host->readTextFile(path);
    if (!text.ok()) {
      PickResult unreadable;
      unreadable.reason = "unreadable";
      done(std::move(unreadable));
      return;
    }
    done(pickedFromText(fileName, text->toStdString()));
  });
}

}  // namespace tq::backup
