/*
 * Checks when a PoisonLock breaks: an exception thrown while the guard is held poisons it for
 * later lockers, and ordinary release does not.
 */
#include "base/poison_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tq {
namespace {

TEST(PoisonLock, StaysUsableAfterOrdinaryUse) {
  PoisonLock<std::string> slot;
  {
    auto guard = slot.lock();
    ASSERT_TRUE(guard);
    **guard = "kept";
  }
  auto again = slot.lock();
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, "kept");
}

TEST(PoisonLock, HolderThatThrowsBreaksItForLaterLockers) {
  PoisonLock<int> slot(1);
  EXPECT_THROW(
      {
        auto guard = slot.lock();
        **guard = 2;
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(slot.poisoned());
  // The 2 written before the throw is still there, but lock no longer hands it out.
  EXPECT_FALSE(slot.lock().has_value());
  // Work that must go on regardless still reaches the value.
  EXPECT_EQ(*slot.lockIgnoringPoison(), 2);
}

TEST(PoisonLock, LockTakenDuringUnwindingIsNotBrokenByThatUnwinding) {
  PoisonLock<int> slot;
  struct LocksInDestructor {
    PoisonLock<int>& slot;
    // This guard is both taken and released while an exception is in flight. Poisoning on the mere
    // presence of an exception at release would wrongly break the slot.
    ~LocksInDestructor() { auto guard = slot.lock(); }
  };
  try {
    LocksInDestructor probe{slot};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(slot.poisoned());
}

}  // namespace
}  // namespace tq
