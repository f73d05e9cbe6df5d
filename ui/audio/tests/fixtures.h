/*
 * Makes sine tones and counts their zero crossings, so a test can check the pitch of decoded audio
 * without stored files.
 */
#pragma once
// Small audio fixtures the tests make themselves.
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "audio/export_job.h"
#include "test_support/temp_dir.h"

namespace tq::audio::testing {

// The channels are identical, and each starts at phase 0.
inline Channels sineChannels(int channels, std::size_t frames, double rate, double hz, float amp = 0.5f) {
  Channels c(static_cast<std::size_t>(channels), std::vector<float>(frames));
  for (auto& ch : c)
    for (std::size_t i = 0; i < frames; ++i)
      ch[i] = amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return c;
}

// Counts only rises from below zero, one per period of a sine. A range past the end stops at the
// last sample.
inline int zeroCrossings(const std::vector<float>& ch, std::size_t from, std::size_t to) {
  int n = 0;
  for (std::size_t i = from + 1; i < to && i < ch.size(); ++i) n += (ch[i - 1] < 0 && ch[i] >= 0);
  return n;
}

using test_support::TempDir;

}  // namespace tq::audio::testing
