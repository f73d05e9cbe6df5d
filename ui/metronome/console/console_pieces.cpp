/*
 * Works out the looks, sizes, positions and texts of the metronome console from plain numbers,
 * without drawing or keeping state. The functions mostly stand alone; the links are that accent
 * taps build on beatLevel(), the fader functions share one FaderGeometry, and keypad entry ends in
 * clampBeats().
 */
#include "metronome/console_pieces.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq::metronome {

AccentLook accentLook(int level) {
  switch (std::clamp(level, 0, 3)) {
    case 0:
      return {10, 9, true, false};
    case 1:
      return {14, 16, false, false};
    case 2:
      return {18, 24, false, true};
    default:
      return {22, 30, false, true};
  }
}

// A missing or non-finite accent falls back to 3 on the first beat and 1 on the others. Stored
// values round half up, so 1.5 gives 2.
int beatLevel(const std::vector<double>& accents, int beat) {
  if (beat >= 0 && static_cast<std::size_t>(beat) < accents.size() && std::isfinite(accents[beat]))
    return std::clamp(static_cast<int>(std::floor(accents[beat] + 0.5)), 0, 3);
  return beat == 0 ? 3 : 1;
}

// The list is first filled out to the whole bar, so defaults become explicit. With no accents, 4
// beats and a tap on beat 0, {3, 1, 1, 1} becomes {0, 1, 1, 1}.
std::vector<int> accentsAfterTap(const std::vector<double>& accents, int beatsPerBar, int beat) {
  std::vector<int> out;
  for (int i = 0; i < std::max(1, beatsPerBar); ++i) out.push_back(beatLevel(accents, i));
  if (beat >= 0 && beat < static_cast<int>(out.size())) out[beat] = (out[beat] + 1) % 4;
  return out;
}

bool beatRowUsesBars(int beatsPerBar) {
  return beatsPerBar > BEAT_DOTS_MAX;
}

double beatBarCellPx(int beatsPerBar) {
  const int n = std::max(1, beatsPerBar);
  // The n cells and their n - 1 gaps share the row, up to the largest cell size.
  return std::min(BEAT_BAR_CELL_MAX_PX, (BEAT_BAR_ROW_MAX_PX - BEAT_BAR_GAP_PX * (n - 1)) / n);
}

std::string beatAccessibilityLabel(const std::string& label) {
  return "Beat " + label + " accent";
}

ModeAction chooseMode(ConsoleMode current, ConsoleMode chosen) {
  if (chosen == current) return {std::nullopt, chosen == ConsoleMode::drums, false};
  if (chosen == ConsoleMode::drums) return {true, true, true};
  return {false, false, true};
}

FaderGeometry faderGeometry(double width) {
  const double s = width / FADER_WIDTH_PX;
  const double cap = FADER_CAP_PX * s;
  return {width, FADER_HEIGHT_PX * s, cap, std::max(0.0, width - 6 - cap)};
}

double faderDragT(const FaderGeometry& g, double startT, double dx) {
  // Without travel there is nothing to divide by, so the fader stays where it started.
  if (g.travel <= 0) return startT;
  return std::clamp(startT + dx / g.travel, 0.0, 1.0);
}

ConsoleMode faderRelease(const FaderGeometry& g, bool dragged, double t, double tapX) {
  // A drag is judged by where the cap ends, a tap by the half it hits; the exact middle gives
  // click in both cases.
  if (dragged) return t > 0.5 ? ConsoleMode::drums : ConsoleMode::click;
  return tapX > g.width / 2 ? ConsoleMode::drums : ConsoleMode::click;
}

SlotGeometry modeSlotGeometry(double width, double height) {
  return {width, height, (width - 12) / 2, height - 8, 4};
}

SideIcons sideIconPositions(double rowW, double dial, double scale) {
  const double box = 70 * scale;
  const double dialX = (rowW - dial) / 2;
  // Both icons keep the same distance from the dial and stop at the row's ends. With rowW 360,
  // dial 200 and scale 1, left is 14.5 and right is 275.5.
  const double left = std::max(0.0, dialX + 10.5 - 6 * scale - box);
  const double right = std::min(rowW - box, dialX + dial - 10.5 + 6 * scale);
  return {box, left, right, dialX};
}

std::string modeAccessibilityLabel(ConsoleMode mode) {
  return mode == ConsoleMode::drums ? "Drums mode. Tap left for click" : "Click mode. Tap right for drums";
}

ChipGlyphs chipGlyphSizes(ChipVariant variant, double scale) {
  switch (variant) {
    case ChipVariant::pillrow:
      return {15 * scale, 22 * scale, 22 * scale, 19 * scale, std::nullopt};
    case ChipVariant::panel:
      return {16 * scale, 26 * scale, 20 * scale, 15 * scale, 110 * scale};
    case ChipVariant::console:
      break;
  }
  return {16, 16, 16, 16, std::nullopt};
}

