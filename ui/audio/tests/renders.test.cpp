// Offline renders through the engine on files the tests write: mixdown lengths and ranges, stem
// mixes across channel counts, trims, and failures that answer nothing with one error event.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cmath>
#include <numbers>
#include <thread>

#include "fixtures.h"
#include "audio/engine.h"
#include "audio/arranger.h"
#include "audio/renders.h"
#include "audio/sf2_writer.h"
#include "rhythm/grooves.h"
#include "rate.h"
#include "test_support/fake_clock.h"

using namespace tq;
using namespace tq::audio;
using namespace tq::audio::testing;
using tq::test_support::FakeClock;

namespace {


// The engine is declared last so that it is destroyed first, while the clock, the temporary folder
// and the two vectors its callbacks write to still exist.
struct RenderRig {
  FakeClock clock;
  TempDir dir{"renders"};
  std::vector<std::string> lines;
  std::vector<Json> progress;
  std::unique_ptr<TarvelloAudio> engine;
  // The log sink and the progress listener hold this rig's address, so a rig has to stay where it
  // was built for as long as its engine lives.
  RenderRig() {
    engine = std::make_unique<TarvelloAudio>(
        [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, kRate)); },
        clock);
    // Keeps warnings alone, so lines.back() in a test is the last warning whatever else was logged
    // after it.
    engine->setLogSink([this](LogLevel l, const std::string& s) {
      if (l == LogLevel::warning) lines.push_back(s);
    });
    engine->addListener("onExportProgress", [this](const Json& p) { progress.push_back(p); });
    engine->setOpfsResolver([root = dir.path()](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
      auto p = root;
      for (const auto& s : parts) p /= s;
      return p;
    });
  }
  // Repeats the resolver's mapping without asking the engine, so it still works after the engine
  // is gone. A URI that does not parse gives the temporary folder itself, which exists, so an
  // existence check on it proves nothing.
  std::filesystem::path onDisk(const std::string& uri) const {
    auto p = dir.path();
    const auto parts = opfsPathParts(uri);
    if (parts.ok())
      for (const auto& s : *parts) p /= s;
    return p;
  }
  // Answers a plain absolute path, not an opfs URI, so the renders that take it also show that
  // they read ordinary paths.
  std::string file(const std::string& name, const Channels& c) {
    dir.write(name, encodeWavBytes(c, kRate));
    return (dir.path() / name).string();
  }
  // Starts a render and pumps the engine until its callback runs, for up to 20000 rounds with a 1
  // ms pause between them. A failed render and one that did not answer in time both return
  // nullopt; the expectation on done tells them apart.
  std::optional<RenderResult> await(const std::function<void(RenderDone)>& call) {
    bool done = false;
    std::optional<RenderResult> out;
    call([&](std::optional<RenderResult> r) {
      out = std::move(r);
      done = true;
    });
    // A callback that runs inside call() has already set done, so the loop is skipped and the
    // engine is not pumped at all.
    for (int i = 0; i < 20000 && !done; ++i) {
      engine->pump();
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done);
    return out;
  }
  // Reads a result back through the engine's own loader, so it has to be called before the engine
  // is reset. Only the URI is used, not the reported duration, which lets tests compare the two
  // independently.
  audiograph::AudioBuffer decoded(const RenderResult& r) {
    EXPECT_EQ(r.uri.rfind("opfs://", 0), 0u) << r.uri.substr(0, 40);
    auto bytes = engine->loader().readFile(r.uri);
    EXPECT_TRUE(bytes.ok()) << r.uri;
    if (!bytes.ok()) return {};
    auto b = engine->loader().decodeBytes(*bytes, kRate);
    EXPECT_TRUE(b);
    return b ? *b : audiograph::AudioBuffer();
  }
};

// The length is cut down to whole frames: 0.5 s at 48000 Hz is 24000 frames in each channel.
Channels constant(int channels, double sec, float v) {
  return Channels(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(sec * kRate), v));
}

// Each sample is its time divided by the whole length, so a value read from a render tells which
// moment of the source it came from: in a 4 s ramp, 0.25 means 1 s in.
Channels rampOver(double sec) {
  Channels c(1, std::vector<float>(static_cast<std::size_t>(sec * kRate)));
  for (std::size_t i = 0; i < c[0].size(); ++i) c[0][i] = static_cast<float>(static_cast<double>(i) / kRate / sec);
  return c;
}

