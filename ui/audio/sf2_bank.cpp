/*
 * Parses SoundFont 2 bytes into playable zones and turns zone values into pitch, pan, gain, filter
 * settings and gain automation. readSf2Chunks() splits and checks the tables once, and the later
 * table reads rely on those checks. buildZones() merges a preset's bags with the bags of their
 * instruments into flat zones, which are cached per program and bank. The pick functions choose
 * among them by key and velocity, and buffer() converts a zone's frames to float on first use. One
 * mutex guards both caches, while the free functions at the end work only on their arguments.
 */
#include "audio/sf2_bank.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>

#include "internal/sf2_records.h"

namespace tq::audio {
namespace {

using sf2::Span;
using sf2::s16;
using sf2::u16;
using sf2::u32;
// There is no bounds check here: the caller makes sure that four bytes from `at` lie inside the
// span.
bool idIs(Span s, std::size_t at, const char* id) { return std::memcmp(s.data() + at, id, 4) == 0; }
// Bytes outside printable ASCII become '?', which keeps error messages readable when the data is
// not really a chunk.
std::string idText(Span s, std::size_t at) {
  std::string t(reinterpret_cast<const char*>(s.data() + at), 4);
  for (char& c : t) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  return t;
}

struct Chunk {
  std::string id;
  Span data;
};

// The chunks of [begin, end): 8 bytes of id and size, the data, a pad byte after odd sizes.
Result<std::vector<Chunk>> readChunks(Span s, std::size_t begin, std::size_t end, const char* where) {
  std::vector<Chunk> out;
  std::size_t pos = begin;
  while (pos + 8 <= end) {
    const std::uint32_t size = u32(s, pos + 4);
    // Comparing with the bytes that remain avoids an overflowing sum, and the loop condition keeps
    // the subtraction from wrapping.
    if (size > end - pos - 8) {
      return fail("sf2: chunk \"" + idText(s, pos) + "\" in " + where + " runs past the end of the file (" +
                  std::to_string(size) + " bytes at offset " + std::to_string(pos) + ")");
    }
    out.push_back({idText(s, pos), s.subspan(pos + 8, size)});
    // A 5-byte chunk advances 8 + 5 + 1 = 14 bytes. If the last pad byte is absent, pos ends one
    // past `end` and the loop stops.
    pos += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
  return out;
}

// Each range [first[i], first[i + 1]) lies inside the next table and the starts never go back.
Status checkRanges(Span records, std::size_t recordSize, std::size_t fieldAt, std::size_t targetCount,
                   const char* what) {
  // The terminal record is counted too, because its start is the end of the last real record's
  // range.
  const std::size_t n = records.size() / recordSize;
  std::size_t previous = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t first = u16(records, i * recordSize + fieldAt);
    // A start equal to the count is valid: it is an exclusive end, or the start of an empty range.
    if (first > targetCount) {
      return fail(std::string("sf2: ") + what + " " + std::to_string(i) + " points at record " +
                  std::to_string(first) + " of " + std::to_string(targetCount));
    }
    if (first < previous) {
      return fail(std::string("sf2: ") + what + " " + std::to_string(i) + " goes back to record " +
                  std::to_string(first));
    }
    previous = first;
  }
  return {};
}

// SoundFont generator numbers, used as indexes into GenSet::raw. readBag() ignores numbers from
// kGenCount up, so the array is never overrun.
enum Gen {
  startAddrsOffset = 0,
  endAddrsOffset = 1,
  startloopAddrsOffset = 2,
  endloopAddrsOffset = 3,
  startAddrsCoarseOffset = 4,
  initialFilterFc = 8,
  initialFilterQ = 9,
  modEnvToFilterFc = 11,
  endAddrsCoarseOffset = 12,
  genPan = 17,
  delayModEnv = 25,
  attackModEnv = 26,
  holdModEnv = 27,
  decayModEnv = 28,
  sustainModEnv = 29,
  keynumToModEnvHold = 31,
  keynumToModEnvDecay = 32,
  attackVolEnv = 34,
  holdVolEnv = 35,
  decayVolEnv = 36,
  sustainVolEnv = 37,
  releaseVolEnv = 38,
  keynumToVolEnvHold = 39,
  keynumToVolEnvDecay = 40,
  instrumentGen = 41,
  keyRange = 43,
  velRange = 44,
  startloopAddrsCoarseOffset = 45,
  initialAttenuation = 48,
  endloopAddrsCoarseOffset = 50,
  coarseTune = 51,
  fineTune = 52,
  sampleID = 53,
  sampleModes = 54,
  scaleTuning = 56,
  overridingRootKey = 58,
  kGenCount = 61,
};

struct Mod {
  std::uint16_t src, dest;
  std::int16_t amount;
  std::uint16_t amtSrc, transform;
};

// Raw generator words of one bag. An empty slot means the bag doesn't set the generator, which
// differs from setting it to 0 and lets a global zone supply the value. The same word reads as
// signed through s() and unsigned through u(): 0xFFFF is -1 or 65535.
struct GenSet {
  std::array<std::optional<std::uint16_t>, kGenCount> raw{};
  bool has(int g) const { return raw[static_cast<std::size_t>(g)].has_value(); }
  std::optional<int> s(int g) const {
    const auto& r = raw[static_cast<std::size_t>(g)];
    if (!r) return std::nullopt;
    return static_cast<int>(static_cast<std::int16_t>(*r));
  }
  std::optional<int> u(int g) const {
    const auto& r = raw[static_cast<std::size_t>(g)];
    if (!r) return std::nullopt;
    return static_cast<int>(*r);
  }
};

struct Bag {
  GenSet gens;
  std::vector<Mod> mods;
};

// A bag's generators and modulators; `next` is the following bag record (none for the last).
Bag readBag(Span bags, std::size_t index, Span gens, Span mods) {
  Bag b;
  const std::size_t count = bags.size() / kSf2BagSize;
  if (index + 1 >= count) return b;  // the terminal bag has no generators of its own
  const std::size_t g0 = u16(bags, index * kSf2BagSize), g1 = u16(bags, (index + 1) * kSf2BagSize);
  const std::size_t m0 = u16(bags, index * kSf2BagSize + 2), m1 = u16(bags, (index + 1) * kSf2BagSize + 2);
  for (std::size_t g = g0; g < g1; ++g) {  // ranges were checked against the tables at parse time
    const std::uint16_t op = u16(gens, g * kSf2GenSize);
    // If a bag repeats a generator, the last one wins.
    if (op < kGenCount) b.gens.raw[op] = u16(gens, g * kSf2GenSize + 2);
  }
  for (std::size_t m = m0; m < m1; ++m) {
    const std::size_t at = m * kSf2ModSize;
    b.mods.push_back({u16(mods, at), u16(mods, at + 2), s16(mods, at + 4), u16(mods, at + 6), u16(mods, at + 8)});
  }
  return b;
}

// Adds up the modulators that lead from note velocity to `dest`. The source word must hold index 2
// in its low 7 bits with the controller flag 0x80 clear and be unipolar; a second source or a
// transform rules the modulator out. Bit 0x100 gives the direction and the top six bits the curve,
// so 0x0502 means velocity, negative, curve 1.
Sf2VelocityMod velocityMod(const std::vector<Mod>& zoneMods, const std::vector<Mod>& presetMods, int dest) {
  Sf2VelocityMod v;
  bool first = true;
  auto take = [&](const Mod& m) {
    const bool velocitySource = (m.src & 0x7F) == 2 && (m.src & 0x80) == 0;
    const bool unipolar = (m.src & 0x200) == 0;
    if (!velocitySource || !unipolar || m.amtSrc != 0 || m.transform != 0 || m.dest != dest) return;
    v.amount += m.amount;
    // One curve has to stand for the whole sum: the last modulator with a nonzero amount sets it,
    // or the first match if all amounts are 0.
    if (first || m.amount != 0) {
      v.curve = m.src >> 10;
      v.negative = (m.src & 0x100) != 0;
      first = false;
    }
  };
  for (const Mod& m : zoneMods) take(m);
  for (const Mod& m : presetMods) take(m);
  return v;
}

// Timecents to seconds: 0 is 1 s, 1200 is 2 s and -12000 is about 1 ms.
double timecents(int t) { return std::pow(2.0, t / 1200.0); }

// The low byte is the lower bound and the high byte the upper: 0x3C24 gives 36 to 60. An absent
// range covers everything.
std::pair<int, int> rangeOf(std::optional<int> raw) {
  if (!raw) return {0, 127};
  return {*raw & 0xFF, (*raw >> 8) & 0xFF};
}

}  // namespace

// The terminal record is not a preset. On an empty table the subtraction would wrap, which is why
// readSf2Chunks() rejects empty phdr, inst and shdr tables.
std::size_t Sf2Chunks::presetCount() const { return phdr.size() / kSf2PhdrSize - 1; }
std::size_t Sf2Chunks::instrumentCount() const { return inst.size() / kSf2InstSize - 1; }
std::size_t Sf2Chunks::sampleCount() const { return shdr.size() / kSf2ShdrSize - 1; }

Result<Sf2Chunks> readSf2Chunks(Span file) {
  if (file.size() < 12 || !idIs(file, 0, "RIFF") || !idIs(file, 8, "sfbk")) return fail("not a SoundFont 2 file");
  // The size in the RIFF header excludes its first 8 bytes. Bytes after the stated end are
  // ignored, and a stated end past the file is cut to the file.
  const std::size_t end = std::min<std::size_t>(file.size(), 8 + static_cast<std::size_t>(u32(file, 4)));
  auto top = readChunks(file, 12, end, "the file");
  if (!top) return fail(top.reason());
  std::optional<Span> sdta, pdta, info;
  for (const Chunk& c : *top) {
    if (c.id != "LIST" || c.data.size() < 4) continue;
    // The first list of each type is used, and subspan(4) drops the type word so that the span
    // starts at its first chunk.
    if (idIs(c.data, 0, "sdta") && !sdta) sdta = c.data.subspan(4);
    if (idIs(c.data, 0, "pdta") && !pdta) pdta = c.data.subspan(4);
    if (idIs(c.data, 0, "INFO") && !info) info = c.data.subspan(4);
  }
  if (!sdta || !pdta) return fail("sf2: missing sdta/pdta");
  Sf2Chunks out;
  if (info) {
    out.info = *info;
    auto infoChunks = readChunks(*info, 0, info->size(), "INFO");
    if (!infoChunks) return fail(infoChunks.reason());
    for (const Chunk& c : *infoChunks) {
      // Version 3 marks compressed samples, which must not be played as 16-bit frames.
      if (c.id == "ifil" && c.data.size() >= 2 && u16(c.data, 0) >= 3) {
        return fail("sf2: no smpl block (SF3/compressed banks are unsupported)");
      }
    }
  }
  auto sdtaChunks = readChunks(*sdta, 0, sdta->size(), "sdta");
  if (!sdtaChunks) return fail(sdtaChunks.reason());
  bool haveSmpl = false;
  for (const Chunk& c : *sdtaChunks) {
    if (c.id == "smpl" && !haveSmpl) {
      out.smpl = c.data;
      haveSmpl = true;
    }
  }
  if (!haveSmpl) return fail("sf2: no smpl block (SF3/compressed banks are unsupported)");
  auto pdtaChunks = readChunks(*pdta, 0, pdta->size(), "pdta");
  if (!pdtaChunks) return fail(pdtaChunks.reason());
  struct Want {
    const char* id;
    std::size_t record;
    Span* into;
  };
  const Want wants[] = {{"phdr", kSf2PhdrSize, &out.phdr}, {"pbag", kSf2BagSize, &out.pbag},
                        {"pmod", kSf2ModSize, &out.pmod},  {"pgen", kSf2GenSize, &out.pgen},
                        {"inst", kSf2InstSize, &out.inst}, {"ibag", kSf2BagSize, &out.ibag},
                        {"imod", kSf2ModSize, &out.imod},  {"igen", kSf2GenSize, &out.igen},
                        {"shdr", kSf2ShdrSize, &out.shdr}};
  for (const Want& w : wants) {
    const auto it = std::find_if(pdtaChunks->begin(), pdtaChunks->end(), [&](const Chunk& c) { return c.id == w.id; });
    if (it == pdtaChunks->end()) return fail(std::string("sf2: missing ") + w.id);
    // Rejecting partial records lets the rest of the code divide by the record size and index
    // without a remainder.
    if (it->data.size() % w.record != 0) {
      return fail(std::string("sf2: ") + w.id + " is " + std::to_string(it->data.size()) +
                  " bytes, not a whole number of " + std::to_string(w.record) + "-byte records");
    }
    *w.into = it->data;
  }
  // These indexes select phdr, inst and shdr, so the order of `wants` matters.
  for (const Want& w : {wants[0], wants[4], wants[8]}) {
    if (w.into->empty()) return fail(std::string("sf2: ") + w.id + " has no terminal record");
  }
  const std::size_t pbags = out.pbag.size() / kSf2BagSize, ibags = out.ibag.size() / kSf2BagSize;
  const std::size_t pgens = out.pgen.size() / kSf2GenSize, igens = out.igen.size() / kSf2GenSize;
  const std::size_t pmods = out.pmod.size() / kSf2ModSize, imods = out.imod.size() / kSf2ModSize;
  // From here each table's start indexes are checked against the table they point into. readBag()
  // and buildZones() then read without bounds checks, so a new index field needs its own check
  // here.
  if (auto st = checkRanges(out.phdr, kSf2PhdrSize, 24, pbags, "preset header"); !st) return fail(st.reason());
  if (auto st = checkRanges(out.pbag, kSf2BagSize, 0, pgens, "preset bag's generators"); !st) return fail(st.reason());
  if (auto st = checkRanges(out.pbag, kSf2BagSize, 2, pmods, "preset bag's modulators"); !st) return fail(st.reason());
  if (auto st = checkRanges(out.inst, kSf2InstSize, 20, ibags, "instrument"); !st) return fail(st.reason());
  if (auto st = checkRanges(out.ibag, kSf2BagSize, 0, igens, "instrument bag's generators"); !st) return fail(st.reason());
  if (auto st = checkRanges(out.ibag, kSf2BagSize, 2, imods, "instrument bag's modulators"); !st) return fail(st.reason());
  return out;
}

Sf2Bank::Sf2Bank(std::vector<std::uint8_t> bytes, Sf2Chunks chunks) : bytes_(std::move(bytes)), chunks_(chunks) {}

Result<std::shared_ptr<Sf2Bank>> Sf2Bank::fromBytes(std::vector<std::uint8_t> bytes) {
  auto chunks = readSf2Chunks(bytes);
  if (!chunks) return fail(chunks.reason());
  // The views point into the vector's heap block, which moves with it unchanged.
  return std::make_shared<Sf2Bank>(std::move(bytes), *chunks);
}

Result<std::shared_ptr<Sf2Bank>> Sf2Bank::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("sf2: cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail("sf2: cannot read " + path);
  return fromBytes(std::move(bytes));
}

std::vector<Sf2Preset> Sf2Bank::presets() const {
  std::vector<Sf2Preset> out;
  for (std::size_t i = 0; i < chunks_.presetCount(); ++i) {
    const std::size_t at = i * kSf2PhdrSize;
    // A preset header holds the preset number at byte 20 and the bank at byte 22.
    out.push_back({u16(chunks_.phdr, at + 22), u16(chunks_.phdr, at + 20), sf2::recordName(chunks_.phdr, at)});
  }
  return out;
}

// Combines two levels: for most generators the instrument gives the base value and the preset adds
// an offset, while key and velocity ranges are intersected. At both levels a leading bag without a
// target is the global zone, whose generators fill in what a later bag leaves out. Bags that point
// past the instrument or sample tables are skipped, and an unknown preset yields an empty list.
std::vector<Sf2ZonePtr> Sf2Bank::buildZones(int program, int bank) const {
  const Sf2Chunks& c = chunks_;
  std::vector<std::shared_ptr<Sf2Zone>> made;
  const auto found = sf2::findPreset(c, bank, program);
  if (!found) return {};
  const std::size_t preset = *found;
  const std::size_t sampleFrames = c.smpl.size() / 2;
  // The next header's bag index ends this preset's range; for the last preset that is the terminal
  // header.
  const std::size_t pb0 = u16(c.phdr, preset * kSf2PhdrSize + 24), pb1 = u16(c.phdr, (preset + 1) * kSf2PhdrSize + 24);
  std::optional<Bag> presetGlobal;
  for (std::size_t pb = pb0; pb < pb1; ++pb) {
    Bag pbag = readBag(c.pbag, pb, c.pgen, c.pmod);
    const auto instrument = pbag.gens.u(instrumentGen);
    if (!instrument) {
      // Only the first bag can be the global one. A later bag without an instrument is dropped.
      if (pb == pb0) presetGlobal = std::move(pbag);
      continue;
    }
    if (static_cast<std::size_t>(*instrument) >= c.instrumentCount()) continue;
    auto pv = [&](int g) {  // preset value: the bag's, else the preset global zone's, else 0
      if (auto v = pbag.gens.s(g)) return *v;
      if (presetGlobal) {
        if (auto v = presetGlobal->gens.s(g)) return *v;
      }
      return 0;
    };
    // Preset modulators add up, global ones first, so that the bag's own curve prevails in
    // velocityMod().
    std::vector<Mod> presetMods = presetGlobal ? presetGlobal->mods : std::vector<Mod>{};
    presetMods.insert(presetMods.end(), pbag.mods.begin(), pbag.mods.end());
    const auto presetKeys = rangeOf(pbag.gens.has(keyRange) ? pbag.gens.u(keyRange)
                                    : presetGlobal            ? presetGlobal->gens.u(keyRange)
                                                              : std::nullopt);
    const auto presetVels = rangeOf(pbag.gens.has(velRange) ? pbag.gens.u(velRange)
                                    : presetGlobal            ? presetGlobal->gens.u(velRange)
                                                              : std::nullopt);

    const std::size_t inst = static_cast<std::size_t>(*instrument);
    const std::size_t ib0 = u16(c.inst, inst * kSf2InstSize + 20), ib1 = u16(c.inst, (inst + 1) * kSf2InstSize + 20);
    std::optional<Bag> instGlobal;
    for (std::size_t ib = ib0; ib < ib1; ++ib) {
      Bag ibag = readBag(c.ibag, ib, c.igen, c.imod);
      const auto sample = ibag.gens.u(sampleID);
      if (!sample) {
        if (ib == ib0) instGlobal = std::move(ibag);
        continue;
      }
      if (static_cast<std::size_t>(*sample) >= c.sampleCount()) continue;
      // Keeps "not set" apart from 0, for generators whose default isn't 0 and for pan.
      auto ivOpt = [&](int g) -> std::optional<int> {
        if (auto v = ibag.gens.s(g)) return v;
        if (instGlobal) return instGlobal->gens.s(g);
        return std::nullopt;
      };
      auto iv = [&](int g, int fallback) { return ivOpt(g).value_or(fallback); };
      auto iu = [&](int g) -> std::optional<int> {
        if (auto v = ibag.gens.u(g)) return v;
        if (instGlobal) return instGlobal->gens.u(g);
        return std::nullopt;
      };

      auto z = std::make_shared<Sf2Zone>();
      const auto instKeys = rangeOf(iu(keyRange)), instVels = rangeOf(iu(velRange));
      // Instrument keys 0 to 60 and preset keys 48 to 127 leave 48 to 60. A pair with nothing in
      // common can't sound and is skipped below.
      z->keyLo = std::max({0, instKeys.first, presetKeys.first});
      z->keyHi = std::min({127, instKeys.second, presetKeys.second});
      z->velLo = std::max({0, instVels.first, presetVels.first});
      z->velHi = std::min({127, instVels.second, presetVels.second});
      if (z->keyLo > z->keyHi || z->velLo > z->velHi) continue;

      const std::size_t sh = static_cast<std::size_t>(*sample) * kSf2ShdrSize;
      const std::int64_t sStart = u32(c.shdr, sh + 20), sEnd = u32(c.shdr, sh + 24);
      const std::int64_t sLoopStart = u32(c.shdr, sh + 28), sLoopEnd = u32(c.shdr, sh + 32);
      // Coarse offsets count in steps of 32768 frames: fine 100 and coarse 2 move an address by
      // 65636. Signed 64-bit values keep negative offsets and large sums exact until they are
      // clamped.
      auto address = [&](std::int64_t base, int fine, int coarse) {
        return base + iv(fine, 0) + 32768LL * iv(coarse, 0);
      };
      z->start = address(sStart, startAddrsOffset, startAddrsCoarseOffset);
      z->end = address(sEnd, endAddrsOffset, endAddrsCoarseOffset);
      const std::int64_t rawLoopStart = address(sLoopStart, startloopAddrsOffset, startloopAddrsCoarseOffset);
      const std::int64_t rawLoopEnd = address(sLoopEnd, endloopAddrsOffset, endloopAddrsCoarseOffset);
      // A sample reaching past the sample data keeps only what is there.
      z->start = std::max<std::int64_t>(0, z->start);
      z->end = std::min<std::int64_t>(z->end, static_cast<std::int64_t>(sampleFrames));
      if (z->end <= z->start) continue;
      // std::clamp needs its lower bound not to exceed the upper, which the check above has
      // ensured.
      z->loopStart = std::clamp(rawLoopStart, z->start, z->end);
      z->loopEnd = std::clamp(rawLoopEnd, z->start, z->end);

      const std::uint32_t rate = u32(c.shdr, sh + 36);
      z->sampleRate = rate == 0 ? 44100.0 : static_cast<double>(rate);
      const int root = iv(overridingRootKey, -1);
      // An override outside 0 to 127, including the -1 for "not set", falls back to the root key
      // in the sample header.
      z->rootKey = root >= 0 && root <= 127 ? root : c.shdr[sh + 40];
      const int correction = static_cast<std::int8_t>(c.shdr[sh + 41]);
      // Everything is summed in cents: a coarse tune of 1, a fine tune of -20 and a header
      // correction of 5 give 85.
      z->tuneCents = 100.0 * iv(coarseTune, 0) + iv(fineTune, 0) + correction + 100.0 * pv(coarseTune) + pv(fineTune);
      z->scaleTuning = iv(scaleTuning, 100);
      // Bit 0 turns looping on, so modes 1 and 3 loop while 0 and 2 don't. Loops of 8 frames or
      // fewer are not used.
      z->loop = (iv(sampleModes, 0) & 1) != 0 && rawLoopEnd - rawLoopStart > 8;
      // Attenuation is in centibels, tenths of a decibel: 200 gives a gain of 0.1. A negative
      // total counts as 0, so the gain never exceeds 1.
      z->gain = std::pow(10.0, -std::max(0, iv(initialAttenuation, 0) + pv(initialAttenuation)) / 200.0);
      // The mask removes the ROM flag, so a ROM sample keeps its side; 4 is left and 2 is right.
      const int type = u16(c.shdr, sh + 44) & 0x7FFF;
      z->side = type == 4 ? Sf2Side::left : type == 2 ? Sf2Side::right : Sf2Side::mono;
      // Pan is in tenths of a percent, so -500 is hard left. It stays unset if the instrument
      // doesn't give it, and zonePan() then goes by the side.
      if (auto p = ivOpt(genPan)) z->pan = std::clamp((*p + pv(genPan)) / 500.0, -1.0, 1.0);
      // An unset time is about 1 ms. Adding the preset's timecents multiplies the time, so +1200
      // doubles it.
      auto envTime = [&](int g) { return timecents(iv(g, -12000) + pv(g)); };
      z->attack = envTime(attackVolEnv);
      z->hold = envTime(holdVolEnv);
      z->decay = envTime(decayVolEnv);
      z->release = envTime(releaseVolEnv);
      z->sustain = std::pow(10.0, -std::max(0, iv(sustainVolEnv, 0) + pv(sustainVolEnv)) / 200.0);
      z->keyHold = iv(keynumToVolEnvHold, 0) + pv(keynumToVolEnvHold);
      z->keyDecay = iv(keynumToVolEnvDecay, 0) + pv(keynumToVolEnvDecay);

      // A bag's own modulators replace the instrument's global ones as a whole, unlike the
      // preset's, which are joined.
      const std::vector<Mod>& zoneMods = !ibag.mods.empty() ? ibag.mods : instGlobal ? instGlobal->mods : ibag.mods;
      const Sf2VelocityMod velFc = velocityMod(zoneMods, presetMods, initialFilterFc);
      const Sf2VelocityMod velEnv = velocityMod(zoneMods, presetMods, modEnvToFilterFc);
      const int fc = iv(initialFilterFc, 13500) + pv(initialFilterFc);
      const int q = std::max(0, iv(initialFilterQ, 0) + pv(initialFilterQ));
      const int envDepth = iv(modEnvToFilterFc, 0) + pv(modEnvToFilterFc);
      // A cutoff of 13500 cents is about 19.9 kHz. With no lower cutoff, resonance, envelope or
      // velocity effect the zone gets no filter plan, and zoneFilter() returns nothing for it.
      if (fc < 13500 || q > 0 || envDepth != 0 || velFc.amount != 0 || velEnv.amount != 0) {
        Sf2FilterPlan f;
        f.fcCents = fc;
        f.qDb = q / 10.0;
        f.envCents = envDepth;
        f.velCents = velFc.amount;
        f.velCurve = velFc.curve;
        f.velNegative = velFc.negative;
        f.envVelCents = velEnv.amount;
        f.envVelCurve = velEnv.curve;
        f.envVelNegative = velEnv.negative;
        f.delay = envTime(delayModEnv);
        f.attack = envTime(attackModEnv);
        f.hold = envTime(holdModEnv);
        f.decay = envTime(decayModEnv);
        // The value is a decrease from full level in tenths of a percent: 250 leaves 0.75.
        f.sustain = std::clamp(1.0 - (iv(sustainModEnv, 0) + pv(sustainModEnv)) / 1000.0, 0.0, 1.0);
        f.keyHold = iv(keynumToModEnvHold, 0) + pv(keynumToModEnvHold);
        f.keyDecay = iv(keynumToModEnvDecay, 0) + pv(keynumToModEnvDecay);
        z->filter = f;
      }
      const Sf2VelocityMod velAtten = velocityMod(zoneMods, presetMods, initialAttenuation);
      if (velAtten.amount != 0) {
        z->velAttenCb = velAtten.amount;
        z->velAttenCurve = velAtten.curve;
        z->velAttenNegative = velAtten.negative;
      }
      made.push_back(std::move(z));
    }
  }
  // Stereo pairs: one left and one right zone alone under the same key and velocity ranges.
  std::map<std::tuple<int, int, int, int>, std::vector<Sf2Zone*>> groups;
  for (auto& z : made) {
    if (z->side != Sf2Side::mono) groups[{z->keyLo, z->keyHi, z->velLo, z->velHi}].push_back(z.get());
  }
  for (auto& [key, group] : groups) {
    // Three zones under the same ranges, or two of the same side, are ambiguous and stay unpaired.
    if (group.size() == 2 && group[0]->side != group[1]->side) {
      // Partners are plain pointers, so a pair doesn't own itself in a cycle. They hold only while
      // the list that owns both zones is alive.
      group[0]->partner = group[1];
      group[1]->partner = group[0];
    }
  }
  return {made.begin(), made.end()};
}

// The caller must hold mutex_. Bank 1, program 5 has key 1005, so programs must stay below 1000
// for keys to be distinct. An unknown program is cached as an empty list and isn't searched again.
std::vector<Sf2ZonePtr>& Sf2Bank::cachedZones(int program, int bank) {
  const int key = 1000 * bank + program;
  auto it = zones_.find(key);
  if (it == zones_.end()) it = zones_.emplace(key, buildZones(program, bank)).first;
  return it->second;
}

// Returns a copy of the list, so callers walk it after the lock is released.
std::vector<Sf2ZonePtr> Sf2Bank::zones(int program, int bank) {
  std::lock_guard lock(mutex_);
  return cachedZones(program, bank);
}

namespace {
bool holdsKey(const Sf2Zone& z, int key) { return key >= z.keyLo && key <= z.keyHi; }
bool holdsNote(const Sf2Zone& z, int key, int vel) { return holdsKey(z, key) && vel >= z.velLo && vel <= z.velHi; }
}  // namespace

// Takes the first zone that holds both key and velocity. Failing that, the first zone with the key
// sounds whatever its velocity range, and null means that no zone covers the key.
Sf2ZonePtr Sf2Bank::pick(int program, int key, int velocity, int bank) {
  const auto list = zones(program, bank);
  for (const auto& z : list) {
    if (holdsNote(*z, key, velocity)) return z;
  }
  for (const auto& z : list) {
    if (holdsKey(*z, key)) return z;
  }
  return nullptr;
}

std::vector<Sf2ZonePtr> Sf2Bank::pickAll(int program, int key, int velocity, int bank) {
  std::vector<Sf2ZonePtr> out;
  for (const auto& z : zones(program, bank)) {
    if (holdsNote(*z, key, velocity)) out.push_back(z);
  }
  // Nothing matched the velocity, so pick() can still supply one zone by key alone.
  if (out.empty()) {
    if (auto one = pick(program, key, velocity, bank)) out.push_back(one);
  }
  return out;
}

// Returns one zone, or a stereo pair with the left zone first whichever side was picked.
std::vector<Sf2ZonePtr> Sf2Bank::pickCell(int program, int key, int velocity, int bank) {
  const auto picked = pick(program, key, velocity, bank);
  if (!picked) return {};
  if (!picked->partner) return {picked};
  Sf2ZonePtr partner;
  for (const auto& z : zones(program, bank)) {
    // The partner pointer doesn't own its zone, so the list is searched for the shared pointer to
    // the same one.
    if (z.get() == picked->partner) partner = z;
  }
  if (!partner) return {picked};
  return picked->side == Sf2Side::left ? std::vector<Sf2ZonePtr>{picked, partner}
                                       : std::vector<Sf2ZonePtr>{partner, picked};
}

std::shared_ptr<const audiograph::AudioBuffer> Sf2Bank::buffer(const Sf2ZonePtr& zone) {
  if (!zone) return nullptr;
  std::lock_guard lock(mutex_);
  // Buffers are keyed by zone address. That works because zones_ keeps the built zones alive, so
  // an address isn't reused for another zone.
  auto& slot = buffers_[zone.get()];
  if (slot) return slot;
  const std::size_t frames = static_cast<std::size_t>(std::max<std::int64_t>(1, zone->end - zone->start));
  auto b = std::make_shared<audiograph::AudioBuffer>(1, frames, zone->sampleRate);
  const std::size_t available = chunks_.smpl.size() / 2;
  float* out = b->channels[0].data();
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t at = static_cast<std::size_t>(zone->start) + i;
    // Dividing by 32768 maps 16-bit frames to -1.0 up to just under 1.0; frames beyond the sample
    // data become silence.
    out[i] = at < available ? static_cast<float>(s16(chunks_.smpl, 2 * at)) / 32768.f : 0.f;
  }
  slot = b;
  return slot;
}

