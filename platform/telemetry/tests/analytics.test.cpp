/*
 * Exercises the analytics module through a fake storage, a hand-moved clock and a recording
 * client, so no event leaves the process. Each test builds its module with make(), starts it with
 * initAnalytics(), raises events and then reads what reached `sent` or the storage. The doubles
 * live in the fixture and are shared by each module a test makes, so a second make() stands for a
 * later run over the same stored choices and milestones.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/clock.h"
#include "telemetry/analytics.h"
#include "test_support/fake_clock.h"

namespace tq::telemetry {
namespace {

class MapStorage : public TextStorage {
 public:
  // An absent key is a successful read of nullopt, while failReads gives a failed read, so a test
  // can set the two cases apart.
  Result<std::optional<std::string>> get(const std::string& key) override {
    if (failReads) return fail("storage unreadable");
    auto it = values.find(key);
    return it == values.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  }
  Status set(const std::string& key, const std::string& value) override {
    values[key] = value;
    return {};
  }
  std::map<std::string, std::string> values;
  bool failReads = false;
};

struct Sent {
  std::vector<std::pair<std::string, Properties>> events;
  bool optedOut = false;
  bool createdOptedOut = false;
  std::map<std::string, nlohmann::json> flags;
};

class RecordingClient : public AnalyticsClient {
 public:
  explicit RecordingClient(Sent& sent) : sent_(sent) {}
  void optIn() override { sent_.optedOut = false; }
  void optOut() override { sent_.optedOut = true; }
  void registerProperties(const Properties&) override {}
  // Honours the opt-out as set by optIn() and optOut(); createdOptedOut has no effect here, so
  // starting opted out does not by itself make this client drop events.
  void capture(const std::string& event, const Properties& p) override {
    if (!sent_.optedOut) sent_.events.emplace_back(event, p);
  }
  void flush() override {}
  std::optional<nlohmann::json> featureFlag(const std::string& name) override {
    auto it = sent_.flags.find(name);
    return it == sent_.flags.end() ? std::nullopt : std::optional<nlohmann::json>(it->second);
  }
  void reloadFeatureFlags() override {}

 private:
  Sent& sent_;
};

class AnalyticsTest : public ::testing::Test {
 protected:
  std::unique_ptr<Analytics> make(bool configured = true) {
    AnalyticsSetup setup;
    setup.projectKey = configured ? "phc_" + std::string(44, 'a') : "";
    setup.appVersion = "1.3.22";
    setup.buildNumber = 158;
    setup.storage = &storage;
    setup.clock = &clock;
    setup.makeClient = [this](const std::string&, const ClientOptions& o) {
      sent.createdOptedOut = o.optedOutAtStart;
      return std::make_unique<RecordingClient>(sent);
    };
    setup.tourRunning = [this] { return tourRunning; };
    setup.noteCompletedPracticeSession = [this] { ++completedSessions; };
    return std::make_unique<Analytics>(std::move(setup));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& [name, p] : sent.events) out.push_back(name);
    return out;
  }
  MapStorage storage;
  test_support::FakeClock clock{1'767'225'600'000};  // 2026-01-01T00:00:00Z
  Sent sent;
  bool tourRunning = false;
  int completedSessions = 0;
};

// The queue keeps the oldest: of e0 to e119, the 20 raised after e99 are lost rather than pushing
// out e0.
TEST_F(AnalyticsTest, TheFirstHundredEventsBeforeStartAreSentInOrderWithTheCommonProperties) {
  auto a = make();
  for (int i = 0; i < 120; ++i) a->track("e" + std::to_string(i), {{"i", i}, {"platform", "mine"}});
  EXPECT_TRUE(sent.events.empty());
  a->initAnalytics();
  ASSERT_EQ(sent.events.size(), 100u);
  EXPECT_EQ(sent.events.front().first, "e0");
  EXPECT_EQ(sent.events.back().first, "e99");
  const Properties& p = sent.events.front().second;
  EXPECT_EQ(p["platform"], "web") << "the module's value replaces the caller's";
  EXPECT_EQ(p["acq_status"], "unavailable");
  EXPECT_EQ(p["app_version"], "1.3.22");
  EXPECT_EQ(p["build_number"], 158);
  EXPECT_EQ(storage.values["tq_installDate"], std::to_string(clock.nowMs()));
}

// The queued event is dropped at start, not held for later: turning analytics on again sends only
// what is raised from then on.
TEST_F(AnalyticsTest, OptedOutEventsAreNeverSent) {
  storage.values[ANALYTICS_OPT_OUT_KEY] = "1";
  auto a = make();
  a->track("queued_then_dropped");
  a->initAnalytics();
  EXPECT_TRUE(sent.createdOptedOut);
  EXPECT_FALSE(a->isAnalyticsEnabled());
  a->track("while_out");
  a->setAnalyticsEnabled(true);
  EXPECT_EQ(storage.values[ANALYTICS_OPT_OUT_KEY], "0");
  a->track("after_opt_in");
  EXPECT_EQ(names(), std::vector<std::string>{"after_opt_in"});
}

// Being unconfigured is not the same as being opted out: the module still counts as enabled, and
// flags answer with the caller's fallback.
TEST_F(AnalyticsTest, WithoutAProjectKeyNothingIsSentButTheInstallDateIsStored) {
  auto a = make(false);
  a->track("x");
  a->initAnalytics();
  a->track("y");
  EXPECT_TRUE(sent.events.empty());
  EXPECT_TRUE(storage.values.count("tq_installDate"));
  EXPECT_TRUE(a->isAnalyticsEnabled());
  EXPECT_TRUE(a->flagEnabled("any"));
  EXPECT_FALSE(a->flagEnabled("any", false));
}

TEST_F(AnalyticsTest, AFailedStartCountsAsOptedOutAndKeepsTheStoredChoice) {
  storage.values[ANALYTICS_OPT_OUT_KEY] = "0";
  // Reads fail only during the start. y is still not sent once they work again, so the opted-out
  // state lasts, yet the stored 0 is not overwritten and a later run can read the user's real
  // choice.
  storage.failReads = true;
  auto a = make();
  a->track("x");
  a->initAnalytics();
  storage.failReads = false;
  a->track("y");
  EXPECT_FALSE(a->isAnalyticsEnabled());
  EXPECT_TRUE(sent.events.empty());
  EXPECT_EQ(storage.values[ANALYTICS_OPT_OUT_KEY], "0");
}

// The second event comes 30 s after the first and is dropped. The third is 61 s after the first
// but only 31 s after the dropped one, so its passing shows that a dropped event does not restart
// the minute.
TEST_F(AnalyticsTest, TunerEventsAreThrottledToOneAMinute) {
  auto a = make();
  a->initAnalytics();
  a->trackTunerUsed("strip");
  clock.advance(30000);
  a->trackTunerUsed("screen");
  clock.advance(31000);
  a->trackTunerUsed("screen");
  EXPECT_EQ(names(), (std::vector<std::string>{"tuner_used", "tuner_used"}));
}

TEST_F(AnalyticsTest, TheFirstArtifactIsSpentOnceEvenWhileAnalyticsIsOff) {
  auto a = make();
  a->initAnalytics();
  a->setAnalyticsEnabled(false);
  a->noteFirstArtifact("beat");
  EXPECT_EQ(storage.values["tq_firstArtifact"], "1");
  a->setAnalyticsEnabled(true);
  a->noteFirstArtifact("take");
  EXPECT_TRUE(sent.events.empty());
  // A fresh run that has not spent it yet reports the tour state.
  storage.values.erase("tq_firstArtifact");
  // A new module is needed as well as the erased key, because a module holds the milestone state
  // in memory too.
  auto b = make();
  b->initAnalytics();
  tourRunning = true;
  b->noteFirstArtifact("score");
  ASSERT_EQ(names(), std::vector<std::string>{"first_artifact_created"});
  EXPECT_EQ(sent.events[0].second["kind"], "score");
  EXPECT_EQ(sent.events[0].second["during_tour"], true);
}

TEST_F(AnalyticsTest, ActivationAtTheThirdSessionWithinAWeek) {
  auto a = make();
  a->initAnalytics();
  for (int day = 1; day <= 3; ++day) {
    // Sessions fall 1, 2 and 3 days after install, inside the 7-day window, so the third reaches
    // ACTIVATION_SESSIONS and its date is 1 January plus 3 days.
    clock.setNow(a->getInstallDate() + day * 86400000LL);
    a->noteSessionForActivation();
  }
  EXPECT_EQ(completedSessions, 3);
  ASSERT_EQ(names(), std::vector<std::string>{"activated"});
  EXPECT_EQ(sent.events[0].second["$set"]["activation_date"], "2026-01-04");
  a->noteSessionForActivation();
  EXPECT_EQ(storage.values["tq_first7dSessions"], "3") << "nothing counts after activation";

  // With the storage emptied, the next start takes the current time as the install date, so 8 days
  // later lies beyond the window of 604800000 ms.
  storage.values.clear();
  sent.events.clear();
  auto late = make();
  late->initAnalytics();
  clock.advance(8 * 86400000LL);
  late->noteSessionForActivation();
  EXPECT_FALSE(storage.values.count("tq_first7dSessions")) << "a session 8 days after install counts nothing";
}

TEST_F(AnalyticsTest, DaysSinceInstallAndAppOpened) {
  auto a = make();
  EXPECT_EQ(a->daysSinceInstall(), 0) << "unknown before start";
  a->initAnalytics();
  clock.advance(86399999);
  EXPECT_EQ(a->daysSinceInstall(), 0);
  clock.advance(1);
  EXPECT_EQ(a->daysSinceInstall(), 1);
  a->trackAppOpened();
  EXPECT_EQ(sent.events[0].second["$set_once"]["install_date"], "2026-01-01");
  EXPECT_EQ(sent.events[0].second["days_since_install"], 1);
}

TEST_F(AnalyticsTest, FeatureFlags) {
  auto a = make();
  a->initAnalytics();
  // A flag's own value wins over the fallback: false turns it off although the fallback is true,
  // and a variant name turns it on although the fallback is false. A name the client does not know
  // gets the fallback.
  sent.flags["off"] = false;
  sent.flags["variant"] = "b";
  sent.flags["nil"] = nullptr;
  EXPECT_FALSE(a->flagEnabled("off"));
  EXPECT_TRUE(a->flagEnabled("variant", false));
  EXPECT_FALSE(a->flagEnabled("nil", false));
  EXPECT_TRUE(a->flagEnabled("unknown"));
}

}  // namespace
}  // namespace tq::telemetry