// The take starts at 8 s and lasts 4 s, so it ends at 12 s, after the 10 s backing, and that later
// end sets the length. The start and end of the first request are left at their defaults, which
// render the whole mix.
TEST(Renders, AMixdownSpansTheLastTrackEndOrItsRange) {
  RenderRig rig;
  auto& r = *rig.engine;
  const auto backing = rig.file("backing.wav", constant(2, 10, 0.f));
  const auto take = rig.file("take.wav", rampOver(4));  // its value tells where in the take we are
  MixdownRequest q;
  q.backingPaths = {backing};
  q.takePath = take;
  q.takeOffsetSec = 8;
  auto whole = rig.await([&](RenderDone d) { r.renders().renderMixdown(q, std::move(d)); });
  ASSERT_TRUE(whole);
  EXPECT_NEAR(whole->durationSec, 12, 1e-9);
  // The range 9 to 11 s starts 1 s into the take, where the ramp is 1/4. Frame 47999 lies one
  // second further on, 2 s into the take, where it is 2/4. Reading it from the right channel also
  // shows that a mono take reaches both sides at full level.
  q.startSec = 9;
  q.endSec = 11;
  auto part = rig.await([&](RenderDone d) { r.renders().renderMixdown(q, std::move(d)); });
  ASSERT_TRUE(part);
  EXPECT_NEAR(part->durationSec, 2, 1e-9);
  const auto b = rig.decoded(*part);
  EXPECT_NEAR(b.channels[0][0], 0.25, 1e-3);  // 1 s into the take
  EXPECT_NEAR(b.channels[1][47999], 0.5, 1e-3);
  EXPECT_EQ(rig.progress.back()["phase"], "done");
}

// The output lasts as long as the longest stem, 1 s, and the stereo stem, which ends at 0.5 s,
// simply stops adding to it.
TEST(Renders, AStemMixOfMonoAndStereoIsStereoWithTheMonoInBoth) {
  RenderRig rig;
  const auto mono = rig.file("mono.wav", constant(1, 1, 0.25f));
  Channels stereo = constant(2, 0.5, 0.f);
  std::fill(stereo[1].begin(), stereo[1].end(), 0.5f);
  const auto st = rig.file("stereo.wav", stereo);
  auto out = rig.await([&](RenderDone d) {
    // The missing file sits between the two readable ones to show that gains stay with their own
    // stem when one is skipped. The stereo stem must get 0.5; had it slid to the second gain, its
    // right channel would add 0.5 instead of 0.25.
    rig.engine->renders().renderStemMix({mono, (rig.dir.path() / "nope.wav").string(), st}, {1, 1, 0.5}, 1, 0, "wav", std::move(d));
  });
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->durationSec, 1, 1e-9);
  const auto b = rig.decoded(*out);
  ASSERT_EQ(b.numberOfChannels(), 2);
  EXPECT_NEAR(b.channels[0][100], 0.25, 1e-3);  // the stereo stem's silent left
  // The right channel holds the mono stem's 0.25 plus the stereo stem's 0.5 at gain 0.5. Frame
  // 30000 is 0.625 s in, when the mono stem plays alone.
  EXPECT_NEAR(b.channels[1][100], 0.25 + 0.25, 1e-3);
  EXPECT_NEAR(b.channels[1][30000], 0.25, 1e-3);  // past the shorter stem
}

// Progress events pile up in the rig, so the checks that none was sent have to come before the
// first trim that does send one.
TEST(Renders, TrimsCutTheirRangeAndRefuseAnEmptyOne) {
  RenderRig rig;
  const auto src = rig.file("src.wav", rampOver(2));
  auto trimmed = rig.await([&](RenderDone d) { rig.engine->renders().trimRecording(src, 0.5, 1.5, std::move(d)); });
  ASSERT_TRUE(trimmed);
  EXPECT_DOUBLE_EQ(trimmed->durationSec, 1);
  // The cut starts 0.5 s into a 2 s ramp, so its first sample is 0.5 / 2 = 0.25.
  EXPECT_NEAR(rig.decoded(*trimmed).channels[0][0], 0.25, 1e-3);
  EXPECT_FALSE(rig.await([&](RenderDone d) { rig.engine->renders().trimRecording(src, 1.5, 1.5, std::move(d)); }));
  EXPECT_TRUE(rig.progress.empty());  // trimming a take reports no progress
  // A backing cut of 50 ms is turned down without a progress event, unlike the cut below, whose
  // range starts after the 2 s file has ended and which gives its reason in an event.
  EXPECT_FALSE(rig.await([&](RenderDone d) { rig.engine->renders().trimBacking(src, "opfs://x.wav", 0.25, 0.3, "wav", std::move(d)); }));
  EXPECT_TRUE(rig.progress.empty());
  auto outside = rig.await([&](RenderDone d) { rig.engine->renders().trimBacking(src, "", 5, 6, "wav", std::move(d)); });
  EXPECT_FALSE(outside);
  EXPECT_EQ(rig.progress.back()["message"], "that range is not inside this file");
  auto backing = rig.await([&](RenderDone d) { rig.engine->renders().trimBacking(src, "", 0.5, 1, "wav", std::move(d)); });
  ASSERT_TRUE(backing);
  EXPECT_DOUBLE_EQ(backing->durationSec, 0.5);
}

