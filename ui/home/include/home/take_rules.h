#pragma once
// What a take recorded from the home screen is written with: whether it had the click, at which
// whole tempo and with which accompaniment, from the metronome at the take's start and at its
// stop. Pure; any thread.

#include <string>
#include <vector>

#include "recording/take_alerts.h"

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

// The alerts of a saved take, shared with every screen that records.
using recording::TakeAlert;
using recording::takeAlerts;
using recording::TAKE_ALERT_TITLE;
using recording::recordingErrorText;

}  // namespace tq::home
