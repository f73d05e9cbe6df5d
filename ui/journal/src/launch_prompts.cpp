/*
 * Decides when two prompts may appear: a sheet that leads up to the system's notification
 * question, and a nudge that asks for feedback. PromptTraffic holds the pre-prompt back until
 * other prompts have settled or a time limit passes. Each store keeps its progress as a small JSON
 * record, changed through its own update() and cached in last_, which the show rules read.
 * Callbacks arrive later from timers, permission requests and notifications, so they test a shared
 * alive flag before touching the store and check again whether a tour or another prompt has taken
 * over.
 */
#include "journal/launch_prompts.h"

#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "foundation/links.h"
#include "foundation/strings.h"
#include "journal/notification_client.h"
#include "journal/reminders.h"
#include "webview/key_value_store.h"

namespace tq::journal {
namespace {

const QString kPrepromptKey = QStringLiteral("tq.notifPreprompt");
const QString kReviewKey = QStringLiteral("tq.reviewNudge");

// Parsing runs with exceptions off, so broken text yields a discarded value that is not an object.
// Missing, malformed or non-object text therefore all read as an empty record.
tq::Json promptRecordJson(const std::optional<QString>& text) {
  if (!text) return tq::Json::object();
  tq::Json j = tq::Json::parse(text->toStdString(), nullptr, false);
  return j.is_object() ? j : tq::Json::object();
}
// A missing, non-numeric or non-finite value counts as 0, and a fraction is cut off, so 2.9 reads
// as 2.
long long promptCount(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>())) return 0;
  return static_cast<long long>(it->get<double>());
}
// Only a JSON true sets the flag; 1 or "true" reads as false.
bool promptFlag(const tq::Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && *it == tq::Json(true);
}

std::unique_ptr<foundation::OneShotTimer> promptTimer(const MakeTimer& make) {
  return make ? make() : foundation::makeQtTimer();
}

}  // namespace

// Prompt traffic

PromptTraffic::PromptTraffic(MakeTimer makeTimer) : makeTimer_(std::move(makeTimer)) {}

// settled_ is set and the list moved out before any callback runs, so a callback that calls
// whenPromptTrafficSettles() is answered at once and cannot disturb the loop.
void PromptTraffic::notePromptTrafficSettled() {
  if (settled_) return;
  settled_ = true;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  for (auto& w : waiters) {
    if (w->timer) w->timer->cancel();
    // Taking the callback out of the waiter keeps it from running twice, whichever of the settling
    // and the timeout comes first.
    if (auto done = std::exchange(w->done, nullptr)) done();
  }
}

// Runs done once, either when traffic settles or after ms. A timeout releases only its own waiter
// and leaves settled_ false, so later callers still wait.
void PromptTraffic::whenPromptTrafficSettles(int ms, std::function<void()> done) {
  if (settled_) return done();
  auto waiter = std::make_shared<Waiter>();
  waiter->done = std::move(done);
  waiter->timer = promptTimer(makeTimer_);
  waiters_.push_back(waiter);
  // The waiter owns the timer and the timer holds this callback, so a shared pointer here would
  // form a cycle. The failed lock also covers a PromptTraffic that is gone, since its list held
  // the waiter.
  std::weak_ptr<Waiter> weak = waiter;
  waiter->timer->start(ms, [this, weak] {
    auto w = weak.lock();
    if (!w) return;
    std::erase(waiters_, w);
    if (auto d = std::exchange(w->done, nullptr)) d();
  });
}

// The pre-prompt

PrepromptRecord readPrepromptRecord(const std::optional<QString>& text) {
  const tq::Json j = promptRecordJson(text);
  return {promptCount(j, "launches"), promptCount(j, "shows"), promptCount(j, "lastShowLaunch"), promptFlag(j, "done")};
}

tq::Json prepromptJson(const PrepromptRecord& r) {
  return {{"launches", r.launches}, {"shows", r.shows}, {"lastShowLaunch", r.lastShowLaunch}, {"done", r.done}};
}