// The same reason reaches the caller by two ways, the last progress event and the warning in the
// log, while the callback itself carries no result and no message.
TEST(Renders, NothingReadableFailsOnceWithItsMessage) {
  RenderRig rig;
  MixdownRequest q;
  q.backingPaths = {(rig.dir.path() / "missing.wav").string()};
  EXPECT_FALSE(rig.await([&](RenderDone d) { rig.engine->renders().renderMixdown(q, std::move(d)); }));
  ASSERT_FALSE(rig.progress.empty());
  EXPECT_EQ(rig.progress.back()["phase"], "error");
  EXPECT_EQ(rig.progress.back()["message"], "none of the tracks could be read");
  EXPECT_EQ(rig.lines.back(),
            "[tarvello-audio.web] \"renderMixdown\" is not available on web — none of the tracks could be read.");
}

// A render whose file meets a full disk says so in words, for either encoder, and leaves no file.
TEST(Renders, ARenderOnAFullDiskSaysTheDiskIsFull) {
  // A fresh rig for each format keeps the first run's events and files from satisfying the second
  // run's checks.
  for (const char* format : {"wav", "mp3"}) {
    SCOPED_TRACE(format);
    RenderRig rig;
    const auto src = rig.file("tone.wav", sineChannels(2, 48000, kRate, 440));
    const std::string uri = std::string("opfs://Documents/backings/cut.") + format;
    // The folder has to exist beforehand, or the link below could not be created in it.
    std::filesystem::create_directories(rig.onDisk(uri).parent_path());
    // The render writes to a ".part" file next to its destination. Linking that name to /dev/full,
    // a Linux device that fails writes with "no space left", gives a full disk without filling
    // one, so the test depends on Linux.
    std::filesystem::create_symlink("/dev/full", rig.onDisk(uri).string() + ".part");
    EXPECT_FALSE(rig.await([&](RenderDone d) { rig.engine->renders().trimBacking(src, uri, 0, 0.9, format, std::move(d)); }));
    ASSERT_FALSE(rig.progress.empty());
    EXPECT_EQ(rig.progress.back()["phase"], "error");
    EXPECT_EQ(rig.progress.back()["message"], "the file could not be written because the disk is full");
    // Looks at the destination's own name, without ".part": a failed render must not leave
    // something there that could pass for a finished file.
    EXPECT_FALSE(std::filesystem::exists(rig.onDisk(uri)));
  }
}

// The tone is 48000 frames, 1 s, so at speed 0.5 it lasts 2 s. The reported length and the decoded
// file are checked apart, since either could be wrong alone.
TEST(Renders, ABackingAtHalfSpeedIsTwiceAsLong) {
  RenderRig rig;
  const auto src = rig.file("tone.wav", sineChannels(2, 48000, kRate, 440));
  auto out = rig.await([&](RenderDone d) { rig.engine->renders().renderBackingFmt(src, 0.5, 0, "wav", std::move(d)); });
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->durationSec, 2, 1e-3);
  EXPECT_NEAR(rig.decoded(*out).durationSec(), 2, 1e-3);
}

