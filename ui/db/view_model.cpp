/*
 * Keeps a live result for its owner and tells listeners when it changes. Nothing is bound until
 * componentComplete(); from then on argumentsChanged() queues one bind(), which asks spec() what
 * to bind and creates, rebinds or drops the model. When the database is destroyed, the last result
 * is kept as a copy.
 */
#include "db/view_model.h"

#include <QMetaObject>

namespace tq::db {
namespace {

QPointer<Database>& installedScreenDatabase() {
  static QPointer<Database> database;
  return database;
}

}  // namespace

void installScreenDatabase(Database* database) { installedScreenDatabase() = database; }
Database* screenDatabase() { return installedScreenDatabase().data(); }

ViewModel::ViewModel(QObject* parent) : QObject(parent) {}

ViewModel::~ViewModel() = default;

void ViewModel::setDatabase(Database* database) {
  database_ = database;
  databaseGiven_ = true;
}

void ViewModel::componentComplete() {
  if (complete_) return;
  complete_ = true;
  // A database given as null also counts as given, so the installed one is not used then.
  if (!databaseGiven_) database_ = screenDatabase();
  if (database_) connect(database_.data(), &QObject::destroyed, this, &ViewModel::databaseGone);
  bind();
}

const tq::Json& ViewModel::result() const { return model_ ? model_->result() : last_; }

void ViewModel::argumentsChanged() {
  if (!complete_ || rebindPending_) return;
  rebindPending_ = true;
  // Queued on this object: destroying it drops the call.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before bind(), so a change that arrives while binding queues another run.
        rebindPending_ = false;
        bind();
      },
      Qt::QueuedConnection);
}

void ViewModel::bind() {
  std::optional<ModelSpec> next = database_ ? spec() : std::nullopt;
  if (!next) {
    // Read before both are cleared, so listeners are told only when a value is really lost.
    const bool hadValue = model_ || !last_.is_null();
    model_.reset();
    last_ = nullptr;
    if (hadValue) notify();
    return;
  }
  ++binds_;
  if (model_) {
    model_->rebind(std::move(*next));  // notifies through `changed` when the answer differs
    return;
  }
  model_ = std::make_unique<LiveModel>(*database_, std::move(*next));
  connect(model_.get(), &LiveModel::changed, this, &ViewModel::notify);
  notify();
}

void ViewModel::notify() {
  resultChanged();
  Q_EMIT valueChanged();
}

void ViewModel::databaseGone() {
  // Copied first, because result() falls back to last_ once the model is gone.
  if (model_) last_ = model_->result();
  model_.reset();
  Q_EMIT valueChanged();  // not ready any more
}

}  // namespace tq::db
