/*
 * Holds one process-wide list of origins that may use the microphone and checks it before a device
 * is opened. originOf() turns a page address into the text that is granted and looked up; matching
 * is by exact string.
 */
#include "webview/media_capture.h"

#include <QUrl>
#include <algorithm>
#include <mutex>

namespace tq::webview {
namespace {

struct Grants {
  std::mutex mutex;
  std::vector<std::string> origins;
};

Grants& grants() {
  static Grants g;
  return g;
}

}  // namespace

void allowMicrophone(const std::string& origin) {
  auto& g = grants();
  std::lock_guard lock(g.mutex);
  if (std::find(g.origins.begin(), g.origins.end(), origin) == g.origins.end()) g.origins.push_back(origin);
}

bool microphoneAllowed(const std::string& origin) {
  auto& g = grants();
  std::lock_guard lock(g.mutex);
  return std::find(g.origins.begin(), g.origins.end(), origin) != g.origins.end();
}

std::vector<std::string> microphoneGrants() {
  auto& g = grants();
  std::lock_guard lock(g.mutex);
  return g.origins;
}

std::string originOf(const QUrl& url) {
  // An address without a host, such as a file: one, gives an empty origin, which
  // captureMicrophone() refuses.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return {};
  std::string origin = url.scheme().toLower().toStdString() + "://" + url.host().toLower().toStdString();
  if (url.port() != -1) origin += ":" + std::to_string(url.port());
  return origin;
}

Result<std::unique_ptr<audiograph::InputStream>> captureMicrophone(const std::string& origin, const std::string& deviceId,
                                                           double sampleRate, int channels) {
  if (origin.empty() || !microphoneAllowed(origin)) return fail(kMicrophoneRefused);
  auto opened = audiograph::openInputStream(deviceId, sampleRate, channels);
  // Matches the device layer's reason word for word; any other failure passes through unchanged.
  if (!opened && opened.reason() == "no input device") return fail(kMicrophoneNotFound);
  return opened;
}

}  // namespace tq::webview
