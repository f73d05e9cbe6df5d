#pragma once
// The alerts a finished take raises, for every screen that records: a failed write, else a changed
// device, and an interruption besides; and the text of a recording error. Pure; any thread.

#include <string>
#include <vector>

namespace tq::recording {

struct TakeAlert {
  std::string title, message;
};
std::vector<TakeAlert> takeAlerts(bool writeFailed, bool formatChanged, bool interrupted);
inline constexpr const char* TAKE_ALERT_TITLE = "Tarvello";
// "Recording error: <detail>".
std::string recordingErrorText(const std::string& detail);

}  // namespace tq::recording
