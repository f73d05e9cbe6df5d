#include "foundation/plain_files.h"

#include "foundation/app_files.h"

namespace tq::foundation {

bool deletePlainFileUnder(const AppFiles& files, const QString& folder, const QString& path) {
  if (!folder.endsWith(u'/') || !path.startsWith(folder) || path.size() == folder.size() || !appFileSegments(path)) return false;
  const FileInfo info = files.getInfo(path);
  // A link or anything but a plain file reads as missing or a folder here.
  if (!info.exists || info.isDirectory) return false;
  return files.deleteAsync(path, false).ok();
}

}  // namespace tq::foundation
