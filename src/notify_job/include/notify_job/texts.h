#pragma once
// The three texts a reminder travels as: the task text the scheduler registers, the toast text the
// notifier shows, and the activation text a toast hands back on a new start. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "notify_job/job.h"

namespace tq::notify {

inline constexpr std::string_view kActivationPrefix = "tarvello-notification://open/";
inline constexpr std::string_view kTaskNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";

struct Activation {
  std::string id;
  std::uint64_t stamp = 0;
  std::string action;
  bool operator==(const Activation&) const = default;
};

std::string xmlEscape(std::string_view text);
std::string activationUri(std::string_view id, std::uint64_t stamp, std::string_view action);
std::optional<Activation> parseActivationUri(std::string_view text);

Result<std::string> taskXml(const NotificationJob& job, std::string_view executablePath, std::string_view owner);
Result<std::string> toastXml(const NotificationJob& job, std::uint64_t stamp);

// The toast's tag in the notification history, per identifier ("0".."8", "11"); empty when unknown.
std::string toastTag(std::string_view id);
inline constexpr std::string_view kToastGroup = "practice";

}  // namespace tq::notify