// The first show needs only enough launches; later ones also need a gap since the last show. With
// lastShowLaunch 4 and launches 6 the gap is 2, which is then held against PREPROMPT_LAUNCH_GAP.
bool prepromptMayShow(const PrepromptRecord& r) {
  if (r.done || r.launches < PREPROMPT_MIN_LAUNCHES || r.shows >= PREPROMPT_MAX_SHOWS) return false;
  return r.shows == 0 || r.launches - r.lastShowLaunch >= PREPROMPT_LAUNCH_GAP;
}

NotifPrepromptStore::NotifPrepromptStore(PrepromptDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  // With the fallback in place, track is called below without a check.
  if (!deps_.track) deps_.track = processTrack();
  last_ = readPrepromptRecord(deps_.storage ? deps_.storage->get(kPrepromptKey) : std::nullopt);
}

// Pending callbacks hold their own copy of this shared flag, so they can see that the store is
// gone and return before using it.
NotifPrepromptStore::~NotifPrepromptStore() { *alive_ = false; }

PrepromptRecord NotifPrepromptStore::record() const { return last_; }

// Read, change, store; a failing store keeps the record known last.
PrepromptRecord NotifPrepromptStore::update(const std::function<void(PrepromptRecord&)>& change) {
  // Each change starts from what storage holds now, not from last_; the cache is the base only
  // when there is no storage.
  PrepromptRecord r = deps_.storage ? readPrepromptRecord(deps_.storage->get(kPrepromptKey)) : last_;
  change(r);
  if (deps_.storage && !deps_.storage->set(kPrepromptKey, QString::fromStdString(prepromptJson(r).dump()))) return last_;
  last_ = r;
  return r;
}

// Counts one launch per store object, however often it is called.
void NotifPrepromptStore::noteAppLaunch() {
  if (launchCounted_) return;
  launchCounted_ = true;
  update([](PrepromptRecord& r) { ++r.launches; });
}

void NotifPrepromptStore::initNotifPreprompt(bool onboarded) {
  if (!deps_.notificationsSupported) return;
  noteAppLaunch();
  if (onboarded) decide();
}

// Polls every 250 ms, carrying the time waited along as an argument. Without a navigationReady
// function there is nothing to wait for and then runs at once.
void NotifPrepromptStore::waitForNavigation(int waitedMs, std::function<void()> then) {
  if (!deps_.navigationReady || deps_.navigationReady()) return then();
  // Giving up drops then without a word; as the show is counted inside it, no show is used up.
  if (waitedMs >= PROMPT_NAV_WAIT_MS) return;
  if (!navTimer_) navTimer_ = promptTimer(deps_.makeTimer);
  navTimer_->start(250, [this, alive = alive_, waitedMs, then = std::move(then)]() mutable {
    if (*alive) waitForNavigation(waitedMs + 250, std::move(then));
  });
}

