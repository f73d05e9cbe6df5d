#pragma once
// The settings sheet's and the groove editor's rules for QML (the singleton
// `SheetRules` of Tarvello.Metronome), over sheet_rules.h and editor_rules.h. Values that may be
// absent come back as null. Main thread.

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>

#include "metronome/click_sampler.h"

namespace tq::recording {
class TakeRecorder;
}

namespace tq::metronome {

class SheetRules : public QObject {
  Q_OBJECT
  Q_PROPERTY(double shuffleSwing READ shuffleSwing CONSTANT)
 public:
  explicit SheetRules(QObject* parent = nullptr) : QObject(parent) {}
  double shuffleSwing() const;
  // The English text of a dotted key, with its default.
  Q_INVOKABLE QString t(const QString& key, const QString& defaultText = QString(),
                        const QVariantMap& values = QVariantMap()) const;

  // A local address for an app file ("opfs://Documents/..."), to show a picture; empty when none.
  Q_INVOKABLE QUrl fileUrl(const QString& path) const;

  // The built-in grooves in their order: [{id, name}].
  Q_INVOKABLE QVariantList builtInGrooves() const;

  Q_INVOKABLE double swingAt(double position) const;
  Q_INVOKABLE double swingPosition(double swing) const;
  Q_INVOKABLE double swingWritten(double position) const;
  Q_INVOKABLE bool swingApplies(int subdivision) const;
  Q_INVOKABLE bool swingOn(int subdivision, double swing) const;
  Q_INVOKABLE QString swingText(int subdivision, double swing) const;
  Q_INVOKABLE QString subKey(int denominator) const;
  Q_INVOKABLE QString subName(int pulses, int denominator) const;

  // The range slider: a handle's left edge, the value under x, and which handle ("a" or "b") a
  // press at x takes.
  Q_INVOKABLE double rangeHandleX(double min, double max, double width, double value) const;
  Q_INVOKABLE double rangeValueAt(double min, double max, double step, double width, double x) const;
  Q_INVOKABLE QString rangePick(double min, double max, double width, double x, double a, double b) const;

  // {every, position, segments, filled, value}
  Q_INVOKABLE QVariantMap stepMeter(double everyBars, int barsPlayed, bool countingIn) const;
  Q_INVOKABLE double compactMeterWidth(double rowWidth) const;
  Q_INVOKABLE QString accelPadTitle(const QString& field) const;
  Q_INVOKABLE QVariant accelPadValue(const QString& field, const QString& text) const;
  Q_INVOKABLE double accelStepped(const QString& field, double current, int direction) const;
  Q_INVOKABLE int rampMinutes(double rampSeconds) const;
  Q_INVOKABLE int rampSeconds(double rampSeconds) const;
  Q_INVOKABLE double rampWithMinutes(double rampSeconds, int minutes) const;
  Q_INVOKABLE double rampWithSeconds(double rampSeconds, int seconds) const;
  Q_INVOKABLE double clampBpm(double value) const;
  Q_INVOKABLE double clampBpmFine(double value) const;

  Q_INVOKABLE double arcDegrees(double remaining, double total) const;
  // {width, radius, above, tile, icon, beforeTitle, title, beforeTime, time, below, height}
  Q_INVOKABLE QVariantMap timesUpPlate(bool big, bool withTime) const;

  // {cell, group, centred}
  Q_INVOKABLE QVariantMap editorGrid(double width) const;
  Q_INVOKABLE QVariant editorTempo(const QString& text) const;
};

// The click sampler records through `recorder`, which deletes a discarded recording with its side
// files.
void recordThrough(ClickSamplerDeps& d, recording::TakeRecorder& recorder);
// The click sampler over the program's take recorder, decoder, cutter, short-sound player, text
// prompt and timers (QML type `ClickSamplerSession`).
ClickSamplerDeps programSamplerDeps(QObject* owner);
class ProgramClickSampler : public ClickSamplerSession {
  Q_OBJECT
 public:
  explicit ProgramClickSampler(QObject* parent = nullptr);
};

// The record level while `active` (the take recorder's input), for the level wave.
class RecordLevelFeed : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
 public:
  explicit RecordLevelFeed(QObject* parent = nullptr) : QObject(parent) {}
  ~RecordLevelFeed() override { setActive(false); }
  bool active() const { return bool(stop_); }
  void setActive(bool on);

 Q_SIGNALS:
  void activeChanged();
  void level(double peak);

 private:
  std::function<void()> stop_;
};

// Makes the sheets' C++ types known under Tarvello.Metronome; once per process.
void registerSheetTypes();

}  // namespace tq::metronome