// Files the engine names itself live in the render folder until the engine is destroyed, while a
// file written to a destination the caller gave outlives it.
TEST(Renders, AnswerFilesInTheCachesFolderThatGoWithTheEngineOrAtTheirDestination) {
  RenderRig rig;
  const auto src = rig.file("tone.wav", sineChannels(2, 48000, kRate, 440));
  std::vector<std::string> uris;
  for (const char* format : {"wav", "mp3"}) {
    // At speed 1.5 the 1 s tone lasts 2/3 s, for both formats.
    auto out = rig.await([&](RenderDone d) { rig.engine->renders().renderBackingFmt(src, 1.5, 200, format, std::move(d)); });
    ASSERT_TRUE(out) << format;
    EXPECT_EQ(out->uri.rfind(kRenderFolder, 0), 0u) << out->uri;
    EXPECT_EQ(std::filesystem::path(out->uri).extension(), std::string(".") + format);
    EXPECT_NEAR(rig.decoded(*out).durationSec(), 2.0 / 3, 0.03) << format;
    uris.push_back(out->uri);
  }
  auto trimmed = rig.await([&](RenderDone d) { rig.engine->renders().trimRecording(src, 0, 0.5, std::move(d)); });
  ASSERT_TRUE(trimmed);
  uris.push_back(trimmed->uri);
  auto kept = rig.await([&](RenderDone d) {
    // The destination folder was not created beforehand, so the render has to make it.
    rig.engine->renders().trimBacking(src, "opfs://Documents/backings/cut.mp3", 0, 0.5, "mp3", std::move(d));
  });
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->uri, "opfs://Documents/backings/cut.mp3");
  EXPECT_NEAR(rig.decoded(*kept).durationSec(), 0.5, 1e-3);
  EXPECT_FALSE(std::filesystem::exists(rig.onDisk(kept->uri).string() + ".part"));
  std::optional<std::string> sound;
  bool extracted = false;
  // The answer is a bare URI and not a RenderResult, so await() does not fit and the test pumps
  // the engine itself.
  rig.engine->renders().extractAudio(src, [&](std::optional<std::string> uri) {
    sound = std::move(uri);
    extracted = true;
  });
  for (int i = 0; i < 20000 && !extracted; ++i) {
    rig.engine->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(sound);
  // The 0 is a filler for the duration, which decoded() does not read.
  EXPECT_NEAR(rig.decoded({*sound, 0}).durationSec(), 1, 1e-9);
  uris.push_back(*sound);
  // The files are checked before the reset as well; otherwise their absence afterwards could also
  // mean that they were never written.
  for (const auto& uri : uris) EXPECT_TRUE(std::filesystem::exists(rig.onDisk(uri))) << uri;
  rig.engine.reset();
  for (const auto& uri : uris) EXPECT_FALSE(std::filesystem::exists(rig.onDisk(uri))) << uri;
  EXPECT_TRUE(std::filesystem::exists(rig.onDisk(kept->uri)));  // the caller's own file stays
}

// A sine instrument under the band's three default presets.
Bytes sineBandBank() {
  Sf2Draft d;
  Sf2SampleDraft s;
  s.name = "C4";
  // One second of middle C at 44100 Hz, at about half of the 16-bit range.
  for (int i = 0; i < 44100; ++i)
    s.frames.push_back(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 261.63 * i / 44100)));
  d.samples = {s};
  // In SoundFont files generator 53 names a zone's sample and generator 41 a preset zone's
  // instrument, both by index. Each index here is 0, so the three presets share one sine.
  d.instruments = {{"Sine", {{{{53, 0}}, {}}}}};
  // After the name come the program and the bank: the bass is program 32 of bank 0, and the kit is
  // program 0 of bank 128, where SoundFonts keep percussion.
  d.presets = {{"Piano", 0, 0, {{{{41, 0}}, {}}}}, {"Bass", 32, 0, {{{{41, 0}}, {}}}}, {"Kit", 0, 128, {{{{41, 0}}, {}}}}};
  return writeSf2(d);
}

// The loudest sample of the first channel, with the start included and the end left out. The
// indexes are not checked, so the caller keeps both times inside the buffer.
double peakBetween(const audiograph::AudioBuffer& b, double from, double to) {
  double m = 0;
  for (auto i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate); ++i)
    m = std::max(m, static_cast<double>(std::abs(b.channels[0][i])));
  return m;
}

