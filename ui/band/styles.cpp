/*
 * Holds the table of accompaniment styles and the lookups around it: from an id to its style, mix,
 * picker group and meter need, from stored or chart-written names to current ids, and from tempo
 * to swing ratio. The style list, mixes and picker are static and built on first use, so
 * references into them last until the program ends. They are tied together by id strings alone, so
 * a new or renamed style must be entered in each by hand; one without a mix quietly gets the
 * default.
 */
#include "band/styles.h"

#include <algorithm>
#include <cmath>

namespace tq::band {
namespace {

TimingFeel feel(std::map<QString, double> bias, double jitterMs, std::optional<RollMs> roll,
                std::optional<CompPush> push) {
  return TimingFeel{std::move(bias), jitterMs, roll, push};
}

// Shared by pop, shuffle, rock128, soul and rnb_classic, so a change here shifts the timing of all
// five.
TimingFeel plainFeel() { return feel({{"snare", 3}, {"shaker", -3}}, 2.5, RollMs{3, 6}, CompPush{0, 8}); }
// Differs from plainFeel in the last pair alone; bossa and latin use it.
TimingFeel clavesFeel() { return feel({{"snare", 3}, {"shaker", -3}}, 2.5, RollMs{3, 6}, CompPush{-5, -5}); }

// A field that a block leaves out keeps its default from Style, so changing a default there
// reaches each style that does not set it.
std::vector<Style> makeStyles() {
  std::vector<Style> s;
  {
    Style swing{"swing", "Medium Swing"};
    swing.swingRatio = 0.72;
    // The ratio falls from 0.72 at 160 bpm to 0.62 at 240; swingRatioForBpm fills in the tempos
    // between.
    swing.swingTempo = SwingTempo{160, 240, 0.62};
    swing.bass = BassKind::walking;
    swing.compAccent = CompAccent::swing;
    swing.anticipation = 0.3;
    // In pianoStep this flag outweighs the anticipation chance: a pushed last hit before a new
    // harmony sounds it early whenever the current chord is heard elsewhere, whatever was drawn.
    swing.noAdjacentSixteenths = true;
    swing.rideHand = RideHand{0.51, 0.5};
    swing.compHold = CompHold{0.86, 2};
    swing.timingFeel = feel({{"pedalHat", -8}, {"ride", 0}, {"snare", 7}, {"kick", 2}, {"piano", 3}, {"bass", 0}}, 4,
                            RollMs{3, 7}, CompPush{-8, 12});
    s.push_back(swing);
  }
  {
    Style bossa{"bossa", "Bossa Nova"};
    bossa.forcedSwing = ForcedSwing{0.62, SwingUnit::eighth};
    bossa.compAccent = CompAccent::clave;
    bossa.anticipation = 0.28;
    bossa.cycleBeats = 8;
    bossa.timingFeel = clavesFeel();
    s.push_back(bossa);
  }
  {
    Style pop{"pop", "Pop Rock"};
    pop.forcedSwing = ForcedSwing{0.64, SwingUnit::eighth};
    pop.comp = CompFamily::pop;
    pop.compRole = CompRole::pad;
    pop.padShape = PadShape::blocks13;
    pop.anticipation = 0.15;
    pop.eighthsSlot = QChar(u'B');
    pop.timingFeel = plainFeel();
    s.push_back(pop);
  }
  {
    Style shuffle{"shuffle", "Shuffle blues"};
    shuffle.swingRatio = 2.0 / 3.0;
    shuffle.comp = CompFamily::pop;
    shuffle.compRole = CompRole::groove;
    shuffle.compAccent = CompAccent::swing;
    shuffle.anticipation = 0.05;
    shuffle.bassQuarters = true;
    shuffle.timingFeel = plainFeel();
    s.push_back(shuffle);
  }
  {
    Style rock{"rock128", "Rock 12/8"};
    rock.comp = CompFamily::pop;
    rock.compRole = CompRole::pad;
    rock.padShape = PadShape::triplets;
    rock.anticipation = 0.15;
    rock.timingFeel = plainFeel();
    s.push_back(rock);
  }
  {
    Style soul{"soul", "Soul"};
    soul.forcedSwing = ForcedSwing{0.58, SwingUnit::sixteenth};
    soul.compRole = CompRole::groove;
    soul.compAccent = CompAccent::sixteenth;
    soul.anticipation = 0.35;
    soul.cycleBeats = 8;
    soul.compDownbeatBias = 25;
    soul.timingFeel = plainFeel();
    s.push_back(soul);
  }
  {
    Style pocket{"funk_pocket", "Funk · Pocket"};
    pocket.forcedSwing = ForcedSwing{0.58, SwingUnit::sixteenth};
    pocket.compRole = CompRole::groove;
    pocket.compAccent = CompAccent::sixteenth;
    pocket.anticipation = 0.25;
    pocket.compDownbeatBias = 2.7;
    pocket.slotDrumsB = SlotDrums{0.73, 0.73, KickGhost{{1.75, 3.25}, 0.75}, {{51, 42}}};
    pocket.timingFeel = feel({{"snare", 6}, {"hat", -2}, {"shaker", -3}}, 2.5, RollMs{4, 9}, std::nullopt);
    s.push_back(pocket);
  }
  {
    Style tight{"funk_tight", "Funk · Tight"};
    tight.forcedSwing = ForcedSwing{0.6, SwingUnit::sixteenth};
    tight.compRole = CompRole::groove;
    tight.compAccent = CompAccent::sixteenth;
    tight.anticipation = 0.25;
    tight.timingFeel = feel({{"snare", 3}, {"shaker", -3}}, 1.5, std::nullopt, CompPush{0, 8});
    s.push_back(tight);
  }
  {
    Style smooth{"rnb_smooth", "R&B · Smooth"};
    smooth.swingRatio = 2.0 / 3.0;
    smooth.swingUnit = SwingUnit::sixteenth;
    smooth.compRole = CompRole::groove;
    smooth.compAccent = CompAccent::sixteenth;
    smooth.anticipation = 0.2;
    smooth.cycleBeats = 8;
    smooth.compDownbeatBias = 80;
    smooth.timingFeel = feel({{"snare", 3}, {"shaker", -3}}, 2.5, RollMs{6, 12}, CompPush{0, 8});
    s.push_back(smooth);
  }
  {
    Style classic{"rnb_classic", "R&B · Classic"};
    classic.swingRatio = 2.0 / 3.0;
    classic.swingUnit = SwingUnit::sixteenth;
    classic.compRole = CompRole::groove;
    classic.compAccent = CompAccent::sixteenth;
    classic.anticipation = 0.35;
    classic.slotDrumsB = SlotDrums{0.71, 0.71, KickGhost{{2.25}, 0.75}, {}};
    classic.timingFeel = plainFeel();
    s.push_back(classic);
  }
  {
    Style reggae{"reggae", "Reggae"};
    reggae.swingRatio = 2.0 / 3.0;
    reggae.swingUnit = SwingUnit::sixteenth;
    reggae.comp = CompFamily::pop;
    reggae.compRole = CompRole::groove;
    reggae.compAccent = CompAccent::sixteenth;
    reggae.anticipation = 0.05;
    reggae.substyle = reggaeSubstyle;
    // Makes pianoStep replace the patterns with two short hits on the second and fourth beats,
    // provided the bar counts in quarters with at least four pulses and has fewer than three
    // entries.
    reggae.compTwoFourStaccato = true;
    reggae.timingFeel = feel({{"snare", 3}, {"shaker", -3}, {"piano", 5}}, 2, std::nullopt, std::nullopt);
    s.push_back(reggae);
  }
  {
    Style latin{"latin", "Latin"};
    latin.forcedSwing = ForcedSwing{0.62, SwingUnit::eighth};
    latin.compAccent = CompAccent::clave;
    latin.anticipation = 0.28;
    latin.cycleBeats = 8;
    latin.compDownbeatBias = 80;
    latin.timingFeel = clavesFeel();
    s.push_back(latin);
  }
  return s;
}

// A plain, case-sensitive substring search, so the caller must lower the text first.
bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.contains(QString::fromUtf8(w)); });
}

}  // namespace

