#pragma once
// The start-up sweep of backing copies that nothing names: an import killed between copying a file
// and saving its row leaves a copy no one can reach. Only files of the import's own naming
// ("<digits>_<safe name>") directly in "Documents/backings/" are candidates, and one goes only when
// no text anywhere names it: no value of any table (deleted rows included), no key-value entry
// (the studio's tabs among them) and no pending recording's side file. Runs only when the database
// opened its stored image cleanly; anything unclear keeps the file.
//
// Main thread, at start before any import can run.

#include <QStringList>

namespace tq::db {
class Database;
}
namespace tq::webview {
class PrivateFileSystem;
}

namespace tq::studio {

struct SweepTexts {
  QStringList keyValues;       // every value of the key-value store
};

// Answers the names of the files removed.
QStringList sweepUnnamedBackings(db::Database& db, const webview::PrivateFileSystem& files, const SweepTexts& texts);

}  // namespace tq::studio
