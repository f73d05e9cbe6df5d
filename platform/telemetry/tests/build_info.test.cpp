/*
 * Checks the labels made from a build record, how a record maps to a channel, and what crash
 * reporting hands to its client. The label tests run with the process time zone forced to UTC, so
 * the expected texts do not depend on the machine. The crash tests give CrashReports a recording
 * client that writes into a Captured owned by the test, which stays readable although the client
 * itself has been moved away.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "telemetry/build_info.h"
#include "telemetry/crash_reports.h"

namespace tq::telemetry {
namespace {

class UtcZone : public ::testing::Test {
 protected:
  // tzset() makes the C library read TZ again, so the change holds even if local time was already
  // used.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(UtcZone, TheBuildTimeShowsInLocalTime) {
  const BuildRecord record{"2026-10-06T21:37:27+02:00", "production", "1.3.22", "158"};
  const AppBuildInfo info = appBuildInfo(std::string("1.3.22"), record);
  // 21:37 at +02:00 is 19:37 in UTC; the seconds are left out of the label.
  EXPECT_EQ(info.builtAt, std::optional<std::string>("06 Oct 2026, 19:37"));
  EXPECT_EQ(info.versionAndBuiltLabel, "1.3.22 \u00b7 built 06 Oct 2026, 19:37");
  EXPECT_EQ(info.diagnosticLine, "Tarvello 1.3.22 \u2014 Web \u00b7 built 06 Oct 2026, 19:37");
}

TEST_F(UtcZone, MissingVersionAndBuildTime) {
  const AppBuildInfo info = appBuildInfo(std::nullopt, BuildRecord{"not a date", {}, {}, {}});
  EXPECT_EQ(info.versionLabel, "\u2014");
  EXPECT_FALSE(info.builtAt);
  EXPECT_EQ(info.versionAndBuiltLabel, "\u2014");
  // The first dash stands for the missing version, the second is the label's own separator.
  EXPECT_EQ(info.diagnosticLine, "Tarvello \u2014 \u2014 Web");
}

TEST(BuildRecordTest, ChannelIsBenchOnlyWhenTheRecordSaysSo) {
  EXPECT_EQ(buildChannel(BuildRecord{{}, "bench", {}, {}}), BuildChannel::bench);
  // The match is case-sensitive; a differently spelt or missing channel counts as production.
  EXPECT_EQ(buildChannel(BuildRecord{{}, "Bench", {}, {}}), BuildChannel::production);
  EXPECT_EQ(buildChannel(BuildRecord{}), BuildChannel::production);
  EXPECT_EQ(shippedBuildRecord().version, std::optional<std::string>("1.3.22"));
  EXPECT_FALSE(isBenchBuild());
  EXPECT_TRUE(parseIsoDateTime(*shippedBuildRecord().builtAtISO));
  EXPECT_EQ(parseIsoDateTime("1970-01-01T00:00:01Z"), std::optional<std::int64_t>(1000));
  EXPECT_FALSE(parseIsoDateTime("2026-13-01T00:00:00Z"));
}

struct Captured {
  CrashClientOptions options;
  std::map<std::string, std::string> tags;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> reports;
};

class RecordingCrashClient : public CrashClient {
 public:
  explicit RecordingCrashClient(Captured& c) : c_(c) {}
  void init(const CrashClientOptions& o) override { c_.options = o; }
  void setTag(const std::string& n, const std::string& v) override { c_.tags[n] = v; }
  void capture(const std::string& m, const std::map<std::string, std::string>& t) override {
    c_.reports.emplace_back(m, t);
  }

 private:
  Captured& c_;
};

TEST(CrashReportsTest, WithoutAnAddressNothingIsReported) {
  Captured c;
  CrashReports off("", std::make_unique<RecordingCrashClient>(c), BuildRecord{}, "web");
  off.initSentry();
  off.captureException("x", "boot");
  EXPECT_TRUE(c.reports.empty());
  // initSentry() returns before it touches the client, so not even the tags are set.
  EXPECT_TRUE(c.tags.empty());
  EXPECT_FALSE(crashReports().configured()) << "this build names no service";
}

TEST(CrashReportsTest, ReleaseDistributionAndContextTag) {
  Captured c;
  CrashReports on("https://0123@example.invalid/1", std::make_unique<RecordingCrashClient>(c),
                  BuildRecord{{}, "bench", "1.3.22", "158"}, "web");
  on.initSentry();
  EXPECT_EQ(c.options.release, std::optional<std::string>("tarvello@1.3.22+158"));
  EXPECT_EQ(c.options.distribution, std::optional<std::string>("158"));
  EXPECT_EQ(c.options.environment, "bench");
  EXPECT_EQ(c.tags["channel"], "bench");
  on.captureException("x", "boot");
  ASSERT_EQ(c.reports.size(), 1u);
  EXPECT_EQ(c.reports[0].first, "x");
  EXPECT_EQ(c.reports[0].second.at("context"), "boot");

  Captured d;
  CrashReports noBuild("https://0123@example.invalid/1", std::make_unique<RecordingCrashClient>(d),
                       BuildRecord{{}, {}, "1.3.22", {}}, "web");
  noBuild.initSentry();
  // The release needs both version and build, so a version alone leaves it unset; the distribution
  // is the build itself and is absent with it.
  EXPECT_FALSE(d.options.release);
  EXPECT_FALSE(d.options.distribution);
  EXPECT_EQ(d.options.environment, "production");
}

}  // namespace
}  // namespace tq::telemetry
