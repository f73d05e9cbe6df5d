#pragma once
// A named lock across processes, in place of Web Locks requested "if available": an exclusive file
// lock on <lock folder>/<name>.lock, held for the rest of the process's life once granted (the
// kernel releases it when the process ends, even by kill -9). Thread-safe.

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tq::webview {

enum class LockGrant { granted, heldElsewhere };

// Granted again at once when this process already holds the name. A name must be 1 to 64
// characters of A-Z a-z 0-9 - _ . (not starting with "."). Fails only when the lock file cannot be
// opened (the caller then goes on without the guard).
Result<LockGrant> requestLockIfAvailable(const std::string& name);
// As above with an explicit folder (tests).
Result<LockGrant> requestLockIfAvailable(const std::filesystem::path& lockFolder, const std::string& name);

}  // namespace tq::webview
