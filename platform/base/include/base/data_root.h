#pragma once
// Where the user's data lives: $TQ_DATA_DIR when set (tests), else the XDG data folder for the
// application identifier ($XDG_DATA_HOME, or ~/.local/share, then "com.vantrelle.quorvia").

#include <filesystem>

#include "base/result.h"

namespace tq {

// Resolves the folder without creating it; fails when neither TQ_DATA_DIR, XDG_DATA_HOME nor HOME
// gives an absolute path.
Result<std::filesystem::path> dataRoot();

// As dataRoot(), creating the folder (mode 0700) when it is missing.
Result<std::filesystem::path> ensureDataRoot();

}  // namespace tq
