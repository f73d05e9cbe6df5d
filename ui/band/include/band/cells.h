#pragma once
// One-group drum cells that let the drums play meters other than 4/4: a bar is cut into its beat groups
// (or its quarters), each group asks for a cell of its style, slot, length and role, and the cells'
// notes, written in pulses, are placed in quarters. Loaded from the bundled cell set on first use.
// Interface thread.

#include <QString>
#include <optional>
#include <vector>

#include "band/patterns.h"
#include "charts/meters.h"

namespace tq::band {

enum class CellLevel { q, p };  // meters counted in quarters, or in eighths and sixteenths
enum class CellRole { head, K, S, quiet };  // quiet: the '-' group of the 3/4 back-beat shape

struct MeterCell {
  QString style;
  QChar slot = u'A';
  CellLevel level = CellLevel::q;
  int pulses = 1;
  CellRole role = CellRole::head;
  bool push = false;  // leads into the bar's last snare group
  bool tail = false;  // the bar's last group, a K group of three or more pulses
  int variant = 1;
  double weight = 1;
  std::vector<NoteEvent> events;  // t and dur in pulses
};

struct PlannedCell {
  double at = 0;   // quarters from the bar start
  double len = 0;  // quarters
  int pulses = 1;
  CellRole role = CellRole::head;
  CellLevel level = CellLevel::q;
  bool push = false;
  bool tail = false;
  bool operator==(const PlannedCell&) const = default;
};

QChar roleChar(CellRole role);

// Valid cells are registered (a variant already listed is replaced); the answer counts them.
int registerCells(const std::vector<MeterCell>& cells);
int registerCellIndex(const nlohmann::json& index);
// "/assets/arranger/cells/index.json" through the arranger's asset reader.
int loadBundledCells();
void resetCells();
bool hasCells(const QString& style, QChar slot);

std::vector<PlannedCell> planCells(const charts::BarMeter& meter, const QString& style);
// Nothing for 4/4 (it plays patterns), for a style without cells in the slot, and when any group finds no
// cell (the bar then falls back to slices of the patterns).
std::optional<std::vector<PatternRun>> meterDrumRuns(const QString& style, QChar slot, const charts::BarMeter& meter,
                                                     const Rng& rng, double limitBeats);

}  // namespace tq::band
