/*
 * Turns the failure string of a separation into the sentence a user reads, looked up by key
 * together with an English text. stemFailureText sorts the message first: a bare code goes to
 * stemErrorText, which tries the error rows, then the download codes, then a generic text. Other
 * messages are checked for a full disk and for a leading bracket, and the rest come back
 * unchanged. No state is kept between calls.
 */
#include "stemsplit/error_texts.h"

#include <QStringList>
#include <initializer_list>

#include "base/disk_full.h"
#include "foundation/strings.h"

namespace tq::stemsplit {
namespace {

// The codes' backing arrays live as long as kErrorRows because the rows are brace-initialised in
// place; a row copied out of a local one would dangle.
struct ErrorRow {
  std::initializer_list<const char*> codes;
  const char* key;
  const char* text;
};

const ErrorRow kErrorRows[] = {
    {{"sidecar_missing"}, "sidecarMissing", "The stem splitter is missing from this build."},
    {{"no_avx2"}, "noAvx2", "This computer's processor is too old for the stem splitter."},
    {{"out_of_memory"}, "outOfMemory", "Not enough memory to split this song. Try a shorter one."},
    {{"model_load", "model_missing"}, "modelLoad", "The AI model could not be loaded. Download it again."},
    {{"copy_open", "copy_read"}, "shippedModel", "The separation model installed with Tarvello could not be read. Install Tarvello again."},
    {{"bad_rate", "bad_input", "input_missing"}, "badInput", "This audio file could not be read."},
    {{"too_short"}, "tooShort", "This backing is too short to split."},
    {{"write_failed"}, "writeFailed", "Could not write the stems — the disk may be full."},
    {{"busy"}, "busy", "A split is already running."},
};

const char* const kDownloadCodes[] = {"bad_url",  "net_unsupported", "net_open",     "net_connect",
                                      "net_request", "net_send",     "net_response", "net_status",
                                      "net_read", "net_http",        "net_short"};

// The text is decoded as UTF-8, since a row may hold characters outside ASCII, such as a dash.
QString lookup(const char* key, const char* text) {
  return foundation::t(QStringLiteral("studio.stems.err.") + QLatin1String(key), QString::fromUtf8(text));
}

}  // namespace

// Only the first word selects the text. "cancelled" comes back as the code itself, not as a
// sentence, and an empty code falls through to the generic text.
QString stemErrorText(const QString& code) {
  const QStringList words = code.split(QLatin1Char(' '));
  const QString first = words.value(0);
  if (first == QLatin1String("cancelled")) return first;
  for (const auto& row : kErrorRows)
    for (const char* c : row.codes)
      if (first == QLatin1String(c)) return lookup(row.key, row.text);
  for (const char* c : kDownloadCodes) {
    if (first != QLatin1String(c)) continue;
    // Keeps at most one detail word: "net_status 404 x" ends the sentence with "(net_status 404)".
    const QString shown = words.size() > 1 ? first + QLatin1Char(' ') + words[1] : first;
    // A download happens only when no model came with the program: say that first.
    return lookup("noShippedModel",
                  "No separation model came with this installation (stems-model.bin beside the program or in "
                  "share/tarvello).") +
           QLatin1Char(' ') +
           lookup("download", "The AI model could not be downloaded. Check your internet connection and try again.") +
           QStringLiteral(" (") + shown + QLatin1Char(')');
  }
  return lookup("generic", "The split failed. Please try again.");
}

QString stemFailureText(const QString& message) {
  if (isBareErrorCode(message)) return stemErrorText(message);
  // Tested before the bracket, so a bracketed message about a full disk still gets its specific
  // text.
  if (isDiskFull(message.toStdString()))
    return lookup("diskFull", "Could not write the stems because the disk is full. Free some space, then split again.");
  // The user sees only the generic text here, so the log line is what preserves the detail.
  if (message.startsWith(QLatin1Char('['))) {
    qWarning("[stems] the split failed: %s", qPrintable(message));
    return lookup("generic", "The split failed. Please try again.");
  }
  return message;
}

bool isBareErrorCode(const QString& message) {
  if (message.isEmpty()) return false;
  for (QChar c : message)
    if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_'))) return false;
  return true;
}

}  // namespace tq::stemsplit
