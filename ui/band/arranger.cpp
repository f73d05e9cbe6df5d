/*
 * Turns a chord chart into drum, bass and piano notes and hands them to a sound sink beat by beat.
 * arrangeTimeline goes through the bars in order and lets drums, bass and piano draw in turn from
 * one seeded generator, so the order of those steps is part of the result. planChorus flattens one
 * chorus to positions on a running beat count and adds small timing offsets. ChartArranger plays
 * such a plan through a cursor that moves forward, while a posted task plans the next chorus.
 * Swing is applied when notes are scheduled, so plans hold straight positions. The remaining
 * functions work out beat times and keep one resume record for the process.
 */
#include "band/arranger.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "band/bass.h"
#include "band/piano.h"
#include "band/random.h"

namespace tq::band {
namespace {

// Tolerance in beats when two positions are compared, since sums of fractions rarely match
// exactly.
constexpr double kEps = 1e-6;

// Order of notes that share a bar and beat. applyTimingFeel depends on it: with piano last, the
// notes of one chord stay next to each other.
int instrumentRank(Instrument inst) {
  switch (inst) {
    case Instrument::drums: return 0;
    case Instrument::bass: return 1;
    case Instrument::piano: return 2;
  }
  return 3;
}

// The floor is 1 because a MIDI note-on with velocity 0 means note-off.
int clampVel(double v) { return static_cast<int>(std::clamp(std::round(v), 1.0, 127.0)); }

// barInChorus counts from 0, so the eighth bar is 7 and the sixteenth 15. That regular fill is
// dropped when the following bar closes a section, because that bar gets a fill itself and two
// would run together.
bool isFillBar(const charts::CompiledChart& timeline, size_t i, int barInChorus) {
  const charts::CompiledBar& bar = timeline.bars[i];
  if (bar.lastBarOfSection || bar.lastBarOfChorus) return true;
  const bool nextEndsSection = i + 1 < timeline.bars.size() && timeline.bars[i + 1].lastBarOfSection;
  return barInChorus % 8 == 7 && !nextEndsSection;
}

// Velocity humanising over the events in the order they were generated.
void humaniseVelocities(std::vector<ArrangerEvent>& events, Mulberry32& stream) {
  // Piano notes with the same bar and onset share one draw, so a chord gets louder or softer as a
  // whole and keeps its inner balance. This works on neighbours in the list, so it has to run
  // before the events are sorted.
  bool haveChord = false;
  int chordBar = 0;
  long long chordStart = 0;
  double chordDraw = 0;
  for (ArrangerEvent& e : events) {
    double shift = 0;
    switch (e.inst) {
      case Instrument::drums: shift = (2 * stream() - 1) * 5; break;
      case Instrument::bass: shift = (2 * stream() - 1) * 3; break;
      case Instrument::piano: {
        // Onsets are compared as whole millionths of a beat, so rounding noise can't split a
        // chord.
        const long long start = std::llround(e.beatFrac * 1e6);
        if (!haveChord || chordBar != e.bar || chordStart != start) {
          haveChord = true;
          chordBar = e.bar;
          chordStart = start;
          chordDraw = (2 * stream() - 1) * 4;
        }
        shift = chordDraw;
        break;
      }
    }
    e.vel = clampVel(e.vel + shift);
  }
}

// Box-Muller transform. The 1e-12 floor keeps the logarithm finite when the first draw is 0.
// Clamping to two deviations and halving gives -1 to 1, so callers can multiply by a largest
// offset. Two draws are spent on each call.
double gaussDraw(Mulberry32& stream) {
  const double r1 = stream();
  const double r2 = stream();
  const double g = std::sqrt(-2 * std::log(std::max(r1, 1e-12))) * std::cos(2 * std::numbers::pi * r2);
  return std::clamp(g, -2.0, 2.0) / 2;
}

// A voice without an entry has no bias.
double biasOf(const TimingFeel& feel, const QString& voice) {
  const auto found = feel.bias.find(voice);
  return found == feel.bias.end() ? 0 : found->second;
}

// Expects notes sorted by q, because a chord is found as a run of adjacent piano notes. A style
// without a timing feel leaves the offsets as they are and spends no draws.
void applyTimingFeel(std::vector<PlannedNote>& notes, const Style& style, Mulberry32& stream) {
  if (!style.timingFeel) return;
  const TimingFeel& feel = *style.timingFeel;
  // A note at the very start of the chorus gets no jitter and takes nothing from the stream; its
  // bias still applies.
  const auto jitter = [&](double q) { return feel.jitterMs != 0 && q >= kEps ? gaussDraw(stream) * feel.jitterMs : 0.0; };
  for (size_t i = 0; i < notes.size();) {
    PlannedNote& n = notes[i];
    if (n.inst != Instrument::piano) {
      // Bias and jitter are summed first and then limited to 25 ms either way.
      n.offMs = std::clamp(biasOf(feel, timingVoiceOf(n.inst, n.note)) + jitter(n.q), -25.0, 25.0);
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < notes.size() && notes[end].inst == Instrument::piano && std::abs(notes[end].q - n.q) < kEps) ++end;
    // One jitter for the whole chord, so its notes stay together apart from the roll below.
    const double j = jitter(n.q);
    const bool onBeat = std::abs(n.q - std::round(n.q)) < kEps;
    const double push = feel.compPush ? (onBeat ? feel.compPush->onBeat : feel.compPush->offBeat) : 0;
    const double base = biasOf(feel, QStringLiteral("piano")) + push + j;
    const size_t count = end - i;
    double roll = 0;
    // A roll needs at least three notes. Smaller groups skip the draw, so chord size affects the
    // later values from the stream.
    if (count >= 3 && feel.rollMs) roll = feel.rollMs->low + stream() * (feel.rollMs->high - feel.rollMs->low);
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; ++k) order[k] = i + k;
    // Indices are sorted instead of notes, which leaves the list in time order while the roll runs
    // from the lowest pitch up.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return notes[a].note < notes[b].note; });
    for (size_t k = 0; k < count; ++k) {
      // The roll is spread evenly: 12 ms over four notes gives 0, 4, 8 and 12 ms.
      const double spread = count > 1 ? roll * static_cast<double>(k) / static_cast<double>(count - 1) : 0;
      notes[order[k]].offMs = std::clamp(base + spread, -25.0, 25.0);
    }
    i = end;
  }
}

struct Resume {
  std::optional<ChartResume> record;
};
// A function-local static, built on first use, gives save, take and clear the same single slot.
Resume& resume() {
  static Resume r;
  return r;
}

}  // namespace

