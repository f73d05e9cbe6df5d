/*
 * Posts bodies with answer callbacks to a lane inside an inner scope, whose end destroys the lane
 * and so runs everything posted. The checks come after that scope, when the answers are complete.
 * One test covers order, thread and overlap, the other a body that throws.
 */
#include "stems/command_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tq::stems {
namespace {

TEST(CommandLane, RunsBodiesOffTheCallerOneAtATimeAndAnswersInPostingOrder) {
  std::mutex mutex;
  std::vector<int> answered;
  std::atomic<int> running{0};
  bool overlapped = false, onCaller = false;
  const auto caller = std::this_thread::get_id();
  {
    CommandLane lane;
    for (int i = 0; i < 20; ++i)
      lane.post(
          [&, i] {
            // fetch_add returns the count before the addition, so anything but 0 means another
            // body has not yet reached its fetch_sub.
            if (running.fetch_add(1) != 0) overlapped = true;
            if (std::this_thread::get_id() == caller) onCaller = true;
            // Earlier bodies sleep longer, 1000 µs for i = 0 down to 50 µs for i = 19, so bodies
            // run side by side would tend to answer out of order.
            std::this_thread::sleep_for(std::chrono::microseconds((20 - i) * 50));
            running.fetch_sub(1);
            return commands::Answer::json(i);
          },
          [&](commands::Answer answer) {
            std::lock_guard lock(mutex);
            answered.push_back(answer.jsonValue().get<int>());
          });
  }  // the destructor runs everything posted
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(answered, expected);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(onCaller);
}

TEST(CommandLane, AThrowingBodyAnswersItsTextAndTheLaneGoesOn) {
  std::vector<std::string> texts;
  {
    CommandLane lane;
    lane.post([]() -> commands::Answer { throw std::runtime_error("disk gone"); },
              [&](commands::Answer a) { texts.push_back(a.error()); });
    lane.post([] { return commands::Answer::null(); }, [&](commands::Answer a) { texts.push_back(a.jsonText()); });
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"disk gone", "null"}));
}

}  // namespace
}  // namespace tq::stems
