#pragma once
// 16-bit PCM WAV in and out, as the separation program reads its input and writes its stems.

#include <cstdint>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::separation {

struct Audio {
  int sampleRate = 0;
  std::vector<std::vector<float>> channels;  // each in -1..1, all of one length
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Fails with "bad_input" (not a regular file holding a 16-bit PCM WAV of 1 or 2 channels with a
// whole data chunk) or "bad_rate" (any rate but 44,100 Hz).
Result<Audio> readWav(const std::filesystem::path& path);
Result<Audio> readWavFrom(int fd);
Result<Audio> parseWav(const std::vector<std::uint8_t>& bytes);

// Samples become 16-bit steps as base/wav16.h's pcm16 makes them. Fails with "write_failed".
std::vector<std::uint8_t> encodeWav(const Audio& audio);
Status writeWav(const std::filesystem::path& path, const Audio& audio);
Status writeWavTo(int fd, const Audio& audio);

// The bytes of an open regular file, up to `limit`; nothing for a folder or any other kind of file,
// or when reading fails.
std::optional<std::vector<std::uint8_t>> readRegularFile(int fd, std::size_t limit = SIZE_MAX);

}  // namespace tq::separation
