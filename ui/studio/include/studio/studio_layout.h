#pragma once
// How the studio arranges itself in a window: the window mode (wide, strip, panel, compact, phone,
// phone landscape, short) and the heights of its tab bar, wave zone, waveform and lanes, from the
// layout snapshot, the desktop layout's panel and what has been measured so far. Pure; any thread.

#include <QString>
#include <QVariantMap>
#include <optional>

namespace tq::studio {

inline constexpr int STUDIO_LANDSCAPE_MAX_H = 520;  // a phone window lower than this is landscape
inline constexpr int STUDIO_SHORT_MAX_H = 800;      // a portrait phone window lower than this is short
inline constexpr int SQ_NARROW_MAX_W = 389;
inline constexpr double STUDIO_DIVIDER_ZONE_H = 20;

struct StudioWindow {
  bool desktopMode = false;  // the layout mode is the desktop one
  bool strip = false;        // a wide window lower than the strip threshold
  bool desktopHost = false;  // the program runs on the desktop host
  QString panel;             // the desktop layout's studio panel; empty: none
  double width = 0, height = 0;
};

struct StudioModes {
  bool wide = false, strip = false, panel = false, compact = false;
  bool phone = false, landscape = false, shortWindow = false;
  bool operator==(const StudioModes&) const = default;
};
StudioModes studioModes(const StudioWindow& w);

// What the heights depend on besides the modes. Measured sizes are none until laid out once.
struct StudioHeightsInput {
  StudioModes modes;
  double windowH = 0;
  double hairline = 1;
  bool tabBarShown = false, takeLane = false, markers = false, backingShown = false;
  std::optional<double> deskColumnH, waveformArea, laneArea;
  std::optional<double> dragH, savedWaveH;  // the divider's live height, the stored one
};

struct StudioHeights {
  double tabBar = 0;
  double band = 0;        // under the waveform: ruler, markers, timecode, scrollbar and tempo rows
  double minWaveZone = 0;
  std::optional<double> maxWaveZone, waveZone;  // panel mode and strip windows only
  double waveform = 0;
  double laneH = 0;
  double twoLaneBox = 0;  // the least height of the two-lane view on a phone
  bool operator==(const StudioHeights&) const = default;
};
StudioHeights studioHeights(const StudioHeightsInput& in);

// The phone transport's square buttons: narrow windows get smaller ones.
struct SquareTransport {
  double button = 0, play = 0, gap = 0;
  bool operator==(const SquareTransport&) const = default;
};
SquareTransport squareTransport(double windowW);

// Both in one map for the screen: the window's fields in, the modes and heights out.
QVariantMap studioLayoutMap(const QVariantMap& in);

}  // namespace tq::studio
