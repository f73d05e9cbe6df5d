/*
 * Sends usage events to a client built at start, and keeps the install date, the opt-out choice
 * and the one-time milestones in text storage. Events go through track, which drops them when
 * opted out, queues them until initAnalytics has finished, and otherwise hands them to capture.
 * Errors from storage or the client are swallowed, so analytics does not disturb its callers. The
 * free track function forwards to one process-wide instance.
 */
#include "telemetry/analytics.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "base/clock.h"

namespace tq::telemetry {
namespace {

constexpr std::int64_t kDayMs = 86400000;

// A stored text as JavaScript's Number() reads it; not a number gives 0.
std::int64_t storedNumber(const std::optional<std::string>& text) {
  // A key that was not stored reads as 0, which the code below also uses for an unknown install
  // date and an empty count.
  if (!text) return 0;
  const char* begin = text->c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  while (end && (*end == ' ' || *end == '\t' || *end == '\n')) ++end;
  // The whole text must be a number apart from trailing blanks: "12 " gives 12 and "12x" gives 0.
  if (end == begin || (end && *end != '\0') || !std::isfinite(v)) return 0;
  return static_cast<std::int64_t>(v);
}

Properties unavailableAcquisition() { return {{"acq_source", "unknown"}, {"acq_status", "unavailable"}}; }

// Throws when there is no storage or the read fails, while an absent key comes back as nullopt.
// Callers rely on that difference, so that a failed read is not taken for a first run.
std::optional<std::string> read(TextStorage* storage, const std::string& key) {
  if (!storage) throw std::runtime_error("no storage");
  auto value = storage->get(key);
  if (!value) throw std::runtime_error(value.reason());
  return *value;
}

void writeQuietly(TextStorage* storage, const std::string& key, const std::string& value) {
  if (storage) (void)storage->set(key, value);
}

}  // namespace

namespace {
// Not owned. Whoever sets it must keep the object alive, or set null before destroying it; while
// it is null, events are dropped.
Analytics* gAnalytics = nullptr;
}

Analytics* processAnalytics() { return gAnalytics; }
void setProcessAnalytics(Analytics* analytics) { gAnalytics = analytics; }
void track(const std::string& event, Properties properties) {
  if (gAnalytics) gAnalytics->track(event, std::move(properties));
}

// Formats in UTC, so the result does not depend on the machine's time zone: 86400000 gives
// "1970-01-02".
std::string utcDate(std::int64_t epochMs) {
  const std::time_t t = static_cast<std::time_t>(epochMs / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

Analytics::Analytics(AnalyticsSetup setup) : setup_(std::move(setup)), acquisition_(unavailableAcquisition()) {
  // Later code uses the clock without a null check and relies on this fallback.
  if (!setup_.clock) setup_.clock = &processClock();
}

Analytics::~Analytics() = default;

void Analytics::initAnalytics() {
  if (initStarted_) return;  // every later call joins the first
  initStarted_ = true;
  try {
    // Both reads come before any write, so a storage failure ends the start without storing a new
    // install date.
    const auto install = read(setup_.storage, "tq_installDate");
    const auto optOut = read(setup_.storage, ANALYTICS_OPT_OUT_KEY);
    if (install) {
      installDateMs_ = storedNumber(install);
    } else {
      installDateMs_ = setup_.clock->nowMs();
      writeQuietly(setup_.storage, "tq_installDate", std::to_string(installDateMs_));
    }
    // Anything but exactly "1", including a missing value, means not opted out.
    optedOut_ = optOut == "1";
    if (!configured() || !setup_.makeClient) {
      // Without a client there is nothing to wait for. Being ready makes track drop events instead
      // of filling the queue.
      ready_ = true;
      queue_.clear();
      return;
    }
    client_ = setup_.makeClient(setup_.projectKey, {setup_.endpoint, optedOut_});
    if (!client_) throw std::runtime_error("no analytics client");
    if (optedOut_) client_->optOut();
    // Has its own try because a failure here should not reach the outer catch, which would turn
    // analytics off for the run.
    try {
      client_->registerProperties({{"platform", setup_.platform},
                                   {"env", "prod"},
                                   {"app_version", setup_.appVersion},
                                   {"build_number", setup_.buildNumber},
                                   {"likely_sandbox", setup_.likelySandbox}});
    } catch (...) {
    }
    if (!optedOut_) {
      try {
        client_->reloadFeatureFlags();
      } catch (...) {
      }
      resolveAcquisition();
    }
    // Must be set before the replay, or track would put each waiting event back into the queue.
    ready_ = true;
    auto waiting = std::move(queue_);
    queue_.clear();
    for (auto& [event, properties] : waiting) track(event, std::move(properties));
  } catch (...) {
    // A failed start counts as opted out for the rest of the run; the stored choice stays.
    ready_ = true;
    optedOut_ = true;
    queue_.clear();
  }
}

void Analytics::resolveAcquisition() {
  ++acquisitionAsks_;
  // This platform offers no attribution: the answer is always the unavailable record.
  Properties answer = unavailableAcquisition();
  if (optedOut_) return;
  acquisition_ = std::move(answer);
  if (client_) {
    try {
      client_->registerProperties(acquisition_);
    } catch (...) {
    }
  }
}

// Order matters: an opted-out user's events are not even queued. When the queue is full the newest
// event is dropped and the older ones stay.
void Analytics::track(const std::string& event, Properties properties) {
  if (optedOut_) return;
  if (!ready_) {
    if (queue_.size() < ANALYTICS_QUEUE_LIMIT) queue_.emplace_back(event, std::move(properties));
    return;
  }
  if (client_) capture(event, std::move(properties));
}

// Needs client_ to be set, which track checks. Properties that are not an object are replaced by
// an empty one, and the shared fields are written last, so they win over a caller's field of the
// same name.
void Analytics::capture(const std::string& event, Properties properties) {
  if (!properties.is_object()) properties = Properties::object();
  for (auto it = acquisition_.begin(); it != acquisition_.end(); ++it) properties[it.key()] = it.value();
  properties["platform"] = setup_.platform;
  properties["env"] = "prod";
  properties["app_version"] = setup_.appVersion;
  properties["build_number"] = setup_.buildNumber;
  try {
    client_->capture(event, properties);
  } catch (...) {
  }
}

// Call after initAnalytics: both values are worked out from the install date now, not when a
// queued event is replayed.
void Analytics::trackAppOpened() {
  track("app_opened", {{"days_since_install", daysSinceInstall()},
                       {"$set_once", {{"install_date", utcDate(installDateMs_)}}}});
}

void Analytics::trackTunerUsed(const std::string& source) {
  const std::int64_t now = setup_.clock->nowMs();
  // The flag lets the first use through, as no earlier time exists to compare with. A use exactly
  // TUNER_THROTTLE_MS after the last one passes too.
  if (tunerEventSent_ && now - lastTunerEventMs_ < TUNER_THROTTLE_MS) return;
  tunerEventSent_ = true;
  lastTunerEventMs_ = now;
  track("tuner_used", {{"source", source}});
}

// The answer is cached in firstArtifact_, so storage is read while it is still unknown. If that
// read fails, the state stays unknown, no event goes out, and a later call tries again.
void Analytics::noteFirstArtifact(const std::string& kind) {
  try {
    if (firstArtifact_ == Milestone::yes) return;
    if (firstArtifact_ == Milestone::unknown && read(setup_.storage, "tq_firstArtifact") == "1") {
      firstArtifact_ = Milestone::yes;
      return;
    }
    // Marked before the event goes out and whether or not analytics is on, so it is spent once.
    firstArtifact_ = Milestone::yes;
    if (setup_.storage) (void)setup_.storage->set("tq_firstArtifact", "1");
    const bool duringTour = setup_.tourRunning && setup_.tourRunning();
    track("first_artifact_created", {{"kind", kind}, {"during_tour", duringTour}});
  } catch (...) {
  }
}

// The hook runs first in its own try, so its failure does not keep the session from being counted.
void Analytics::noteSessionForActivation() {
  if (setup_.noteCompletedPracticeSession) {
    try {
      setup_.noteCompletedPracticeSession();
    } catch (...) {
    }
  }
  try {
    // Any stored value means already activated. With no storage this throws, which is why the
    // later lines use the pointer unchecked.
    if (read(setup_.storage, "tq_activatedAt")) return;
    const std::int64_t now = setup_.clock->nowMs();
    if (installDateMs_ == 0 || now - installDateMs_ > ACTIVATION_WINDOW_MS) return;
    // A missing count reads as 0 and becomes 1; a stored "2" becomes 3. The new count must be
    // saved before it is used.
    const std::int64_t count = storedNumber(read(setup_.storage, "tq_first7dSessions")) + 1;
    if (!setup_.storage->set("tq_first7dSessions", std::to_string(count))) return;
    if (count < ACTIVATION_SESSIONS) return;
    // Saved before the event goes out; if saving fails nothing is sent, as the next session would
    // send it again.
    if (!setup_.storage->set("tq_activatedAt", std::to_string(now))) return;
    track("activated", {{"$set", {{"activated", true}, {"activation_date", utcDate(now)}}}});
  } catch (...) {
  }
}

void Analytics::setAnalyticsEnabled(bool enabled) {
  // Set before resolveAcquisition below, which does nothing while opted out. The choice is stored
  // even without a client, so the next start follows it.
  optedOut_ = !enabled;
  writeQuietly(setup_.storage, ANALYTICS_OPT_OUT_KEY, enabled ? "0" : "1");
  if (!client_) return;
  try {
    if (enabled) {
      client_->optIn();
      acquisitionAsks_ = 0;
      resolveAcquisition();
    } else {
      client_->optOut();
    }
  } catch (...) {
  }
}

// A missing or null flag, an error, no client or an opt-out gives the fallback. A boolean false
// gives false, and any other value, such as a variant name, counts as enabled.
bool Analytics::flagEnabled(const std::string& name, bool fallback) const {
  if (!client_ || optedOut_) return fallback;
  try {
    auto value = client_->featureFlag(name);
    if (!value || value->is_null()) return fallback;
    if (value->is_boolean() && !value->get<bool>()) return false;
    return true;
  } catch (...) {
    return fallback;
  }
}

std::int64_t Analytics::daysSinceInstall() const {
  if (installDateMs_ == 0) return 0;
  const std::int64_t elapsed = setup_.clock->nowMs() - installDateMs_;
  // Counts whole days: 36 hours is 129600000 ms and gives 1. A clock set back before the install
  // date gives 0.
  return elapsed <= 0 ? 0 : elapsed / kDayMs;
}

void Analytics::flushPending() {
  if (!client_) return;
  try {
    client_->flush();
  } catch (...) {
  }
}

}  // namespace tq::telemetry
