/*
 * Exercises a notification client against a fake host that records commands, holds their replies
 * until told to answer, and raises events. Requests are first turned into jobs, where bad triggers
 * are refused, and then sent as host commands one at a time. Responses arrive through a host event
 * that makes the client ask for the last response, whereas received records are fetched by polling
 * on a timer. Timers and the clock are fakes too, so nothing here waits for real time. The closing
 * test covers the reader that pulls data, identifier and action out of a response.
 */
#include "journal/notification_client.h"
#include "test_support/fake_clock.h"

#include <QDateTime>
#include <QTimeZone>

#include "fake_host.h"
#include "fixture.h"

namespace tq::journal::test {
namespace {

// A `QDateTime` built without a zone is in local time, so the wall-clock start strings expected
// below do not depend on the zone of the machine.
std::int64_t local(int y, int m, int d, int h, int min, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s)).toMSecsSinceEpoch();
}

// The trigger is passed through unchecked, which lets the refusal cases hand in null or incomplete
// ones.
tq::Json request(tq::Json trigger, tq::Json content = tq::Json::object()) {
  return {{"identifier", "tq-reminder-daily"}, {"content", content}, {"trigger", trigger}};
}

struct ClientTest : ::testing::Test {
  FakeHost host;
  test_support::FakeClock clock{local(2026, 3, 2, 7, 30)};  // a Monday
  Timers timers;
  // The client is given the addresses of the host and the clock, so it is declared after them and
  // destroyed before them.
  NotificationClient client{{&host, &clock, timers.factory()}};
};

TEST_F(ClientTest, DailyAndWeeklyFirstOccurrences) {
  struct Case {
    std::int64_t now;
    tq::Json trigger;
    std::string start;
  } cases[] = {
      // a time equal to now is not in the future
      {local(2026, 3, 2, 7, 30), {{"type", "daily"}, {"hour", 7}, {"minute", 30}}, "2026-03-03T07:30:00"},
      {local(2026, 3, 2, 7, 29, 59), {{"type", "daily"}, {"hour", 7}, {"minute", 30}}, "2026-03-02T07:30:00"},
      // midnight is a valid time
      {local(2026, 3, 2, 7, 30), {{"type", "daily"}, {"hour", 0}, {"minute", 0}}, "2026-03-03T00:00:00"},
      // Monday (client weekday 2) after its time: next Monday
      {local(2026, 3, 2, 20, 0), {{"type", "weekly"}, {"weekday", 2}, {"hour", 19}, {"minute", 0}}, "2026-03-09T19:00:00"},
      // made on a Sunday: the next day
      {local(2026, 3, 1, 20, 0), {{"type", "weekly"}, {"weekday", 2}, {"hour", 19}, {"minute", 0}}, "2026-03-02T19:00:00"},
  };
  for (const auto& c : cases) {
    // The moment comes from the case and not from the fixture's clock, so one client can be asked
    // about several days.
    auto job = client.notificationJob(request(c.trigger), c.now);
    ASSERT_TRUE(job) << c.trigger.dump();
    EXPECT_EQ((*job)["trigger"]["start"], c.start) << c.trigger.dump();
    EXPECT_EQ((*job)["trigger"]["kind"], c.trigger["type"]);
  }
}

TEST_F(ClientTest, RefusedRequests) {
  const std::int64_t now = clock.nowMs();
  // Hours must be whole JSON numbers: 7.5 is not rounded, the text "7" is not converted, and 24
  // and -1 are out of range. Weekdays count from Sunday as 1 to Saturday as 7, so 0 and 8 are the
  // nearest refused values. A date equal to now is refused as well.
  struct Case {
    tq::Json request;
    std::string error;
  } cases[] = {
      {{{"trigger", {{"type", "daily"}, {"hour", 7}, {"minute", 0}}}}, "A stable notification identifier is required"},
      {request(tq::Json()), "Unsupported Windows notification trigger"},
      {request({{"type", "hourly"}}), "Unsupported Windows notification trigger"},
      {request({{"type", "date"}, {"date", now}}), "Notification date must be in the future"},
      {request({{"type", "date"}, {"date", "not a date"}}), "Notification date must be in the future"},
      {request({{"type", "daily"}, {"hour", 7.5}, {"minute", 0}}), "Invalid practice time"},
      {request({{"type", "daily"}, {"hour", "7"}, {"minute", 0}}), "Invalid practice time"},
      {request({{"type", "daily"}, {"hour", 24}, {"minute", 0}}), "Invalid practice time"},
      {request({{"type", "weekly"}, {"weekday", 0}, {"hour", 7}, {"minute", 0}}), "Invalid practice weekday"},
      {request({{"type", "weekly"}, {"weekday", 8}, {"hour", 7}, {"minute", 0}}), "Invalid practice weekday"},
      // the time is checked before the weekday
      {request({{"type", "weekly"}, {"weekday", 8}, {"hour", -1}, {"minute", 0}}), "Invalid practice time"},
  };
  for (const auto& c : cases) {
    auto job = client.notificationJob(c.request, now);
    ASSERT_FALSE(job) << c.request.dump();
    EXPECT_EQ(job.reason(), c.error) << c.request.dump();
  }
}

