/*
 * Builds a line drawing of a drum kit in fixed drawing units and works out what a groove beat
 * strikes and how a struck piece flashes and moves. The drawing is assembled once per detail level
 * by a builder that appends shapes back to front, plus one frame per instrument piece, and is then
 * shared read-only. Colours stay out of it: shapes carry roles, which a palette turns into ink.
 * The timing half is pure arithmetic: a beat and the groove pattern give hits with a delay and a
 * velocity, and that velocity scales the flash and the motion.
 */
#include "metronome/drum_kit.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tq::metronome {
namespace {

constexpr double OUTLINE = 1.5;
constexpr double STAND = 2.2;
constexpr double FINE = 1;

QPainterPath ellipse(double cx, double cy, double rx, double ry) {
  QPainterPath p;
  p.addEllipse(QPointF(cx, cy), rx, ry);
  return p;
}

QPainterPath line(double x1, double y1, double x2, double y2) {
  QPainterPath p;
  p.moveTo(x1, y1);
  p.lineTo(x2, y2);
  return p;
}

QPainterPath rect(double x, double y, double w, double h) {
  QPainterPath p;
  p.addRect(QRectF(x, y, w, h));
  return p;
}

// QTransform applies the last call to a point first, so the path is moved to the origin, turned,
// and moved back. With y pointing down, a positive angle turns clockwise: the ride's 7 lowers its
// right edge, the crash's -8 its left.
QPainterPath rotated(const QPainterPath& path, QPointF about, double deg) {
  if (deg == 0) return path;
  QTransform t;
  t.translate(about.x(), about.y());
  t.rotate(deg);
  t.translate(-about.x(), -about.y());
  return t.map(path);
}

// Collects shapes in call order. Parts filled with the `bg` role cover what was added before them,
// so moving a call changes which lines show through.
class Builder {
 public:
  explicit Builder(bool fine) : fine_(fine) {}
  void add(QPainterPath path, std::optional<KitRole> fill, std::optional<KitRole> stroke, double width,
           KitPiece piece = KitPiece::none, bool hihatTop = false) {
    drawing_.shapes.push_back({std::move(path), fill, stroke, width, piece, hihatTop});
  }
  void stroke(QPainterPath path, KitRole role, double width, KitPiece piece = KitPiece::none,
              bool top = false) {
    add(std::move(path), std::nullopt, role, width, piece, top);
  }

  // Draws the legs only; the caller draws the post and must end it at y 278, where the legs meet.
  // The third leg stops 3 units above the floor line and is thinner, which makes it look further
  // away.
  void tripod(double x) {
    stroke(line(x, 278, x - 22, KIT_FLOOR_Y), KitRole::hw, STAND);
    stroke(line(x, 278, x + 22, KIT_FLOOR_Y), KitRole::hw, STAND);
    stroke(line(x, 278, x + 4, KIT_FLOOR_Y - 3), KitRole::hw, STAND * 0.8);
    if (fine_) {
      add(ellipse(x - 22, KIT_FLOOR_Y - 1, 3, 1), KitRole::fel, std::nullopt, 0);
      add(ellipse(x + 22, KIT_FLOOR_Y - 1, 3, 1), KitRole::fel, std::nullopt, 0);
      add(rect(x - 2.5, 276, 5, 5), KitRole::rod, std::nullopt, 0);
    }
  }

