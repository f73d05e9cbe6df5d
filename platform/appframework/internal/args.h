/*
 * Looks keys up at the top level of a request's JSON body. text builds on value, and both phrase a
 * failure with wrap; optional reports no error and gives nullptr instead. The pointers handed out
 * point into the request, so it must outlive them.
 */
#pragma once
// Reading the named arguments of a service operation, with the texts the page sees.

#include <optional>
#include <string>

#include "appframework/channel_types.h"
#include "base/result.h"

namespace tq::appframework::args {

inline std::string wrap(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// A key that is present but null succeeds here, so text then fails on it with "invalid type: null,
// expected a string", while optional counts null as absent.
inline Result<const Json*> value(const Request& r, const std::string& key, const std::string& command) {
  if (std::holds_alternative<Bytes>(r.body))
    return fail(wrap(key, command, "command " + command + " expected a value for key " + key +
                                       " but the IPC call used a bytes payload"));
  const Json& body = std::get<Json>(r.body);
  if (!body.is_object() || !body.contains(key)) return fail(wrap(key, command, "command " + command + " missing required key " + key));
  return &body[key];
}

inline Result<std::string> text(const Request& r, const std::string& key, const std::string& command) {
  auto v = value(r, key, command);
  if (!v) return fail(v.reason());
  if (!(*v)->is_string()) return fail(wrap(key, command, "invalid type: " + std::string((*v)->type_name()) + ", expected a string"));
  return (*v)->get<std::string>();
}

// An optional key: absent or null gives nothing.
inline const Json* optional(const Request& r, const std::string& key) {
  // A bytes body holds no named keys, so every optional argument counts as absent.
  if (!std::holds_alternative<Json>(r.body)) return nullptr;
  const Json& body = std::get<Json>(r.body);
  if (!body.is_object() || !body.contains(key) || body[key].is_null()) return nullptr;
  return &body[key];
}

}  // namespace tq::appframework::args
