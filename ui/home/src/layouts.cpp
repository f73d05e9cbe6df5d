/*
 * Turns window measurements into sizes and positions for the home screen, as plain arithmetic with
 * no state kept between calls. chooseHomeLayout picks one of four layouts, and a function per
 * layout fills a struct from top to bottom, with later fields built on earlier ones, so the order
 * of the lines matters. Many sizes are a share of the width or height held between a floor and a
 * cap. Where a previous value is taken, the caller has to store it.
 */
#include "home/layouts.h"

#include <algorithm>
#include <cmath>

namespace tq::home {

namespace {
// Rounds halves upwards, also below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would
// give -3.
double px(double v) { return std::floor(v + 0.5); }
}  // namespace

// The order is the precedence: a landscape window in desktop mode still gets the desktop layout.
HomeLayout chooseHomeLayout(bool desktopMode, bool landscape, bool squareWindow) {
  if (desktopMode) return HomeLayout::desktop;
  if (landscape) return HomeLayout::landscape;
  if (squareWindow) return HomeLayout::square;
  return HomeLayout::tall;
}

const char* homeLayoutName(HomeLayout layout) {
  switch (layout) {
    case HomeLayout::desktop: return "desktop";
    case HomeLayout::landscape: return "landscape";
    case HomeLayout::square: return "square";
    case HomeLayout::tall: return "tall";
  }
  return "tall";
}

// planDone counts only together with planRuns, so a session alone keeps the normal band even when
// planDone is set.
double practiceBandHeight(bool sessionRuns, bool planRuns, bool planDone) {
  if (!sessionRuns && !planRuns) return 0;
  return planRuns && planDone ? PRACTICE_BAND_TALL_H : PRACTICE_BAND_H;
}

double HomeWindow::contentWidth() const { return containerWidth ? *containerWidth : width - sidebarWidth; }

// The container can only lower the height, while in contentWidth it replaces the width outright.
// Insets larger than the window give 0, not a negative height.
double HomeWindow::availableHeight() const {
  double h = height - topInset - bandHeight;
  if (containerHeight && *containerHeight < h) h = *containerHeight;
  return std::max(0.0, h);
}

bool tunerRowShown(HomeLayout layout, const HomeWindow& window) {
  switch (layout) {
    case HomeLayout::landscape: return false;
    case HomeLayout::square: return window.height >= 560;
    case HomeLayout::desktop: return window.height >= 760;
    case HomeLayout::tall: return window.height >= (window.phoneWindow ? 800 : 760);
  }
  return false;
}

TallLayout tallLayout(const TallInput& in) {
  TallLayout t;
  const double avail = in.window.availableHeight();
  const double W = std::max(300.0, in.window.contentWidth() - 32);
  t.shortWindow = avail < HOME_SHORT_BELOW_PX;
  const double s = t.shortWindow ? 1 : 0;
  t.rowWidth = px(W);
  const double numeral = 84 - 12 * s;
  const double record = 54 - 6 * s;
  const double dockW = t.shortWindow ? std::min(W, 335.0) : W;
  t.dockScale = dockW / 390;
  t.chipScale = std::min(1.0, W / 374) * (1 - 0.1 * s);
  const double margin = 20 - 8 * s;
  const double keysWanted = 72 - 28 * s;
  const double dockH = in.window.sidebarShown() ? record : 82 * t.dockScale;
  t.allowance = 146 + dockH + 48 * t.chipScale + 1.16 * numeral + margin;
  // 150 is the dial's floor below, so keysRoom is what the allowance and the smallest dial leave
  // over. With a content width of 390, 700 available, no sidebar and a window not counted as
  // short, W is 358, allowance about 384.7 and keysRoom about 165.3.
  t.keysRoom = avail - t.allowance - 150;

  double bottom = 0;
  // From 64 up the keys fit, as 64 - 28 is exactly the 36 floor of keysHeight. From 34 to 64 there
  // is room for the handle alone, and below 34 for neither.
  if (t.keysRoom < 34) {
    t.strip = KeysStrip::none;
    t.keysFold = true;
  } else if (t.keysRoom < 64 || in.keysMustFold || in.userFolded) {
    t.strip = KeysStrip::handle;
    // Stays false when only userFolded asked for the handle, which tells the user's fold from a
    // forced one.
    t.keysFold = t.keysRoom < 64 || in.keysMustFold;
    bottom = HOME_KEYS_HANDLE_H;
  } else {
    t.strip = KeysStrip::keys;
    t.keysHeight = px(std::max(36.0, std::min(keysWanted, t.keysRoom - 28)));
    bottom = t.keysHeight + HOME_KEYS_CHROME_H;
  }
  // Recording replaces the strip and its height, but keysFold and keysHeight keep what the
  // branches above chose.
  if (in.recording) {
    t.strip = KeysStrip::recording;
    bottom = HOME_RECORDING_STRIP_H;
  }
  t.bottomStrip = bottom;
  t.dial = px(std::max(150.0, std::min({7.0 / 11 * W, avail - t.allowance - bottom, std::floor(W)})));
  t.numeral = numeral;
  t.recordButton = record;
  t.dockWidth = px(dockW);
  t.dockHeight = px(82 * t.dockScale);
  t.dockMargin = margin;
  t.wheelWidth = px(W - 148);
  t.tapPillBottomAboveDial = px(0.045 * t.dial);
  // The gap starts to grow once the dial passes 187.5; a dial of 228 gives 10.48, rounded to 10.
  t.chipRowGap = px(std::max(4.0, 0.16 * t.dial - 26));
  return t;
}

// Rows sit at fixed fractions of the canvas height H. A passed canvasHeight replaces the estimate
// made from the window, and either one is raised to at least 240.
SquareLayout squareLayout(const SquareInput& in, std::optional<double> canvasHeight) {
  SquareLayout q;
  const HomeWindow& w = in.window;
  const double avail = w.availableHeight();
  const double Cw = std::max(320.0, w.contentWidth());
  // 78% of the shorter side, held between 440 and 560: a 720 by 720 window without sidebar or
  // inset gives 561.6, capped to 560, and so an inner width of 528.
  const double E = std::max(440.0, std::min(560.0, 0.78 * std::min(w.width - w.sidebarWidth, w.height - w.topInset)));
  const double I = std::min(Cw - 32, E - 32);
  q.canvasWidth = px(Cw);
  q.inner = px(I);
  q.scale = std::min(1.0, I / 374);
  q.keysStrip = in.recording ? HOME_RECORDING_STRIP_H : px(std::max(72.0, 0.1294 * avail));
  const bool shortWindow = avail < HOME_SHORT_BELOW_PX;
  const double tallRecord = shortWindow ? 48 : 54;
  q.navReserve = w.sidebarShown() ? tallRecord : px(std::max(56.0, 0.1119 * avail));
  const double basis = avail - q.navReserve - q.keysStrip - 20 - (in.tunerRow ? 64 : 0);
  const double H = std::max(240.0, canvasHeight ? *canvasHeight : basis);
  q.canvasHeight = px(H);
  q.numeral = shortWindow ? 72 : 84;
  const double rowW = std::min(214.0 / 374 * Cw, I);
  q.bpmRow = {px(0.1126 * H), px(rowW), px(1.16 * q.numeral)};
  q.wheelWidth = px(rowW - 148);
  q.beatRow = {px(0.2736 * H), px(82.5 / 374 * Cw), 32};
  // The third limit keeps the dial off the beat row: at H = 500 their positions lie 120.1 apart,
  // less 24 leaves 96.1, and twice that over 0.84 allows 228.8.
  const double dial = std::max(150.0, std::min({105.0 / 374 * Cw, 0.52 * H, 2 * ((0.5138 - 0.2736) * H - 24) / 0.84, 300.0}));
  q.dial = {px(0.5138 * H), px(dial), px(dial)};
  q.tapPill = {px(0.7782 * H), px(66 * q.scale), px(28 * q.scale)};
  q.chipRow = {px(0.8885 * H), px(374 * q.scale), px(44 * q.scale)};
  q.navPillWidth = px(std::min(223.0 / 374 * Cw, Cw - 32));
  q.navPillHeight = px(q.navPillWidth * 82 / 390);
  q.recordButton = w.sidebarShown() ? tallRecord : px(0.62 * q.navReserve);
  return q;
}

// From 928 up to 968 the previous count stands, so a width wavering around one threshold doesn't
// flip the columns. At 950 two columns stay two, and any other previous value gives one.
int railColumns(double rowWidth, int previous) {
  if (rowWidth >= 968) return 2;
  if (rowWidth < 928) return 1;
  return previous == 2 ? 2 : 1;
}

// Holds its previous answer in the same way as railColumns, here from 1000 up to 1100.
bool wideDashboard(double rowWidth, bool previous) {
  if (rowWidth >= 1100) return true;
  if (rowWidth < 1000) return false;
  return previous;
}

DesktopLayout desktopLayout(const DesktopInput& in) {
  DesktopLayout d;
  d.columns = railColumns(in.rowWidth, in.previousColumns);
  d.railWidth = PAD_RAIL_W * d.columns + PAD_RAIL_GAP * (d.columns - 1);
  const double S = std::max(280.0, in.rowWidth - 24 - d.railWidth - 12);
  const double A = std::max(280.0, std::min(S, PAD_COL_MAX));
  d.heroWidth = px(S);
  d.contentWidth = px(A);
  d.heroHeight = px(in.heroHeight ? *in.heroHeight : std::max(400.0, in.windowHeight - in.topInset - 60));
  d.tunerRow = in.windowHeight >= 760;
  d.allowance = 335 + (d.tunerRow ? 68 : 0);
  const double dial = std::max(168.0, std::min({PAD_DIAL_MAX, d.heroHeight - d.allowance, A - 6, S - 64}));
  d.dial = px(dial);
  d.iconScale = std::min(PAD_SCALE_IPAD, ((S - d.dial) / 2 + 10.5) / 76);
  d.wheelWidth = px(std::max(120.0, A - 140 - 96));
  d.recordRight = px((S - A) / 2);
  d.recordTop = d.tunerRow ? 74 : 10;
  if (d.columns == 2) {
    const double h = std::max(320.0, d.heroHeight);
    d.columnHeight = h;
    // The second card of a column takes what the first card and the gap leave, so before rounding
    // the three add up to h.
    d.cards[0] = {"subdivision", px(0.47 * h), 0};
    d.cards[1] = {"drums", px(h - 0.47 * h - PAD_RAIL_GAP), 0};
    d.cards[2] = {"accelerator", px(0.5 * h), 1};
    d.cards[3] = {"timer", px(h - 0.5 * h - PAD_RAIL_GAP), 1};
  } else {
    // With one column the heights are 0 and timer comes before accelerator, so find a card by its
    // name and not by its index.
    d.cards[0] = {"subdivision", 0, 0};
    d.cards[1] = {"drums", 0, 0};
    d.cards[2] = {"timer", 0, 0};
    d.cards[3] = {"accelerator", 0, 0};
  }
  return d;
}

double landScale(double w, double h) {
  // Written as !(w > 0) so that NaN also lands on the smallest scale.
  if (!(w > 0) || !(h > 0)) return 0.62;
  // The root of the product of both ratios: twice the reference width at half the reference height
  // gives 1.
  return std::clamp(std::sqrt(w / LAND_REF_W * h / LAND_REF_H), 0.62, 1.2);
}

double landscapeCanvasWidth(double contentWidth) { return std::max(0.0, contentWidth - 32); }

double landscapeCanvasHeight(const HomeWindow& window) {
  return std::max(0.0, window.height - window.topInset - window.bottomInset - window.bandHeight - 12);
}

LandscapeHome landscapeHome(double w, double h) {
  LandscapeHome l;
  l.width = w;
  l.height = h;
  const double F = landScale(w, h);
  l.scale = F;
  const double kx = w / LAND_REF_W, ky = h / LAND_REF_H;
  // Scales the position only; bw and bh must come in already scaled.
  auto at = [&](double x, double y, double bw, double bh) { return Box{x * kx, y * ky, bw, bh}; };
  l.topBand = Box{w / 2, 70 * ky, w - 2 * 26 * kx, 60 * ky};
  l.beatRow = at(188, 143, 165 * kx, 36 * ky);
  l.bpmRow = at(188, 234, 250 * kx, 100 * ky);
  l.stepButton = 36 * kx;
  l.stepGap = 12 * kx;
  l.stepIcon = 22 * F;
  // The wheel gets what two buttons and two gaps leave: at kx = 1 that is 250 - 72 - 24 = 154.
  l.wheelWidth = std::max(60.0, 250 * kx - 2 * l.stepButton - 2 * l.stepGap);
  l.numeral = std::max(28.0, std::min(76 * F, 0.494 * l.wheelWidth));
  l.tapPill = at(188, 346, 110 * kx, std::min(50 * ky, 44 * F));
  const double dial =
      std::clamp(std::min({std::max(190 * kx, 0.45 * std::min(w, h)), 0.24 * w, 0.52 * h}), LAND_DIAL_MIN, LAND_DIAL_MAX);
  l.dial = Box{w / 2, 218 * ky, dial, dial};
  l.modeSlider = at(683, 143, 235 * kx, std::min(52 * ky, 52 * F));
  l.panelScale = 236 * kx / 220;
  l.panel = at(683, 234, 220 * l.panelScale, 92 * l.panelScale);
  l.navPill = Box{w / 2, 346 * ky, 336 * kx, std::min(74 * ky, 74 * F)};
  l.navPillHeight = l.navPill.w * 82 / 390;
  l.keysHandle = at(685, 346, l.tapPill.w, l.tapPill.h);
  return l;
}

double consoleDial(double availH, double contentW) {
  return std::max(LAND_DIAL_MIN, std::min({LAND_DIAL_MAX, availH, contentW - 336 - LAND_DIAL_GROUP - 32}));
}

double consoleWing(double contentW, double dial) {
  return std::min(LAND_WING_MAX, std::max(LAND_WING_MIN, std::floor((contentW - 64 - (dial + LAND_DIAL_GROUP)) / 2)));
}

LandscapeConsole landscapeConsole(double width, double height, bool topBand, bool dock) {
  LandscapeConsole c;
  // Can go negative in a low window, and consoleDial then falls back to LAND_DIAL_MIN. Keep the
  // order: the dial needs availH and the wing needs the dial.
  c.availH = height - (topBand ? LAND_TUNER_BAND : 0) - (dock ? LAND_DOCK_H : 0) - LAND_CHROME_PAD;
  c.dial = consoleDial(c.availH, width);
  c.wing = consoleWing(width, c.dial);
  c.numeral = std::max(52.0, std::min(0.36 * c.dial, 78.0));
  return c;
}

bool panelConsoleTopBand(double panelHeight) {
  return panelHeight - 2 * PANEL_CONSOLE_PAD - LAND_TUNER_BAND - PANEL_CONSOLE_BAND_GAP >= LAND_DIAL_MIN + 16;
}

double panelSheetWidth(double panelWidth) { return std::min(std::max(panelWidth - 48, 320.0), 720.0); }

double panelSheetMaxHeight(double panelHeight) { return std::max(240.0, panelHeight - 16); }

SheetFit consoleSheetFit(double contentH, double availH) {
  SheetFit f;
  if (!(contentH > 0) || !(availH > 0) || contentH <= availH) {
    f.frameHeight = std::max(0.0, contentH);
    return f;
  }
  // Cutting to three decimals rounds the scale down, so the content can't outgrow availH. With a
  // lower SHEET_FIT_FLOOR, 480 in 450 gives 0.9375, cut to 0.937, which is 449.76 high and framed
  // at 450.
  const double k = std::max(SHEET_FIT_FLOOR, std::trunc(availH / contentH * 1000) / 1000);
  // Reached when the floor raised the scale past what fits; scale then keeps its default and the
  // sheet scrolls at full size.
  if (contentH * k > availH + 0.5) {
    f.scrolls = true;
    f.frameHeight = availH;
    return f;
  }
  f.scale = k;
  f.frameHeight = std::ceil(contentH * k);
  return f;
}

}  // namespace tq::home
