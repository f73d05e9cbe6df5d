#pragma once
// The host as the stems client needs it: a named command with a JSON body, or raw bytes with headers
// (the upload), answered later with JSON, bytes or an error text; and host events by name. The real
// one is the page's host channel. Main thread: answers and events arrive there, never inside the call.

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "appframework/channel_types.h"
#include "base/result.h"

namespace tq::appframework {
class HostChannel;
}

namespace tq::stemsplit {

using appframework::Reply;

class StemsHost {
 public:
  using ListenerId = std::uint64_t;
  virtual ~StemsHost() = default;
  virtual void invoke(std::string name, Body body, Headers headers, std::function<void(Reply)> done) = 0;
  virtual Result<ListenerId> listen(const std::string& event, std::function<void(const Json&)> listener) = 0;
  virtual void unlisten(ListenerId id) = 0;
};

std::unique_ptr<StemsHost> channelStemsHost(appframework::HostChannel& channel);

// `co_await hostCall(host, "stems_env")` in a coroutine resumed on the main thread. The awaiter
// only points at its request and reply: the compiler may copy an awaiter, and an upload piece is
// megabytes.
struct HostCall {
  struct State {
    StemsHost& host;
    std::string name;
    Body body;
    Headers headers;
    std::optional<Reply> reply;
  };
  std::shared_ptr<State> state;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    auto s = state;
    s->host.invoke(std::move(s->name), std::move(s->body), std::move(s->headers), [s, handle](Reply r) {
      s->reply = std::move(r);
      handle.resume();
    });
  }
  Reply await_resume() { return std::move(*state->reply); }
};

inline HostCall hostCall(StemsHost& host, std::string name, Body body = Json::object(), Headers headers = {}) {
  return HostCall{std::make_shared<HostCall::State>(HostCall::State{host, std::move(name), std::move(body), std::move(headers), std::nullopt})};
}

// One outcome that a host event or a failed command settles, awaited once by one coroutine through
// `co_await settled(outcome)`. The awaiter only points at the shared outcome, so a copy of it that
// the compiler makes still sees the settle.
template <class T>
class Settle {
 public:
  void settle(T value) {
    if (value_) return;
    value_.emplace(std::move(value));
    if (auto h = std::exchange(waiter_, nullptr)) h.resume();
  }

  struct Awaiter {
    std::shared_ptr<Settle> outcome;
    bool await_ready() const noexcept { return outcome->value_.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { outcome->waiter_ = handle; }
    T await_resume() { return std::move(*outcome->value_); }
  };

 private:
  std::optional<T> value_;
  std::coroutine_handle<> waiter_;
};

template <class T>
typename Settle<T>::Awaiter settled(std::shared_ptr<Settle<T>> outcome) {
  return {std::move(outcome)};
}

}  // namespace tq::stemsplit
