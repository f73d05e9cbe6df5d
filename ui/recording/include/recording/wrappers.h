#pragma once
// The recording wrappers every screen calls instead of the recorder: each call answers safely when
// there is no recorder and never throws, and the tracked start keeps why a start failed
// (start_failure.h). Main thread.

#include <QString>
#include <functional>
#include <optional>

#include "base/js_json.h"
#include "recording/recorder.h"

namespace tq::recording {

inline constexpr bool NATIVE_RECORDING_AVAILABLE = true;
inline constexpr bool INPUT_MANAGED_IN_SETTINGS = true;

struct StartOptions {
  std::optional<bool> cue;
};

// The recorder the wrappers use: the program's by default; tests and a missing engine set another
// (nullptr: no audio module).
void setWrappedRecorder(Recorder* recorder);
Recorder* wrappedRecorder();

void nativeStartRecording(const std::string& path, const StartOptions& options, std::function<void(bool)> done);
void nativeStartRecordingTracked(const std::string& path, const StartOptions& options, std::function<void(bool)> done);
// Answers on the main thread once the take is finished (at once without one).
void nativeStopRecording(std::function<void(std::optional<RecordingResult>)> done);
bool nativeIsRecording();
// Asks a recording recorder for the slice in progress now (the window hidden, the program quitting),
// so the partial file holds it; with `waitMs` above 0 waits that long at most for it to be on disk.
void nativeRequestRecordingData(int waitMs = 0);
QString nativeMicPermissionStatus();
Json nativeLastRecordFailure();  // {reason, diag}
double nativeReportedLatencyMs();
Json nativeTimingDiagnostics();  // {} without a recorder

}  // namespace tq::recording
