#pragma once
// The one road from the interface layer to the host: invoke(name, body, headers) answers JSON, raw
// bytes or an error text, always asynchronously, on the main thread. Requests are dispatched in the
// order they arrived and their answers come back in that order, except where the work itself waits:
// the notification worker commands and service operations that wait on the user (a file dialog)
// answer when they end. Host events reach listeners on the main thread in the order sent. A reply
// never runs inside the invoke call that asked for it.

#include <QObject>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "appframework/access.h"
#include "appframework/channel_types.h"
#include "base/result.h"

namespace tq::appframework {

class App;

class HostChannel : public QObject {
  Q_OBJECT
 public:
  using ListenerId = std::uint64_t;
  HostChannel(App& app, Caller caller, QObject* parent = nullptr);

  void invoke(std::string name, Body body, Headers headers, std::function<void(Reply)> done);

  // co_await channel.call("plan_take_pending") in a coroutine resumed on the main thread.
  struct Awaiter {
    HostChannel* channel;
    Request request;
    std::optional<Reply> reply;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      channel->invoke(std::move(request.name), std::move(request.body), std::move(request.headers),
                      [this, handle](Reply r) {
                        reply = std::move(r);
                        handle.resume();
                      });
    }
    Reply await_resume() { return std::move(*reply); }
  };
  Awaiter call(std::string name, Body body = Json::object(), Headers headers = {}) {
    return Awaiter{this, Request{std::move(name), std::move(body), std::move(headers)}, std::nullopt};
  }

  // Listening is itself a service operation ("plugin:event|listen") and passes the access list.
  Result<ListenerId> listen(const std::string& event, std::function<void(const Json&)> listener);
  void unlisten(ListenerId id);

  // From App::emit, any thread.
  void deliver(std::string event, Json payload);

  const Caller& caller() const { return caller_; }

 private:
  void pump();
  struct Pending {
    Request request;
    std::function<void(Reply)> done;
  };
  App& app_;
  Caller caller_;
  std::deque<Pending> queue_;
  bool pumpScheduled_ = false;
  ListenerId nextId_ = 1;
  std::map<ListenerId, std::pair<std::string, std::function<void(const Json&)>>> listeners_;
};

}  // namespace tq::appframework
