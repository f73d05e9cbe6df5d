#pragma once
// A notification host the test answers by hand: calls wait until the test replies to them.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "journal/notification_client.h"

namespace tq::journal::test {

class FakeHost final : public NotificationHost {
 public:
  struct Call {
    std::string command;
    tq::Json args;
    Done done;
  };
  void call(const std::string& command, tq::Json args, Done done) override {
    log.push_back(command);
    pending.push_back({command, std::move(args), std::move(done)});
    if (autoAnswer) answerAll();
  }
  tq::Status listen(const std::string& event, std::function<void()> listener) override {
    if (failListen) return tq::fail("listen refused");
    listeners.emplace_back(event, std::move(listener));
    return {};
  }
  // Answers the oldest pending call.
  void reply(tq::Result<tq::Json> r) {
    Call c = std::move(pending.front());
    pending.pop_front();
    c.done(std::move(r));
  }
  // Answers every pending call (and those they cause) with `answer`.
  void answerAll() {
    if (answering) return;
    answering = true;
    while (!pending.empty()) {
      Call c = std::move(pending.front());
      pending.pop_front();
      c.done(answer(c.command, c.args));
    }
    answering = false;
  }
  void raise(const std::string& event) {
    for (auto& [e, l] : listeners)
      if (e == event) l();
  }
  std::function<tq::Result<tq::Json>(const std::string&, const tq::Json&)> answer = [](const std::string&, const tq::Json&) {
    return tq::Result<tq::Json>(tq::Json());
  };
  bool autoAnswer = false;
  bool answering = false;
  bool failListen = false;
  std::vector<std::string> log;
  std::deque<Call> pending;
  std::vector<std::pair<std::string, std::function<void()>>> listeners;
};

}  // namespace tq::journal::test
