/*
 * Checks which size changes reach which listeners of WindowDimensions. Raw listeners hear each
 * one, while those added after the coalescer is installed hear only the latest, once per frame, or
 * after a fallback delay when no frame comes.
 */
#include "foundation/window_dimensions.h"

#include <gtest/gtest.h>

#include "fake_timers.h"

using namespace tq::foundation;
using tq::foundation::testing::FakeTimers;

TEST(WindowCoalescer, LaterListenersGetTheLatestSizeOncePerFrame) {
  FakeTimers timers;
  WindowDimensions window;
  std::vector<double> early, late, raw;
  // Added before the coalescer, so this listener stays raw and later gets all four widths.
  auto earlyHandle = window.addChangeListener([&](WindowSize s) { early.push_back(s.width); });
  window.installWindowCoalescer(timers.make(), timers.make());
  auto lateHandle = window.addChangeListener([&](WindowSize s) { late.push_back(s.width); });
  auto rawHandle = window.subscribeRawWindowChange([&](WindowSize s) { raw.push_back(s.width); });
  for (double w : {1000, 1010, 1020}) window.setSize({w, 800});
  EXPECT_TRUE(late.empty());
  timers.advance(16);
  EXPECT_EQ(late, std::vector<double>({1020}));
  // Long enough for the 24 ms fallback to run out, had the frame not cancelled it.
  timers.advance(100);
  EXPECT_EQ(late.size(), 1u);  // the fallback was cancelled with the frame
  window.setSize({1030, 800});
  timers.advance(16);
  EXPECT_EQ(late, std::vector<double>({1020, 1030}));
  EXPECT_EQ(early, std::vector<double>({1000, 1010, 1020, 1030}));
  EXPECT_EQ(raw, early);

  lateHandle->remove();
  // Removing twice is allowed; the second call finds no entry and does nothing.
  lateHandle->remove();
  window.setSize({1040, 800});
  timers.advance(30);
  EXPECT_EQ(late.size(), 2u);
}

TEST(WindowCoalescer, FallbackDeliversWithoutFrames) {
  FakeTimers timers;
  WindowDimensions window;
  window.installWindowCoalescer(std::make_unique<tq::foundation::testing::IdleTimer>()  /* a hidden window: no frames */, timers.make());
  std::vector<double> got;
  auto handle = window.addChangeListener([&](WindowSize s) { got.push_back(s.height); });
  window.setSize({800, 600});
  window.setSize({800, 610});
  // The delay runs from the first size and delivers the last, so 610 arrives at 24 ms and 600
  // never does.
  timers.advance(23);
  EXPECT_TRUE(got.empty());
  timers.advance(1);
  EXPECT_EQ(got, std::vector<double>({610}));
}
