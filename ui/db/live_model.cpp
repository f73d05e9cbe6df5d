/*
 * Combines the rows of several live queries into one JSON value, recomputed when a query signals
 * and announced only if it differs from the last.
 */
#include "db/live_model.h"

namespace tq::db {

LiveModel::LiveModel(Database& db, ModelSpec spec, QObject* parent) : QObject(parent), db_(db) { rebind(std::move(spec)); }

void LiveModel::rebind(ModelSpec spec) {
  queries_.clear();
  compute_ = std::move(spec.compute);
  for (ModelSource& source : spec.sources) {
    auto query = std::make_unique<LiveQuery>(db_, std::move(source.tables), std::move(source.query));
    connect(query.get(), &LiveQuery::rowsChanged, this, &LiveModel::recompute);
    queries_.push_back(std::move(query));
  }
  // Each query already ran in its constructor, before its signal was connected, so the first value
  // must be computed here.
  recompute();
}

void LiveModel::recompute() {
  std::vector<const Rows*> rows;
  for (const auto& q : queries_) rows.push_back(&q->result());
  tq::Json next = compute_(rows);
  ++computes_;
  if (next == result_) return;
  result_ = std::move(next);
  Q_EMIT changed();
}

}  // namespace tq::db