TEST(Renders, AnArrangementMixesTheBandAndTheTakes) {
  RenderRig rig;
  ArrangementRenderRequest q;
  // The request is still empty, and it is refused before a bank has been prepared, so the reason
  // is the missing content and not a missing bank.
  EXPECT_FALSE(rig.await([&](RenderDone d) { rig.engine->renders().renderArrangement(q, std::move(d)); }));
  EXPECT_EQ(rig.progress.back()["message"], "nothing to render — no notes and no takes");
  EXPECT_EQ(rig.lines.back(), "[tarvello-audio] \"renderArrangement\" could not render — nothing to render — no notes and no takes.");
  rig.dir.write("band.sf2", sineBandBank());
  // Three states: -1 while no answer has come, then 0 or 1. The loop below stops on a failure too
  // instead of waiting out its 5000 rounds.
  int prepared = -1;
  rig.engine->arranger().prepare((rig.dir.path() / "band.sf2").string(), [&](bool ok) { prepared = ok; });
  for (int i = 0; i < 5000 && prepared < 0; ++i) {
    rig.engine->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(prepared, 1);
  // Channel 1 is the bass. Its note runs from 0.1 to 0.4 s and the take from 1.5 to 2 s, which
  // leaves silence before, between and after them to measure.
  q.channels = {1};
  q.midi = {48};
  q.velocities = {100};
  q.atSec = {0.1};
  q.durSec = {0.3};
  q.takePaths = {rig.file("take.wav", constant(1, 0.5, 0.5f))};
  q.takeAtSec = {1.5};
  q.takeGains = {0.5};
  q.durSecTotal = 2;
  auto out = rig.await([&](RenderDone d) { rig.engine->renders().renderArrangement(q, std::move(d)); });
  ASSERT_TRUE(out);
  // The 2 s asked for are followed by 1.5 s more, which gives 3.5 s.
  EXPECT_NEAR(out->durationSec, 3.5, 1e-9);
  const auto b = rig.decoded(*out);
  // Exactly zero, not merely quiet: nothing may sound before the note's start at 0.1 s.
  EXPECT_EQ(peakBetween(b, 0, 0.099), 0);
  EXPECT_GT(peakBetween(b, 0.15, 0.35), 0.02);  // the bass note
  EXPECT_LT(peakBetween(b, 1.0, 1.49), 0.001);  // released
  // The take holds a steady 0.5 and is mixed at gain 0.5, hence 0.25.
  EXPECT_NEAR(peakBetween(b, 1.6, 1.9), 0.25, 0.002);  // the take at half gain
}

TEST(Renders, AnArrangementBounceBuildsEachVoiceAsTheRenderReachesItAndLetsItGo) {
  auto bank = Sf2Bank::fromBytes(sineBandBank());
  ASSERT_TRUE(bank.ok()) << bank.reason();
  // Two minutes of bass and drums, a note every half second.
  ArrangementRenderRequest q;
  constexpr int kNotes = 240;
  for (int i = 0; i < kNotes; ++i) {
    // Even notes go to channel 0, the drums, and odd ones to channel 1, the bass. The banks and
    // presets given to the bounce follow that same channel order, with the piano third and unused
    // here.
    q.channels.push_back(i % 2);
    q.midi.push_back(i % 2 ? 48 : 60);
    q.velocities.push_back(100);
    q.atSec.push_back(0.5 * i);
    q.durSec.push_back(0.2);
  }
  q.durSecTotal = 0.5 * kNotes;
  ArrangementBounce bounce(q, {*bank, *bank, *bank},
                           {defaultPreset(Instrument::drums), defaultPreset(Instrument::bass), defaultPreset(Instrument::piano)},
                           440, kRate);
  // Building the bounce creates no voices; that is left to reach().
  EXPECT_EQ(bounce.reached(), 0u);
  auto& ctx = bounce.context();
  constexpr audiograph::FrameCount kBlock = 16384;
  std::size_t most = 0;
  // Voices must exist before the block they sound in is rendered, so each turn first reaches past
  // the block's end and then renders it. The extra quantum covers a note that starts right at the
  // edge. A block lasts 16384 / 48000 = 0.34 s, less than the 0.5 s between notes, so one turn
  // meets at most a note or two.
  while (static_cast<audiograph::FrameCount>(ctx.rendered().frames()) < ctx.length()) {
    const auto at = static_cast<audiograph::FrameCount>(ctx.rendered().frames());
    bounce.reach(static_cast<double>(at + kBlock + audiograph::kQuantumFrames) / kRate);
    // Counted after the new voices are built and before the block is rendered, when the number is
    // at its highest.
    most = std::max(most, bounce.sounding());
    ctx.renderFrames(kBlock);
  }
  // A time far beyond the chart makes the bounce take up whatever notes are left and let go of
  // voices that have ended, so the two counts below are final.
  bounce.reach(1e9);
  EXPECT_EQ(bounce.reached(), static_cast<std::size_t>(kNotes));
  EXPECT_LE(most, 8u);  // a block's notes and the drums' one-second ring, never the whole chart
  EXPECT_EQ(bounce.sounding(), 0u);
  const auto& out = ctx.rendered();
  // The last drum note is number 238, at 119 s, and the last bass note number 239, at 119.5 s.
  // Hearing both shows that voices are still built at the end of the chart.
  EXPECT_GT(peakBetween(out, 0.5 * (kNotes - 2), 0.5 * (kNotes - 2) + 0.15), 0.02);  // the last drum note sounds
  EXPECT_GT(peakBetween(out, 0.5 * (kNotes - 1), 0.5 * (kNotes - 1) + 0.15), 0.02);  // and the last bass note
}

}  // namespace