// The returned names are the keys looked up in TimingFeel::bias, so both sides must agree; an
// unmatched name counts as bias 0. Related drum notes share a voice, for example 42 and 46 both
// use the hat's bias.
QString timingVoiceOf(Instrument inst, int note) {
  if (inst == Instrument::bass) return QStringLiteral("bass");
  if (inst == Instrument::piano) return QStringLiteral("piano");
  switch (note) {
    case 35: case 36: return QStringLiteral("kick");
    case 37: case 38: case 39: case 40: return QStringLiteral("snare");
    case 44: return QStringLiteral("pedalHat");
    case 42: case 46: return QStringLiteral("hat");
    case 51: case 53: case 59: return QStringLiteral("ride");
    case 54: case 69: case 70: return QStringLiteral("shaker");
    default: return QStringLiteral("perc");
  }
}

Arrangement arrangeTimeline(const charts::CompiledChart& timeline, const Style& style, const ArrangeOptions& options) {
  Arrangement out;
  out.timeline = timeline;
  // Only the address is kept, so the style has to outlive the arrangement.
  out.style = &style;
  // Every chord entry in order, each knowing the next entry that is a chord.
  std::vector<ChordEntry> entries;
  // The bars below take pointers to these elements, so the vector must not grow after this loop.
  for (const charts::CompiledBar& bar : timeline.bars)
    for (const charts::CompiledChord& c : bar.chords) entries.push_back({bar.index, c.chord, c.startBeat, c.durBeats, nullptr});
  // Entries without a chord are stepped over: in C, no chord, F, the C already leads to F. The
  // last chord keeps a null next, so nothing leads back to the top of the form.
  for (size_t i = entries.size(); i-- > 0;)
    for (size_t j = i + 1; j < entries.size(); ++j)
      if (!isNoChord(entries[j].chord)) {
        entries[i].next = &entries[j].chord;
        break;
      }
  const BassKind bassKind = options.bass.value_or(style.bass);

  std::optional<Mulberry32> band;
  int bandChorus = 0;
  DrumState drums;
  PatternBassState bass;
  WalkState walk;
  PianoState piano;
  size_t nextEntry = 0;
  for (size_t i = 0; i < timeline.bars.size(); ++i) {
    const charts::CompiledBar& bar = timeline.bars[i];
    // Each chorus starts a generator from the seed and its own number, so its draws don't depend
    // on how many the chorus before used. Clearing prevRootPc makes walkSpan open on the root,
    // while the rest of the walk state carries the line across the seam.
    if (!band || bar.chorus != bandChorus) {
      band.emplace(hashSeed({options.seed, QString::number(bar.chorus)}));
      bandChorus = bar.chorus;
      drums.forgetCycle();
      walk.prevRootPc.reset();
    }
    // The generator is captured by reference: drums, bass and piano advance the same sequence. An
    // extra draw in one step changes what follows it in that chorus.
    const Rng stream = [&band] { return (*band)(); };
    const charts::BarMeter meter = charts::barMeterOf(bar.timeSig, bar.grouping);
    // Choruses count from 1 and bars from 0: with 12 bars per chorus, bar 14 in chorus 2 is 14 -
    // 12 = 2.
    const int barInChorus = bar.index - (bar.chorus - 1) * timeline.barsPerChorus;
    // The chorus passed on is the one in the whole performance. A single chorus planned as number
    // 3 gives 1 + 3 - 1 = 3.
    const QChar slotName = style.substyle(
        {bar.section, bar.chorus + options.chorusNumber - 1, options.chorusCount, barInChorus});
    const PatternSlot slot = slotName == u'B' ? PatternSlot::B : PatternSlot::A;
    if (options.instruments.drums)
      drumStep(style, {bar.index, meter, slot, isFillBar(timeline, i, barInChorus), barInChorus == 0}, stream, drums,
               out.events);

    // The chords are collected even with the bass off, because nextEntry must move past them and
    // the piano reads the same list.
    BassBar bassBar{bar.index, meter, slot, {}};
    while (nextEntry < entries.size() && entries[nextEntry].bar == bar.index) bassBar.chords.push_back(&entries[nextEntry++]);
    // A bar without entries gets drums at most.
    if (bassBar.chords.empty()) continue;
    if (options.instruments.bass && bassKind == BassKind::pattern) {
      // The eighths slot replaces the slot for the pattern bass; the piano below still gets the
      // original one.
      if (options.constantEighths && style.eighthsSlot) bassBar.slot = *style.eighthsSlot == u'B' ? PatternSlot::B : PatternSlot::A;
      patternBassStep(style, bassBar, stream, bass, out.events);
    } else if (options.instruments.bass) {
      // Walked notes are gathered apart so that the cut at chord changes works on this bar's bass
      // alone.
      std::vector<ArrangerEvent> walked;
      for (const ChordEntry* entry : bassBar.chords) {
        if (isNoChord(entry->chord)) continue;
        const WalkSpan span{&entry->chord, entry->next, entry->durBeats, bar.startBeat + entry->startBeat, meter,
                            entry->startBeat, style.noAdjacentSixteenths};
        for (const WalkNote& w : walkSpan(span, walk, stream))
          walked.push_back({bar.index, entry->startBeat + w.beat, Instrument::bass, w.note, w.vel, w.durBeats,
                            bassBar.slot, QStringLiteral("walk:four")});
      }
      cutBassAtChordChanges(walked, bassBar);
      out.events.insert(out.events.end(), walked.begin(), walked.end());
    }
    if (options.instruments.piano) {
      PianoBar pianoBar;
      pianoBar.bar = bar.index;
      pianoBar.meter = meter;
      pianoBar.slot = slot;
      pianoBar.entries = bassBar.chords;
      pianoBar.barInChorus = barInChorus;
      pianoBar.sectionStart = barInChorus == 0 || i == 0 || timeline.bars[i - 1].section != bar.section;
      pianoBar.fillBar = isFillBar(timeline, i, barInChorus);
      // Position in a cycle of three choruses: choruses 1, 2, 3, 4 give 0, 1, 2, 0. Adding 3
      // before the second remainder keeps the result from going negative.
      pianoBar.chorusArc = ((bar.chorus + options.chorusNumber - 2) % 3 + 3) % 3;
      pianoBar.bassOn = options.instruments.bass;
      pianoBar.walking = bassKind == BassKind::walking;
      pianoBar.plain = !options.extensions;
      // The piano is told which bass notes sound in this bar, with their final lengths, so the
      // bass step has to come first.
      for (const ArrangerEvent& e : out.events)
        if (e.inst == Instrument::bass && e.bar == bar.index) pianoBar.bassNotes.push_back(e);
      pianoStep(style, pianoBar, stream, piano, out.events);
    }
  }
  // The seam crash alone is no drum part.
  const bool anyDrums = std::any_of(out.events.begin(), out.events.end(), [](const ArrangerEvent& e) {
    return e.inst == Instrument::drums && !e.patternId.startsWith(QLatin1String("seam:"));
  });
  if (options.instruments.drums && !anyDrums && !timeline.bars.empty())
    out.warnings << QStringLiteral("drums: no patterns for this style");
  const bool anyPiano = std::any_of(out.events.begin(), out.events.end(), [](const ArrangerEvent& e) { return e.inst == Instrument::piano; });
  if (options.instruments.piano && !anyPiano && !timeline.bars.empty())
    out.warnings << QStringLiteral("piano: no patterns for this style");
  // Loudness has its own stream, so it leaves the draws behind the notes alone. It must run before
  // the sort, since its draws follow the order of generation.
  Mulberry32 velocity(hashSeed({options.seed, QStringLiteral("humanize")}));
  humaniseVelocities(out.events, velocity);
  // Full ties keep their order of generation because the sort is stable.
  std::stable_sort(out.events.begin(), out.events.end(), [](const ArrangerEvent& a, const ArrangerEvent& b) {
    if (a.bar != b.bar) return a.bar < b.bar;
    if (a.beatFrac != b.beatFrac) return a.beatFrac < b.beatFrac;
    if (a.inst != b.inst) return instrumentRank(a.inst) < instrumentRank(b.inst);
    return a.note < b.note;
  });
  return out;
}

