#pragma once
// The host's eighteen named commands: nine of the stem separation service, seven of the notification
// service and the two take commands of the shell. The table reads and type-checks the arguments,
// picks the thread (the five notification worker commands run off the main thread, through
// `offMain`; the nine stems commands on `stemsLane`), and turns the body's result into the answer.
// Answers to the stems and main-thread commands are handed on in the order their requests arrived,
// whichever lane finishes first; the notification worker commands answer when their work ends. It
// keeps no state between requests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/host_call.h"
#include "commands/notification_service.h"
#include "commands/stems_service.h"
#include "shell/opened_files.h"
#include "shell/session_plan.h"

namespace tq::shell {

struct CommandDeps {
  commands::StemsService& stems;
  commands::NotificationService& notifications;
  PendingFiles& files;
  PendingPlanSlot& plan;
  AssetGrant grantAssetFile;
  // Runs work off the main thread; the answer may come from there.
  std::function<void(std::function<void()>)> offMain;
  // Runs the stems bodies one after another, in arrival order, so a large read or write never holds
  // the window; inline unless given.
  std::function<void(std::function<void()>)> stemsLane = [](std::function<void()> job) { job(); };
};

// Hands answers on in the order their tickets were taken, from whichever thread settles them; each
// responder is called on the thread that settled the answer it waited for, or a later one's.
class AnswerOrder {
 public:
  using Respond = std::function<void(commands::Answer)>;
  // A responder that holds its answer until every earlier ticket's answer has been handed on.
  static Respond ticket(const std::shared_ptr<AnswerOrder>& order, Respond respond);

 private:
  void settle(std::uint64_t n, commands::Answer answer);
  struct Waiting {
    Respond respond;
    std::optional<commands::Answer> answer;
  };
  std::mutex mutex_;
  std::uint64_t issued_ = 0;
  std::uint64_t next_ = 0;
  bool handing_ = false;  // one thread hands answers on at a time, so they leave in order
  std::map<std::uint64_t, Waiting> waiting_;
};

class CommandTable {
 public:
  explicit CommandTable(CommandDeps deps) : d_(std::move(deps)), order_(std::make_shared<AnswerOrder>()) {}
  // False when the name is none of the eighteen (the caller answers "Command {} not found").
  // Otherwise `respond` is called exactly once.
  bool dispatch(const commands::Request& request, std::function<void(commands::Answer)> respond);

 private:
  CommandDeps d_;
  std::shared_ptr<AnswerOrder> order_;
};

// The argument readers, with the reasons the page sees.
namespace argument {
Result<std::string> text(const commands::Request& r, const std::string& key);
Result<std::int32_t> i32(const commands::Request& r, const std::string& key);
Result<std::uint64_t> u64(const commands::Request& r, const std::string& key);
Result<bool> boolean(const commands::Request& r, const std::string& key);
Result<Json> notificationJob(const commands::Request& r, commands::NotificationService& service);
}  // namespace argument

}  // namespace tq::shell
