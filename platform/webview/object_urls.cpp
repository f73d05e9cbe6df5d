/*
 * Maps generated URLs to blobs in one mutex-guarded registry. Each blob keeps its memory there
 * until its URL is revoked.
 */
#include "webview/object_urls.h"

#include <QUuid>
#include <map>
#include <mutex>

namespace tq::webview {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<QString, Blob> blobs;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

QString createObjectUrl(QByteArray bytes, QString mimeType) {
  QString url = QLatin1String(kObjectUrlPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.blobs.emplace(url, Blob{std::move(bytes), std::move(mimeType)});
  return url;
}

std::optional<Blob> resolveObjectUrl(const QString& url) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.blobs.find(url);
  if (it == r.blobs.end()) return std::nullopt;
  // Returns a copy, so the caller's blob outlives a later revoke; QByteArray and QString share
  // their data until one side changes.
  return it->second;
}

void revokeObjectUrl(const QString& url) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.blobs.erase(url);
}

// Tests the prefix only: a revoked URL still answers true.
bool isObjectUrl(const QString& url) { return url.startsWith(QLatin1String(kObjectUrlPrefix)); }

}  // namespace tq::webview
