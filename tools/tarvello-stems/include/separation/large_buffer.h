#pragma once
// Sizing the song-long buffers. First touching fresh memory costs a page fault per 4 KiB, and on a
// virtual machine those cost more than the separation's arithmetic; asked for huge pages first, the
// kernel takes one fault per 2 MiB where it allows them (only a hint: elsewhere nothing changes).

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq::separation {

template <typename T>
void reserveLarge(std::vector<T>& v, std::size_t n) {
  if (n <= v.capacity()) return;
  v.reserve(n);
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(v.data()) + kHuge - 1) & ~(kHuge - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(v.data() + n) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

template <typename T>
void resizeLarge(std::vector<T>& v, std::size_t n) {
  reserveLarge(v, n);
  v.resize(n);
}

}  // namespace tq::separation
