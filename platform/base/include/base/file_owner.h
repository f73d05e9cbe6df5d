#pragma once
// A file written to replace another keeps the other's owner and permission bits, so root working
// on another user's data folder never leaves a file there that the user cannot write.

#include <filesystem>

namespace tq {

// Gives the open file `fd` the owner and mode of `replaced` when that is a regular file; a new file
// that root makes in a folder of someone else's gets the folder's owner. Failures change nothing.
void keepOwnerAndMode(int fd, const std::filesystem::path& replaced);

}  // namespace tq
