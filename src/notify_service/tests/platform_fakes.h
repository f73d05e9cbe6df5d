#pragma once
// Fakes of the scheduler and the toasts for tests: they record the task and toast texts exactly
// as they were handed over, and fail on request.

#include <map>
#include <string>
#include <vector>

#include "notify_linux/scheduler.h"
#include "notify_linux/toasts.h"

namespace tq::notify {

class FakeScheduler final : public TaskScheduler {
 public:
  struct Task {
    std::string xml;
    std::string owner;
    TaskDefinition definition;
  };
  std::map<std::string, Task> tasks;
  std::vector<std::string> registered;  // task texts, in order
  std::string failRegister;             // non-empty: registerTask fails with it
  std::string failDelete;
  std::string notReady;  // non-empty: no task can run here, for this reason

  Status registerTask(const std::string& name, const std::string& taskXml, const std::string& owner) override {
    if (!failRegister.empty()) return fail(failRegister);
    registered.push_back(taskXml);
    tasks[name] = Task{taskXml, owner, TaskDefinition{{commandOf(taskXml)}}};
    return {};
  }
  Result<std::optional<TaskDefinition>> task(const std::string& name) override {
    auto it = tasks.find(name);
    if (it == tasks.end()) return std::optional<TaskDefinition>();
    return std::optional<TaskDefinition>(it->second.definition);
  }
  Result<std::vector<std::string>> taskNames() override {
    std::vector<std::string> out;
    for (const auto& [name, task] : tasks) out.push_back(name);
    return out;
  }
  Status ready() override {
    if (!notReady.empty()) return fail(notReady);
    return {};
  }
  Status deleteTask(const std::string& name) override {
    if (!failDelete.empty()) return fail(failDelete);
    tasks.erase(name);
    return {};
  }

  // The Command element, unescaped as the scheduler would read it.
  static std::string commandOf(const std::string& xml) {
    const auto from = xml.find("<Command>") + 9, to = xml.find("</Command>");
    std::string text = xml.substr(from, to - from), out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '&') {
        out += text[i];
        continue;
      }
      const auto semi = text.find(';', i);
      const std::string entity = text.substr(i, semi - i + 1);
      out += entity == "&amp;" ? "&" : entity == "&lt;" ? "<" : entity == "&gt;" ? ">" : entity == "&quot;" ? "\"" : "'";
      i = semi;
    }
    return out;
  }
};

class FakeToasts final : public ToastCenter {
 public:
  std::vector<ToastRequest> shown;
  std::vector<std::pair<std::string, std::string>> removed;  // tag, group
  int cleared = 0;
  std::string failCreate, failShow, failHistory, failSetting;
  std::vector<NotifierSetting> settings = {NotifierSetting::enabled};  // answered in turn; the last repeats

  Status createNotifier() override {
    if (!failCreate.empty()) return fail(failCreate);
    return {};
  }
  Result<NotifierSetting> setting() override {
    if (!failSetting.empty()) return fail(failSetting);
    const auto s = settings.front();
    if (settings.size() > 1) settings.erase(settings.begin());
    return s;
  }
  Status show(const ToastRequest& toast) override {
    if (!failShow.empty()) return fail(failShow);
    shown.push_back(toast);
    return {};
  }
  Status openHistory() override {
    if (!failHistory.empty()) return fail(failHistory);
    return {};
  }
  Status removeGroupedTag(const std::string& tag, const std::string& group) override {
    removed.emplace_back(tag, group);
    return {};
  }
  Status clearAll() override {
    ++cleared;
    return {};
  }
};

}  // namespace tq::notify
