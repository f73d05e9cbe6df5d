#pragma once
// The web view's media capture for audio and its permission state: which page origins may use the
// microphone without a prompt. The host grants origins at start (there is no prompt on this
// platform); capture asks the grant of the origin that wants the microphone before it opens a device.
// The grants are the profile's, so they hold for the whole process. Any thread.

#include <memory>
#include <string>
#include <vector>

#include "audiograph/device.h"
#include "base/result.h"

class QUrl;

namespace tq::webview {

// Refused captures fail with this text, as a page's getUserMedia rejects.
inline constexpr const char* kMicrophoneRefused = "NotAllowedError: Permission denied";
// A named device that is not there (or no input at all) fails with this text.
inline constexpr const char* kMicrophoneNotFound = "NotFoundError: Requested device not found";

void allowMicrophone(const std::string& origin);
bool microphoneAllowed(const std::string& origin);
std::vector<std::string> microphoneGrants();

// "scheme://host[:port]" of a page's address, as the web view compares origins.
std::string originOf(const QUrl& url);

// The microphone (an empty device id: the default input) for a page of `origin`; refused without
// opening anything when the origin holds no grant.
Result<std::unique_ptr<audiograph::InputStream>> captureMicrophone(const std::string& origin, const std::string& deviceId,
                                                           double sampleRate, int channels);

}  // namespace tq::webview
