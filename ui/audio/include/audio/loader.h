#pragma once
// Loading and decoding audio files: reads a path (private "opfs://" files through an injected
// resolver, the program's embedded assets at "tarvello://app/<key>" through an injected reader,
// "data:" URLs, plain paths and "file://" URIs from the disk) with retries, or takes bytes, and
// decodes them with FFmpeg at the context rate. Also the probe and the MIME table. Runs on worker
// threads (each call blocks); never on the audio thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "base/result.h"
#include "decoder/decoder.h"

namespace tq::audio {

using Bytes = std::vector<std::uint8_t>;

struct ProbeResult {
  double durationSec = 0;
  double sampleRate = 0;
  int channels = 0;
  std::string mime;
};

// The part after "opfs://", split on "/", without empty and "." parts; ".." is refused.
Result<std::vector<std::string>> opfsPathParts(const std::string& path);
std::string audioFileName(const std::string& path);  // last segment, query and fragment cut; "file" when empty
std::string mimeTypeForPath(const std::string& path);
// The bytes of "data:[<mime>][;base64],<data>"; "invalid data URL" when it is not one.
Result<Bytes> dataUrlBytes(std::string_view url);

class AudioLoader {
 public:
  // Maps the parts of an "opfs://" path to a file on disk (the private file system's folder).
  using OpfsResolver = std::function<Result<std::filesystem::path>(const std::vector<std::string>& parts)>;
  // The bytes of an embedded asset by its key ("/assets/sounds/click.wav"); any thread.
  using AssetReader = std::function<Result<Bytes>(std::string_view key)>;
  using Sleep = std::function<void(int ms)>;
  using Warn = std::function<void(const std::string& line)>;
  static constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{2} << 30;

  AudioLoader(OpfsResolver resolver, Warn warn, Sleep sleep = {});
  void setResolver(OpfsResolver resolver);
  void setAssetReader(AssetReader reader);

  Result<Bytes> readFile(const std::string& path) const;
  // The file on disk a path names ("opfs://" through the resolver, "file://" URIs and plain paths as
  // they are; it need not exist); data URLs and assets have none.
  Result<std::filesystem::path> fileOnDisk(const std::string& path) const;
  // Creates folders and replaces the file's content (written to a temporary file and renamed).
  Status writeFile(const std::string& opfsPath, const Bytes& bytes) const;
  // Reads with retries (waits of 120 ms x attempt), decodes at `sampleRate` as much as the use allows;
  // null after warning once.
  std::shared_ptr<audiograph::AudioBuffer> loadAndDecode(const std::string& path, double sampleRate, int retries = 2,
                                                         decoder::DecodeLimits limits = {});
  std::shared_ptr<audiograph::AudioBuffer> decodeBytes(const Bytes& bytes, double sampleRate, std::string* reason = nullptr,
                                                       decoder::DecodeLimits limits = {}) const;
  std::optional<ProbeResult> probeAudio(const std::string& path, double sampleRate);

 private:
  Result<std::filesystem::path> resolve(const std::string& path) const;
  void warnPath(const std::string& path, const std::string& reason);
  Result<Bytes> readAsset(const std::string& url) const;
  OpfsResolver resolver_;
  AssetReader assets_;
  Warn warn_;
  Sleep sleep_;
  mutable std::mutex mutex_;
  std::set<std::string> warned_;
};

}  // namespace tq::audio
