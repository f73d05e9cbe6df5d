#pragma once
// The host's file services on this machine: std::filesystem for files, XDG folders for the system
// folders, the desktop's URL handler for links and folders. It has no dialog of its own (the shell
// supplies one); openDialog answers "cancelled".

#include <filesystem>
#include <mutex>
#include <vector>

#include "foundation/host_files.h"

namespace tq::foundation {

class LocalHostFiles final : public HostFileServices {
 public:
  // `roots` are the folders permitted from the start; by default Music, Documents, Desktop, Downloads.
  explicit LocalHostFiles(std::vector<std::filesystem::path> roots = standardRoots());
  static std::vector<std::filesystem::path> standardRoots();

  Status writeFile(const QString& path, const QByteArray& bytes) override;
  Status writeTextFile(const QString& path, const QString& text) override;
  Result<bool> writeNewFile(const QString& path, const QByteArray& bytes) override;
  Result<QString> readTextFile(const QString& path) override;
  Result<TextStream> openTextFile(const QString& path) override;
  Status makeFolder(const QString& path) override;
  Result<bool> exists(const QString& path) override;
  void openDialog(const DialogOptions& options, std::function<void(std::optional<QStringList>)> done) override;
  Status revealItemInDir(const QString& path) override;
  Status openUrl(const QString& url) override;
  std::optional<QString> resolveDirectory(SystemFolder folder) override;
  void grantFolder(const QString& path) override;
  // That one file, as when the user chose it in a dialog.
  void grantFile(const QString& path);

  // The permitted host path for `path`, or the reason it is refused.
  Result<std::filesystem::path> permitted(const QString& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
  std::vector<std::filesystem::path> files_;
};

}  // namespace tq::foundation
