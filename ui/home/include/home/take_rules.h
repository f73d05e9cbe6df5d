#pragma once
// What a take recorded from the home screen is written with: whether it had the click, at which
// whole tempo and with which accompaniment, from the metronome at the take's start and at its stop;
// and the alerts a finished take's flags raise. Pure; any thread.

#include <string>
#include <vector>

namespace tq::home {

struct MetronomeMoment {
  bool running = false;
  double bpm = 0;
  bool drums = false;  // running with the groove on
};
struct TakeClick {
  bool withClick = false;
  int bpm = 0;
  std::string accompaniment = "none";
};
// With click when the metronome ran at the start or runs at the stop; the tempo now when it runs,
// else the one noted at the start; drums when they played at either moment.
TakeClick takeClick(const MetronomeMoment& atStart, const MetronomeMoment& atStop);

struct TakeAlert {
  std::string title, message;
};
// The alerts of a saved take: a failed write, else a changed device; an interruption besides.
std::vector<TakeAlert> takeAlerts(bool writeFailed, bool formatChanged, bool interrupted);
inline constexpr const char* TAKE_ALERT_TITLE = "Tarvello";
// "Recording error: <detail>".
std::string recordingErrorText(const std::string& detail);

}  // namespace tq::home
