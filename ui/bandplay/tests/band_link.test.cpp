// The band's link to the engine: the sink plays on the engine's voices and clock and feeds the timing
// probe, the voice layer reaches the buses, and the banks' paths for exports.
#include "bandplay/band_link.h"

#include <gtest/gtest.h>

#include <QFile>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/arranger.h"
#include "audio/engine.h"
#include "audio/sf2_writer.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"

using namespace tq;
using namespace tq::bandplay;

namespace {

// The context is created at this rate, so seconds times kRate give a frame's index in the rendered
// channels.
constexpr double kRate = 48000;

// A sine instrument under the presets the mixer offers (piano 0:0, bass 0:33, drums 128:0) and the bass 0:32 the voices start on.
std::vector<std::uint8_t> sineBank() {
  audio::Sf2Draft d;
  audio::Sf2SampleDraft s;
  s.name = "C4";
  // 22050 frames at 44100 a second are half a second of tone, and the peak of 16000 stays inside
  // the 32767 of a 16-bit sample.
  for (int i = 0; i < 22050; ++i)
    s.frames.push_back(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 261.63 * i / 44100)));
  d.samples = {s};
  // In SoundFont numbering, generator 53 ties a zone to a sample and 41 ties a preset zone to an
  // instrument. The 0 beside each is an index, so every preset ends at the one sine.
  d.instruments = {{"Sine", {{{{53, 0}}, {}}}}};
  // The program comes before the bank here, the other way round from the pairs named above: the
  // kit's 0, 128 is 128:0.
  d.presets = {{"Piano", 0, 0, {{{{41, 0}}, {}}}}, {"Bass", 32, 0, {{{{41, 0}}, {}}}}, {"Bass", 33, 0, {{{{41, 0}}, {}}}},
                {"Kit", 0, 128, {{{{41, 0}}, {}}}}};
  return audio::writeSf2(d);
}

// An engine on an offline context and a fake clock. The engine is declared last and so destroyed
// first, while the clock it was given and the context its factory lambda reads through this are
// still alive.
struct EngineRig {
  test_support::FakeClock clock;
  test_support::TempDir dir{"band-link"};
  // Ten seconds of stereo, well above the 4864 + 48000 frames the longest test renders.
  std::shared_ptr<audiograph::OfflineContext> ctx = audiograph::OfflineContext::create(2, 10 * 48000, kRate);
  std::unique_ptr<audio::TarvelloAudio> engine;
  EngineRig() {
    engine = std::make_unique<audio::TarvelloAudio>([this] { return std::static_pointer_cast<audiograph::Context>(ctx); },
                                                    clock);
    engine->setLogSink([](audio::LogLevel, const std::string&) {});
  }
  // Writes the bank to the temp folder and waits for the arranger to load it. False means that the
  // file could not be opened, the load failed or no answer came in time.
  bool prepare() {
    const auto path = dir.path() / "band.sf2";
    const auto bytes = sineBank();
    QFile f(QString::fromStdString(path.string()));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // Closing flushes the buffered bytes, so the arranger reads a whole file.
    f.close();
    // -1 stands for no answer yet; the callback turns it into 0 or 1.
    int prepared = -1;
    engine->arranger().prepare(path.string(), [&](bool ok) { prepared = ok; });
    // The answer needs both pumps to run on this thread. The sleep is real time, not the fake
    // clock's, so the loop gives up after 5000 rounds, at least five seconds.
    for (int i = 0; i < 5000 && prepared < 0; ++i) {
      engine->pump();
      engine->arranger().pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return prepared == 1;
  }
};

}  // namespace

TEST(ArrangerSink, PlaysOnTheEnginesVoicesAtTheTimesAskedAndTheProbeSeesThem) {
  EngineRig rig;
  ASSERT_TRUE(rig.prepare());
  bool answered = false, ok = false;
  arrangerPrepare(*rig.engine, [&](bool r) { answered = true, ok = r; });
  EXPECT_TRUE(answered && ok);  // already prepared: answered at once
  ChartSyncProbe probe(rig.engine.get());
  ASSERT_TRUE(probe.available());
  probe.start();
  ArrangerSink sink(*rig.engine);
  rig.ctx->renderFrames(38 * 128);  // the clock at 0.101 s, a whole number of quanta
  EXPECT_NEAR(sink.now(), 38 * 128 / kRate, 1e-9);
  sink.noteOn(band::Instrument::bass, 36, 100, 0.5, 0.25);
  sink.noteOn(band::Instrument::drums, 38, 90, 0.75, 0.1);
  sink.noteOn(band::Instrument::piano, 60, 80, 0.05, 0.2);  // late: it starts now
  // The bass and drums start later but count already: a voice is active from the moment it is
  // scheduled.
  EXPECT_EQ(rig.engine->arranger().activeVoices(), 3u);
  probe.mark("bar", 0.5);
  const Json read = probe.read();
  // The probe keeps the times as asked, in call order. The piano stays at 0.05 although it sounds
  // from about 0.101, and it is the one note counted as late.
  EXPECT_EQ(read["band"], Json::array({0.5, 0.75, 0.05}));
  EXPECT_EQ(read["bandLate"], 1);
  EXPECT_EQ(read["marks"].size(), 1u);
  // Takes the output to about 1.1 s, past the end of every window measured below.
  rig.ctx->renderFrames(48000);
  const auto& out = rig.ctx->rendered().channels[0];
  const auto peak = [&](double from, double to) {
    float m = 0;
    for (auto i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate); ++i) m = std::max(m, std::abs(out[i]));
    return m;
  };
  EXPECT_GT(peak(0.1, 0.2), 0.01);    // the late piano note, at once
  // The piano ends near 0.3 s and the bass starts at 0.5 s, so this gap must be quieter than the
  // note itself.
  EXPECT_LT(peak(0.45, 0.499), peak(0.1, 0.2));
  EXPECT_GT(peak(0.5, 0.7), 0.01);    // the bass at its time
  sink.allOff();
  EXPECT_EQ(rig.engine->arranger().activeVoices(), 0u);
}

