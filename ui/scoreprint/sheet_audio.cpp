/*
 * Turns a score's rendered audio and its recorded takes into one mixed file with an optional
 * count-in. planSheetAudio only computes: it checks the input, lines up the tracks and fills the
 * render request. exportSheetAudio plans first, passes a good plan to the render in SheetAudioDeps
 * and reports through done; engineSheetAudio supplies the dependencies backed by the real engine.
 */
#include "scoreprint/sheet_audio.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/engine.h"
#include "bandplay/band_link.h"
#include "base/data_root.h"
#include "rhythm/count_in_plan.h"

namespace tq::scoreprint {

std::string sheetAudioErrorCode(SheetAudioError e) {
  switch (e) {
    case SheetAudioError::noBanks: return "no-banks";
    case SheetAudioError::noAudio: return "no-audio";
    case SheetAudioError::renderFailed: return "render-failed";
    case SheetAudioError::none: break;
  }
  return {};
}

SheetAudioPlan planSheetAudio(const SheetAudioRequest& q, bool banksFound) {
  SheetAudioPlan plan;
  if (!banksFound) {
    plan.error = SheetAudioError::noBanks;
    return plan;
  }
  const double baseGain = std::isfinite(q.baseGain) ? q.baseGain : 0;
  std::vector<SheetTake> takes;
  // Muted takes and takes without a file are dropped before the alignment, so they cannot shift
  // the others.
  if (q.withTakes)
    for (const SheetTake& t : q.takes)
      if (std::isfinite(t.gain) && t.gain > 0 && !t.uri.empty()) takes.push_back(t);
  if (baseGain <= 0 && takes.empty()) {
    plan.error = SheetAudioError::noAudio;
    return plan;
  }

  const int bars = std::max(0, static_cast<int>(std::lround(std::isfinite(q.countInBars) ? q.countInBars : 0)));
  const int beats = std::max(1, static_cast<int>(std::lround(std::isfinite(q.beatsPerBar) ? q.beatsPerBar : 1)));
  // A bpm of 120 with beatQ 1 gives 0.5 s, with beatQ 1.5 gives 0.75 s. A bpm that is zero,
  // negative or not finite gives 0, which turns the count-in off.
  const double beatSec = std::isfinite(q.bpm) && q.bpm > 0 ? 60.0 / q.bpm * std::max(0.25, std::isfinite(q.beatQ) ? q.beatQ : 1) : 0;
  rhythm::CountInPlan countIn;
  double S = 0;
  if (bars > 0 && beatSec > 0) {
    countIn = rhythm::standardCountInPlan({.bars = static_cast<double>(bars), .beatsPerBar = static_cast<double>(beats),
                                           .secPerBeat = beatSec, .startAt = 0});
    S = countIn.total * beatSec;
  }
  std::vector<double> starts, origins;
  for (const SheetTake& t : takes) {
    starts.push_back(t.takeStartSec);
    origins.push_back(t.originSec);
  }
  // The score's own render starts its music at 0 of its file.
  const rhythm::BounceAlignment bounce = rhythm::alignBounce(0, starts, origins, S);
  plan.countInSec = S;
  plan.preRollSec = bounce.preRollSec;

  audio::ArrangementRenderRequest& r = plan.render;
  // Bounded by both the total and the list, so a list shorter than the total is not read past its
  // end.
  for (int i = 0; i < countIn.total && i < static_cast<int>(countIn.clicks.size()); ++i) {
    const auto& c = countIn.clicks[static_cast<std::size_t>(i)];
    r.countInLevels.push_back(c.slot);
    // Click times start at 0; this shift makes the count-in end where the pre-roll does. With a
    // pre-roll of 3 s and a count-in of 2 s the first click is at 1 s.
    r.countInAtSec.push_back(bounce.preRollSec - S + c.atSec);
    r.countInGains.push_back(c.gain);
  }
  double total = 0;
  // The three lists run in parallel, one index per file, so they must grow together. The total
  // keeps the latest end of any track.
  auto track = [&](const std::string& uri, double at, double gain, double dur) {
    r.takePaths.push_back(uri);
    r.takeAtSec.push_back(at);
    r.takeGains.push_back(gain);
    total = std::max(total, at + std::max(0.0, dur));
  };
  // The score goes in first, ahead of the takes, but is not part of takeCount.
  if (baseGain > 0 && !q.baseUri.empty()) track(q.baseUri, bounce.bandShiftSec, baseGain, q.baseDurationSec);
  for (std::size_t i = 0; i < takes.size(); ++i) track(takes[i].uri, bounce.takeAtSec[i], takes[i].gain, takes[i].durationSec);
  plan.takeCount = static_cast<int>(takes.size());
  // No band notes; the instruments are set so the render knows its three voices.
  r.presets = {0, 1, 128, 0, 1, 0, 0, 33, 2, 0, 0, 0};
  r.gains = {0, 0, 0};
  r.pans = {0, 0, 0};
  // Long enough for the last track and the whole count-in, and never under 0.05 s.
  r.durSecTotal = std::max({total, S, 0.05});
  r.format = q.format.empty() ? "mp3" : q.format;
  return plan;
}

SheetAudioDeps engineSheetAudio() {
  SheetAudioDeps d;
  d.banksFound = [] {
    auto root = dataRoot();
    const std::filesystem::path cache = root.ok() ? *root / "Caches" / "banks" : std::filesystem::temp_directory_path();
    auto paths = bandplay::BankPaths::forEngine(audio::TarvelloAudio::instance(), cache).arrangerBankPaths();
    // Both banks are needed; one alone counts as not found.
    return paths.melodic.has_value() && paths.drums.has_value();
  };
  d.render = [](const audio::ArrangementRenderRequest& r, audio::RenderDone done) {
    audio::TarvelloAudio::instance().renders().renderArrangement(r, std::move(done));
  };
  return d;
}

// Failures found before rendering call done before this returns, so callers must be ready for an
// answer at once.
void exportSheetAudio(const SheetAudioRequest& q, const SheetAudioDeps& deps, std::function<void(SheetAudioResult)> done) {
  // A missing banksFound counts as no banks.
  const SheetAudioPlan plan = planSheetAudio(q, deps.banksFound && deps.banksFound());
  if (plan.error != SheetAudioError::none) {
    done({plan.error, {}, 0, 0});
    return;
  }
  if (!deps.render) {
    done({SheetAudioError::renderFailed, {}, 0, 0});
    return;
  }
  const int takeCount = plan.takeCount;
  try {
    // done and the count are copied, as the answer may come after this function has returned.
    deps.render(plan.render, [done, takeCount](std::optional<audio::RenderResult> r) {
      if (!r || r->uri.empty()) return done({SheetAudioError::renderFailed, {}, 0, 0});
      done({SheetAudioError::none, r->uri, r->durationSec, takeCount});
    });
  } catch (const std::exception&) {
    // A render that throws is reported like one that gives no file.
    done({SheetAudioError::renderFailed, {}, 0, 0});
  }
}

}  // namespace tq::scoreprint
