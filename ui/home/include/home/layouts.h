#pragma once
// The home screen's four layouts and their sizes: which layout a window takes, the tall column, the
// square canvas, the desktop hero with its rail of cards, the landscape canvas on its 873 × 421
// reference design, and the studio's landscape console with its sheet card. Pure functions of the
// window, the measured containers and the practice band; any thread. Pixels, rounded to whole
// pixels where the screen uses them.

#include <optional>

namespace tq::home {

enum class HomeLayout { desktop, landscape, square, tall };
// Desktop mode first, then landscape, then a square window; otherwise the tall column.
HomeLayout chooseHomeLayout(bool desktopMode, bool landscape, bool squareWindow);
const char* homeLayoutName(HomeLayout layout);

inline constexpr double PRACTICE_BAND_H = 38;
inline constexpr double PRACTICE_BAND_TALL_H = 68;
// The practice banner's height over the screen: none unless a session or a plan runs; taller once
// the running plan is done.
double practiceBandHeight(bool sessionRuns, bool planRuns, bool planDone);
// The keys fold into the piano sheet whenever the practice band is up.
inline bool homeKeysMustFold(bool bandUp) { return bandUp; }

inline constexpr double HOME_KEYS_HANDLE_H = 34;
inline constexpr double HOME_KEYS_CHROME_H = 28;
inline constexpr double HOME_KEYS_KEYS_H = 72;
inline constexpr double HOME_RECORDING_STRIP_H = 72;
inline constexpr double HOME_SHORT_BELOW_PX = 700;

// The window as the layout snapshot and the measured home container report it.
struct HomeWindow {
  double width = 0, height = 0;  // the window
  double sidebarWidth = 0;       // 0 when the sidebar is hidden
  double topInset = 0, bottomInset = 0;
  bool phoneWindow = false;
  double bandHeight = 0;  // the practice band (practiceBandHeight)
  std::optional<double> containerWidth, containerHeight;  // measured, once known
  bool sidebarShown() const { return sidebarWidth > 0; }
  double contentWidth() const;  // the container, else the window beside the sidebar
  // The window height − the top inset − the band, reduced to the measured container height.
  double availableHeight() const;
};

// The gear and tuner strip above the console (never in landscape): from 560 pixels high in the
// square layout, else from 800 for a phone window and from 760 for others.
bool tunerRowShown(HomeLayout layout, const HomeWindow& window);

// What the bottom strip holds.
enum class KeysStrip { none, handle, keys, recording };

struct TallInput {
  HomeWindow window;
  bool keysMustFold = false;  // the band is up
  bool userFolded = false;    // "tq_homePianoCollapsed"
  bool recording = false;
};
struct TallLayout {
  bool shortWindow = false;
  double rowWidth = 0;
  double numeral = 0, recordButton = 0;
  double dockWidth = 0, dockScale = 0, dockHeight = 0;
  double chipScale = 0;
  double dockMargin = 0;
  double allowance = 0;  // U, unrounded
  double keysRoom = 0;   // R, unrounded
  KeysStrip strip = KeysStrip::none;
  bool keysFold = false;  // the handle opens the piano sheet
  double keysHeight = 0;  // the keys without their frame
  double bottomStrip = 0;  // B
  double dial = 0;
  double wheelWidth = 0;
  double tapPillBottomAboveDial = 0;  // from the dial's bottom edge up to the TAP pill's bottom edge
  double chipRowGap = 0;              // under the dial
};
TallLayout tallLayout(const TallInput& in);

struct SquareInput {
  HomeWindow window;
  bool tunerRow = false;
  bool recording = false;
};
struct CanvasSlot {
  double centreY = 0, width = 0, height = 0;
};
struct SquareLayout {
  double canvasWidth = 0, inner = 0, scale = 0;
  double keysStrip = 0;  // with its 28-pixel frame
  double navReserve = 0;  // P, or the record band's height beside the sidebar
  double canvasHeight = 0;
  double numeral = 0;
  CanvasSlot bpmRow, beatRow, dial, tapPill, chipRow;
  double wheelWidth = 0;
  double navPillWidth = 0, navPillHeight = 0, recordButton = 0;
};
// `canvasHeight` is the measured canvas height when known.
SquareLayout squareLayout(const SquareInput& in, std::optional<double> canvasHeight = std::nullopt);

inline constexpr double PAD_RAIL_W = 250;
inline constexpr double PAD_RAIL_GAP = 12;
inline constexpr double PAD_CARD_R = 18;
inline constexpr double PAD_CARD_PAD = 16;
inline constexpr double PAD_DIAL_MAX = 330;
inline constexpr double PAD_SCALE_IPAD = 1.25;
inline constexpr double PAD_NUMERAL = 86;
inline constexpr double PAD_BPM_SIDE = 70;
inline constexpr double PAD_COL_MAX = 620;
inline constexpr double PAD_BEAT_LIFT = 14;

// Two rail columns from a row of 968 pixels, back to one below 928.
int railColumns(double rowWidth, int previous);
// The wide dashboard form of the panels: from a row of 1100 pixels, kept down to 1000.
bool wideDashboard(double rowWidth, bool previous);

struct DesktopInput {
  double rowWidth = 0;
  double windowHeight = 0, topInset = 0;
  int previousColumns = 1;
  std::optional<double> heroHeight;  // measured
};
struct RailCard {
  const char* sheet;
  double height;  // 0: its natural height
  int column;
};
struct DesktopLayout {
  int columns = 1;
  double railWidth = 0;
  double heroWidth = 0;     // S
  double contentWidth = 0;  // A
  double heroHeight = 0;
  bool tunerRow = false;
  double allowance = 0;
  double dial = 0;
  double iconScale = 0;
  double wheelWidth = 0;
  double recordButton = 44, recordRight = 0, recordTop = 0;
  double columnHeight = 0;  // with two columns
  RailCard cards[4];
};
DesktopLayout desktopLayout(const DesktopInput& in);

// ---- Landscape
inline constexpr double LAND_REF_W = 873;
inline constexpr double LAND_REF_H = 421;
inline constexpr double LAND_TUNER_BAND = 56;
inline constexpr double LAND_DOCK_H = 58;
inline constexpr double LAND_CHROME_PAD = 44;
inline constexpr double LAND_DIAL_MIN = 140;
inline constexpr double LAND_DIAL_MAX = 240;
inline constexpr double LAND_DIAL_GROUP = 92;
inline constexpr double LAND_WING_MIN = 168;
inline constexpr double LAND_WING_MAX = 210;
inline constexpr double LAND_BAND_SIDE = 84;
inline constexpr double SHEET_V_PAD = 52;
inline constexpr double SHEET_FIT_FLOOR = 0.6;

// sqrt(w / 873 × h / 421) within 0.62..1.2.
double landScale(double w, double h);

struct Box {
  double cx = 0, cy = 0, w = 0, h = 0;
  double left() const { return cx - w / 2; }
  double top() const { return cy - h / 2; }
};
struct LandscapeHome {
  double width = 0, height = 0, scale = 0;  // F
  Box topBand, beatRow, bpmRow, tapPill, dial, modeSlider, panel, navPill, keysHandle;
  double stepButton = 0, stepGap = 0, stepIcon = 0;
  double wheelWidth = 0, numeral = 0;
  double panelScale = 0;
  double navPillHeight = 0;  // the dock's own proportions inside its box
};
// The canvas the home passes: the content width − 32 by the window height − both insets − the band − 12.
double landscapeCanvasWidth(double contentWidth);
double landscapeCanvasHeight(const HomeWindow& window);
LandscapeHome landscapeHome(double w, double h);

double consoleDial(double availH, double contentW);
double consoleWing(double contentW, double dial);
struct LandscapeConsole {
  double availH = 0, dial = 0, wing = 0, numeral = 0;
};
LandscapeConsole landscapeConsole(double width, double height, bool topBand, bool dock);

// The console as the studio's metronome panel: 16 of padding above and below, the top band and a gap of 8
// over the columns. The band shows only where the dial keeps its least size and 16 beside it.
inline constexpr double PANEL_CONSOLE_PAD = 16;
inline constexpr double PANEL_CONSOLE_BAND_GAP = 8;
inline constexpr double PANEL_CONSOLE_W = 1136;  // until the panel is measured
inline constexpr double PANEL_CONSOLE_H = 390;
bool panelConsoleTopBand(double panelHeight);
// The sheet card over the panel: min(max(width − 48, 320), 720) wide, at most max(240, height − 16) high.
double panelSheetWidth(double panelWidth);
double panelSheetMaxHeight(double panelHeight);

struct SheetFit {
  double scale = 1;
  bool scrolls = false;
  double frameHeight = 0;  // the body's frame: content × scale rounded up, or the available height when it scrolls
};
SheetFit consoleSheetFit(double contentH, double availH);
// The card's width and height limits in landscape: min(content width, 720) by the window height − 24.
inline double consoleSheetWidth(double contentWidth) { return contentWidth < 720 ? contentWidth : 720; }

}  // namespace tq::home
