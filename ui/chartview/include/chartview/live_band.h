#pragma once
// The chart view's way to the engine's band voices (audio/arranger.h): preparation of the band's
// SoundFonts, notes sent ahead on the audio clock, the clock hold between pumps. Main thread.

#include "chartview/chart_view_store.h"

namespace tq::chartview {

// The program's engine; the sink lives as long as the program.
BandPort engineBandPort();

}  // namespace tq::chartview
