#pragma once
// Peaks of a file, built and decoded off the main thread: the builder (the engine's peaks of a file,
// given once at start) runs on the shared worker pool, and the decoded peaks come back to the main
// thread as an immutable `WavePeaks` object that views draw from. A newer request of the same source
// drops the answer of an older one.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/js_json.h"
#include "waves/peaks.h"

namespace tq::waves {

// The engine's peaks blob of a file address, or none when it does not decode. Called on a worker.
using PeaksBuilder = std::function<std::optional<Json>(const std::string& uri)>;
// Given once at start on the main thread; empty takes it away (requests then answer no peaks).
void setPeaksBuilder(PeaksBuilder builder);

// Decoded peaks as views take them (a null object is "no peaks yet"). Main thread; the data itself
// is immutable and may be read from any thread.
class WavePeaks : public QObject {
  Q_OBJECT
  Q_PROPERTY(double durationSec READ durationSec CONSTANT)
  Q_PROPERTY(int bins READ bins CONSTANT)
  Q_PROPERTY(double viewGain READ viewGain CONSTANT)

 public:
  explicit WavePeaks(std::shared_ptr<const DecodedPeaks> data, QObject* parent = nullptr);
  const std::shared_ptr<const DecodedPeaks>& data() const { return data_; }
  double durationSec() const { return data_->durationSec; }
  int bins() const { return static_cast<int>(data_->bins); }
  double viewGain() const { return viewGain_; }

 private:
  std::shared_ptr<const DecodedPeaks> data_;
  double viewGain_ = 1;
};

// Builds and decodes the peaks of `uri` on a worker; `done` runs on the main thread with the peaks
// or null, unless `context` is gone by then.
void requestPeaks(const QString& uri, QObject* context, std::function<void(std::shared_ptr<const DecodedPeaks>)> done);

// `WavePeaksSource { uri: "..." }`: the peaks of a file for QML, null while they are built or when
// the file does not decode.
class WavePeaksSource : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString uri READ uri WRITE setUri NOTIFY uriChanged)
  Q_PROPERTY(QObject* peaks READ peaksObject NOTIFY peaksChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY peaksChanged)

 public:
  using QObject::QObject;
  QString uri() const { return uri_; }
  void setUri(const QString& uri);
  WavePeaks* peaks() const { return peaks_; }
  QObject* peaksObject() const { return peaks_; }
  bool loading() const { return loading_; }

 signals:
  void uriChanged();
  void peaksChanged();

 private:
  QString uri_;
  QPointer<WavePeaks> peaks_;
  bool loading_ = false;
  int generation_ = 0;
};

}  // namespace tq::waves
