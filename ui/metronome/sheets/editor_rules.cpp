/*
 * Works out grid sizes, cleaned names, file names, tempi and trim ranges for the groove editor and
 * the click sampler. Functions keep no state, so each result depends on the arguments alone. A
 * trim starts with autoTrim, which proposes a range from the waveform; moveTrimStart and
 * moveTrimEnd then return adjusted copies that the caller must keep. trimX and trimTimeAt convert
 * between seconds and pixels for drawing and touch.
 */
#include "metronome/editor_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "rhythm/meter.h"

namespace tq::metronome {
namespace {

// The casts to unsigned char matter here and below: the character tests are undefined for negative
// char values, which bytes of UTF-8 text can have. The result is a view into the caller's text and
// must not outlive it.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The text after the last "." of the part before any "?"; nothing without a ".".
std::optional<std::string_view> rawExtension(std::string_view name) {
  // Without a "?" find returns npos and substr keeps the whole name.
  name = name.substr(0, name.find('?'));
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // A name ending in "." gives an empty extension, not nothing, so callers handle both cases.
  return name.substr(dot + 1);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string twoDecimals(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

// ---- Groove editor

EditorGrid editorGrid(double width) {
  const double group = (width - 40 - 30) / EDITOR_BEATS;
  // Each beat group loses 6 px of padding and three gaps of 3 px before its cells share the rest.
  const double cell = (group - 6 - 3 * 3) / rhythm::CUSTOM_STEPS_PER_BEAT;
  // Past the largest cell size the group is rebuilt from the capped cell with the same 9 + 6 px,
  // and the flag asks for centring since the grid no longer fills the width.
  if (cell > EDITOR_CELL_MAX_PX)
    return {EDITOR_CELL_MAX_PX, EDITOR_CELL_MAX_PX * rhythm::CUSTOM_STEPS_PER_BEAT + 9 + 6, true};
  return {std::max(0.0, cell), std::max(0.0, group), false};
}

std::string editorSaveName(std::string_view typed) {
  const std::string_view t = trimBlanks(typed);
  return t.empty() ? std::string("Custom") : std::string(t);
}

std::optional<double> editorTempoFromKeypad(std::string_view text) {
  std::string s(trimBlanks(text));
  // A decimal comma is accepted: "92,5" becomes "92.5", the form from_chars reads in every locale.
  std::replace(s.begin(), s.end(), ',', '.');
  if (s.empty()) return std::nullopt;
  double v = 0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  // The whole text must be consumed, so "1.2.3" or "90x" gives nothing. from_chars also accepts
  // "inf" and "nan", hence the finite test.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return rhythm::clampBpmFine(v);
}

// Characters other than letters, digits and "_" are dropped, not refused: "Photo.JP-G?v=1" gives
// "jpg".
std::string pictureExtension(std::string_view fileName) {
  std::string out;
  if (const auto raw = rawExtension(fileName))
    for (char c : *raw)
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out.empty() ? std::string("jpg") : out;
}

std::string pictureFileName(std::int64_t epochMs, int random, std::string_view extension) {
  return std::to_string(epochMs) + "-" + std::to_string(random) + "." + std::string(extension);
}

// ---- Click sampler

TrimSelection autoTrim(const std::vector<double>& wave, double durationSec) {
  const double d = durationSec;
  // The negated comparison also catches a NaN duration. Without a usable duration the range gets
  // the maximum length.
  if (wave.empty() || !(d > 0)) return {0, d > 0 ? std::min(d, SAMPLE_MAX_SEC) : SAMPLE_MAX_SEC};
  const double n = static_cast<double>(wave.size());
  const double peak = *std::max_element(wave.begin(), wave.end());
  // The threshold follows the peak but has a floor: a peak of 1 gives 0.12, a peak of 0.2 gives
  // 0.06.
  const double threshold = std::max(0.06, 0.12 * peak);
  std::size_t a = 0;
  while (a < wave.size() && !(wave[a] >= threshold)) ++a;
  // Nothing reached the threshold, so the range falls back to the first sample.
  if (a == wave.size()) a = 0;
  std::size_t b = a;
  // Keeps the last loud sample, so quiet gaps between two loud parts stay inside the range.
  for (std::size_t i = a + 1; i < wave.size(); ++i)
    if (wave[i] >= threshold) b = i;
  TrimSelection sel;
  // Leaves 15 ms before the first loud sample and 60 ms after the last. With 100 samples over 2 s,
  // loud from 10 to 19, this gives 0.185 to 0.46 s before the length limits.
  sel.start = std::max(0.0, double(a) / n * d - 0.015);
  sel.end = std::min(d, double(b + 1) / n * d + 0.06);
  sel.end = std::min(sel.end, sel.start + SAMPLE_MAX_SEC);
  // The recording's end wins over the minimum length, so a very short recording may stay below it.
  if (sel.end - sel.start < SAMPLE_MIN_SEC) sel.end = std::min(d, sel.start + SAMPLE_MIN_SEC);
  return sel;
}

// The start stops at the minimum length before the end; dragged far left, it pulls the end along
// to keep the maximum length.
TrimSelection moveTrimStart(TrimSelection sel, double t) {
  const double s = std::max(0.0, std::min(t, sel.end - SAMPLE_MIN_SEC));
  return {s, std::min(sel.end, s + SAMPLE_MAX_SEC)};
}

TrimSelection moveTrimEnd(TrimSelection sel, double t, double durationSec) {
  // The duration is applied last, so the end never passes the recording even if the minimum length
  // then is not met.
  const double e = std::min(std::max(t, sel.start + SAMPLE_MIN_SEC), durationSec);
  return {std::max(sel.start, e - SAMPLE_MAX_SEC), e};
}

double trimTimeAt(double x, double width, double durationSec) {
  // The inner max keeps the upper bound from falling below zero, as std::clamp needs ordered
  // bounds.
  return std::clamp(x / std::max(1.0, width) * durationSec, 0.0, std::max(0.0, durationSec));
}

double trimX(double t, double width, double durationSec) {
  return t / std::max(0.001, durationSec) * width;
}

bool trimPicksStart(double x, double width, double durationSec, TrimSelection sel) {
  // A tie goes to the start handle.
  return std::abs(x - trimX(sel.start, width, durationSec)) <= std::abs(x - trimX(sel.end, width, durationSec));
}

std::string trimRangeText(TrimSelection sel) {
  return twoDecimals(sel.start) + "s \u2192 " + twoDecimals(sel.end) + "s";
}

int trimLengthMs(TrimSelection sel) {
  return static_cast<int>(rhythm::roundHalfUp(1000 * (sel.end - sel.start)));
}

int previewStopMs(TrimSelection sel) {
  // Adds 60 ms to the range and waits at least 120 ms: 0.5 s gives 560, 0.05 s gives 120.
  return static_cast<int>(std::max(120.0, 1000 * (sel.end - sel.start) + 60));
}

std::string clickExtension(std::string_view source, bool trimming) {
  if (trimming) return "wav";
  const auto raw = rawExtension(source);
  if (!raw) return "wav";
  const std::string ext = lowered(*raw);
  // Unlike pictureExtension, one unfit character or more than five rejects the whole extension:
  // "Kick.MP3" gives "mp3", "a.m-4" gives "wav".
  const bool fits = !ext.empty() && ext.size() <= 5 && std::all_of(ext.begin(), ext.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'z');
  });
  return fits ? ext : std::string("wav");
}

std::string clickFileName(std::int64_t epochMs, std::string_view extension) {
  return "click-" + std::to_string(epochMs) + "." + std::string(extension);
}

std::string clickSampleName(const std::optional<std::string>& answer, std::string_view displayName) {
  // No answer and a blank answer both fall through to the display name.
  if (answer) {
    const std::string_view t = trimBlanks(*answer);
    if (!t.empty()) return std::string(t);
  }
  if (!displayName.empty()) return std::string(displayName);
  return "Recorded click";
}

}  // namespace tq::metronome
