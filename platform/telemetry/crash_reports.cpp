#include "telemetry/crash_reports.h"

#include "build_record.h"

namespace tq::telemetry {

CrashReports::CrashReports(std::string address, std::unique_ptr<CrashClient> client, BuildRecord record,
                           std::string platform)
    : address_(std::move(address)), client_(std::move(client)), record_(std::move(record)),
      platform_(std::move(platform)) {}

void CrashReports::initSentry() {
  if (!configured() || !client_) return;
  try {
    CrashClientOptions options;
    options.address = address_;
    if (record_.version && record_.build) options.release = "tarvello@" + *record_.version + "+" + *record_.build;
    options.distribution = record_.build;
    options.environment = channelName(buildChannel(record_));
    // The automation bridge is off in this build, so the before-send hook drops nothing.
    client_->init(options);
    client_->setTag("platform", platform_);
    client_->setTag("channel", options.environment);
  } catch (...) {
  }
}

void CrashReports::captureException(const std::string& message, const std::string& context) {
  if (!configured() || !client_) return;
  try {
    client_->capture(message, {{"context", context}});
  } catch (...) {
  }
}

CrashReports& crashReports() {
  // No crash-reporting service is reachable from this build: the address is empty unless set at build time.
  static CrashReports reports(kCrashReportAddress, nullptr, shippedBuildRecord(), "web");
  return reports;
}

}  // namespace tq::telemetry
