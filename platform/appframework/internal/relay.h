#pragma once
// Turns a dialog's accepted/rejected signals into one callback, then removes the dialog.
#include <QObject>
#include <functional>

namespace tq::appframework {

class Relay : public QObject {
  Q_OBJECT
 public:
  Relay(QObject* dialog, std::function<void(bool)> done) : QObject(dialog), dialog_(dialog), done_(std::move(done)) {}
 public Q_SLOTS:
  void accepted() { finish(true); }
  void rejected() { finish(false); }

 private:
  void finish(bool ok) {
    if (!done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    done(ok);
    dialog_->deleteLater();
  }
  QObject* dialog_;
  std::function<void(bool)> done_;
};

}  // namespace tq::appframework
