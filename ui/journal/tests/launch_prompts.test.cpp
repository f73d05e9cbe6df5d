/*
 * Checks the sheet that asks for reminders, the date of the feedback reminder and the feedback
 * card, without waiting in real time: timers come from the fixture's factory and run when a test
 * fires them. Each simulated launch builds a new store over the same storage, so the saved record
 * carries over while what was shown in that launch is forgotten. The feedback card is fed by
 * completed sessions or by an opened notification, and a fake host answers its notification
 * commands and keeps the jobs.
 */
#include "journal/launch_prompts.h"

#include <QDateTime>

#include "fake_host.h"
#include "fixture.h"
#include "journal/notification_client.h"
#include "journal/reminders.h"

namespace tq::journal::test {
namespace {

// The callbacks given to the store read these fields when they are called, so a test can change
// the permission or the tour even after a launch. `enabled` and `savedTime` stay empty until the
// store sets them, which tells "never called" from "called with false".
struct PrepromptTest : JournalFixture {
  std::string permission = "undetermined";
  bool granted = true;
  bool navReady = true;
  bool tour = false;
  int settingsOpened = 0;
  QList<int> savedDays;
  std::optional<std::pair<int, int>> savedTime;
  std::optional<bool> enabled;
  std::unique_ptr<PromptTraffic> traffic;
  std::unique_ptr<NotifPrepromptStore> store;

