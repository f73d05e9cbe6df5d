#pragma once
// The launch prompts: the reminder pre-prompt ("When do you practice?", before the system's permission
// question, at most three times on separate launches) and the review nudge ("Enjoying Tarvello?",
// owed after the fifth completed practice session or when its own reminder is received or opened).
// At most one launch prompt speaks per launch (the prompt traffic), and neither is offered while the
// guided tour holds the screen. Their records live under "tq.notifPreprompt" and "tq.reviewNudge".
// Main thread only.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/js_json.h"
#include "foundation/timers.h"
#include "journal/activity.h"

namespace tq::webview {
class KeyValueStore;
}

namespace tq::journal {

class NotificationClient;

using MakeTimer = std::function<std::unique_ptr<foundation::OneShotTimer>()>;

// One launch's prompt traffic.
class PromptTraffic {
 public:
  explicit PromptTraffic(MakeTimer makeTimer = {});
  void notePromptShown() { spoke_ = true; }
  bool promptSpokeThisLaunch() const { return spoke_; }
  // Once per launch: releases every waiter at once.
  void notePromptTrafficSettled();
  // At once when settled; else when it settles or after `ms`, whichever comes first.
  void whenPromptTrafficSettles(int ms, std::function<void()> done);
  bool settled() const { return settled_; }