  // A drum seen from a little above: shell, lower rim, head, inner ring, hoop; tilted about the
  // middle of its shell.
  void drum(KitPiece piece, double cx, double y, double rx, double ry, double depth, int lugs, double tilt) {
    // Every part turns about this one point, so the drum tilts as a rigid body. For tom1 it is
    // (213, 136 + 34 / 2) = (213, 153).
    const QPointF middle(cx, y + depth / 2);
    auto put = [&](QPainterPath p, std::optional<KitRole> fill, std::optional<KitRole> role, double width) {
      add(rotated(p, middle, tilt), fill, role, width, piece);
    };
    QPainterPath shell;
    shell.moveTo(cx - rx, y);
    shell.lineTo(cx - rx, y + depth);
    // Qt measures arc angles counter-clockwise from three o'clock, so 180 with a sweep of 180 runs
    // left to right through the bottom of the ellipse.
    shell.arcTo(QRectF(cx - rx, y + depth - ry, 2 * rx, 2 * ry), 180, 180);
    shell.lineTo(cx + rx, y);
    // The negative sweep goes back right to left, again through the bottom. The shell is thus the
    // band between the front halves of two ellipses, and the head's far half rises above it.
    shell.arcTo(QRectF(cx - rx, y - ry, 2 * rx, 2 * ry), 0, -180);
    shell.closeSubpath();
    put(shell, KitRole::bg, KitRole::shell, OUTLINE);
    // Left open so that only the front curve is stroked; it lies on the shell's bottom edge and
    // must follow the shell to stay visible.
    QPainterPath rim;
    rim.moveTo(cx - rx, y + depth);
    rim.arcTo(QRectF(cx - rx, y + depth - ry, 2 * rx, 2 * ry), 180, 180);
    put(rim, std::nullopt, KitRole::hoop2, OUTLINE);
    if (fine_) {
      for (int i = 0; i < lugs; ++i) {
        // Spaces the lugs evenly by angle over the front half, half a step in from each side. Five
        // lugs sit at 18, 54, 90, 126 and 162 degrees, so they crowd towards the edges as on a
        // round shell, and the sine lowers the middle ones.
        const double theta = std::numbers::pi * (i + 0.5) / lugs;
        const double x = cx - rx * std::cos(theta);
        const double yy = y + depth * 0.45 + ry * std::sin(theta) * 0.6;
        put(rect(x - 1.5, yy - 3.5, 3, 7), KitRole::lug, std::nullopt, 0);
      }
    }
    // Leaves a gap between head and hoop while keeping a very flat head at least 3 units in
    // half-height. Tom1, at 29 by 9, gets a head of 25.5 by 7.
    const double hx = rx - 3.5, hy = std::max(3.0, ry - 2);
    const QPainterPath head = ellipse(cx, y, hx, hy);
    put(head, KitRole::bg, KitRole::head, OUTLINE);
    put(ellipse(cx, y, 0.6 * hx, 0.6 * hy), std::nullopt, KitRole::lath, FINE);
    put(ellipse(cx, y, rx, ry), std::nullopt, KitRole::hoop, OUTLINE);
    // The frame holds the head already tilted, so its outline matches the drawn one; the tilt is
    // passed along as well.
    drawing_.pieces.push_back({piece, middle, rotated(head, middle, tilt), tilt});
  }

  // `pivot` only goes into the frame; the tilt of the drawn parts is about the cymbal's centre.
  void cymbal(KitPiece piece, double cx, double cy, double rx, double ry, double tilt, bool top = false,
              std::optional<QPointF> pivot = std::nullopt) {
    const QPointF centre(cx, cy);
    auto put = [&](QPainterPath p, std::optional<KitRole> fill, std::optional<KitRole> role, double width) {
      add(rotated(p, centre, tilt), fill, role, width, piece, top);
    };
    const QPainterPath body = ellipse(cx, cy, rx, ry);
    put(body, KitRole::bg, KitRole::cym, OUTLINE);
    put(ellipse(cx, cy, 0.68 * rx, 0.68 * ry), std::nullopt, KitRole::lath, FINE);
    put(ellipse(cx, cy, 0.4 * rx, 0.4 * ry), std::nullopt, KitRole::lath, FINE);
    put(ellipse(cx, cy - 0.35 * ry, 0.17 * rx, 0.6 * ry), KitRole::bg, KitRole::cym, OUTLINE);
    // The hi-hat is drawn as two cymbals, but only the top one records a frame, which keeps it to
    // one frame per piece.
    if (piece != KitPiece::hihat || top)
      drawing_.pieces.push_back({piece, pivot.value_or(centre), rotated(body, centre, tilt), tilt});
  }

