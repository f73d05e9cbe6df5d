// The band heard offline. Arranges a 12-bar blues in F (a 12/8 or 7/8 chart on request) in a style,
// chorus after chorus as the chart arranger plans them, places every note at its swung and humanised
// time at 120 bpm (or --bpm) as the arranger sends it live, and bounces drums, bass and piano through the engine's
// arranger voices with the mixer's default gains (the style's mix times each preset's trim).
//   bounce_band [STYLE] [OUT.wav] [CHORUSES] [METER] [--only=drums|bass|piano] [--stem=drums|bass|piano] [--list]
//               [--note=N] [--hold=SEC] [--bpm=BPM]
// --stem bounces one instrument of the whole band's arrangement (the others planned but silent), so
// the stems of one arrangement can be measured against each other; --only plans that instrument alone.
// --note=N with --only bounces that one note (velocity 100, held one second or --hold seconds, from
// 0.1 s) of the instrument at unity gain instead of the chart, to compare the voices' own levels and
// envelopes.
// METER is "4/4" (the default), "12/8" or "7/8"; the bpm counts the chart's beats (quarters in 4/4,
// eighths in 12/8 and 7/8). Prints the notes per instrument with their range, the chart's length and
// the render's speed beside real time; --list prints every note as it is sent (seconds, instrument,
// note, velocity, length).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "assets/app_assets.h"
#include "audio/arranger.h"
#include "band_bounce.h"
#include "band/styles.h"
#include "base/clock.h"

using namespace tq;
namespace fs = std::filesystem;

