/*
 * Remembers the outcome of the latest recording start and turns a failure reason into a message.
 * Reasons are plain strings held to a fixed list, and one process-wide record stores the reason
 * with its diagnostic data. "none" stands for a successful start, "unknown" for a cleared or
 * unrecognised one.
 */
#include "recording/start_failure.h"

#include <QStringList>

namespace tq::recording {

namespace {

struct State {
  QString reason = "unknown";
  Json diag = Json::object();
};

State& state() {
  static State s;
  return s;
}

}  // namespace

RecordStartFailure asRecordStartFailure(const QString& value) {
  static const QStringList known{"denied", "undetermined", "no-input", "verify-fail", "engine",
                                 "busy",   "cancelled",    "no-path",  "none",        "unknown"};
  return known.contains(value) ? value : QString("unknown");
}

bool blamesPermission(const QString& reason) { return reason == "denied"; }

// Reason and diagnostics are replaced together, so details of an earlier failure cannot be read
// beside a newer reason. Diagnostics that are not a JSON object become an empty one.
void setLastStartFailure(const QString& reason, const Json& diag) {
  state().reason = asRecordStartFailure(reason);
  state().diag = diag.is_object() ? diag : Json::object();
}

void clearLastStartFailure() { setLastStartFailure("unknown"); }
void noteStartSuccess() { setLastStartFailure("none"); }
RecordStartFailure lastStartFailure() { return state().reason; }
Json lastStartFailureDiag() { return state().diag; }

// Gives a translation key with its English default. Reasons without a branch, such as
// "verify-fail" and "engine", end in the general engine text. So do "cancelled" and "none", so a
// caller that wants no message for those has to check before asking.
FailureText recStartFailureKey(const QString& reason, bool macOS) {
  if (reason == "denied") {
    if (macOS)
      return {"studio.micDeniedMac", "Microphone permission denied. Enable it in System Settings → Privacy & Security → Microphone."};
    return {"rec.micDeniedWindows",
            "Allow microphone access for desktop apps in Windows Settings → Privacy & security → Microphone, then allow "
            "the request in Tarvello."};
  }
  if (reason == "undetermined")
    return {"scores.recMicNoAnswer", "No answer to the microphone request. Allow microphone access, then press Record again."};
  if (reason == "no-input")
    return {"scores.recNoInput", "No audio input available. Connect a microphone or an interface, then pick it in Settings → Audio."};
  if (reason == "busy") return {"studio.recBusy", "A recording is already running."};
  if (reason == "no-path") return {"studio.recNoStorage", "Could not create the recordings folder. Free up some space and try again."};
  return {"studio.recEngineFailed", "The recording engine could not start. Nothing was recorded — please try again."};
}

QString recStartFailureText(const QString& reason, const std::function<QString(const QString&, const QString&)>& translate,
                            bool macOS) {
  const FailureText t = recStartFailureKey(reason, macOS);
  // An empty translate function is allowed and yields the English default.
  return translate ? translate(t.key, t.def) : t.def;
}

}  // namespace tq::recording
