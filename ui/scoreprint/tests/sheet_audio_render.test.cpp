// The audio export through the engine's own offline render: where the score and a take land in the
// MP3 once a bar of count-in leads in.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>

#include "audio/engine.h"
#include "audio/export_job.h"
#include "audiograph/context.h"
#include "scoreprint/sheet_audio.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"

using namespace tq;
using namespace tq::scoreprint;

namespace {

constexpr double kRate = 44100;

// Silence with a sine burst of `hz` from `atSec` for 80 ms.
audio::Channels burst(double lengthSec, double atSec, double hz) {
  std::vector<float> ch(static_cast<std::size_t>(lengthSec * kRate), 0.f);
  const auto from = static_cast<std::size_t>(atSec * kRate), to = static_cast<std::size_t>((atSec + 0.08) * kRate);
  for (std::size_t i = from; i < to && i < ch.size(); ++i)
    ch[i] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i - from) / kRate));
  return {ch, ch};
}

// The first 2 ms window from `fromSec` where the level at `hz` rises above a third of its peak.
double onsetOf(const audiograph::AudioBuffer& b, double hz, double fromSec) {
  const auto& x = b.channels.at(0);
  const std::size_t win = static_cast<std::size_t>(0.002 * b.sampleRate);
  std::vector<double> level;
  for (std::size_t start = 0; start + win <= x.size(); start += win) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < win; ++i) {
      const double ph = 2 * std::numbers::pi * hz * static_cast<double>(start + i) / b.sampleRate;
      re += x[start + i] * std::cos(ph);
      im += x[start + i] * std::sin(ph);
    }
    level.push_back(std::hypot(re, im));
  }
  const std::size_t first = static_cast<std::size_t>(fromSec / 0.002);
  double peak = 0;
  for (std::size_t i = first; i < level.size(); ++i) peak = std::max(peak, level[i]);
  for (std::size_t i = first; i < level.size(); ++i)
    if (level[i] > peak / 3) return static_cast<double>(i) * 0.002;
  return -1;
}

}  // namespace

TEST(SheetAudioRender, TheScoreAndTheTakeLandWhereTheyAreAlignedAfterTheCountIn) {
  const char* build = std::getenv("TQ_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  // One bank with the kit and every program stands in for the band's two.
  const std::string bank = std::string(build) + "/bin/soundfont/TimGM6mb-GM.sf2";
  test_support::FakeClock clock;
  test_support::TempDir dir{"sheet-audio"};
  audio::TarvelloAudio engine(
      [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, kRate)); }, clock);
  engine.setOpfsResolver([root = dir.path()](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
    auto p = root;
    for (const auto& s : parts) p /= s;
    return p;
  });
  auto pumpUntil = [&](const bool& done) {
    for (int i = 0; i < 60000 && !done; ++i) {
      engine.pump();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  bool prepared = false, ok = false;
  engine.arranger().prepare(bank, [&](bool r) {
    ok = r;
    prepared = true;
  });
  pumpUntil(prepared);
  ASSERT_TRUE(ok) << bank;

  // The score's own render: its first beat (440 Hz) at 0 of its file. The take: recorded with its
  // musical zero 1.2 s into the file, its first note (1 kHz) 0.3 s after that zero.
  dir.write("score.wav", audio::encodeWavBytes(burst(4, 0, 440), kRate));
  dir.write("take.wav", audio::encodeWavBytes(burst(4, 1.5, 1000), kRate));
  SheetAudioRequest q;
  q.baseUri = (dir.path() / "score.wav").string();
  q.baseDurationSec = 4;
  q.takes = {{(dir.path() / "take.wav").string(), 1, 1.2, 0, 4}};
  q.countInBars = 1;
  q.beatsPerBar = 4;
  q.bpm = 120;
  q.beatQ = 1;
  SheetAudioDeps deps;
  deps.banksFound = [] { return true; };
  deps.render = [&](const audio::ArrangementRenderRequest& r, audio::RenderDone done) { engine.renders().renderArrangement(r, std::move(done)); };
  bool finished = false;
  SheetAudioResult result;
  exportSheetAudio(q, deps, [&](SheetAudioResult r) {
    result = std::move(r);
    finished = true;
  });
  pumpUntil(finished);
  ASSERT_TRUE(finished);
  ASSERT_EQ(result.error, SheetAudioError::none);
  EXPECT_EQ(result.takeCount, 1);
  auto bytes = engine.loader().readFile(result.uri);
  ASSERT_TRUE(bytes.ok()) << result.uri;
  ASSERT_GE(bytes->size(), 3u);
  EXPECT_TRUE((*bytes)[0] == 'I' || (*bytes)[0] == 0xFF) << "an MP3";
  // TQ_SHEET_AUDIO_OUT=<file.mp3> keeps the export, for a look with other programs.
  if (const char* keep = std::getenv("TQ_SHEET_AUDIO_OUT")) {
    std::ofstream out(keep, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  auto decoded = engine.loader().decodeBytes(*bytes, kRate);
  ASSERT_TRUE(decoded);
  // One bar of four at 120 bpm: the score's first beat at 2.0 s, the take's note at 2.3 s.
  EXPECT_NEAR(onsetOf(*decoded, 440, 1.8), 2.0, 0.010);
  EXPECT_NEAR(onsetOf(*decoded, 1000, 1.8), 2.3, 0.010);
}
