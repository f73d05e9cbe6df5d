#pragma once
// What the PulseAudio server says of a process's newest playback stream: the audio queued for it
// plus the latency of the sink it plays to, in seconds. Blocks for at most timeoutMs; never on
// the audio thread. None without a server or such a stream.

#include <optional>

namespace tq::audiograph::internal {

std::optional<double> pulsePlaybackLatencySec(long pid, int timeoutMs);

}  // namespace tq::audiograph::internal