// The style text is tried as an id first and then as a style name from a chart.
Arrangement arrange(const std::vector<charts::ChartMeasure>& measures, const ArrangeOptions& options) {
  const Style* style = styleById(options.style);
  if (!style) style = styleById(styleIdFromChartStyle(options.style));
  charts::CompileOptions compile;
  compile.chorusCount = options.chorusCount;
  compile.form.expandRepeats = options.expandRepeats;
  return arrangeTimeline(charts::compileChart(measures, compile), *style, options);
}

// Plans one chorus as an arrangement of its own. The seed carries the chorus number, for example
// abc#2, so the result is the same whether it is prepared ahead or built at the moment it is
// needed.
ChorusPlan planChorus(const std::vector<charts::ChartMeasure>& measures, const Style& style, const QString& seed, int chorus,
                      const PlanOptions& options) {
  // Patterns have to be loaded before arrange asks for them.
  ensurePatternsLoaded();
  const QString s = seed + u'#' + QString::number(chorus);
  ArrangeOptions arrangeOptions;
  arrangeOptions.style = QString::fromLatin1(style.id);
  arrangeOptions.seed = s;
  // One chorus is compiled, while chorusNumber tells the style and the piano where it lies in the
  // performance.
  arrangeOptions.chorusCount = 1;
  arrangeOptions.chorusNumber = chorus;
  arrangeOptions.expandRepeats = options.expandRepeats;
  arrangeOptions.instruments = options.instruments;
  arrangeOptions.constantEighths = options.constantEighths;
  arrangeOptions.extensions = options.extensions;
  const Arrangement arrangement = arrange(measures, arrangeOptions);

  ChorusPlan plan;
  plan.chorus = chorus;
  plan.bars = arrangement.timeline.bars;
  plan.totalQ = arrangement.timeline.totalBeats;
  plan.warnings = arrangement.warnings;
  for (const ArrangerEvent& e : arrangement.events) {
    // Event positions count from their bar, so the bar's start is added. An event outside the bar
    // list is placed from 0.
    const double start = e.bar >= 0 && static_cast<size_t>(e.bar) < plan.bars.size() ? plan.bars[static_cast<size_t>(e.bar)].startBeat : 0;
    plan.events.push_back({start + e.beatFrac, e.durBeats, e.inst, e.note, e.vel, 0});
  }
  // Both applyTimingFeel and seek need this order. Being stable, the sort keeps drums, bass and
  // piano in rank order at one onset.
  std::stable_sort(plan.events.begin(), plan.events.end(), [](const PlannedNote& a, const PlannedNote& b) { return a.q < b.q; });
  Mulberry32 timing(hashSeed({s, QStringLiteral("timing")}));
  applyTimingFeel(plan.events, style, timing);
  for (const charts::CompiledBar& bar : plan.bars) plan.barStarts.push_back(bar.startBeat);
  // The closing entry is the end of the chorus, so barStarts is one longer than bars.
  plan.barStarts.push_back(plan.totalQ);
  return plan;
}

