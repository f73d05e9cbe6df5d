/*
 * Decides whether a part of the demo data is to be seeded, and lets callers wait until no seeding
 * is in flight. Each DemoSeedHold counts as one seeding for as long as it lives.
 */
#include "tour/demo_seeding.h"

#include <utility>

#include "tour/demo_content.h"
#include "webview/key_value_store.h"

namespace tq::tour {

bool decideDemoSeed(webview::KeyValueStore& storage, const char* partKey, bool rowExists) {
  bool before = false;
  // Both marks are read before partKey is written, or the part would look already seeded on its
  // first run.
  for (const char* key : {partKey, K_DEMO_SEEDED})
    before = before || storage.get(QString::fromLatin1(key)) == QStringLiteral("1");
  (void)storage.set(QString::fromLatin1(partKey), QStringLiteral("1"));
  return shouldSeedDemoPart(before, rowExists);
}

DemoSeedHold::DemoSeedHold(DemoSeedsInFlight& seeds) : seeds_(seeds) { ++seeds_.count_; }
DemoSeedHold::~DemoSeedHold() { seeds_.release(); }

void DemoSeedsInFlight::whenSettled(std::function<void()> then) {
  if (count_ == 0) return then();
  waiting_.push_back(std::move(then));
}

void DemoSeedsInFlight::release() {
  if (--count_ > 0) return;
  // A waiter may start a seeding of its own; it waits for that one in the next round.
  while (count_ == 0 && !waiting_.empty()) {
    // Taken out of the list before the call, because the waiter may add another.
    auto then = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    then();
  }
}

DemoSeedsInFlight& demoSeedsInFlight() {
  static DemoSeedsInFlight seeds;
  return seeds;
}

}  // namespace tq::tour
