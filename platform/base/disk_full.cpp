/*
 * Recognises a full disk or an exhausted quota by searching the reason for known error texts.
 */
#include "base/disk_full.h"

#include <cerrno>
#include <cstring>

namespace tq {

bool isDiskFull(std::string_view reason) {
  for (int err : {ENOSPC, EDQUOT})
    if (reason.find(std::strerror(err)) != std::string_view::npos) return true;
  return reason.find("QuotaExceededError") != std::string_view::npos;
}

}  // namespace tq
