// libFuzzer target over the audio decoder: any bytes, decoded at the file's rate and resampled to
// 48 kHz, with a click's limit and the default one. A crash, an abort inside FFmpeg's resampler or
// a sanitizer report is a finding; a refusal with a reason is the expected answer to junk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoder/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (double rate : {0.0, 48000.0}) {
    auto decoded = tq::decoder::decodeAudio(bytes, rate, {30});
    if (decoded.ok() && (decoded->channels.empty() || decoded->channels.size() > tq::decoder::kMaxChannels)) __builtin_trap();
  }
  (void)tq::decoder::decodeAudio(bytes, 44100);
  return 0;
}
