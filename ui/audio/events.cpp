/*
 * Keeps a list of callbacks for each event name and calls them, in the order they were added, when
 * that name is emitted.
 */
#include "audio/events.h"

#include <algorithm>

namespace tq::audio {

Subscription EventRegistry::addListener(const std::string& name, std::shared_ptr<const EventCallback> callback) {
  if (!callback) return {};
  auto& list = listeners_[name];
  if (std::find(list.begin(), list.end(), callback) == list.end()) list.push_back(callback);
  std::weak_ptr<const EventCallback> weak = callback;
  // Holds the callback weakly, so a kept subscription does not keep it alive, and uses the
  // registry's address, so this must not run once the registry is gone.
  return Subscription([this, name, weak] {
    auto it = listeners_.find(name);
    auto cb = weak.lock();
    if (it == listeners_.end() || !cb) return;
    std::erase(it->second, cb);
  });
}

Subscription EventRegistry::addListener(const std::string& name, EventCallback callback) {
  return addListener(name, std::make_shared<const EventCallback>(std::move(callback)));
}

void EventRegistry::emitEvent(const std::string& name, const Json& payload) {
  auto it = listeners_.find(name);
  if (it == listeners_.end()) return;
  const auto snapshot = it->second;  // added during the emit: not called; removed: still called
  for (const auto& cb : snapshot) {
    // A listener that throws does not keep the later ones from being called.
    try {
      (*cb)(payload);
    } catch (...) {
    }
  }
}

std::size_t EventRegistry::listenerCount(const std::string& name) const {
  auto it = listeners_.find(name);
  return it == listeners_.end() ? 0 : it->second.size();
}

}  // namespace tq::audio
