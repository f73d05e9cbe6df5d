/*
 * Turns a JSON scalar into a Value, and answers nullopt for arrays, objects and non-finite
 * numbers.
 */
#include "db/value.h"

#include <cmath>

namespace tq::db {

std::optional<Value> valueFromJson(const tq::Json& json) {
  switch (json.type()) {
    // A JSON null is a value of its own: the optional is filled, while nullopt means no Value
    // could be made.
    case tq::Json::value_t::null: return Value();
    case tq::Json::value_t::string: return Value(json.get<std::string>());
    case tq::Json::value_t::boolean: return Value(json.get<bool>());
    case tq::Json::value_t::number_integer: return Value(json.get<std::int64_t>());
    case tq::Json::value_t::number_unsigned: return Value(static_cast<std::int64_t>(json.get<std::uint64_t>()));
    case tq::Json::value_t::number_float: {
      double d = json.get<double>();
      if (!std::isfinite(d)) return std::nullopt;
      return Value(d);
    }
    default: return std::nullopt;
  }
}

}  // namespace tq::db
