#pragma once
// Usage analytics: one call, `track`, for every part of the interface. Events raised before the
// module is ready wait in a queue of 100; events are dropped while the user has opted out; the
// module never throws, a failure at worst loses an event. Without a project key (this build) no
// client exists and nothing leaves the machine. Main thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "telemetry/storage.h"

namespace tq {
class Clock;
}

namespace tq::telemetry {

using Properties = nlohmann::ordered_json;

inline constexpr const char* ANALYTICS_OPT_OUT_KEY = "tq_analyticsOptOut";
constexpr std::size_t ANALYTICS_QUEUE_LIMIT = 100;
constexpr std::int64_t TUNER_THROTTLE_MS = 60000;
constexpr std::int64_t ACTIVATION_WINDOW_MS = 604800000;
constexpr int ACTIVATION_SESSIONS = 3;

struct ClientOptions {
  std::string endpoint;
  bool optedOutAtStart = false;
};

// What the module needs of a product-analytics client.
class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;
  virtual void optIn() = 0;
  virtual void optOut() = 0;
  virtual void registerProperties(const Properties& properties) = 0;
  virtual void capture(const std::string& event, const Properties& properties) = 0;
  virtual void flush() = 0;
  // Absent or null when the client does not know the flag.
  virtual std::optional<nlohmann::json> featureFlag(const std::string& name) = 0;
  virtual void reloadFeatureFlags() = 0;
};

struct AnalyticsSetup {
  std::string projectKey;  // empty: not configured
  std::string endpoint;
  std::string platform = "web";
  bool likelySandbox = false;
  std::string appVersion;
  std::int64_t buildNumber = 0;
  TextStorage* storage = nullptr;
  Clock* clock = nullptr;
  // Makes the client; only called with a project key.
  std::function<std::unique_ptr<AnalyticsClient>(const std::string& key, const ClientOptions&)> makeClient;
  // Whether the guided tour runs now (read for "first_artifact_created").
  std::function<bool()> tourRunning;
  // Counts a completed practice session toward the review nudge.
  std::function<void()> noteCompletedPracticeSession;
};

class Analytics {
 public:
  explicit Analytics(AnalyticsSetup setup);
  ~Analytics();

  bool configured() const { return !setup_.projectKey.empty(); }
  bool ready() const { return ready_; }
  void initAnalytics();
  void track(const std::string& event, Properties properties = Properties::object());
  void trackAppOpened();
  void trackTunerUsed(const std::string& source);
  void noteFirstArtifact(const std::string& kind);
  void noteSessionForActivation();
  void setAnalyticsEnabled(bool enabled);
  bool isAnalyticsEnabled() const { return !optedOut_; }
  bool flagEnabled(const std::string& name, bool fallback = true) const;
  std::int64_t daysSinceInstall() const;
  std::int64_t getInstallDate() const { return installDateMs_; }
  // Pushes out what the client holds: the window hides or the program ends.
  void flushPending();

 private:
  void resolveAcquisition();
  void capture(const std::string& event, Properties properties);
  AnalyticsSetup setup_;
  std::unique_ptr<AnalyticsClient> client_;
  bool optedOut_ = false;
  bool ready_ = false;
  bool initStarted_ = false;
  std::int64_t installDateMs_ = 0;
  std::deque<std::pair<std::string, Properties>> queue_;
  Properties acquisition_;
  int acquisitionAsks_ = 0;
  std::int64_t lastTunerEventMs_ = 0;
  bool tunerEventSent_ = false;
  enum class Milestone { unknown, no, yes } firstArtifact_ = Milestone::unknown;
};

// The process's analytics, installed by the interface root at start; null before. `track` through it
// is what every feature calls; with no module installed it does nothing.
Analytics* processAnalytics();
// Not owned: the installer keeps it alive until it installs nullptr or another.
void setProcessAnalytics(Analytics* analytics);
void track(const std::string& event, Properties properties = Properties::object());

// A UTC calendar date "YYYY-MM-DD".
std::string utcDate(std::int64_t epochMs);

}  // namespace tq::telemetry
