/*
 * Checks reading, validation and writing of notification jobs, mostly through tables of cases. The
 * validation tables start from a job that passes, change it and compare the reason, so they fix
 * both the limits and which of two faults is reported first. The reading tests feed JSON text and
 * look for a fragment of the error, and they show that values such as an unknown id still read.
 * The remaining tests cover start times, owners, nesting depth, the exact written text and the
 * round trip back to an equal job.
 */
#include <gtest/gtest.h>

#include "notify_job/job.h"

namespace tq::notify {
namespace {

// A job that passes validation as it stands, so that a failing case can only come from its own
// change.
NotificationJob dailyJob() {
  NotificationJob job;
  job.id = "tq-reminder-daily";
  job.title = "Practice";
  job.body = "Time to play";
  job.trigger = DailyTrigger{"2026-05-01T08:30:00"};
  return job;
}

// Builds on dailyJob but uses the one id that may carry actions, with both permitted actions and a
// date trigger. `at` is the same moment as `start`, in milliseconds since 1970.
NotificationJob planJob() {
  NotificationJob job = dailyJob();
  job.id = "tq-plan-block";
  job.actions = {{"tq-plan-extend", "+5 min"}, {"tq-plan-next", "Next"}};
  job.trigger = DateTrigger{"2026-05-01T08:30:00.000Z", 1'777'624'200'000};
  return job;
}

// Appends whole units until at least n bytes are there, so the length is exact only when n is a
// multiple of the unit: 600 with a three-byte unit gives 200 characters, while 512 would give 513
// bytes.
std::string bytes(std::size_t n, const char* unit = "a") {
  std::string s;
  while (s.size() < n) s += unit;
  return s;
}

// Folds success and failure into one string, so a table can state either outcome in the same
// column.
std::string reasonOf(const NotificationJob& job) {
  auto s = validateJob(job);
  return s ? "ok" : s.reason();
}

// The change works in place on a fresh job. It is a plain function pointer, so the lambdas in the
// tables cannot capture anything.
struct ValidationCase {
  const char* name;
  void (*change)(NotificationJob&);
  const char* expected;
};

// The limits are tested on both sides. For data the two quotes of the JSON string count as well:
// 4094 letters make 4096 bytes and pass, 4095 make 4097 and fail. The cases named with "beats"
// break two rules at once to fix the order of the checks.
TEST(ValidateJob, LimitsCountBytesAndTheFirstFailingStepDecides) {
  const ValidationCase cases[] = {
      {"plain daily", [](NotificationJob&) {}, "ok"},
      {"title 512 bytes", [](NotificationJob& j) { j.title = bytes(512); }, "ok"},
      {"title 513 bytes", [](NotificationJob& j) { j.title = bytes(513); }, "Invalid notification content"},
      {"title 200 three-byte characters", [](NotificationJob& j) { j.title = bytes(600, "\xE2\x82\xAC"); },
       "Invalid notification content"},
      {"body 4096", [](NotificationJob& j) { j.body = bytes(4096); }, "ok"},
      {"body 4097", [](NotificationJob& j) { j.body = bytes(4097); }, "Invalid notification content"},
      {"data text 4096", [](NotificationJob& j) { j.data = bytes(4094); }, "ok"},
      {"data text 4097", [](NotificationJob& j) { j.data = bytes(4095); }, "Invalid notification content"},
      {"empty title and body", [](NotificationJob& j) { j.title = j.body = ""; }, "ok"},
      {"body line feed", [](NotificationJob& j) { j.body = "a\nb"; }, "ok"},
      {"body tab", [](NotificationJob& j) { j.body = "a\tb"; }, "Invalid notification content"},
      {"body carriage return", [](NotificationJob& j) { j.body = "a\rb"; }, "Invalid notification content"},
      {"body U+0085", [](NotificationJob& j) { j.body = "a\xC2\x85"; }, "Invalid notification content"},
      {"title DEL", [](NotificationJob& j) { j.title = "a\x7F"; }, "Invalid notification content"},
      {"title U+00A0 passes", [](NotificationJob& j) { j.title = "a\xC2\xA0"; }, "ok"},
      {"unknown id", [](NotificationJob& j) { j.id = "tq-reminder-8"; }, "Unknown notification identifier"},
      {"unknown id beats long title",
       [](NotificationJob& j) {
         // The id differs from a known one only in case, which shows that the comparison is exact.
         // The title is too long as well, yet the id is checked first and gives the reason.
         j.id = "TQ-REMINDER-DAILY";
         j.title = bytes(600);
       },
       "Unknown notification identifier"},
      {"daily with an action", [](NotificationJob& j) { j.actions = {{"tq-plan-next", "Next"}}; },
       "Invalid notification action"},
      {"weekday 0",
       [](NotificationJob& j) { j.trigger = WeeklyTrigger{"2026-05-01T08:30:00", 0}; }, "Invalid notification weekday"},
      {"weekday 8",
       [](NotificationJob& j) { j.trigger = WeeklyTrigger{"2026-05-01T08:30:00", 8}; }, "Invalid notification weekday"},
      {"weekday 7", [](NotificationJob& j) { j.trigger = WeeklyTrigger{"2026-05-01T08:30:00", 7}; }, "ok"},
      {"weekly bad weekday beats bad start",
       [](NotificationJob& j) { j.trigger = WeeklyTrigger{"bad", 9}; }, "Invalid notification weekday"},
      {"daily with a Z start", [](NotificationJob& j) { j.trigger = DailyTrigger{"2026-05-01T08:30:00Z"}; },
       "Invalid local notification time"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no change leaks into the next one.
    NotificationJob job = dailyJob();
    c.change(job);
    EXPECT_EQ(reasonOf(job), c.expected) << c.name;
  }
}

// Covers what only a job with actions or a date trigger can reach. Repeating an action and leaving
// its title empty are both allowed. The list already holds two actions, so one push_back makes
// three and trips the content check before any action is looked at. Both ends of the `at` range
// pass, and one millisecond beyond either end fails.
TEST(ValidateJob, PlanBlockActionsAndDates) {
  const ValidationCase cases[] = {
      {"two plan actions", [](NotificationJob&) {}, "ok"},
      {"same action twice, empty title",
       [](NotificationJob& j) { j.actions = {{"tq-plan-next", ""}, {"tq-plan-next", ""}}; }, "ok"},
      {"three actions is content",
       [](NotificationJob& j) { j.actions.push_back({"tq-plan-next", "x"}); }, "Invalid notification content"},
      {"action title 64", [](NotificationJob& j) { j.actions[0].title = bytes(64); }, "ok"},
      {"action title 65", [](NotificationJob& j) { j.actions[0].title = bytes(65); }, "Invalid notification action"},
      {"action default", [](NotificationJob& j) { j.actions[0].id = "default"; }, "Invalid notification action"},
      {"bad action beats bad date",
       [](NotificationJob& j) {
         // The action and the date are both invalid here; actions are checked before the trigger,
         // so the date reason is not reached.
         j.actions[0].id = "x";
         j.trigger = DateTrigger{"2026-05-01T08:30:00Z", 1};
       },
       "Invalid notification action"},
      {"at lowest", [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).at = 946'684'800'000; }, "ok"},
      {"at highest", [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).at = 253'402'300'799'000; }, "ok"},
      {"at below", [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).at = 946'684'799'999; },
       "Invalid notification date"},
      {"at above", [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).at = 253'402'300'799'001; },
       "Invalid notification date"},
      {"start with offset", [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).start = "2026-05-01T08:30:00+01:00"; },
       "Invalid local notification time"},
      {"start two fraction digits",
       [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).start = "2026-05-01T08:30:00.00Z"; },
       "Invalid local notification time"},
      {"start without fraction", [](NotificationJob& j) { std::get<DateTrigger>(j.trigger).start = "2026-05-01T08:30:00Z"; },
       "ok"},
  };
  for (const auto& c : cases) {
    NotificationJob job = planJob();
    c.change(job);
    EXPECT_EQ(reasonOf(job), c.expected) << c.name;
  }
}

