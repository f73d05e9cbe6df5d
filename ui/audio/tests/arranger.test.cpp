// The band's voices on a bank the tests write: preparation and its fallbacks, program changes,
// the cymbal boost, sustained notes and their release, the quick all-off and the bus clamps.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/arranger.h"
#include "audio/sf2_writer.h"
#include "rate.h"

using namespace tq;
using namespace tq::audio;

namespace {


// SoundFont envelope times are signed timecents, 1200 * log2(seconds), held in an unsigned field.
// 0.3 s gives -2084, so the value goes through int16 first to keep its bit pattern. The time must
// be above zero, as the logarithm has no finite value there.
std::uint16_t timecentsOf(double sec) {
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(1200 * std::log2(sec))));
}

// One looped sine instrument (release 0.3 s, and the given decay and sustain in centibels) under the
// presets 0:0, 0:32 and 128:0.
std::vector<std::uint8_t> bandBank(bool withDrums = true, double decaySec = 0, int sustainCb = 0) {
  Sf2Draft d;
  Sf2SampleDraft s;
  s.name = "C4";
  // Nine semitones below A4 is 261.63 Hz, the pitch of C4.
  const double hz = 440 * std::pow(2.0, -9 / 12.0);
  for (int i = 0; i < 44100; ++i)
    s.frames.push_back(static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * i / 44100)));
  s.loopStart = 1000;
  // The loop spans 100 periods, 16856 frames, so rounding to a whole frame shifts the phase at the
  // seam by half a frame at most. A loop of one rounded period would be audibly off pitch.
  s.loopEnd = 1000 + static_cast<std::uint32_t>(std::lround(100 * 44100 / hz));
  d.samples = {s};
  std::vector<Sf2GenRecord> gens{{54, 1}, {38, timecentsOf(0.3)}};
  // The optional decay and sustain go in before generator 53, the sample, because the format ends
  // a zone's generators with it.
  if (decaySec > 0) gens.insert(gens.end(), {{36, timecentsOf(decaySec)}, {37, static_cast<std::uint16_t>(sustainCb)}});
  gens.push_back({53, 0});
  d.instruments = {{"Sine", {{gens, {}}}}};
  d.presets = {{"Piano", 0, 0, {{{{41, 0}}, {}}}}, {"Bass", 32, 0, {{{{41, 0}}, {}}}}};
  // Without this preset the file is still a valid bank, but preparing the drums from it fails.
  if (withDrums) d.presets.push_back({"Kit", 0, 128, {{{{41, 0}}, {}}}});
  return writeSf2(d);
}

// Nothing fires by itself: one-shots are dropped and the repeating tick is kept for a test to
// call. An empty tick_ means that ticking has stopped.
class NoTimers final : public SchedulerTimers {
 public:
  void startTicks(int, std::function<void()> tick) override { tick_ = std::move(tick); }
  void stopTicks() override { tick_ = nullptr; }
  void armOnce(double, std::function<void()>) override {}
  void cancelOnce() override {}
  std::function<void()> tick_;
};