std::string chipClockText(int seconds) {
  const int s = std::max(0, seconds);
  const int h = s / 3600, m = (s / 60) % 60, sec = s % 60;
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  // Hours appear only once there are some: 65 gives 1:05 and 3725 gives 1:02:05.
  if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(sec);
  return std::to_string(s / 60) + ":" + two(sec);
}

double consoleTimerChipWidth(const std::optional<std::string>& timeShown) {
  if (!timeShown) return CONSOLE_TIMER_CHIP_PX;
  return CONSOLE_TIMER_CHIP_PX + 4 + 8.5 * static_cast<double>(timeShown->size()) + 8;
}

bool subWideFor(double figureWidthAt22) {
  return figureWidthAt22 > ARC_CELL_PX - 4;
}

ArcRow arcRow(bool subWide, bool timerWide) {
  const double lengths[4] = {ARC_CELL_PX, subWide ? ARC_WIDE_CELL_PX : ARC_CELL_PX, ARC_CELL_PX,
                             timerWide ? ARC_WIDE_CELL_PX : ARC_CELL_PX};
  double total = 0;
  for (double l : lengths) total += l;
  // The row grows by one thickness to make room for the rounded ends, and the cells share that
  // gain in proportion.
  const double stretch = (total + ARC_ROW_THICKNESS) / total;
  ArcRow row;
  row.length = total * stretch;
  const double R = ARC_ROW_RADIUS, t = ARC_ROW_THICKNESS;
  const double ri = R - t / 2, ro = R + t / 2;
  const double a = row.length / R / 2;
  // Puts y = 0 at the lowest point of the inner edge; angles count from straight down, and y grows
  // downwards.
  const double centreY = -ri;
  row.cx = ARC_ROW_WIDTH / 2;
  // The rounded ends are the highest points.
  row.rise = -(centreY + R * std::cos(a) - t / 2);
  auto at = [&](double rho, double theta) {
    return std::pair{row.cx + rho * std::sin(theta), centreY + rho * std::cos(theta)};
  };
  // s runs along the centre line from the left end, so dividing it by R gives the angle.
  double s = -row.length / 2;
  for (int i = 0; i < 4; ++i) {
    const double len = lengths[i] * stretch;
    const double theta = (s + len / 2) / R;
    const auto [x, y] = at(R, theta);
    row.cells.push_back({x, y, theta * 180 / std::numbers::pi, len});
    s += len;
    if (i < 3) {
      const double b = s / R;
      const auto [x1, y1] = at(ri + ARC_DIVIDER_INSET, b);
      const auto [x2, y2] = at(ro - ARC_DIVIDER_INSET, b);
      row.dividers.push_back({x1, y1, x2, y2});
    }
  }
  return row;
}

DockGeometry dockGeometry() {
  DockGeometry g;
  g.rightPlateX = DOCK_WIDTH - DOCK_PLATE;
  // The bite takes about 23 units out of each plate's inner edge; the items share what is left.
  const double near = 47, far = 113;
  g.items = {{"Scores", "clef", "dockScores", near},
             {"Play", "headphones", "dockPlay", far},
             {"Takes", "waveform", "dockTakes", DOCK_WIDTH - far},
             {"Journal", "journal", "dockJournal", DOCK_WIDTH - near}};
  // Each divider lies halfway between two neighbouring items, at 80 from its side.
  const double mid = (near + far) / 2;
  g.dividers = {{mid, 22, mid, DOCK_HEIGHT - 22}, {DOCK_WIDTH - mid, 22, DOCK_WIDTH - mid, DOCK_HEIGHT - 22}};
  return g;
}

std::vector<ArcLine> panelDividers() {
  const double midX = PANEL_WIDTH / 2, midY = PANEL_HEIGHT / 2;
  return {{16, midY, PANEL_WIDTH - 16, midY},
          {midX, 8, midX, midY - 8},
          {midX, midY + 8, midX, PANEL_HEIGHT - 8}};
}

// Steps through 2, 4, 8 and 16 and stays at 16; a value outside that scale also goes to 16.
int nextDenominator(int d) {
  if (d == 2) return 4;
  if (d == 4) return 8;
  return 16;
}

int previousDenominator(int d) {
  if (d == 16) return 8;
  if (d == 8) return 4;
  return 2;
}

int clampBeats(int n) {
  return std::clamp(n, TS_BEATS_MIN, TS_BEATS_MAX);
}

std::optional<int> beatsFromKeypad(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // At most nine digits keeps n below a thousand million, which fits an int. Out-of-range numbers
  // are clamped, not refused.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return clampBeats(n);
}

}  // namespace tq::metronome