// A 5 ms click whose sound starts `onsetSec` into the buffer, at `level`.
std::shared_ptr<const audiograph::AudioBuffer> clickSample(double onsetSec, float level) {
  // With an onset of 0.01 s the buffer has 720 frames: 480 of silence, then 240 at the level.
  auto b = std::make_shared<audiograph::AudioBuffer>();
  b->sampleRate = kRate;
  b->channels.assign(1, std::vector<float>(static_cast<std::size_t>((onsetSec + 0.005) * kRate), 0.f));
  for (auto i = static_cast<std::size_t>(onsetSec * kRate); i < b->channels[0].size(); ++i) b->channels[0][i] = level;
  return b;
}

// Times (s) where the first channel rises from silence to `level` within a quarter of a per cent.
std::vector<double> onsetsAt(const audiograph::AudioBuffer& b, float level) {
  std::vector<double> out;
  const auto& c = b.channels[0];
  // A frame counts when it is at the level and the one before it is silent, so a click that holds
  // its level for 5 ms is found once. A hit that starts while another still sounds would be
  // missed, so the patterns keep hits apart, and different levels tell the drums from each other.
  for (std::size_t i = 0; i < c.size(); ++i)
    if (std::abs(c[i] - level) < 0.0025f * level && (i == 0 || std::abs(c[i - 1]) < 1e-6f)) out.push_back(i / kRate);
  return out;
}

TEST(Renders, AGrooveBouncesItsBarsOnTheBeatWithEachHitStartedItsOnsetEarly) {
  GrooveRenderRequest q;
  // At 120 bpm a beat is 0.5 s and a step 0.25 s, so the bar of eight steps lasts 2 s. The kick
  // falls at 0 and 2 s, the snare on step 4 at 1 and 3 s.
  q.bpm = 120;
  q.totalBars = 2;
  q.stepsPerBeat = 2;
  // One-bar pattern: a kick on the first step, a snare on beat 3 (step 4).
  q.patternJson = R"({"kick":[1,0,0,0,0,0,0,0],"snare":[0,0,0,0,1,0,0,0],"hihat":[0,0,0,0,0,0,0,0]})";
  std::array<GrooveSample, rhythm::kDrumSlotCount> s;
  // A slot takes a sample and the time its sound starts within it. The kick begins 10 ms in, so it
  // has to be started 10 ms early to be heard on the beat; the first hit cannot start before 0 and
  // is heard late.
  s[static_cast<std::size_t>(rhythm::DrumSlot::kickLoud)] = {clickSample(0.01, 0.5f), 0.01};
  s[static_cast<std::size_t>(rhythm::DrumSlot::snare)] = {clickSample(0, 0.25f), 0};
  // The musical length is 2 bars of 2 s. The buffer is 0.6 s longer, which leaves room for the
  // last hits to ring out.
  EXPECT_DOUBLE_EQ(grooveLengthSec(q), 4);
  const auto out = renderGrooveBuffer(q, s, kRate);
  EXPECT_NEAR(out.durationSec(), 4.6, 1e-4);
  ASSERT_EQ(out.channels.size(), 2u);
  const auto kicks = onsetsAt(out, 0.5f);
  ASSERT_EQ(kicks.size(), 2u);  // the bar repeats
  EXPECT_NEAR(kicks[0], 0.01, 1e-4);  // the first starts at 0, its sound 10 ms in
  EXPECT_NEAR(kicks[1], 2.0, 1e-4);   // the second started 10 ms early, heard on the beat
  // The snare's level includes the gain that snapGain gives a full-strength step, so its onsets
  // have to be searched for at the scaled level.
  const auto snares = onsetsAt(out, 0.25f * static_cast<float>(rhythm::snapGain(1)));
  ASSERT_EQ(snares.size(), 2u);
  EXPECT_NEAR(snares[0], 1.0, 1e-4);
  EXPECT_NEAR(snares[1], 3.0, 1e-4);
}