 private:
  struct Waiter {
    std::unique_ptr<foundation::OneShotTimer> timer;
    std::function<void()> done;
  };
  MakeTimer makeTimer_;
  bool spoke_ = false;
  bool settled_ = false;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

inline constexpr int PREPROMPT_MIN_LAUNCHES = 2;
inline constexpr int PREPROMPT_MAX_SHOWS = 3;
inline constexpr int PREPROMPT_LAUNCH_GAP = 2;
inline constexpr int PREPROMPT_TRAFFIC_WAIT_MS = 6000;
inline constexpr int PROMPT_NAV_WAIT_MS = 8000;

struct PrepromptRecord {
  long long launches = 0, shows = 0, lastShowLaunch = 0;
  bool done = false;
  bool operator==(const PrepromptRecord&) const = default;
};
PrepromptRecord readPrepromptRecord(const std::optional<QString>& text);
tq::Json prepromptJson(const PrepromptRecord& r);
// Whether the record allows a showing on this launch.
bool prepromptMayShow(const PrepromptRecord& r);

struct PrepromptDeps {
  webview::KeyValueStore* storage = nullptr;
  PromptTraffic* traffic = nullptr;  // required
  bool notificationsSupported = false;
  TrackFn track;
  std::function<bool()> tourOwnsPresentation;
  std::function<bool()> navigationReady;
  MakeTimer makeTimer;
  // "granted", "undetermined" or "denied", or "unavailable:<part>" (then nothing is offered).
  std::function<void(std::function<void(std::string)>)> permission;
  std::function<void(std::function<void(bool)>)> requestPermission;
  std::function<void()> openNotificationSettings;
  std::function<void(std::function<void()>)> rescheduleReminders;
  // The saved reminder time and weekdays (1 = Monday .. 7; empty: none saved), and their setters.
  std::function<int()> reminderHour, reminderMinute;
  std::function<QList<int>()> reminderWeekdays;
  std::function<void(int, int)> setReminderTime;
  std::function<void(const QList<int>&)> setReminderWeekdays;
  std::function<void(bool)> setReminderEnabled;
};

// useNotifPreprompt and its actions.
class NotifPrepromptStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(QString mode READ mode NOTIFY changed)
  Q_PROPERTY(int hour READ hour NOTIFY changed)
  Q_PROPERTY(int minute READ minute NOTIFY changed)
  Q_PROPERTY(QVariantList days READ daysList NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
 public:
  explicit NotifPrepromptStore(PrepromptDeps deps, QObject* parent = nullptr);
  ~NotifPrepromptStore() override;

  bool visible() const { return visible_; }
  QString mode() const { return mode_; }
  int hour() const { return hour_; }
  int minute() const { return minute_; }
  bool busy() const { return busy_; }
  const QList<int>& days() const { return days_; }
  PrepromptRecord record() const;

  void initNotifPreprompt(bool onboarded);
  void noteAppLaunch();
  Q_INVOKABLE void setPrepromptTime(int hour, int minute);
  Q_INVOKABLE void setPrepromptDays(const QVariantList& days);
  Q_INVOKABLE void acceptPreprompt();
  Q_INVOKABLE void laterPreprompt();

 Q_SIGNALS:
  void changed();
  // "Remind me" could not switch reminders on: what the user is told.
  void refused(const QString& text);

 private:
  PrepromptRecord update(const std::function<void(PrepromptRecord&)>& change);
  void decide();
  void waitForNavigation(int waitedMs, std::function<void()> then);
  void closeSheet(bool markDone);
  QVariantList daysList() const;
  bool tourOwns() const { return deps_.tourOwnsPresentation && deps_.tourOwnsPresentation(); }

  PrepromptDeps deps_;
  PrepromptRecord last_;
  bool launchCounted_ = false;
  bool attempted_ = false;
  bool visible_ = false;
  QString mode_ = QStringLiteral("ask");
  int hour_ = 19, minute_ = 0;
  QList<int> days_ = {1, 2, 3, 4, 5, 6, 7};
  bool busy_ = false;
  std::unique_ptr<foundation::OneShotTimer> navTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

inline constexpr int REVIEW_SESSIONS_TO_ARM = 5;
inline constexpr const char* FEEDBACK_NUDGE_ID = "tq-feedback-nudge";
inline constexpr const char* FEEDBACK_NUDGE_TYPE = "feedback_nudge";

struct ReviewRecord {
  long long sessions = 0;
  bool armed = false, done = false;
  std::int64_t anchorAt = 0;
  bool scheduled = false;
  bool operator==(const ReviewRecord&) const = default;
};
ReviewRecord readReviewRecord(const std::optional<QString>& text);
tq::Json reviewJson(const ReviewRecord& r);
// The anchor's local date plus 3 days at 18:30, a day later while that is not more than 60 s ahead.
std::int64_t feedbackNudgeDate(std::int64_t anchorAt, std::int64_t now);

struct ReviewNudgeDeps {
  webview::KeyValueStore* storage = nullptr;
  NotificationClient* client = nullptr;  // none: no reminder, no responses
  const Clock* clock = nullptr;
  MakeTimer makeTimer;
  std::function<bool()> tourOwnsPresentation;
  // The navigation is ready and shows "Home" (the card may show there).
  std::function<bool()> onHome;
  std::function<bool()> navigationReady;
  std::function<void()> goHome;
  std::function<bool(const QString& url)> openExternal;
  std::function<void(const QString& title, const QString& message)> alert;
  std::function<QString()> diagnosticLine;
};

// useReviewNudge and its actions.
class ReviewNudgeStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
 public:
  explicit ReviewNudgeStore(ReviewNudgeDeps deps, QObject* parent = nullptr);
  ~ReviewNudgeStore() override;

  bool visible() const { return visible_; }
  bool busy() const { return busy_; }
  ReviewRecord record() const;

  // The returned function stops its listeners.
  std::function<void()> initFeedbackNudge();
  void noteCompletedPracticeSession();
  void showIfOwed();
  void openReviewNudgeNow();
  // The tour left idle: the card goes.
  void tourBegan();
  void applicationActive() { showIfOwed(); }
  Q_INVOKABLE void dismissReviewNudge();
  Q_INVOKABLE void answerLoveIt();
  Q_INVOKABLE void answerCouldBeBetter();
  // There is no in-app review facility on this platform.
  static bool requestAppReview() { return false; }
  void handleResponse(const tq::Json& response);

 Q_SIGNALS:
  void changed();

 private:
  ReviewRecord update(const std::function<void(ReviewRecord&)>& change);
  bool mayShow() const;
  void show();
  void finish();
  void scheduleReminder();
  void retry(int everyMs, int leftMs, std::function<bool()> attempt);
  bool tourOwns() const { return deps_.tourOwnsPresentation && deps_.tourOwnsPresentation(); }
  std::int64_t now() const;

  ReviewNudgeDeps deps_;
  ReviewRecord last_;
  bool visible_ = false;
  bool busy_ = false;
  std::set<std::string> handled_;
  std::vector<std::unique_ptr<foundation::OneShotTimer>> timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tq::journal
