#pragma once
// What this build is: the build record written at configure time, and the labels the settings
// screen, the support mail, backups and plan files show.

#include <cstdint>
#include <optional>
#include <string>

namespace tq::telemetry {

// The build record ("build-info.json"); fields are absent when the record lacks them.
struct BuildRecord {
  std::optional<std::string> builtAtISO;
  std::optional<std::string> channel;
  std::optional<std::string> version;
  std::optional<std::string> build;
};
// The record this program was built with.
const BuildRecord& shippedBuildRecord();
// The version record analytics reads: version text and the build number as an integer.
struct VersionRecord {
  std::string version;
  std::int64_t build = 0;
};
const VersionRecord& shippedVersionRecord();

enum class BuildChannel { production, bench };
BuildChannel buildChannel(const BuildRecord& record);
std::string channelName(BuildChannel channel);
bool isBenchBuild();

struct AppBuildInfo {
  std::optional<std::string> version;
  std::optional<std::string> builtAt;  // local time, "06 Oct 2026, 21:37"
  std::string versionLabel;
  std::string versionAndBuiltLabel;
  std::string diagnosticLine;
};
// `version` is the application's own version; the time zone is the process's.
AppBuildInfo appBuildInfo(const std::optional<std::string>& version, const BuildRecord& record);
AppBuildInfo getAppBuildInfo();

// An ISO-8601 date-time with an offset (or Z) as epoch milliseconds; none when it is not one.
std::optional<std::int64_t> parseIsoDateTime(const std::string& text);

}  // namespace tq::telemetry
