/*
 * Turns a chart and a style into a render request and runs such a request to its end on an engine.
 * The request is a set of parallel lists with one entry per note, filled chorus by chorus on a
 * running clock in seconds, followed by the mixer's strips for the style. Callers may edit the
 * request between planning and rendering, since the two steps share no state but the request
 * itself.
 */
#include "band_bounce.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "assets/app_assets.h"
#include "band/mixer.h"

namespace tq::bandbench {

namespace {

charts::MeasureChord bounceChord(const char* root, const char* qual) {
  charts::MeasureChord c;
  c.root = c.head = root;
  c.qual = qual;
  return c;
}

}  // namespace

std::vector<charts::ChartMeasure> bluesChart(const QString& meter, int bars) {
  const auto c = bounceChord;
  const std::vector<std::vector<charts::MeasureChord>> blues = {
      {c("F", "7")},  {c("Bb", "7")}, {c("F", "7")}, {c("F", "7")},  {c("Bb", "7")},             {c("Bb", "7")},
      {c("F", "7")},  {c("D", "7")},  {c("G", "-7")}, {c("C", "7")}, {c("F", "7"), c("D", "7")}, {c("G", "-7"), c("C", "7")}};
  std::vector<charts::ChartMeasure> out;
  // The clamp keeps the index inside the twelve bars of the table: 0 gives one bar, 20 gives
  // twelve.
  for (int i = 0; i < std::clamp(bars, 1, 12); ++i) {
    charts::ChartMeasure m;
    m.chords = blues[static_cast<std::size_t>(i)];
    if (out.empty()) m.timeSig = meter;
    out.push_back(std::move(m));
  }
  return out;
}

double beatQOf(const QString& meter) {
  const auto parts = meter.split(u'/');
  // "12/8" gives 0.5. Text without exactly one slash, or with a denominator that is not a positive
  // number, counts as quarters and gives 1.
  const int denominator = parts.size() == 2 && parts[1].toInt() > 0 ? parts[1].toInt() : 4;
  return 4.0 / denominator;
}

BandBounce bandRequest(const std::vector<charts::ChartMeasure>& measures, const band::Style& style, int choruses,
                       const band::PlanOptions& plan, double bpm, double beatQ) {
  // The bundled pattern and cell sets, as the program reads them, not the small built-in ones.
  band::setArrangerAssetReader(assets::appAssetByteArray);
  BandBounce out;
  out.grid = band::feelGrid(style, band::Feel::automatic, bpm);
  const double secPerBeat = 60 / bpm;
  // As the live arranger sends a beat: the swung time of the note's place, then its humanising.
  const auto timeOf = [&](double chorusSec, double q) {
    // Plan positions are in quarters, swing works on beats. In 12/8 at 120 bpm, q = 3 is beat 6,
    // which is 3 s into the chorus before any swing.
    return chorusSec + band::swungBeats(q / beatQ, out.grid.ratio, out.grid.unit) * secPerBeat;
  };
  auto& q = out.request;
  double chorusSec = 0;
  for (int c = 1; c <= choruses; ++c) {
    const band::ChorusPlan chorus = band::planChorus(measures, style, QStringLiteral("arranger"), c, plan);
    out.warnings += chorus.warnings;
    for (const band::PlannedNote& n : chorus.events) {
      const double exact = timeOf(chorusSec, n.q);
      q.channels.push_back(static_cast<int>(n.inst));
      q.midi.push_back(n.note);
      q.velocities.push_back(n.vel);
      q.atSec.push_back(std::max(0.0, exact + n.offMs / 1000));
      // Both ends are swung, and the length is taken from the unhumanised start, so humanising
      // shifts a note without stretching it. Very short notes are raised to 20 ms.
      q.durSec.push_back(std::max(0.02, timeOf(chorusSec, n.q + std::max(0.0, n.durQ)) - exact));
      NoteRange& r = out.ranges[static_cast<std::size_t>(n.inst)];
      ++r.count;
      r.low = std::min(r.low, n.note);
      r.high = std::max(r.high, n.note);
    }
    // The next chorus starts where this one ends: 48 quarters at 120 bpm in 4/4 add 24 s.
    chorusSec += chorus.totalQ / beatQ * secPerBeat;
  }
  q.durSecTotal = chorusSec;
  // The mixer's defaults for the style.
  band::ArrangerMixer mixer(band::ArrangerMixer::Wiring{});
  mixer.applyMixerToEngine(QString::fromLatin1(style.id));
  const auto mix = mixer.arrangerMixSnapshot();
  band::appendRenderStrips(mix, q.gains, q.pans, q.presets);
  return out;
}

std::optional<audio::RenderResult> bounce(audio::TarvelloAudio& engine, const audio::ArrangementRenderRequest& request) {
  bool done = false;
  std::optional<audio::RenderResult> result;
  // The callback writes to locals by reference, which holds because the function does not return
  // before `done` is set. An empty result means the render failed.
  engine.renders().renderArrangement(request, [&](std::optional<audio::RenderResult> r) {
    result = std::move(r);
    done = true;
  });
  while (!done) {
    engine.pump();
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return result;
}

}  // namespace tq::bandbench
