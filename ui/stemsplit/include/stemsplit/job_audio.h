#pragma once
// The audio a separation job moves: the song as the job's 16-bit WAV at 44,100 Hz (one or two
// channels) cut into upload pieces, and each separated stem read back from its WAV. Pure functions;
// the bridge runs them on workers, never on the main thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/request.h"
#include "base/result.h"

namespace tq::stemsplit {

inline constexpr double kJobSampleRate = 44100;
inline constexpr std::size_t kUploadPieceBytes = 8'388'608;  // 8 MiB, one host request each

struct StemAudio {
  std::vector<std::vector<float>> channels;
  double sampleRate = kJobSampleRate;
  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// A 44-byte RIFF header and the first two channels interleaved as 16-bit samples.
Bytes writeJobWav(std::vector<std::vector<float>> channels, double sampleRate);

// The pieces of an upload in order; no bytes are one empty piece.
std::vector<Bytes> uploadPieces(Bytes bytes);

// The first "data" chunk as float channels; "E_STEMS_BAD_OUTPUT" without one or with no channels.
Result<StemAudio> readStemWav(const Bytes& bytes);

// The same read a run at a time, so a stem's samples stay 16-bit in its bytes until they are
// encoded: where its first "data" chunk stands, then any of its frames as float channels.
struct StemWav {
  std::size_t channels = 0;
  double sampleRate = kJobSampleRate;
  std::size_t dataAt = 0;  // the samples' first byte
  std::size_t frames = 0;
};
Result<StemWav> locateStemWav(const Bytes& bytes);
// Frames `from` .. `from + count`, cut to those the chunk has.
std::vector<std::vector<float>> stemSamples(const Bytes& bytes, const StemWav& wav, std::size_t from, std::size_t count);

// How many frames are encoded between two progress reports: whole MP3 frames of about two seconds.
std::size_t encodeRunFrames(double sampleRate);

}  // namespace tq::stemsplit
