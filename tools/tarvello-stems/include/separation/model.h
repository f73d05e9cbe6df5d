#pragma once
// The separation's parameter file ("model.bin"): a text header of "key value" lines after the magic
// line, ended by an empty line and padded with zero bytes to the size the client expects.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/stems_model.h"

namespace tq::separation {

class Network;

// The trained network's weights, when the file holds them, start at this offset.
inline constexpr std::size_t kNetworkOffset = 4096;

struct Params {
  int fftSize = 4096;
  int hop = 1024;
  int harmonicFrames = 17;    // time median that keeps sustained partials
  int percussiveBins = 17;    // frequency median that keeps broadband hits
  int stationaryFrames = 41;  // long time median: steady tones, not a moving voice
  double bassLowHz = 150;     // full bass share below, none above bassHighHz
  double bassHighHz = 300;
  double vocalLowHz = 180;
  double vocalHighHz = 7000;
  double maskPower = 2;
  // The trained network; without one the stems come from the signal-processing masks above.
  std::shared_ptr<const Network> network;
};

// The text header; `networkBytes` > 0 announces that many bytes of weights at kNetworkOffset.
std::string encodeParams(const Params& params, std::size_t networkBytes = 0);
// Fails with "model_load" when the file is missing, lacks the magic line, a value is out of range, or
// announced weights are cut short, inconsistent or made for another transform.
Result<Params> loadModel(const std::filesystem::path& path);
Result<Params> loadModelFrom(int fd);
// `network` is a weights file as the trainer writes it, or empty for none; it must parse.
Status writeModel(const std::filesystem::path& path, const Params& params,
                  const std::vector<std::uint8_t>& network = {});

}  // namespace tq::separation
