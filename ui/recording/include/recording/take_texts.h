#pragma once
// The texts of a take that every screen shows alike, for QML (singleton TakeTexts of
// Tarvello.Recording): its length as m:ss to the nearest second, the same on the saved card, in the
// lists and in the player.

#include <QObject>
#include <QString>

namespace tq::recording {

class TakeTexts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString length(double seconds) const;
};

}  // namespace tq::recording
