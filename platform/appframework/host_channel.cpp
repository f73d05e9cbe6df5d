/*
 * Carries requests into the app's dispatch and brings replies and events back through queued calls
 * on the event loop, so callers and listeners do not run inside the call that caused them.
 * Requests wait in a queue that one scheduled pump works off. The queue and the listener map have
 * no lock, so invoke, listen and unlisten belong on the channel's own thread, while deliver may be
 * called from others.
 */
#include "appframework/host_channel.h"

#include <QMetaObject>
#include <QPointer>

#include "appframework/app.h"

namespace tq::appframework {

HostChannel::HostChannel(App& app, Caller caller, QObject* parent)
    : QObject(parent), app_(app), caller_(std::move(caller)) {}

void HostChannel::invoke(std::string name, Body body, Headers headers, std::function<void(Reply)> done) {
  queue_.push_back(Pending{Request{std::move(name), std::move(body), std::move(headers)}, std::move(done)});
  if (!pumpScheduled_) {
    pumpScheduled_ = true;
    QMetaObject::invokeMethod(this, &HostChannel::pump, Qt::QueuedConnection);
  }
}

void HostChannel::pump() {
  // Cleared first so that a request made during dispatch can schedule the next pump.
  pumpScheduled_ = false;
  // Everything queued so far, in arrival order; requests made meanwhile wait for the next turn.
  for (std::size_t n = queue_.size(); n > 0 && !queue_.empty(); --n) {
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    // A plugin may answer long after this turn, when the channel may be gone; the reply is then
    // dropped.
    QPointer<HostChannel> self(this);
    auto done = std::make_shared<std::function<void(Reply)>>(std::move(next.done));
    Responder respond([self, done](Reply reply) {
      // Replies always come back through the event loop, so a caller never sees its answer re-entrantly.
      if (!self) return;
      QMetaObject::invokeMethod(
          self.data(), [done, reply = std::move(reply)]() mutable { if (*done) (*done)(std::move(reply)); },
          Qt::QueuedConnection);
    });
    app_.dispatch(next.request, caller_, respond);
  }
  if (!queue_.empty() && !pumpScheduled_) {
    pumpScheduled_ = true;
    QMetaObject::invokeMethod(this, &HostChannel::pump, Qt::QueuedConnection);
  }
}

Result<HostChannel::ListenerId> HostChannel::listen(const std::string& event, std::function<void(const Json&)> listener) {
  const std::string key = "plugin:event|listen";
  if (!checkAccess(app_.context().access, key, caller_)) return fail(notAllowedText(key));
  if (!validEventName(event)) return fail("invalid event name: " + event);
  const auto id = nextId_++;
  listeners_.emplace(id, std::make_pair(event, std::move(listener)));
  return id;
}

void HostChannel::unlisten(ListenerId id) { listeners_.erase(id); }

void HostChannel::deliver(std::string event, Json payload) {
  QMetaObject::invokeMethod(
      this,
      [this, event = std::move(event), payload = std::move(payload)] {
        // Copy first: a listener may unlisten or listen while it runs.
        std::vector<std::function<void(const Json&)>> targets;
        for (const auto& [id, entry] : listeners_)
          if (entry.first == event) targets.push_back(entry.second);
        // A listener removed by an earlier one in this loop still gets this event, as the copy
        // holds it.
        for (auto& fn : targets) fn(payload);
      },
      Qt::QueuedConnection);
}

}  // namespace tq::appframework
