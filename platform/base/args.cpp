/*
 * Each typed reader first calls value, which finds the key in the JSON body, then checks the JSON
 * type and copies the value out; a mismatch becomes a reason text. describeAny names the offending
 * value, mismatch builds the sentence around it, and wrap puts the key and command in front. The
 * reasons from value are already wrapped, so its callers pass them on unchanged; wrapping again
 * would double the prefix. optional stands apart and answers with a null pointer instead of a
 * reason.
 */
#include "base/args.h"

#include <limits>
#include <type_traits>

namespace tq::args {
namespace {

template <class J>
std::string describeAny(const J& v) {
  switch (v.type()) {
    case J::value_t::null: return "null";
    case J::value_t::boolean: return std::string("boolean `") + (v.template get<bool>() ? "true" : "false") + "`";
    case J::value_t::number_integer: return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
    case J::value_t::number_unsigned: return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
    case J::value_t::number_float: {
      std::string n = jsNumber(v.template get<double>());
      // jsNumber writes a whole double without a fraction, so 1000.0 arrives as `1000` and would
      // read like an integer; the suffix restores `1000.0`, while `0.5` and `1e+21` stay as they
      // are.
      if (n.find_first_of(".eEN") == std::string::npos) n += ".0";
      return "floating point `" + n + "`";
    }
    case J::value_t::string: return "string " + jsQuote(v.template get_ref<const std::string&>());
    case J::value_t::array: return "sequence";
    case J::value_t::object: return "map";
    default: return "value";
  }
}

template <class J>
std::string mismatch(std::string_view what, const J& v, std::string_view expected) {
  return std::string(what) + ": " + describeAny(v) + ", expected " + std::string(expected);
}

// A wrong kind gives "invalid type", an integer outside T gives "invalid value". Read as i32,
// 2147483648 exceeds 2147483647 and is an invalid value, while 1.0 is a float and so an invalid
// type although it is whole.
template <class T>
Result<T> integer(const Request& r, const std::string& key, std::string_view command, std::string_view expected) {
  auto v = value(r, key, command);
  if (!v) return fail(v.reason());
  const Json& j = **v;
  const auto valueError = [&] { return fail(wrap(key, command, invalidValue(j, expected))); };
  // Unsigned goes first because is_number_integer is also true for unsigned values, and one above
  // the int64 maximum would turn negative when read as int64.
  if (j.is_number_unsigned()) {
    const auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return valueError();
    return static_cast<T>(u);
  }
  if (j.is_number_integer()) {
    const auto s = j.get<std::int64_t>();
    // For u64 the sign test is enough: -1 is refused, and any int64 from 0 up fits.
    if constexpr (std::is_unsigned_v<T>) {
      if (s < 0) return valueError();
    } else {
      if (s < std::numeric_limits<T>::min() || s > std::numeric_limits<T>::max()) return valueError();
    }
    return static_cast<T>(s);
  }
  return fail(wrap(key, command, invalidType(j, expected)));
}

}  // namespace

std::string describe(const Json& v) { return describeAny(v); }
std::string describe(const nlohmann::json& v) { return describeAny(v); }

std::string invalidType(const Json& v, std::string_view expected) { return mismatch("invalid type", v, expected); }
std::string invalidType(const nlohmann::json& v, std::string_view expected) { return mismatch("invalid type", v, expected); }
std::string invalidValue(const Json& v, std::string_view expected) { return mismatch("invalid value", v, expected); }
std::string invalidValue(const nlohmann::json& v, std::string_view expected) { return mismatch("invalid value", v, expected); }

std::string wrap(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// The pointer leads into r.body, so the request must outlive it. A key that holds null counts as
// present here; the typed readers then refuse it as an invalid type.
Result<const Json*> value(const Request& r, const std::string& key, std::string_view command) {
  const std::string name(command);
  if (std::holds_alternative<Bytes>(r.body))
    return fail(wrap(key, command, "command " + name + " expected a value for key " + key +
                                       " but the IPC call used a bytes payload"));
  const Json& body = std::get<Json>(r.body);
  // The contains test must come before the lookup below, since operator[] on a const object
  // requires the key to exist.
  if (!body.is_object() || !body.contains(key)) return fail(wrap(key, command, "command " + name + " missing required key " + key));
  return &body[key];
}

Result<std::string> text(const Request& r, const std::string& key, std::string_view command) {
  auto v = value(r, key, command);
  if (!v) return fail(v.reason());
  if (!(*v)->is_string()) return fail(wrap(key, command, invalidType(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<bool> boolean(const Request& r, const std::string& key, std::string_view command) {
  auto v = value(r, key, command);
  if (!v) return fail(v.reason());
  if (!(*v)->is_boolean()) return fail(wrap(key, command, invalidType(**v, "a boolean")));
  return (*v)->get<bool>();
}

Result<std::int32_t> i32(const Request& r, const std::string& key, std::string_view command) {
  return integer<std::int32_t>(r, key, command, "i32");
}

Result<std::uint64_t> u64(const Request& r, const std::string& key, std::string_view command) {
  return integer<std::uint64_t>(r, key, command, "u64");
}

// A bytes body, or JSON that is not an object, also gives null, so the caller cannot tell these
// from an absent key.
const Json* optional(const Request& r, const std::string& key) {
  if (!std::holds_alternative<Json>(r.body)) return nullptr;
  const Json& body = std::get<Json>(r.body);
  if (!body.is_object() || !body.contains(key) || body[key].is_null()) return nullptr;
  return &body[key];
}

}  // namespace tq::args
