#pragma once
// The engine's event registry: event name to callbacks, for the life of the program. Emitting runs
// the callbacks registered at that moment, in the order they were added; a throwing callback is
// skipped and the others still run. Control thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/js_json.h"

namespace tq::audio {

using EventCallback = std::function<void(const Json& payload)>;

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remover) : remover_(std::move(remover)) {}
  void remove() {
    if (auto r = std::move(remover_)) r();
    remover_ = nullptr;
  }

 private:
  std::function<void()> remover_;
};

class EventRegistry {
 public:
  // The same callback object added twice is held once.
  Subscription addListener(const std::string& name, std::shared_ptr<const EventCallback> callback);
  Subscription addListener(const std::string& name, EventCallback callback);
  void emitEvent(const std::string& name, const Json& payload);
  std::size_t listenerCount(const std::string& name) const;

 private:
  std::map<std::string, std::vector<std::shared_ptr<const EventCallback>>> listeners_;
};

}  // namespace tq::audio
