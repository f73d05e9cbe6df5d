#pragma once
// The sample rate the audio tests run their contexts at.
inline constexpr double kRate = 48000;
