#pragma once
// How deep JSON read from outside may nest. Building, copying, comparing and writing a value recurse
// once per level of lists and objects, so a small hostile text nested a hundred thousand deep would
// exhaust the stack long before any size limit applies. Files this program writes nest a few levels.

#include <cstddef>
#include <string_view>

namespace tq {

inline constexpr std::size_t kMaxJsonNesting = 128;

// Whether the text opens lists and objects more than `limit` deep, counted on the raw text (strings
// skipped), so that no value need ever be built from it. Any thread.
bool jsonNestsDeeperThan(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace tq
