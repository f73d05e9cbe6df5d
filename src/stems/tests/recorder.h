/*
 * Keeps published events in arrival order under a mutex, so that a test can block until enough of
 * them have come while the service publishes from another thread. Each publish wakes the waiters,
 * which then count again, and lookups return copies that can be read without the lock. The free
 * functions give a test its own folder and read or write whole files.
 */
#pragma once
// Test helpers: a sink that records host events and waits for them, and a fresh work folder.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "commands/host_call.h"

namespace tq::stems::testing_support {

struct Event {
  std::string name;
  Json payload;
};

class EventRecorder final : public commands::EventSink {
 public:
  void publish(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
    cv_.notify_all();
  }
  std::vector<Event> named(const std::string& name) {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // Waits until `count` events of that name have arrived; false on timeout.
  bool waitFor(const std::string& name, std::size_t count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // Counts from the first recorded event, not from this call, so events that came earlier
    // satisfy the wait at once.
    return cv_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (auto& e : events_) n += e.name == name;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Must be called inside a running test, whose suite and name make the path unique; leftovers of an
// earlier run are removed.
inline std::filesystem::path freshFolder(const std::string& name) {
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::path(::testing::TempDir()) / "stems-tests" /
             (std::string(info->test_suite_name()) + "." + info->name() + "." + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tq::stems::testing_support
