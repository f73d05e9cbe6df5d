#pragma once
// What travels on the host channel between the interface layer and the host: a named request with a
// JSON body (arguments are its top-level keys) or raw bytes with headers, and exactly one reply: JSON,
// raw bytes, or an error text that reaches the caller unchanged. No Qt.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/request.h"
#include "base/js_json.h"

namespace tq::appframework {

using tq::Body;
using tq::Bytes;
using tq::Headers;
using tq::Request;

class Reply {
 public:
  enum class Kind { json, bytes, error };
  static Reply json(Json value) { return Reply(Kind::json, std::move(value), {}, {}); }
  static Reply null() { return json(Json()); }
  static Reply bytes(Bytes value) { return Reply(Kind::bytes, {}, std::move(value), {}); }
  static Reply error(std::string text) { return Reply(Kind::error, {}, {}, std::move(text)); }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ != Kind::error; }
  const Json& jsonValue() const { return json_; }
  const Bytes& bytesValue() const { return bytes_; }
  const std::string& errorText() const { return error_; }

 private:
  Reply(Kind k, Json j, Bytes b, std::string e) : kind_(k), json_(std::move(j)), bytes_(std::move(b)), error_(std::move(e)) {}
  Kind kind_;
  Json json_;
  Bytes bytes_;
  std::string error_;
};

// Answers one request. Callable from any thread; the reply reaches the caller on the main thread.
// Only the first call counts.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;
  explicit Responder(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}
  void operator()(Reply reply) const {
    bool expected = false;
    if (state_->done.compare_exchange_strong(expected, true)) state_->sink(std::move(reply));
  }
  bool answered() const { return state_->done.load(); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    std::atomic<bool> done{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tq::appframework
