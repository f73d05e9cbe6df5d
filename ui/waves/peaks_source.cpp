#include "waves/peaks_source.h"

#include <QCoreApplication>
#include <utility>

#include "webview/workers.h"

namespace tq::waves {

namespace {

// Read on workers while a request runs; replaced only at start on the main thread.
std::shared_ptr<const PeaksBuilder>& builderSlot() {
  static std::shared_ptr<const PeaksBuilder> slot;
  return slot;
}

}  // namespace

void setPeaksBuilder(PeaksBuilder builder) {
  builderSlot() = builder ? std::make_shared<const PeaksBuilder>(std::move(builder)) : nullptr;
}

WavePeaks::WavePeaks(std::shared_ptr<const DecodedPeaks> data, QObject* parent)
    : QObject(parent), data_(data ? std::move(data) : std::make_shared<const DecodedPeaks>()) {
  viewGain_ = waveViewGain(*data_);
}

void requestPeaks(const QString& uri, QObject* context, std::function<void(std::shared_ptr<const DecodedPeaks>)> done) {
  const std::shared_ptr<const PeaksBuilder> builder = builderSlot();
  QPointer<QObject> guard(context);
  const auto answer = [guard, done = std::move(done)](std::shared_ptr<const DecodedPeaks> peaks) {
    if (guard) done(std::move(peaks));
  };
  if (!builder || uri.isEmpty()) {
    QMetaObject::invokeMethod(context, [answer] { answer(nullptr); }, Qt::QueuedConnection);
    return;
  }
  // The answer goes back through the application object, which outlives every request; the
  // context is checked there, on the main thread.
  webview::runOnWorker([builder, path = uri.toStdString(), answer] {
    std::shared_ptr<const DecodedPeaks> peaks;
    if (auto blob = (*builder)(path))
      if (auto decoded = decodePeaks(*blob)) peaks = std::make_shared<const DecodedPeaks>(std::move(*decoded));
    QMetaObject::invokeMethod(QCoreApplication::instance(), [answer, peaks] { answer(peaks); }, Qt::QueuedConnection);
  });
}

void WavePeaksSource::setUri(const QString& uri) {
  if (uri == uri_) return;
  uri_ = uri;
  const int generation = ++generation_;
  if (peaks_) peaks_->deleteLater();
  peaks_ = nullptr;
  loading_ = !uri.isEmpty();
  emit uriChanged();
  emit peaksChanged();
  if (uri.isEmpty()) return;
  requestPeaks(uri, this, [this, generation](std::shared_ptr<const DecodedPeaks> peaks) {
    if (generation != generation_) return;  // a newer file was asked for meanwhile
    loading_ = false;
    if (peaks) peaks_ = new WavePeaks(std::move(peaks), this);
    emit peaksChanged();
  });
}

}  // namespace tq::waves
