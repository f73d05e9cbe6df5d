/*
 * Checks the two matchers and the access decision built on them. The matchers run through a table
 * of patterns; the access test builds one list of allowed, denied and scoped entries and asks it
 * about callers that differ in window, origin and address.
 */
#include <gtest/gtest.h>

#include "appframework/access.h"

namespace tq::appframework {
namespace {

TEST(Globs, LabelsUrlsAndPaths) {
  struct Case {
    bool path;
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {false, "main", "main", true},        {false, "main", "mainx", false},       {false, "ma*", "main", true},
      {false, "m?in", "main", true},        {false, "https://*", "https://a/b/c", true},
      {false, "mailto:*", "MAILTO:x", false}, {true, "/m/**", "/m/a/b/c", true},   {true, "/m/**", "/m", false},
      {true, "/m/*", "/m/a", true},         {true, "/m/*", "/m/a/b", false},       {true, "/m", "/m", true},
      {true, "/m/**/x.txt", "/m/a/b/x.txt", true}, {true, "/m/?", "/m//", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.path ? pathGlobMatch(c.pattern, c.text) : globMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(AccessCheck, DeniedFirstThenMatchingEntriesInOrder) {
  AccessList list;
  AccessEntry a;
  a.windows = {"main"};
  AccessEntry scoped = a;
  scoped.scope = 7;
  AccessEntry remote;
  remote.context = Origin::remote;
  remote.remoteUrlPattern = "https://trusted.example/*";
  remote.windows = {"*"};
  list.allowed["plugin:x|a"] = {a, scoped};
  list.allowed["plugin:x|b"] = {a};
  list.allowed["plugin:x|r"] = {remote};
  list.denied["plugin:x|b"] = {a};
  list.commandScopes[7].allow = {Json{{"url", "x:*"}}};
  const Caller local{"main", "main", Origin::local, {}};
  auto granted = checkAccess(list, "plugin:x|a", local);
  ASSERT_TRUE(granted);
  // Both entries name the window main, so both are returned, but only the second carries a scope
  // (7); the grant therefore has one set.
  EXPECT_EQ(granted->size(), 2u);
  EXPECT_EQ(grantFor(list, "x", *granted).sets.size(), 1u);
  EXPECT_FALSE(checkAccess(list, "plugin:x|b", local)) << "denied wins";
  EXPECT_FALSE(checkAccess(list, "plugin:x|a", {"other", "other", Origin::local, {}}));
  // The "*" window pattern fits this caller too; it is refused because the entry is for remote
  // origins.
  EXPECT_FALSE(checkAccess(list, "plugin:x|r", local));
  EXPECT_TRUE(checkAccess(list, "plugin:x|r", {"w", "w", Origin::remote, "https://trusted.example/p"}));
  EXPECT_FALSE(checkAccess(list, "plugin:x|r", {"w", "w", Origin::remote, "https://evil.example/p"}));
}

}  // namespace
}  // namespace tq::appframework
