/*
 * Feeds a mutex-guarded queue to one worker thread, which takes an item under the lock and runs it
 * with the lock released, so posting does not wait for a body.
 */
#include "stems/command_lane.h"

namespace tq::stems {

// worker_ is the last member, so the queue and its lock exist before run() starts.
CommandLane::CommandLane() : worker_([this] { run(); }) {}

CommandLane::~CommandLane() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

void CommandLane::post(std::function<commands::Answer()> body, std::function<void(commands::Answer)> done) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back({std::move(body), std::move(done)});
  }
  cv_.notify_one();
}

void CommandLane::run() {
  while (true) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !items_.empty(); });
      if (items_.empty()) return;
      item = std::move(items_.front());
      items_.pop_front();
    }
    commands::Answer answer = commands::Answer::null();
    try {
      answer = item.body();
    } catch (const std::exception& e) {
      answer = commands::Answer::failure(e.what());
    }
    if (item.done) item.done(std::move(answer));
  }
}

}  // namespace tq::stems
