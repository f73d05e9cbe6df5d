#pragma once
// The desktop shell's file, dialog, opener and path services as the interface layer uses them.
// Paths are the computer's own absolute paths. The shell permits access only under the user's
// Music, Documents, Desktop and Downloads folders and the folders granted (chosen in a dialog or
// stored as the export and backup folders); anything else, and any path with "..", is refused.
// Main thread; dialogs answer through a callback, never by waiting.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <sstream>
#include <optional>
#include <vector>

#include "base/result.h"

namespace tq::foundation {

struct DialogFilter {
  QString name;
  QStringList extensions;
};

struct DialogOptions {
  QString title;
  bool directory = false;
  bool multiple = false;
  bool recursive = false;
  QString defaultPath;  // empty: none
  std::vector<DialogFilter> filters;
};

enum class SystemFolder { audio = 1, downloads = 7 };

class HostFileServices {
 public:
  virtual ~HostFileServices() = default;
  // write_file: creates or replaces the file.
  virtual Status writeFile(const QString& path, const QByteArray& bytes) = 0;
  // write_text_file: UTF-8, creates or replaces.
  virtual Status writeTextFile(const QString& path, const QString& text) = 0;
  // Creates the file only when nothing has that name; answers false (writing nothing) when it exists.
  virtual Result<bool> writeNewFile(const QString& path, const QByteArray& bytes) = 0;
  // read_text_file: the content decoded as UTF-8.
  virtual Result<QString> readTextFile(const QString& path) = 0;
  // read_text_file for a file too large to hold more than once: its UTF-8 bytes as a stream to read
  // on any thread, with its size, after the same checks. By default the text read whole.
  struct TextStream {
    std::unique_ptr<std::istream> stream;
    std::uint64_t size = 0;
  };
  virtual Result<TextStream> openTextFile(const QString& path) {
    auto text = readTextFile(path);
    if (!text.ok()) return fail(text.reason());
    std::string bytes = text->toStdString();
    const auto size = static_cast<std::uint64_t>(bytes.size());
    return TextStream{std::make_unique<std::istringstream>(std::move(bytes)), size};
  }
  // mkdir with recursive true.
  virtual Status makeFolder(const QString& path) = 0;
  // exists: a failure when the path may not be examined.
  virtual Result<bool> exists(const QString& path) = 0;
  // open: the chosen path(s), or nothing when cancelled or refused.
  virtual void openDialog(const DialogOptions& options, std::function<void(std::optional<QStringList>)> done) = 0;
  // save: the chosen path (it may then be written), or nothing when cancelled; a failure when the
  // host has no save dialog or asking it failed.
  virtual void saveDialog(const DialogOptions& options, std::function<void(Result<std::optional<QString>>)> done) {
    (void)options;
    done(fail("no save dialog"));
  }
  // Where a save dialog asked with a bare file name starts (the export folder); by default nowhere set.
  virtual void setSaveFolder(std::function<std::optional<QString>()> folder) { (void)folder; }
  // reveal_item_in_dir with the one path.
  virtual Status revealItemInDir(const QString& path) = 0;
  // open_url: http, https, mailto and tel only.
  virtual Status openUrl(const QString& url) = 0;
  // resolve_directory: the folder's absolute path, or nothing when the system does not know it.
  virtual std::optional<QString> resolveDirectory(SystemFolder folder) = 0;
  // Adds a folder (and everything below it) to the places the shell may read and write.
  virtual void grantFolder(const QString& path) = 0;
};

}  // namespace tq::foundation