TEST_F(ClientTest, JobContentSoundAndCategories) {
  const tq::Json daily = {{"type", "daily"}, {"hour", 8}, {"minute", 0}};
  // A request with nothing but a title still yields a complete job: the body, data and actions
  // come out empty but present, and sound is on.
  auto plain = client.notificationJob(request(daily, {{"title", "T"}}), clock.nowMs());
  EXPECT_EQ((*plain)["silent"], false);
  EXPECT_EQ((*plain)["body"], "");
  EXPECT_EQ((*plain)["data"], tq::Json::object());
  EXPECT_EQ((*plain)["actions"], tq::Json::array());
  EXPECT_EQ((*client.notificationJob(request(daily, {{"sound", false}}), clock.nowMs()))["silent"], true);
  // The boolean false silences a job, but the text "off" does not.
  EXPECT_EQ((*client.notificationJob(request(daily, {{"sound", "off"}}), clock.nowMs()))["silent"], false);

  // An unregistered category is no error and just gives no buttons. The same request gains its
  // button after the registration below, so categories are looked up when the job is built.
  const tq::Json withCategory = request(daily, {{"categoryIdentifier", "plan"}});
  EXPECT_EQ((*client.notificationJob(withCategory, clock.nowMs()))["actions"], tq::Json::array());
  // In the job, `identifier` becomes `id` and `buttonTitle` becomes `title`, while `options` is
  // left out.
  client.setNotificationCategoryAsync("plan", {{{"identifier", "tq-plan-next"}, {"buttonTitle", "Next"}, {"options", {}}}});
  EXPECT_EQ((*client.notificationJob(withCategory, clock.nowMs()))["actions"],
            (tq::Json::array({{{"id", "tq-plan-next"}, {"title", "Next"}}})));

  const std::int64_t at = clock.nowMs() + 90'000;
  auto dated = client.notificationJob(request({{"type", "date"}, {"date", at}}), clock.nowMs());
  EXPECT_EQ((*dated)["trigger"]["at"], at);
  // A UTC stamp the service reads: milliseconds and "Z".
  const std::int64_t fixed = 1'775'000'000'123;
  // The last three digits of the stamp, 123, reappear as the fraction .123. Unlike the daily and
  // weekly starts, which are local times without a zone, this one is in UTC.
  auto stamped = client.notificationJob(request({{"type", "date"}, {"date", fixed}}), clock.nowMs());
  EXPECT_EQ((*stamped)["trigger"]["start"], "2026-03-31T23:33:20.123Z");
}

TEST_F(ClientTest, MutationsReachTheHostOneAfterAnotherEvenAfterAFailure) {
  const tq::Json daily = {{"type", "daily"}, {"hour", 8}, {"minute", 0}};
  std::vector<std::string> outcomes;
  // This command goes out at once and stays unanswered, which holds back the cancel on the next
  // line.
  client.scheduleNotificationAsync(request(daily), [&](auto r) { outcomes.push_back(r ? "ok" : r.reason()); });
  client.cancelScheduledNotificationAsync("tq-reminder-1", [&](auto r) { outcomes.push_back(r ? "ok" : r.reason()); });
  // a request the builder refuses fails at once, without waiting
  client.scheduleNotificationAsync(request({{"type", "daily"}}), [&](auto r) { outcomes.push_back(r ? "ok" : r.reason()); });
  EXPECT_EQ(outcomes, std::vector<std::string>{"Invalid practice time"});
  // Both valid calls have been made, yet the host has seen just the first one.
  ASSERT_EQ(host.pending.size(), 1u);
  EXPECT_EQ(host.pending.front().command, "notification_schedule");
  // A failed reply must release the queue like a successful one; otherwise one refused schedule
  // would block every later change.
  host.reply(tq::fail("Notifications are not enabled"));
  ASSERT_EQ(host.pending.size(), 1u);
  EXPECT_EQ(host.pending.front().command, "notification_cancel");
  EXPECT_EQ(host.pending.front().args["id"], "tq-reminder-1");
  host.reply(tq::Json());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"Invalid practice time", "Notifications are not enabled", "ok"}));
}

