/*
 * Drives the command table with fake services and follows a request from name lookup through
 * argument checks and the service call to the answer callback. The fakes share one call log, which
 * shows which bodies ran and in what order. The functions given to the table decide where and when
 * work runs: one takes the worker commands, and an optional second one takes the stems lane. Tests
 * swap them to run jobs inline, on another thread or later.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "fakes.h"
#include "shell/command_table.h"

namespace tq::shell {
namespace {

class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest()
      : stems_(calls_), notes_(calls_),
        table_(CommandDeps{stems_, notes_, files_, plan_, nullptr, [this](std::function<void()> job) {
                             // The job runs on a real second thread but is joined at once, so
                             // dispatch returns with the answer already delivered. That lets
                             // call() collect answers without a lock.
                             ++offMainJobs_;
                             std::thread(std::move(job)).join();
                           }}) {}

  // Dispatches and returns the one answer; nothing when the table declined.
  std::optional<commands::Answer> call(const std::string& name, commands::Body body = Json::object(), commands::Headers headers = {}) {
    // A vector rather than a single slot, so a second answer to one request fails the test instead
    // of replacing the first. A declined request must leave the callback unused.
    std::vector<commands::Answer> answers;
    bool handled = table_.dispatch(commands::Request{name, std::move(body), std::move(headers)},
                                   [&](commands::Answer a) { answers.push_back(std::move(a)); });
    if (!handled) {
      EXPECT_TRUE(answers.empty());
      return std::nullopt;
    }
    EXPECT_EQ(answers.size(), 1u) << name;
    if (answers.empty()) return std::nullopt;
    return answers.front();
  }

  // The order matters: both fakes keep a reference to calls_, and table_ is built from the members
  // above it, so it comes last and is destroyed first.
  testing::Calls calls_;
  testing::FakeStems stems_;
  testing::FakeNotifications notes_;
  PendingFiles files_;
  PendingPlanSlot plan_;
  int offMainJobs_ = 0;
  CommandTable table_;
};

TEST_F(CommandTableTest, NamesMatchWholeAndExactly) {
  // Wrong case, a trailing space, a bare prefix and a known name with one more character are all
  // declined, so lookup neither trims, folds case nor matches prefixes.
  for (const char* name : {"Stems_env", "stems_env ", "stems", "", "notification_list2", "plugin:fs|exists"})
    EXPECT_FALSE(call(name)) << name;
  EXPECT_TRUE(call("stems_env"));
  EXPECT_TRUE(call("plan_take_pending"));
}

TEST_F(CommandTableTest, ArgumentFailuresCarryTheExactTexts) {
  // Numbers are judged by their JSON kind before their value: 0.0 and 1e3 are refused as floating
  // point although they are whole, while 2147483648, one above the i32 maximum, is an integer with
  // a bad value. When jobId is missing and frames is null, jobId is the one reported. An array
  // body counts as one without the key.
  struct Case {
    const char* name;
    Json body;
    const char* error;
  } cases[] = {
      {"stems_start", {{"jobId", "a1"}, {"frames", 0.0}},
       "invalid args `frames` for command `stems_start`: invalid type: floating point `0.0`, expected i32"},
      {"stems_start", {{"jobId", "a1"}, {"frames", "0"}},
       "invalid args `frames` for command `stems_start`: invalid type: string \"0\", expected i32"},
      {"stems_start", {{"jobId", "a1"}, {"frames", nullptr}},
       "invalid args `frames` for command `stems_start`: invalid type: null, expected i32"},
      {"stems_start", {{"frames", nullptr}}, "invalid args `jobId` for command `stems_start`: command stems_start missing required key jobId"},
      {"stems_start", {{"jobId", "a"}, {"frames", 2147483648LL}},
       "invalid args `frames` for command `stems_start`: invalid value: integer `2147483648`, expected i32"},
      {"stems_model_commit", {{"expectedSize", -1}},
       "invalid args `expectedSize` for command `stems_model_commit`: invalid value: integer `-1`, expected u64"},
      {"stems_model_commit", {{"expectedSize", 1e3}},
       "invalid args `expectedSize` for command `stems_model_commit`: invalid type: floating point `1000.0`, expected u64"},
      {"notification_permission", {{"request", "true"}},
       "invalid args `request` for command `notification_permission`: invalid type: string \"true\", expected a boolean"},
      {"stems_remove", Json::array({1}), "invalid args `rel` for command `stems_remove`: command stems_remove missing required key rel"},
      {"stems_read", {{"rel", Json::array()}}, "invalid args `rel` for command `stems_read`: invalid type: sequence, expected a string"},
      {"notification_cancel", {{"id", Json::object()}}, "invalid args `id` for command `notification_cancel`: invalid type: map, expected a string"},
      {"notification_schedule", {{"job", {{"title", "x"}}}}, "invalid args `job` for command `notification_schedule`: missing field `id`"},
      {"stems_model_download", {{"url", "https://x"}, {"expectedSize", true}},
       "invalid args `expectedSize` for command `stems_model_download`: invalid type: boolean `true`, expected u64"},
  };
  for (const auto& c : cases) {
    auto a = call(c.name, c.body);
    ASSERT_TRUE(a) << c.name;
    ASSERT_FALSE(a->ok()) << c.name;
    EXPECT_EQ(a->error(), c.error);
  }
  // The schedule row does reach the fake, whose jobArgumentError supplies the "missing field"
  // text, but that check writes no log line, so an empty log still proves that no command body
  // ran.
  EXPECT_TRUE(calls_.log.empty()) << "no body ran";
}

TEST_F(CommandTableTest, RawBodyToACommandWithArgumentsNamesTheKey) {
  // Bytes have no keys at all, so the error names the payload kind, unlike the array body above,
  // which gets the missing key text.
  auto a = call("stems_read", commands::Bytes{1, 2});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->error(),
            "invalid args `rel` for command `stems_read`: command stems_read expected a value for key rel but the IPC call used a bytes payload");
}

TEST_F(CommandTableTest, BodiesGetTheirArgumentsAndAnswersPassUnchanged) {
  EXPECT_TRUE(call("stems_start", Json{{"jobId", "job1"}, {"frames", 0}})->ok());
  EXPECT_TRUE(call("stems_model_commit", Json{{"expectedSize", 83994361}})->ok());
  // This is 2^64 - 1, the largest u64; a detour through a signed integer or a double would change
  // it, and the log below would show that.
  EXPECT_TRUE(call("stems_model_commit", Json{{"expectedSize", 18446744073709551615ULL}})->ok());
  EXPECT_TRUE(call("stems_remove", Json{{"rel", "jobs"}, {"extra", 1}})->ok());
  // Commands that take no arguments accept a byte body or unneeded keys, just as stems_remove
  // above ignores its extra key.
  EXPECT_TRUE(call("stems_env", commands::Bytes{9})->ok());
  EXPECT_TRUE(call("stems_cancel", Json{{"x", 1}})->ok());
  EXPECT_TRUE(call("notification_permission", Json{{"request", true}})->ok());
  auto bytes = call("stems_read", Json{{"rel", "jobs/a/out/drums.wav"}});
  ASSERT_TRUE(bytes->isBytes());
  EXPECT_EQ(bytes->bytesValue(), (commands::Bytes{1, 2, 3}));
  // The fake looks the header up as x-tq-rel, so the path in the log shows that header names match
  // in either case.
  EXPECT_TRUE(call("stems_write", Json::object(), commands::Headers{{"X-TQ-REL", "jobs/a/in.wav"}})->ok());
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"start job1 0", "modelCommit 83994361", "modelCommit 18446744073709551615",
                                                  "remove jobs", "env", "cancel", "permission true", "read jobs/a/out/drums.wav",
                                                  "write jobs/a/in.wav json"}));
  // One of the nine calls above used the worker function; moving a command to or from it changes
  // this count.
  EXPECT_EQ(offMainJobs_, 1);
}

TEST_F(CommandTableTest, WorkerCommandsRunOffTheMainThreadAndAnAbnormalEndStillAnswers) {
  const auto mainThread = std::this_thread::get_id();
  for (const char* name : {"notification_list", "notification_take_received"}) {
    std::thread::id ranOn;
    // The callback records the thread it is called on, so this checks where the answer is
    // delivered, not only where the work ran.
    table_.dispatch(commands::Request{name, Json::object(), {}}, [&](commands::Answer) { ranOn = std::this_thread::get_id(); });
    EXPECT_NE(ranOn, mainThread) << name;
  }
  for (const char* name : {"notification_last_response", "plan_take_pending", "stems_env"}) {
    std::thread::id ranOn;
    table_.dispatch(commands::Request{name, Json::object(), {}}, [&](commands::Answer) { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, mainThread) << name;
  }
  // The fake now throws on the worker thread. An exception that leaves a std::thread function ends
  // the whole process, so the table has to catch it and turn its text into an answer.
  notes_.throwInList = true;
  auto a = call("notification_list");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->error(), "notification task ended abnormally: boom");
}

TEST_F(CommandTableTest, AnswersLeaveInTheOrderTheirRequestsArrivedWhicheverLaneFinishesFirst) {
  // A stems lane that holds its jobs until the test runs them, last first, each on a thread of its own.
  std::vector<std::function<void()>> held;
  // Here worker jobs run inline, and only the stems lane is held back, which lets the test choose
  // the order in which stems work finishes.
  CommandTable table(CommandDeps{stems_, notes_, files_, plan_, nullptr, [](std::function<void()> job) { job(); },
                                 [&](std::function<void()> job) { held.push_back(std::move(job)); }});
  std::mutex mutex;
  std::vector<std::string> answered;
  auto send = [&](const char* name, Json body) {
    // The name is captured by value because a held request calls back after send has returned,
    // when its parameters are gone.
    table.dispatch(commands::Request{name, std::move(body), {}}, [&, name](commands::Answer) {
      std::lock_guard lock(mutex);
      answered.push_back(name);
    });
  };
  // The string "0" makes this request fail its argument check, yet its answer still waits for the
  // stems lane: two jobs are held below, this one and stems_env.
  send("stems_start", {{"jobId", "a"}, {"frames", "0"}});
  send("plan_take_pending", Json::object());
  send("stems_env", Json::object());
  send("external_open_take_pending", Json::object());
  send("notification_list", Json::object());  // worker commands answer when their work ends
  EXPECT_EQ(answered, (std::vector<std::string>{"notification_list"}));
  ASSERT_EQ(held.size(), 2u);
  // stems_env finishes first, but its answer stays behind the unfinished stems_start, as do the
  // two main-thread answers. Running held[0] then releases all four in the order they were
  // requested.
  std::thread(held[1]).join();
  EXPECT_EQ(answered, (std::vector<std::string>{"notification_list"})) << "stems_start is still owed";
  std::thread(held[0]).join();
  EXPECT_EQ(answered, (std::vector<std::string>{"notification_list", "stems_start", "plan_take_pending", "stems_env",
                                                "external_open_take_pending"}));
  send("plan_take_pending", Json::object());
  EXPECT_EQ(answered.back(), "plan_take_pending") << "with nothing owed a main-thread answer leaves at once";
}

TEST_F(CommandTableTest, UnavailableServicesAnswerTheirPlainError) {
  auto stems = commands::makeUnavailableStemsService();
  auto notes = commands::makeUnavailableNotificationService();
  // The table itself works as usual with these services: the two take commands below need neither
  // of them and answer from the empty slots, an empty list for files and null for a plan.
  CommandTable table(CommandDeps{*stems, *notes, files_, plan_, nullptr, [](std::function<void()> job) { job(); }});
  std::vector<std::string> errors;
  for (const char* name : {"stems_env", "stems_cancel", "notification_list", "notification_last_response"})
    table.dispatch(commands::Request{name, Json::object(), {}}, [&](commands::Answer a) { errors.push_back(a.error()); });
  EXPECT_EQ(errors, (std::vector<std::string>{"stems service unavailable", "stems service unavailable",
                                              "notification service unavailable", "notification service unavailable"}));
  table.dispatch(commands::Request{"external_open_take_pending", Json::object(), {}},
                 [&](commands::Answer a) { EXPECT_EQ(a.jsonText(), "[]"); });
  table.dispatch(commands::Request{"plan_take_pending", Json::object(), {}}, [&](commands::Answer a) { EXPECT_EQ(a.jsonText(), "null"); });
}

}  // namespace
}  // namespace tq::shell
