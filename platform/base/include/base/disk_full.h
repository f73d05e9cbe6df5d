#pragma once
// Telling a full disk from other failures: the file layers pass the system's own words on (strerror),
// and the database names it "QuotaExceededError". Callers say it to people in plain words instead.

#include <string_view>

namespace tq {

bool isDiskFull(std::string_view reason);

// The words every screen uses for it.
inline constexpr const char* DISK_FULL_TEXT = "the disk is full";

}  // namespace tq
