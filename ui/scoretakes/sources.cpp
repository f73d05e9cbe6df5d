/*
 * Three sources that describe their bars as a timeline map: one computes it from measures, one
 * forwards to a bridge of optional callbacks, and one drives a band::ChartArranger. The arranger
 * is built on first need and shared by timelineMap, start and tick. start only sets the position;
 * tick then schedules beats ahead of the clock, so it has to be called repeatedly until stop.
 */
#include "scoretakes/sources.h"

#include <cmath>


namespace tq::scoretakes {
namespace {

// The denominator of the first measure whose meter reads "N/D", else 4.
int firstDenominator(const std::vector<charts::ChartMeasure>& measures) {
  for (const charts::ChartMeasure& m : measures) {
    if (!m.timeSig) continue;
    const QStringList parts = m.timeSig->split(u'/');
    bool okN = false, okD = false;
    // "6/8" gives 8. Texts such as "x/8", "0/4" or "6/8/4" fail the test, and the search goes on
    // to the next measure.
    if (parts.size() == 2 && parts[0].toInt(&okN) > 0 && parts[1].toInt(&okD) > 0 && okN && okD) return parts[1].toInt();
  }
  return 4;
}

}  // namespace

ClickSource::ClickSource(std::vector<charts::ChartMeasure> measures, std::function<double()> clock,
                         std::optional<int> denominator, bool loops)
    : measures_(std::move(measures)), clock_(std::move(clock)), denominator_(denominator), loops_(loops) {}

charts::TimelineMap ClickSource::timelineMap(double bpm) {
  return charts::arithmeticTimelineMap(
      {.measures = measures_, .bpm = bpm, .denominator = denominator_ ? *denominator_ : firstDenominator(measures_), .loops = loops_});
}

SynthSource::SynthSource(SynthSourceBridge bridge, std::function<double()> clock)
    : bridge_(std::move(bridge)), clock_(std::move(clock)) {}

// The bridge's own clock wins over the one passed in; with neither, the time is 0.
double SynthSource::now() {
  if (bridge_.now) return bridge_.now();
  return clock_ ? clock_() : 0;
}

void SynthSource::prepare(std::function<void(bool)> done) {
  // With nothing to prepare, done runs at once, before this call returns.
  if (!bridge_.prepare) return done(true);
  bridge_.prepare(std::move(done));
}

// Lays the bars end to end. Lengths 4, 3 and 0 give spans 0 to 4, 4 to 7 and 7 to 11, since a
// length not above 0 counts as 4, and passQ becomes 11.
charts::TimelineMap SynthSource::timelineMap(double bpm) {
  charts::TimelineFields f;
  f.kind = charts::TimelineKind::arithmetic;
  double q = 0;
  for (size_t i = 0; i < bridge_.barLengthsQ.size(); ++i) {
    const double len = bridge_.barLengthsQ[i] > 0 ? bridge_.barLengthsQ[i] : 4;
    f.played.push_back({static_cast<int>(i), q, q + len});
    q += len;
  }
  f.passQ = q;
  f.barCount = static_cast<int>(bridge_.barLengthsQ.size());
  // The requested tempo comes first, then the bridge's, then 120.
  f.bpm = bpm > 0 ? bpm : (bridge_.bpm > 0 ? bridge_.bpm : 120);
  f.loops = false;
  f.swingExact = true;
  return charts::TimelineMap(std::move(f));
}

void SynthSource::start(double zeroSec, int startMeasure) {
  if (bridge_.playAt) bridge_.playAt(zeroSec, startMeasure);
}

void SynthSource::stop() {
  if (bridge_.stop) bridge_.stop();
}

std::optional<double> SynthSource::positionSec(double nowSec) {
  return bridge_.positionSec ? bridge_.positionSec(nowSec) : std::nullopt;
}

std::optional<double> SynthSource::measuredZeroSec() {
  return bridge_.measuredZeroSec ? bridge_.measuredZeroSec() : std::nullopt;
}

ArrangerSource::ArrangerSource(ArrangerSourceOptions options) : o_(std::move(options)) {}
ArrangerSource::~ArrangerSource() { dispose(); }

// Beat length in quarter notes: 1 for a denominator of 4, 0.5 for 8.
double ArrangerSource::beatQ() const { return 4.0 / firstDenominator(o_.measures); }

// Options are read when the arranger is built, and the same instance is returned until dispose
// drops it; a later call builds a new one.
band::ChartArranger& ArrangerSource::arranger() {
  if (!arranger_) {
    band::ArrangerOptions a;
    a.style = o_.style;
    a.measures = o_.measures;
    a.seed = o_.seed;
    a.sink = o_.sink;
    a.beatQ = beatQ();
    a.feel = o_.feel;
    a.plan.expandRepeats = true;
    a.plan.constantEighths = o_.constantEighths;
    a.plan.extensions = o_.extensions;
    arranger_ = std::make_unique<band::ChartArranger>(std::move(a));
  }
  return *arranger_;
}

void ArrangerSource::prepare(std::function<void(bool)> done) {
  if (!o_.prepareVoices || !o_.sink) return done(false);
  o_.prepareVoices(std::move(done));
}

charts::TimelineMap ArrangerSource::timelineMap(double bpm) {
  band::ChartArranger& a = arranger();
  // Bars and total length come from the arranger's plan, which expands repeats, while barCount and
  // barQ are taken from the measures in o_.
  return charts::arrangerTimelineMap({.arranger = {a.bars(), a.totalQ(), beatQ()},
                                      .barCount = static_cast<int>(o_.measures.size()),
                                      .bpm = bpm,
                                      .loops = true,
                                      .barQ = charts::barLengthsQ(o_.measures),
                                      .denominator = firstDenominator(o_.measures)});
}

void ArrangerSource::start(double zeroSec, int startMeasure) {
  band::ChartArranger& a = arranger();
  double q = startMeasure > 0 ? a.qForSourceBar(startMeasure) : 0;
  // The negated range test also catches a value that is not a number; such positions start from
  // the top.
  if (!(q >= 0 && q <= a.totalQ())) q = 0;
  a.seek(q);
  q_ = q;
  // q_ and nextBeatSec_ form a pair: the beat at q_ sounds at nextBeatSec_. They must advance
  // together.
  nextBeatSec_ = zeroSec;
  playing_ = true;
}

void ArrangerSource::tick(double nowSec) {
  if (!playing_ || !arranger_) return;
  band::ChartArranger& a = *arranger_;
  // The cap bounds the work of one tick after a long gap. Beats left over are picked up by the
  // next tick, because the pair keeps its place.
  for (int n = 0; n < kMaxBeatsPerTick && nextBeatSec_ < nowSec + a.aheadSec(); ++n) {
    // Tempo is read for each beat, so a change affects only beats not yet scheduled. At 120 with a
    // denominator of 8 a beat lasts 0.5 * 60 / 120 = 0.25 s.
    const double tempo = o_.bpm ? o_.bpm() : 120;
    const double beatSec = beatQ() * 60.0 / std::max(1.0, std::isfinite(tempo) ? tempo : 120);
    a.scheduleBeat(nextBeatSec_, q_, beatSec);
    nextBeatSec_ += beatSec;
    q_ += beatQ();
    // The small margin absorbs rounding in the summed beats, which could otherwise add a beat at
    // the end. Only q_ wraps; nextBeatSec_ runs on, so the next chorus follows without a gap.
    if (q_ >= a.totalQ() - 1e-6) {
      q_ = 0;
      a.nextChorus();
    }
  }
}

void ArrangerSource::stop() {
  playing_ = false;
  if (arranger_) arranger_->stop();
}

void ArrangerSource::dispose() {
  // Stops first, while there is still an arranger to receive the call.
  stop();
  arranger_.reset();
}

}  // namespace tq::scoretakes