// Picks B for the last chorus when there is more than one, and for a section whose name starts
// with b in either case, so Bridge counts too. A tune played once stays on A unless its section
// says otherwise.
QChar defaultSubstyle(const BarContext& bar) {
  if (bar.chorusCount > 1 && bar.chorus == bar.chorusCount) return u'B';
  if (bar.section && bar.section->startsWith(u'B', Qt::CaseInsensitive)) return u'B';
  return u'A';
}

// Stays on A even in a last chorus or a B section, where defaultSubstyle would answer B.
QChar reggaeSubstyle(const BarContext&) { return u'A'; }

// Built at the first call and constant afterwards, which is what lets styleById hand out pointers
// into the vector.
const std::vector<Style>& STYLES() {
  static const std::vector<Style> styles = makeStyles();
  return styles;
}

// Gives null for an unknown id, so callers must check. Ids are matched exactly, including case.
const Style* styleById(const QString& id) {
  for (const Style& s : STYLES())
    if (id == QLatin1String(s.id)) return &s;
  return nullptr;
}

Mix STYLE_MIX(const QString& id) {
  // The piano's factor sets it about 5.5 LU under the bass of the same arrangement (ebur128 on the
  // stems of a bounce), now that held notes sound their whole length.
  static const std::map<QString, Mix> mix = {
      {"swing", {0.422, 1.07, 1.83}},       {"bossa", {0.435, 0.84, 0.94}},     {"pop", {0.395, 0.87, 0.68}},
      {"shuffle", {0.435, 1.2, 0.65}},      {"rock128", {0.603, 0.95, 0.66}},   {"soul", {0.342, 1.14, 0.53}},
      {"funk_pocket", {0.331, 1.11, 1.42}}, {"funk_tight", {0.31, 1.05, 0.58}}, {"rnb_smooth", {0.426, 1.29, 0.77}},
      {"rnb_classic", {0.309, 1.07, 1.57}}, {"reggae", {0.46, 0.97, 1.33}},     {"latin", {0.373, 0.83, 1.76}},
  };
  const auto found = mix.find(id);
  return found == mix.end() ? Mix{} : found->second;
}