double swingWarp(double x, double ratio) {
  if (!(ratio > 0.5) || !std::isfinite(x)) return x;
  const double s = std::min(0.9, ratio);
  return x < 0.5 ? 2 * x * s : s + (2 * x - 1) * (1 - s);
}

double swungBeats(double beats, double ratio, SwingUnit unit) {
  const double whole = std::floor(beats);
  const double f = beats - whole;
  if (unit == SwingUnit::eighth) return whole + swingWarp(f, ratio);
  const double half = f < 0.5 ? 0 : 0.5;
  return whole + half + swingWarp(2 * (f - half), ratio) / 2;
}

// A forced swing replaces the grid just for styles that are straight themselves; a style with its
// own swing keeps its ratio for the tempo.
SwingGrid feelGrid(const Style& style, Feel feel, double bpm) {
  const SwingGrid grid{swingRatioForBpm(style, bpm), style.swingUnit};
  if (feel == Feel::straight) return {0.5, grid.unit};
  if (feel == Feel::swing && style.swingRatio <= 0.5) {
    const ForcedSwing forced = style.forcedSwing.value_or(DEFAULT_FORCED_SWING);
    return {forced.ratio, forced.unit};
  }
  return grid;
}

// Plans the first chorus before returning, so there is something to play at once, and posts the
// planning of the second.
ChartArranger::ChartArranger(ArrangerOptions options)
    : options_(std::move(options)), style_(styleById(options_.style)), alive_(std::make_shared<bool>(true)) {
  Q_ASSERT_X(style_, "ChartArranger", "a style id is required");
  // The assertion above is compiled out of release builds, where an unknown id falls back to the
  // first style.
  if (!style_) style_ = &STYLES().front();
  // Written as a negation so that NaN is replaced as well as zero and negative values.
  if (!(options_.beatQ > 0)) options_.beatQ = 1;
  options_.humanizeTiming = std::clamp(options_.humanizeTiming, 0.0, 1.0);
  // The default defers the task to the Qt event loop, so planning happens after the current call
  // has returned.
  if (!options_.post) options_.post = [](std::function<void()> task) { QTimer::singleShot(0, std::move(task)); };
  // Indexed by the value of Feel, so the order must follow the enum.
  static const char* feels[] = {"auto", "straight", "swing"};
  key_ = QStringList{options_.seed, QString::fromLatin1(style_->id),
                     options_.plan.expandRepeats ? QStringLiteral("expanded") : QStringLiteral("literal"),
                     QString::fromLatin1(feels[static_cast<int>(options_.feel)])}
             .join(u'|');
  if (options_.plan.constantEighths) key_ += QStringLiteral("|8ths");
  if (!options_.plan.extensions) key_ += QStringLiteral("|plain");
  plan_ = planChorus(options_.measures, *style_, options_.seed, 1, options_.plan);
  prepareNext();
}

