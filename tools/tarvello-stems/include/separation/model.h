#pragma once
// The separation's parameter file ("model.bin"): a text header of "key value" lines after the magic
// line, ended by an empty line and padded with zero bytes to the size the client expects.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/stems_model.h"

namespace tq::separation {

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
};

std::string encodeParams(const Params& params);
// Fails with "model_load" when the file is missing, lacks the magic line, or a value is out of range.
Result<Params> loadModel(const std::filesystem::path& path);
Result<Params> loadModelFrom(int fd);
Status writeModel(const std::filesystem::path& path, const Params& params);

}  // namespace tq::separation
