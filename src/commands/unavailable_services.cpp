/*
 * Implements both service interfaces with objects that hold no state and do no work, so callers
 * can use a service pointer without testing for its presence. Commands answer with a fixed error
 * text, and the notification modes fail with the same reason. Methods whose return type cannot
 * carry an error give a neutral result instead. The two factory functions hand ownership to the
 * caller.
 */
#include "commands/notification_service.h"
#include "commands/stems_service.h"

namespace tq::commands {
namespace {

// Answer carries this text to the page unchanged, as a quoted JSON string, so rewording it changes
// what the page receives.
constexpr const char* kNoStems = "stems service unavailable";
constexpr const char* kNoNotifications = "notification service unavailable";

class UnavailableStems final : public StemsService {
 public:
  // Setup must not fail for lack of a service, so this does nothing.
  void initWorkDir(const std::filesystem::path&) override {}
  Answer env() override { return Answer::failure(kNoStems); }
  Answer read(const std::string&) override { return Answer::failure(kNoStems); }
  Answer write(const Headers&, const Body&) override { return Answer::failure(kNoStems); }
  Answer start(const std::string&, std::int32_t) override { return Answer::failure(kNoStems); }
  Answer remove(const std::string&) override { return Answer::failure(kNoStems); }
  Answer cancel() override { return Answer::failure(kNoStems); }
  Answer prepare(const std::string&) override { return Answer::failure(kNoStems); }
  Answer modelCommit(std::uint64_t) override { return Answer::failure(kNoStems); }
  Answer modelDownload(const std::string&, std::uint64_t) override { return Answer::failure(kNoStems); }
};

class UnavailableNotifications final : public NotificationService {
 public:
  Status installShortcut() override { return fail(kNoNotifications); }
  Status cleanupTasks() override { return fail(kNoNotifications); }
  Status runTask(const std::string&) override { return fail(kNoNotifications); }
  // No reason means the argument reads, so even a malformed job gets past the argument check and
  // schedule then reports the service as unavailable.
  std::optional<std::string> jobArgumentError(const Json&) override { return std::nullopt; }
  Answer list() override { return Answer::failure(kNoNotifications); }
  Answer cancel(const std::string&) override { return Answer::failure(kNoNotifications); }
  Answer schedule(const Json&) override { return Answer::failure(kNoNotifications); }
  Answer permission(bool) override { return Answer::failure(kNoNotifications); }
  Answer takeReceived() override { return Answer::failure(kNoNotifications); }
  Answer lastResponse() override { return Answer::failure(kNoNotifications); }
  Answer openSettings() override { return Answer::failure(kNoNotifications); }
  // False says that no activation response was kept, whatever the arguments hold.
  bool captureActivationArgs(const std::vector<std::string>&) override { return false; }
};

}  // namespace

std::unique_ptr<StemsService> makeUnavailableStemsService() { return std::make_unique<UnavailableStems>(); }

std::unique_ptr<NotificationService> makeUnavailableNotificationService() {
  return std::make_unique<UnavailableNotifications>();
}

}  // namespace tq::commands
