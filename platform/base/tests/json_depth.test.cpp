#include "base/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace tq {
namespace {

std::string nested(std::size_t levels, char open, char close) {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(JsonDepth, CountsListsAndObjectsOnTheRawTextAndNotInsideStrings) {
  EXPECT_FALSE(jsonNestsDeeperThan(nested(kMaxJsonNesting, '[', ']')));
  EXPECT_TRUE(jsonNestsDeeperThan(nested(kMaxJsonNesting + 1, '[', ']')));
  EXPECT_TRUE(jsonNestsDeeperThan(R"({"a":{"b":[{}]}})", 3));
  EXPECT_FALSE(jsonNestsDeeperThan(R"({"a":{"b":[1]}})", 3));
  // Brackets in strings, escaped quotes included, are text.
  EXPECT_FALSE(jsonNestsDeeperThan(R"(["[[[[", "\"[[[[", {"k{{{{": 1}])", 2));
  // Closers without openers do not lower the count below zero.
  EXPECT_TRUE(jsonNestsDeeperThan("]]]][[", 1));
  EXPECT_TRUE(jsonNestsDeeperThan(std::string(100'000, '['), kMaxJsonNesting)) << "unclosed";
}

}  // namespace
}  // namespace tq
