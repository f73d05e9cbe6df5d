#pragma once
// Where a note stands on a staff: its written spelling (the file's, else one chosen from the key),
// its position in half spaces below the top line, and the head a percussion or dead note takes.

#include "engraving/layout.h"
#include "notation/score.h"

namespace tq::engraving::internal {

// The alteration a key signature gives each letter (0 C ... 6 B).
struct KeyAlters {
  int alter[7] = {};
  explicit KeyAlters(int keySignature);
};

notation::Spelling spellPitch(int writtenPitch, int keySignature);

// Semitones added to the sounding key to write a note on a staff of this clef (an octave for
// guitar and bass staves, which sound an octave below what they show).
int writtenShift(const StaffPlacement& staff, const notation::Staff& model);

enum class HeadShape { normal, cross };

struct PlacedNote {
  int position = 4;   // half spaces below the top line: 0 the top line, 8 the bottom line
  notation::Spelling spelling;
  HeadShape shape = HeadShape::normal;
};

// `ottava`: octaves the note is written below its key, under an ottava line (below 0: above it).
PlacedNote placeNote(const StaffPlacement& staff, const notation::Staff& model, const notation::Note& note, int keySignature,
                     int ottava = 0);
int placeKey(const StaffPlacement& staff, const notation::Staff& model, int key, int keySignature);  // a plain key, e.g. a grace

// The key a staff is written in at a bar: its own where the file gives one, else the master bar's.
inline int staffKey(const notation::Staff& staff, const notation::MasterBar& bar) {
  const auto b = static_cast<std::size_t>(bar.index);
  return b < staff.bars.size() && staff.bars[b].keySignature ? *staff.bars[b].keySignature : bar.keySignature;
}

// The clef in force at a tick of a bar on a staff that changes clef, starting from `base`.
notation::Clef clefAt(const notation::Staff& staff, std::size_t bar, int tick, notation::Clef base);
// The placement with the clef in force at the tick (itself where the staff never changes clef).
StaffPlacement placementAt(const StaffPlacement& p, const notation::Staff& staff, std::size_t bar, int tick);

// How many of the previous key's accidentals a change to `key` cancels with naturals: all of them
// when the sign turns or the key becomes C, those beyond the new key's when it keeps its sign.
inline int cancelledByKey(int previous, int key) {
  const int p = std::min(7, previous < 0 ? -previous : previous), k = std::min(7, key < 0 ? -key : key);
  if (previous == 0 || previous == key) return 0;
  if (key == 0 || (previous > 0) != (key > 0)) return p;
  return p > k ? p - k : 0;
}

// The accidentals a staff's key signature shows at a bar: the key's own and the naturals it cancels.
inline int keySignatureGlyphs(const notation::Staff& staff, const std::vector<notation::MasterBar>& bars, std::size_t b) {
  const int key = staffKey(staff, bars[b]);
  const int own = std::min(7, key < 0 ? -key : key);
  return own + (b > 0 ? cancelledByKey(staffKey(staff, bars[b - 1]), key) : 0);
}

// The position of the top line's letter and octave as a diatonic number (octave × 7 + step).
int topLineDiatonic(notation::Clef clef);

}  // namespace tq::engraving::internal