// An Arranger wired to an offline context and in-memory banks, with its warnings and probe calls
// recorded. The wiring captures this, so a rig must stay where it was built. The band is the last
// member and so is destroyed first, while what its callbacks use still exists; it also owns the
// object that timers points to.
struct ArrangerRig {
  std::shared_ptr<audiograph::OfflineContext> ctx = audiograph::OfflineContext::create(2, 3 * 48000, kRate);
  std::map<std::string, std::vector<std::uint8_t>> banks;
  std::vector<std::string> lines;
  std::vector<std::pair<double, bool>> probed;
  NoTimers* timers = nullptr;
  int contexts = 0;
  std::unique_ptr<Arranger> band;
  ArrangerRig() {
    banks["melodic"] = bandBank();
    banks["drums"] = bandBank();
    Arranger::Wiring w;
    w.context = [this] {
      ++contexts;
      return std::static_pointer_cast<audiograph::Context>(ctx);
    };
    w.output = [this] { return ctx->destination(); };
    w.loadBank = [this](const std::string& url) -> Result<std::shared_ptr<Sf2Bank>> {
      auto it = banks.find(url);
      if (it == banks.end()) return fail("no such bank " + url);
      return Sf2Bank::fromBytes(it->second);
    };
    w.bankUrl = [](const std::string& name) { return name == kArrangerDrumBank ? std::string("drums") : std::string("melodic"); };
    w.pianoTuning = [] { return 440.0; };
    w.probe = [this](double at, bool late) { probed.emplace_back(at, late); };
    w.warnOnce = [this](const std::string&, const std::string& m) { lines.push_back(m); };
    auto t = std::make_unique<NoTimers>();
    timers = t.get();
    band = std::make_unique<Arranger>(std::move(w), std::move(t));
  }
  // Waits for the answer by pumping the band, as its callback may come only from there. -1 means
  // no answer yet; after 5000 tries about 1 ms apart, that counts as failure.
  bool prepare(const std::string& url = {}) {
    int answer = -1;
    band->prepare(url, [&](bool ok) { answer = ok; });
    for (int i = 0; i < 5000 && answer < 0; ++i) {
      band->pump();
      if (answer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return answer == 1;
  }
};

// The first request is never pumped on its own, so its callback having run once after the second
// finishes shows that both were settled together.
TEST(Arranger, PreparesBothBanksAndSharesAPreparationInFlight) {
  ArrangerRig rig;
  int calls = 0;
  rig.band->prepare({}, [&](bool ok) { calls += ok; });
  EXPECT_TRUE(rig.prepare());  // joins the one in flight
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(rig.band->prepared());
  EXPECT_NE(rig.band->bankFor(Instrument::drums), rig.band->bankFor(Instrument::bass));
  ArrangerRig single;
  EXPECT_TRUE(single.prepare("melodic"));  // one URL serves all three
  EXPECT_EQ(single.band->bankFor(Instrument::drums), single.band->bankFor(Instrument::piano));
}

TEST(Arranger, FallsBackToTheDefaultPresetOrFails) {
  ArrangerRig rig;
  EXPECT_TRUE(rig.band->setProgram("piano", 0, 5));  // not checked before the banks load
  EXPECT_TRUE(rig.prepare());
  EXPECT_EQ(rig.band->preset(Instrument::piano).program, 0);
  EXPECT_EQ(rig.lines, (std::vector<std::string>{"preset 0:5 (piano) is not in this bank — using the default"}));
  ArrangerRig bare;
  // Only the drum bank lacks its default preset, which is enough to fail the whole preparation.
  bare.banks["drums"] = bandBank(false);
  EXPECT_FALSE(bare.prepare());
  EXPECT_EQ(bare.lines.back(), "arranger soundfont unavailable — bank 128:0 (drums) has no zones");
  ArrangerRig missing;
  missing.banks.erase("melodic");
  EXPECT_FALSE(missing.prepare());
  EXPECT_EQ(missing.lines.back(), "arranger soundfont unavailable — no such bank melodic");
}

TEST(Arranger, ChecksProgramChangesAgainstTheBank) {
  ArrangerRig rig;
  ASSERT_TRUE(rig.prepare());
  // The bank holds only 0:0, 0:32 and 128:0, so both 200 and 40 are refused, though 40 is a valid
  // MIDI program.
  EXPECT_FALSE(rig.band->setProgram("bass", 0, 200));
  EXPECT_FALSE(rig.band->setProgram("bass", 0, 40));  // not in the bank
  EXPECT_FALSE(rig.band->setProgram("tuba", 0, 0));
  EXPECT_FALSE(rig.band->setProgram("bass", NAN, 0));
  EXPECT_TRUE(rig.band->setProgram("bass", 128, 0));
  EXPECT_FALSE(rig.band->preset(Instrument::bass).tuned);
  // Untuned: the note is not sustained, so nothing stops its source.
  rig.band->noteOn("bass", 60, 100, 0.1, 0.5);
  ASSERT_EQ(rig.band->activeVoices(), 1u);
  EXPECT_LT(rig.band->active()[0].stopSec, 0);
}

TEST(Arranger, BoostsCymbalsOnTheKit) {
  ArrangerRig rig;
  ASSERT_TRUE(rig.prepare());
  // Closed hi-hat (42) and snare (38) at one velocity on the same sample: the boost is all that
  // can set their levels apart.
  rig.band->noteOn("drums", 42, 64, 0.1);
  rig.band->noteOn("drums", 38, 64, 0.1);
  ASSERT_EQ(rig.band->activeVoices(), 2u);
  EXPECT_NEAR(rig.band->active()[0].level / rig.band->active()[1].level, kCymbalBoost, 1e-9);
  // At full velocity the boost would pass full scale, so the level is capped at 1.
  rig.band->noteOn("drums", 42, 127, 0.1);
  EXPECT_LE(rig.band->active()[2].level, 1);
}

TEST(Arranger, ASustainedNoteStopsAfterItsRelease) {
  ArrangerRig rig;
  ASSERT_TRUE(rig.prepare());
  rig.band->noteOn("bass", 40, 100, 0.2, 0.5);
  ASSERT_EQ(rig.band->activeVoices(), 1u);
  // Released from its peak to the floor at the bank's 0.3 s per 100 dB.
  const double fallDb = 20 * std::log10(rig.band->active()[0].level / 0.0001);
  // At a level of 1 the fall to 0.0001 is 80 dB, which takes 0.24 s, so the stop would come at 0.2
  // + 0.5 + 0.24 + 0.03 = 0.97 s. A quieter note has less to fall and stops sooner.
  EXPECT_NEAR(rig.band->active()[0].stopSec, 0.2 + 0.5 + 0.3 * fallDb / 100 + 0.03, 1e-3);
  ASSERT_EQ(rig.probed.size(), 1u);
  EXPECT_EQ(rig.probed[0], std::make_pair(0.2, false));
}

// The loudest sample within 2.5 ms of `sec`, in dB under the loudest near `refSec`.
double levelDb(const std::vector<float>& x, double sec, double refSec) {
  // The 5 ms window is longer than a period of C4 (3.8 ms), so it holds a crest wherever it falls
  // in the wave.
  const auto peakNear = [&](double t) {
    double p = 0;
    const auto mid = static_cast<std::ptrdiff_t>(t * kRate), half = static_cast<std::ptrdiff_t>(0.0025 * kRate);
    for (auto i = std::max<std::ptrdiff_t>(0, mid - half); i < std::min<std::ptrdiff_t>(std::ssize(x), mid + half); ++i)
      p = std::max(p, double(std::abs(x[static_cast<std::size_t>(i)])));
    return p;
  };
  // The floor keeps silence from taking the logarithm of zero.
  return 20 * std::log10(std::max(1e-9, peakNear(sec)) / peakNear(refSec));
}

TEST(Arranger, AHeldNoteFallsToItsSustainAtTheBanksRateAndHoldsItUntilItsEnd) {
  // The decay time is that of a whole 100 dB fall; the release starts at the note's end.
  struct Case {
    double decaySec;
    int sustainCb;
    std::vector<std::pair<double, double>> dbAfterOnset;  // seconds after the onset, level
  };
  // A 2 s decay falls 50 dB a second: -5 dB at 0.1 s, then the 100 centibel (10 dB) sustain from
  // 0.2 s. A 10 s decay falls 10 dB a second and is still short of its 60 dB sustain when the note
  // ends at 1.1 s. In both, 0.03 s of release takes off about 10 dB more.
  const Case cases[] = {
      {2, 100, {{0.1, -5}, {0.2, -10}, {0.45, -10}, {1.08, -10}, {1.13, -19.2}}},
      {10, 600, {{0.45, -4.5}, {1.0, -10}, {1.08, -10.8}, {1.13, -20.2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decaySec);
    ArrangerRig rig;
    rig.banks["melodic"] = bandBank(true, c.decaySec, c.sustainCb);
    ASSERT_TRUE(rig.prepare());
    rig.band->noteOn("bass", 60, 127, 0.1, 1.1);
    const auto out = rig.ctx->startRendering();
    // The reference is read 6 ms in, so that its window begins after the onset.
    for (const auto& [after, db] : c.dbAfterOnset) EXPECT_NEAR(levelDb(out.channels[0], 0.1 + after, 0.1 + 0.006), db, 1) << after;
  }
}

TEST(Arranger, AllOffSilencesANoteBeforeItStarts) {
  ArrangerRig rig;
  ASSERT_TRUE(rig.prepare());
  // No audio has been rendered yet, so the note at 0.2 s is still ahead and not one sample of it
  // may be heard.
  rig.band->noteOn("piano", 60, 100, 0.2, 0.5);
  rig.band->allOff();
  EXPECT_EQ(rig.band->activeVoices(), 0u);
  const auto out = rig.ctx->startRendering();
  for (float x : out.channels[0]) ASSERT_EQ(x, 0.f);
}

TEST(Arranger, AllOffFadesASoundingNote) {
  ArrangerRig rig;
  ASSERT_TRUE(rig.prepare());
  // Left alone, this note would last until 2.01 s, so silence soon after 0.5 s can only come from
  // allOff.
  rig.band->noteOn("piano", 69, 100, 0.01, 2);
  rig.ctx->renderFrames(24000);  // 0.5 s in
  rig.band->allOff();
  const auto out = rig.ctx->startRendering();
  double before = 0, after = 0;
  for (std::size_t i = 20000; i < 24000; ++i) before = std::max(before, double(std::abs(out.channels[0][i])));
  // The first 4800 frames, 0.1 s, are left out to give the fade time to finish; after that the
  // output must be exactly zero.
  for (std::size_t i = 24000 + 4800; i < out.frames(); ++i) after = std::max(after, double(std::abs(out.channels[0][i])));
  EXPECT_GT(before, 0.02);
  EXPECT_EQ(after, 0);
}

TEST(Arranger, ClampsBusGainAndPanAndDropsEarlyNotes) {
  ArrangerRig rig;
  rig.band->noteOn("bass", 40, 100, 0.1);
  EXPECT_EQ(rig.lines, (std::vector<std::string>{"arrangerNoteOn before arrangerPrepare resolved — note dropped"}));
  rig.band->setGain("bass", 6);
  EXPECT_EQ(rig.band->busGain(Instrument::bass), 4);
  // Not a number resets the gain to 1 rather than keeping the 4 stored before.
  rig.band->setGain("bass", NAN);
  EXPECT_EQ(rig.band->busGain(Instrument::bass), 1);
  rig.band->setPan("piano", -3);
  EXPECT_EQ(rig.band->busPan(Instrument::piano), -1);
  rig.band->setGain("kazoo", 2);  // nothing
  ASSERT_TRUE(rig.prepare());
  rig.band->holdClock(true);
  EXPECT_TRUE(rig.band->holdingClock());
  const int before = rig.contexts;
  // A tick while the clock is held asks for the context once, which the rig counts.
  rig.timers->tick_();
  EXPECT_EQ(rig.contexts, before + 1);
  rig.band->holdClock(false);
  EXPECT_FALSE(rig.timers->tick_);
  rig.band->teardown();
  EXPECT_EQ(rig.band->busGain(Instrument::bass), 1);  // the stored values outlive the buses
  EXPECT_EQ(rig.band->busPan(Instrument::piano), -1);
}

}  // namespace