namespace {
constexpr double kDefaultBounceBpm = 120;
constexpr double kBounceRate = 48000;
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the drum bank is found beside the program
  std::vector<std::string> args;
  std::optional<band::Instrument> only, stem;
  bool list = false;
  int oneNote = -1;
  double holdSec = 1;
  double bpm = kDefaultBounceBpm;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--list") {
      list = true;
    } else if (a.rfind("--note=", 0) == 0) {
      oneNote = std::stoi(a.substr(7));
    } else if (a.rfind("--bpm=", 0) == 0) {
      bpm = std::stod(a.substr(6));
      if (!(bpm >= 20 && bpm <= 400)) return std::fprintf(stderr, "--bpm takes 20 to 400\n"), 2;
    } else if (a.rfind("--hold=", 0) == 0) {
      holdSec = std::stod(a.substr(7));
      if (!(holdSec > 0 && holdSec <= 30)) return std::fprintf(stderr, "--hold takes 0 to 30 seconds\n"), 2;
    } else if (a.rfind("--only=", 0) == 0 || a.rfind("--stem=", 0) == 0) {
      const std::string name = a.substr(7);
      std::optional<band::Instrument>& which = a[2] == 'o' ? only : stem;
      if (name == "drums") which = band::Instrument::drums;
      else if (name == "bass") which = band::Instrument::bass;
      else if (name == "piano") which = band::Instrument::piano;
      else return std::fprintf(stderr, "%s takes drums, bass or piano\n", a.substr(0, 6).c_str()), 2;
    } else {
      args.push_back(a);
    }
  }
  const QString styleId = QString::fromStdString(args.size() > 0 ? args[0] : "swing");
  const band::Style* style = band::styleById(styleId);
  if (!style) {
    std::fprintf(stderr, "unknown style \"%s\"; the styles are:", qPrintable(styleId));
    for (const auto& s : band::STYLES()) std::fprintf(stderr, " %s", s.id);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const fs::path outPath = args.size() > 1 ? fs::path(args[1]) : fs::path("band-" + styleId.toStdString() + ".wav");
  const int choruses = args.size() > 2 ? std::stoi(args[2]) : 1;
  const QString meter = QString::fromStdString(args.size() > 3 ? args[3] : "4/4");
  if (choruses < 1 || choruses > 64) return std::fprintf(stderr, "choruses: 1 to 64\n"), 2;
  if (meter != u"4/4" && meter != u"12/8" && meter != u"7/8") return std::fprintf(stderr, "meter: 4/4, 12/8 or 7/8\n"), 2;
  if (!band::styleFitsMeter(styleId, meter, std::nullopt))
    return std::fprintf(stderr, "%s does not play %s\n", style->id, qPrintable(meter)), 2;

  band::PlanOptions plan;
  if (only) plan.instruments = {*only == band::Instrument::drums, *only == band::Instrument::bass, *only == band::Instrument::piano};
  auto planned =
      bandbench::bandRequest(bandbench::bluesChart(meter), *style, choruses, plan, bpm, bandbench::beatQOf(meter));
  if (oneNote >= 0) {
    if (!only) return std::fprintf(stderr, "--note needs --only\n"), 2;
    auto& r = planned.request;
    r.channels = {static_cast<int>(*only)};
    r.midi = {static_cast<double>(oneNote)};
    r.velocities = {100};
    r.atSec = {0.1};
    r.durSec = {holdSec};
    r.gains = {1, 1, 1};
    r.durSecTotal = holdSec + 1.5;
    planned.ranges = {};
    planned.ranges[static_cast<std::size_t>(*only)] = {1, oneNote, oneNote};
  }
  if (stem)
    for (std::size_t i = 0; i < planned.request.gains.size(); ++i)
      if (i != static_cast<std::size_t>(*stem)) planned.request.gains[i] = 0;
  for (const QString& w : planned.warnings) std::fprintf(stderr, "warning: %s\n", qPrintable(w));
  const auto& q = planned.request;
  if (list)
    for (std::size_t i = 0; i < q.channels.size(); ++i)
      std::printf("%.4f %s %d vel %.0f for %.3f s\n", q.atSec[i], audio::kInstrumentNames[static_cast<std::size_t>(q.channels[i])],
                  static_cast<int>(q.midi[i]), q.velocities[i], q.durSec[i]);
  if (q.channels.empty())
    return std::fprintf(stderr, "%s plays no notes on this chart%s\n", style->id, only ? " with that instrument alone" : ""), 1;

  QTemporaryDir caches;
  SystemClock clock;
  audio::TarvelloAudio engine(
      [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, kBounceRate)); }, clock);
  engine.setAssetReader([](std::string_view key) { return assets::appAssetBytes(key); });  // the melodic bank
  engine.setLogSink([](audio::LogLevel level, const std::string& line) {
    if (level == audio::LogLevel::warning) std::fprintf(stderr, "%s\n", line.c_str());
  });
  engine.setOpfsResolver([root = fs::path(caches.path().toStdString())](const std::vector<std::string>& parts) -> Result<fs::path> {
    auto p = root;
    for (const auto& s : parts) p /= s;
    return p;
  });
  const auto started = std::chrono::steady_clock::now();
  const auto result = bandbench::bounce(engine, q);
  const double wallSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!result) return std::fprintf(stderr, "the bounce failed\n"), 1;
  auto parts = audio::opfsPathParts(result->uri);
  fs::path rendered = caches.path().toStdString();
  if (parts.ok())
    for (const auto& s : *parts) rendered /= s;
  std::error_code ec;
  fs::copy_file(rendered, outPath, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::fprintf(stderr, "%s: %s\n", outPath.c_str(), ec.message().c_str()), 1;

  std::printf("%s %s, %d chorus(es) of 12 bars at %.0f bpm, swing %.3f per %s: chart %.3f s, file %.3f s\n", style->id,
              qPrintable(meter), choruses, bpm, planned.grid.ratio, planned.grid.unit == band::SwingUnit::eighth ? "eighth" : "sixteenth",
              q.durSecTotal, result->durationSec);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& r = planned.ranges[i];
    if (r.count > 0)
      std::printf("  %-5s %5d notes, %d-%d, gain %.3f\n", audio::kInstrumentNames[i], r.count, r.low, r.high, q.gains[i]);
  }
  std::printf("  rendered in %.2f s, %.0fx real time -> %s\n", wallSec, result->durationSec / wallSec, outPath.c_str());
  return 0;
}
