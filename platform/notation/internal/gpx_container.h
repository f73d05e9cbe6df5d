#pragma once
// The container of Guitar Pro 6 files: "BCFZ" (a bitwise LZ compression of what follows) or
// "BCFS", a small file system of 4096-byte sectors whose file entries list their sectors.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::notation {

// The uncompressed file system of a "BCFZ" block (without its "BCFS" mark), checked against the
// size limit before and while it unpacks.
Result<std::vector<std::uint8_t>> unpackBcfz(std::span<const std::uint8_t> bytes);

// One file of the container, by name.
Result<std::string> gpxEntry(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace tq::notation