  void frame(KitPieceFrame frame) { drawing_.pieces.push_back(std::move(frame)); }
  // Moves the drawing out, so this must be the last call on the builder.
  KitDrawing take() { return std::move(drawing_); }

 private:
  bool fine_;
  KitDrawing drawing_;
};

// Lays out the kit from back to front. Posts, legs and mounts run a little way into the drums they
// carry, and the drums added later hide those ends with their background fill.
KitDrawing buildKit(bool fine) {
  Builder b(fine);
  // Floor shadows and the floor.
  b.add(ellipse(248, KIT_FLOOR_Y, 72, 2.2), KitRole::shadow, std::nullopt, 0);
  b.add(ellipse(338, KIT_FLOOR_Y, 44, 2), KitRole::shadow, std::nullopt, 0);
  b.add(ellipse(158, KIT_FLOOR_Y, 30, 2), KitRole::shadow, std::nullopt, 0);
  b.add(ellipse(96, KIT_FLOOR_Y, 30, 2), KitRole::shadow, std::nullopt, 0);
  b.stroke(line(48, KIT_FLOOR_Y, 432, KIT_FLOOR_Y), KitRole::floorline, FINE);

  // Cymbal stands behind everything else.
  b.stroke(line(148, 100, 148, 278), KitRole::hw, STAND);
  b.tripod(148);
  b.stroke(line(360, 112, 360, 278), KitRole::hw, STAND);
  b.tripod(360);
  if (fine) {
    b.add(rect(146, 96, 4, 6), KitRole::fel, std::nullopt, 0);
    b.add(rect(358, 108, 4, 6), KitRole::fel, std::nullopt, 0);
    b.add(rect(145.5, 180, 5, 4), KitRole::rod, std::nullopt, 0);
    b.add(rect(357.5, 190, 5, 4), KitRole::rod, std::nullopt, 0);
  }
  b.cymbal(KitPiece::ride, 360, 110, 56, 11.5, 7);
  b.cymbal(KitPiece::crash, 148, 98, 48, 10, -8);

  // Hi-hat and snare stands.
  b.stroke(line(96, 176, 96, 278), KitRole::hw, STAND);
  b.tripod(96);
  b.stroke(line(158, 220, 158, 278), KitRole::hw, STAND);
  b.tripod(158);
  if (fine) {
    b.stroke(line(140, 222, 158, 232), KitRole::rod, FINE);
    b.stroke(line(176, 222, 158, 232), KitRole::rod, FINE);
  }

  // The bass drum from the front, on its spurs, with the toms' mount above it.
  b.stroke(line(200, 276, 188, KIT_FLOOR_Y), KitRole::hw, STAND);
  b.stroke(line(296, 276, 308, KIT_FLOOR_Y), KitRole::hw, STAND);
  // The post starts at y 168, just inside the bass drum's hoop, whose top is at 232 - 66 = 166, so
  // the hoop covers its foot.
  b.stroke(line(248, 168, 248, 152), KitRole::hw, STAND);
  b.stroke(line(248, 152, 222, 160), KitRole::hw, STAND);
  b.stroke(line(248, 152, 276, 158), KitRole::hw, STAND);
  if (fine) b.add(rect(244, 148, 8, 6), KitRole::rod, std::nullopt, 0);
  const QPointF kick(248, 232);
  b.add(ellipse(kick.x(), kick.y(), 66, 66), KitRole::bg, KitRole::hoop, OUTLINE, KitPiece::kick);
  b.add(ellipse(kick.x(), kick.y(), 56, 56), KitRole::bg, KitRole::head, OUTLINE, KitPiece::kick);
  b.add(ellipse(kick.x(), kick.y(), 45, 45), std::nullopt, KitRole::lath, FINE, KitPiece::kick);
  b.add(ellipse(kick.x() + 26, kick.y() + 24, 8, 8), std::nullopt, KitRole::vent, FINE, KitPiece::kick);
  if (fine) {
    for (int i = 0; i < 10; ++i) {
      // Ten marks 36 degrees apart, shifted by 18 so that one falls exactly at the top and one at
      // the bottom. They span radii 57 to 65, between the head's edge at 56 and the hoop at 66.
      const double a = 2 * std::numbers::pi * i / 10 + std::numbers::pi / 10;
      const double c = std::cos(a), s = std::sin(a);
      b.stroke(line(kick.x() + 57 * c, kick.y() + 57 * s, kick.x() + 65 * c, kick.y() + 65 * s), KitRole::rod,
               STAND * 0.9, KitPiece::kick);
    }
  }
  // The bass drum is not made by `drum`, so its frame is added by hand, with the head rather than
  // the hoop as outline, as for the other drums.
  b.frame({KitPiece::kick, kick, ellipse(kick.x(), kick.y(), 56, 56), 0});
  b.drum(KitPiece::tom1, 213, 136, 29, 9, 34, 5, -2.5);
  b.drum(KitPiece::tom2, 285, 134, 31, 9.5, 36, 5, 2.5);
  b.stroke(line(306, 244, 298, KIT_FLOOR_Y), KitRole::hw, STAND);
  b.stroke(line(370, 244, 380, KIT_FLOOR_Y), KitRole::hw, STAND);
  b.drum(KitPiece::floor, 338, 206, 38, 11, 50, 6, 0);
  b.drum(KitPiece::snare, 158, 198, 36, 9.5, 22, 6, 0);
  if (fine) b.add(rect(193, 204, 4, 9), KitRole::rod, std::nullopt, 0, KitPiece::snare);

  // Hi-hat: the bottom cymbal stays; the top one and its clutch turn about (96, 162).
  b.cymbal(KitPiece::hihat, 96, 171, 32, 7, 0);
  // Added between the two cymbals: the top one covers the rod from about y 155 down, leaving only
  // its upper end in view. The `true` marks it as part of the top half.
  b.stroke(line(96, 150, 96, 168), KitRole::rod, FINE * 1.4, KitPiece::hihat, true);
  b.cymbal(KitPiece::hihat, 96, 162, 32, 7, 0, true, QPointF(96, 162));
  if (fine) b.add(rect(93, 151, 6, 4), KitRole::fel, std::nullopt, 0, KitPiece::hihat, true);
  // Pedal.
  QPainterPath pedal;
  pedal.moveTo(92, 299);
  pedal.lineTo(118, 295);
  pedal.lineTo(119, 298);
  pedal.lineTo(93, KIT_FLOOR_Y);
  pedal.closeSubpath();
  b.add(pedal, KitRole::hw, std::nullopt, 0);
  return b.take();
}

}  // namespace