  // A new start of the program on the same storage: a new launch.
  void launch(bool onboarded = true) {
    // The old store goes before the traffic is replaced, as it holds a plain pointer to it.
    store.reset();
    traffic = std::make_unique<PromptTraffic>(timers.factory());
    PrepromptDeps d;
    d.storage = storage.get();
    d.traffic = traffic.get();
    d.notificationsSupported = true;
    d.track = events.fn();
    d.tourOwnsPresentation = [this] { return tour; };
    d.navigationReady = [this] { return navReady; };
    d.makeTimer = timers.factory();
    d.permission = [this](std::function<void(std::string)> answer) { answer(permission); };
    d.requestPermission = [this](std::function<void(bool)> answer) { answer(granted); };
    d.openNotificationSettings = [this] { ++settingsOpened; };
    d.rescheduleReminders = [](std::function<void()> done) { done(); };
    d.reminderHour = [] { return 7; };
    d.reminderMinute = [] { return 30; };
    // No stored weekdays: the sheet then starts with all seven chosen.
    d.reminderWeekdays = [] { return QList<int>{}; };
    d.setReminderTime = [this](int h, int m) { savedTime = std::make_pair(h, m); };
    d.setReminderWeekdays = [this](const QList<int>& days) { savedDays = days; };
    d.setReminderEnabled = [this](bool on) { enabled = on; };
    store = std::make_unique<NotifPrepromptStore>(std::move(d));
    store->initNotifPreprompt(onboarded);
  }
  // The traffic wait runs its 6 s, and the sheet shows when it may.
  void waitOut() {
    // Timers already stopped are passed over; only a running one must have the 6 s delay.
    for (auto* t : timers.shared->live)
      if (t->active()) EXPECT_EQ(t->delay, 6000);
    timers.fireAll();
  }
};

TEST_F(PrepromptTest, ThreeNotNowsOnLaunchesTwoApartEndIt) {
  std::vector<int> shownOn;
  for (int n = 1; n <= 9; ++n) {
    launch(n > 1);
    waitOut();
    if (!store->visible()) continue;
    shownOn.push_back(n);
    EXPECT_EQ(store->hour(), 7);
    EXPECT_EQ(store->days().size(), 7);
    store->laterPreprompt();
    EXPECT_FALSE(store->visible());
  }
  // The sheet comes on every second launch: 2, 4 and 6. The third "later" leaves none remaining
  // and marks the record done, so 8 stays quiet although launches go on being counted up to 9.
  EXPECT_EQ(shownOn, (std::vector<int>{2, 4, 6}));
  EXPECT_TRUE(store->record().done);
  EXPECT_EQ(store->record().launches, 9);
  EXPECT_EQ((*events.last("notif_preprompt_later"))["remaining"], 0);
}

TEST_F(PrepromptTest, AnotherPromptGrantedPermissionOrTheTourKeepItAway) {
  launch();
  launch();
  // Said after the launch but before the wait ends, so the sheet must look again when its timer
  // fires; one launch shows one prompt.
  traffic->notePromptShown();  // the recap sheet spoke first
  waitOut();
  EXPECT_FALSE(store->visible());

  tour = true;
  launch();
  waitOut();
  EXPECT_FALSE(store->visible());
  tour = false;

  permission = "granted";
  launch();
  // A permission already granted settles the matter at the start of the launch, before any wait.
  EXPECT_TRUE(store->record().done);
  EXPECT_FALSE(store->visible());
}

TEST_F(PrepromptTest, AcceptingSavesTheDaysAndTimeAndSwitchesRemindersOn) {
  // Launched twice because the sheet does not come on the first launch.
  launch();
  launch();
  waitOut();
  ASSERT_TRUE(store->visible());
  // Showing the sheet also uses up this launch's turn, which keeps other prompts away.
  EXPECT_TRUE(traffic->promptSpokeThisLaunch());
  store->setPrepromptDays({});  // no day keeps the choice
  EXPECT_EQ(store->days().size(), 7);
  store->setPrepromptDays({5, 1, 3});
  store->setPrepromptTime(18, 15);
  store->acceptPreprompt();
  // The days are saved in order, whatever the order they were chosen in: 5, 1, 3 becomes 1, 3, 5.
  EXPECT_EQ(savedDays, (QList<int>{1, 3, 5}));
  EXPECT_EQ(savedTime, std::make_pair(18, 15));
  EXPECT_EQ(enabled, true);
  EXPECT_TRUE(store->record().done);
  EXPECT_EQ(events.count("notif_permission_granted"), 1);
}

TEST_F(PrepromptTest, InDeniedModeTheButtonOpensTheSettingsWithoutAskingAgain) {
  permission = "denied";
  launch();
  launch();
  waitOut();
  ASSERT_TRUE(store->visible());
  EXPECT_EQ(store->mode(), "denied");
  // If the button asked for permission again, this answer would be counted as a denial; the count
  // of 0 below shows that it did not.
  granted = false;
  store->acceptPreprompt();
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(events.count("notif_permission_denied"), 0);
  EXPECT_TRUE(store->record().done);
}

// Where the desktop lacks what reminders need, the sheet that would set one is not offered; a
// "Remind me" that cannot switch them on says why instead of closing in silence.
TEST_F(PrepromptTest, ADesktopThatCannotRingRemindersIsNotAskedAndARefusalSaysWhy) {
  permission = "unavailable:notifications";
  launch();
  launch();
  waitOut();
  EXPECT_FALSE(store->visible());
  // An offer that was held back uses up none of the sheet's showings.
  EXPECT_EQ(store->record().shows, 0);
  EXPECT_FALSE(store->record().done) << "asked again once the desktop can";

  permission = "undetermined";
  launch();
  waitOut();
  ASSERT_TRUE(store->visible());
  QStringList told;
  QObject::connect(store.get(), &NotifPrepromptStore::refused, [&](const QString& text) { told << text; });
  granted = false;
  // Changed while the sheet is open: after the refusal the store looks at the permission again,
  // and the text names that reason.
  permission = "unavailable:scheduler";
  store->acceptPreprompt();
  EXPECT_FALSE(store->visible());
  EXPECT_FALSE(enabled.value_or(false));
  EXPECT_EQ(told, QStringList{reminderUnavailableText("unavailable:scheduler")});
}

std::int64_t localAt(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch(); }

TEST(FeedbackNudge, TheReminderIsDueThreeDaysOnAtHalfPastSix) {
  const std::int64_t anchor = localAt(2026, 3, 2, 10, 0);
  EXPECT_EQ(feedbackNudgeDate(anchor, anchor), localAt(2026, 3, 5, 18, 30));
  // A minute past the due time moves the reminder to 18:30 on the next day.
  EXPECT_EQ(feedbackNudgeDate(anchor, localAt(2026, 3, 5, 18, 31)), localAt(2026, 3, 6, 18, 30));
  // 18:29:30 is still before 18:30, but 30 s is too near, so this one moves to the next day as
  // well.
  EXPECT_EQ(feedbackNudgeDate(anchor, localAt(2026, 3, 5, 18, 29) + 30'000), localAt(2026, 3, 6, 18, 30));
}

struct ReviewTest : JournalFixture {
  // Answers each command at once. Scheduled and cancelled notifications are kept so that tests can
  // look at them.
  ReviewTest() {
    host.autoAnswer = true;
    host.answer = [this](const std::string& command, const tq::Json& args) -> tq::Result<tq::Json> {
      if (command == "notification_permission") return tq::Json{{"granted", true}};
      if (command == "notification_schedule") jobs.push_back(args["job"]);
      if (command == "notification_cancel") cancelled.push_back(args["id"]);
      return tq::Json();
    };
  }
  ReviewNudgeDeps deps() {
    ReviewNudgeDeps d;
    d.storage = storage.get();
    d.client = &client;
    d.clock = &tdb.clock;
    d.makeTimer = timers.factory();
    d.tourOwnsPresentation = [this] { return tour; };
    d.onHome = [this] { return route == "Home"; };
    d.navigationReady = [] { return true; };
    d.goHome = [this] { route = "Home"; };
    d.openExternal = [this](const QString& url) { opened.push_back(url); return canOpen; };
    d.alert = [this](const QString& title, const QString& message) { alerts.push_back(title + "|" + message); };
    d.diagnosticLine = [] { return QStringLiteral("Tarvello 1.0 (1)"); };
    return d;
  }
  FakeHost host;
  NotificationClient client{{&host, &tdb.clock, timers.factory()}};
  std::vector<tq::Json> jobs, cancelled;
  bool tour = false;
  bool canOpen = true;
  std::string route = "Home";
  std::vector<QString> opened, alerts;
  // Declared last, since deps() hands out pointers to the members above and they must be built
  // first.
  ReviewNudgeStore store{deps()};
};

TEST_F(ReviewTest, TheFifthSessionArmsTheCardOnHome) {
  auto stop = store.initFeedbackNudge();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["id"], "tq-feedback-nudge");
  EXPECT_EQ(jobs[0]["silent"], true);
  EXPECT_EQ(jobs[0]["data"]["type"], "feedback_nudge");
  EXPECT_TRUE(store.record().scheduled);
  EXPECT_EQ(store.record().anchorAt, now());
  for (int i = 0; i < 4; ++i) store.noteCompletedPracticeSession();
  tour = true;
  store.noteCompletedPracticeSession();  // during the tour: not counted
  tour = false;
  timers.fireAll();
  EXPECT_FALSE(store.record().armed);
  // The session during the tour was left out, so the count stays at 4 and the next one is the
  // fifth.
  EXPECT_EQ(store.record().sessions, 4);
  store.noteCompletedPracticeSession();
  EXPECT_TRUE(store.record().armed);
  // Armed is not yet shown: the card waits for its timer on Home.
  EXPECT_FALSE(store.visible());
  timers.fireAll();  // 900 ms later
  EXPECT_TRUE(store.visible());

  store.answerCouldBeBetter();
  ASSERT_EQ(opened.size(), 1u);
  // The text is percent-encoded for the link, %20 for a space and %0A for a line break, with the
  // diagnostic line below a rule for the user to write above.
  EXPECT_TRUE(opened[0].startsWith("mailto:support@tarvello.app?subject=Tarvello%20feedback&body=%0A%0A---%0ATarvello%201.0%20(1)%0A"));
  EXPECT_TRUE(alerts.empty());
  EXPECT_FALSE(store.visible());
  EXPECT_TRUE(store.record().done);
  EXPECT_FALSE(store.record().armed);
  // Once answered, the reminder still waiting in the system has to be withdrawn too.
  EXPECT_EQ(cancelled.back(), "tq-feedback-nudge");
  store.noteCompletedPracticeSession();
  store.showIfOwed();
  EXPECT_FALSE(store.visible());
  stop();
}

TEST_F(ReviewTest, AnOpenedReminderBringsTheCardHomeOnce) {
  route = "Journal";
  const tq::Json response = {{"actionIdentifier", "default"},
                             {"notification", {{"date", 5}, {"request", {{"identifier", "tq-feedback-nudge"}, {"content", {{"data", {{"type", "feedback_nudge"}}}}}}}}}};
  store.handleResponse(response);
  // The card belongs to Home, so the store goes there first and shows it when the timer fires.
  EXPECT_EQ(route, "Home");
  timers.fireAll();
  EXPECT_TRUE(store.visible());
  store.dismissReviewNudge();
  EXPECT_TRUE(store.record().done);
  store.handleResponse(response);  // the same response again
  timers.fireAll();
  EXPECT_FALSE(store.visible());
}

TEST_F(ReviewTest, AMailLinkThatCannotOpenFallsBackToTheAddress) {
  canOpen = false;
  store.openReviewNudgeNow();
  ASSERT_TRUE(store.visible());
  store.answerCouldBeBetter();
  ASSERT_EQ(alerts.size(), 1u);
  // The address is shown in place of the mail program, so the user can still write; the fixture
  // joins title and message with a bar.
  EXPECT_EQ(alerts[0], "Enjoying Tarvello?|Write to:\n\nsupport@tarvello.app\n\nTarvello 1.0 (1)");
  EXPECT_FALSE(ReviewNudgeStore::requestAppReview());
}

}  // namespace
}  // namespace tq::journal::test
