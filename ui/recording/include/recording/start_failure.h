#pragma once
// Why the last start of a take failed, and the text a screen shows for it. Main thread.

#include <QString>
#include <functional>

#include "base/js_json.h"

namespace tq::recording {

// "denied", "undetermined", "no-input", "verify-fail", "engine", "busy", "cancelled", "no-path",
// "none" (the last start succeeded), "unknown".
using RecordStartFailure = QString;

RecordStartFailure asRecordStartFailure(const QString& value);
bool blamesPermission(const QString& reason);
void setLastStartFailure(const QString& reason, const Json& diag = Json::object());
void clearLastStartFailure();
void noteStartSuccess();
RecordStartFailure lastStartFailure();
Json lastStartFailureDiag();

struct FailureText {
  QString key, def;
};
FailureText recStartFailureKey(const QString& reason, bool macOS = false);
// translate(key, default): the strings table's text.
QString recStartFailureText(const QString& reason, const std::function<QString(const QString&, const QString&)>& translate,
                            bool macOS = false);

}  // namespace tq::recording
