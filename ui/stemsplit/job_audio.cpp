/*
 * Turns channel samples into WAV bytes, cuts those bytes into upload pieces, and reads 16-bit
 * samples back out of a stem's WAV. Reading has two steps: locateStemWav walks the chunks and
 * records where the samples stand, then stemSamples decodes a range of frames from the same bytes.
 * readStemWav runs both over the whole chunk. Nothing is kept between calls, so the caller must
 * pass stemSamples the bytes its StemWav was located in.
 */
#include "stemsplit/job_audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "audio/export_job.h"

namespace tq::stemsplit {
namespace {

// The caller checks that four bytes exist at `at`. Each byte is widened before its shift, so a
// high top byte cannot land in the sign bit of an int.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t le16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

bool chunkIs(const Bytes& b, std::size_t at, std::string_view id) {
  return std::memcmp(b.data() + at, id.data(), 4) == 0;
}

}  // namespace

Bytes writeJobWav(std::vector<std::vector<float>> channels, double sampleRate) {
  if (channels.size() > 2) channels.resize(2);
  // The one 16-bit rule of the program: a 16-bit song decoded and written again keeps every sample.
  return audio::encodeWavBytes(channels, sampleRate);
}

std::vector<Bytes> uploadPieces(Bytes bytes) {
  std::vector<Bytes> pieces;
  if (bytes.size() <= kUploadPieceBytes) {
    pieces.push_back(std::move(bytes));
    return pieces;
  }
  // 20,000,000 bytes give two full pieces and a last one of 3,222,784.
  for (std::size_t at = 0; at < bytes.size(); at += kUploadPieceBytes) {
    const auto end = std::min(bytes.size(), at + kUploadPieceBytes);
    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return pieces;
}

Result<StemWav> locateStemWav(const Bytes& bytes) {
  StemWav wav;
  std::size_t channels = 2;
  bool found = false;
  std::size_t dataBytes = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::size_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    if (chunkIs(bytes, at, "fmt ") && body + 8 <= bytes.size()) {
      channels = le16(bytes, body + 2);
      wav.sampleRate = le32(bytes, body + 4);
    } else if (chunkIs(bytes, at, "data")) {
      wav.dataAt = body;
      // A declared size past the end of the file is cut to the bytes present, which keeps later
      // reads in bounds.
      dataBytes = std::min(size, bytes.size() - body);
      found = true;
      break;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 6.
    at = body + size + (size & 1);
  }
  if (!found || channels < 1) return fail("E_STEMS_BAD_OUTPUT");
  wav.channels = channels;
  // An incomplete last frame is dropped: 10 stereo bytes give 2 frames.
  wav.frames = dataBytes / 2 / channels;
  return wav;
}

std::vector<std::vector<float>> stemSamples(const Bytes& bytes, const StemWav& wav, std::size_t from, std::size_t count) {
  // Clamped first, so the subtraction below cannot wrap.
  from = std::min(from, wav.frames);
  count = std::min(count, wav.frames - from);
  std::vector<std::vector<float>> out(wav.channels, std::vector<float>(count));
  const std::uint8_t* p = bytes.data() + wav.dataAt + from * wav.channels * 2;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t c = 0; c < wav.channels; ++c, p += 2)
      out[c][i] = static_cast<float>(static_cast<std::int16_t>(p[0] | p[1] << 8)) / 32768.0f;
  return out;
}

Result<StemAudio> readStemWav(const Bytes& bytes) {
  auto wav = locateStemWav(bytes);
  if (!wav) return fail(wav.reason());
  StemAudio out;
  out.sampleRate = wav->sampleRate;
  out.channels = stemSamples(bytes, *wav, 0, wav->frames);
  return out;
}

std::size_t encodeRunFrames(double sampleRate) {
  constexpr double kMp3Frame = 1152;
  // At 44,100 Hz, 76.6 rounds up to 77 MP3 frames, or 88,704 samples per channel; at least one is
  // returned.
  const auto k = std::max(1.0, std::ceil(2 * sampleRate / kMp3Frame));
  return static_cast<std::size_t>(k * kMp3Frame);
}

}  // namespace tq::stemsplit
