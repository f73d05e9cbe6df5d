/*
 * One-shot timers under numeric ids, kept in a map from start() until they fire or cancel()
 * removes them. Ids count up from 1 and are not reused, so cancelling one that has fired finds
 * nothing and does nothing.
 */
#include "db/timer_source.h"

#include <QTimer>
#include <map>
#include <memory>

namespace tq::db {

struct QtTimerSource::Impl {
  Id next = 1;
  std::map<Id, std::unique_ptr<QTimer>> timers;
};

QtTimerSource::QtTimerSource() : impl_(new Impl) {}
QtTimerSource::~QtTimerSource() { delete impl_; }

TimerSource::Id QtTimerSource::start(std::int64_t delayMs, std::function<void()> fire) {
  const Id id = impl_->next++;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &QTimer::timeout, [this, id, fire = std::move(fire)] {
    // Keep the timer alive while its callback runs; it is released afterwards.
    auto node = impl_->timers.extract(id);
    fire();
    // Deleted through the event loop, since this code still runs inside the timer's own timeout
    // signal.
    if (!node.empty()) node.mapped().release()->deleteLater();
  });
  timer->start(static_cast<int>(delayMs));
  impl_->timers.emplace(id, std::move(timer));
  return id;
}

void QtTimerSource::cancel(Id id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  it->second->stop();
  impl_->timers.erase(it);
}

}  // namespace tq::db
