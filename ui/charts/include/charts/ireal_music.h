#pragma once
// The music text of the iReal chart format (plain, after its block permutation is undone) and the cells
// it stands for: each chord, space or sign is one cell; bar lines, sections, time signatures, endings,
// signs, comments and spacers attach to the cells. Pure; any thread.

#include <QString>
#include <vector>

#include "charts/chart_file.h"

namespace tq::charts {

// Tokenizing stops after this many tokens; the cells made so far are the result.
inline constexpr int kMaxMusicTokens = 200'000;

// Never empty: an empty text gives one empty cell.
std::vector<ChartCell> tokenizeIrealMusic(const QString& music);
QString cellsToIrealMusic(const std::vector<ChartCell>& cells);

// The text of one chord as music text writes it ("C-7/Bb", "W/C", " " for no chord).
QString irealChordToken(const std::optional<ChartChord>& chord);

// The format's fixed permutation of 50-character blocks; applying it twice gives the text back.
QString permuteMusicBlocks(const QString& text);

}  // namespace tq::charts