// A style that stands alone has a null group and no variants. A group lists its variants, and its
// last field names one of them, here funk_tight and rnb_classic. Nothing checks these ids against
// STYLES at compile time, so a typo would surface only at run time.
const std::vector<PickerEntry>& STYLE_PICKER() {
  static const std::vector<PickerEntry> picker = {
      {"pop", nullptr, {}, "pop"},
      {"swing", nullptr, {}, "swing"},
      {"bossa", nullptr, {}, "bossa"},
      {"shuffle", nullptr, {}, "shuffle"},
      {"rock128", nullptr, {}, "rock128"},
      {"soul", nullptr, {}, "soul"},
      {"Funk", "Funk", {{"Pocket", "funk_pocket"}, {"Tight", "funk_tight"}}, "funk_tight"},
      {"R&B", "R&B", {{"Smooth", "rnb_smooth"}, {"Classic", "rnb_classic"}}, "rnb_classic"},
      {"reggae", nullptr, {}, "reggae"},
      {"latin", nullptr, {}, "latin"},
  };
  return picker;
}

// Null both for a style that stands alone in the picker and for an unknown id, so the result
// cannot tell the two apart.
const PickerEntry* styleGroupOf(const QString& id) {
  for (const PickerEntry& entry : STYLE_PICKER()) {
    if (!entry.group) continue;
    for (const PickerVariant& v : entry.variants)
      if (id == QLatin1String(v.id)) return &entry;
  }
  return nullptr;
}

// Unknown ids count as any, so styleFitsMeter accepts them in each meter.
MeterNeed STYLE_METER_NEED(const QString& id) {
  return id == u"swing" || id == u"shuffle" || id == u"rock128" ? MeterNeed::ternary : MeterNeed::any;
}

// Styles not named here, and unknown ids, get backbeat3.
Waltz STYLE_WALTZ(const QString& id) {
  if (id == u"swing" || id == u"bossa") return Waltz::alternate;
  if (id == u"shuffle" || id == u"rock128") return Waltz::oompahpah;
  return Waltz::backbeat3;
}

