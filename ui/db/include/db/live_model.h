#pragma once
// A model that screens bind to: one or more live queries (each re-run once per event-loop turn after
// a write marks one of its tables changed) and a function that answers a JSON value from their rows.
// The answer is recomputed only when a query's rows changed or the model is bound to new arguments,
// and `changed` fires only when it differs. Main thread only.

#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/live_query.h"

namespace tq::db {

struct ModelSource {
  std::vector<std::string> tables;
  LiveQuery::Query query;
};
struct ModelSpec {
  std::vector<ModelSource> sources;
  // The answer from the rows of each source, in source order.
  std::function<tq::Json(const std::vector<const Rows*>& rows)> compute;
};

class LiveModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant value READ value NOTIFY changed)

 public:
  LiveModel(Database& db, ModelSpec spec, QObject* parent = nullptr);
  // New arguments: new queries, run at once.
  void rebind(ModelSpec spec);
  const tq::Json& result() const { return result_; }
  QVariant value() const { return toVariant(result_); }
  int computes() const { return computes_; }

 Q_SIGNALS:
  void changed();

 private:
  void recompute();

  Database& db_;
  std::function<tq::Json(const std::vector<const Rows*>&)> compute_;
  std::vector<std::unique_ptr<LiveQuery>> queries_;
  tq::Json result_;
  int computes_ = 0;
};

}  // namespace tq::db
