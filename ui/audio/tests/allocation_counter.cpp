/*
 * Replaces global operator new and delete with malloc and free, counting allocations from threads
 * whose flag is set.
 */
#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace tq::audio::testing {
std::atomic<long> g_allocations{0};
thread_local bool t_counting = false;
}  // namespace tq::audio::testing

void* operator new(std::size_t n) {
  if (tq::audio::testing::t_counting) tq::audio::testing::g_allocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte malloc may return null, which would throw here.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