// Posted tasks check this flag before they touch the object.
ChartArranger::~ChartArranger() { *alive_ = false; }

// The task may run after the arranger is gone or has moved on. It holds a weak reference to the
// flag, and does nothing if a plan is already queued or the current chorus has changed since it
// was posted.
void ChartArranger::prepareNext() {
  const int current = plan_.chorus;
  std::weak_ptr<bool> alive = alive_;
  options_.post([this, alive, current] {
    const auto live = alive.lock();
    if (!live || !*live) return;
    if (queued_ || plan_.chorus != current) return;
    queued_ = planChorus(options_.measures, *style_, options_.seed, current + 1, options_.plan);
  });
}

// Finds the first bar starting after q and steps back one: with starts 0, 4, 8, q = 4 gives bar 1.
// The end marker is left out of the search, so a q past the end gives the last bar, and a q before
// the start gives 0.
int ChartArranger::barIndexAt(double q) const {
  if (plan_.bars.empty()) return 0;
  const auto end = plan_.barStarts.begin() + static_cast<std::ptrdiff_t>(plan_.bars.size());
  const auto after = std::upper_bound(plan_.barStarts.begin(), end, q);
  return after == plan_.barStarts.begin() ? 0 : static_cast<int>(after - plan_.barStarts.begin()) - 1;
}

