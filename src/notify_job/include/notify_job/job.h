#pragma once
// The reminder job: its record, its two JSON forms (object and array), the compact form it is written
// in, and the checks every job passes before it is stored, scheduled, listed, shown or answered.
// Pure functions of their input; callable from any thread. Length limits count UTF-8 bytes.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/js_json.h"
#include "base/result.h"

namespace tq::notify {

// The known identifiers, in the order listings and collections walk them.
inline constexpr std::array<std::string_view, 10> kNotificationIds = {
    "tq-reminder-daily", "tq-reminder-1", "tq-reminder-2", "tq-reminder-3", "tq-reminder-4",
    "tq-reminder-5",     "tq-reminder-6", "tq-reminder-7", "tq-plan-block", "tq-feedback-nudge"};

inline constexpr std::string_view kPlanBlockId = "tq-plan-block";
inline constexpr std::string_view kPlanNext = "tq-plan-next";
inline constexpr std::string_view kPlanExtend = "tq-plan-extend";

struct NotificationAction {
  std::string id;
  std::string title;
  bool operator==(const NotificationAction&) const = default;
};

struct DateTrigger {
  std::string start;  // UTC form
  std::uint64_t at = 0;
  bool operator==(const DateTrigger&) const = default;
};
struct DailyTrigger {
  std::string start;  // local form
  bool operator==(const DailyTrigger&) const = default;
};
struct WeeklyTrigger {
  std::string start;  // local form
  std::uint8_t weekday = 0;  // 1 = Sunday .. 7 = Saturday
  bool operator==(const WeeklyTrigger&) const = default;
};
using NotificationTrigger = std::variant<DateTrigger, DailyTrigger, WeeklyTrigger>;

struct NotificationJob {
  std::string id;
  std::string title;
  std::string body;
  bool silent = false;
  nlohmann::json data;  // keys kept sorted, as they are written
  std::vector<NotificationAction> actions;
  NotificationTrigger trigger;
  bool operator==(const NotificationJob&) const = default;
};

// Reads a job from a JSON value already parsed (a command argument, the copy in a delivery record).
Result<NotificationJob> readJob(const Json& value);
Result<NotificationJob> readJob(const nlohmann::json& value);
// Reads a job file's text: one JSON value, only JSON white space after it, no key twice in an object.
Result<NotificationJob> readJobText(std::string_view text);

// The job as a JSON value with its keys in writing order, and its compact text.
Json jobToJson(const NotificationJob& job);
std::string writeJob(const NotificationJob& job);

Status validateJob(const NotificationJob& job);
Status validateNotificationId(std::string_view id);
Status checkOwner(std::string_view owner);
bool isKnownId(std::string_view id);
bool isLocalStart(std::string_view text);
bool isUtcStart(std::string_view text);

// How deep objects and arrays may nest in any JSON text read from the folder, the outermost value
// being the first level: deeper text is refused before any value is built from it.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses one JSON value: nothing after it but spaces, tabs, line feeds and carriage returns, and no
// deeper nesting than kMaxJsonDepth.
Result<nlohmann::json> parseJson(std::string_view text);

// parseJson, also refusing a key that occurs twice in one object.
Result<nlohmann::json> parseStrictJson(std::string_view text);

}  // namespace tq::notify