// Gives the factor that keeps a 0.9-unit stroke from falling below the minimum thickness when the
// kit is drawn `width` wide. It never thins a stroke, and a zero, negative or NaN width gives 1.
double kitStrokeScaleFor(double width) {
  if (!(width > 0)) return 1;
  return std::max(1.0, KIT_MIN_STROKE_PT / (width / KIT_BOX_W * 0.9));
}

std::string_view kitRoleName(KitRole role) {
  // Indexed by the enumerator's integer value, so the order here must follow `KitRole`; a new role
  // needs its name at the same position.
  static constexpr std::string_view names[KIT_ROLE_COUNT] = {
      "bg",   "hw",  "shell", "head", "hoop",      "hoop2",  "lug",      "rod",
      "lath", "cym", "fel",   "vent", "floorline", "shadow", "flashFill"};
  return names[static_cast<int>(role)];
}

// Entries are positional, in the same role order as the names above. The returned reference stays
// valid for the life of the program.
const KitInk& kitInk(KitPalette palette) {
  // Splits 0xRRGGBB into opaque colour parts: 0xE2A33C becomes 226, 163, 60, the same hue as the
  // translucent flash.
  auto hex = [](unsigned v) { return KitColor{int(v >> 16), int((v >> 8) & 0xff), int(v & 0xff), 1}; };
  const KitColor flash{226, 163, 60, 0.28};
  static const KitInk kit = {hex(0x0D0D10), hex(0x2E2E37),           hex(0x4A4A56), hex(0x55555F),
                             hex(0x7A7A88), hex(0x3E3E48),           hex(0x4A4A56), hex(0x383842),
                             hex(0x30303A), hex(0x757582),           hex(0x3E3E48), hex(0x3A3A44),
                             hex(0x1A1A20), KitColor{0, 0, 0, 0.28}, flash};
  static const KitInk off = {hex(0x8E8FA0), hex(0xE2E3EC), hex(0xF0F0F7), hex(0xC9CAD6),        hex(0xFFFFFF),
                             hex(0x5C5D6B), hex(0xE2E3EC), hex(0xE2E3EC), hex(0x5C5D6B),        hex(0xDCDDE7),
                             hex(0x5C5D6B), hex(0x5C5D6B), hex(0x5A5B68), KitColor{0, 0, 0, 0}, flash};
  static const KitInk on = {KitColor{8, 8, 11, 0.72},
                            hex(0xB9812F),
                            hex(0xE2A33C),
                            hex(0xBE8630),
                            hex(0xF4C87A),
                            hex(0x9C6F28),
                            hex(0xE2A33C),
                            hex(0xB9812F),
                            hex(0x9C6F28),
                            hex(0xEDB758),
                            hex(0xB9812F),
                            hex(0x9C6F28),
                            hex(0x6B4F1E),
                            KitColor{0, 0, 0, 0},
                            flash};
  // `kit` leaves the switch for the final return, so a value outside the enumerators also gets the
  // kit palette.
  switch (palette) {
    case KitPalette::iconOff:
      return off;
    case KitPalette::iconOn:
      return on;
    case KitPalette::kit:
      break;
  }
  return kit;
}

