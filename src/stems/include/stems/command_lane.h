#pragma once
// One worker thread that runs command bodies one at a time, in the order they were posted, so a
// command table can keep large stems_read/stems_write bodies off the main thread while their answers
// still come back in arrival order. `done` runs on the worker; the table hands the answer to its own
// thread from there. Posting is callable from any thread; the destructor runs what was posted, then
// joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "commands/host_call.h"

namespace tq::stems {

class CommandLane {
 public:
  CommandLane();
  ~CommandLane();
  CommandLane(const CommandLane&) = delete;
  CommandLane& operator=(const CommandLane&) = delete;

  void post(std::function<commands::Answer()> body, std::function<void(commands::Answer)> done);

 private:
  struct Item {
    std::function<commands::Answer()> body;
    std::function<void(commands::Answer)> done;
  };
  void run();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tq::stems
