#pragma once
// Writes a score model as a Guitar Pro 3, 4 or 5 file, for fixtures the tests make themselves. It
// writes what the readers read back (bars, repeats, endings, directions, tempo changes, tracks,
// notes with ties and dead notes) and zeros or defaults for the rest. Checked once against
// MuseScore's import; see tests/fixtures/README.md.

#include <cstdint>
#include <vector>

#include "notation/score.h"

namespace tq::notation::testing {

std::vector<std::uint8_t> guitarProOf(const Score& score, int version);  // 3, 4 or 5

// A song of `bars` bars for `tracks` guitar tracks (the fourth and every fourth after it drums):
// eighth notes, chords, ties, triplets, a dead note a bar, a tempo change every 16 bars.
Score exampleSong(int tracks, int bars);

}  // namespace tq::notation::testing

namespace tq::notation::testing {

// Eight bars with a repeat, first and second endings, a marker, segno, To Coda, D.S. al Coda,
// coda, and a tempo change half-way through bar 5 (the directions are written by version 5 only).
Score structureSong();

}  // namespace tq::notation::testing
