// The open backings as tabs: restored from storage (keyless entries dropped, tabs in memory kept
// after the stored ones), the successor of a closed active tab, and the studio loading it.
#include <gtest/gtest.h>

#include "studio/studio_tabs.h"
#include "studio_rig.h"

using namespace tq;
using namespace tq::studio;
using tq::studio::testing::StudioRig;

namespace {

// Keeps the order of the tabs, so comparing the result checks position as well as membership.
QStringList keysOf(const StudioTabs& tabs) {
  QStringList out;
  for (const StudioTab& t : tabs.tabs()) out << t.key;
  return out;
}

}  // namespace

TEST(StudioTabs, RestoresTheStoredTabsWithAKeyBeforeThoseInMemory) {
  StudioRig rig;
  (void)rig.storage->set(kStudioTabsKey, R"({"tabs":[{"key":"a","name":"A"},{"name":"no key"},{"key":"b","name":"B"},)"
                                         R"({"key":"m","name":"stale"}],"activeKey":"b"})");
  StudioTabs tabs(rig.storage.get());
  // Added before hydrate() so that "m" exists both in memory and in storage, where it is named
  // "stale", and competes with the stored activeKey "b".
  tabs.upsertActive({"m", "Memory", "opfs://Documents/backings/m.wav", std::nullopt, std::nullopt});
  tabs.hydrate();
  EXPECT_TRUE(tabs.ready());
  EXPECT_EQ(keysOf(tabs), (QStringList{"a", "b", "m"}));
  EXPECT_EQ(tabs.find("m")->name, "Memory") << "the tab in memory wins";
  EXPECT_EQ(tabs.activeKeyText(), "m");
  // A second instance on the same storage sees only what the first one wrote, with no explicit
  // save call in between.
  StudioTabs fresh(rig.storage.get());
  fresh.hydrate();
  EXPECT_EQ(keysOf(fresh), (QStringList{"a", "b", "m"})) << "every change is stored";
  EXPECT_EQ(fresh.activeKeyText(), "m");
  (void)rig.storage->set(kStudioTabsKey, "not json");
  // Text that does not parse must still end in the ready state, just with no tabs.
  StudioTabs broken(rig.storage.get());
  broken.hydrate();
  EXPECT_TRUE(broken.ready());
  EXPECT_TRUE(broken.tabs().empty());
}

TEST(StudioTabs, ClosingTheActiveTabActivatesTheOneAtItsPlaceElseTheNewLast) {
  struct Case {
    const char* active;
    const char* closed;
    bool wasActive;
    const char* next;  // "" for none
    QStringList left;
  } cases[] = {
      {"b", "b", true, "c", {"a", "c"}},   // the middle of three: the one to its right
      {"c", "c", true, "b", {"a", "b"}},   // the last: the new last
      {"a", "c", false, "", {"a", "b"}},   // an inactive one: nothing else changes
      {"a", "x", false, "", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    StudioTabs tabs(nullptr);
    for (const char* k : {"a", "b", "c"}) tabs.upsertActive({k, k, k, std::nullopt, std::nullopt});
    // The loop leaves "c" active, so the case's tab is upserted again: a known key becomes active
    // without a second entry or a change of place.
    tabs.upsertActive(*tabs.find(c.active));
    const auto closed = tabs.closeTab(c.closed);
    EXPECT_EQ(closed.wasActive, c.wasActive) << c.closed;
    // An absent successor becomes a null QString, which Qt compares equal to the empty one built
    // from "".
    EXPECT_EQ(closed.next ? closed.next->key : QString(), QString(c.next)) << c.closed;
    EXPECT_EQ(keysOf(tabs), c.left) << c.closed;
    // closeTab() has already moved the active key: closing "b" at index 1 of a, b, c puts "c" at
    // index 1 and makes it active.
    EXPECT_EQ(tabs.activeKeyText(), closed.wasActive ? QString(c.next) : QString(c.active));
  }
  StudioTabs one(nullptr);
  one.upsertActive({"a", "a", "a", std::nullopt, std::nullopt});
  EXPECT_FALSE(one.closeTab("a").next);
  EXPECT_TRUE(one.activeKey() == std::nullopt);
}

TEST(StudioTabs, TheStudioKeepsATabPerBackingAndClosingTheActiveOneLoadsItsSuccessor) {
  // Declared before the rig, whose studio is given a pointer to it, so it is destroyed after the
  // rig.
  StudioTabs tabs(nullptr);
  StudioRig rig([&](StudioDeps& d) { d.tabs = &tabs; });
  const QString a = rig.wav("a.wav", 2), b = rig.wav("b.wav", 3), c = rig.wav("c.wav", 4);
  for (const QString& uri : {a, b, c}) {
    rig.studio->loadBacking(uri, uri.section('/', -1));
    rig.settle();
  }
  // The backing's URI serves as the tab's key, and tabs stand in the order of loading.
  EXPECT_EQ(keysOf(tabs), (QStringList{a, b, c}));
  rig.studio->selectTab(b);
  rig.settle();
  EXPECT_EQ(rig.studio->backingKey(), b);
  EXPECT_EQ(tabs.activeKeyText(), b);
  rig.studio->closeTab(b);
  rig.settle();
  EXPECT_EQ(rig.studio->backingKey(), c) << "the tab to its right";
  EXPECT_TRUE(rig.alerts.empty());
  // "c" is the backing loaded at this point, so closing "a" must leave it in place.
  rig.studio->closeTab(a);
  EXPECT_EQ(rig.studio->backingKey(), c) << "an inactive tab closes alone";
  rig.studio->closeTab(c);
  EXPECT_FALSE(rig.studio->hasBacking()) << "no tab left: the studio empties";
}