bool isCymbal(KitPiece piece) {
  return piece == KitPiece::hihat || piece == KitPiece::ride || piece == KitPiece::crash;
}

// The first call builds both versions, whichever is asked for; later calls only pick one. Callers
// share the same constant objects.
const KitDrawing& kitDrawing(bool fineDetails) {
  static const KitDrawing fine = buildKit(true);
  static const KitDrawing coarse = buildKit(false);
  return fineDetails ? fine : coarse;
}

// Measures path geometry only: half of an outline's width can lie outside the box. Whether a shape
// counts is decided by its alpha in the kit palette, where the floor shadows are visible and
// therefore included.
QRectF kitInkBox(const KitDrawing& drawing) {
  const KitInk& ink = kitInk(KitPalette::kit);
  QRectF box;
  for (const KitShape& s : drawing.shapes) {
    const bool inked = (s.fill && inkOf(ink, *s.fill).a > 0) || (s.stroke && inkOf(ink, *s.stroke).a > 0);
    if (inked) box = box.isNull() ? s.path.boundingRect() : box.united(s.path.boundingRect());
  }
  return box;
}

// The tempo counts quarter notes, so the denominator rescales the beat: 120 bpm at 100 percent
// gives 500 ms over 4 and 250 ms over 8. The floor of 20 applies before the percentage, so the
// effective tempo can be lower; the percentage must be above zero.
double kitBeatLengthMs(double eventBpm, double tempoPercent, int denominator) {
  const double bpm = std::max(20.0, eventBpm) * tempoPercent / 100;
  return 60000 / bpm * 4 / std::max(1, denominator);
}

// Delay of a step from the start of its beat. Swing moves the midpoint fraction `p` from 0.5 to
// 0.75 as it goes from 0 to 1; grids other than 2 or 4 steps stay straight.
double kitStepDelayMs(int step, int steps, double beatMs, double swing, bool swingEighth) {
  const double straight = beatMs * step / std::max(1, steps);
  if (swing <= 0.01) return straight;
  const double p = 0.5 + 0.25 * swing;
  if (steps == 2 && step == 1) return beatMs * p;
  // Eighth swing on a four-step grid shifts only the middle step: at swing 0.5 in a 500 ms beat it
  // moves from 250 to 312.5 ms.
  if (steps == 4 && swingEighth) return step == 2 ? beatMs * p : straight;
  // Sixteenth swing delays the second step of each half and keeps the half itself in place: at
  // swing 0.5 in a 500 ms beat, step 1 moves from 125 to 156.25 ms and step 3 from 375 to 406.25.
  if (steps == 4) {
    if (step == 1) return beatMs * p / 2;
    if (step == 3) return beatMs * (0.5 + p / 2);
  }
  return straight;
}

