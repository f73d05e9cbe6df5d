/*
 * Lowers A to Z by 32 and leaves other bytes unchanged, whatever the locale.
 */
#include "shell/text.h"

namespace tq::shell {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace tq::shell
