#pragma once
// The user's text for an error code of the separation program or the host ("out_of_memory",
// "net_connect 12029"), looked up under "studio.stems.err.<key>" with its English default.
// "cancelled" stays as it is, so the job store can tell a cancel from a failure.

#include <QString>

namespace tq::stemsplit {

QString stemErrorText(const QString& code);
// What a failed split tells the user: a bare code's text; a full disk in plain words; a line of the
// log (a "[tag]" with paths in it) as the generic failure, logged; any other text as it is.
QString stemFailureText(const QString& message);
// Whether a message is a bare code (only a-z and "_") rather than a text meant for people.
bool isBareErrorCode(const QString& message);

}  // namespace tq::stemsplit
