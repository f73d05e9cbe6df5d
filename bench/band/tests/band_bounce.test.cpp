// The band bounced through the real banks: a two-bar chart gives audio of the chart's length plus the
// ring-out, each instrument sounds on its own and none clips; a chorus reads at the tempo it was played.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "assets/app_assets.h"
#include "audio/analysis.h"
#include "audio/loader.h"
#include "band/styles.h"
#include "band_bounce.h"
#include "base/clock.h"
#include "test_support/temp_dir.h"

using namespace tq;

namespace {

struct Levels {
  double peak = 0;
  double chartRms = 0;  // over the chart, before the ring-out
};

Levels levelsOf(const audiograph::AudioBuffer& b, double chartSec) {
  Levels l;
  double sum = 0;
  std::size_t n = 0;
  for (const auto& c : b.channels)
    for (std::size_t i = 0; i < c.size(); ++i) {
      l.peak = std::max(l.peak, static_cast<double>(std::abs(c[i])));
      if (static_cast<double>(i) < chartSec * b.sampleRate) sum += static_cast<double>(c[i]) * c[i], ++n;
    }
  l.chartRms = n ? std::sqrt(sum / static_cast<double>(n)) : 0;
  return l;
}

// An offline engine over the build's banks, rendering into a folder of its own.
class BandBounce : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("TQ_BUILD_DIR");
    ASSERT_TRUE(build);
    const std::filesystem::path drumBank = std::filesystem::path(build) / "bin" / "soundfont" / "FluidR3-Arranger.sf2";
    ASSERT_TRUE(std::filesystem::is_regular_file(drumBank)) << drumBank;
    // The drum bank lies beside the program, not beside the tests: it is read from the build's.
    engine.setAssetReader([drumBank](std::string_view key) -> Result<std::vector<std::uint8_t>> {
      if (key != "/assets/soundfont/FluidR3-Arranger.sf2") return assets::appAssetBytes(key);
      std::ifstream in(drumBank, std::ios::binary);
      return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    });
    engine.setOpfsResolver([root = dir.path()](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
      auto p = root;
      for (const auto& s : parts) p /= s;
      return p;
    });
  }
  // The bytes of one chorus of the blues in `style` at `bpm`.
  std::vector<std::uint8_t> chorusBytes(const char* style, double bpm) {
    const auto planned = bandbench::bandRequest(bandbench::bluesChart(QStringLiteral("4/4")),
                                                *band::styleById(QString::fromLatin1(style)), 1, {}, bpm, 1);
    const auto out = bandbench::bounce(engine, planned.request);
    if (!out) return {};
    auto bytes = engine.loader().readFile(out->uri);
    return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
  }
  test_support::TempDir dir{"band-bounce"};
  SystemClock clock;
  audio::TarvelloAudio engine{
      [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, 48000)); }, clock};
};

TEST_F(BandBounce, ATwoBarChartSoundsEachInstrumentForItsLength) {
  const auto chart = bandbench::bluesChart(QStringLiteral("4/4"), 2);
  const band::Style& style = *band::styleById(QStringLiteral("pop"));
  const struct {
    const char* name;
    band::Instruments only;
  } cases[] = {{"drums", {true, false, false}}, {"bass", {false, true, false}}, {"piano", {false, false, true}},
               {"band", {true, true, true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    band::PlanOptions plan;
    plan.instruments = c.only;
    const auto planned = bandbench::bandRequest(chart, style, 1, plan, 120, 1);
    EXPECT_DOUBLE_EQ(planned.request.durSecTotal, 4);  // two bars of 4/4 at 120 bpm
    const auto out = bandbench::bounce(engine, planned.request);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->durationSec, 5.5, 1e-6);  // with the 1.5 s ring-out
    auto bytes = engine.loader().readFile(out->uri);
    ASSERT_TRUE(bytes.ok());
    const auto b = engine.loader().decodeBytes(*bytes, 48000);
    ASSERT_TRUE(b);
    const Levels l = levelsOf(*b, 4);
    EXPECT_GT(l.chartRms, 0.005);
    EXPECT_LT(l.peak, 1.0);
  }
}

// The voices' fast paths (held envelopes, whole-quantum loops, four frames interpolated at once) must
// not move a sample: a chorus bounces to the very bytes the frame-by-frame graph wrote.
TEST_F(BandBounce, AChorusBouncesToTheSameBytesAsTheFrameByFrameGraph) {
  const struct {
    const char* style;
    const char* sha256;
  } cases[] = {{"swing", "c01c99f666625fcda905f02f44eaced0cdd523bcfd1313279d155d60093be02a"},
               {"bossa", "6932421d307d32dfa591b6b7e6a898469d8d77f33d04a5d3ac08c59fb58defae"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    const auto bytes = chorusBytes(c.style, 120);
    ASSERT_FALSE(bytes.empty());
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    EXPECT_EQ(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString(), c.sha256);
  }
}

// A chorus of the band reads as the tempo it was played at: a ballad's 60 is no 120, a 100 bpm song
// is neither 67 nor 200, a punk song's 180 is no 90, a shuffle at 200 is no 100.
TEST_F(BandBounce, AChorusReadsAtTheTempoItWasPlayedAt) {
  const struct {
    const char* style;
    double bpm;
  } cases[] = {{"pop", 60},         {"pop", 100},   {"rock128", 100}, {"reggae", 100},
               {"funk_tight", 100}, {"latin", 100}, {"rock128", 180}, {"shuffle", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " at " + std::to_string(static_cast<int>(c.bpm)));
    const auto b = engine.loader().decodeBytes(chorusBytes(c.style, c.bpm), 48000);
    ASSERT_TRUE(b);
    const auto est = audio::detectTempoOf(*b);
    EXPECT_NEAR(audio::foldTempo(est.bpm), c.bpm, 0.02 * c.bpm) << est.bpm;
    EXPECT_GT(est.confidence, 0.2);
  }
}

}  // namespace