// Maps a controller value from 0 to 1 onto a SoundFont curve: 1 is concave, 2 convex, 3 a switch
// at one half, and others are linear. At x = 0.5 the concave curve gives about 0.125 and the
// convex one about 0.875. A negative direction flips x first, and the end checks keep log10 away
// from 0.
double sf2Curve(int type, double x, bool negative) {
  x = std::clamp(x, 0.0, 1.0);
  if (negative) x = 1 - x;
  switch (type) {
    case 1:
      return x >= 1 ? 1.0 : std::clamp(-(5.0 / 12.0) * std::log10(1 - x), 0.0, 1.0);
    case 2:
      return x <= 0 ? 0.0 : std::clamp(1 + (5.0 / 12.0) * std::log10(x), 0.0, 1.0);
    case 3:
      return x < 0.5 ? 0.0 : 1.0;
    default:
      return x;
  }
}

// Absolute cents count from MIDI key 0 at 8.176 Hz, so 6900 gives 440 Hz.
double cents2hz(double cents) { return 8.176 * std::pow(2.0, cents / 1200.0); }

// Playback speed relative to the recorded pitch: key 72 on root 60 with scale tuning 100 is 1200
// cents, so 2.0. The sample rate plays no part here.
double zoneRate(const Sf2Zone& zone, int key, double a4Hz) {
  const double c = (key - zone.rootKey) * zone.scaleTuning + zone.tuneCents + 1200.0 * std::log2(a4Hz / 440.0);
  return std::pow(2.0, c / 1200.0);
}