TEST(StartTexts, LocalAndUtcForms) {
  // The leap-year rows cover each branch of the rule: 2028 divides by 4, 2100 by 100 but not by
  // 400, 2000 by 400. The row with 10:00:0 is one character short, and 2026-1a has the right
  // length and separators but fails the digit check.
  const std::pair<const char*, bool> local[] = {
      {"2000-02-29T00:00:00", true},  {"2028-02-29T12:00:00", true},  {"2100-02-29T12:00:00", false},
      {"2027-02-29T12:00:00", false}, {"1999-12-31T23:59:59", false}, {"2026-01-01T24:00:00", false},
      {"2026-01-01T23:59:60", false}, {"2026-04-31T10:00:00", false}, {"2026-13-01T10:00:00", false},
      {"2026-00-01T10:00:00", false}, {"2026-01-00T10:00:00", false}, {"2026-01-01 10:00:00", false},
      {"2026-01-01T10:00:0", false},  {"9999-12-31T23:59:59", true},  {"2026-1a-01T10:00:00", false},
  };
  for (const auto& [text, want] : local) EXPECT_EQ(isLocalStart(text), want) << text;
  // A lower-case z is not accepted, and neither is a missing one. The rows with a comma and with
  // 12a have the full 24 characters, so they get past the length check and fail on the point and
  // on the fraction digits.
  const std::pair<const char*, bool> utc[] = {
      {"2026-01-01T10:00:00Z", true},     {"2026-01-01T10:00:00.123Z", true}, {"2026-01-01T10:00:00z", false},
      {"2026-01-01T10:00:00.1Z", false},  {"2026-01-01T10:00:00.1234Z", false}, {"2026-01-01T10:00:00", false},
      {"2026-01-01T10:00:00,123Z", false}, {"2026-01-01T10:00:00.12aZ", false}, {"Z", false},
  };
  for (const auto& [text, want] : utc) EXPECT_EQ(isUtcStart(text), want) << text;
}

