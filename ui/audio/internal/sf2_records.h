#pragma once
// Little-endian fields of a bank's records, shared by the reader and the subsetter. The callers
// have checked every offset against the chunk sizes (readSf2Chunks).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/sf2_bank.h"

namespace tq::audio::sf2 {

using Span = std::span<const std::uint8_t>;

inline std::uint16_t u16(Span s, std::size_t at) { return static_cast<std::uint16_t>(s[at] | (s[at + 1] << 8)); }
inline std::int16_t s16(Span s, std::size_t at) { return static_cast<std::int16_t>(u16(s, at)); }
inline std::uint32_t u32(Span s, std::size_t at) {
  return u16(s, at) | (static_cast<std::uint32_t>(u16(s, at + 2)) << 16);
}
// A 20-byte name up to its first NUL.
inline std::string recordName(Span s, std::size_t at) {
  std::size_t n = 0;
  while (n < 20 && s[at + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(s.data() + at), n);
}
// The first preset header with that bank and program.
inline std::optional<std::size_t> findPreset(const Sf2Chunks& c, int bank, int program) {
  for (std::size_t i = 0; i < c.presetCount(); ++i) {
    if (u16(c.phdr, i * kSf2PhdrSize + 20) == program && u16(c.phdr, i * kSf2PhdrSize + 22) == bank) return i;
  }
  return std::nullopt;
}

}  // namespace tq::audio::sf2
