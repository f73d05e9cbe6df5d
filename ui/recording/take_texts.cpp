/*
 * Turns a take's length in seconds into text through the shared formatter.
 */
#include "recording/take_texts.h"

#include "foundation/date_formats.h"

namespace tq::recording {

QString TakeTexts::length(double seconds) const { return foundation::fmtLength(seconds); }

}  // namespace tq::recording