// Fixes the accepted form: the exact prefix, then digits and dashes only, with nothing required
// after the prefix. The refused texts cover a letter at the end, a lower-case prefix, a text
// shorter than the prefix, another number after the first dash, and the empty text.
TEST(OwnerCheck, SidForm) {
  EXPECT_TRUE(checkOwner("S-1-5-21-1-2-3-1001"));
  EXPECT_TRUE(checkOwner("S-1-"));
  EXPECT_TRUE(checkOwner("S-1-22-1-1000"));
  for (const char* bad : {"S-1-5-21-X", "s-1-5", "S-1", "S-2-5", ""}) {
    auto s = checkOwner(bad);
    // Stops here on an unexpected success, so that no reason is asked of a status that has none.
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(s.reason(), "Invalid notification owner");
  }
}

// The error is a fragment to be found in the reason, not the whole text, so rows can cover
// messages worded by the JSON library.
struct ReadCase {
  const char* text;
  const char* error;  // nullptr: reads
};

// These rows test shape and types only, which is why ids like "a" and starts like "x" read.
// Unknown keys are skipped, but key names are case-sensitive and a repeated key fails at the top
// level and inside the trigger. A whole number out of range is an invalid value, whereas 1.5 and
// 1e3 are an invalid type. The array rows show that six or eight elements are refused as well as a
// trigger with too few fields.
TEST(ReadJobText, ObjectAndArrayFormsAndTheirRefusals) {
  const ReadCase cases[] = {
      {R"({"id":"tq-reminder-daily","title":"t","body":"b","trigger":{"kind":"daily","start":"x"}})", nullptr},
      {R"({"trigger":{"start":"x","kind":"daily"},"body":"b","title":"t","id":"tq-reminder-daily","sound":true})",
       nullptr},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"daily","start":"x"}})" "\n\r\t ", nullptr},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"daily","start":"x"}} x)", "parse"},
      {R"({"id":"a","id":"b","title":"t","body":"b","trigger":{"kind":"daily","start":"x"}})", "duplicate field"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"daily","start":"x","start":"y"}})", "duplicate field"},
      {R"({"title":"t","body":"b","trigger":{"kind":"daily","start":"x"}})", "missing field `id`"},
      {R"({"id":"a","title":"t","body":"b"})", "missing field `trigger`"},
      {R"({"ID":"a","title":"t","body":"b","trigger":{"kind":"daily","start":"x"}})", "missing field `id`"},
      {R"({"id":"a","title":"t","body":"b","silent":null,"trigger":{"kind":"daily","start":"x"}})", "invalid type"},
      {R"({"id":"a","title":1,"body":"b","trigger":{"kind":"daily","start":"x"}})", "invalid type"},
      {R"({"id":"a","title":"t","body":"b","actions":{},"trigger":{"kind":"daily","start":"x"}})", "invalid type"},
      {R"({"id":"a","title":"t","body":"b","actions":[["tq-plan-next","N"],{"id":"tq-plan-extend","title":"E","x":1}],"trigger":{"kind":"daily","start":"x"}})",
       nullptr},
      {R"({"id":"a","title":"t","body":"b","actions":[["tq-plan-next"]],"trigger":{"kind":"daily","start":"x"}})",
       "invalid length"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"start":"x"}})", "missing field `kind`"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"monthly","start":"x"}})", "unknown variant"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"date","start":"x"}})", "missing field `at`"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"date","start":"x","at":-1}})", "invalid value"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"date","start":"x","at":1.5}})", "invalid type"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"date","start":"x","at":1e3}})", "invalid type"},
      {R"({"id":"a","title":"t","body":"b","data":-1e400,"trigger":{"kind":"date","start":"x","at":1}})", "number overflow"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"date","start":"x","at":18446744073709551615}})", nullptr},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"weekly","start":"x","weekday":300}})", "invalid value"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"weekly","start":"x","weekday":-1}})", "invalid value"},
      {R"({"id":"a","title":"t","body":"b","trigger":{"kind":"weekly","start":"x","weekday":255,"at":"ignored"}})",
       nullptr},
      {R"(["a","t","b",false,null,[],{"kind":"daily","start":"x"}])", nullptr},
      {R"(["a","t","b",false,null,[],["weekly","x",3]])", nullptr},
      {R"(["a","t","b",false,null,[],["weekly","x"]])", "invalid length"},
      {R"(["a","t","b",false,null,["daily","x"]])", "invalid length"},
      {R"(["a","t","b",false,null,[],["daily","x"],1])", "invalid length"},
      {R"("job")", "invalid type"},
      {R"(null)", "invalid type"},
      {"", "parse"},
  };
  for (const auto& c : cases) {
    auto job = readJobText(c.text);
    if (!c.error) {
      EXPECT_TRUE(job.ok()) << c.text << " -> " << (job ? "" : job.reason());
    } else {
      ASSERT_FALSE(job.ok()) << c.text;
      // The reason is printed on failure, since a search that finds nothing would otherwise not
      // show what came back.
      EXPECT_NE(job.reason().find(c.error), std::string::npos) << c.text << " -> " << job.reason();
    }
  }
}

