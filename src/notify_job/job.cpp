/*
 * Turns JSON text into a notification job, checks a job against fixed limits and writes it back as
 * JSON. readJobText goes through parseStrictJson to readJob, which picks the object or the array
 * reader by the value's type; both share the small readers for strings, actions and triggers.
 * Reading settles shape and types, while validateJob settles which values are allowed, so a job
 * that reads well still has to be validated. Failures travel up as a reason in Result or Status,
 * and the first one found ends the work. Calls share no mutable state.
 */
#include "notify_job/job.h"

#include <algorithm>
#include <limits>
#include <set>

#include "base/args.h"
#include "base/json_depth.h"

namespace tq::notify {
namespace {

using J = nlohmann::json;

Failure invalidType(const J& v, const std::string& expected) {
  return fail(args::invalidType(v, expected));
}
Failure missing(const char* key) { return fail(std::string("missing field `") + key + "`"); }

Result<std::string> text(const J& v) {
  if (!v.is_string()) return invalidType(v, "a string");
  return v.get<std::string>();
}

// An integer in [0, max]; fractions, exponents and negative numbers are refused.
Result<std::uint64_t> unsignedInt(const J& v, std::uint64_t max, const char* expected) {
  // The JSON parser stores a non-negative integer literal as unsigned, and is_number_integer is
  // true for unsigned values too. This test therefore comes first, or 18446744073709551615 would
  // be fetched as a signed number that cannot hold it.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) return fail(args::invalidValue(v, expected));
    return n;
  }
  // Negative literals arrive here, as do signed values built in code. A literal such as 1e3 is
  // held as floating point and falls through to the type error.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast, because -1 cast to 64 unsigned bits is
    // 18446744073709551615, which would pass the widest limit.
    if (n < 0 || static_cast<std::uint64_t>(n) > max)
      return fail(args::invalidValue(v, expected));
    return static_cast<std::uint64_t>(n);
  }
  return invalidType(v, expected);
}

