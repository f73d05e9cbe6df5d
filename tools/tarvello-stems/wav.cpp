/*
 * Converts between 16-bit PCM WAV bytes and float samples held one vector per channel. Reading
 * goes from a path to a descriptor, to the file's bytes in memory, to the parser; each layer can
 * be entered directly. Writing either builds the whole file in memory or streams it to a
 * descriptor in slices, and both share one header builder and one sample writer. The functions
 * that take a descriptor leave it open for their caller.
 */
#include "separation/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "base/wav16.h"
#include "separation/large_buffer.h"

namespace tq::separation {
namespace {

// The top byte is widened before its shift, since a value of 0x80 or more would not fit a signed
// int.
std::uint32_t u32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

Result<Audio> parseWav(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return fail("bad_input");
  int channels = 0, bits = 0, rate = 0;
  bool format = false;
  std::size_t at = 12;
  // Needs a whole 8-byte chunk header, which also keeps `body` within the buffer, so the
  // subtraction in the length check below cannot wrap.
  while (at + 8 <= bytes.size()) {
    const std::uint8_t* id = bytes.data() + at;
    std::size_t size = u32(id + 4);
    std::size_t body = at + 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > bytes.size()) return fail("bad_input");
      std::uint16_t code = u16(bytes.data() + body);
      channels = u16(bytes.data() + body + 2);
      rate = static_cast<int>(u32(bytes.data() + body + 4));
      bits = u16(bytes.data() + body + 14);
      // Code 0xfffe is the extensible format: the real code is the first two bytes of its
      // sub-format, at offset 24, hence the 26 bytes required.
      bool pcm = code == 1 || (code == 0xfffe && size >= 26 && body + 26 <= bytes.size() && u16(bytes.data() + body + 24) == 1);
      if (!pcm || bits != 16 || channels < 1 || channels > 2) return fail("bad_input");
      format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      // The frame count divides by `channels`, which is zero until a format chunk has been
      // accepted.
      if (!format) return fail("bad_input");
      if (rate != 44100) return fail("bad_rate");
      // A song whose upload stopped early is refused, not split short.
      if (size > bytes.size() - body) return fail("bad_input");
      // Rounds down: 10 bytes of stereo give 2 frames and the last 2 bytes are ignored.
      std::size_t frames = size / (2 * static_cast<std::size_t>(channels));
      Audio audio;
      audio.sampleRate = rate;
      audio.channels.resize(static_cast<std::size_t>(channels));
      for (auto& channel : audio.channels) resizeLarge(channel, frames);
      const std::uint8_t* p = bytes.data() + body;
      // The signed cast restores negative samples: 0x8000 becomes -1.0 and 0x4000 becomes 0.5.
      for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c, p += 2)
          audio.channels[static_cast<std::size_t>(c)][f] = static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
      return audio;
    }
    // Chunks are padded to even length: a 5-byte body at 20 puts the next header at 26.
    at = body + size + (size & 1);
  }
  return fail("bad_input");
}

Result<Audio> readWav(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("bad_input");
  auto audio = readWavFrom(fd);
  ::close(fd);
  return audio;
}

Result<Audio> readWavFrom(int fd) {
  auto bytes = readRegularFile(fd);
  if (!bytes) return fail("bad_input");
  return parseWav(*bytes);
}

namespace {

// Frames f0 .. f1 - 1, interleaved, from `at`; answers the byte past them.
std::uint8_t* putWavFrames(const Audio& audio, std::size_t f0, std::size_t f1, std::uint8_t* at) {
  // Every channel must hold at least `f1` samples, and `at` needs room for two bytes per sample.
  for (std::size_t f = f0; f < f1; ++f)
    for (const auto& channel : audio.channels) at = putPcm16(at, pcm16(channel[f]));
  return at;
}

// A write may take only part of the data, so it resumes at `done`; a zero result counts as
// failure, which keeps the loop from spinning.
bool writeAllBytes(int fd, const std::uint8_t* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> encodeWav(const Audio& audio) {
  const std::size_t channels = audio.channels.size();
  const std::size_t frames = audio.frames();
  const auto header = wav16Header(channels, frames, static_cast<std::uint32_t>(audio.sampleRate));
  std::vector<std::uint8_t> out(header.size() + frames * channels * 2);
  putWavFrames(audio, 0, frames, std::copy(header.begin(), header.end(), out.data()));
  return out;
}

Status writeWav(const std::filesystem::path& path, const Audio& audio) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("write_failed");
  auto written = writeWavTo(fd, audio);
  // Closing can report a late write error. It runs whatever came before, but an earlier failure
  // keeps its own status.
  if (::close(fd) != 0 && written) return fail("write_failed");
  return written;
}

// The same bytes as encodeWav, a slice at a time: a song-long buffer of fresh pages costs more than
// the encoding.
Status writeWavTo(int fd, const Audio& audio) {
  const std::size_t channels = audio.channels.size();
  const std::size_t frames = audio.frames();
  const auto header = wav16Header(channels, frames, static_cast<std::uint32_t>(audio.sampleRate));
  if (!writeAllBytes(fd, header.data(), header.size())) return fail("write_failed");
  constexpr std::size_t kSliceFrames = 1 << 15;
  std::vector<std::uint8_t> slice(kSliceFrames * channels * 2);
  // 70000 frames go out as 32768, 32768 and 4464; only the filled part of the slice is written.
  for (std::size_t f0 = 0; f0 < frames; f0 += kSliceFrames) {
    const std::uint8_t* at = putWavFrames(audio, f0, std::min(frames, f0 + kSliceFrames), slice.data());
    if (!writeAllBytes(fd, slice.data(), static_cast<std::size_t>(at - slice.data()))) return fail("write_failed");
  }
  return {};
}

std::optional<std::vector<std::uint8_t>> readRegularFile(int fd, std::size_t limit) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  // The reported size only sets the reservation; the loop reads until end of file or `limit`, so a
  // longer file yields its first `limit` bytes.
  reserveLarge(bytes, std::min(limit, static_cast<std::size_t>(st.st_size)));
  std::uint8_t buffer[1 << 16];
  while (bytes.size() < limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

}  // namespace tq::separation
