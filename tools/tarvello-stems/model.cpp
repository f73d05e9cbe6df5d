/*
 * Stores separation settings, and optionally a network's weights, in one fixed-size file and reads
 * them back with strict checks. The file is a magic line and "key value" text ended by a blank
 * line; with a network, the text is padded to kNetworkOffset and the weights follow. Zeros then
 * fill the file up to kStemsModelBytes. Writer and reader share this layout, so a key or offset
 * changed in one must change in the other.
 */
#include "separation/model.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "separation/network.h"
#include "separation/wav.h"

namespace tq::separation {
namespace {

constexpr const char* kMagic = "TQSTEMS 1";

// to_chars gives the shortest text that reads back as the same double, whatever the locale. It
// adds no terminator, so the string is built up to end.
std::string number(double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return std::string(text, end);
}

}  // namespace

std::string encodeParams(const Params& p, std::size_t networkBytes) {
  std::ostringstream out;
  out << kMagic << "\n"
      << "fft_size " << p.fftSize << "\n"
      << "hop " << p.hop << "\n"
      << "harmonic_frames " << p.harmonicFrames << "\n"
      << "percussive_bins " << p.percussiveBins << "\n"
      << "stationary_frames " << p.stationaryFrames << "\n"
      << "bass_low_hz " << number(p.bassLowHz) << "\n"
      << "bass_high_hz " << number(p.bassHighHz) << "\n"
      << "vocal_low_hz " << number(p.vocalLowHz) << "\n"
      << "vocal_high_hz " << number(p.vocalHighHz) << "\n"
      << "mask_power " << number(p.maskPower) << "\n";
  // Left out when there is no network, which is how loadModelFrom tells the two kinds of model
  // apart.
  if (networkBytes > 0) out << "network_bytes " << networkBytes << "\n";
  // The blank line ends the text; the loader cuts there and so ignores the padding behind it.
  out << "\n";
  return out.str();
}

Result<Params> loadModel(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("model_load");
  auto params = loadModelFrom(fd);
  ::close(fd);
  return params;
}

// Leaves fd open on success and on failure; loadModel closes it.
Result<Params> loadModelFrom(int fd) {
  auto head = readRegularFile(fd, kNetworkOffset);
  if (!head) return fail("model_load");
  std::string text(head->begin(), head->end());
  text = text.substr(0, text.find("\n\n"));
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kMagic) return fail("model_load");
  std::map<std::string, double> values;
  // A line that is not a key and a number is skipped, and a repeated key keeps its last value.
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key;
    double value;
    if (fields >> key >> value) values[key] = value;
  }
  auto get = [&](const char* key, double& out) {
    auto it = values.find(key);
    if (it == values.end()) return false;
    out = it->second;
    return true;
  };
  Params p;
  double fft, hop, harm, perc, stat;
  if (!get("fft_size", fft) || !get("hop", hop) || !get("harmonic_frames", harm) || !get("percussive_bins", perc) ||
      !get("stationary_frames", stat) || !get("bass_low_hz", p.bassLowHz) || !get("bass_high_hz", p.bassHighHz) ||
      !get("vocal_low_hz", p.vocalLowHz) || !get("vocal_high_hz", p.vocalHighHz) || !get("mask_power", p.maskPower))
    return fail("model_load");
  p.fftSize = static_cast<int>(fft);
  p.hop = static_cast<int>(hop);
  p.harmonicFrames = static_cast<int>(harm);
  p.percussiveBins = static_cast<int>(perc);
  p.stationaryFrames = static_cast<int>(stat);
  // A power of two has a single bit set: 2048 & 2047 is 0, while 3000 & 2999 is not. The negated
  // comparisons below reject NaN as well as a wrong order.
  bool powerOfTwo = p.fftSize >= 256 && p.fftSize <= 65536 && (p.fftSize & (p.fftSize - 1)) == 0;
  // overlap-add with a squared-root Hann window sums to one only at a hop of a quarter window
  if (!powerOfTwo || p.hop * 4 != p.fftSize || p.harmonicFrames < 1 || p.harmonicFrames > 201 ||
      p.percussiveBins < 1 || p.percussiveBins > 201 || p.stationaryFrames < 1 || p.stationaryFrames > 401 ||
      !(p.bassLowHz < p.bassHighHz) || !(p.vocalLowHz < p.vocalHighHz) || !(p.maskPower > 0))
    return fail("model_load");
  // The size must be a whole number that fits behind the text area. A short head means the file
  // ends before kNetworkOffset, where the weights begin.
  if (double bytes = 0; get("network_bytes", bytes)) {
    if (!(bytes >= 1 && bytes == std::floor(bytes) && bytes <= static_cast<double>(kStemsModelBytes - kNetworkOffset)) ||
        head->size() != kNetworkOffset)
      return fail("model_load");
    auto weights = readRegularFile(fd, static_cast<std::size_t>(bytes));
    if (!weights || weights->size() != static_cast<std::size_t>(bytes)) return fail("model_load");
    auto network = Network::parse(weights->data(), weights->size());
    // Network::masks steps through the spectra by the network's own edges, so a different
    // transform size would make it read the wrong bins.
    if (!network || (*network)->fftSize() != p.fftSize || (*network)->hop() != p.hop) return fail("model_load");
    p.network = std::move(*network);
  }
  return p;
}

// The network is checked before the file is opened, since trunc would wipe an existing model even
// if the new one were then refused.
Status writeModel(const std::filesystem::path& path, const Params& params, const std::vector<std::uint8_t>& network) {
  std::string header = encodeParams(params, network.size());
  if (!network.empty()) {
    auto parsed = Network::parse(network.data(), network.size());
    if (!parsed || (*parsed)->fftSize() != params.fftSize || (*parsed)->hop() != params.hop ||
        network.size() > kStemsModelBytes - kNetworkOffset)
      return fail("model_load");
    header.resize(kNetworkOffset, '\0');
    header.append(network.begin(), network.end());
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return fail("write_failed");
  out << header;
  std::vector<char> zeros(1 << 20, '\0');
  // Zeros bring the file to kStemsModelBytes in chunks of up to 1 MiB: with 2.5 MiB left, the
  // writes are 1, 1 and 0.5 MiB.
  std::uint64_t left = kStemsModelBytes - header.size();
  while (left > 0) {
    auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(left, zeros.size()));
    out.write(zeros.data(), n);
    left -= static_cast<std::uint64_t>(n);
  }
  // Closing flushes the buffer, so a disk that fills up at the last moment still shows in the
  // check below.
  out.close();
  if (!out) return fail("write_failed");
  return {};
}

}  // namespace tq::separation
