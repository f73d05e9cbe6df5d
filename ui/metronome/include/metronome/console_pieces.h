#pragma once
// The rules and geometry of the console pieces around the dial: the beat row and its accent
// cycle, the click/drums switch in its three shapes, the console chips, the glass containers the
// layouts put them in (dock, arced chip row, 2 × 2 panel) and the time-signature window's steps.
// Pure functions; any thread. Sizes are pixels, or units of a container that scales as a whole.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq::metronome {

// ---- Beat row
struct AccentLook {
  double dotPx = 0;
  double barPx = 0;
  bool hollow = false;   // a ring in the dim text colour
  bool primary = false;  // filled with the primary colour (else the dim text colour)
};
AccentLook accentLook(int level);  // levels outside 0..3 are clamped
inline constexpr int BEAT_DOTS_MAX = 7;
inline constexpr double BEAT_CURRENT_SCALE = 1.3;
inline constexpr double BEAT_BAR_CURRENT_STRETCH = 1.18;
inline constexpr double BEAT_BAR_WIDTH_PX = 6;
inline constexpr double BEAT_BAR_ROW_MAX_PX = 340;
inline constexpr double BEAT_BAR_CELL_MAX_PX = 20;
inline constexpr double BEAT_BAR_GAP_PX = 3;
// The level a beat counts as: the stored one, or 3 for the first beat and 1 for the others.
int beatLevel(const std::vector<double>& accents, int beat);
// Every beat of the bar after a tap on `beat`: its level raised by one, 3 wrapping to 0.
std::vector<int> accentsAfterTap(const std::vector<double>& accents, int beatsPerBar, int beat);
bool beatRowUsesBars(int beatsPerBar);
double beatBarCellPx(int beatsPerBar);
// "Beat 3 accent".
std::string beatAccessibilityLabel(const std::string& label);

// ---- Click/drums switch
enum class ConsoleMode { click, drums };
struct ModeAction {
  std::optional<bool> grooveEnabled;  // what `setGroove` writes, when anything
  bool openDrums = false;
  bool haptic = false;
};
// Choosing the mode shown does nothing but open the drums sheet again when it is drums.
ModeAction chooseMode(ConsoleMode current, ConsoleMode chosen);

inline constexpr double FADER_WIDTH_PX = 218;
inline constexpr double FADER_HEIGHT_PX = 36;
inline constexpr double FADER_CAP_PX = 104;
inline constexpr double FADER_DRAG_SLOP_PX = 5;
inline constexpr double FADER_SETTLE_MS = 180;
struct FaderGeometry {
  double width = 0, height = 0, cap = 0, travel = 0;
  double capLeft(double t) const { return 3 + t * travel; }  // t: 0 click, 1 drums
};
FaderGeometry faderGeometry(double width);
// The cap's position (0..1) while dragged `dx` pixels from where it rested at `startT`.
double faderDragT(const FaderGeometry& g, double startT, double dx);
// Where a release lands: past half the travel after a drag, else the half of the track tapped.
ConsoleMode faderRelease(const FaderGeometry& g, bool dragged, double t, double tapX);

struct SlotGeometry {
  double width = 0, height = 0, knobWidth = 0, knobHeight = 0, inset = 4;
  double travel() const { return width - 2 * inset - knobWidth; }
};
SlotGeometry modeSlotGeometry(double width = 150, double height = 44);

struct SideIcons {
  double box = 0;
  double leftX = 0;
  double rightX = 0;
  double dialX = 0;
};
// Boxes 70 × scale wide that tuck 10.5 pixels into the dial's ring with 6 × scale of air, kept
// inside the row.
SideIcons sideIconPositions(double rowW, double dial, double scale);

std::string modeAccessibilityLabel(ConsoleMode mode);

// ---- Console chips
enum class ChipVariant { console, pillrow, panel };
struct ChipGlyphs {
  double timeSig, subFigure, trainer, timer;
  std::optional<double> subMaxWidth;
};
ChipGlyphs chipGlyphSizes(ChipVariant variant, double scale);
// 1:02:03 from an hour on, else 2:03.
std::string chipClockText(int seconds);
inline constexpr double CONSOLE_TIMER_CHIP_PX = 86;
double consoleTimerChipWidth(const std::optional<std::string>& timeShown);
inline constexpr double ARC_CELL_PX = 37;
inline constexpr double ARC_WIDE_CELL_PX = 56;
bool subWideFor(double figureWidthAt22);

// ---- Arced chip row (ARC_ROW)
inline constexpr double ARC_ROW_WIDTH = 374;
inline constexpr double ARC_ROW_THICKNESS = 44;
inline constexpr double ARC_ROW_RADIUS = 164.22;
inline constexpr double ARC_ROW_LIFT = 2;
inline constexpr double ARC_DIVIDER_INSET = 9;
struct ArcCell {
  double x = 0, y = 0;  // centre on the mid-line, in row units
  double angleDeg = 0;  // from straight down, positive to the right
  double length = 0;    // along the mid-line
};
struct ArcLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
// In row units: the row is ARC_ROW_WIDTH × ARC_ROW_THICKNESS with the capsule's inner edge touching
// (cx, 0) at its middle; its ends rise `rise` units above the row, beside the dial.
struct ArcRow {
  double length = 0;  // the capsule's length along its mid-line
  double cx = 0;
  double rise = 0;
  std::vector<ArcCell> cells;
  std::vector<ArcLine> dividers;
};
ArcRow arcRow(bool subWide, bool timerWide);

// ---- Navigation dock (DOCK_P) and the 2 × 2 panel
inline constexpr double DOCK_WIDTH = 390;
inline constexpr double DOCK_HEIGHT = 82;
inline constexpr double DOCK_PLATE = 176;
inline constexpr double DOCK_BITE = 48;
inline constexpr double DOCK_RADIUS = 41;
inline constexpr double DOCK_ITEM = 60;
inline constexpr double DOCK_ICON = 32;
inline constexpr double DOCK_LABEL = 12;
inline constexpr double DOCK_RECORD = 54;
struct DockItem {
  std::string_view label, icon, anchor;
  double centreX = 0;
};
struct DockGeometry {
  std::vector<DockItem> items;
  std::vector<ArcLine> dividers;  // one inside each plate
  double rightPlateX = 0;
};
DockGeometry dockGeometry();

inline constexpr double PANEL_WIDTH = 220;
inline constexpr double PANEL_HEIGHT = 92;
inline constexpr double PANEL_RADIUS = 24;
std::vector<ArcLine> panelDividers();

// ---- Time-signature window
inline constexpr int TS_BEATS_MIN = 1;
inline constexpr int TS_BEATS_MAX = 20;
int nextDenominator(int d);
int previousDenominator(int d);
int clampBeats(int n);
// The keypad's text as beats: a base-10 integer clamped to 1..20; none for anything else.
std::optional<int> beatsFromKeypad(std::string_view text);
struct MeterPreset {
  int beats, denominator;
};
inline constexpr MeterPreset METER_PRESETS[] = {{2, 4}, {3, 4}, {4, 4}, {6, 8}};

}  // namespace tq::metronome