void NotifPrepromptStore::decide() {
  // A tour returns before attempted_ is set, so decide() can be called again later; past this line
  // there is one attempt per store.
  if (!deps_.notificationsSupported || attempted_ || tourOwns()) return;
  attempted_ = true;
  if (!prepromptMayShow(last_) || !deps_.permission) return;
  auto alive = alive_;
  deps_.permission([this, alive](std::string state) {
    if (!*alive) return;
    if (state == "granted") {
      // Permission is already there, so the pre-prompt is retired for good.
      update([](PrepromptRecord& r) { r.done = true; });
      return;
    }
    // A desktop that cannot ring reminders is not asked when to ring them; a later launch looks again.
    if (state.rfind(REMINDER_UNAVAILABLE, 0) == 0) return;
    deps_.traffic->whenPromptTrafficSettles(PREPROMPT_TRAFFIC_WAIT_MS, [this, alive, state] {
      if (!*alive || deps_.traffic->promptSpokeThisLaunch()) return;
      const QString mode = state == "denied" ? QStringLiteral("denied") : QStringLiteral("ask");
      waitForNavigation(0, [this, mode] {
        // The waits above can last a while, so the tour and the other prompts are checked again
        // just before the show is counted.
        if (tourOwns() || deps_.traffic->promptSpokeThisLaunch()) return;
        const PrepromptRecord r = update([](PrepromptRecord& rec) {
          ++rec.shows;
          // Remembers the launch of this show, from which prepromptMayShow() measures the gap.
          rec.lastShowLaunch = rec.launches;
        });
        deps_.traffic->notePromptShown();
        const int savedHour = deps_.reminderHour ? deps_.reminderHour() : 19;
        const int savedMinute = deps_.reminderMinute ? deps_.reminderMinute() : 0;
        deps_.track("notif_preprompt_shown",
                    {{"mode", mode.toStdString()}, {"shown", r.shows}, {"hour", savedHour}, {"minute", savedMinute}});
        if (tourOwns()) return;
        mode_ = mode;
        hour_ = savedHour;
        minute_ = savedMinute;
        const QList<int> saved = deps_.reminderWeekdays ? deps_.reminderWeekdays() : QList<int>{};
        // No saved weekdays means all seven are preselected.
        days_ = saved.isEmpty() ? QList<int>{1, 2, 3, 4, 5, 6, 7} : saved;
        busy_ = false;
        visible_ = true;
        Q_EMIT changed();
      });
    });
  });
}

void NotifPrepromptStore::setPrepromptTime(int hour, int minute) {
  hour_ = std::clamp(hour, 0, 23);
  minute_ = std::clamp(minute, 0, 59);
  Q_EMIT changed();
}

// Keeps distinct days from 1 to 7 in ascending order: 7, 2, 2, 9 becomes 2, 7. Text that is no
// number converts to 0 and is dropped. If nothing valid remains, the earlier choice stands and no
// signal is sent.
void NotifPrepromptStore::setPrepromptDays(const QVariantList& days) {
  QList<int> next;
  for (const QVariant& d : days)
    if (const int v = d.toInt(); v >= 1 && v <= 7 && !next.contains(v)) next.append(v);
  if (next.isEmpty()) return;
  std::sort(next.begin(), next.end());
  days_ = next;
  Q_EMIT changed();
}

// The record is updated before the signal, so listeners that read it see the new state.
void NotifPrepromptStore::closeSheet(bool markDone) {
  visible_ = false;
  busy_ = false;
  if (markDone) update([](PrepromptRecord& r) { r.done = true; });
  Q_EMIT changed();
}

void NotifPrepromptStore::acceptPreprompt() {
  if (busy_ || !visible_) return;
  // Stays set until closeSheet(), which blocks a second accept or a "later" while the permission
  // answer is pending.
  busy_ = true;
  Q_EMIT changed();
  deps_.track("notif_preprompt_accepted", {{"mode", mode_.toStdString()},
                                           {"hour", hour_},
                                           {"minute", minute_},
                                           {"weekdays", static_cast<long long>(days_.size())}});
  // In this mode permission has already been refused, so the user is sent to the settings instead
  // of being asked, and the chosen time and days are not saved.
  if (mode_ == "denied") {
    if (deps_.openNotificationSettings) deps_.openNotificationSettings();
    return closeSheet(true);
  }
  // Days and time are stored before permission is asked, so the choice survives a refusal.
  if (deps_.setReminderWeekdays) deps_.setReminderWeekdays(days_);
  if (deps_.setReminderTime) deps_.setReminderTime(hour_, minute_);
  if (!deps_.requestPermission) return closeSheet(true);
  auto alive = alive_;
  deps_.requestPermission([this, alive](bool granted) {
    if (!*alive) return;
    deps_.track(granted ? "notif_permission_granted" : "notif_permission_denied", tq::Json::object());
    if (!granted) {
      // The choice is not silently dropped: say why reminders stay off.
      closeSheet(true);
      // The state is queried afresh after the refusal, so the message can give a specific reason;
      // the general text is used when reminderUnavailableText() has none.
      auto tell = [this, alive](const std::string& state) {
        if (!*alive) return;
        const QString why = reminderUnavailableText(state);
        Q_EMIT refused(!why.isEmpty() ? why
                                      : foundation::t("reminder.refused",
                                                      "Reminders stay off: this desktop did not let Tarvello show "
                                                      "notifications. You can switch them on later in Settings."));
      };
      if (deps_.permission) deps_.permission(tell);
      else tell({});
      return;
    }
    // Reminders are enabled before rescheduling, and the sheet stays open and busy until the
    // rescheduling reports back.
    if (deps_.setReminderEnabled) deps_.setReminderEnabled(true);
    if (!deps_.rescheduleReminders) return closeSheet(true);
    deps_.rescheduleReminders([this, alive] {
      if (*alive) closeSheet(true);
    });
  });
}

