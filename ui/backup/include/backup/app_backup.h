#pragma once
// Backup export and import wired to the app's backup folder and the desktop shell's file service.

#include <functional>

#include "backup/backup.h"

namespace tq::foundation {
class AppFolders;
class HostFileServices;
}  // namespace tq::foundation

namespace tq::backup {

// host null: no desktop shell, so an export is handed to the download path of the folders.
BackupTarget appBackupTarget(foundation::AppFolders& folders, foundation::HostFileServices* host);

// The shell's file dialog "Choose a backup" for one .json file, then the file read and parsed on a
// worker thread as it streams in, so the window goes on while a large backup is read. `progress`
// (the share read, 0 to 1) and `done` (once, with the answer) run on the main thread. Without a
// shell it answers "canceled". The dialog opens in `startIn` when given (the backup folder).
void pickBackupFile(foundation::HostFileServices* host, std::function<void(PickResult)> done,
                    std::function<void(double)> progress = {}, const QString& startIn = {});

}  // namespace tq::backup
