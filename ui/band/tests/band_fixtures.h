/*
 * Short builders that fill in only the fields the band's tests care about, leaving the others at
 * their defaults.
 */
#pragma once
// Chords and patterns the band's tests build by hand.

#include "band/patterns.h"
#include "charts/chord_symbols.h"

namespace tq::band::fixtures {

inline charts::MeasureChord chordOf(const char* root, const char* qual = "", const char* bass = "") {
  charts::MeasureChord c;
  // Root and head get the same text, even for "N.C.", which the tests pass as a root to mean no
  // chord.
  c.root = c.head = root;
  c.qual = qual;
  c.bassNote = bass;
  return c;
}

inline ArrangerPattern patternOf(const char* style, Instrument instrument, PatternSlot slot, double len,
                                 std::vector<NoteEvent> events, int variant = 1, double weight = 1) {
  ArrangerPattern p;
  p.style = style;
  p.instrument = instrument;
  p.slot = slot;
  p.lenBeats = len;
  p.variant = variant;
  p.weight = weight;
  p.events = std::move(events);
  return p;
}

}  // namespace tq::band::fixtures
