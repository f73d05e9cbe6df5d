#pragma once
// Removing a file a row names. Rows name their files, and a restored backup can make a row name
// anything: a file is removed only when it is a regular file under the folder the row's feature
// keeps its files in.

#include <QString>

namespace tq::foundation {

class AppFiles;

// Removes `path` only when it is a regular file under `folder` (an "opfs://" folder ending in "/"):
// never the folder itself, another folder, a link or a path leaving it; true when one was removed.
bool deletePlainFileUnder(const AppFiles& files, const QString& folder, const QString& path);

}  // namespace tq::foundation
