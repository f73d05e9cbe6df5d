#pragma once
// Small scores the engraving tests build themselves.

#include "notation/score.h"

namespace tq::engraving::testing {

// `bars` bars of `meter`/4 quarter notes C5 on one track; a guitar track (tablature and standard
// notation, six strings) when `guitar`.
inline notation::Score quarterScore(int bars, int meter = 4, bool guitar = false) {
  notation::Score s;
  s.title = "Quarters";
  notation::Track t;
  t.name = "Lead";
  notation::Staff staff;
  if (guitar) {
    staff.tuning = {64, 59, 55, 50, 45, 40};
    staff.showTablature = true;
  }
  for (int b = 0; b < bars; ++b) {
    notation::MasterBar mb;
    mb.timeNumerator = meter;
    s.masterBars.push_back(mb);
    notation::Bar bar;
    notation::Voice v;
    for (int i = 0; i < meter; ++i) {
      notation::Beat beat;
      beat.startTicks = i * notation::kTicksPerQuarter;
      notation::Note n;
      n.pitch = 72;
      n.string = 2;
      n.fret = 13;
      beat.notes.push_back(n);
      v.beats.push_back(beat);
    }
    bar.voices.push_back(v);
    staff.bars.push_back(bar);
  }
  t.staves.push_back(staff);
  s.tracks.push_back(t);
  notation::finishMasterBars(s);
  return s;
}

}  // namespace tq::engraving::testing