// A job file whose data nests deeper than any reminder needs is refused like any unreadable file,
// at every depth, without the reader running out of stack.
TEST(ReadJobText, NestingBeyondTheLimitIsRefused) {
  // Repeats the opening text, puts the inner text in the middle and closes as many times, so 2
  // levels of brackets give [[]].
  auto nested = [](std::size_t levels, std::string_view open, std::string_view inner, std::string_view close) {
    std::string data;
    for (std::size_t i = 0; i < levels; ++i) data += open;
    data += inner;
    for (std::size_t i = 0; i < levels; ++i) data += close;
    return data;
  };
  // Places the data inside an otherwise acceptable job, so depth is the only thing that can make
  // it fail.
  auto withData = [](const std::string& data) {
    return R"({"id":"tq-reminder-daily","title":"t","body":"b","data":)" + data +
           R"(,"trigger":{"kind":"daily","start":"2026-05-01T08:30:00"}})";
  };
  // The job object is the first level.
  auto deepest = readJobText(withData(nested(kMaxJsonDepth - 1, "[", "", "]")));
  // 127 arrays inside the job object make exactly 128 levels, the deepest text that still reads.
  ASSERT_TRUE(deepest.ok()) << deepest.reason();
  // The 127 bracket pairs take 254 bytes, far below the 4096 allowed for data.
  EXPECT_TRUE(validateJob(*deepest));
  // Writing adds no level, so the deepest readable job can be read again from its own output.
  EXPECT_EQ(readJobText(writeJob(*deepest)).value(), *deepest);
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(readJobText(withData(nested(1, "[", "\"" + std::string(500, '[') + "\\\"{\"", "]"))).ok());
  // 128 levels of data plus the job object make 129, the first depth refused. 50,000 stands for
  // input far beyond the limit.
  for (std::size_t levels : {kMaxJsonDepth, std::size_t{50'000}}) {
    // Arrays and objects are tried separately, because both kinds of bracket have to count as a
    // level.
    for (const std::string& data : {nested(levels, "[", "", "]"), nested(levels, R"({"a":)", "null", "}")}) {
      auto job = readJobText(withData(data));
      ASSERT_FALSE(job.ok()) << levels << data.substr(0, 5);
      EXPECT_EQ(job.reason(), "JSON nested deeper than 128 levels") << levels << data.substr(0, 5);
    }
  }
}

// Compares whole strings, so a change in key order, spacing or escaping fails the test.
TEST(WriteJob, CompactFormWithEveryKeyAndSortedData) {
  // The keys are given out of order on purpose. The output puts the job's own keys in their fixed
  // order and sorts those inside data, at the inner level too.
  auto job = readJobText(
      R"({"trigger":{"weekday":2,"start":"2026-05-04T08:00:00","kind":"weekly"},"body":"Zeit \"jetzt\" ü","title":"t","id":"tq-reminder-1","data":{"z":1,"a":{"y":[1,2.5],"b":null}}})");
  ASSERT_TRUE(job.ok()) << job.reason();
  EXPECT_EQ(writeJob(*job),
            R"({"id":"tq-reminder-1","title":"t","body":"Zeit \"jetzt\" ü","silent":false,"data":{"a":{"b":null,"y":[1,2.5]},"z":1},"actions":[],"trigger":{"kind":"weekly","start":"2026-05-04T08:00:00","weekday":2}})");
  // Leaves out silent, data and actions and gives the trigger as an array. The output must still
  // show false, null and [], and the trigger as an object.
  auto absent = readJobText(R"({"id":"tq-plan-block","title":"","body":"","trigger":["date","2026-05-01T08:30:00Z",946684800000]})");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(writeJob(*absent),
            R"({"id":"tq-plan-block","title":"","body":"","silent":false,"data":null,"actions":[],"trigger":{"kind":"date","start":"2026-05-01T08:30:00Z","at":946684800000}})");
  auto back = readJobText(writeJob(*job));
  ASSERT_TRUE(back.ok());
  // Field-by-field equality shows that the written text loses nothing of the job.
  EXPECT_EQ(*back, *job);
}

// Goes through the overload for Json, the type used for command arguments, and expects the same
// result as from text.
TEST(ReadJob, CommandArgumentValueReadsLikeTheFile) {
  Json arg = Json::parse(R"({"id":"tq-plan-block","title":"t","body":"b","silent":true,"data":{"b":1,"a":2},
    "actions":[{"id":"tq-plan-next","title":"Next"}],"trigger":{"kind":"date","start":"2026-05-01T08:30:00Z","at":1777624200000}})");
  auto job = readJob(arg);
  ASSERT_TRUE(job.ok()) << job.reason();
  EXPECT_TRUE(validateJob(*job));
  // `b` came first in the argument; the conversion inside readJob sorts the keys.
  EXPECT_EQ(toJsJson(job->data), R"({"a":2,"b":1})");
  // A bare number is neither an object nor an array, so readJob refuses it.
  EXPECT_FALSE(readJob(Json(5)).ok());
}

}  // namespace
}  // namespace tq::notify
