/*
 * Turns the build constants from build_record.h into records, a channel and the labels shown to
 * people. appBuildInfo parses the build time with parseIsoDateTime, formats it in local time and
 * assembles the texts; getAppBuildInfo does so for the shipped record. A build time that is
 * missing or cannot be parsed is left out of the labels.
 */
#include "telemetry/build_info.h"

#include <cctype>
#include <ctime>

#include "build_record.h"

namespace tq::telemetry {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(int y, unsigned m, unsigned d) {
  // Counts years from March, so that a leap day falls at the end of its year; January and February
  // belong to the year before.
  y -= m <= 2;
  // Rounds down for negative years too, which keeps the year within the 400-year era between 0 and
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March, from month lengths that follow a regular pattern in this order: 1 March
  // gives 0 and 1 April gives 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 moves the zero point to 1970-01-01. For 2000-03-01 the era
  // is 5 and the rest 0, so 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly n digits and checks the bounds first. On failure out may hold a partial value and
// must not be used.
bool digits(const std::string& s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Indexed by tm_mon, which runs from 0 to 11.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sept", "Oct", "Nov", "Dec"};

}  // namespace

std::optional<std::int64_t> parseIsoDateTime(const std::string& s) {
  int y, mo, d, h, mi, sec = 0;
  // The length test stands before the separators are read, so the indexes up to 15 are valid.
  if (!digits(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || s[10] != 'T' || !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi))
    return std::nullopt;
  std::size_t at = 16;
  // Seconds are optional, and a fraction is read past without being counted.
  if (at < s.size() && s[at] == ':') {
    if (!digits(s, at + 1, 2, sec)) return std::nullopt;
    at += 3;
    if (at < s.size() && s[at] == '.') {
      ++at;
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    }
  }
  int offsetMin = 0;
  if (at < s.size() && s[at] == 'Z') {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    // The zone needs its colon: "+02:00" is accepted and "+0200" is not. The length test guards
    // the index that follows it.
    if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(s, at + 4, 2, om))
      return std::nullopt;
    // Minutes ahead of UTC, subtracted below: 1970-01-01T02:00+02:00 gives 120 - 120 = 0.
    offsetMin = (s[at] == '+' ? 1 : -1) * (oh * 60 + om);
    at += 6;
  } else {
    return std::nullopt;
  }
  // Also rejects text left over after the zone.
  if (at != s.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  const std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  return ((days * 24 + h) * 60 + mi - offsetMin) * 60000 + sec * 1000;
}

const BuildRecord& shippedBuildRecord() {
  static const BuildRecord record{kBuiltAtISO, kBuildChannel, kBuildVersion, kBuildNumberText};
  return record;
}

const VersionRecord& shippedVersionRecord() {
  static const VersionRecord record{kBuildVersion, kBuildNumber};
  return record;
}

BuildChannel buildChannel(const BuildRecord& record) {
  // Any text other than exactly "bench" counts as production.
  return record.channel == "bench" ? BuildChannel::bench : BuildChannel::production;
}

std::string channelName(BuildChannel channel) { return channel == BuildChannel::bench ? "bench" : "production"; }

bool isBenchBuild() { return buildChannel(shippedBuildRecord()) == BuildChannel::bench; }

AppBuildInfo appBuildInfo(const std::optional<std::string>& version, const BuildRecord& record) {
  AppBuildInfo info;
  info.version = version;
  if (record.builtAtISO) {
    if (auto ms = parseIsoDateTime(*record.builtAtISO)) {
      const std::time_t t = static_cast<std::time_t>(*ms / 1000);
      std::tm tm{};
      // Uses the machine's time zone, so one build can show different times on different machines.
      localtime_r(&t, &tm);
      char time[8];
      std::strftime(time, sizeof time, "%H:%M", &tm);
      char day[4];
      std::snprintf(day, sizeof day, "%02d", tm.tm_mday);
      // Gives texts such as "05 Sept 2024, 14:07", with the day padded to two digits.
      info.builtAt = std::string(day) + " " + kMonths[tm.tm_mon] + " " + std::to_string(tm.tm_year + 1900) + ", " + time;
    }
  }
  info.versionLabel = version.value_or("\u2014");
  const std::string built = info.builtAt ? " \u00b7 built " + *info.builtAt : "";
  info.versionAndBuiltLabel = info.versionLabel + built;
  info.diagnosticLine = "Tarvello " + info.versionLabel + " \u2014 Web" + built;
  return info;
}

AppBuildInfo getAppBuildInfo() { return appBuildInfo(std::string(kBuildVersion), shippedBuildRecord()); }

}  // namespace tq::telemetry