// A null pointer means the key is absent. A key holding JSON null gives a pointer to that null
// value, so callers can tell the two apart. The pointer refers into obj and must not outlive it.
const J* member(const J& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Accepts an object, whose extra keys are ignored, or an array of exactly two strings with the id
// first. In the object form both keys are looked up before either type is checked, so a missing
// title is reported ahead of an id that is not a string.
Result<NotificationAction> readAction(const J& v) {
  if (v.is_object()) {
    const J* id = member(v, "id");
    if (!id) return missing("id");
    const J* title = member(v, "title");
    if (!title) return missing("title");
    auto i = text(*id);
    if (!i) return fail(i.reason());
    auto t = text(*title);
    if (!t) return fail(t.reason());
    return NotificationAction{*i, *t};
  }
  if (v.is_array()) {
    if (v.size() != 2)
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct NotificationAction with 2 elements");
    auto i = text(v[0]);
    if (!i) return fail(i.reason());
    auto t = text(v[1]);
    if (!t) return fail(t.reason());
    return NotificationAction{*i, *t};
  }
  return invalidType(v, "struct NotificationAction");
}

Result<std::vector<NotificationAction>> readActions(const J& v) {
  if (!v.is_array()) return invalidType(v, "a sequence");
  std::vector<NotificationAction> out;
  for (const auto& item : v) {
    // One bad item fails the whole list; an empty array gives an empty vector.
    auto a = readAction(item);
    if (!a) return fail(a.reason());
    out.push_back(std::move(*a));
  }
  return out;
}

constexpr const char* kAtExpected = "u64";
constexpr const char* kWeekdayExpected = "u8";

// Common end of both trigger forms. The third pointer holds the value of `at` or `weekday`, or is
// null, and the field count covers the array elements after the kind; it is used only for arrays.
// The length is checked before the fields, so ["weekly","x"] has 1 field where 2 are wanted and
// gives a length error, not a missing weekday.
Result<NotificationTrigger> triggerOfKind(const std::string& kind, const J* start, const J* third, bool array,
                                          std::size_t fields) {
  auto lengthError = [&](std::size_t want) {
    return fail("invalid length " + std::to_string(fields) + ", expected " + std::to_string(want) +
                " fields of trigger `" + kind + "`");
  };
  auto needStart = [&]() -> Result<std::string> {
    if (!start) return missing("start");
    return text(*start);
  };
  if (kind == "date") {
    if (array && fields != 2) return lengthError(2);
    auto s = needStart();
    if (!s) return fail(s.reason());
    if (!third) return missing("at");
    auto at = unsignedInt(*third, std::numeric_limits<std::uint64_t>::max(), kAtExpected);
    if (!at) return fail(at.reason());
    return NotificationTrigger(DateTrigger{*s, *at});
  }
  if (kind == "daily") {
    if (array && fields != 1) return lengthError(1);
    auto s = needStart();
    if (!s) return fail(s.reason());
    return NotificationTrigger(DailyTrigger{*s});
  }
  if (kind == "weekly") {
    if (array && fields != 2) return lengthError(2);
    auto s = needStart();
    if (!s) return fail(s.reason());
    if (!third) return missing("weekday");
    // 255 is the range of the stored type, which makes the cast below lossless. A weekday of 300
    // is refused here, while 200 reads and is left for validateJob to refuse.
    auto w = unsignedInt(*third, 255, kWeekdayExpected);
    if (!w) return fail(w.reason());
    return NotificationTrigger(WeeklyTrigger{*s, static_cast<std::uint8_t>(*w)});
  }
  return fail("unknown variant " + jsQuote(kind) + ", expected one of `date`, `daily`, `weekly`");
}

Result<NotificationTrigger> readTrigger(const J& v) {
  if (v.is_object()) {
    const J* kind = member(v, "kind");
    if (!kind) return missing("kind");
    auto k = text(*kind);
    if (!k) return fail(k.reason());
    // Only the key that belongs to the kind is looked up, so a stray `at` of any type in a weekly
    // trigger is ignored. An unknown kind gets null and fails in triggerOfKind.
    const J* third = *k == "date" ? member(v, "at") : *k == "weekly" ? member(v, "weekday") : nullptr;
    return triggerOfKind(*k, member(v, "start"), third, false, 0);
  }
  if (v.is_array()) {
    if (v.empty()) return fail("invalid length 0, expected a trigger kind");
    auto k = text(v[0]);
    if (!k) return fail(k.reason());
    const std::size_t fields = v.size() - 1;
    // Pointers are taken only to elements that exist. Surplus elements are not passed on, but they
    // show up in the field count.
    return triggerOfKind(*k, fields >= 1 ? &v[1] : nullptr, fields >= 2 ? &v[2] : nullptr, true, fields);
  }
  return invalidType(v, "internally tagged enum NotificationTrigger");
}

Result<NotificationJob> readObject(const J& v) {
  NotificationJob job;
  const J* id = member(v, "id");
  const J* title = member(v, "title");
  const J* body = member(v, "body");
  const J* trigger = member(v, "trigger");
  // Presence of the four required keys is settled before any type, so a job with a numeric id and
  // no trigger reports the missing trigger.
  if (!id) return missing("id");
  if (!title) return missing("title");
  if (!body) return missing("body");
  if (!trigger) return missing("trigger");
  auto i = text(*id);
  if (!i) return fail(i.reason());
  auto t = text(*title);
  if (!t) return fail(t.reason());
  auto b = text(*body);
  if (!b) return fail(b.reason());
  job.id = *i;
  job.title = *t;
  job.body = *b;
  // The three optional keys leave the job's default in place when absent. A present null is not
  // the same as absent: for `silent` and `actions` it is a type error, for `data` it is an
  // ordinary value.
  if (const J* s = member(v, "silent")) {
    if (!s->is_boolean()) return invalidType(*s, "a boolean");
    job.silent = s->get<bool>();
  }
  if (const J* d = member(v, "data")) job.data = *d;
  if (const J* a = member(v, "actions")) {
    auto actions = readActions(*a);
    if (!actions) return fail(actions.reason());
    job.actions = std::move(*actions);
  }
  auto tr = readTrigger(*trigger);
  if (!tr) return fail(tr.reason());
  job.trigger = std::move(*tr);
  return job;
}

// Elements are taken by position: id, title, body, silent, data, actions, trigger. Nothing is
// optional here, so a job without data or actions still needs null and [] in their places.
Result<NotificationJob> readArray(const J& v) {
  if (v.size() != 7)
    return fail("invalid length " + std::to_string(v.size()) + ", expected struct NotificationJob with 7 elements");
  NotificationJob job;
  auto i = text(v[0]);
  if (!i) return fail(i.reason());
  auto t = text(v[1]);
  if (!t) return fail(t.reason());
  auto b = text(v[2]);
  if (!b) return fail(b.reason());
  if (!v[3].is_boolean()) return invalidType(v[3], "a boolean");
  auto actions = readActions(v[5]);
  if (!actions) return fail(actions.reason());
  auto tr = readTrigger(v[6]);
  if (!tr) return fail(tr.reason());
  job.id = *i;
  job.title = *t;
  job.body = *b;
  job.silent = v[3].get<bool>();
  job.data = v[4];
  job.actions = std::move(*actions);
  job.trigger = std::move(*tr);
  return job;
}

// The caller must have checked that from + n lies within the text, since indexing a string_view is
// unchecked.
bool digits(std::string_view t, std::size_t from, std::size_t n) {
  for (std::size_t i = from; i < from + n; ++i)
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}
// Expects a range that digits has accepted; any other character would be added in as a wrong
// value.
int number(std::string_view t, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (t[i] - '0');
  return v;
}

// U+0000..U+001F except line feed, and U+007F..U+009F.
bool hasControl(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as less than 0x20.
    const auto c = static_cast<unsigned char>(t[i]);
    if ((c < 0x20 && c != 0x0A) || c == 0x7F) return true;
    // In UTF-8, U+0080..U+009F are the byte 0xC2 followed by 0x80..0x9F. U+00A0 is C2 A0 and
    // passes.
    if (c == 0xC2 && i + 1 < t.size()) {
      const auto n = static_cast<unsigned char>(t[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}

// Both bounds are inclusive in validateJob.
constexpr std::uint64_t kMinAtMs = 946'684'800'000;
constexpr std::uint64_t kMaxAtMs = 253'402'300'799'000;

constexpr const char* kTooDeep = "JSON nested deeper than 128 levels";
// Ties the number written in the message to the real limit, so changing one without the other
// stops the build.
static_assert(kMaxJsonDepth == 128);

// The reader's own message; the text is parsed again only to word it.
std::string parseErrorOf(std::string_view text) {
  try {
    J ignored = J::parse(text.begin(), text.end());
    (void)ignored;
  } catch (const J::exception& e) {  // a syntax error, or a number out of range
    return e.what();
  }
  return "invalid JSON";
}

}  // namespace

Result<nlohmann::json> parseJson(std::string_view text) {
  // Depth is measured on the raw text, before a nested value is built. Repeated keys are not
  // reported by this function.
  if (jsonNestsDeeperThan(text, kMaxJsonDepth)) return fail(kTooDeep);
  J value = J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(parseErrorOf(text));
  return value;
}

Result<nlohmann::json> parseStrictJson(std::string_view text) {
  if (jsonNestsDeeperThan(text, kMaxJsonDepth)) return fail(kTooDeep);
  // One set of keys for each object still open, innermost last. In {"a":1,"b":{"a":2}} the inner
  // `a` goes into its own set and does not clash with the outer one.
  std::vector<std::set<std::string>> open;
  std::string duplicate;
  auto callback = [&](int, J::parse_event_t event, J& parsed) {
    switch (event) {
      case J::parse_event_t::object_start: open.emplace_back(); break;
      case J::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case J::parse_event_t::key:
        // A failed insert means the innermost object already has this key. The first name recorded
        // is kept for the message.
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    // Returning false would make the parser drop the value. Parsing goes on after a repeated key,
    // so a syntax error further on is the one reported.
    return true;
  };
  J value = J::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail(parseErrorOf(text));
  if (!duplicate.empty()) return fail("duplicate field " + jsQuote(duplicate));
  return value;
}

Result<NotificationJob> readJob(const nlohmann::json& value) {
  if (value.is_object()) return readObject(value);
  if (value.is_array()) return readArray(value);
  return invalidType(value, "struct NotificationJob");
}

// Converting to nlohmann::json sorts object keys, so `data` from a command argument ends up in the
// same order as `data` read from text.
Result<NotificationJob> readJob(const Json& value) { return readJob(nlohmann::json(value)); }

Result<NotificationJob> readJobText(std::string_view text) {
  auto value = parseStrictJson(text);
  if (!value) return fail(value.reason());
  return readJob(*value);
}

// The order of the assignments is the key order of the written text. Optional fields are written
// even at their defaults, and actions and triggers come out as objects whichever form they were
// read from.
Json jobToJson(const NotificationJob& job) {
  Json out = Json::object();
  out["id"] = job.id;
  out["title"] = job.title;
  out["body"] = job.body;
  out["silent"] = job.silent;
  out["data"] = Json(job.data);
  Json actions = Json::array();
  for (const auto& a : job.actions) {
    Json item = Json::object();
    item["id"] = a.id;
    item["title"] = a.title;
    actions.push_back(std::move(item));
  }
  out["actions"] = std::move(actions);
  Json trigger = Json::object();
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, DateTrigger>) {
          trigger["kind"] = "date";
          trigger["start"] = t.start;
          trigger["at"] = t.at;
        } else if constexpr (std::is_same_v<T, DailyTrigger>) {
          trigger["kind"] = "daily";
          trigger["start"] = t.start;
        } else {
          // This branch takes whatever is neither date nor daily, so a new trigger type without a
          // weekday would fail to compile here.
          trigger["kind"] = "weekly";
          trigger["start"] = t.start;
          trigger["weekday"] = static_cast<unsigned>(t.weekday);
        }
      },
      job.trigger);
  out["trigger"] = std::move(trigger);
  return out;
}

std::string writeJob(const NotificationJob& job) { return toJsJson(jobToJson(job)); }

bool isKnownId(std::string_view id) {
  return std::find(kNotificationIds.begin(), kNotificationIds.end(), id) != kNotificationIds.end();
}

Status validateNotificationId(std::string_view id) {
  if (!isKnownId(id)) return fail("Unknown notification identifier");
  return {};
}

bool isLocalStart(std::string_view t) {
  // The exact length comes first, because the fixed positions below are read without bounds
  // checks.
  if (t.size() != 19) return false;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return false;
  if (!digits(t, 0, 4) || !digits(t, 5, 2) || !digits(t, 8, 2) || !digits(t, 11, 2) || !digits(t, 14, 2) ||
      !digits(t, 17, 2))
    return false;
  const int year = number(t, 0, 4), month = number(t, 5, 2), day = number(t, 8, 2);
  if (year < 2000 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is already known to be 1..12, which keeps the index inside the table. 2000 is a leap
  // year through the 400 rule; 2100 is not, so its 29 February is refused.
  const int length = month == 2 && leap ? 29 : kDays[month - 1];
  if (day > length) return false;
  return number(t, 11, 2) <= 23 && number(t, 14, 2) <= 59 && number(t, 17, 2) <= 59;
}

bool isUtcStart(std::string_view t) {
  if (t.empty() || t.back() != 'Z') return false;
  // The 19 local characters plus Z make 20; a point and exactly three digits bring it to 24. Other
  // fraction lengths are refused.
  if (t.size() == 20) return isLocalStart(t.substr(0, 19));
  if (t.size() == 24) return t[19] == '.' && digits(t, 20, 3) && isLocalStart(t.substr(0, 19));
  return false;
}

Status checkOwner(std::string_view owner) {
  if (owner.size() < 4 || owner.substr(0, 4) != "S-1-") return fail("Invalid notification owner");
  // Starting at 2 rescans part of the prefix, which passes anyway as a digit and a dash.
  for (std::size_t i = 2; i < owner.size(); ++i)
    if (!(owner[i] >= '0' && owner[i] <= '9') && owner[i] != '-') return fail("Invalid notification owner");
  return {};
}

// The order of the checks decides which reason is reported: id, content, actions, then trigger.
Status validateJob(const NotificationJob& job) {
  if (auto id = validateNotificationId(job.id); !id) return id;
  // Sizes are in bytes, not characters, so 200 three-byte characters make 600 and exceed the title
  // limit. Data is measured as its JSON text, quotes included. A third action counts as bad
  // content, not as a bad action.
  if (job.title.size() > 512 || job.body.size() > 4096 || toJsJson(job.data).size() > 4096 ||
      job.actions.size() > 2 || hasControl(job.title) || hasControl(job.body))
    return fail("Invalid notification content");
  if (!job.actions.empty()) {
    if (job.id != kPlanBlockId) return fail("Invalid notification action");
    for (const auto& a : job.actions)
      if ((a.id != kPlanNext && a.id != kPlanExtend) || a.title.size() > 64) return fail("Invalid notification action");
  }
  if (const auto* d = std::get_if<DateTrigger>(&job.trigger)) {
    if (d->at < kMinAtMs || d->at > kMaxAtMs) return fail("Invalid notification date");
    if (!isUtcStart(d->start)) return fail("Invalid local notification time");
  } else if (const auto* daily = std::get_if<DailyTrigger>(&job.trigger)) {
    if (!isLocalStart(daily->start)) return fail("Invalid local notification time");
  } else if (const auto* w = std::get_if<WeeklyTrigger>(&job.trigger)) {
    // Reading lets through 0 and 8..255, so the real weekday range is enforced here, ahead of the
    // start text.
    if (w->weekday < 1 || w->weekday > 7) return fail("Invalid notification weekday");
    if (!isLocalStart(w->start)) return fail("Invalid local notification time");
  }
  return {};
}

}  // namespace tq::notify
