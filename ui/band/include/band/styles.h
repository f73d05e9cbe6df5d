#pragma once
// The band's twelve accompaniment styles: swing feel, which bass and comping each plays, its drum cycle,
// its timing feel and mix, the order of the style picker, and which meters each can play. Also the style a
// chart's own style text stands for and the ids older releases stored. Constant tables; any thread.

#include <QString>
#include <array>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "charts/meters.h"

namespace tq::band {

enum class SwingUnit { eighth, sixteenth };
enum class BassKind { walking, pattern };
enum class CompFamily { jazz, pop };
enum class CompRole { jazz, groove, pad };
enum class PadShape { none, blocks13, triplets };
enum class CompAccent { none, swing, clave, sixteenth };
enum class MeterNeed { any, ternary };
enum class Waltz { alternate, oompahpah, backbeat3 };

struct SwingTempo {
  double fromBpm = 0;
  double toBpm = 0;
  double toRatio = 0.5;
};

struct ForcedSwing {
  double ratio = 0.62;
  SwingUnit unit = SwingUnit::eighth;
};

struct RideHand {
  double gain = 1;
  double soften = 0;
};

struct CompHold {
  double hold = 0;
  double legato = 0;
};

struct KickGhost {
  std::vector<double> at;  // quarters from the bar start
  double gain = 1;
};

struct SlotDrums {
  double accent = 1;
  double timekeeping = 1;
  std::optional<KickGhost> kickGhost;
  std::map<int, int> remap;  // drum key → drum key
};

struct RollMs {
  double low = 0;
  double high = 0;
};

struct CompPush {
  double onBeat = 0;
  double offBeat = 0;
};

// Milliseconds by timing voice: kick, snare, pedalHat, hat, ride, shaker, perc, bass, piano.
struct TimingFeel {
  std::map<QString, double> bias;
  double jitterMs = 0;
  std::optional<RollMs> rollMs;
  std::optional<CompPush> compPush;
};

struct BarContext {
  std::optional<QString> section;
  int chorus = 1;
  int chorusCount = 1;
  int barInChorus = 0;
};
using Substyle = QChar (*)(const BarContext&);
QChar defaultSubstyle(const BarContext& bar);
QChar reggaeSubstyle(const BarContext& bar);

struct Style {
  const char* id;
  const char* label;
  double swingRatio = 0.5;  // share of the beat the first of two swung notes takes
  SwingUnit swingUnit = SwingUnit::eighth;
  std::optional<SwingTempo> swingTempo;
  std::optional<ForcedSwing> forcedSwing;
  BassKind bass = BassKind::pattern;
  CompFamily comp = CompFamily::jazz;
  CompRole compRole = CompRole::jazz;
  PadShape padShape = PadShape::none;
  CompAccent compAccent = CompAccent::none;
  double anticipation = 0;
  int cycleBeats = 4;
  Substyle substyle = defaultSubstyle;
  bool noAdjacentSixteenths = false;
  std::optional<RideHand> rideHand;
  std::optional<CompHold> compHold;
  std::optional<double> compDownbeatBias;
  bool bassQuarters = false;
  bool compTwoFourStaccato = false;
  std::optional<QChar> eighthsSlot;
  std::optional<SlotDrums> slotDrumsB;  // slot B's drum shaping; no style shapes slot A
  std::optional<TimingFeel> timingFeel;
};

const std::vector<Style>& STYLES();
const Style* styleById(const QString& id);

struct Mix {
  double piano = 1;
  double bass = 1;
  double drums = 1;
};
Mix STYLE_MIX(const QString& id);

struct PickerVariant {
  const char* label;
  const char* id;
};
struct PickerEntry {
  const char* id;     // a style, or the group's name
  const char* group;  // nullptr for a single style
  std::vector<PickerVariant> variants;
  const char* defaultId;
};
const std::vector<PickerEntry>& STYLE_PICKER();
// The picker group holding the style, or nothing when it stands alone.
const PickerEntry* styleGroupOf(const QString& id);

MeterNeed STYLE_METER_NEED(const QString& id);
Waltz STYLE_WALTZ(const QString& id);

std::optional<QString> migrateStyleId(const QString& stored);
QString styleIdFromChartStyle(const QString& chartStyle);
double swingRatioForBpm(const Style& style, double bpm);
bool meterIsTernary(const charts::BarMeter& meter);
// True without a style, for styles that play any meter, and for ternary meters otherwise.
bool styleFitsMeter(const std::optional<QString>& styleId, const QString& meter,
                    const std::optional<charts::Grouping>& grouping = std::nullopt);

}  // namespace tq::band
