#pragma once
// Writes a score model as Guitar Pro score XML, and wraps it as Guitar Pro 7 (.gp, a ZIP) or
// Guitar Pro 6 (.gpx, the sector file system, compressed) for fixtures the tests make themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "notation/score.h"

namespace tq::notation::testing {

enum class GpifStyle { gp6, gp7 };  // where tracks keep tuning and MIDI: the two generations differ

std::string gpifOf(const Score& score, GpifStyle style);
std::vector<std::uint8_t> gpOf(const Score& score);
std::vector<std::uint8_t> gpxOf(const Score& score, bool compressed = true);

// The first sixteen bars of "Oh! Susanna" for one guitar, tablature and notation.
Score ohSusanna();
// The tour's demo score: the same tune with its chord names over the beats where they change, and a
// second guitar accompanying it (bass, strum, alternate bass, strum) in notation and tablature.
Score ohSusannaDemo();

}  // namespace tq::notation::testing
