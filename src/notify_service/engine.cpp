/*
 * Keeps one job file per reminder, pairs it with a scheduler task, and turns a firing task into a
 * toast. schedule writes the file and registers the task; runTask, when the task fires, checks the
 * job again and writes a received record, then, unless the app is in front, a delivered record and
 * the toast. takeReceived and parseActivation consume those records, claiming each by rename so
 * that two processes cannot answer from the same one. What lasts between runs lives in the folder,
 * the scheduler and the toast center, so the order of writes matters.
 */
#include "internal/engine.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "internal/folder.h"
#include "notify_job/texts.h"
#include "notify_linux/desktop.h"
#include "notify_linux/files.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;
using notify::DateTrigger;
using notify::NotificationJob;
using NJson = nlohmann::json;

// A task that fires up to this early sleeps until its time; one that fires earlier still is
// ignored.
constexpr std::uint64_t kLeadMs = 1'000;
// A reminder more than five minutes late is no longer shown.
constexpr std::uint64_t kWindowMs = 300'000;
constexpr const char* kTaskPrefix = "Tarvello-Notification-";
constexpr const char* kRegistrationToast =
    "<toast><visual><binding template=\"ToastGeneric\"><text>Tarvello</text></binding></visual>"
    "<audio silent=\"true\"/></toast>";

Status writeJson(const fs::path& target, const NJson& value) { return notify::writeAtomic(target, toJsJson(value)); }

// A claim is a rename to a name only this process uses, so a record written after the claim by a
// newer firing keeps its own name and is never deleted unread.
fs::path claimPathFor(const fs::path& record) {
  // In process 812, "tq-plan-block-received.json" becomes "tq-plan-block-received.812.claim".
  fs::path claim = record;
  claim.replace_extension(std::to_string(::getpid()) + ".claim");
  return claim;
}

// Back under its own name unless a newer record took it meanwhile.
void putBack(const fs::path& claim, const fs::path& record) {
  // RENAME_NOREPLACE makes the check for a newer record and the move one step, so a record written
  // in between cannot be overwritten.
  if (::renameat2(AT_FDCWD, claim.c_str(), AT_FDCWD, record.c_str(), RENAME_NOREPLACE) != 0) ::unlink(claim.c_str());
}

std::optional<std::uint64_t> nonNegative(const NJson& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::uint64_t ageOf(std::uint64_t stamp) {
  const auto now = nowEpochMs();
  // A stamp ahead of the clock counts as age 0; the unsigned subtraction would otherwise wrap to a
  // huge age.
  return now > stamp ? now - stamp : 0;
}

// `id` is the identifier the firing belongs to, whatever the job file says of itself.
NJson requestOf(const NotificationJob& job, std::string_view id, std::uint64_t stamp) {
  NJson content = {{"title", job.title}, {"body", job.body}, {"data", job.data}};
  return NJson{{"date", stamp}, {"request", {{"identifier", id}, {"content", content}, {"trigger", nullptr}}}};
}

}  // namespace

// The SID becomes part of task names, so only "S-1-" followed by digits and hyphens passes:
// "S-1-5-21" does, "S-1-5/21" does not.
Result<std::string> Engine::ownerSid() {
  auto sid = p_.ownerSid();
  if (!sid) return fail(sid.reason());
  const std::string& s = *sid;
  bool ok = s.size() > 3 && s.rfind("S-1-", 0) == 0;
  for (std::size_t i = 2; ok && i < s.size(); ++i) ok = (s[i] >= '0' && s[i] <= '9') || s[i] == '-';
  if (!ok) return fail("Invalid owner SID");
  return s;
}

// For the SID "S-1-5-21" and the id "tq-plan-block" the name is
// "Tarvello-Notification-S-1-5-21-tq-plan-block"; registerTask, list and cancel must all build it
// here to reach the same task.
Result<std::string> Engine::taskName(std::string_view id) {
  if (auto v = notify::validateNotificationId(id); !v) return fail(v.reason());
  auto sid = ownerSid();
  if (!sid) return fail(sid.reason());
  return std::string(kTaskPrefix) + *sid + "-" + std::string(id);
}

