#pragma once
// Peaks of a made-up song (beats over a slowly breathing level, a quiet intro and outro), for the
// developer gallery and the benchmarks: long files without a file. Pure; any thread.

#include <QObject>
#include <QPointer>

#include "waves/peaks.h"

namespace tq::waves {

DecodedPeaks demoPeaks(double durationSec, double sampleRate = 44100, double samplesPerBin = 512);

class WavePeaks;

// `DemoPeaks { durationSec: 3600 }`: its `peaks` for a view.
class DemoPeaksSource : public QObject {
  Q_OBJECT
  Q_PROPERTY(double durationSec READ durationSec WRITE setDurationSec NOTIFY peaksChanged)
  Q_PROPERTY(QObject* peaks READ peaks NOTIFY peaksChanged)

 public:
  using QObject::QObject;
  double durationSec() const { return durationSec_; }
  void setDurationSec(double sec);
  QObject* peaks() const;

 signals:
  void peaksChanged();

 private:
  double durationSec_ = 0;
  QPointer<WavePeaks> peaks_;
};

}  // namespace tq::waves