double zonePan(const Sf2Zone& zone) {
  if (zone.pan) return *zone.pan;
  return zone.side == Sf2Side::left ? -1.0 : zone.side == Sf2Side::right ? 1.0 : 0.0;
}

// With 960 centibels on the negative concave curve the gain comes to (velocity / 127) squared: 64
// gives about 0.254 and 127 gives 1.
double zoneVelGain(const Sf2Zone& zone, int velocity) {
  const double x = std::clamp(velocity / 127.0, 0.0, 1.0);
  return std::pow(10.0, -zone.velAttenCb * sf2Curve(zone.velAttenCurve, x, zone.velAttenNegative) / 200.0);
}

// Velocity shifts the cutoff and the envelope depth in cents, and only the sums are turned into
// hertz. Each result is limited to 20 to 20000 Hz.
std::optional<Sf2FilterSettings> zoneFilter(const Sf2Zone& zone, int key, int velocity) {
  if (!zone.filter) return std::nullopt;
  const Sf2FilterPlan& f = *zone.filter;
  const double x = std::clamp(velocity / 127.0, 0.0, 1.0);
  const double l = f.fcCents + f.velCents * sf2Curve(f.velCurve, x, f.velNegative);
  const double c = f.envCents + f.envVelCents * sf2Curve(f.envVelCurve, x, f.envVelNegative);
  auto hz = [](double v) { return std::clamp(cents2hz(v), 20.0, 20000.0); };
  // Key 60 is neutral. With a value of 100, key 48 doubles the time and key 72 halves it.
  auto k = [&](double v) { return std::pow(2.0, v * (60 - key) / 1200.0); };
  Sf2FilterSettings s;
  s.q = f.qDb;
  s.baseHz = hz(l);
  s.peakHz = hz(l + c);
  s.sustainHz = hz(l + c * f.sustain);
  s.delay = f.delay;
  s.attack = f.attack;
  s.hold = f.hold * k(f.keyHold);
  s.decay = f.decay * k(f.keyDecay);
  // True when the envelope moves the cutoff by more than 2 percent. It compares the limited
  // frequencies, so a sweep wholly above 20 kHz counts as still.
  s.swept = std::abs(s.peakHz - s.baseHz) > 0.02 * s.baseHz || std::abs(s.peakHz - s.sustainHz) > 0.02 * s.peakHz;
  return s;
}

}  // namespace tq::audio

