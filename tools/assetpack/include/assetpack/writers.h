#pragma once
// Writing a packed table as the program links it: the blob as a file of its own, pulled into an
// object by ".incbin" (never a giant array literal), and a small generated C++ index beside it.

#include <filesystem>
#include <string>
#include <string_view>

#include "assetpack/pack.h"
#include "base/result.h"

namespace tq::assetpack {

// Writes `bytes` to `path` unless it already holds exactly them, so that an unchanged table does not
// make the build compile and link again.
Status writeIfChanged(const std::filesystem::path& path, std::string_view bytes);

// The files made for a table named `name` (a C++ identifier, e.g. "appAssets") in `outDir`:
//   <name>.blob        the streams end to end
//   <name>_blob.cpp    the object that carries the blob (its digest inside, so a cache never reuses a stale one)
//   <name>_index.cpp   the displacements, entries and digests, and tq::assetserver::<name>()
//   <name>.h           the declaration of tq::assetserver::<name>()
Status writeTable(const PackedTable& table, const std::filesystem::path& outDir, std::string_view name);

// A C++ string literal holding `bytes` exactly.
std::string cxxLiteral(std::string_view bytes);

}  // namespace tq::assetpack
