#pragma once
// One row of a window's generated access list: the operation key, how many entries grant it, and the
// command scope named by its second entry (0: none).
#include <cstddef>
#include <cstdint>

namespace tq::config {

struct AccessRow {
  const char* key;
  int entries;
  std::uint64_t secondEntryScope;
};

extern const AccessRow kMainAccessRows[];
extern const std::size_t kMainAccessRowCount;

}  // namespace tq::config
