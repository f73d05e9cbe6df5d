#pragma once
// Recording stand-ins for the stems and notification services.
#include <mutex>
#include <string>
#include <vector>

#include "commands/notification_service.h"
#include "commands/stems_service.h"

namespace tq::shell::testing {

struct Calls {
  std::mutex mutex;
  std::vector<std::string> log;
  void add(std::string s) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(s));
  }
};

class FakeStems final : public host::StemsService {
 public:
  explicit FakeStems(Calls& calls) : calls_(calls) {}
  void initWorkDir(const std::filesystem::path& p) override { calls_.add("initWorkDir " + p.string()); }
  host::Answer env() override { return note("env"); }
  host::Answer read(const std::string& rel) override {
    calls_.add("read " + rel);
    return host::Answer::bytes({1, 2, 3});
  }
  host::Answer write(const host::Headers& h, const host::Body& b) override {
    const std::string* rel = h.find("x-tq-rel");
    calls_.add(std::string("write ") + (rel ? *rel : "-") + (std::holds_alternative<host::Bytes>(b) ? " bytes" : " json"));
    return host::Answer::null();
  }
  host::Answer start(const std::string& id, std::int32_t frames) override { return note("start " + id + " " + std::to_string(frames)); }
  host::Answer remove(const std::string& rel) override { return note("remove " + rel); }
  host::Answer cancel() override { return note("cancel"); }
  host::Answer prepare(const std::string& id) override { return note("prepare " + id); }
  host::Answer modelCommit(std::uint64_t size) override { return note("modelCommit " + std::to_string(size)); }
  host::Answer modelDownload(const std::string& url, std::uint64_t size) override {
    return note("modelDownload " + url + " " + std::to_string(size));
  }

 private:
  host::Answer note(std::string s) {
    calls_.add(std::move(s));
    return host::Answer::null();
  }
  Calls& calls_;
};

class FakeNotifications final : public host::NotificationService {
 public:
  explicit FakeNotifications(Calls& calls) : calls_(calls) {}
  Status modeResult;  // what the modes answer
  bool throwInList = false;
  Status installShortcut() override { return mode("install"); }
  Status cleanupTasks() override { return mode("cleanup"); }
  Status runTask(const std::string& id) override { return mode("task [" + id + "]", id.empty() ? Status(fail("Unknown notification identifier")) : modeResult); }
  std::optional<std::string> jobArgumentError(const Json& v) override {
    if (!v.is_object() || !v.contains("id")) return std::string("missing field `id`");
    return std::nullopt;
  }
  host::Answer list() override {
    if (throwInList) throw std::runtime_error("boom");
    return note("list");
  }
  host::Answer cancel(const std::string& id) override { return note("cancel " + id); }
  host::Answer schedule(const Json& job) override { return note("schedule " + toJsJson(job)); }
  host::Answer permission(bool request) override { return note(std::string("permission ") + (request ? "true" : "false")); }
  host::Answer takeReceived() override { return note("takeReceived"); }
  host::Answer lastResponse() override { return note("lastResponse"); }
  host::Answer openSettings() override { return note("openSettings"); }
  bool captureActivationArgs(const std::vector<std::string>& args) override {
    calls_.add("capture " + std::to_string(args.size()));
    return false;
  }

 private:
  Status mode(std::string s, std::optional<Status> result = std::nullopt) {
    calls_.add(std::move(s));
    return result ? *result : modeResult;
  }
  host::Answer note(std::string s) {
    calls_.add(std::move(s));
    return host::Answer::null();
  }
  Calls& calls_;
};

}  // namespace tq::shell::testing
