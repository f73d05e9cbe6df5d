#pragma once
// Writing SoundFont 2 files from a draft of presets, instruments and samples, and taking a subset
// of a bank (the chosen presets with only the instruments and samples they reach). The build makes
// the program's banks with it from the system's General MIDI banks; tests make their fixtures.
// Any thread; pure functions.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "audio/sf2_bank.h"
#include "base/result.h"

namespace tq::audio {

struct Sf2GenRecord {
  std::uint16_t op = 0;
  std::uint16_t amount = 0;
};
struct Sf2ModRecord {
  std::uint16_t src = 0, dest = 0;
  std::int16_t amount = 0;
  std::uint16_t amtSrc = 0, transform = 0;
};
struct Sf2BagDraft {
  std::vector<Sf2GenRecord> gens;  // an instrument or sampleID generator goes last
  std::vector<Sf2ModRecord> mods;
};
struct Sf2PresetDraft {
  std::string name;
  std::uint16_t program = 0, bank = 0;
  std::vector<Sf2BagDraft> bags;
};
struct Sf2InstrumentDraft {
  std::string name;
  std::vector<Sf2BagDraft> bags;
};
struct Sf2SampleDraft {
  std::string name;
  std::vector<std::int16_t> frames;
  std::uint32_t loopStart = 0, loopEnd = 0;  // frames from the sample's own start
  std::uint32_t sampleRate = 44100;
  std::uint8_t originalPitch = 60;
  std::int8_t correction = 0;
  std::uint16_t link = 0;
  std::uint16_t type = 1;  // 1 mono, 2 right, 4 left
};
struct Sf2Draft {
  std::string bankName = "Tarvello";
  std::string copyright;
  std::vector<Sf2PresetDraft> presets;
  std::vector<Sf2InstrumentDraft> instruments;
  std::vector<Sf2SampleDraft> samples;
};

// Each sample is followed by 46 zero frames, as players expect.
std::vector<std::uint8_t> writeSf2(const Sf2Draft& draft);

// The presets {bank, program} of a parsed bank with what they reach; a preset missing from the
// bank is an error naming it.
Result<Sf2Draft> sf2Subset(const Sf2Chunks& source, const std::vector<std::pair<int, int>>& presets);

// Adds `centibels` to the initial attenuation of every zone of the preset {bank, program} (a preset-
// level generator, which players add to the instrument's; negative raises the level). False when the
// draft has no such preset.
bool offsetPresetAttenuation(Sf2Draft& draft, int bank, int program, int centibels);

}  // namespace tq::audio
