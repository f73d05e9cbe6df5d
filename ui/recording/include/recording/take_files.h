#pragma once
// Names of take files and of the files that guard a take while it records: the start path
// "recordings/take-<ms>.wav" under the documents root, the take file's extension from the recorded
// MIME type, the normalised form recovery compares paths in, and the en-US date of a recovered take's
// name. Pure.

#include <QString>
#include <cstdint>
#include <optional>

namespace tq::foundation {
class AppFiles;
}

namespace tq::recording {

inline constexpr const char* kRecordingsFolder = "opfs://Documents/recordings/";
inline constexpr const char* kPendingSuffix = ".pending-recording.json";
inline constexpr const char* kPendingStateSuffix = ".pending-recording-state.json";

// "opfs://Documents/recordings/take-<ms>.wav".
QString startPathFor(std::int64_t ms);
// "opfs://Documents/recordings/take-<ms>.<ext>" for a finished take of that MIME type.
QString takeFilePathFor(std::int64_t ms, const QString& mime);
// A finished take: "m4a" for mp4 or aac, "ogg", "wav", else "webm".
QString takeExtensionForMime(const QString& mime);
// A take rebuilt after a crash: "m4a" for mp4 or aac, "webm", "ogg" for ogg or opus, "wav", else "webm".
QString recoveredExtensionForMime(const QString& mime);
// The path with its extension replaced (or added when it has none in its last segment).
QString withExtension(const QString& path, const QString& ext);
// Any path holding "Documents/" as "opfs://Documents/<rest>"; a leading "file://" dropped.
QString normaliseTakePath(const QString& path);
// "take-" + 13 digits + "." + wav, webm, ogg, opus or m4a: the digits as a number, else nothing.
std::optional<std::int64_t> orphanTakeMs(const QString& name);
// Removing a take's file or an exported file: only a regular file under the recordings folder
// ("opfs://Documents/recordings/") or the exports folder ("opfs://Caches/exports/"), reached through
// the private file system, so a row's path (a restored backup can hold any) never removes a folder,
// a link or a file elsewhere.
enum class TakeFileFolder { recordings, exports };
enum class TakeFileRemoval { removed, missing, refused, failed };
TakeFileRemoval removeTakeFile(const foundation::AppFiles& files, const QString& path,
                               TakeFileFolder folder = TakeFileFolder::recordings);
// "3/7/2026, 9:05:03 PM" in local time.
QString enUsDateTime(std::int64_t ms);

}  // namespace tq::recording
