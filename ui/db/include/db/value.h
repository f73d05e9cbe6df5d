#pragma once
// What crosses the adapter: a bound value (NULL, integer, real or text) and a row read back. Rows
// are ordered JSON objects keyed by column name, so their column order survives into backups and
// their numbers print as a JavaScript engine prints them.

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/js_json.h"

namespace tq::db {

using Row = tq::Json;
using Rows = std::vector<Row>;
using Bytes = std::vector<std::uint8_t>;

class Value {
 public:
  using Storage = std::variant<std::monostate, std::int64_t, double, std::string>;

  Value() = default;
  Value(std::nullptr_t) {}                                      // NOLINT
  Value(std::nullopt_t) {}                                      // NOLINT
  Value(int v) : v_(static_cast<std::int64_t>(v)) {}            // NOLINT
  Value(long v) : v_(static_cast<std::int64_t>(v)) {}           // NOLINT
  Value(long long v) : v_(static_cast<std::int64_t>(v)) {}      // NOLINT
  Value(double v) : v_(v) {}                                    // NOLINT
  Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}   // NOLINT
  Value(const std::string& v) : v_(std::in_place_index<3>, v) {}          // NOLINT
  Value(std::string&& v) : v_(std::in_place_index<3>, std::move(v)) {}   // NOLINT
  Value(const char* v) : v_(std::in_place_index<3>, v) {}      // NOLINT
  Value(const QString& v) : v_(v.toStdString()) {}              // NOLINT
  template <class T>
  Value(const std::optional<T>& v) {  // NOLINT
    if (v) *this = Value(*v);
  }

  bool isNull() const { return v_.index() == 0; }
  const Storage& storage() const { return v_; }
  bool operator==(const Value& other) const { return v_ == other.v_; }

 private:
  Storage v_;
};

using Params = std::vector<Value>;

// A JSON value as a column value: null, text, finite number, true/false as 1/0. Objects, lists and
// non-finite numbers cannot be stored: nullopt.
std::optional<Value> valueFromJson(const tq::Json& json);

// Errors of the engine and of calls made before the database is open. Callers that fail in
// ordinary use catch them and answer a result.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tq::db
