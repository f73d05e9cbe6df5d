/*
 * Turns pitches into places on a staff: a spelling, a vertical position and a head shape.
 * Positions count down from the top line at 0, one per line or space, so a five-line staff ends at
 * 8 and negative values lie above it. Drums take their place from a table; other notes use a
 * stored spelling or one worked out from the key signature, which is then measured against the
 * clef's top line.
 */
#include "internal/pitch.h"

#include <algorithm>
#include <cstdlib>

namespace tq::engraving::internal {
namespace {

constexpr int kNaturalSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
constexpr int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F

struct DrumPlace {
  int key;
  int position;
  HeadShape shape;
};

// General MIDI drums on a five-line percussion staff, as drum parts are commonly written.
constexpr DrumPlace kDrums[] = {
    {35, 7, HeadShape::normal}, {36, 7, HeadShape::normal}, {37, 3, HeadShape::cross},
    {38, 3, HeadShape::normal}, {40, 3, HeadShape::normal}, {41, 6, HeadShape::normal},
    {43, 5, HeadShape::normal}, {45, 2, HeadShape::normal}, {47, 1, HeadShape::normal},
    {48, 1, HeadShape::normal}, {50, 0, HeadShape::normal}, {42, -1, HeadShape::cross},
    {44, 9, HeadShape::cross},  {46, -1, HeadShape::cross}, {49, -2, HeadShape::cross},
    {57, -2, HeadShape::cross}, {51, 0, HeadShape::cross},  {59, 0, HeadShape::cross},
    {53, 0, HeadShape::cross},  {52, -2, HeadShape::cross}, {55, -2, HeadShape::cross},
    {39, 3, HeadShape::cross},  {54, 1, HeadShape::cross},  {56, 1, HeadShape::cross},
};

int positionOf(const notation::Spelling& s, notation::Clef clef) {
  // Seven steps make an octave, and the accidental plays no part. C4 is 28, so under the treble
  // top line, 38, it lands on 10, the first ledger line below the staff.
  return topLineDiatonic(clef) - (s.octave * 7 + s.step);
}

}  // namespace

KeyAlters::KeyAlters(int keySignature) {
  // Two sharps take steps 3 and 0, so F and C get +1. Counts beyond seven are cut, since the order
  // tables end there.
  int n = std::min(7, std::abs(keySignature));
  for (int i = 0; i < n; ++i) alter[keySignature > 0 ? kSharpOrder[i] : kFlatOrder[i]] = keySignature > 0 ? 1 : -1;
}

notation::Spelling spellPitch(int writtenPitch, int keySignature) {
  const KeyAlters key(keySignature);
  const int pc = ((writtenPitch % 12) + 12) % 12;
  // Outside a key's own accidentals, sharp keys take sharps and flat keys flats; without a key, the
  // black keys as they are usually written there: C#, Eb, F#, G#, Bb (a C7 or C9 holds a B-flat).
  const int direction = keySignature > 0 ? 1 : keySignature < 0 ? -1 : pc == 3 || pc == 10 ? -1 : 1;
  int best = -1, bestRank = 99, bestAlter = 0;
  for (int step = 0; step < 7; ++step) {
    int alter = pc - kNaturalSemitone[step];
    // Folds the distance across the octave seam: pitch class 0 against B gives -11, which becomes
    // 1, a B sharp.
    if (alter > 6) alter -= 12;
    if (alter < -6) alter += 12;
    if (std::abs(alter) > 1) continue;
    // The letter as the key alters it wins, then a natural, then the preferred direction. Pitch 61
    // without a key ranks C sharp 2 and D flat 3, so C sharp is taken.
    int rank = alter == key.alter[step] ? 0 : alter == 0 ? 1 : alter == direction ? 2 : 3;
    if (rank < bestRank) best = step, bestRank = rank, bestAlter = alter;
  }
  notation::Spelling s;
  s.step = best;
  s.alter = bestAlter;
  // Taking the accidental off first gives the letter's own octave: pitch 60 as B sharp is (60 - 1
  // - 11) / 12 - 1 = 3, not 4.
  s.octave = (writtenPitch - bestAlter - kNaturalSemitone[best]) / 12 - 1;
  return s;
}

int topLineDiatonic(notation::Clef clef) {
  switch (clef) {
    case notation::Clef::bass: return 3 * 7 + 5;   // A3
    case notation::Clef::alto: return 4 * 7 + 4;   // G4
    case notation::Clef::tenor: return 4 * 7 + 2;  // E4
    default: return 5 * 7 + 3;                     // F5 (treble, its octave form, percussion)
  }
}

// Semitones to add before spelling: pitch 28 on a tuned bass staff is written as 40, E2.
int writtenShift(const StaffPlacement& staff, const notation::Staff& model) {
  if (model.tuning.empty()) return 0;
  return staff.clef == notation::Clef::treble8vb || staff.clef == notation::Clef::bass ? 12 : 0;
}

PlacedNote placeNote(const StaffPlacement& staff, const notation::Staff& model, const notation::Note& note, int keySignature,
                     int ottava) {
  PlacedNote p;
  if (staff.clef == notation::Clef::percussion) {
    p.shape = HeadShape::normal;
    bool found = false;
    for (const DrumPlace& d : kDrums)
      if (d.key == note.pitch) p.position = d.position, p.shape = d.shape, found = true;
    // A key missing from the table is placed by its stored spelling, read as in treble clef.
    if (!found && note.spelling.step >= 0) p.position = positionOf(note.spelling, notation::Clef::treble);
    p.spelling = note.spelling;
    p.spelling.alter = 0;
    return p;
  }
  // A harmonic sounds above its string: the staff shows where it is fingered.
  int key = note.pitch;
  // Strings count from 1. Without a usable string and fret, the sounding pitch stands.
  if (note.harmonic != notation::Harmonic::none && note.fret >= 0 && note.string >= 1 &&
      static_cast<std::size_t>(note.string) <= model.tuning.size())
    key = model.tuning[static_cast<std::size_t>(note.string - 1)] + model.capo + note.fret;
  // A stored spelling wins over the computed key and gets no octave shift.
  p.spelling = note.spelling.step >= 0 ? note.spelling : spellPitch(key + writtenShift(staff, model), keySignature);
  p.spelling.octave -= ottava;
  p.position = positionOf(p.spelling, staff.clef);
  p.shape = note.dead ? HeadShape::cross : HeadShape::normal;
  return p;
}

int placeKey(const StaffPlacement& staff, const notation::Staff& model, int key, int keySignature) {
  return positionOf(spellPitch(key + writtenShift(staff, model), keySignature), staff.clef);
}

// Walks back to the latest change in force. Ticks are compared only in the bar itself; an earlier
// bar gives its last listed change, so each list must be in tick order. A bar past the end starts
// from the last one.
notation::Clef clefAt(const notation::Staff& staff, std::size_t bar, int tick, notation::Clef base) {
  for (std::size_t b = std::min(bar + 1, staff.bars.size()); b-- > 0;) {
    const auto& changes = staff.bars[b].clefs;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
      if (b < bar || it->tick <= tick) return it->clef;
  }
  return base;
}

StaffPlacement placementAt(const StaffPlacement& p, const notation::Staff& staff, std::size_t bar, int tick) {
  StaffPlacement q = p;
  if (p.clefChanges) q.clef = clefAt(staff, bar, tick, p.clef);
  return q;
}

}  // namespace tq::engraving::internal
