/*
 * Picks the alerts to show for a finished take and words a recording error.
 */
#include "recording/take_alerts.h"

namespace tq::recording {

// A write failure takes the place of the format change, while an interruption is reported on its
// own. With all three flags set, the result is two alerts: the write failure, then the
// interruption.
std::vector<TakeAlert> takeAlerts(bool writeFailed, bool formatChanged, bool interrupted) {
  std::vector<TakeAlert> alerts;
  if (writeFailed)
    alerts.push_back({TAKE_ALERT_TITLE,
                      "Recording ran into a problem saving to disk \u2014 storage may be full, so the take could be incomplete."});
  else if (formatChanged)
    alerts.push_back({TAKE_ALERT_TITLE,
                      "The audio device changed mid-recording, so the take was cut short at that point. It\u2019s still saved "
                      "\u2014 re-record for a full take."});
  if (interrupted)
    alerts.push_back({"Recording interrupted",
                      "Audio was interrupted while recording (a call or another app). Listen to the take to check it."});
  return alerts;
}

std::string recordingErrorText(const std::string& detail) { return "Recording error: " + detail; }

}  // namespace tq::recording
