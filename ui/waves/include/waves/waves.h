#pragma once
// The shared visual pieces of the screens that show sound: the fader gain scale, the input level
// meter, waveform peaks and their display columns, the waveform and two-lane timeline views with
// their gestures, the time ruler and the waveform divider. This module sits above the kit and below
// every screen that uses them (studio, takes and recordings, scores); it keeps no view, loop or
// position of its own. Main thread unless a header says otherwise.

namespace tq::waves {

// Registers the C++ types of Tarvello.Waves once; safe to call again.
void registerWavesTypes();

}  // namespace tq::waves
