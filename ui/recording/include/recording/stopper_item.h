#pragma once
// `useRecordingStopper` for QML (type RecordingStopper of Tarvello.Recording): registered with the
// program's recording stoppers for as long as it exists; reports `active` and emits `stopRequested`
// when a stop reaches it. Main thread.

#include <QObject>
#include <functional>

namespace tq::recording {

class RecordingStoppers;

class RecordingStopper : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active MEMBER active_ NOTIFY activeChanged)
 public:
  explicit RecordingStopper(QObject* parent = nullptr);
  RecordingStopper(RecordingStoppers& stoppers, QObject* parent = nullptr);
  ~RecordingStopper() override;

 Q_SIGNALS:
  void activeChanged();
  void stopRequested();

 private:
  bool active_ = false;
  std::function<void()> remove_;
};

// The QML types of recording that live in C++; once per process.
void registerRecordingTypes();

}  // namespace tq::recording
