#pragma once
// The start-up sweep of the app's own copies that nothing names: an import killed between writing a
// file and saving its row leaves a file no one can reach. Only files of an import's own naming
// directly in the folders given are candidates, and one goes only when no text anywhere names it: no
// value of any table (deleted rows included), no key-value entry (the studio's tabs among them) and
// no pending recording's side file. Runs only when the database opened its stored image cleanly;
// anything unclear keeps the file.
//
// Main thread, at start before any import can run.

#include <QString>
#include <QStringList>
#include <vector>

namespace tq::webview {
class PrivateFileSystem;
}

namespace tq::db {

class Database;

struct SweptFolder {
  QStringList folder;   // segments under the private files' root, e.g. {"Documents", "backings"}
  QString namePattern;  // the names its import gives (whole-name pattern), each a digit stamp and "_" first
};

struct SweepTexts {
  QStringList keyValues;  // every value of the key-value store
};

// Answers the files removed as "<folder>/<name>".
QStringList sweepUnnamedFiles(Database& db, const webview::PrivateFileSystem& files, const SweepTexts& texts,
                              const std::vector<SweptFolder>& folders);

}  // namespace tq::db
