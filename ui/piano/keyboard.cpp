/*
 * Turns note numbers and pixel sizes into key positions, names and frequencies for the full piano
 * and the small strip, and keeps the list of recent chords. Apart from that list the functions
 * hold no changing state and rest on two basics: the black-key test and the count of white keys
 * from a low note. The full piano takes a fractional start, measured in white keys, so it can sit
 * between two keys; the strip starts on a whole one.
 */
#include "piano/keyboard.h"

#include <algorithm>
#include <cmath>

namespace tq::piano {

bool isBlackKey(int note) {
  // The second step brings negative notes into 0..11 as well, because % keeps the sign: -1 stays
  // -1, then becomes 11.
  const int pc = ((note % 12) + 12) % 12;
  return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

std::vector<int> whiteKeys(int lo, int hi) {
  std::vector<int> out;
  for (int n = lo; n <= hi; ++n) {
    if (!isBlackKey(n)) out.push_back(n);
  }
  return out;
}

int whiteIndex(int note, int lo) {
  if (isBlackKey(note) || note < lo) return -1;
  int index = 0;
  for (int n = lo; n < note; ++n) index += isBlackKey(n) ? 0 : 1;
  return index;
}

std::string noteName(int note, Accidental accidental) {
  static const char* sharps[12] = {"C", "C\u266F", "D", "D\u266F", "E", "F", "F\u266F", "G", "G\u266F", "A", "A\u266F", "B"};
  static const char* flats[12] = {"C", "D\u266D", "D", "E\u266D", "E", "F", "G\u266D", "G", "A\u266D", "A", "B\u266D", "B"};
  const int pc = ((note % 12) + 12) % 12;
  const int octave = static_cast<int>(std::floor(note / 12.0)) - 1;
  return std::string(accidental == Accidental::sharp ? sharps[pc] : flats[pc]) + std::to_string(octave);
}

double noteFrequency(int note, double a4Hz) { return a4Hz * std::pow(2.0, (note - 69) / 12.0); }

int pianoVisibleWhiteKeys(double width, bool portrait) {
  const int minimum = portrait ? 8 : 7;
  // Written this way round so that NaN also takes the minimum. A width of 520 gives 520 / 52 = 10
  // keys.
  if (!(width > 0)) return minimum;
  return std::clamp(static_cast<int>(std::lround(width / 52)), minimum, kWhiteKeyCount);
}

int pianoMaxStart(int visible) { return std::max(0, kWhiteKeyCount - visible); }

// White keys come first and black ones after, so painting in order puts the black on top.
// `visible` must be above zero. With start 2.25, 8 keys and 800 px, w is 100 and shift 25, so
// white key 2 sits at x = -25.
std::vector<KeyGeometry> pianoKeys(double start, int visible, double width, double height) {
  const double w = width / visible;
  const int i = static_cast<int>(std::floor(start));
  const double shift = (start - i) * w;
  static const std::vector<int> whites = whiteKeys();
  std::vector<KeyGeometry> out;
  for (int k = i; k <= i + visible && k < kWhiteKeyCount; ++k) {
    if (k < 0) continue;
    out.push_back({whites[static_cast<std::size_t>(k)], (k - i) * w - shift, w, height, false});
  }
  // Begins one key further left: a black key straddles the border to the next white key, so it can
  // reach into view when its white key does not.
  for (int k = i - 1; k <= i + visible; ++k) {
    if (k < 0 || k >= kWhiteKeyCount) continue;
    const int note = whites[static_cast<std::size_t>(k)] + 1;
    if (note > STAFF_MIDI_HI || !isBlackKey(note)) continue;
    out.push_back({note, (k - i) * w + w - 0.62 * w / 2 - shift, 0.62 * w, 0.66 * height, true});
  }
  return out;
}

std::optional<int> pianoHitTest(double x, double y, double start, int visible, double width, double height) {
  const auto keys = pianoKeys(start, visible, width, height);
  if (y <= 0.66 * height) {
    for (const KeyGeometry& k : keys) {
      if (k.black && x >= k.x && x < k.x + k.width) return k.note;
    }
  }
  const int index = static_cast<int>(std::floor(start + x / (width / visible)));
  if (index < 0 || index >= kWhiteKeyCount || x < 0) return std::nullopt;
  return whiteKeys()[static_cast<std::size_t>(index)];
}

int stripVisibleWhiteKeys(std::optional<double> width) {
  if (!width) return 15;
  return std::clamp(static_cast<int>(std::lround(*width / 24)), 7, kStripWhiteKeys);
}

int stripFirstWhiteKey(int visible, bool snapToC) {
  int first = whiteIndex(60, kStripLo) - visible / 2;
  if (snapToC) first = static_cast<int>(std::lround(first / 7.0)) * 7;
  // Clamped after the rounding, so the ends of the strip win over whole octaves. `visible` must
  // not exceed kStripWhiteKeys.
  return std::clamp(first, 0, kStripWhiteKeys - visible);
}

std::vector<int> stripBlackKeys(int first, int visible) {
  const auto whites = whiteKeys(kStripLo, kStripHi);
  std::vector<int> out;
  for (int k = first; k < first + visible - 1 && k < kStripWhiteKeys; ++k) {
    const int note = whites[static_cast<std::size_t>(k)] + 1;
    if (isBlackKey(note)) out.push_back(note);
  }
  return out;
}

std::optional<int> computerKeyOffset(const std::string& key) {
  static const std::string keys[] = {"a", "w", "s", "e", "d", "f", "t", "g", "y", "h", "u", "j", "k"};
  for (int i = 0; i < 13; ++i) {
    if (keys[i] == key) return i;
  }
  return std::nullopt;
}

// The top computer key lies 12 semitones above the base, so both ends of that octave must fit the
// range.
std::optional<int> shiftedBase(int base, int octaves) {
  const int next = base + 12 * octaves;
  if (next < STAFF_MIDI_LO || next + 12 > STAFF_MIDI_HI) return std::nullopt;
  return next;
}

// A note that starts from silence opens a new chord; one that joins sounding notes replaces the
// last chord with all that sounds now. 60, then 64 while 60 is held, leaves one entry {60, 64}.
// The second test covers a history cleared while notes still sound, when there is no last chord to
// replace.
void ChordHistory::add(const std::set<int>& soundingBefore, const std::set<int>& soundingNow) {
  std::vector<int> chord(soundingNow.begin(), soundingNow.end());
  if (soundingBefore.empty() || chords_.empty()) chords_.push_back(std::move(chord));
  else chords_.back() = std::move(chord);
  if (chords_.size() > static_cast<std::size_t>(kHistoryMax)) chords_.erase(chords_.begin());
}

}  // namespace tq::piano
