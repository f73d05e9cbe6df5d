#pragma once
// The stem separation service as the command table and the setup step call it. Every body runs on
// the main thread and does only short work; separation and the model download run on threads of
// their own and report through the EventSink.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/host_call.h"

namespace tq::commands {

class StemsService {
 public:
  virtual ~StemsService() = default;

  // Setup step: records "stems-work" under the application-data folder once; never fails.
  virtual void initWorkDir(const std::filesystem::path& appDataFolder) = 0;

  virtual Answer env() = 0;
  virtual Answer read(const std::string& rel) = 0;
  // Reads "x-tq-rel" and "x-tq-append" itself; the header is checked before the body.
  virtual Answer write(const Headers& headers, const Body& body) = 0;
  virtual Answer start(const std::string& jobId, std::int32_t frames) = 0;
  virtual Answer remove(const std::string& rel) = 0;
  virtual Answer cancel() = 0;
  virtual Answer prepare(const std::string& jobId) = 0;
  virtual Answer modelCommit(std::uint64_t expectedSize) = 0;
  virtual Answer modelDownload(const std::string& url, std::uint64_t expectedSize) = 0;
};

// Answers every command with "stems service unavailable"; stands in where no service is linked.
std::unique_ptr<StemsService> makeUnavailableStemsService();

}  // namespace tq::commands
