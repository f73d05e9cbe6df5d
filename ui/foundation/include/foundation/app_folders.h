#pragma once
// Folders of the user's computer for what leaves the program: the export folder and the backup
// folder (chosen by the user, or "Tarvello" in the Music folder, else Downloads), unique file names
// that never replace an existing file, saving with the written file shown in the file manager.
// Folder settings live in key-value storage; folder operations never fail loudly (null, false or
// nothing). Main thread.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "base/result.h"
#include "foundation/host_files.h"

namespace tq::webview {
class KeyValueStore;
}

namespace tq::foundation {

class AppFiles;

inline constexpr const char* EXPORT_FOLDER_KEY = "tq.winExportFolderPath";
inline constexpr const char* BACKUP_FOLDER_KEY = "tq.winBackupFolderPath";
inline constexpr const char* BACKUP_LAST_FILE_KEY = "tq.winBackupLastFile";
inline constexpr const char* DEFAULT_FOLDER_NAME = "Tarvello";
inline constexpr const char* DEFAULT_BACKUP_SUBFOLDER = "Backups";

std::optional<QString> folderOf(const QString& path);
QString fileNameOf(const QString& path);
QString joinPath(const QString& base, const QString& name);

enum class FolderKind { exportFolder, backupFolder };

struct SaveResult {
  enum class Kind { saved, downloaded, failed };
  Kind kind = Kind::failed;
  QString path;      // saved
  QString fileName;  // downloaded
  QString message;   // failed
};

// A URL or app file path (text), or the bytes themselves.
using SaveData = std::variant<QString, QByteArray>;

class AppFolders {
 public:
  // `host` null: no desktop shell.
  AppFolders(HostFileServices* host, webview::KeyValueStore& storage, const AppFiles& files);

  bool hasNativeFiles() const { return host_ != nullptr; }
  bool canChooseFolders() const { return hasNativeFiles(); }

  std::optional<QString> defaultExportFolder() const;
  std::optional<QString> defaultBackupFolder() const;
  std::optional<QString> exportFolderSetting() const;
  std::optional<QString> backupFolderSetting() const;
  std::optional<QString> exportFolder() const;
  std::optional<QString> backupFolder() const;
  std::optional<QString> lastBackupFile() const;
  std::optional<QString> folderInUse(FolderKind kind) const;
  std::optional<QString> folderPickerStart(FolderKind kind) const;

  void setExportFolder(const QString& path);
  void setBackupFolder(const QString& path);
  void rememberBackupWrite(const QString& path);

  bool ensureFolder(const QString& path);
  // The plain name, else "stem 2.ext" … "stem 99.ext" by existence; with existence unknown, guessed
  // from the last backup written.
  QString uniquePathIn(const QString& folder, const QString& name);
  // Writes into `folder` under the unique name, creating the file exclusively and moving on to the
  // next number when a file of that name appeared meanwhile; answers the path written.
  Result<QString> writeUniqueFile(const QString& folder, const QString& name, const QByteArray& bytes);

  void pickFolder(const QString& title, const QString& defaultPath, std::function<void(std::optional<QString>)> done);
  void chooseFolder(FolderKind kind, std::function<void(std::optional<QString>)> done);
  void revealInExplorer(const QString& path);
  void revealFolder(FolderKind kind);
  void revealPath(const QString& path) { revealInExplorer(path); }

  SaveResult saveBytesAsFile(const QString& name, const SaveData& data);
  // No page to download into in this build: always false.
  bool downloadBytesAsFile(const QString& name, const SaveData& data);

 private:
  std::optional<QString> stored(const char* key) const;
  void store(const char* key, const QString& path);
  std::optional<QString> systemFolder() const;

  HostFileServices* host_;
  webview::KeyValueStore& storage_;
  const AppFiles& files_;
};

}  // namespace tq::foundation
