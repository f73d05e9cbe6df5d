#pragma once
// The service's concrete type, visible to its tests for fault injection.

#include <memory>

#include "stems/service.h"

namespace tq::stems {

struct Core;

class Service final : public commands::StemsService {
 public:
  Service(commands::EventSink& events, StemsSettings settings);
  ~Service() override;

  void initWorkDir(const std::filesystem::path& appDataFolder) override;
  commands::Answer env() override;
  commands::Answer read(const std::string& rel) override;
  commands::Answer write(const commands::Headers& headers, const commands::Body& body) override;
  commands::Answer start(const std::string& jobId, std::int32_t frames) override;
  commands::Answer remove(const std::string& rel) override;
  commands::Answer cancel() override;
  commands::Answer prepare(const std::string& jobId) override;
  commands::Answer modelCommit(std::uint64_t expectedSize) override;
  commands::Answer modelDownload(const std::string& url, std::uint64_t expectedSize) override;

  // Marks the running-program slot broken, as a holder that failed would.
  void poisonStateForTest();

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tq::stems
