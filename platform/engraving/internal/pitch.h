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

PlacedNote placeNote(const StaffPlacement& staff, const notation::Staff& model, const notation::Note& note, int keySignature);
int placeKey(const StaffPlacement& staff, const notation::Staff& model, int key, int keySignature);  // a plain key, e.g. a grace

// The key a staff is written in at a bar: its own where the file gives one, else the master bar's.
inline int staffKey(const notation::Staff& staff, const notation::MasterBar& bar) {
  const auto b = static_cast<std::size_t>(bar.index);
  return b < staff.bars.size() && staff.bars[b].keySignature ? *staff.bars[b].keySignature : bar.keySignature;
}

// The position of the top line's letter and octave as a diatonic number (octave × 7 + step).
int topLineDiatonic(notation::Clef clef);

}  // namespace tq::engraving::internal
