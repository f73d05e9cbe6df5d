#pragma once
// Counts operator new on threads that ask for it, so a test can show that a stretch of audio-thread
// work allocates nothing. One definition for the whole test program (allocation_counter.cpp).
#include <atomic>

namespace tq::audio::testing {

extern std::atomic<long> g_allocations;
extern thread_local bool t_counting;

// Counts the allocations made on this thread while it lives.
struct AllocationsHere {
  long start = g_allocations.load();
  AllocationsHere() { t_counting = true; }
  ~AllocationsHere() { t_counting = false; }
  long count() const { return g_allocations.load() - start; }
};

}  // namespace tq::audio::testing
