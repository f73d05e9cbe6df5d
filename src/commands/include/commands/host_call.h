#pragma once
// One request of the interface layer to the host, its answer, and the host's events.
// A request carries a JSON body (arguments are its top-level keys) or raw bytes with headers
// (stems_write only). An answer is exactly one of: JSON, raw bytes (stems_read only), or an error text
// that reaches the page unchanged.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/request.h"
#include "base/js_json.h"

namespace tq::commands {

using tq::Body;
using tq::Bytes;
using tq::Headers;
using tq::Request;

class Answer {
 public:
  static Answer json(Json value) { return Answer(std::move(value)); }
  static Answer null() { return Answer(Json()); }
  static Answer bytes(Bytes value) { return Answer(std::move(value)); }
  static Answer failure(std::string text) { return Answer(Error{std::move(text)}); }

  bool ok() const { return !std::holds_alternative<Error>(value_); }
  bool isBytes() const { return std::holds_alternative<Bytes>(value_); }
  const Json& jsonValue() const { return std::get<Json>(value_); }
  const Bytes& bytesValue() const { return std::get<Bytes>(value_); }
  const std::string& error() const { return std::get<Error>(value_).text; }

  // The answer as the page sees it: compact JSON text of the value, or of the error string.
  std::string jsonText() const {
    if (auto* e = std::get_if<Error>(&value_)) return jsQuote(e->text);
    if (auto* j = std::get_if<Json>(&value_)) return toJsJson(*j);
    return {};
  }

 private:
  struct Error {
    std::string text;
  };
  explicit Answer(std::variant<Json, Bytes, Error> value) : value_(std::move(value)) {}
  std::variant<Json, Bytes, Error> value_;
};

// Host events reach the interface layer through this; callable from any thread, delivered on the
// main thread in the order they were sent.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void publish(std::string_view event, Json payload) = 0;
};

}  // namespace tq::commands