TEST_F(ClientTest, ListAndPermissions) {
  host.autoAnswer = true;
  // The fake answers within the call, so the callbacks below have filled `listed` and `permission`
  // before they are checked.
  host.answer = [](const std::string& command, const tq::Json&) -> tq::Result<tq::Json> {
    if (command == "notification_list")
      return tq::Json::array({{{"id", "tq-reminder-daily"}, {"title", "T"}, {"body", "B"}, {"silent", true},
                               {"data", {{"type", "practice_reminder"}}}, {"trigger", {{"kind", "daily"}}}}});
    return tq::Json{{"granted", true}, {"canAskAgain", true}, {"status", "granted"}};
  };
  tq::Json listed, permission;
  client.getAllScheduledNotificationsAsync([&](auto r) { listed = *r; });
  client.getPermissionsAsync([&](auto r) { permission = *r; });
  EXPECT_EQ(listed[0]["identifier"], "tq-reminder-daily");
  // The host speaks of `silent` and callers of `sound`: silent true is reported as a null sound.
  EXPECT_TRUE(listed[0]["content"]["sound"].is_null());
  EXPECT_EQ(listed[0]["trigger"]["kind"], "daily");
  // The host's answer has no `expires`; the client adds it.
  EXPECT_EQ(permission["expires"], "never");
  EXPECT_EQ(permission["status"], "granted");
}

TEST(ClientUnsupported, InertWithoutAHost) {
  // Empty dependencies mean there is no host. Queries still answer, with a denied permission or a
  // null response, while asking for permission fails with a reason.
  NotificationClient client{{}};
  EXPECT_FALSE(client.notificationsSupported());
  tq::Json permission;
  client.getPermissionsAsync([&](auto r) { permission = *r; });
  EXPECT_EQ(permission, (tq::Json{{"granted", false}, {"canAskAgain", false}, {"status", "denied"}, {"expires", "never"}}));
  std::string error;
  client.requestPermissionsAsync([&](auto r) { error = r.reason(); });
  EXPECT_EQ(error, "Windows notifications unavailable");
  // Starting from a value other than null makes the check below prove that the callback ran.
  tq::Json last = "unset";
  client.getLastNotificationResponseAsync([&](auto r) { last = *r; });
  EXPECT_TRUE(last.is_null());
}

TEST_F(ClientTest, ResponsesFollowTheEventThroughTheLastResponseCommand) {
  const tq::Json response = {{"actionIdentifier", "default"}, {"notification", {{"date", 1}}}};
  host.autoAnswer = true;
  host.answer = [&](const std::string&, const tq::Json&) { return tq::Result<tq::Json>(response); };
  std::vector<tq::Json> seen;
  const auto id = client.addNotificationResponseReceivedListener([&](const tq::Json& r) { seen.push_back(r); });
  ASSERT_EQ(host.listeners.size(), 1u);
  EXPECT_EQ(host.listeners[0].first, "notification-response");
  // The event is raised by name alone. The client then asks the host for the last response, and
  // the listener gets that answer.
  host.raise("notification-response");
  EXPECT_EQ(seen, std::vector<tq::Json>{response});
  client.getLastNotificationResponseAsync([](auto) {});
  // Adding a listener and asking for the last response both need the host subscription, so they
  // share one; a second would deliver each response twice.
  EXPECT_EQ(host.listeners.size(), 1u);  // subscribed once
  client.removeNotificationResponseReceivedListener(id);
  host.raise("notification-response");
  EXPECT_EQ(seen.size(), 1u);
}