// Hits are played into the bounce only as it reaches them: across many render blocks each still
// lands on its frame, and the file the engine writes holds the same samples.
TEST(Renders, ALongGrooveKeepsEveryHitOnItsFrameAcrossTheRenderBlocks) {
  GrooveRenderRequest q;
  // A beat at 300 bpm lasts 0.2 s, so kick j belongs at 0.2 * j.
  q.bpm = 300;
  q.beatsPerBar = 4;
  q.totalBars = 25;  // 100 beats, 20 s
  q.stepsPerBeat = 1;
  q.patternJson = R"({"kick":[1,1,1,1]})";
  std::array<GrooveSample, rhythm::kDrumSlotCount> s;
  s[static_cast<std::size_t>(rhythm::DrumSlot::kickLoud)] = {clickSample(0.003, 0.5f), 0.003};
  const auto out = renderGrooveBuffer(q, s, kRate);
  const auto kicks = onsetsAt(out, 0.5f);
  ASSERT_EQ(kicks.size(), 100u);
  // The tolerance is half a frame, so a hit that is a single frame off fails. Kick 0 alone is
  // heard 3 ms late, because it cannot start before the buffer does.
  for (std::size_t j = 0; j < kicks.size(); ++j) EXPECT_NEAR(kicks[j], 0.2 * static_cast<double>(j) + (j ? 0 : 0.003), 0.5 / kRate) << j;
}

TEST(Renders, AGrooveSlotWithoutASampleTakesItsFallbacksAndSwingMovesTheOffbeat) {
  GrooveRenderRequest q;
  q.bpm = 60;
  q.beatsPerBar = 1;
  q.stepsPerBeat = 2;
  // A beat is 1 s at 60 bpm, so full swing moves the hi-hat from 0.5 to 0.75 s.
  q.swing = 1;  // offbeat at 0.75 of the beat
  q.volume = 0.5;
  q.patternJson = R"({"kick":[0.3,0],"hihat":[0,1]})";  // a soft kick, then a hi-hat alone
  std::array<GrooveSample, rhythm::kDrumSlotCount> s;
  // The loud slot is the only kick slot filled, so the soft step has to borrow its sample. It
  // plays at 0.8 * 0.5 = 0.4: the volume applies, but the step's own 0.3 does not lower it.
  s[static_cast<std::size_t>(rhythm::DrumSlot::kickLoud)] = {clickSample(0, 0.8f), 0};
  s[static_cast<std::size_t>(rhythm::DrumSlot::hihatAlone)] = {clickSample(0, 0.4f), 0};
  const auto out = renderGrooveBuffer(q, s, kRate);
  const auto kick = onsetsAt(out, 0.4f);  // the loud kick's sample, at half volume
  ASSERT_FALSE(kick.empty());
  EXPECT_NEAR(kick[0], 0, 1e-4);
  const float hat = 0.4f * 0.5f * static_cast<float>(rhythm::snapGain(1));
  const auto hats = onsetsAt(out, hat);
  ASSERT_EQ(hats.size(), 1u);
  EXPECT_NEAR(hats[0], 0.75, 1e-3);
}

TEST(Renders, AGrooveThroughTheEngineAnswersAWavOfItsLengthAndAnUnreadablePatternIsSilent) {
  RenderRig rig;
  const auto kick = rig.file("kick.wav", constant(1, 0.05, 0.5f));
  GrooveRenderRequest q;
  q.bpm = 120;
  q.totalBars = 2;
  // The pattern's one step fills the whole bar, so the kick sounds once per bar, at 0 and 2 s,
  // with silence between.
  q.patternJson = R"({"kick":[1]})";
  q.samplePaths[static_cast<std::size_t>(rhythm::DrumSlot::kickLoud)] = kick;
  auto out = rig.await([&](RenderDone d) { rig.engine->renders().renderGroove(q, std::move(d)); });
  ASSERT_TRUE(out);
  // The answer reports the musical length, 4 s, while the file also holds the 0.6 s tail. A player
  // that loops the groove needs the first number, not the file's length.
  EXPECT_DOUBLE_EQ(out->durationSec, 4);
  auto heard = rig.decoded(*out);
  EXPECT_NEAR(heard.durationSec(), 4.6, 1e-3);
  EXPECT_GT(peakBetween(heard, 0, 0.04), 0.4);
  EXPECT_GT(peakBetween(heard, 2, 2.04), 0.4);
  EXPECT_LT(peakBetween(heard, 0.1, 1.9), 1e-6);

  // A pattern that cannot be read counts as one without hits: the render still succeeds and
  // answers a silent file.
  q.patternJson = "not json";
  out = rig.await([&](RenderDone d) { rig.engine->renders().renderGroove(q, std::move(d)); });
  ASSERT_TRUE(out);
  EXPECT_LT(peakBetween(rig.decoded(*out), 0, 4.5), 1e-6);
  EXPECT_TRUE(rig.progress.empty());  // no progress events
}

