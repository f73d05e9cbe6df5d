/*
 * Connects backups to the application's folders and host file services. appBackupTarget() fills in
 * the callbacks through which an export finds its folder, writes and reveals the file.
 * pickBackupFile() asks for a file on the calling thread, parses it on a pool thread and queues
 * progress and the result back to the main thread.
 */
#include "backup/app_backup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "foundation/app_folders.h"
#include "foundation/host_files.h"

namespace tq::backup {

// The callbacks keep a reference to folders and the bare host pointer, so both must outlive the
// returned target.
BackupTarget appBackupTarget(foundation::AppFolders& folders, foundation::HostFileServices* host) {
  BackupTarget t;
  t.folder = [&folders] { return folders.backupFolder(); };
  t.ensureFolder = [&folders](const QString& folder) -> tq::Status {
    if (!folders.ensureFolder(folder)) return tq::fail("cannot create " + folder.toStdString());
    return {};
  };
  t.uniquePathIn = [&folders](const QString& folder, const QString& name) { return folders.uniquePathIn(folder, name); };
  // Without a host writeTextFile stays empty, and exportBackup() then goes on to the download
  // callback.
  if (host) {
    t.writeTextFile = [host](const QString& path, const std::string& text) {
      return host->writeTextFile(path, QString::fromStdString(text));
    };
  }
  t.rememberLastFile = [&folders](const QString& path) { folders.rememberBackupWrite(path); };
  t.reveal = [&folders](const QString& path) { folders.revealInExplorer(path); };
  t.download = [&folders](const QString& name, const std::string& bytes) {
    return folders.downloadBytesAsFile(name, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  };
  return t;
}

void pickBackupFile(foundation::HostFileServices* host, std::function<void(PickResult)> done,
                    std::function<void(double)> progress, const QString& startIn) {
  auto answer = [](std::string reason) {
    PickResult r;
    r.reason = std::move(reason);
    return r;
  };
  if (!host) {
    done(answer("canceled"));
    return;
  }
  foundation::DialogOptions options;
  options.title = "Choose a backup";
  options.defaultPath = startIn;
  options.filters.push_back({"Tarvello backup", {"json"}});
  host->openDialog(options, [host, answer, done = std::move(done), progress = std::move(progress)](
                                std::optional<QStringList> chosen) mutable {
    if (!chosen || chosen->isEmpty() || chosen->front().isEmpty()) {
      done(answer("canceled"));
      return;
    }
    const QString path = chosen->front();
    // Both separators are looked for, and the later one wins. With neither, lastIndexOf gives -1
    // and mid(0) keeps the whole name.
    const int slash = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    QString fileName = path.mid(slash + 1);
    if (fileName.isEmpty()) fileName = "backup.json";
    auto opened = host->openTextFile(path);
    if (!opened.ok() || opened->size > kMaxBackupBytes) {
      done(answer("unreadable"));
      return;
    }
    // Answers reach the main thread through the application object; the worker owns the stream.
    QObject* main = QCoreApplication::instance();
    // Shared ownership keeps the worker's closure copyable, which a captured unique_ptr would not.
    auto stream = std::shared_ptr<std::istream>(std::move(opened->stream));
    const std::uint64_t size = opened->size;
    QThreadPool::globalInstance()->start([main, stream, size, fileName, done = std::move(done),
                                          progress = std::move(progress)]() mutable {
      auto reported = std::make_shared<std::atomic<int>>(-1);
      PickResult result = pickedFromStream(fileName, *stream, [&](std::uint64_t read) {
        // An empty file has no share to report, and the division below would be by zero.
        if (!progress || size == 0) return;
        const int percent = static_cast<int>(std::min<std::uint64_t>(100, read * 100 / size));
        // Progress is posted only when the whole percent changes, so many small reads do not flood
        // the event loop: 374 of 1000 bytes gives 37, and 379 gives 37 again and is dropped.
        if (reported->exchange(percent) == percent) return;
        QMetaObject::invokeMethod(main, [progress, percent] { progress(percent / 100.0); }, Qt::QueuedConnection);
      });
      // Queued to the same object from the same thread as the progress calls, so the result
      // arrives after them.
      QMetaObject::invokeMethod(
          main, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
          Qt::QueuedConnection);
    });
  });
}

}  // namespace tq::backup