// Tells tasks that start this executable from those of another copy using the same names; list
// hides and cleanup leaves alone whatever does not match.
bool Engine::runsThisExecutable(const notify::TaskDefinition& def) const {
  return def.actions.size() == 1 && def.actions[0] && notify::isThisExecutable(*def.actions[0], p_.executable);
}

// Works through what a toast needs, in order: a desktop entry with the identity, a notifier, its
// setting, the folder and, unless firing, a ready scheduler. Granted then takes both an enabled
// setting and the consent stored in consent.json.
Result<Json> Engine::permission(bool request, bool firing) {
  bool passed = false;
  for (const auto& path : p_.shortcuts()) {
    auto entry = notify::openProgramShortcut(path, p_.executable);
    if (entry && notify::carriesIdentity(*entry)) {
      passed = true;
      break;
    }
  }
  // What this desktop lacks for reminders: refused for good (nothing to ask), saying what and why.
  auto missing = [firing](const char* what, const std::string& why) -> Result<Json> {
    if (firing) return fail(why);
    Json answer = Json::object();
    answer["canAskAgain"] = false;
    answer["granted"] = false;
    answer["missing"] = what;
    answer["status"] = "denied";
    answer["why"] = why;
    return answer;
  };
  if (!passed) return missing("desktopEntry", "Reinstall Tarvello to enable Windows reminders");
  if (auto n = p_.toasts->createNotifier(); !n)
    return missing("notifications", "Windows could not create the notification service: " + n.reason());
  auto setting = p_.toasts->setting();
  if (!setting) return missing("notifications", setting.reason());
  // While firing, a disabled setting passes on to the end and gives granted false, which runTask
  // takes as a quiet stop, not a failure.
  if (*setting == notify::NotifierSetting::disabled && !firing)
    return missing("notifications", "No notification service runs on the session bus");
  if (*setting == notify::NotifierSetting::identityUnknown) {
    // An unknown identity is settled by showing a silent toast and removing it, after which the
    // setting is asked again; if it is still unknown, the call fails.
    notify::ToastRequest registration{kRegistrationToast, "tq-registration", "identity", true,
                                      static_cast<std::int64_t>(nowEpochMs() + 15'000)};
    if (auto s = p_.toasts->show(registration); !s) return fail(s.reason());
    if (auto s = p_.toasts->removeGroupedTag("tq-registration", "identity"); !s) return fail(s.reason());
    setting = p_.toasts->setting();
    if (!setting) return fail(setting.reason());
    if (*setting == notify::NotifierSetting::identityUnknown) return fail("Element not found.");
  }
  auto dir = notificationsDir();
  if (!dir) return fail(dir.reason());
  const fs::path consentFile = *dir / "consent.json";
  const bool enabled = *setting == notify::NotifierSetting::enabled;
  if (!firing)
    if (auto ready = p_.scheduler->ready(); !ready) return missing("scheduler", ready.reason());
  if (request && enabled)
    if (auto w = notify::writeAtomic(consentFile, "true"); !w) return fail(w.reason());
  bool consent = false;
  if (auto bytes = notify::readWhole(consentFile); bytes && *bytes) {
    // With exceptions off, malformed JSON parses to a discarded value, which is no boolean; so a
    // missing or broken file and anything but true all mean no consent.
    const NJson v = NJson::parse(**bytes, nullptr, false);
    consent = v.is_boolean() && v.get<bool>();
  }
  Json answer = Json::object();
  answer["canAskAgain"] = enabled;
  answer["granted"] = enabled && consent;
  answer["status"] = !enabled ? "denied" : consent ? "granted" : "undetermined";
  return answer;
}

Status Engine::registerTask(const NotificationJob& job) {
  auto sid = ownerSid();
  if (!sid) return fail(sid.reason());
  auto xml = notify::taskXml(job, p_.executable.string(), *sid);
  if (!xml) return fail(xml.reason());
  auto name = taskName(job.id);
  if (!name) return fail(name.reason());
  return p_.scheduler->registerTask(*name, *xml, *sid);
}

Result<std::string> Engine::schedule(const NotificationJob& job) {
  if (auto v = notify::validateJob(job); !v) return fail(v.reason());
  auto perm = permission(false);
  if (!perm) return fail(perm.reason());
  if (!(*perm)["granted"].get<bool>()) return fail("Notifications are not enabled");
  auto path = jobFilePath(job.id);
  if (!path) return fail(path.reason());
  auto earlier = notify::readWhole(*path);
  const std::optional<std::string> before = earlier ? *earlier : std::nullopt;
  // The file must be there before the task: runTask takes a missing file for a cancelled reminder
  // and would show nothing if the task fired at once.
  if (auto w = notify::writeAtomic(*path, notify::writeJob(job)); !w) return fail(w.reason());
  if (auto r = registerTask(job); !r) {
    // The folder goes back exactly as it was.
    if (before)
      (void)notify::writeAtomic(*path, *before);
    else
      (void)notify::removeFile(*path, true);
    return fail(r.reason());
  }
  return job.id;
}

// A reminder is listed only when its file and its task agree: the job is valid, a date trigger
// still lies ahead, and the task starts this executable. Entries that miss one of these are
// skipped without failing the list.
Result<Json> Engine::list() {
  Json out = Json::array();
  for (const auto id : notify::kNotificationIds) {
    auto path = jobFilePath(id);
    if (!path) return fail(path.reason());
    auto bytes = notify::readWhole(*path);
    if (!bytes || !*bytes) continue;
    auto job = notify::readJobText(**bytes);
    if (!job || !notify::validateJob(*job)) continue;
    if (const auto* d = std::get_if<DateTrigger>(&job->trigger); d && d->at <= nowEpochMs()) continue;
    auto name = taskName(id);
    if (!name) return fail(name.reason());
    auto task = p_.scheduler->task(*name);
    if (!task || !*task) continue;
    if (runsThisExecutable(**task)) out.push_back(notify::jobToJson(*job));
  }
  return out;
}

Status Engine::cancel(const std::string& id) {
  auto path = jobFilePath(id);
  if (!path) return fail(path.reason());
  // The file goes first, since runTask shows nothing without it; a task that starts afterwards
  // stays silent even if a later step here fails.
  if (auto r = notify::removeFile(*path, true); !r) return r;
  auto dir = notificationsDir();
  if (!dir) return fail(dir.reason());
  (void)notify::removeFile(*dir / (id + "-delivered.json"), true);
  (void)notify::removeFile(*dir / (id + "-received.json"), true);
  (void)notify::removeFile(unreadableRecordPath(*dir, id), true);
  auto name = taskName(id);
  if (!name) return fail(name.reason());
  if (auto task = p_.scheduler->task(*name); task && *task)
    if (auto d = p_.scheduler->deleteTask(*name); !d) return d;
  if (auto h = p_.toasts->openHistory(); !h) return h;
  (void)p_.toasts->removeGroupedTag(notify::toastTag(id), std::string(notify::kToastGroup));
  return {};
}

Status Engine::cleanup() {
  auto names = p_.scheduler->taskNames();
  if (!names) return fail(names.reason());
  for (auto it = names->rbegin(); it != names->rend(); ++it) {
    if (it->rfind(kTaskPrefix, 0) != 0) continue;
    auto task = p_.scheduler->task(*it);
    if (!task) return fail(task.reason());
    if (*task && runsThisExecutable(**task))
      if (auto d = p_.scheduler->deleteTask(*it); !d) return d;
  }
  // Records set aside as unreadable are read by nobody; jobs and records stay.
  if (auto dir = existingNotificationsDir())
    for (const auto id : notify::kNotificationIds) (void)notify::removeFile(unreadableRecordPath(*dir, id), true);
  if (auto h = p_.toasts->openHistory(); !h) return h;
  (void)p_.toasts->clearAll();
  return {};
}

Status Engine::runTask(const std::string& id) {
  auto path = jobFilePath(id);
  if (!path) return fail(path.reason());
  auto bytes = notify::readWhole(*path);
  if (!bytes) return fail(bytes.reason());
  if (!*bytes) return {};
  auto job = notify::readJobText(**bytes);
  if (!job) return fail(job.reason());
  if (auto v = notify::validateJob(*job); !v) return v;
  if (const auto* d = std::get_if<DateTrigger>(&job->trigger)) {
    const auto now = nowEpochMs();
    if (d->at > now) {
      // With the job due at 10'000, a start at 9'400 sleeps 600 ms, while a start at 8'500 is
      // 1'500 ms early and ends here.
      if (d->at - now > kLeadMs) return {};
      p_.sleepMs(static_cast<std::int64_t>(d->at - now));
      auto again = notify::readWhole(*path);
      if (!again) return fail(again.reason());
      // The job may have been cancelled or rescheduled during the sleep; any change in its bytes
      // ends this run.
      if (!*again || **again != **bytes) return {};
    }
    const auto later = nowEpochMs();
    if (later < d->at || later - d->at > kWindowMs) return {};
  }
  // One stamp goes into the received record, the toast's activation texts and the delivered
  // record; parseActivation later requires the last two to match.
  const std::uint64_t stamp = nowEpochMs();
  auto perm = permission(false, true);
  if (!perm) return fail(perm.reason());
  if (!(*perm)["granted"].get<bool>()) return {};
  std::error_code ec;
  // A cancel may have come while the permission was being checked.
  if (!fs::exists(*path, ec)) return {};
  auto dir = notificationsDir();
  if (!dir) return fail(dir.reason());
  // Written before the check for the front window, so takeReceived can report this firing even
  // when no toast is shown.
  if (auto w = writeJson(*dir / (id + "-received.json"), requestOf(*job, id, stamp)); !w) return w;
  if (p_.appInFront()) return {};
  // Its activations name the identifier whose delivery record this run writes.
  NotificationJob shown = *job;
  shown.id = id;
  auto xml = notify::toastXml(shown, stamp);
  if (!xml) return fail(xml.reason());
  const NJson delivered = {{"job", NJson(notify::jobToJson(*job))}, {"stamp", stamp}};
  // The record must exist before the toast appears, or a quick click would leave parseActivation
  // nothing to claim.
  if (auto w = writeJson(*dir / (id + "-delivered.json"), delivered); !w) return w;
  if (auto n = p_.toasts->createNotifier(); !n) return n;
  return p_.toasts->show(notify::ToastRequest{*xml, notify::toastTag(id), std::string(notify::kToastGroup)});
}

Status Engine::installShortcut() {
  int updated = 0;
  for (const auto& path : p_.shortcuts()) {
    auto entry = notify::openProgramShortcut(path, p_.executable);
    // Entries that do not open as shortcuts to this executable are passed over, but updating none
    // at all is an error.
    if (!entry) continue;
    if (auto w = notify::writeAtomic(path, notify::withIdentity(entry->text), 0644); !w) return w;
    ++updated;
  }
  if (updated == 0) return fail("Tarvello Start menu shortcut unavailable");
  return {};
}

// Claims all waiting records first, then reads them. Once the answer is complete, the records
// dealt with are deleted, and a claim whose file could not be read goes back for a later call.
Result<Json> Engine::takeReceived() {
  auto dir = notificationsDir();
  if (!dir) return fail(dir.reason());
  // Claimed records go back under their names on every way out, until the answer holds them all.
  struct Claimed {
    std::string_view id;
    fs::path record, claim;
    bool taken = false;
  };
  struct Claims {
    std::vector<Claimed> list;
    bool answered = false;
    ~Claims() {
      for (const auto& c : list) {
        if (answered && c.taken)
          ::unlink(c.claim.c_str());
        else
          putBack(c.claim, c.record);
      }
    }
  } claims;
  for (const auto id : notify::kNotificationIds) {
    const fs::path record = *dir / (std::string(id) + "-received.json");
    const fs::path claim = claimPathFor(record);
    if (::rename(record.c_str(), claim.c_str()) == 0) {
      claims.list.push_back({id, record, claim});
    } else if (errno != ENOENT) {
      return fail(std::strerror(errno));
    }
  }
  Json out = Json::array();
  for (auto& c : claims.list) {
    auto bytes = notify::readWhole(c.claim);
    if (!bytes || !*bytes) continue;
    auto record = notify::parseJson(**bytes);
    if (!record) {
      // Kept aside, never read again, so it no longer stands in the way of every later call.
      const fs::path aside = unreadableRecordPath(*dir, c.id);
      if (::rename(c.claim.c_str(), aside.c_str()) != 0) ::unlink(c.claim.c_str());
      c.taken = true;
      continue;
    }
    const auto date = record->is_object() && record->contains("date") ? nonNegative((*record)["date"]) : std::nullopt;
    // The limit of 604'800'000 ms is seven days. An older record, or one without a usable date, is
    // left out but still marked taken, so it is deleted.
    if (date && ageOf(*date) <= kActivationAgeMs) out.push_back(Json(*record));
    c.taken = true;
  }
  // Set only once the answer is complete; leaving earlier puts the claimed records back.
  claims.answered = true;
  return out;
}

// Answers a delivered toast at most once: its record is claimed by rename, deleted after a valid
// response and put back after a refusal, so a stale click does not use up the record of a newer
// toast.
std::optional<Json> Engine::parseActivation(const std::string& argument) {
  const auto activation = notify::parseActivationUri(argument);
  if (!activation) return std::nullopt;
  auto dir = notificationsDir();
  if (!dir) return std::nullopt;
  const fs::path record = *dir / (activation->id + "-delivered.json");
  const fs::path claim = claimPathFor(record);
  if (::rename(record.c_str(), claim.c_str()) != 0) return std::nullopt;
  auto decide = [&]() -> std::optional<Json> {
    auto bytes = notify::readWhole(claim);
    if (!bytes || !*bytes) return std::nullopt;
    auto parsed = notify::parseJson(**bytes);
    if (!parsed) return std::nullopt;
    const NJson& delivered = *parsed;
    if (!delivered.is_object() || !delivered.contains("stamp") || !delivered.contains("job")) return std::nullopt;
    const auto stamp = nonNegative(delivered["stamp"]);
    // A toast from an earlier firing carries another stamp, say 41 against a stored 42, and is
    // refused.
    if (!stamp || *stamp != activation->stamp || ageOf(*stamp) > kActivationAgeMs) return std::nullopt;
    auto job = notify::readJob(delivered["job"]);
    if (!job || !notify::validateJob(*job)) return std::nullopt;
    // "default" stands for the toast itself; any other action must be among those of the job as it
    // was when the toast was made.
    if (activation->action != "default" &&
        std::none_of(job->actions.begin(), job->actions.end(),
                     [&](const auto& a) { return a.id == activation->action; }))
      return std::nullopt;
    const NJson notification = requestOf(*job, activation->id, *stamp);
    const NJson response = {
        {"actionIdentifier", activation->action == "default" ? kDefaultActionIdentifier : activation->action},
        {"notification", notification}};
    return Json(response);
  };
  auto response = decide();
  if (response)
    ::unlink(claim.c_str());
  else
    putBack(claim, record);
  return response;
}

}  // namespace tq::notify
