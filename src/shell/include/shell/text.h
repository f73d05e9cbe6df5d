#pragma once
// Small text helpers of the shell: lossy UTF-8 (invalid bytes as U+FFFD) and validity.
#include <string>
#include <string_view>

namespace tq::shell {

bool isValidUtf8(std::string_view s);
std::string lossyUtf8(std::string_view s);
// ASCII lower case; other bytes unchanged.
std::string asciiLower(std::string_view s);

}  // namespace tq::shell
