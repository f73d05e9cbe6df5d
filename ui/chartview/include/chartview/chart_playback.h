#pragma once
// What the chart view plays without the band: the written chords of the form as piano events, each at
// its offset in quarters inside its bar, and the place in the form a bar starts at. Pure; any thread.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "charts/measures.h"

namespace tq::chartview {

struct PianoEvent {
  double atQ = 0;  // quarters into the bar
  std::vector<int> notes;
  bool operator==(const PianoEvent&) const = default;
};

struct PianoBar {
  int measure = 0;     // the written bar
  double startQ = 0;   // from the form's start
  double lengthQ = 4;  // in quarters
  double beatQ = 1;    // one beat of the meter in force
  std::vector<PianoEvent> events;
};

struct PianoForm {
  std::vector<PianoBar> bars;
  double totalQ = 0;
};

enum class Extensions { off, on };

// The form with repeats expanded, or as written (a loop plays its bars as written).
PianoForm pianoForm(const std::vector<charts::ChartMeasure>& measures, bool expandRepeats, Extensions extensions);
// The first form bar where `measure` plays; bars that never play take the next bar's place; 0 when none.
int formIndexOf(const PianoForm& form, int measure);

// A take recorded over the chart, as its mix has it: its file, where its music starts in the file
// (`startOffsetSec`), the musical second of that start (`originOffsetSec`) and its mix gain.
struct AudibleTake {
  QString uri;
  double durationSec = 0;
  double startOffsetSec = 0;
  double originOffsetSec = 0;
  double gain = 1;
};

// The meter in force at each bar ("4/4" until one is declared).
std::vector<QString> metersInForce(const std::vector<charts::ChartMeasure>& measures);
// Twice a bar's quarters, whole, 2 to 16.
int eighthsOfMeter(const QString& meter);

}  // namespace tq::chartview
