#pragma once
// The interface layer's root: the page loaded into window "main" once the setup step has returned.
// For now an empty themed page showing the product name, which it asks the host for through the
// channel. It reaches the host only through the channel it is given.

#include <QObject>
#include <QString>
#include <memory>

#include "appframework/context.h"

namespace tq::app {
class HostChannel;
}

namespace tq::ui {

// The root's store: what Root.qml binds to.
class RootStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString productName READ productName NOTIFY productNameChanged)
  Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
 public:
  RootStore(app::HostChannel& channel, QObject* parent);
  QString productName() const { return productName_; }
  bool ready() const { return ready_; }
  // Asks the host for the product name; resumes on the main thread.
  void hydrate();

 Q_SIGNALS:
  void productNameChanged();
  void readyChanged();

 private:
  app::HostChannel& channel_;
  QString productName_;
  bool ready_ = false;
};

// Serves its documents through the asset table with the page policy of `security`.
std::shared_ptr<app::PageSource> makeAppPage(app::SecuritySettings security);

}  // namespace tq::ui
