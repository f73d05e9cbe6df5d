/*
 * Puts time, timers and events under the test's control. JournalFixture opens the storage file
 * inside the test database's folder. Timers hands out ManualTimer objects that wait for fire() or
 * fireAll() instead of real time, and Events keeps what its fn() callback receives, in order.
 */
#pragma once
// What the journal's tests share: a real database on a fake clock, key-value storage in its folder,
// timers the test fires by hand, and the analytics events sent.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "db_testing/test_database.h"
#include "foundation/timers.h"
#include "journal/activity.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"

namespace tq::journal::test {

inline void ensureApp() { test_support::qtApp(); }

// A timer the test fires; records what was asked of it.
class ManualTimer final : public foundation::OneShotTimer {
 public:
  // Held by shared pointer in the factory and in its timers, so the list lasts until the last
  // timer has removed itself.
  struct Shared {
    std::vector<ManualTimer*> live;
  };
  explicit ManualTimer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { shared_->live.push_back(this); }
  ~ManualTimer() override { std::erase(shared_->live, this); }
  void start(int delayMs, std::function<void()> callback) override {
    delay = delayMs;
    callback_ = std::move(callback);
  }
  void cancel() override { callback_ = nullptr; }
  bool active() const override { return static_cast<bool>(callback_); }
  void fire() {
    // Taken out before it runs, so a callback may start this timer again without losing the new
    // one.
    auto cb = std::move(callback_);
    callback_ = nullptr;
    if (cb) cb();
  }
  int delay = 0;

 private:
  std::shared_ptr<Shared> shared_;
  std::function<void()> callback_;
};

struct Timers {
  std::shared_ptr<ManualTimer::Shared> shared = std::make_shared<ManualTimer::Shared>();
  std::function<std::unique_ptr<foundation::OneShotTimer>()> factory() {
    return [s = shared] { return std::make_unique<ManualTimer>(s); };
  }
  void fireAll() {
    auto live = shared->live;
    for (auto* t : live)
      if (t->active()) t->fire();
  }
};

struct Events {
  std::vector<std::pair<std::string, tq::Json>> sent;
  TrackFn fn() {
    // Captures this: the Events object must stay in place as long as the callback is in use.
    return [this](const std::string& e, const tq::Json& p) { sent.emplace_back(e, p); };
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& [e, p] : sent) n += e == name;
    return n;
  }
  // Searches from the newest; null when none was sent, and the pointer holds only until sent
  // changes.
  const tq::Json* last(const std::string& name) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  }
};

struct JournalFixture : ::testing::Test {
  JournalFixture() : tdb("journal") {
    ensureApp();
    storage = webview::KeyValueStore::open(tdb.dir / "storage.json").value();
  }
  // Declared first, so it outlives the storage whose file lies in its folder.
  db::testing::TestDatabase tdb;
  std::unique_ptr<webview::KeyValueStore> storage;
  Events events;
  Timers timers;
  test_support::FakeClock& clock() { return tdb.clock; }
  std::int64_t now() const { return tdb.clock.nowMs(); }
};

inline constexpr std::int64_t MIN = 60'000;

}  // namespace tq::journal::test
