#pragma once
// The rules of the custom groove editor's grid and of the custom click sampler, apart from any
// view: how a stored pattern opens, the grid's cell size, the names and extensions of the files
// each keeps, the automatic trim of a sample and the moves of its two handles. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rhythm/metronome_config.h"

namespace tq::metronome {

// ---- Groove editor

inline constexpr int EDITOR_BEATS = 4;
inline constexpr int EDITOR_STEPS = EDITOR_BEATS * rhythm::CUSTOM_STEPS_PER_BEAT;
inline constexpr double EDITOR_CELL_MAX_PX = 64;

struct EditorGrid {
  double cell = 0;   // a square cell's side
  double group = 0;  // a beat group's width
  bool centred = false;
};
// From the grid's measured width: a 40-pixel lane label, three 10-pixel separators, groups with a
// 3-pixel margin and cells 3 apart, cells never above 64 pixels.
EditorGrid editorGrid(double width);

// The name a save stores: the typed name without surrounding blanks, or "Custom".
std::string editorSaveName(std::string_view typed);
// The tempo keypad: a comma counts as the decimal point; nothing for text that is no number.
std::optional<double> editorTempoFromKeypad(std::string_view text);

// The extension of a picked picture: after the last "." and before any "?", letters, digits and
// underscores only, in lower case; "jpg" when that leaves nothing.
std::string pictureExtension(std::string_view fileName);
// "<ms>-<random>.<ext>" in the folder "grooves/".
std::string pictureFileName(std::int64_t epochMs, int random, std::string_view extension);

// ---- Click sampler

inline constexpr double SAMPLE_MIN_SEC = 0.03;
inline constexpr double SAMPLE_MAX_SEC = 2;
inline constexpr int SAMPLE_BARS = 140;
inline constexpr double SAMPLE_REC_LIMIT_MS = 10'000;

struct TrimSelection {
  double start = 0;
  double end = 0;
  bool operator==(const TrimSelection&) const = default;
};
// From the 140 waveform values and the duration: starts just before the first loud bar, ends just
// after the last, at most 2 s and at least 0.03 s long.
TrimSelection autoTrim(const std::vector<double>& wave, double durationSec);
// The two handles: the start stays 0.03 s before the end and drags the window at most 2 s; the
// end likewise pulls the start along beyond 2 s.
TrimSelection moveTrimStart(TrimSelection sel, double t);
TrimSelection moveTrimEnd(TrimSelection sel, double t, double durationSec);
// The time under x on a box `width` wide showing `durationSec`, and the x of a time.
double trimTimeAt(double x, double width, double durationSec);
double trimX(double t, double width, double durationSec);
// True when the start handle takes a press at x (the nearer one; the start on a tie).
bool trimPicksStart(double x, double width, double durationSec, TrimSelection sel);
// "0.12s → 0.36s" and the length in whole milliseconds.
std::string trimRangeText(TrimSelection sel);
int trimLengthMs(TrimSelection sel);
// How long a preview plays before it stops itself.
int previewStopMs(TrimSelection sel);

// The stored file's extension: "wav" when the sample is cut, else the source's own when it is
// 1 to 5 lower-case letters or digits, else "wav".
std::string clickExtension(std::string_view source, bool trimming);
// "click-<ms>.<ext>".
std::string clickFileName(std::int64_t epochMs, std::string_view extension);
// The name a saved click gets from the prompt's answer (nothing when it was cancelled).
std::string clickSampleName(const std::optional<std::string>& answer, std::string_view displayName);

}  // namespace tq::metronome
