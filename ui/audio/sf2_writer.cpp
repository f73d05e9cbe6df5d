/*
 * Serialises a SoundFont 2 draft to RIFF bytes, cuts chosen presets out of a parsed bank, and
 * shifts a preset's attenuation inside a draft. Extraction walks from preset to instrument to
 * sample, copies each instrument and sample the first time it is reached, and rewrites generator
 * indices to positions in the new draft. Writing flattens drafts into tables where a record's
 * extent ends at the start index held by the record after it, hence the closing record in each
 * table. The attenuation shift edits the draft in place, so it must run before writing to affect
 * the bytes.
 */
#include "audio/sf2_writer.h"

#include <algorithm>
#include <map>

#include "internal/sf2_records.h"

namespace tq::audio {
namespace {

using Out = std::vector<std::uint8_t>;
using sf2::Span;

// RIFF numbers are little endian, so 0x1234 goes out as 34 12.
void put16(Out& o, std::uint16_t v) {
  o.push_back(static_cast<std::uint8_t>(v & 0xFF));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Out& o, std::uint32_t v) {
  put16(o, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(o, static_cast<std::uint16_t>(v >> 16));
}
void putId(Out& o, const char* id) {
  for (int i = 0; i < 4; ++i) o.push_back(static_cast<std::uint8_t>(id[i]));
}
// Fills a fixed 20-byte field. At most 19 characters are kept so that a terminating zero always
// fits.
void putName(Out& o, const std::string& name) {
  for (std::size_t i = 0; i < 20; ++i) o.push_back(i < name.size() && i < 19 ? static_cast<std::uint8_t>(name[i]) : 0);
}
// The size field holds the unpadded length, while the pad byte keeps the next chunk on an even
// offset: 3 data bytes store size 3 but occupy 12 bytes with the header.
void putChunk(Out& o, const char* id, const Out& data) {
  putId(o, id);
  put32(o, static_cast<std::uint32_t>(data.size()));
  o.insert(o.end(), data.begin(), data.end());
  if (data.size() & 1u) o.push_back(0);
}
// The list type counts as list data, so the stored size is the body plus 4.
void putList(Out& o, const char* type, const Out& body) {
  Out data;
  putId(data, type);
  data.insert(data.end(), body.begin(), body.end());
  putChunk(o, "LIST", data);
}
// Terminator and padding are both part of the stored size here: a 6-character string becomes 8
// bytes.
Out zstr(const std::string& s) {
  Out o(s.begin(), s.end());
  o.push_back(0);
  if (o.size() & 1u) o.push_back(0);
  return o;
}

// The counters hold the index the next record will get and run on across putBags calls, one
// instance serving presets and another instruments.
struct Tables {
  Out hdr, bag, mod, gen;
  std::uint16_t bags = 0, gens = 0, mods = 0;
};

void putBags(Tables& t, const std::vector<Sf2BagDraft>& bags) {
  for (const Sf2BagDraft& b : bags) {
    // Start indices are written before this zone's records are added. After 5 generators, a zone
    // with 3 stores 5 and the next stores 8.
    put16(t.bag, t.gens);
    put16(t.bag, t.mods);
    ++t.bags;
    for (const Sf2GenRecord& g : b.gens) {
      put16(t.gen, g.op);
      put16(t.gen, g.amount);
      ++t.gens;
    }
    for (const Sf2ModRecord& m : b.mods) {
      put16(t.mod, m.src);
      put16(t.mod, m.dest);
      put16(t.mod, static_cast<std::uint16_t>(m.amount));
      put16(t.mod, m.amtSrc);
      put16(t.mod, m.transform);
      ++t.mods;
    }
  }
}

// Call once, after the last putBags. The extra bag holds the totals and so ends the last real
// zone; the zeros are one blank generator and one blank modulator record.
void closeTables(Tables& t) {
  put16(t.bag, t.gens);
  put16(t.bag, t.mods);
  t.gen.insert(t.gen.end(), 4, 0);
  t.mod.insert(t.mod.end(), 10, 0);
}

using sf2::u16;
using sf2::u32;
using sf2::recordName;

// The amounts of these two generators are record indices, so they must be remapped when records
// move.
constexpr std::uint16_t kInstrumentGen = 41, kSampleIdGen = 53;

// Reads zones b0 up to but excluding b1. Each zone needs the following bag for its end, so the
// last bag is never returned as a zone.
std::vector<Sf2BagDraft> readBags(Span bags, Span gens, Span mods, std::size_t b0, std::size_t b1) {
  std::vector<Sf2BagDraft> out;
  const std::size_t count = bags.size() / kSf2BagSize;
  for (std::size_t b = b0; b < b1 && b + 1 < count; ++b) {
    Sf2BagDraft d;
    for (std::size_t g = u16(bags, b * 4); g < u16(bags, (b + 1) * 4); ++g) {
      d.gens.push_back({u16(gens, g * 4), u16(gens, g * 4 + 2)});
    }
    for (std::size_t m = u16(bags, b * 4 + 2); m < u16(bags, (b + 1) * 4 + 2); ++m) {
      const std::size_t at = m * kSf2ModSize;
      d.mods.push_back({u16(mods, at), u16(mods, at + 2), static_cast<std::int16_t>(u16(mods, at + 4)),
                        u16(mods, at + 6), u16(mods, at + 8)});
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> writeSf2(const Sf2Draft& draft) {
  Out info;
  Out ver;
  put16(ver, 2);
  put16(ver, 1);
  putChunk(info, "ifil", ver);
  putChunk(info, "isng", zstr("EMU8000"));
  putChunk(info, "INAM", zstr(draft.bankName));
  if (!draft.copyright.empty()) putChunk(info, "ICOP", zstr(draft.copyright));

  Out smpl, shdr;
  std::uint32_t at = 0;
  for (const Sf2SampleDraft& s : draft.samples) {
    for (std::int16_t f : s.frames) put16(smpl, static_cast<std::uint16_t>(f));
    // The 46 silent frames separate neighbouring samples and must match the step of the offset
    // below: after a 1000-frame sample at 0, the next starts at 1046.
    smpl.insert(smpl.end(), 46 * 2, 0);
    putName(shdr, s.name);
    const auto n = static_cast<std::uint32_t>(s.frames.size());
    put32(shdr, at);
    put32(shdr, at + n);
    // Draft loop points count from the sample's own start; the file wants positions in the whole
    // pool.
    put32(shdr, at + s.loopStart);
    put32(shdr, at + s.loopEnd);
    put32(shdr, s.sampleRate);
    shdr.push_back(s.originalPitch);
    shdr.push_back(static_cast<std::uint8_t>(s.correction));
    put16(shdr, s.link);
    put16(shdr, s.type);
    at += n + 46;
  }
  putName(shdr, "EOS");
  shdr.insert(shdr.end(), 26, 0);

  Tables p, i;
  for (const Sf2PresetDraft& pr : draft.presets) {
    putName(p.hdr, pr.name);
    put16(p.hdr, pr.program);
    put16(p.hdr, pr.bank);
    // Must precede putBags, since the count at this moment is the preset's first zone.
    put16(p.hdr, p.bags);
    p.hdr.insert(p.hdr.end(), 12, 0);  // library, genre, morphology
    putBags(p, pr.bags);
  }
  putName(p.hdr, "EOP");
  put16(p.hdr, 0);
  put16(p.hdr, 0);
  // The final bag count gives the last preset its end.
  put16(p.hdr, p.bags);
  p.hdr.insert(p.hdr.end(), 12, 0);
  closeTables(p);
  for (const Sf2InstrumentDraft& in : draft.instruments) {
    putName(i.hdr, in.name);
    put16(i.hdr, i.bags);
    putBags(i, in.bags);
  }
  putName(i.hdr, "EOI");
  put16(i.hdr, i.bags);
  closeTables(i);

  Out sdta, pdta;
  putChunk(sdta, "smpl", smpl);
  putChunk(pdta, "phdr", p.hdr);
  putChunk(pdta, "pbag", p.bag);
  putChunk(pdta, "pmod", p.mod);
  putChunk(pdta, "pgen", p.gen);
  putChunk(pdta, "inst", i.hdr);
  putChunk(pdta, "ibag", i.bag);
  putChunk(pdta, "imod", i.mod);
  putChunk(pdta, "igen", i.gen);
  putChunk(pdta, "shdr", shdr);

  Out body;
  putId(body, "sfbk");
  putList(body, "INFO", info);
  putList(body, "sdta", sdta);
  putList(body, "pdta", pdta);
  Out file;
  putId(file, "RIFF");
  // The size covers the form type and lists, but not the 8 bytes of id and size before them.
  put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Presets come out in the order requested, and any failure abandons the whole subset. Presets
// sharing an instrument share one copy of it.
Result<Sf2Draft> sf2Subset(const Sf2Chunks& c, const std::vector<std::pair<int, int>>& wanted) {
  Sf2Draft out;
  std::map<std::size_t, std::uint16_t> instMap, sampleMap;
  const std::size_t frames = c.smpl.size() / 2;
  auto sampleIndex = [&](std::size_t s) -> Result<std::uint16_t> {
    if (auto it = sampleMap.find(s); it != sampleMap.end()) return it->second;
    const std::size_t at = s * kSf2ShdrSize;
    const std::uint32_t start = u32(c.shdr, at + 20), end = u32(c.shdr, at + 24);
    if (end <= start || end > frames) return fail("sample " + std::to_string(s) + " lies outside the sample data");
    Sf2SampleDraft d;
    d.name = recordName(c.shdr, at);
    for (std::uint32_t f = start; f < end; ++f) d.frames.push_back(static_cast<std::int16_t>(u16(c.smpl, 2 * f)));
    const std::uint32_t ls = u32(c.shdr, at + 28), le = u32(c.shdr, at + 32);
    // Clamping before subtracting keeps the unsigned result from wrapping. With a sample at 100 to
    // 500, a loop of 80 to 600 becomes 0 to 400.
    d.loopStart = std::clamp(ls, start, end) - start;
    d.loopEnd = std::clamp(le, start, end) - start;
    d.sampleRate = u32(c.shdr, at + 36);
    d.originalPitch = c.shdr[at + 40];
    d.correction = static_cast<std::int8_t>(c.shdr[at + 41]);
    d.link = u16(c.shdr, at + 42);  // remapped below
    d.type = u16(c.shdr, at + 44);
    const auto index = static_cast<std::uint16_t>(out.samples.size());
    out.samples.push_back(std::move(d));
    sampleMap[s] = index;
    return index;
  };
  auto instrumentIndex = [&](std::size_t inst) -> Result<std::uint16_t> {
    if (auto it = instMap.find(inst); it != instMap.end()) return it->second;
    Sf2InstrumentDraft d;
    d.name = recordName(c.inst, inst * kSf2InstSize);
    d.bags = readBags(c.ibag, c.igen, c.imod, u16(c.inst, inst * kSf2InstSize + 20),
                      u16(c.inst, (inst + 1) * kSf2InstSize + 20));
    for (Sf2BagDraft& b : d.bags) {
      for (Sf2GenRecord& g : b.gens) {
        if (g.op != kSampleIdGen) continue;
        if (g.amount >= c.sampleCount()) return fail("instrument " + d.name + " names a missing sample");
        auto s = sampleIndex(g.amount);
        if (!s) return fail(s.reason());
        g.amount = *s;
      }
    }
    const auto index = static_cast<std::uint16_t>(out.instruments.size());
    out.instruments.push_back(std::move(d));
    instMap[inst] = index;
    return index;
  };
  for (const auto& [bank, program] : wanted) {
    const auto preset = sf2::findPreset(c, bank, program);
    if (!preset) return fail("preset " + std::to_string(bank) + ":" + std::to_string(program) + " is not in the bank");
    const std::size_t found = *preset;
    Sf2PresetDraft d;
    d.name = recordName(c.phdr, found * kSf2PhdrSize);
    d.program = static_cast<std::uint16_t>(program);
    d.bank = static_cast<std::uint16_t>(bank);
    d.bags = readBags(c.pbag, c.pgen, c.pmod, u16(c.phdr, found * kSf2PhdrSize + 24),
                      u16(c.phdr, (found + 1) * kSf2PhdrSize + 24));
    for (Sf2BagDraft& b : d.bags) {
      for (Sf2GenRecord& g : b.gens) {
        if (g.op != kInstrumentGen) continue;
        if (g.amount >= c.instrumentCount()) return fail("preset " + d.name + " names a missing instrument");
        auto in = instrumentIndex(g.amount);
        if (!in) return fail(in.reason());
        g.amount = *in;
      }
    }
    out.presets.push_back(std::move(d));
  }
  // Links wait until all samples are copied, because a partner may arrive later. A link alone does
  // not pull a sample in; if its target was not copied it becomes 0.
  for (Sf2SampleDraft& s : out.samples) {
    const auto it = sampleMap.find(s.link);
    s.link = it != sampleMap.end() ? it->second : 0;
  }
  return out;
}

// Returns whether a matching preset exists, even if no zone in it was changed.
bool offsetPresetAttenuation(Sf2Draft& draft, int bank, int program, int centibels) {
  constexpr std::uint16_t kAttenuationGen = 48;
  bool found = false;
  for (Sf2PresetDraft& p : draft.presets) {
    if (p.bank != bank || p.program != program) continue;
    found = true;
    for (Sf2BagDraft& b : p.bags) {
      if (b.gens.empty() || b.gens.back().op != kInstrumentGen) continue;  // the global zone adds to every zone
      auto g = std::find_if(b.gens.begin(), b.gens.end(), [](const Sf2GenRecord& r) { return r.op == kAttenuationGen; });
      // Inserting before the last element keeps the instrument generator at the end of the zone,
      // where the check above expects it.
      if (g == b.gens.end()) g = b.gens.insert(b.gens.end() - 1, {kAttenuationGen, 0});
      // The stored word is signed: 0xFFF6 reads as -10, and adding 30 gives 20.
      const int now = static_cast<std::int16_t>(g->amount);
      g->amount = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(now + centibels, -1440, 1440)));
    }
  }
  return found;
}

}  // namespace tq::audio
