#pragma once
// Small text helpers of the shell; UTF-8 itself is base/utf8.h.
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace tq::shell {

// ASCII lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);

}  // namespace tq::shell
