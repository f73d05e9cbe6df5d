/*
 * Forwards recording calls to one process-wide recorder, which setWrappedRecorder can replace, and
 * answers with a plain fallback when there is none. The wrappers look the recorder up through
 * wrappedRecorder at call time, so a replacement takes effect at the next call. The tracked start
 * builds on the plain start and notes the outcome before it tells the caller.
 */
#include "recording/wrappers.h"

#include "recording/start_failure.h"

namespace tq::recording {

namespace {

struct Slot {
  // Tells an explicit null from no choice at all: after setWrappedRecorder(nullptr) the wrappers
  // behave as if no recorder existed, while an untouched slot yields the default recorder().
  bool set = false;
  Recorder* recorder = nullptr;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void setWrappedRecorder(Recorder* r) {
  slot().set = true;
  slot().recorder = r;
}

Recorder* wrappedRecorder() { return slot().set ? slot().recorder : &recorder(); }

void nativeStartRecording(const std::string& path, const StartOptions& /*options*/, std::function<void(bool)> done) {
  // The cue option changes nothing on this engine.
  Recorder* r = wrappedRecorder();
  if (!r) return done(false);
  try {
    r->startRecording(path, std::move(done));
  } catch (...) {
    done(false);
  }
}

void nativeStartRecordingTracked(const std::string& path, const StartOptions& options, std::function<void(bool)> done) {
  Recorder* r = wrappedRecorder();
  if (!r) {
    setLastStartFailure("unknown");
    return done(false);
  }
  nativeStartRecording(path, options, [r, done = std::move(done)](bool ok) {
    if (ok) {
      noteStartSuccess();
    } else {
      // r was fixed before the start, so the details do not come from a recorder set in the
      // meantime. They are stored before done runs, so the caller's callback can already read
      // them.
      const LastRecordFailure f = r->lastRecordFailure();
      setLastStartFailure(QString::fromStdString(f.reason), f.toJson());
    }
    done(ok);
  });
}

void nativeStopRecording(std::function<void(std::optional<RecordingResult>)> done) {
  Recorder* r = wrappedRecorder();
  if (!r) return done(std::nullopt);
  try {
    r->stopRecording(std::move(done));
  } catch (...) {
    done(std::nullopt);
  }
}

bool nativeIsRecording() {
  Recorder* r = wrappedRecorder();
  return r && r->isRecording();
}

void nativeRequestRecordingData(int waitMs) {
  Recorder* r = wrappedRecorder();
  if (!r || !r->isRecording()) return;
  r->requestData();
  // The wait comes after the request, so that it can cover the data just asked for; its result is
  // dropped, and a waitMs of 0 or less returns at once.
  if (waitMs > 0) (void)r->waitForWrites(waitMs);
}

QString nativeMicPermissionStatus() {
  Recorder* r = wrappedRecorder();
  if (!r) return "unknown";
  const QString s = QString::fromStdString(r->micPermissionStatus());
  // Callers can rely on four possible answers, whatever text the recorder gives.
  return s == "granted" || s == "denied" || s == "undetermined" ? s : QString("unknown");
}

Json nativeLastRecordFailure() {
  Recorder* r = wrappedRecorder();
  if (!r) return Json{{"reason", "unknown"}, {"diag", Json::object()}};
  const LastRecordFailure f = r->lastRecordFailure();
  return Json{{"reason", asRecordStartFailure(QString::fromStdString(f.reason)).toStdString()}, {"diag", f.toJson()}};
}

double nativeReportedLatencyMs() {
  Recorder* r = wrappedRecorder();
  return r ? r->reportedLatencyMs() : 0;
}

Json nativeTimingDiagnostics() {
  Recorder* r = wrappedRecorder();
  if (!r) return Json::object();
  try {
    return r->timingDiagnostics();
  } catch (...) {
    return Json::object();
  }
}

}  // namespace tq::recording