// A refused subscription must not be remembered as made. The first call passes the host's reason
// to its callback, and the next call subscribes afresh.
TEST_F(ClientTest, AFailedSubscriptionReachesTheCallerAndIsTriedAgain) {
  host.failListen = true;
  std::string error;
  client.getLastNotificationResponseAsync([&](auto r) { error = r ? "" : r.reason(); });
  EXPECT_EQ(error, "listen refused");
  host.failListen = false;
  client.getLastNotificationResponseAsync([](auto) {});
  EXPECT_EQ(host.listeners.size(), 1u);
}

TEST_F(ClientTest, ReceivedPollingRunsWhileAListenerExistsAndThePageIsVisible) {
  std::vector<tq::Json> seen;
  // Hiding the page before the listener is added separates the two conditions: the listener alone
  // starts no poll, and showing the page then does so at once.
  client.pageVisibilityChanged(false);
  const auto id = client.addNotificationReceivedListener([&](const tq::Json& d) { seen.push_back(d); });
  EXPECT_TRUE(host.pending.empty());  // hidden: no poll
  client.pageVisibilityChanged(true);
  ASSERT_EQ(host.pending.size(), 1u);
  EXPECT_EQ(host.pending.front().command, "notification_take_received");
  timers.fireAll();  // a poll in flight is not doubled
  EXPECT_EQ(host.pending.size(), 1u);
  // One reply can carry several records; each is handed to the listener separately, in order.
  host.reply(tq::Json::array({{{"n", 1}}, {{"n", 2}}}));
  EXPECT_EQ(seen, (std::vector<tq::Json>{{{"n", 1}}, {{"n", 2}}}));
  ASSERT_FALSE(timers.shared->live.empty());
  // The next poll is armed after the reply and not at a fixed rate, so a slow host never has polls
  // piling up.
  EXPECT_EQ(timers.shared->live.front()->delay, RECEIVED_POLL_MS);
  timers.fireAll();
  EXPECT_EQ(host.pending.size(), 1u);
  host.reply(tq::fail("Notification worker unavailable"));  // ignored
  client.removeNotificationReceivedListener(id);
  // Removing the last listener also drops the waiting timer. Showing the page again then sends
  // nothing, although the same step started a poll earlier.
  EXPECT_TRUE(timers.shared->live.empty());
  client.pageVisibilityChanged(false);
  client.pageVisibilityChanged(true);
  EXPECT_TRUE(host.pending.empty());
}

// One reader serves the responses and the received records: the request's content data, the
// identifier, the date and the action, with every missing or mistyped part read as absent.
TEST(NotificationResponseReader, ReadsResponsesAndReceivedRecordsAlike) {
  const tq::Json request = {{"identifier", "tq-plan-block"}, {"content", {{"data", {{"tag", "plan"}, {"at", 5}}}}}};
  const ResponseFields full =
      responseFields({{"notification", {{"request", request}, {"date", 1234}}}, {"actionIdentifier", "tq-plan-extend"}});
  EXPECT_EQ(full.data, (tq::Json{{"tag", "plan"}, {"at", 5}}));
  EXPECT_EQ(full.identifier, "tq-plan-block");
  EXPECT_EQ(full.action, "tq-plan-extend");
  // The key joins the identifier and the date, so two deliveries of the same reminder at different
  // times stay distinct.
  EXPECT_EQ(full.key(), "tq-plan-block:1234");
  EXPECT_EQ(requestData(request), full.data) << "a received record's request reads the same";

  // The damage sits at different depths: no object at all, a number for the notification, text for
  // the data, and numbers for the identifier and action. Each must read as empty without throwing,
  // and mistyped numbers are not turned into text.
  for (const tq::Json& broken : {tq::Json(nullptr), tq::Json("text"), tq::Json{{"notification", 3}},
                                 tq::Json{{"notification", {{"request", {{"content", {{"data", "x"}}}}}}}},
                                 tq::Json{{"notification", {{"request", {{"identifier", 7}}}}}, {"actionIdentifier", 1}}}) {
    const ResponseFields f = responseFields(broken);
    EXPECT_EQ(f.data, tq::Json::object()) << broken.dump();
    EXPECT_EQ(f.identifier, "") << broken.dump();
    EXPECT_EQ(f.action, "") << broken.dump();
  }
  EXPECT_EQ(requestData(tq::Json{{"content", nullptr}}), tq::Json::object());
}

}  // namespace
}  // namespace tq::journal::test