int ChartArranger::sourceBarAt(double q) const {
  return plan_.bars.empty() ? 0 : plan_.bars[static_cast<size_t>(barIndexAt(q))].sourceBar;
}

// With repeats written out a measure can occur several times; this returns the start of its first
// pass, or -1 if it isn't played.
double ChartArranger::qForSourceBar(int sourceBar) const {
  for (const charts::CompiledBar& bar : plan_.bars)
    if (bar.sourceBar == sourceBar) return bar.startBeat;
  return -1;
}

// Searches from the back and so returns the end of the measure's last pass, or -1.
double ChartArranger::qAfterSourceBar(int sourceBar) const {
  for (auto bar = plan_.bars.rbegin(); bar != plan_.bars.rend(); ++bar)
    if (bar->sourceBar == sourceBar) return bar->startBeat + bar->beats;
  return -1;
}

// lower_bound keeps a note exactly at q among those still to play.
void ChartArranger::seek(double q) {
  const auto first = std::lower_bound(plan_.events.begin(), plan_.events.end(), q,
                                      [](const PlannedNote& n, double v) { return n.q < v; });
  cursor_ = static_cast<size_t>(first - plan_.events.begin());
}

// Sends the notes between posQ and the next beat, where atSec is the time of posQ. Note and origin
// go through the same swing: at ratio 2/3 and 0.5 s a beat, a note half a beat in sounds 0.333 s
// after atSec. The cursor moves past what was handled, so beats have to come in order unless seek
// is called.
int ChartArranger::scheduleBeat(double atSec, double posQ, double secPerBeat) {
  if (!options_.sink) return 0;
  const SwingGrid grid = feelGrid(*style_, options_.feel, 60.0 / secPerBeat);
  const double beatQ = options_.beatQ;
  const double origin = swungBeats(posQ / beatQ, grid.ratio, grid.unit);
  const auto timeOf = [&](double q) { return atSec + (swungBeats(q / beatQ, grid.ratio, grid.unit) - origin) * secPerBeat; };
  const double now = options_.sink->now();
  int sent = 0;
  // The small margin leaves a note on the next beat to the next call.
  while (cursor_ < plan_.events.size() && plan_.events[cursor_].q < posQ + beatQ - 1e-9) {
    const PlannedNote& n = plan_.events[cursor_++];
    const double exact = timeOf(n.q);
    // More than 20 ms late is dropped and counted; the cursor has already passed the note, so it
    // isn't tried again.
    if (exact < now - 0.02) {
      ++droppedLate_;
      continue;
    }
    double start = exact + n.offMs * options_.humanizeTiming / 1000;
    // An early offset can't pull a note into the past: it starts now, or at its exact time if that
    // has just gone by.
    if (start < now) start = exact < now ? exact : now;
    // The length is measured between two swung times, so a note's end follows the swing too. The
    // timing offset moves the start and leaves the length unchanged.
    const double duration = std::max(0.02, timeOf(n.q + std::max(0.0, n.durQ)) - exact);
    options_.sink->noteOn(n.inst, n.note, n.vel, start, duration);
    ++sent;
  }
  return sent;
}

