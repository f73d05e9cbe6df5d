#pragma once
// A query that screens bind to: it runs when made and again once per event-loop turn after a change
// event of any table it reads, however many changes that turn saw. Main thread only.

#include <QObject>
#include <QVariantList>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"

namespace tq::db {

class LiveQuery : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QString error READ error NOTIFY rowsChanged)

 public:
  using Query = std::function<Rows(Database&)>;
  LiveQuery(Database& db, std::vector<std::string> tables, Query query, QObject* parent = nullptr);

  const Rows& result() const { return result_; }
  QVariantList rows() const;
  QString error() const { return error_; }
  int runs() const { return runs_; }
  // Runs the query now.
  void refresh();

 Q_SIGNALS:
  void rowsChanged();

 private:
  Database& db_;
  std::vector<std::string> tables_;
  Query query_;
  ChangeSubscription subscription_;
  Rows result_;
  QString error_;
  bool scheduled_ = false;
  int runs_ = 0;
};

// A JSON value as QML sees it.
QVariant toVariant(const tq::Json& value);

}  // namespace tq::db