TEST(Renders, FilesHandedOverLandInTheDownloadsFolderWithoutReplacingOne) {
  RenderRig rig;
  const auto take = rig.file("take.wav", constant(1, 0.01, 0.5f));
  const auto downloads = rig.dir.path() / "Downloads";
  rig.engine->renders().setDownloadFolder(downloads);
  // The first copy takes the name take.wav, so the second, made by shareFiles, has to be numbered.
  // The missing file in that list does not turn the call into a failure, since the other one was
  // copied.
  EXPECT_TRUE(rig.engine->renders().backupToFolder(take));
  EXPECT_TRUE(rig.engine->renders().shareFiles({take, (rig.dir.path() / "gone.wav").string()}));
  EXPECT_TRUE(std::filesystem::exists(downloads / "take.wav"));
  EXPECT_TRUE(std::filesystem::exists(downloads / "take (2).wav"));
  EXPECT_EQ(std::filesystem::file_size(downloads / "take (2).wav"), std::filesystem::file_size(take));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}), 2);  // no partial copy left
  // With an empty destination the engine picks the name itself, and shareFiles must find the file
  // from the address it answered. The three bytes show up as the copy's size.
  const auto rendered = rig.engine->writeOut("", Bytes{1, 2, 3}, "audio/wav");  // a render's file
  ASSERT_TRUE(rendered.ok());
  EXPECT_TRUE(rig.engine->renders().shareFiles({*rendered}));
  EXPECT_EQ(std::filesystem::file_size(downloads / std::filesystem::path(*rendered).filename()), 3u);

  // An empty list counts as a failure, because nothing was handed over.
  EXPECT_FALSE(rig.engine->renders().shareFiles({}));
  EXPECT_FALSE(rig.engine->renders().backupToFolder((rig.dir.path() / "gone.wav").string()));
  EXPECT_EQ(rig.lines.back(), "[tarvello-audio.web] \"backupToFolder\" is not available on web — could not read the "
                              "source file — nothing to hand the user, so this reports failure honestly.");
}

TEST(Renders, ACopyThatCannotBeWrittenIntoDownloadsIsReportedAsFailed) {
  RenderRig rig;
  const auto take = rig.file("take.wav", constant(1, 0.01, 0.5f));
  // An ordinary file holds the folder's name, so the folder can be neither created nor written
  // into, and the three ways of copying must each say so.
  const auto notAFolder = rig.dir.path() / "Downloads";
  { std::ofstream(notAFolder) << "a file where the folder should be"; }
  rig.engine->renders().setDownloadFolder(notAFolder);
  EXPECT_FALSE(rig.engine->renders().copyToDownloads(take, "N.mp3").has_value());
  EXPECT_FALSE(rig.engine->renders().shareFiles({take}));
  EXPECT_FALSE(rig.engine->renders().backupToFolder(take));
  // Named copies land under the name asked for, numbered when taken.
  const auto downloads = rig.dir.path() / "Shared";
  rig.engine->renders().setDownloadFolder(downloads);
  EXPECT_EQ(rig.engine->renders().copyToDownloads(take, "N.mp3"), downloads / "N.mp3");
  const char bytes[] = "abc";
  // The number goes before the extension, so the copy keeps its type.
  EXPECT_EQ(rig.engine->renders().writeToDownloads(bytes, 3, "N.mp3"), downloads / "N (2).mp3");
  // A name that tries to climb out of the folder is replaced by "download" and stays inside it.
  EXPECT_EQ(rig.engine->renders().writeToDownloads(bytes, 3, "../x"), downloads / "download");
  // U+202E makes the text after it display from right to left, which can disguise a file's
  // extension, so it is dropped and the other characters stay.
  EXPECT_EQ(rig.engine->renders().writeToDownloads(bytes, 3, "rtl-\u202egpj.exe.mp3"), downloads / "rtl-gpj.exe.mp3");
  // 404 characters are more than the 255 bytes common file systems allow in a name. The shortening
  // has to come out of the stem, so that the extension survives.
  const auto longName = rig.engine->renders().writeToDownloads(bytes, 3, std::string(400, 'x') + ".mp3");
  ASSERT_TRUE(longName.has_value()) << "a name too long for the file system is shortened";
  EXPECT_EQ(longName->extension(), ".mp3");
}
