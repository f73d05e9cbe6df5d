#pragma once
// The piano's rules without drawing: white and black keys of the screen's range and of the small
// strip, their layout and hit test, note names and frequencies, the computer-keyboard map, and the
// chord history the staff writes. Pure; the interface thread calls it through the screen's model.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tq::piano {

inline constexpr int STAFF_MIDI_LO = 24;  // C1
inline constexpr int STAFF_MIDI_HI = 96;  // C7
inline constexpr int kWhiteKeyCount = 43;
inline constexpr int kHistoryMax = 300;
inline constexpr int kStripLo = 36, kStripHi = 84, kStripWhiteKeys = 29;

enum class Accidental { sharp, flat };

bool isBlackKey(int note);
// The white keys of lo..hi in order.
std::vector<int> whiteKeys(int lo = STAFF_MIDI_LO, int hi = STAFF_MIDI_HI);
int whiteIndex(int note, int lo = STAFF_MIDI_LO);  // of a white note; -1 for a black one
std::string noteName(int note, Accidental accidental);  // "C♯4", "D♭4", "C4"
double noteFrequency(int note, double a4Hz);

// The full keyboard: visible white keys for a width (portrait: height >= width).
int pianoVisibleWhiteKeys(double width, bool portrait);
int pianoMaxStart(int visible);
struct KeyGeometry {
  int note = 0;
  double x = 0, width = 0, height = 0;
  bool black = false;
};
// White keys i..i+n then the black keys above them, for first key `start` (fractional).
std::vector<KeyGeometry> pianoKeys(double start, int visible, double width, double height);
std::optional<int> pianoHitTest(double x, double y, double start, int visible, double width, double height);

// The small strip (C2 to C6).
int stripVisibleWhiteKeys(std::optional<double> width);
int stripFirstWhiteKey(int visible, bool snapToC);
// Black keys whose lower white neighbour is visible and not the last visible one.
std::vector<int> stripBlackKeys(int first, int visible);

// Computer keyboard: the offset of a key ("a" 0 .. "k" 12), or none.
std::optional<int> computerKeyOffset(const std::string& key);
// Z (down) and X (up): the new base, or none when it would leave 24..96 with its octave.
std::optional<int> shiftedBase(int base, int octaves);

// Chords as they were played: a note starting while nothing was held starts a new chord; one
// added while others sound replaces the last chord with the union.
class ChordHistory {
 public:
  void add(const std::set<int>& soundingBefore, const std::set<int>& soundingNow);
  void clear() { chords_.clear(); }
  const std::vector<std::vector<int>>& chords() const { return chords_; }

 private:
  std::vector<std::vector<int>> chords_;
};

}  // namespace tq::piano
