#pragma once
// One named request as it travels from the interface layer to the host: a JSON body (arguments are
// its top-level keys) or raw bytes with headers (the stems upload). The host channel carries it and
// the command table reads it, so both sides share this one type.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/js_json.h"

namespace tq {

using Bytes = std::vector<std::uint8_t>;

// Header names match without regard to ASCII letter case, as HTTP header names do.
class Headers {
 public:
  Headers() = default;
  Headers(std::initializer_list<std::pair<std::string, std::string>> items) : items_(items) {}
  void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  const std::string* find(std::string_view name) const {
    for (const auto& [key, value] : items_) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) { return lower(a) == lower(b); }))
        return &value;
    }
    return nullptr;
  }
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

 private:
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
  std::vector<std::pair<std::string, std::string>> items_;
};

using Body = std::variant<Json, Bytes>;

struct Request {
  std::string name;
  Body body = Json::object();
  Headers headers;
};

}  // namespace tq
