#pragma once
// The drum kit picture: its drawing as paths in a 388 × 256 box whose top-left corner is the
// point (46, 62) of the drawing's own coordinates, the palettes it is drawn in, the constants that
// let a host centre its ink in an icon box, and the timing of the hits a groove's beat makes.
// Pure; any thread. The painted item (DrumKitItem) only draws what this gives it.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "rhythm/metronome_config.h"

namespace tq::metronome {

inline constexpr double KIT_BOX_X = 46;
inline constexpr double KIT_BOX_Y = 62;
inline constexpr double KIT_BOX_W = 388;
inline constexpr double KIT_BOX_H = 256;
inline constexpr double KIT_FLOOR_Y = 302;
inline constexpr double KIT_ASPECT = KIT_BOX_W / KIT_BOX_H;
inline constexpr double KIT_INK_TOP = 86.05;
inline constexpr double KIT_INK_BOTTOM = 304.2;
inline constexpr double KIT_INK_FRAC = (KIT_INK_BOTTOM - KIT_INK_TOP) / KIT_BOX_H;
inline constexpr double KIT_INK_OFFSET_FRAC =
    ((KIT_INK_TOP + KIT_INK_BOTTOM) / 2 - KIT_BOX_Y - KIT_BOX_H / 2) / KIT_BOX_H;
inline constexpr double KIT_MIN_STROKE_PT = 0.66;
inline constexpr double KIT_ICON_OFF_OPACITY = 1;
double kitStrokeScaleFor(double width);

enum class KitRole {
  bg,
  hw,
  shell,
  head,
  hoop,
  hoop2,
  lug,
  rod,
  lath,
  cym,
  fel,
  vent,
  floorline,
  shadow,
  flashFill
};
inline constexpr int KIT_ROLE_COUNT = 15;
std::string_view kitRoleName(KitRole role);

struct KitColor {
  int r = 0, g = 0, b = 0;
  double a = 1;
  bool operator==(const KitColor&) const = default;
};
using KitInk = std::array<KitColor, KIT_ROLE_COUNT>;
enum class KitPalette { kit, iconOff, iconOn };
const KitInk& kitInk(KitPalette palette);
inline KitColor inkOf(const KitInk& ink, KitRole role) {
  return ink[static_cast<int>(role)];
}

enum class KitPiece { none, kick, snare, tom1, tom2, floor, hihat, ride, crash };
bool isCymbal(KitPiece piece);

struct KitShape {
  QPainterPath path;
  std::optional<KitRole> fill;
  std::optional<KitRole> stroke;
  double width = 0;  // drawing units, before the stroke scale
  KitPiece piece = KitPiece::none;
  bool hihatTop = false;  // moves with the hi-hat's top cymbal
};
struct KitPieceFrame {
  KitPiece piece = KitPiece::none;
  QPointF pivot;       // what it turns or pulses about
  QPainterPath flash;  // the head (drums) or body (cymbals) the flash covers
  double tiltDeg = 0;
};
struct KitDrawing {
  std::vector<KitShape> shapes;  // back to front
  std::vector<KitPieceFrame> pieces;
};
// At a stroke scale of 2 or more the rods, lugs, felts and small hardware are left out.
const KitDrawing& kitDrawing(bool fineDetails);
// The extent of everything the default palette inks, in drawing coordinates.
QRectF kitInkBox(const KitDrawing& drawing);

// ---- Hits
// The beat's length as the engine plays it: the event's tempo (at least 20) times the practice
// percentage, a quarter scaled to the denominator.
double kitBeatLengthMs(double eventBpm, double tempoPercent, int denominator);
double kitStepDelayMs(int step, int steps, double beatMs, double swing, bool swingEighth);
struct KitBeat {
  double bpm = 0;
  long long barIndex = 0;
  int beatInBar = 0;
  bool isSubdivision = false;
  bool isCountIn = false;
};
struct KitHit {
  KitPiece piece = KitPiece::none;
  double delayMs = 0;
  double velocity = 0;
  bool operator==(const KitHit&) const = default;
};
std::vector<KitHit> kitHitsForBeat(const rhythm::MetronomeConfig& record, const KitBeat& beat);

// ---- Strikes
double kitFlashStart(double velocity);
double kitFlashMs(KitPiece piece);
struct KitKeyframe {
  double value = 0;
  double ms = 0;
  enum Ease { outQuad, inOutQuad } ease = outQuad;
};
// Rotation in degrees for the cymbals; scale for the drums.
std::vector<KitKeyframe> kitMotion(KitPiece piece, double velocity);

// ---- The play/stop button on the bass drum's head
struct KitButton {
  QPointF centre;
  double diameter = 0;
  double hitSlop = 12;
};
KitButton kitButton(double width);

}  // namespace tq::metronome
