#pragma once
// The service's concrete type, visible to its tests for fault injection.

#include <memory>

#include "stems/service.h"

namespace tq::stems {

struct Core;

class Service final : public host::StemsService {
 public:
  Service(host::EventSink& events, StemsSettings settings);
  ~Service() override;

  void initWorkDir(const std::filesystem::path& appDataFolder) override;
  host::Answer env() override;
  host::Answer read(const std::string& rel) override;
  host::Answer write(const host::Headers& headers, const host::Body& body) override;
  host::Answer start(const std::string& jobId, std::int32_t frames) override;
  host::Answer remove(const std::string& rel) override;
  host::Answer cancel() override;
  host::Answer prepare(const std::string& jobId) override;
  host::Answer modelCommit(std::uint64_t expectedSize) override;
  host::Answer modelDownload(const std::string& url, std::uint64_t expectedSize) override;

  // Marks the running-program slot broken, as a holder that failed would.
  void poisonStateForTest();

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tq::stems
