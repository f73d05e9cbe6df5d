#pragma once
// Devices of a PulseAudio (or PipeWire-Pulse) server addressed by the server's own sink and source
// names, which are unique and stay the same across restarts. RtAudio's PulseAudio backend names
// devices by their descriptions and merges those that share one (two null sinks are both "Null
// Output"), so a chosen device could open the other one; under a server we list, play and capture
// here instead. Opening blocks for at most its time-out; stopping and closing never wait on the
// server. None of these runs on an audio thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/device.h"
#include "audiograph/output_queue.h"

namespace tq::audiograph::internal {

inline constexpr const char* kPulsePrefix = "pulse:";

// Sinks as outputs and sources (monitors included) as inputs, in the server's order, with the
// defaults marked. None when no server answers.
std::optional<std::vector<DeviceDescription>> pulseListDevices(int timeoutMs);

// A playback or capture stream on a sink or source name; an empty name follows the server's
// default, also when the user changes it later.
std::unique_ptr<OutputDevice> makePulseOutput(std::string sinkName);
Result<std::unique_ptr<InputStream>> openPulseInput(const std::string& sourceName, double sampleRate, int channels);

// Tells of sinks and sources coming and going and of a changed default, on the server's thread.
class PulseWatch {
 public:
  virtual ~PulseWatch() = default;
};
std::unique_ptr<PulseWatch> watchPulseDevices(std::function<void()> changed);

}  // namespace tq::audiograph::internal