void NotifPrepromptStore::laterPreprompt() {
  if (busy_ || !visible_) return;
  // The current show was counted when the sheet opened, so it is included. If the limit were 3,
  // the second show would leave 1 remaining and the third would close the sheet for good.
  const long long shown = last_.shows;
  deps_.track("notif_preprompt_later",
              {{"mode", mode_.toStdString()}, {"shown", shown}, {"remaining", std::max(0LL, PREPROMPT_MAX_SHOWS - shown)}});
  closeSheet(shown >= PREPROMPT_MAX_SHOWS);
}

QVariantList NotifPrepromptStore::daysList() const {
  QVariantList out;
  for (int d : days_) out.append(d);
  return out;
}

// The review nudge

ReviewRecord readReviewRecord(const std::optional<QString>& text) {
  // anchorAt passes through a double in promptCount(); present-day millisecond times are far below
  // 2^53, so they survive exactly.
  const tq::Json j = promptRecordJson(text);
  return {promptCount(j, "sessions"), promptFlag(j, "armed"), promptFlag(j, "done"),
          static_cast<std::int64_t>(promptCount(j, "anchorAt")), promptFlag(j, "scheduled")};
}

tq::Json reviewJson(const ReviewRecord& r) {
  return {{"sessions", r.sessions}, {"armed", r.armed}, {"done", r.done}, {"anchorAt", r.anchorAt}, {"scheduled", r.scheduled}};
}

