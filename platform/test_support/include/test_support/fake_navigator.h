#pragma once
// What screens under test reach of the navigator (`app.navigator` in QML): the routes asked for, in
// order, with the parameters of the last one, the routes put in the current one's place, the
// parameters a screen set on its own route, and the back presses.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tq::test_support {

class FakeNavigator : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE void navigate(const QString& route, const QVariantMap& params = {}) {
    routes << route;
    lastRoute = route;
    lastParams = params;
  }
  Q_INVOKABLE void replace(const QString& route, const QVariantMap& params = {}) {
    replaced << route;
    lastParams = params;
  }
  Q_INVOKABLE void setParams(const QVariantMap& patch) {
    for (auto it = patch.begin(); it != patch.end(); ++it) paramsSet.insert(it.key(), it.value());
  }
  Q_INVOKABLE bool goBack() {
    ++backs;
    return true;
  }
  QStringList routes;
  QStringList replaced;
  QString lastRoute;
  QVariantMap lastParams;
  QVariantMap paramsSet;
  int backs = 0;
};

}  // namespace tq::test_support
