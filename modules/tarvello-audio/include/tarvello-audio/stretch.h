#pragma once
// Offline tempo and pitch change of decoded channels with SoundTouch, in one call. Worker threads
// (or the caller's thread for a short sample); never the audio thread.

#include <functional>
#include <vector>

namespace tq::audio {

using Channels = std::vector<std::vector<float>>;
using FractionProgress = std::function<void(double fraction)>;

double clampStretchRate(double rate);  // 0.1..2.5; missing or 0 counts as 1
bool needsStretch(double rate, double pitchCents);
// Answers the input unchanged when no stretch is needed, else two channels of round(n / rate) frames.
Channels stretchChannels(const Channels& channels, double sampleRate, double rate, double pitchCents,
                         const FractionProgress& progress = {});

}  // namespace tq::audio