// The queued plan is used if it is the direct successor; otherwise the chorus is planned here,
// with the same result. queued_ must be empty before prepareNext, whose task gives up when it
// finds a plan.
void ChartArranger::nextChorus() {
  if (queued_ && queued_->chorus == plan_.chorus + 1) plan_ = std::move(*queued_);
  else plan_ = planChorus(options_.measures, *style_, options_.seed, plan_.chorus + 1, options_.plan);
  queued_.reset();
  cursor_ = 0;
  prepareNext();
}

// Builds the closing chord at position 0. If the form ends on a dominant, as in a turnaround, the
// hit goes to the first chord instead: a chart from C to G7 ends on C. Without any chord the
// result is empty.
std::vector<PlannedNote> finalHit(const ChorusPlan& plan, const Style& style, const PlanOptions& options) {
  std::vector<PlannedNote> out;
  const MeasureChord* first = nullptr;
  const MeasureChord* last = nullptr;
  double barQ = 4;
  for (const charts::CompiledBar& bar : plan.bars)
    for (const charts::CompiledChord& c : bar.chords) {
      if (charts::isNoChord(c.chord)) continue;
      if (!first) first = &c.chord;
      last = &c.chord;
      barQ = bar.beats;
    }
  if (!last) return out;
  const Quality lastQuality = parseQuality(last->qual);
  // A dominant is found by exclusion: it has a seventh and is none of the other kinds.
  const bool dominant = lastQuality.hasSeventh && !lastQuality.maj7 && !lastQuality.minor && !lastQuality.dim &&
                        !lastQuality.half && !lastQuality.sixth;
  const MeasureChord& home = dominant && first ? *first : *last;
  if (options.instruments.drums) {
    out.push_back({0, barQ, Instrument::drums, 49, 104, 0});
    out.push_back({0, 0.5, Instrument::drums, 36, 100, 0});
  }
  if (options.instruments.bass)
    if (const auto pc = bassRootPc(home)) {
      int note = bassRootPitch(*pc);
      // bassRootPitch gives 31 to 42, so an E at 40 drops to 28 while a C at 36 stays.
      if (note > 36) note -= 12;  // low, under the chord
      out.push_back({0, barQ, Instrument::bass, note, 100, 0});
    }
  if (options.instruments.piano) {
    CompState state;
    VoicingOptions v;
    v.bassOwnsRoot = options.instruments.bass;
    v.slashPc = home.bassNote.isEmpty() ? std::nullopt : charts::notePc(home.bassNote);
    v.role = style.compRole;
    v.voices = 5;
    v.plain = !options.extensions;
    // A constant in place of random draws and a fresh state make the voicing depend on the chord
    // and options alone.
    const Voicing voicing = compVoicingForChord(home, style.comp, state, [] { return 0.5; }, v);
    for (int n : voicing.notes) out.push_back({0, barQ, Instrument::piano, n, 92, 0});
  }
  return out;
}