namespace tq::audio {

namespace {
// Decay and release times describe a fall of 100 dB, so a smaller fall takes a proportional part
// of them.
constexpr double kFullFallDb = 100;
constexpr double kShortestReleaseSec = 0.02;  // a click-free end even where the bank asks for none
double dbOf(double ratio) { return 20 * std::log10(ratio); }
}  // namespace

Sf2VolumeEnvelope zoneVolumeEnvelope(const Sf2Zone& zone, int key) {
  auto k = [&](double v) { return std::pow(2.0, v * (60 - key) / 1200.0); };
  Sf2VolumeEnvelope e;
  // The 1 ms minimum also keeps volumeEnvelopeAt() from dividing by a zero attack.
  e.attack = std::max(0.001, zone.attack);
  e.hold = zone.hold * k(zone.keyHold);
  e.decay = zone.decay * k(zone.keyDecay);
  e.release = zone.release;
  e.sustain = std::clamp(zone.sustain, 0.0, 1.0);
  return e;
}

namespace {
struct EnvelopeShape {
  double attackEnd, holdEnd, sustainLevel, decaySec;  // decaySec: from the hold to the sustain level
};
// Works out the times and levels shared by volumeEnvelopeAt() and scheduleVolumeEnvelope(), so
// both follow the same curve. It needs 0 < floor <= peak, because the levels are divided and
// clamped between the two. With peak 1, sustain 0.1 and a 2 s decay the fall is 20 dB and takes
// 0.4 s. A decaySec of 0 means that no fall is scheduled.
EnvelopeShape shapeOf(const Sf2VolumeEnvelope& env, double peak, double floor) {
  EnvelopeShape s;
  s.attackEnd = env.attack;
  s.holdEnd = env.attack + std::max(0.0, env.hold);
  s.sustainLevel = std::clamp(peak * env.sustain, floor, peak);
  const bool decays = env.decay > 0.001 && s.sustainLevel < 0.999 * peak;
  s.decaySec = decays ? env.decay * dbOf(peak / s.sustainLevel) / kFullFallDb : 0;
  if (!decays) s.sustainLevel = peak;
  return s;
}
}  // namespace

// Level at t seconds after the note starts: a linear attack, the hold at peak, a decay that is a
// straight line in decibels, then the sustain level.
double volumeEnvelopeAt(const Sf2VolumeEnvelope& env, double peak, double floor, double t) {
  const EnvelopeShape s = shapeOf(env, peak, floor);
  if (t <= 0) return floor;
  if (t < s.attackEnd) return floor + (peak - floor) * t / s.attackEnd;
  if (t <= s.holdEnd) return peak;
  if (s.decaySec > 0 && t < s.holdEnd + s.decaySec) return peak * std::pow(s.sustainLevel / peak, (t - s.holdEnd) / s.decaySec);
  return s.sustainLevel;
}

// Writes the envelope as automation events and returns when the release reaches the floor, or
// nothing for a note without an end. An end before the start counts as a note of zero length.
std::optional<double> scheduleVolumeEnvelope(audiograph::AudioParam& gain, const Sf2VolumeEnvelope& env, double peak,
                                             double floor, double startSec, std::optional<double> endSec) {
  const EnvelopeShape s = shapeOf(env, peak, floor);
  const double held = endSec ? std::max(0.0, *endSec - startSec) : INFINITY;
  const auto f = [](double v) { return static_cast<float>(v); };
  gain.setValueAtTime(f(floor), startSec);
  // The note ends during the attack, so the ramp stops at the level reached by then instead of
  // going on to the peak.
  if (held < s.attackEnd) {
    gain.linearRampToValueAtTime(f(volumeEnvelopeAt(env, peak, floor, held)), startSec + held);
  } else {
    gain.linearRampToValueAtTime(f(peak), startSec + s.attackEnd);
    // A ramp starts from the previous event. Without this event at the end of the hold, the decay
    // would already begin when the attack ends.
    if (s.holdEnd > s.attackEnd) gain.setValueAtTime(f(peak), startSec + std::min(held, s.holdEnd));
    if (s.decaySec > 0 && held > s.holdEnd) {
      const double decayEnd = std::min(held, s.holdEnd + s.decaySec);
      // A decay cut short aims at the level it would have at that moment, which keeps it on the
      // same exponential curve.
      gain.exponentialRampToValueAtTime(f(volumeEnvelopeAt(env, peak, floor, decayEnd)), startSec + decayEnd);
    }
  }
  if (!endSec) return std::nullopt;
  // The release falls from the level the note reached at its end, at the bank's rate.
  const double reached = volumeEnvelopeAt(env, peak, floor, held);
  // From 0.1 down to a floor of 0.0001 is 60 dB, so a release of 1 s takes 0.6 s.
  const double release = std::max(kShortestReleaseSec, env.release * std::max(0.0, dbOf(reached / floor)) / kFullFallDb);
  // Pins the level at the note's end; otherwise the release ramp would start at the last earlier
  // event.
  gain.setValueAtTime(f(reached), *endSec);
  gain.exponentialRampToValueAtTime(f(floor), *endSec + release);
  return *endSec + release;
}

}  // namespace tq::audio
