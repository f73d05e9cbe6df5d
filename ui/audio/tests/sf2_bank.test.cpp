/*
 * Checks how SoundFont 2 banks are read, using small drafts that the writer turns into bytes and
 * the reader parses back into presets, zones and sample buffers. Damaged copies of those bytes
 * must be refused with a reason or still give zones whose ranges lie inside the data. Other tests
 * compare zone ranges, loops, gains, tuning and filters with values worked out from the
 * generators, and cut a bank down to chosen presets. The last one reads installed General MIDI
 * banks and is skipped when there are none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "audio/sf2_bank.h"
#include "audio/sf2_writer.h"

using namespace tq::audio;

namespace {

// The file stores amounts as 16 unsigned bits, so a negative one is kept in two's complement: -50
// becomes 0xFFCE.
Sf2GenRecord gen(std::uint16_t op, int amount) { return {op, static_cast<std::uint16_t>(amount)}; }
// Packs a range with its low end in the low byte: 40..60 is stored as 40 + 60 * 256 = 15400. Both
// ends must fit in a byte.
Sf2GenRecord range(std::uint16_t op, int lo, int hi) { return {op, static_cast<std::uint16_t>(lo | (hi << 8))}; }

// Frame i holds i * 100, so a value tells its position: frame 7 is 700. Up to 328 frames fit in 16
// bits, and more than 20 are needed for the loop to have a length.
Sf2SampleDraft ramp(const std::string& name, std::size_t frames, std::uint16_t type = 1) {
  Sf2SampleDraft s;
  s.name = name;
  for (std::size_t i = 0; i < frames; ++i) s.frames.push_back(static_cast<std::int16_t>(i * 100));
  s.loopStart = 10;
  s.loopEnd = static_cast<std::uint32_t>(frames - 10);
  s.type = type;
  return s;
}

// Program 0: a stereo pair over the whole keyboard; program 1: one mono zone keyed 40..60 under a
// preset range of 50..70; program 2: an empty range.
Sf2Draft fixture() {
  Sf2Draft d;
  // Types 4, 2 and 1 mark a left, a right and a mono sample.
  d.samples = {ramp("L", 200, 4), ramp("R", 200, 2), ramp("M", 300, 1)};
  // Generator 43 is the key range, 48 the attenuation, 54 the loop mode and 53 the sample. The
  // format wants the range first and the sample last in a zone, and the order here keeps to that.
  d.instruments = {
      {"Pair", {{{gen(54, 1), gen(53, 1)}, {}}, {{gen(54, 1), gen(53, 0)}, {}}}},
      {"Mono", {{{range(43, 40, 60), gen(54, 3), gen(48, 60), gen(53, 2)}, {}}}},
      {"Empty", {{{range(43, 61, 39), gen(53, 2)}, {}}}},
  };
  d.presets = {
      {"Piano", 0, 0, {{{gen(41, 0)}, {}}}},
      {"Keyed", 1, 0, {{{range(43, 50, 70), gen(41, 1)}, {}}}},
      {"Dropped", 2, 0, {{{gen(41, 2)}, {}}}},
  };
  return d;
}

// Answers null after recording the failure, so that a test can stop with an assertion before it
// uses the bank.
std::shared_ptr<Sf2Bank> bankOf(const Sf2Draft& d) {
  auto bank = Sf2Bank::fromBytes(writeSf2(d));
  EXPECT_TRUE(bank.ok()) << (bank.ok() ? "" : bank.reason());
  return bank.ok() ? *bank : nullptr;
}

// Reads every preset's zones (and their sample buffers): nothing may read out of range.
std::size_t walkEverything(Sf2Bank& bank, bool buffers = true) {
  std::size_t zones = 0;
  for (const Sf2Preset& p : bank.presets()) {
    for (const auto& z : bank.zones(p.program, p.bank)) {
      ++zones;
      // The limits hold for a zone from an undamaged bank and for one from a damaged bank that was
      // still accepted. The end is exclusive, so start < end means at least one frame, and the
      // loop must lie within those frames.
      EXPECT_LE(z->keyLo, z->keyHi);
      EXPECT_LT(z->start, z->end);
      EXPECT_LE(z->start, z->loopStart);
      EXPECT_LE(z->loopEnd, z->end);
      if (buffers) {
        EXPECT_TRUE(bank.buffer(z));
      }
      EXPECT_TRUE(std::isfinite(zoneRate(*z, 60, 440)));
    }
  }
  return zones;
}

// Answers the offset of the id itself: the chunk's size follows at +4 and its data at +8. Adding 4
// to i, and not taking 4 from the size, keeps the test right for files shorter than an id.
std::size_t findChunk(const std::vector<std::uint8_t>& f, const char* id) {
  for (std::size_t i = 0; i + 4 <= f.size(); ++i) {
    if (std::memcmp(f.data() + i, id, 4) == 0) return i;
  }
  return std::string::npos;
}
// RIFF numbers are little-endian, so the low byte comes first.
void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v) {
  f[at] = static_cast<std::uint8_t>(v & 0xFF);
  f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

TEST(Sf2Bank, DamagedFilesAreRefusedWithTheirReason) {
  const auto good = writeSf2(fixture());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* reason;
  };
  // Offsets count from a chunk's id: +4 is the low byte of its size, +8 its first record. A preset
  // record has 38 bytes with its bag index at 24, an instrument record 22 with the index at 20.
  // Three presets and the closing record make 4 * 38 = 152 bytes, so one less gives 151.
  const Case cases[] = {
      {"empty", [](auto& f) { f.clear(); }, "not a SoundFont 2 file"},
      {"another RIFF form", [](auto& f) { std::memcpy(f.data() + 8, "WAVE", 4); }, "not a SoundFont 2 file"},
      {"no sdta", [](auto& f) { std::memcpy(f.data() + findChunk(f, "sdta"), "xdta", 4); }, "sf2: missing sdta/pdta"},
      {"no smpl", [](auto& f) { std::memcpy(f.data() + findChunk(f, "smpl"), "sm24", 4); },
       "sf2: no smpl block (SF3/compressed banks are unsupported)"},
      {"version 3", [](auto& f) { put16(f, findChunk(f, "ifil") + 8, 3); },
       "sf2: no smpl block (SF3/compressed banks are unsupported)"},
      {"no pbag", [](auto& f) { std::memcpy(f.data() + findChunk(f, "pbag"), "pbax", 4); }, "sf2: missing pbag"},
      {"no shdr", [](auto& f) { std::memcpy(f.data() + findChunk(f, "shdr"), "shdx", 4); }, "sf2: missing shdr"},
      {"chunk past the end", [](auto& f) { put16(f, findChunk(f, "igen") + 6, 0x7FFF); },
       "sf2: chunk \"igen\" in pdta runs past the end of the file"},
      {"half a record", [](auto& f) { f[findChunk(f, "phdr") + 4] -= 1; }, "sf2: phdr is 151 bytes"},
      {"preset bag beyond the bags", [](auto& f) { put16(f, findChunk(f, "phdr") + 8 + 24, 900); },
       "sf2: preset header 0 points at record 900 of 4"},
      {"generator beyond the generators", [](auto& f) { put16(f, findChunk(f, "ibag") + 8 + 4, 700); },
       "sf2: instrument bag's generators 1 points at record 700"},
      {"instrument bags going back", [](auto& f) { put16(f, findChunk(f, "inst") + 8 + 22 + 20, 0); put16(f, findChunk(f, "inst") + 8 + 20, 2); },
       "sf2: instrument 1 goes back to record 0"},
  };
  for (const Case& c : cases) {
    auto f = good;
    c.damage(f);
    auto bank = Sf2Bank::fromBytes(f);
    ASSERT_FALSE(bank.ok()) << c.what;
    // rfind from position 0 tests for a prefix, so the table may give just the beginning of a
    // longer message.
    EXPECT_EQ(bank.reason().rfind(c.reason, 0), 0u) << c.what << ": " << bank.reason();
  }
}

TEST(Sf2Bank, EveryTruncationAndRandomDamageIsRefusedOrReadInRange) {
  const auto good = writeSf2(fixture());
  // Cuts the file at each length from 0 up to one byte short of whole. A cut that is still
  // accepted must give zones that can be read.
  for (std::size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto bank = Sf2Bank::fromBytes(cut);
    if (bank.ok()) walkEverything(**bank);
    else EXPECT_FALSE(bank.reason().empty());
  }
  // The fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::mt19937 rng(27);
  for (int round = 0; round < 3000; ++round) {
    auto f = good;
    for (int k = 0; k < 4; ++k) f[rng() % f.size()] = static_cast<std::uint8_t>(rng());
    auto bank = Sf2Bank::fromBytes(f);
    if (bank.ok()) walkEverything(**bank);
  }
}

TEST(Sf2Bank, ZonesFollowTheRangesModesAndGainsOfTheirGenerators) {
  auto bank = bankOf(fixture());
  ASSERT_TRUE(bank);
  const auto presets = bank->presets();
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[1].name, "Keyed");
  EXPECT_EQ(presets[1].program, 1);

  const auto keyed = bank->zones(1);
  ASSERT_EQ(keyed.size(), 1u);
  // The instrument's 40..60 and the preset's 50..70 overlap in 50..60. Key 49 is therefore silent,
  // although the instrument alone would play it.
  EXPECT_EQ(keyed[0]->keyLo, 50);
  EXPECT_EQ(keyed[0]->keyHi, 60);
  EXPECT_TRUE(keyed[0]->loop);  // sampleModes 3
  // Attenuation is in tenths of a decibel: 60 is 6 dB, a gain of about 0.5.
  EXPECT_NEAR(keyed[0]->gain, std::pow(10.0, -60 / 200.0), 1e-12);
  EXPECT_EQ(keyed[0]->side, Sf2Side::mono);
  EXPECT_FALSE(keyed[0]->pan);
  EXPECT_EQ(bank->pick(1, 49, 100), nullptr);
  EXPECT_EQ(bank->pick(1, 55, 100), keyed[0]);

  EXPECT_TRUE(bank->zones(2).empty());  // 61..39 is empty
  // The bank has no program 7, and asking for it gives an empty or null answer rather than an
  // error.
  EXPECT_TRUE(bank->zones(7).empty());
  EXPECT_EQ(bank->pick(7, 60, 100), nullptr);
  EXPECT_TRUE(bank->pickAll(7, 60, 100).empty());
  EXPECT_TRUE(bank->pickCell(7, 60, 100).empty());
}

TEST(Sf2Bank, LoopsNeedTheLoopBitAndMoreThanEightFrames) {
  struct Case {
    int modes;
    std::uint32_t loopLength;
    bool loops;
  };
  // Bit 0 of the mode decides, so 1 and 3 loop and 2 does not. The last two cases sit on either
  // side of the length limit: 8 frames do not loop, 9 do.
  for (const Case c : {Case{0, 100, false}, Case{1, 100, true}, Case{2, 100, false}, Case{3, 100, true},
                       Case{1, 8, false}, Case{1, 9, true}}) {
    Sf2Draft d;
    d.samples = {ramp("M", 300)};
    d.samples[0].loopStart = 20;
    d.samples[0].loopEnd = 20 + c.loopLength;
    d.instruments = {{"I", {{{gen(54, c.modes), gen(53, 0)}, {}}}}};
    d.presets = {{"P", 0, 0, {{{gen(41, 0)}, {}}}}};
    auto bank = bankOf(d);
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->zones(0).size(), 1u);
    EXPECT_EQ(bank->zones(0)[0]->loop, c.loops) << c.modes << " " << c.loopLength;
  }
}

TEST(Sf2Bank, AStereoPairIsAnsweredLeftFirstWhicheverSideIsPicked) {
  auto bank = bankOf(fixture());
  ASSERT_TRUE(bank);
  const auto zones = bank->zones(0);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0]->side, Sf2Side::right);  // the instrument lists the right sample first
  // pickCell puts the left zone first even though zones() lists the right one first, so callers
  // can rely on the order.
  const auto cell = bank->pickCell(0, 60, 100);
  ASSERT_EQ(cell.size(), 2u);
  EXPECT_EQ(cell[0]->side, Sf2Side::left);
  EXPECT_EQ(cell[1]->side, Sf2Side::right);
  EXPECT_EQ(zonePan(*cell[0]), -1);
  EXPECT_EQ(zonePan(*cell[1]), 1);
  EXPECT_EQ(bank->pickAll(0, 60, 100).size(), 2u);
}

TEST(Sf2Bank, TheSampleBufferIsTheSixteenBitDataAtTheSampleRate) {
  auto bank = bankOf(fixture());
  ASSERT_TRUE(bank);
  const auto z = bank->zones(1)[0];
  const auto b = bank->buffer(z);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->frames(), 300u);
  EXPECT_EQ(b->sampleRate, 44100);
  EXPECT_FLOAT_EQ(b->channels[0][7], 700.f / 32768.f);
  // The second call answers the same object, not an equal copy, so a zone's samples are converted
  // once and shared.
  EXPECT_EQ(bank->buffer(z), b);  // kept
}

TEST(Sf2ZoneFunctions, RateVelocityGainAndCurvesAnswerTheirDefinitions) {
  Sf2Zone z;
  z.rootKey = 60;
  EXPECT_DOUBLE_EQ(zoneRate(z, 60, 440), 1.0);
  EXPECT_NEAR(zoneRate(z, 61, 440), std::pow(2.0, 1.0 / 12), 1e-12);
  // The last argument is the pitch of A4: 880 instead of 440 doubles the rate.
  EXPECT_NEAR(zoneRate(z, 60, 880), 2.0, 1e-12);
  z.tuneCents = -50;
  EXPECT_NEAR(zoneRate(z, 60, 440), std::pow(2.0, -50.0 / 1200), 1e-12);

  // The default modulator: 96 dB concave, falling away from velocity 127.
  EXPECT_DOUBLE_EQ(zoneVelGain(z, 127), 1.0);
  // The factors multiply out to a square: 960 * 5/12 / 200 = 2, so the gain is (64/127)², about
  // 0.254.
  const double x = 1 - 64 / 127.0;
  EXPECT_NEAR(zoneVelGain(z, 64), std::pow(10.0, -960 * (-(5.0 / 12) * std::log10(1 - x)) / 200), 1e-12);
  EXPECT_LT(zoneVelGain(z, 1), zoneVelGain(z, 64));

  // Curve 3 is a switch that turns on at 0.5 itself, and the last argument runs a curve backwards,
  // so 0.25 gives 0.75.
  EXPECT_EQ(sf2Curve(3, 0.49, false), 0);
  EXPECT_EQ(sf2Curve(3, 0.5, false), 1);
  EXPECT_EQ(sf2Curve(2, 0, false), 0);
  EXPECT_NEAR(sf2Curve(0, 0.25, true), 0.75, 1e-12);
  EXPECT_NEAR(cents2hz(6900), 440.0, 0.02);
}

TEST(Sf2ZoneFunctions, AVelocityModulatedFilterSweepsFromBaseToPeak) {
  Sf2Draft d;
  d.samples = {ramp("M", 300)};
  // The source is velocity on a linear curve and the target is generator 8, the filter's cutoff,
  // which it lowers by up to 2400 cents.
  const Sf2ModRecord velToFc{2, 8, -2400, 0, 0};
  d.instruments = {{"I", {{{gen(8, 9000), gen(11, 2400), gen(29, 500), gen(53, 0)}, {velToFc}}}}};
  d.presets = {{"P", 0, 0, {{{gen(41, 0)}, {}}}}};
  auto bank = bankOf(d);
  ASSERT_TRUE(bank);
  const auto z = bank->zones(0)[0];
  ASSERT_TRUE(z->filter);
  EXPECT_EQ(z->filter->velCents, -2400);
  const auto loud = zoneFilter(*z, 60, 127);
  ASSERT_TRUE(loud);
  // At velocity 127 the base is 9000 - 2400 = 6600 cents. The envelope's 2400 lift the peak back
  // to 9000, and a sustain of 500, half of full scale, settles at 6600 + 1200 = 7800. At velocity
  // 0 the modulator adds nothing and the base stays at 9000.
  EXPECT_NEAR(loud->baseHz, cents2hz(9000 - 2400), 1e-6);  // linear curve at x = 1
  EXPECT_NEAR(loud->peakHz, cents2hz(9000), 1e-6);
  EXPECT_NEAR(loud->sustainHz, cents2hz(9000 - 2400 + 2400 * 0.5), 1e-6);
  EXPECT_TRUE(loud->swept);
  const auto soft = zoneFilter(*z, 60, 0);
  EXPECT_NEAR(soft->baseHz, cents2hz(9000), 1e-6);
  // Without any filter generator there is no plan.
  EXPECT_FALSE(zoneFilter(*bankOf(fixture())->zones(1)[0], 60, 100));
}

TEST(Sf2Subset, ASubsetKeepsThePresetsZonesAndSamples) {
  const auto source = writeSf2(fixture());
  auto chunks = readSf2Chunks(source);
  ASSERT_TRUE(chunks.ok());
  // Presets are chosen as bank and program, so {0, 1} is "Keyed", which needs one instrument and
  // the mono sample.
  auto draft = sf2Subset(*chunks, {{0, 1}});
  ASSERT_TRUE(draft.ok()) << draft.reason();
  EXPECT_EQ(draft->presets.size(), 1u);
  EXPECT_EQ(draft->instruments.size(), 1u);
  EXPECT_EQ(draft->samples.size(), 1u);
  auto sub = bankOf(*draft);
  auto full = bankOf(fixture());
  const auto a = sub->zones(1)[0], b = full->zones(1)[0];
  EXPECT_EQ(a->keyLo, b->keyLo);
  EXPECT_EQ(a->loop, b->loop);
  // Positions are compared relative to the zone's start, because the mono sample moves forward
  // once the two samples before it are dropped.
  EXPECT_EQ(a->end - a->start, b->end - b->start);
  EXPECT_EQ(a->loopStart - a->start, b->loopStart - b->start);
  EXPECT_EQ(sub->buffer(a)->channels[0], full->buffer(b)->channels[0]);

  auto missing = sf2Subset(*chunks, {{0, 9}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.reason(), "preset 0:9 is not in the bank");
}

TEST(Sf2Subset, APresetsAttenuationOffsetAddsToItsInstruments) {
  Sf2Draft d;
  d.samples = {ramp("M", 300)};
  d.instruments = {{"I", {{{gen(48, 135), gen(53, 0)}, {}}}}};
  d.presets = {{"P", 0, 0, {{{gen(41, 0)}, {}}}}, {"Q", 1, 0, {{{gen(41, 0)}, {}}}}};
  // 135 - 81 = 54 tenths of a decibel for this preset. Both presets use the same instrument, so
  // the offset has to go into the preset, or the other one would change too.
  ASSERT_TRUE(offsetPresetAttenuation(d, 0, 0, -81));
  EXPECT_FALSE(offsetPresetAttenuation(d, 0, 7, -81));
  auto bank = bankOf(d);
  ASSERT_TRUE(bank);
  EXPECT_NEAR(bank->zones(0)[0]->gain, std::pow(10.0, -54 / 200.0), 1e-9);   // 13.5 dB less 8.1 dB
  EXPECT_NEAR(bank->zones(1)[0]->gain, std::pow(10.0, -135 / 200.0), 1e-9);  // another preset keeps its level
  // An offset of -200 outweighs the instrument's 135, so the sum falls below zero and the gain
  // stops at 1. The draft is written and read again, since the earlier bank does not follow it.
  ASSERT_TRUE(offsetPresetAttenuation(d, 0, 0, -200));                      // never louder than the sample
  EXPECT_NEAR(bankOf(d)->zones(0)[0]->gain, 1, 1e-12);
}

// The system's General MIDI banks, when installed: every preset and zone reads.
TEST(Sf2Bank, TheDebianBanksReadWhole) {
  int read = 0;
  for (const char* path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"}) {
    if (!std::filesystem::exists(path)) continue;
    auto bank = Sf2Bank::fromFile(path);
    ASSERT_TRUE(bank.ok()) << path << ": " << bank.reason();
    // The buffers are left out, as converting the samples of a whole General MIDI bank would be
    // slow.
    const std::size_t zones = walkEverything(**bank, false);
    EXPECT_GT((*bank)->presets().size(), 128u) << path;
    EXPECT_GT(zones, 500u) << path;
    // The piano at middle C is a stereo pair in the Fluid bank and a single zone in the other.
    EXPECT_EQ((*bank)->pickCell(0, 60, 100).size(), std::string(path).find("Fluid") != std::string::npos ? 2u : 1u);
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "no General MIDI bank installed";
}
