/*
 * Runs a query at construction and again after changes to its listed tables. A change event only
 * queues a refresh, which replaces the rows or, when the query throws, keeps them and stores the
 * error. toVariant turns the rows into QML values.
 */
#include "db/live_query.h"

#include <QMetaObject>
#include <QVariantMap>
#include <algorithm>

namespace tq::db {

QVariant toVariant(const tq::Json& v) {
  switch (v.type()) {
    case tq::Json::value_t::null: return QVariant::fromValue(nullptr);
    case tq::Json::value_t::boolean: return v.get<bool>();
    case tq::Json::value_t::number_integer:
    case tq::Json::value_t::number_unsigned: return QVariant::fromValue(v.get<qint64>());
    case tq::Json::value_t::number_float: return v.get<double>();
    case tq::Json::value_t::string: return QString::fromStdString(v.get<std::string>());
    case tq::Json::value_t::array: {
      QVariantList list;
      for (const auto& e : v) list.push_back(toVariant(e));
      return list;
    }
    case tq::Json::value_t::object: {
      QVariantMap map;
      for (auto it = v.begin(); it != v.end(); ++it) map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
      return map;
    }
    default: return {};
  }
}

LiveQuery::LiveQuery(Database& db, std::vector<std::string> tables, Query query, QObject* parent)
    : QObject(parent), db_(db), tables_(std::move(tables)), query_(std::move(query)) {
  subscription_ = db_.addDatabaseChangeListener([this](const DatabaseChangeEvent& e) {
    // Three writes to a listed table in one turn queue one refresh: the first sets scheduled_, the
    // other two return here.
    if (scheduled_ || std::find(tables_.begin(), tables_.end(), e.tableName) == tables_.end()) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Cleared before the query runs, so a change arriving during refresh() queues another
          // run instead of being dropped.
          scheduled_ = false;
          refresh();
        },
        Qt::QueuedConnection);
  });
  refresh();
}

void LiveQuery::refresh() {
  ++runs_;
  try {
    Rows next = query_(db_);
    // An earlier error counts as a change, so identical rows after a failure still signal and
    // bound screens drop the error.
    const bool changed = next != result_ || !error_.isEmpty();
    result_ = std::move(next);
    error_.clear();
    if (changed) emit rowsChanged();
  } catch (const std::exception& e) {
    // Keep the last good rows on screen.
    error_ = QString::fromUtf8(e.what());
    emit rowsChanged();
  }
}

QVariantList LiveQuery::rows() const {
  QVariantList list;
  for (const Row& r : result_) list.push_back(toVariant(r));
  return list;
}

}  // namespace tq::db
