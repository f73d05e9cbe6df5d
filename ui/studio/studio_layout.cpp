/*
 * Decides which layout modes a studio window is in and derives the heights of its tab bar, band,
 * waveform and lanes from them. studioLayoutMap is the way in from loosely typed data: it fills a
 * StudioWindow, settles the modes, passes them with the measured areas to studioHeights, and
 * flattens the results into one map. The modes must be settled first, because nearly all the
 * height rules branch on them. Nothing is kept between calls, and a measurement that is absent is
 * replaced by a fixed fallback or by a height worked out earlier.
 */
#include "studio/studio_layout.h"

#include <algorithm>
#include <cmath>

#include "studio/studio_panels.h"

namespace tq::studio {

namespace {

constexpr double kLayoutRulerH = 20, kLayoutLaneGap = 6;
constexpr double kBandRulerH = 18;  // the time ruler over a single waveform
constexpr double kLayoutWaveMin = 56;
constexpr double kLayoutPhoneLaneArea = kLayoutRulerH + kLayoutLaneGap + 176;
constexpr double kLayoutCompactLaneArea = 192;
constexpr double kLaneAreaExtra = 16 + 12;

// Zero, negative, non-finite and non-numeric values all count as "not measured", so an item that
// has no size yet leads to the fallback and not to a collapsed layout.
std::optional<double> positiveOf(const QVariant& v) {
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!v.isValid() || v.isNull() || !ok || !std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}

// An absent height stays in the map as a null value, so its key can still be looked up.
QVariant orNull(const std::optional<double>& v) { return v ? QVariant(*v) : QVariant::fromValue(nullptr); }

}  // namespace

// Each mode builds on those set above it, so the order of the lines matters. A strip is wide by
// definition and shuts out the panel; landscape and shortWindow exist just for phones and exclude
// each other.
StudioModes studioModes(const StudioWindow& w) {
  StudioModes m;
  m.strip = w.strip;
  m.wide = w.desktopMode || w.strip;
  m.panel = w.desktopHost && m.wide && !m.strip && !w.panel.isEmpty();
  m.compact = m.strip || m.panel;
  m.phone = !m.wide;
  m.landscape = m.phone && w.height < STUDIO_LANDSCAPE_MAX_H;
  m.shortWindow = m.phone && !m.landscape && w.height < STUDIO_SHORT_MAX_H;
  return m;
}

StudioHeights studioHeights(const StudioHeightsInput& in) {
  const StudioModes& m = in.modes;
  StudioHeights h;
  h.tabBar = in.tabBarShown ? 32 + in.hairline + (m.strip ? 4 : 8) : 0;
  // Without a take lane the band carries its own ruler: 18 + 26 = 44, or 68 with markers. With a
  // take lane it is 26 and markers add nothing.
  h.band = in.takeLane ? 26 : kBandRulerH + 26 + (in.markers ? 24 : 0);
  if (m.panel && in.backingShown) h.band += 36;
  // In a panel with a take lane, a shown backing and a hairline of 1, the band is 26 + 36 = 62 and
  // the minimum 62 + 2 + 102 = 166.
  h.minWaveZone = h.band + (m.panel ? 2 * in.hairline : 0) + (in.takeLane ? 20 + 6 + 48 + 16 + 12 : kLayoutWaveMin);

  if (m.panel) {
    double largest = std::max(kLayoutWaveMin, in.windowH / 2);
    if (in.deskColumnH)
      largest = std::min(largest, *in.deskColumnH - h.tabBar - STUDIO_DIVIDER_ZONE_H - STUDIO_PANEL_BAR_H - STUDIO_PANEL_MIN_H);
    // The minimum wins over a column that is too short. This also keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    largest = std::max(largest, h.minWaveZone);
    h.maxWaveZone = largest;
    // A drag in progress outranks the saved height, which outranks the minimum.
    const double wanted = in.dragH ? *in.dragH : in.savedWaveH ? *in.savedWaveH : h.minWaveZone;
    h.waveZone = std::clamp(wanted, h.minWaveZone, largest);
  } else if (m.strip && in.deskColumnH) {
    h.waveZone = std::max(*in.deskColumnH - h.tabBar, h.minWaveZone);
  }

  if (m.compact) {
    if (h.waveZone) h.waveform = std::max(kLayoutWaveMin, *h.waveZone - h.band);
    else h.waveform = in.waveformArea ? std::max(kLayoutWaveMin, *in.waveformArea) : 96;
  } else if (m.wide) {
    // A window 800 high gives 192; one of 500 is lifted from 120 to 140, and one of 1200 is cut
    // from 288 to 280.
    h.waveform = std::clamp(in.windowH * 0.24, 140.0, 280.0);
  } else {
    h.waveform = std::max(in.waveformArea ? *in.waveformArea * 0.8 : 140, m.shortWindow || m.landscape ? 72.0 : 96.0);
  }

  // The lane area holds the ruler, the gap and both lanes; in a sized wave zone it is what the band,
  // the lanes' scroll band and their padding leave.
  std::optional<double> laneArea = in.laneArea;
  // A measured lane area is preferred. Otherwise the 166 zone above leaves 166 - 62 - 28 = 76, and
  // each lane gets (76 - 26) / 2 = 25, just over the floor of 24.
  if (!laneArea && m.compact && h.waveZone) laneArea = *h.waveZone - h.band - kLaneAreaExtra;
  const auto halfLanes = [&](double fallback) { return ((laneArea ? *laneArea : fallback) - kLayoutRulerH - kLayoutLaneGap) / 2; };
  if (m.compact) h.laneH = std::max(24.0, halfLanes(kLayoutCompactLaneArea));
  else if (m.wide) h.laneH = 96;
  else h.laneH = std::max(m.landscape ? 44.0 : 72.0, halfLanes(kLayoutPhoneLaneArea));
  // For wide lanes of 96 this is 20 + 6 + 192 + 26 + 10 + 16 = 270.
  h.twoLaneBox = kLayoutRulerH + kLayoutLaneGap + 2 * h.laneH + 26 + 10 + 2 * (m.landscape ? 4 : 8);
  return h;
}

SquareTransport squareTransport(double windowW) {
  if (windowW <= SQ_NARROW_MAX_W) return {31, 35, 6};
  return {34, 38, 7};
}

QVariantMap studioLayoutMap(const QVariantMap& in) {
  StudioWindow w;
  w.desktopMode = in.value("desktopMode").toBool();
  w.strip = in.value("strip").toBool();
  w.desktopHost = in.value("desktopHost").toBool();
  w.panel = in.value("panel").toString();
  w.width = in.value("width").toDouble();
  w.height = in.value("height").toDouble();
  StudioHeightsInput hi;
  hi.modes = studioModes(w);
  hi.windowH = w.height;
  // A missing hairline means 1, while a given 0 is kept; the optional sizes below treat 0 as
  // missing.
  hi.hairline = in.contains("hairline") ? in.value("hairline").toDouble() : 1;
  hi.tabBarShown = in.value("tabBar").toBool();
  hi.takeLane = in.value("takeLane").toBool();
  hi.markers = in.value("markers").toBool();
  hi.backingShown = in.value("backing").toBool();
  hi.deskColumnH = positiveOf(in.value("deskColumnH"));
  hi.waveformArea = positiveOf(in.value("waveformArea"));
  hi.laneArea = positiveOf(in.value("laneArea"));
  hi.dragH = positiveOf(in.value("dragH"));
  hi.savedWaveH = positiveOf(in.value("savedWaveH"));
  const StudioHeights h = studioHeights(hi);
  const SquareTransport sq = squareTransport(w.width);
  const StudioModes& m = hi.modes;
  return {{"wide", m.wide},
          {"strip", m.strip},
          {"panel", m.panel},
          {"compact", m.compact},
          {"phone", m.phone},
          {"landscape", m.landscape},
          {"short", m.shortWindow},
          {"tabBarH", h.tabBar},
          {"bandH", h.band},
          {"minWaveZone", h.minWaveZone},
          {"maxWaveZone", orNull(h.maxWaveZone)},
          {"waveZone", orNull(h.waveZone)},
          {"waveformH", h.waveform},
          {"laneH", h.laneH},
          {"twoLaneBox", h.twoLaneBox},
          {"sqButton", sq.button},
          {"sqPlay", sq.play},
          {"sqGap", sq.gap}};
}

}  // namespace tq::studio
