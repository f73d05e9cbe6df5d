/*
 * Each fake turns a service call into one line of text in a Calls log and returns a fixed answer,
 * mostly null. Both can write to the same log, so a test sees the order of calls across the two
 * services. Tests compare these lines literally, so changing a word here breaks their
 * expectations.
 */
#pragma once
// Recording stand-ins for the stems and notification services.
#include <mutex>
#include <string>
#include <vector>

#include "commands/notification_service.h"
#include "commands/stems_service.h"

namespace tq::shell::testing {

// Adding is locked because worker commands may call a fake from another thread. Tests read log
// directly, without the lock, so they must do it after that work has ended.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> log;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(s));
  }
};

class FakeStems final : public commands::StemsService {
 public:
  explicit FakeStems(Calls& calls) : calls_(calls) {}
  void initWorkDir(const std::filesystem::path& p) override { calls_.add("initWorkDir " + p.string()); }
  commands::Answer env() override { return note("env"); }
  commands::Answer read(const std::string& rel) override {
    calls_.add("read " + rel);
    return commands::Answer::bytes({1, 2, 3});
  }
  commands::Answer write(const commands::Headers& h, const commands::Body& b) override {
    // A missing header is logged as a dash and the kind of body comes last, as in "write
    // jobs/a/in.wav json".
    const std::string* rel = h.find("x-tq-rel");
    calls_.add(std::string("write ") + (rel ? *rel : "-") + (std::holds_alternative<commands::Bytes>(b) ? " bytes" : " json"));
    return commands::Answer::null();
  }
  commands::Answer start(const std::string& id, std::int32_t frames) override { return note("start " + id + " " + std::to_string(frames)); }
  commands::Answer remove(const std::string& rel) override { return note("remove " + rel); }
  commands::Answer cancel() override { return note("cancel"); }
  commands::Answer prepare(const std::string& id) override { return note("prepare " + id); }
  commands::Answer modelCommit(std::uint64_t size) override { return note("modelCommit " + std::to_string(size)); }
  commands::Answer modelDownload(const std::string& url, std::uint64_t size) override {
    return note("modelDownload " + url + " " + std::to_string(size));
  }

 private:
  commands::Answer note(std::string s) {
    calls_.add(std::move(s));
    return commands::Answer::null();
  }
  Calls& calls_;
};

class FakeNotifications final : public commands::NotificationService {
 public:
  explicit FakeNotifications(Calls& calls) : calls_(calls) {}
  // A default Status is a success, so modes succeed unless a test sets a failure here.
  Status modeResult;  // what the modes answer
  bool throwInList = false;
  Status installShortcut() override { return mode("install"); }
  Status cleanupTasks() override { return mode("cleanup"); }
  // An empty id fails whatever modeResult holds. The brackets keep it visible in the log, as "task
  // []".
  Status runTask(const std::string& id) override { return mode("task [" + id + "]", id.empty() ? Status(fail("Unknown notification identifier")) : modeResult); }
  // Writes no log line, so a job refused here leaves no trace of a schedule call.
  std::optional<std::string> jobArgumentError(const Json& v) override {
    if (!v.is_object() || !v.contains("id")) return std::string("missing field `id`");
    return std::nullopt;
  }
  commands::Answer list() override {
    // Thrown before the call is noted, so a failing list does not appear in the log.
    if (throwInList) throw std::runtime_error("boom");
    return note("list");
  }
  commands::Answer cancel(const std::string& id) override { return note("cancel " + id); }
  commands::Answer schedule(const Json& job) override { return note("schedule " + toJsJson(job)); }
  commands::Answer permission(bool request) override { return note(std::string("permission ") + (request ? "true" : "false")); }
  commands::Answer takeReceived() override { return note("takeReceived"); }
  commands::Answer lastResponse() override { return note("lastResponse"); }
  commands::Answer openSettings() override { return note("openSettings"); }
  // Logs only the number of arguments, program name included, and reports that nothing was
  // captured.
  bool captureActivationArgs(const std::vector<std::string>& args) override {
    calls_.add("capture " + std::to_string(args.size()));
    return false;
  }

 private:
  // Without a result of its own, a mode answers with modeResult as it stands at the time of the
  // call, so a test may set it after construction.
  Status mode(std::string s, std::optional<Status> result = std::nullopt) {
    calls_.add(std::move(s));
    return result ? *result : modeResult;
  }
  commands::Answer note(std::string s) {
    calls_.add(std::move(s));
    return commands::Answer::null();
  }
  // Held by reference, so the log must outlive the fake.
  Calls& calls_;
};

}  // namespace tq::shell::testing
