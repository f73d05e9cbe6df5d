/*
 * Hands a list of takes to a delivery function one by one, rendering them to a chosen format where
 * needed, and reports the tallies at the end. step() picks an item and take() books its outcome,
 * then goes on to the next directly or through wiring.defer. Waiting callbacks hold the run by
 * shared_ptr, which keeps it alive after shareManyFiles() has returned.
 */
#include "recording/take_share.h"

#include <QUrl>
#include <memory>

namespace tq::recording {

namespace {

struct ShareRun : std::enable_shared_from_this<ShareRun> {
  std::vector<StageItem> items;
  QStringList names;
  ShareWiring wiring;
  std::optional<QString> format;
  std::function<void(int, int)> onProgress;
  std::function<void(ShareResult)> done;
  ShareResult result;
  std::size_t next = 0;

  void step() {
    if (next >= items.size()) return finish();
    const std::size_t i = next;
    const StageItem& item = items[i];
    // With a renderer, files already in the format go through it too. Without one, only those with
    // a matching extension pass; the rest count as missing.
    const bool convert = format && (wiring.render || pathExtension(item.path).toLower() != exportFormatExt(*format));
    if (!convert) return take(i, item.path, false);
    if (!wiring.render) return take(i, std::nullopt, false);
    const QString out = QString(kBulkExportFolder) + QString::fromUtf8(QUrl::toPercentEncoding(names[static_cast<int>(i)]));
    auto self = shared_from_this();
    wiring.render(item, static_cast<int>(i), out, *format,
                  [self, i](std::optional<QString> address) { self->take(i, address, true); });
  }

  void take(std::size_t i, const std::optional<QString>& address, bool rendered) {
    if (address && !address->isEmpty()) {
      auto bytes = wiring.read(*address);
      if (rendered && wiring.release) wiring.release(*address);
      if (bytes.ok() && !bytes->isEmpty()) {
        // Counted before delivery, so a failed item is also a staged one.
        ++result.staged;
        if (auto written = wiring.deliver(names[static_cast<int>(i)], *bytes)) {
          result.written << *written;
        } else {
          ++result.failed;
        }
      } else {
        ++result.missing;
      }
    } else {
      ++result.missing;
    }
    ++next;
    if (onProgress) onProgress(static_cast<int>(next), static_cast<int>(items.size()));
    if (wiring.defer && next < items.size()) return wiring.defer([self = shared_from_this()] { self->step(); });
    step();
  }

  void finish() {
    result.shared = !result.written.isEmpty();
    if (done) done(result);
  }
};

}  // namespace

void shareManyFiles(std::vector<StageItem> items, ShareWiring wiring, std::optional<QString> format,
                    std::function<void(int, int)> onProgress, std::function<void(ShareResult)> done) {
  auto run = std::make_shared<ShareRun>();
  // The names come from a copy with the target extension, while items keeps the real paths for
  // reading.
  std::vector<StageItem> named = items;
  if (format)
    for (StageItem& item : named) item.path = "x." + exportFormatExt(*format);
  run->names = stagedNames(named);
  run->items = std::move(items);
  run->wiring = std::move(wiring);
  run->format = std::move(format);
  run->onProgress = std::move(onProgress);
  run->done = std::move(done);
  run->step();
}

}  // namespace tq::recording
