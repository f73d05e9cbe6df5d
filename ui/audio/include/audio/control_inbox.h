#pragma once
// Work that runs off the control thread and answers on it: jobs run on threads of their own (the
// owner waits for them when it goes), and what they hand back runs at the control thread's next
// drain(), in the order it arrived.

#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <vector>

namespace tq::audio {

class ControlInbox {
 public:
  explicit ControlInbox(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
  ~ControlInbox() {
    for (auto& j : jobs_) j.wait();
  }
  ControlInbox(const ControlInbox&) = delete;
  ControlInbox& operator=(const ControlInbox&) = delete;

  // Control thread: runs `job` on a thread of its own.
  void run(std::function<void()> job) {
    jobs_.remove_if([](std::future<void>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    jobs_.push_back(std::async(std::launch::async, std::move(job)));
  }
  // Any thread: `fn` runs at the next drain().
  void post(std::function<void()> fn) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(fn));
    }
    if (wake_) wake_();
  }
  void drain() {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(done_);
    }
    for (auto& f : batch) f();
  }

 private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<std::function<void()>> done_;
  std::list<std::future<void>> jobs_;  // control thread
};

}  // namespace tq::audio
