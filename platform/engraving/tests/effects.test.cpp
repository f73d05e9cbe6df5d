#include <gtest/gtest.h>

#include "engraving/draw.h"
#include "marks.h"
#include "scores.h"

namespace tq::engraving {
namespace {

using Role = Mark::Role;
using testing::of;

// A bar that only a later voice plays in (as Guitar Pro 7 keeps it, the first voice without a beat)
// draws no rest for the first voice: nothing lands on the other voice's beams or slurs.
TEST_F(Engraving, ABarOnlyALaterVoicePlaysInShowsNoRestOfTheFirst) {
  struct Case {
    const char* name;
    int duration;
    bool slurs;
  } cases[] = {{"beamed eighths", 8, false}, {"slurred quarters", 4, true}, {"slurred half notes", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notation::Score score = testing::quarterScore(1);
    notation::Bar& bar = score.tracks[0].staves[0].bars[0];
    bar.voices.assign(2, notation::Voice{});
    const int ticks = 4 * notation::kTicksPerQuarter / c.duration;
    for (int i = 0; i < c.duration; ++i) {
      notation::Beat beat;
      beat.startTicks = i * ticks, beat.durationTicks = ticks, beat.duration = c.duration;
      notation::Note n;
      n.pitch = i % 2 == 0 ? 71 : 72;
      beat.notes.push_back(n);
      if (c.slurs) beat.slurStarts = i % 2 == 0, beat.slurEnds = i % 2 == 1;
      bar.voices[1].beats.push_back(beat);
    }
    const SystemMarks marks = testing::firstSystem(score);
    EXPECT_EQ(marks.count(Role::rest), 0u);
    EXPECT_EQ(marks.count(Role::notehead), static_cast<std::size_t>(c.duration));
    if (c.slurs) EXPECT_EQ(marks.count(Role::slur), static_cast<std::size_t>(c.duration / 2));
    else EXPECT_GE(marks.count(Role::beam), 1u);
  }
  // A bar where no voice plays still rests for the whole bar.
  notation::Score empty = testing::quarterScore(1);
  empty.tracks[0].staves[0].bars[0].voices.assign(2, notation::Voice{});
  const SystemMarks marks = testing::firstSystem(empty);
  ASSERT_EQ(marks.count(Role::rest), 1u);
  EXPECT_EQ(of(marks, Role::rest)[0]->glyph, Glyph::restWhole);
}

}  // namespace
}  // namespace tq::engraving
