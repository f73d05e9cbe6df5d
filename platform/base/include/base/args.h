#pragma once
// Reading the named arguments of a request, with the texts callers see when one does not read:
// "invalid args `frames` for command `stems_start`: invalid type: string \"0\", expected i32". The
// host's command table, the interface layer's services and the reminder job record all write them
// here, so the texts cannot drift apart.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/request.h"
#include "base/result.h"

namespace tq::args {

// How a value that did not fit is named: "null", "boolean `true`", "integer `3`", "floating point
// `1000.0`" (a whole float keeps its ".0"), "string \"x\"", "sequence", "map".
std::string describe(const Json& v);
std::string describe(const nlohmann::json& v);
// "invalid type: <described value>, expected <expected>"
std::string invalidType(const Json& v, std::string_view expected);
std::string invalidType(const nlohmann::json& v, std::string_view expected);
// "invalid value: <described value>, expected <expected>"
std::string invalidValue(const Json& v, std::string_view expected);
std::string invalidValue(const nlohmann::json& v, std::string_view expected);

std::string wrap(std::string_view key, std::string_view command, std::string_view reason);

// The argument `key` of a JSON body; `command` names the request in the texts.
Result<const Json*> value(const Request& r, const std::string& key, std::string_view command);
Result<std::string> text(const Request& r, const std::string& key, std::string_view command);
Result<bool> boolean(const Request& r, const std::string& key, std::string_view command);
Result<std::int32_t> i32(const Request& r, const std::string& key, std::string_view command);
Result<std::uint64_t> u64(const Request& r, const std::string& key, std::string_view command);

// An optional key: absent or null gives nothing.
const Json* optional(const Request& r, const std::string& key);

}  // namespace tq::args