// The rig is left unprepared, so the note is dropped instead of queued. A probe without an engine
// stays off, and its reading is a null value.
TEST(ArrangerSink, WithoutBanksNothingPlaysAndNothingThrows) {
  EngineRig rig;
  ArrangerSink sink(*rig.engine);
  sink.noteOn(band::Instrument::drums, 38, 90, 0.5, 0.1);
  EXPECT_EQ(rig.engine->arranger().activeVoices(), 0u);
  ChartSyncProbe still(nullptr);
  EXPECT_FALSE(still.available());
  EXPECT_FALSE(still.on());
  still.start();
  EXPECT_TRUE(still.read().is_null());
}

// A bus gets the mixer's gain times the trim of the preset in use: 0.5 × 0.84 = 0.42 for the bass.
// The refused piano program must leave the earlier trim of 1.09 in place.
TEST(EngineBandVoices, TheMixersGainsReachTheBusesTimesEachPresetsTrim) {
  EngineRig rig;
  ASSERT_TRUE(rig.prepare());
  EngineBandVoices voices(*rig.engine);
  band::VoiceLayer layer(&voices);
  EXPECT_TRUE(layer.setProgram(band::Instrument::bass, {0, 33}));
  layer.setGain(band::Instrument::bass, 0.5);
  EXPECT_NEAR(rig.engine->arranger().busGain(audio::Instrument::bass), 0.5 * 0.84, 1e-12);
  EXPECT_FALSE(layer.setProgram(band::Instrument::piano, {0, 99}));  // not in the bank: refused, trim kept
  layer.setGain(band::Instrument::piano, 1);
  EXPECT_NEAR(rig.engine->arranger().busGain(audio::Instrument::piano), 1.09, 1e-12);
}

TEST(BankPaths, ALocalBankAsItIsAnAssetWrittenOnceAndAFailureTriedAgain) {
  test_support::TempDir dir{"band-banks"};
  // The space in the name makes the resolver's address carry %20, so the path matches only if it
  // is decoded.
  const QString beside = QString::fromStdString((dir.path() / "Drums Bank.sf2").string());
  {
    QFile f(beside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
  }
  // Both are captured by reference, so the test can count the reads and let the asset appear
  // later.
  int reads = 0;
  bool assetThere = false;
  BankPaths paths(
      dir.path() / "cache",
      [&](const std::string& name) {
        if (name == audio::kArrangerDrumBank) return "file://" + QString(beside).replace(" ", "%20").toStdString();
        return std::string("tarvello://app/assets/soundfont/") + name;
      },
      [&](const std::string&) -> std::optional<QByteArray> {
        ++reads;
        if (!assetThere) return std::nullopt;
        return QByteArray("bank bytes");
      });
  EXPECT_EQ(paths.arrangerBankPath(BankKind::drums), beside);
  // The read gives nothing, so there is no path. The failure must not be remembered, or the next
  // call could not succeed.
  EXPECT_FALSE(paths.arrangerBankPath(BankKind::melodic));
  assetThere = true;
  const auto melodic = paths.arrangerBankPath(BankKind::melodic);
  ASSERT_TRUE(melodic);
  QFile written(*melodic);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), "bank bytes");
  EXPECT_FALSE(QFile::exists(*melodic + ".partial"));
  const int before = reads;
  EXPECT_EQ(paths.arrangerBankPaths().melodic, melodic);  // kept: not read again
  EXPECT_EQ(reads, before);
}

TEST(BankPaths, LocalAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"file:///home/a%20b/x.sf2", "/home/a b/x.sf2"},
      {"/plain/path.sf2", "/plain/path.sf2"},
      {"file:///bad%zzescape.sf2", "/bad%zzescape.sf2"},  // undecodable: the raw text
      {"/caf%C3%A9.sf2", "/caf\u00e9.sf2"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BankPaths::localPathOf(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