// Lists the hits of one whole beat, ordered by step and then by lane. Subdivision and count-in
// events give none, and pattern lanes other than the three named here are ignored.
std::vector<KitHit> kitHitsForBeat(const rhythm::MetronomeConfig& record, const KitBeat& beat) {
  std::vector<KitHit> hits;
  const rhythm::GrooveConfig& groove = record.groove;
  if (beat.isSubdivision || beat.isCountIn || !groove.enabled || groove.pattern.empty()) return hits;
  const int steps = std::max(1, groove.stepsPerBeat);
  const long long bars = std::max(1, groove.bars);
  const long long beats = std::max(1, record.beatsPerBar);
  const double L = kitBeatLengthMs(beat.bpm, record.tempoPercent, record.denominator);
  // The second modulo keeps the result in range for negative bars: with 4 bars, bar -1 becomes 3.
  const long long bar = ((beat.barIndex % bars) + bars) % bars;
  // Steps from the start of the pattern to this beat, with `beatInBar` counted from zero. With 2
  // bars of 4 beats at 4 steps, bar 3 wraps to 1 and beat 2 starts at (1 * 4 + 2) * 4 = 24.
  const long long first = (bar * beats + beat.beatInBar) * steps;
  static constexpr std::pair<std::string_view, KitPiece> lanes[] = {
      {"kick", KitPiece::kick}, {"snare", KitPiece::snare}, {"hihat", KitPiece::hihat}};
  for (int k = 0; k < steps; ++k) {
    const double delay = kitStepDelayMs(k, steps, L, record.swing, groove.swingEighth);
    for (const auto& [name, piece] : lanes) {
      const auto lane = groove.pattern.find(std::string(name));
      if (lane == groove.pattern.end() || lane->second.empty()) continue;
      const long long len = static_cast<long long>(lane->second.size());
      // Each lane wraps at its own length, so a short lane repeats: step 24 reads entry 8 of a
      // 16-step lane.
      const long long index = ((first + k) % len + len) % len;
      const double v = lane->second[static_cast<std::size_t>(index)];
      if (std::isfinite(v) && v > rhythm::VEL_EPS) hits.push_back({piece, delay, v});
    }
  }
  return hits;
}

// Even the faintest hit starts at 0.3 so that it can be seen; velocity 0.5 gives 0.65, and the
// result is capped at 1.
double kitFlashStart(double velocity) {
  return std::min(1.0, 0.3 + 0.7 * velocity);
}

double kitFlashMs(KitPiece piece) {
  return isCymbal(piece) ? 420 : 260;
}

// Cymbals swing around a rest value of 0, each swing smaller than the last, over 83 + 146 + 146 +
// 145 = 520 in all. Drums return to a rest value of 1 after 57 + 133 = 190: at full velocity the
// kick swells to 1.05, while the others shrink to 0.945. The last keyframe must be the rest value,
// or the piece would stay displaced.
std::vector<KitKeyframe> kitMotion(KitPiece piece, double v) {
  using K = KitKeyframe;
  if (isCymbal(piece))
    return {K{-5.5 * v, 83, K::outQuad}, K{3.2 * v, 146, K::inOutQuad}, K{-1.4 * v, 146, K::inOutQuad},
            K{0, 145, K::outQuad}};
  const double peak = piece == KitPiece::kick ? 1 + 0.05 * v : 1 - 0.055 * v;
  return {K{peak, 57, K::outQuad}, K{1, 133, K::outQuad}};
}

// The position scales with the kit, but the size stops shrinking at 36: at half scale the point is
// (101, 85) and the size 36 instead of 30.
KitButton kitButton(double width) {
  const double q = width / KIT_BOX_W;
  return {QPointF(202 * q, 170 * q), std::max(36.0, 60 * q), 12};
}

}  // namespace tq::metronome
