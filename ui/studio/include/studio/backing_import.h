#pragma once
// Turning a picked, dropped or opened file into a backing: audio is copied into
// "<documents>/backings/<ms>_<safe name>", a video's sound is extracted into a WAV there with the
// video copied beside it, and formats the player cannot take are refused before anything is written.
// The player decodes through FFmpeg, so FLAC and our own takes (Opus in WebM) are backings like any
// other file. Files are reached only through the rooted private-files layer. Main thread; the copy
// runs on `background` (blocking where none is given) and the extraction answers through its
// callback.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/js_json.h"

namespace tq::foundation {
class AppFiles;
}

namespace tq::studio {

inline constexpr const char* kBackingsFolder = "opfs://Documents/backings/";
// The names the imports give their copies there: a millisecond stamp, "_", then [A-Za-z0-9_.-] only.
inline constexpr const char* kBackingCopyNames = "[0-9]{10,}_[A-Za-z0-9_.\\-]+";
inline constexpr qint64 kMaxBackingBytes = 1024LL * 1024 * 1024;

enum class ImportFailure { canceled, unsupported, error, diskFull };
struct ImportResult {
  bool ok = false;
  ImportFailure reason = ImportFailure::error;
  QString ext;  // the refused extension
  QString name, fileName, uri;
  std::optional<QString> videoUri;
};
QString importFailureName(ImportFailure f);

// The text after the last ".", lower case; the whole name when it has none.
QString importExtension(const QString& name);
bool isRefusedAudioExtension(const QString& ext);
bool isVideoExtension(const QString& ext);
// Every run of characters other than ASCII letters, digits, "_", "." and "-" made one "_".
QString safeFileName(const QString& name);
// The refusal of a format the player cannot read, as the string table has it.
QString unsupportedFormatText();

// How a copy into the app's files ended.
enum class CopyOutcome { copied, unreadable, tooLarge, diskFull, failed };

// Copies at most kMaxBackingBytes from `from` to `to` through a partial file beside it, renamed once
// whole, so a copy cut off never carries the name. Blocking: for a worker. `progress` (may be
// empty) hears the bytes copied so far and the total, on the calling thread, at most every 1 %.
CopyOutcome copyFileInto(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::function<void(qint64 done, qint64 total)>& progress = {});

// The copy loop itself between two open files (`total` bytes expected): what copyFileInto runs, and
// what a test hands a device that is always full.
CopyOutcome copyBetween(int in, int out, qint64 total, const std::function<void(qint64 done, qint64 total)>& progress = {});

// What the user reads when an import could not be copied (`diskFull`) and for other failures.
QString importFailureText(ImportFailure f);

struct ImportDeps {
  const foundation::AppFiles* files = nullptr;
  const Clock* clock = nullptr;
  // The sound of a video as a temporary "opfs://" WAV, or none; null: videos are refused.
  std::function<void(const std::string& videoPath, std::function<void(std::optional<std::string>)>)> extractAudio;
  // Runs `work` off the main thread and hands its answer back there; empty: inline.
  std::function<void(std::function<Json()> work, std::function<void(Json)> answer)> background;
  // The copy's progress, 0 to 1, on the main thread; it checks its own owner is still there.
  std::function<void(double fraction)> onProgress;
};

// `uri`: a "file://" URL, a plain absolute path or an "opfs://" path. `onExtracting` runs before a
// video's sound is extracted.
void importBackingFromUri(const ImportDeps& deps, const QString& uri, const QString& name,
                          std::function<void()> onExtracting, std::function<void(ImportResult)> done);
// Deletes a stored backing file: only a regular file under the backings folder; every failure ignored.
void deleteBackingFile(const foundation::AppFiles& files, const QString& uri);

}  // namespace tq::studio
