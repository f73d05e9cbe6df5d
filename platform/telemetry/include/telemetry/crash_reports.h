#pragma once
// Crash reporting: errors tagged with where they happened. Without a configured address it does
// nothing; reporting never throws to its caller. Main thread.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "telemetry/build_info.h"

namespace tq::telemetry {

struct CrashClientOptions {
  std::string address;
  bool sendDefaultPii = false;
  double tracesSampleRate = 0;
  std::optional<std::string> release;
  std::optional<std::string> distribution;
  std::string environment;
};

// What crash reporting needs of a crash-reporting client.
class CrashClient {
 public:
  virtual ~CrashClient() = default;
  virtual void init(const CrashClientOptions& options) = 0;
  virtual void setTag(const std::string& name, const std::string& value) = 0;
  virtual void capture(const std::string& message, const std::map<std::string, std::string>& tags) = 0;
};

class CrashReports {
 public:
  // `address` empty: not configured. `client` may be null when nothing could send.
  CrashReports(std::string address, std::unique_ptr<CrashClient> client, BuildRecord record, std::string platform);
  bool configured() const { return !address_.empty(); }
  void initSentry();
  void captureException(const std::string& message, const std::string& context);

 private:
  std::string address_;
  std::unique_ptr<CrashClient> client_;
  BuildRecord record_;
  std::string platform_;
};

// The process's crash reporting, built from the build-time address (none in this build).
CrashReports& crashReports();

}  // namespace tq::telemetry
