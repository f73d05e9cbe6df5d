#pragma once
// Whole-file reads and atomic replaces for the small files the notification service shares between
// processes: a reader sees the old file or the new one, never a part.

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace tq::notify {

// The file's bytes; nothing when it does not exist; the system's text for any other failure.
Result<std::optional<std::string>> readWhole(const std::filesystem::path& path);

// The temporary name of a write: the target's extension replaced by "<pid>.tmp".
std::filesystem::path temporaryPathFor(const std::filesystem::path& target);

// Writes into the temporary file (created with `mode`, truncated), flushes it to the disk, renames it over
// the target and flushes the folder; the target is untouched on every failure and the temporary
// file is removed.
Status writeAtomic(const std::filesystem::path& target, const std::string& bytes, unsigned mode = 0600);

// Removes a file; "absent" is success when `missingOk`.
Status removeFile(const std::filesystem::path& path, bool missingOk);

}  // namespace tq::notify
