#pragma once
// A chart as the band plays it: the written measures with their repeats, endings, D.C./D.S. jumps and
// codas unrolled into one straight line of bars (`formOrder`), each bar with its meter carried forward and
// its chords placed in quarters (`compileChart`). Empty bars and bar repeats take the harmony they stand
// for. All lengths are quarters, whatever the meter (a 7/8 bar is 3.5). Pure; any thread.

#include <QString>
#include <optional>
#include <vector>

#include "charts/measures.h"

namespace tq::charts {

struct FormOptions {
  bool expandRepeats = true;              // false: the measures in written order, once each
  std::optional<int> maxBarsPerChorus;    // default max(64, 8 × measures): cuts a form that never ends
};

// Measure indices in play order.
std::vector<int> formOrder(const std::vector<ChartMeasure>& measures, const FormOptions& options = {});

struct CompiledChord {
  MeasureChord chord;
  double startBeat = 0;  // quarters from the bar's start
  double durBeats = 0;
  bool operator==(const CompiledChord&) const = default;
};

struct CompiledBar {
  int index = 0;      // position in the played list
  int sourceBar = 0;  // the chart measure it plays
  int chorus = 1;     // 1-based
  std::optional<QString> section;
  QString timeSig = QStringLiteral("4/4");
  std::optional<Grouping> grouping;
  double beats = 4;      // bar length in quarters
  double startBeat = 0;  // quarters from the start of the first chorus
  std::vector<CompiledChord> chords;
  bool lastBarOfSection = false;
  bool lastBarOfChorus = false;
};

struct CompiledChart {
  std::vector<CompiledBar> bars;
  double totalBeats = 0;
  QString timeSig = QStringLiteral("4/4");  // of the first measure
  double beatsPerBar = 4;
  int chorusCount = 1;
  int barsPerChorus = 0;
};

struct CompileOptions {
  int chorusCount = 1;  // at least 1
  FormOptions form;
};

CompiledChart compileChart(const std::vector<ChartMeasure>& measures, const CompileOptions& options = {});

bool isNoChord(const MeasureChord& chord);

}  // namespace tq::charts
