#pragma once
// Waiting for a condition in a GoogleTest test while Qt's events run. Qt Test's QTRY_ macros report to
// a Qt Test runner that these tests do not have: on a time-out they return from the test silently and
// it passes. These fail the test instead, saying what was awaited and, for a comparison, what was seen.
#include <QTest>
#include <gtest/gtest.h>

// Fails the test (and returns from it) unless `condition` holds within `timeoutMs`.
#define TQ_WAIT_VERIFY(condition, timeoutMs) \
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(condition); }, timeoutMs)) << "waited for " #condition

// Fails the test (and returns from it) unless `actual` equals `expected` within `timeoutMs`.
#define TQ_WAIT_EQ(actual, expected, timeoutMs)                                          \
  do {                                                                                     \
    if (!QTest::qWaitFor([&] { return (actual) == (expected); }, timeoutMs)) {            \
      ASSERT_EQ(actual, expected) << "waited " << (timeoutMs) << " ms for " #actual;     \
    }                                                                                      \
  } while (false)