// Current ids are tested first, so a valid one passes unchanged and migrating twice gives the same
// result. Several older names may share a target: funk and disco both give funk_tight. Empty or
// unrecognised text gives nullopt, which leaves the choice of a default to the caller.
std::optional<QString> migrateStyleId(const QString& stored) {
  if (stored.isEmpty()) return std::nullopt;
  if (styleById(stored)) return stored;
  // The values must be current ids, because they are returned without a second lookup.
  static const std::map<QString, QString> older = {
      {"smooth", "rnb_smooth"}, {"rnb", "rnb_classic"}, {"funk", "funk_tight"}, {"slowrock", "funk_pocket"},
      {"disco", "funk_tight"},  {"ballad", "swing"},    {"samba", "latin"},     {"country", "pop"},
      {"pop_8ths", "pop"},
  };
  const auto found = older.find(stored);
  return found == older.end() ? std::nullopt : std::optional(found->second);
}

// The first match wins, so narrow words have to come before broad ones: Slow Rock must reach
// funk_pocket, and Rock 12/8 rock128, before the rock test near the end turns them into pop. A
// text that names two styles goes to the earlier test, so Latin Rock gives latin. Empty or
// unrecognised text gives swing.
QString styleIdFromChartStyle(const QString& chartStyle) {
  const QString t = chartStyle.toLower();
  if (containsAny(t, {"shuffle"})) return "shuffle";
  if (containsAny(t, {"swing"})) return "swing";
  if (containsAny(t, {"bossa"})) return "bossa";
  if (containsAny(t, {"samba", "latin"})) return "latin";
  if (containsAny(t, {"12/8", "12-8"})) return "rock128";
  if (containsAny(t, {"slow rock", "slow-rock", "slowrock"})) return "funk_pocket";
  if (containsAny(t, {"smooth"})) return "rnb_smooth";
  if (containsAny(t, {"country", "bluegrass"})) return "pop";
  if (containsAny(t, {"soul"})) return "soul";
  if (containsAny(t, {"funk", "disco"})) return "funk_tight";
  if (containsAny(t, {"reggae"})) return "reggae";
  if (containsAny(t, {"rnb", "r&b", "r`n`b", "r'n'b"})) return "rnb_classic";
  if (containsAny(t, {"rock", "pop", "even"})) return "pop";
  return "swing";
}

// The base ratio holds up to fromBpm and the final one from toBpm on, with a straight line
// between: swing at 200 bpm gives 0.72 - 0.10 * 40 / 80 = 0.67. A tempo that is NaN or infinite
// gets the base ratio.
double swingRatioForBpm(const Style& style, double bpm) {
  if (!style.swingTempo || !std::isfinite(bpm)) return style.swingRatio;
  const SwingTempo& t = *style.swingTempo;
  if (!(bpm > t.fromBpm)) return style.swingRatio;
  // A range whose end is not above its start acts as a step, which also keeps the division below
  // from meeting zero.
  if (bpm >= t.toBpm || t.toBpm <= t.fromBpm) return t.toRatio;
  return style.swingRatio + (t.toRatio - style.swingRatio) * (bpm - t.fromBpm) / (t.toBpm - t.fromBpm);
}

// A meter that is not a pulse meter passes at once. Otherwise each cell must hold three pulses, so
// a grouping of 3 + 2 fails.
bool meterIsTernary(const charts::BarMeter& meter) {
  if (!charts::isPulseMeter(meter)) return true;
  // all_of is true for an empty list, so a meter without cells has to be refused explicitly.
  return !meter.cells.empty() &&
         std::all_of(meter.cells.begin(), meter.cells.end(), [](const charts::BeatGroup& g) { return g.pulses == 3; });
}

// With no style chosen there is nothing to conflict with, so a missing or empty id fits.
bool styleFitsMeter(const std::optional<QString>& styleId, const QString& meter,
                    const std::optional<charts::Grouping>& grouping) {
  if (!styleId || styleId->isEmpty()) return true;
  // Asked before the meter is worked out, so for a style without a need the answer does not depend
  // on the meter text or grouping.
  if (STYLE_METER_NEED(*styleId) == MeterNeed::any) return true;
  return meterIsTernary(charts::barMeterOf(meter, grouping));
}

}  // namespace tq::band
