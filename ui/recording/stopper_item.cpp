/*
 * Ties a QML object to the stopper registry: while it lives, its entry reports the active flag and
 * turns a stop into the stopRequested() signal, which QML has to act on. The same file registers
 * the module's QML types.
 */
#include "recording/stopper_item.h"

#include <QPointer>
#include <QQmlEngine>

#include "recording/split_view.h"
#include "recording/stoppers.h"
#include "recording/take_player.h"
#include "recording/take_texts.h"

namespace tq::recording {

RecordingStopper::RecordingStopper(QObject* parent) : RecordingStopper(recordingStoppers(), parent) {}

RecordingStopper::RecordingStopper(RecordingStoppers& stoppers, QObject* parent) : QObject(parent) {
  // The registry runs a copy of the stop callback, so the callbacks check a guarded pointer and do
  // nothing once the item is gone.
  QPointer<RecordingStopper> self(this);
  remove_ = stoppers.add({[self] { return self && self->active_; },
                          [self] {
                            if (self) Q_EMIT self->stopRequested();
                          }});
}

// Calls back into the registry, which therefore has to outlive this item.
RecordingStopper::~RecordingStopper() { remove_(); }

void registerRecordingTypes() {
  // The static initialiser runs once, so repeated calls do not register the types again.
  static const bool once = [] {
    qmlRegisterType<RecordingStopper>("Tarvello.Recording", 1, 0, "RecordingStopper");
    qmlRegisterType<TakePlayerModel>("Tarvello.Recording", 1, 0, "TakePlayerModel");
    qmlRegisterSingletonType<SplitRules>("Tarvello.Recording", 1, 0, "SplitRules",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* { return new SplitRules; });
    qmlRegisterSingletonType<TakeTexts>("Tarvello.Recording", 1, 0, "TakeTexts",
                                        [](QQmlEngine*, QJSEngine*) -> QObject* { return new TakeTexts; });
    return true;
  }();
  (void)once;
}

}  // namespace tq::recording
