#pragma once
// The studio's request store (`useStudioIntent`): whoever asks the studio to act (the guided tour)
// sets the fields it wants and raises `seq`; the studio obeys each new request once. Main thread.

#include <QObject>
#include <QVariantMap>

#include "tour/demo_content.h"

namespace tq::studio {

// The demo backing the tour seeds and loads: its row's id is also its tab's key.
using tour::DEMO_BACKING_ID;

class StudioIntentStore : public QObject {
  Q_OBJECT
  Q_PROPERTY(int seq READ seq NOTIFY requested)
  Q_PROPERTY(QVariantMap request READ request NOTIFY requested)
 public:
  using QObject::QObject;
  int seq() const { return seq_; }
  // Fields: stemsSheet, pause, play, speedPct, pitchSt, soloStem, loadBackingId, unloadBacking,
  // rewind, fadeOutMs, stemGains; each absent unless asked for.
  const QVariantMap& request() const { return request_; }
  Q_INVOKABLE void ask(const QVariantMap& request) {
    request_ = request;
    ++seq_;
    Q_EMIT requested();
  }

 Q_SIGNALS:
  void requested();

 private:
  int seq_ = 0;
  QVariantMap request_;
};

}  // namespace tq::studio