int ChartArranger::scheduleFinalHit(double atSec, double secPerBeat) {
  if (!options_.sink) return 0;
  // Note lengths count quarters while the tempo counts beats: with 1.5 quarters to a beat of 0.6
  // s, a quarter lasts 0.4 s.
  const double quarterSec = secPerBeat / options_.beatQ;
  int sent = 0;
  for (const PlannedNote& n : finalHit(plan_, *style_, options_.plan)) {
    options_.sink->noteOn(n.inst, n.note, n.vel, atSec, std::max(0.02, n.durQ * quarterSec));
    ++sent;
  }
  return sent;
}

// Silences the sink and leaves the plan and cursor where they were.
void ChartArranger::stop() {
  if (options_.sink) options_.sink->allOff();
}

// Skips beats already past and lists those due before the horizon. With the next beat at 10, now
// 10.9, beats of 0.5 and a horizon of 1, it skips 10 and 10.5, lists 11 and 11.5 and returns 12.
// Times are multiplied from the start, so rounding doesn't pile up, and both loops are capped.
PumpPlan planPump(double nextFreeBeat, double nowSec, double secPerBeat, double horizonSec) {
  const double len = std::max(0.001, secPerBeat);
  PumpPlan plan;
  int k = 0;
  while (nextFreeBeat + k * len < nowSec - 0.001 && plan.skip < 4096) {
    ++plan.skip;
    ++k;
  }
  while (nextFreeBeat + k * len < nowSec + horizonSec && plan.beats.size() < 256) {
    plan.beats.push_back(nextFreeBeat + k * len);
    ++k;
  }
  plan.nextFreeBeat = nextFreeBeat + k * len;
  return plan;
}

std::optional<BeatPhaseStart> nextBeatPhase(const std::optional<ChartBeatPhase>& phase, double nowSec, double beatsPerBar) {
  if (!phase || !(phase->secPerBeat > 0) || !std::isfinite(phase->at) || !std::isfinite(nowSec)) return std::nullopt;
  // Number of beats from the known phase to the first one that leaves enough lead. The 1e-9 stops
  // a beat that just fits from being rounded up to the next, and the floor of 0 keeps a phase in
  // the future as it is.
  const double k = std::max(0.0, std::ceil((nowSec + MIN_ALIGN_LEAD_SEC - phase->at) / phase->secPerBeat - 1e-9));
  const int n = std::max(1, static_cast<int>(std::lround(beatsPerBar)));
  BeatPhaseStart start;
  start.at = phase->at + k * phase->secPerBeat;
  start.delaySec = std::max(0.0, start.at - nowSec);
  // From beat 3 of a four-beat bar, two beats later gives (3 + 2) % 4 = 1. The added n keeps a
  // negative beat in range.
  start.startBeatInBar = static_cast<int>(((phase->beatInBar + static_cast<long long>(k)) % n + n) % n);
  start.frameClock = phase->frameClock;
  return start;
}

void saveChartResume(ChartResume record) { resume().record = std::move(record); }

// The record is used up by the call even if it doesn't match. It counts only for the same uri in a
// different mode, and within the time window; a negative age means the clock went back.
std::optional<int> takeChartResume(const QString& uri, const QString& mode, double nowMs) {
  std::optional<ChartResume> record = std::move(resume().record);
  resume().record.reset();
  if (!record || record->uri != uri || record->mode == mode) return std::nullopt;
  const double age = nowMs - record->at;
  if (age < 0 || age > RESUME_WINDOW_MS) return std::nullopt;
  return record->bar;
}

void clearChartResume() { resume().record.reset(); }

}  // namespace tq::band
