#pragma once
// JSON text as a JavaScript engine writes it (JSON.stringify): numbers in the shortest form that reads
// back to the same double (120 not 120.0, 1e-7 not 1e-07, 1e+21), keys in the order the value holds
// them, and with an indent the two-space layout of JSON.stringify(value, null, 2). Every file the
// interface layer stores, and every host answer, goes through here.

#include <nlohmann/json.hpp>
#include <string>

namespace tq {

using Json = nlohmann::ordered_json;

// Number.prototype.toString for a finite double; "NaN", "Infinity" and "-Infinity" otherwise.
std::string jsNumber(double value);

// JSON.stringify(value) (indent 0) or JSON.stringify(value, null, indent). Non-finite numbers become
// null, as in JavaScript. Strings are UTF-8; invalid bytes are written as U+FFFD.
std::string toJsJson(const Json& value, int indent = 0);
std::string toJsJson(const nlohmann::json& value, int indent = 0);

// The string as a JSON string literal, quotes included.
std::string jsQuote(std::string_view text);

}  // namespace tq