// Gives 18:30 local time three days after the anchor, moved on by whole days until it is more than
// a minute ahead of now. An anchor on Monday gives Thursday 18:30; if now is Thursday 18:29:30,
// only 30 seconds remain and the result is Friday 18:30.
std::int64_t feedbackNudgeDate(std::int64_t anchorAt, std::int64_t now) {
  const QDate day = QDateTime::fromMSecsSinceEpoch(anchorAt).date().addDays(3);
  QDateTime at(day, QTime(18, 30));
  while (at.toMSecsSinceEpoch() - now <= 60'000) at = QDateTime(at.date().addDays(1), QTime(18, 30));
  return at.toMSecsSinceEpoch();
}

ReviewNudgeStore::ReviewNudgeStore(ReviewNudgeDeps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  last_ = readReviewRecord(deps_.storage ? deps_.storage->get(kReviewKey) : std::nullopt);
}

ReviewNudgeStore::~ReviewNudgeStore() { *alive_ = false; }

std::int64_t ReviewNudgeStore::now() const { return (deps_.clock ? *deps_.clock : processClock()).nowMs(); }

ReviewRecord ReviewNudgeStore::record() const { return last_; }

ReviewRecord ReviewNudgeStore::update(const std::function<void(ReviewRecord&)>& change) {
  ReviewRecord r = deps_.storage ? readReviewRecord(deps_.storage->get(kReviewKey)) : last_;
  change(r);
  if (deps_.storage && !deps_.storage->set(kReviewKey, QString::fromStdString(reviewJson(r).dump()))) return last_;
  last_ = r;
  return r;
}

// Without an onHome function the nudge cannot show through this check.
bool ReviewNudgeStore::mayShow() const { return !tourOwns() && deps_.onHome && deps_.onHome(); }

void ReviewNudgeStore::show() {
  if (visible_) return;
  visible_ = true;
  Q_EMIT changed();
}

void ReviewNudgeStore::showIfOwed() {
  if (last_.armed && !last_.done && mayShow()) show();
}

// Only hides the nudge; the record stays armed, so showIfOwed() can bring it back.
void ReviewNudgeStore::tourBegan() {
  if (!visible_) return;
  visible_ = false;
  Q_EMIT changed();
}

// Calls `attempt` now and every `everyMs` until it answers true or `leftMs` has passed.
void ReviewNudgeStore::retry(int everyMs, int leftMs, std::function<bool()> attempt) {
  // The attempt is made before the time check, so 8000 ms at 250 ms steps gives at most 33
  // attempts: one now and 32 from timers.
  if (attempt() || leftMs <= 0) return;
  timers_.push_back(promptTimer(deps_.makeTimer));
  timers_.back()->start(everyMs, [this, alive = alive_, everyMs, leftMs, attempt = std::move(attempt)]() mutable {
    if (*alive) retry(everyMs, leftMs - everyMs, std::move(attempt));
  });
}

void ReviewNudgeStore::noteCompletedPracticeSession() {
  if (tourOwns()) return;
  bool armedNow = false;
  update([&](ReviewRecord& r) {
    // Sessions stop counting once the nudge is armed or done, so armedNow is set only by the call
    // that reaches the threshold.
    if (tourOwns() || r.done || r.armed) return;
    ++r.sessions;
    if (r.sessions >= REVIEW_SESSIONS_TO_ARM) {
      r.armed = true;
      armedNow = true;
    }
  });
  if (!armedNow) return;
  timers_.push_back(promptTimer(deps_.makeTimer));
  // showIfOwed() checks everything anew after the delay. It reads last_, so arming that could not
  // be stored shows nothing.
  timers_.back()->start(900, [this, alive = alive_] {
    if (*alive) showIfOwed();
  });
}

void ReviewNudgeStore::scheduleReminder() {
  if (last_.done || last_.scheduled || !deps_.client || !deps_.client->notificationsSupported()) return;
  // last_.anchorAt is still 0 if the anchor could not be stored; the present time then stands in.
  const std::int64_t anchor = last_.anchorAt ? last_.anchorAt : now();
  auto alive = alive_;
  deps_.client->getPermissionsAsync([this, alive, anchor](tq::Result<tq::Json> permission) {
    // Permission is only looked up here, not requested. Without it scheduled stays false, so a
    // later call can try again.
    if (!*alive || !permission || !permission->is_object() || permission->value("granted", false) != true) return;
    const tq::Json request = {
        {"identifier", FEEDBACK_NUDGE_ID},
        {"content",
         {{"title", ""},
          {"body", "We launched two months ago and we're improving every week \u2014 your feedback shapes the app."},
          {"sound", false},
          {"data", {{"type", FEEDBACK_NUDGE_TYPE}}}}},
        {"trigger", {{"type", "date"}, {"date", feedbackNudgeDate(anchor, now())}}}};
    deps_.client->scheduleNotificationAsync(request, [this, alive](tq::Result<tq::Json> r) {
      if (*alive && r) update([](ReviewRecord& rec) { rec.scheduled = true; });
    });
  });
}

std::function<void()> ReviewNudgeStore::initFeedbackNudge() {
  const std::int64_t t = now();
  // The anchor is set once and kept, and must precede scheduleReminder(), which computes the date
  // from it.
  update([t](ReviewRecord& r) {
    if (r.anchorAt == 0) r.anchorAt = t;
  });
  scheduleReminder();
  // Waits for navigation, then checks once whether the nudge is owed; being away from home at that
  // moment also ends the retries.
  retry(250, 8000, [this] {
    if (visible_ || last_.done) return true;
    if (!deps_.navigationReady || !deps_.navigationReady()) return false;
    showIfOwed();
    return true;
  });
  // An empty function lets the caller invoke the result without a check.
  if (!deps_.client || !deps_.client->notificationsSupported()) return [] {};
  auto alive = alive_;
  auto stopResponses = onNotificationResponses(*deps_.client, alive_, [this](const tq::Json& r) { handleResponse(r); });
  const auto received = deps_.client->addNotificationReceivedListener([this](const tq::Json& delivered) {
    const tq::Json data = requestData(delivered.is_object() ? delivered.value("request", tq::Json::object()) : tq::Json());
    // Other notifications pass through this listener too and must not arm the nudge.
    if (data.value("type", tq::Json()) != tq::Json(FEEDBACK_NUDGE_TYPE)) return;
    update([](ReviewRecord& r) {
      if (!r.done) r.armed = true;
    });
    showIfOwed();
  });
  // The caller runs this to detach both listeners. The alive check guards deps_, which belongs to
  // the store.
  return [this, alive, stopResponses, received] {
    stopResponses();
    if (*alive) deps_.client->removeNotificationReceivedListener(received);
  };
}

void ReviewNudgeStore::handleResponse(const tq::Json& response) {
  const ResponseFields fields = responseFields(response);
  if (fields.data.value("type", tq::Json()) != tq::Json(FEEDBACK_NUDGE_TYPE)) return;
  // The same response can be delivered more than once; its key lets only the first one open the
  // nudge.
  if (!handled_.insert(fields.key()).second) return;
  openReviewNudgeNow();
}

void ReviewNudgeStore::openReviewNudgeNow() {
  update([](ReviewRecord& r) {
    if (!r.done) r.armed = true;
  });
  // An attempt away from home goes there and answers false, so a later attempt finds the home
  // screen and shows the nudge. A tour ends the retries, but the armed record remains.
  retry(120, 8000, [this] {
    if (last_.done || tourOwns()) return true;
    if (mayShow()) {
      show();
      return true;
    }
    if (deps_.navigationReady && deps_.navigationReady() && deps_.goHome) deps_.goHome();
    return false;
  });
}

// Every way of closing the nudge by the user ends here. done keeps it from being armed again, and
// the pending reminder is cancelled so it cannot ask later.
void ReviewNudgeStore::finish() {
  visible_ = false;
  busy_ = false;
  update([](ReviewRecord& r) {
    r.done = true;
    r.armed = false;
  });
  if (deps_.client && deps_.client->notificationsSupported())
    deps_.client->cancelScheduledNotificationAsync(FEEDBACK_NUDGE_ID, [](tq::Result<tq::Json>) {});
  Q_EMIT changed();
}

void ReviewNudgeStore::answerLoveIt() {
  if (busy_) return;
  busy_ = true;
  Q_EMIT changed();
  (void)requestAppReview();
  finish();
}

void ReviewNudgeStore::answerCouldBeBetter() {
  if (busy_) return;
  busy_ = true;
  Q_EMIT changed();
  const QString diagnostic = deps_.diagnosticLine ? deps_.diagnosticLine() : QString();
  const QString url = foundation::supportMailto(QStringLiteral("feedback"), diagnostic);
  // If no mail program can be opened, the alert shows the address and the diagnostic text to copy.
  // The nudge is finished either way.
  if (!(deps_.openExternal && deps_.openExternal(url)) && deps_.alert)
    deps_.alert(foundation::t(QStringLiteral("reviewNudge.title"), QStringLiteral("Enjoying Tarvello?")),
                foundation::t(QStringLiteral("settings.mailFallback"), QStringLiteral("Write to:")) + QStringLiteral("\n\n") +
                    QLatin1String(foundation::SUPPORT_EMAIL) + QStringLiteral("\n\n") + diagnostic);
  finish();
}

void ReviewNudgeStore::dismissReviewNudge() {
  if (busy_) return;
  finish();
}

}  // namespace tq::journal
