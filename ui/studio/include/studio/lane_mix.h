#pragma once
// The two lanes of the studio (the backing on player slot 1, a take over it on slot 0): what each
// plays at from its volume and its mute and solo switches, which one is drawn faded, and the
// volume a fader position stores. Pure rules; any thread.

#include <QString>

namespace tq::studio {

struct LaneSwitches {
  bool backingMute = false, backingSolo = false, takeMute = false, takeSolo = false;
  bool operator==(const LaneSwitches&) const = default;
};

struct LaneMix {
  double backingGain = 1, takeGain = 1;
  bool backingDim = false, takeDim = false;
  bool operator==(const LaneMix&) const = default;
};

// A take solo counts only while a take is shown in its lane.
LaneMix laneMix(const LaneSwitches& s, double volumeBacking, double volumeTake, bool takeShown);

// The linear volume of a fader at `gainDb`: 0 dB within the snap distance, else on the 0.5 dB grid;
// 4 decimals, 0..+12 dB.
double faderVolume(double gainDb);

// A take's label in its lane head and the takes menu: the name after its last " — ".
QString takeLabel(const QString& takeName);

}  // namespace tq::studio
