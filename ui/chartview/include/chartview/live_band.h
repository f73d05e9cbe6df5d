#pragma once
// The chart view's way to the engine (through the band's link, bandplay/band_link.h): preparation of
// the band's SoundFonts, notes sent ahead on the audio clock, the clock hold between pumps, and the
// count-in's clicks. Main thread.

#include "chartview/chart_view_store.h"

namespace tq::chartview {

// The program's engine; the sink lives as long as the program.
BandPort engineBandPort();
CountInPort engineCountInPort();

}  // namespace tq::chartview
