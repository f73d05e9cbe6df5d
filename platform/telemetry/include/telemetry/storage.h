#pragma once
// The plain-text key-value storage the telemetry clients keep their choices and milestones in.

#include <optional>
#include <string>

#include "base/result.h"

namespace tq::telemetry {

class TextStorage {
 public:
  virtual ~TextStorage() = default;
  virtual Result<std::optional<std::string>> get(const std::string& key) = 0;
  virtual Status set(const std::string& key, const std::string& value) = 0;
};

}  // namespace tq::telemetry
