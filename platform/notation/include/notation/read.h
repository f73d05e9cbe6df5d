#pragma once
// Reading score files into the score model: Guitar Pro 3, 4 and 5 (binary), Guitar Pro 6 (.gpx),
// Guitar Pro 7 and 8 (.gp), the bare Guitar Pro XML (.gpif), and MusicXML (partwise, timewise and
// compressed .mxl). readScore tells the format from the bytes themselves, never from a file name.
//
// Every length, count and index in a file is checked against the bytes there are and against the
// limits below: a hostile or damaged file is refused with a reason and never read out of range.
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.h"
#include "notation/score.h"

namespace tq::notation {

enum class ScoreFormat { guitarPro3, guitarPro4, guitarPro5, guitarPro6, guitarPro7, guitarProXml, musicXml };

// Largest file accepted, and the most one compressed entry may unpack to.
inline constexpr std::size_t kMaxScoreBytes = 64u << 20;
inline constexpr int kMaxMasterBars = 20000;
inline constexpr int kMaxTracks = 256;
inline constexpr int kMaxBeatsPerVoice = 1024;
inline constexpr int kMaxStrings = 12;

std::optional<ScoreFormat> detectScoreFormat(std::span<const std::uint8_t> bytes);
std::string_view formatName(ScoreFormat format);

Result<Score> readScore(std::span<const std::uint8_t> bytes);

Result<Score> readGuitarPro(std::span<const std::uint8_t> bytes);      // versions 3, 4 and 5
Result<Score> readGpx(std::span<const std::uint8_t> bytes);            // version 6
Result<Score> readGp(std::span<const std::uint8_t> bytes);             // versions 7 and 8
Result<Score> readGpif(std::span<const std::uint8_t> bytes);           // the XML inside 6, 7, 8
Result<Score> readMusicXml(std::span<const std::uint8_t> bytes);       // .xml, .musicxml, .mxl

}  // namespace tq::notation
