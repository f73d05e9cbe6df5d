#pragma once
// What the screens use of the renders and file analyses: capability flags, app-file paths resolved
// (or only stripped of "file://") before each call, export file names, and the tempo as shown.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/analysis.h"
#include "audio/renders.h"

namespace tq::audio {

inline constexpr bool NATIVE_EXPORT_AVAILABLE = true;
inline constexpr bool NATIVE_MIXDOWN_AVAILABLE = true;
inline constexpr bool NATIVE_EXPORT_RANGE_AVAILABLE = true;
inline constexpr bool TRIM_AVAILABLE = true;
inline constexpr bool TRIM_BACKING_AVAILABLE = true;
inline constexpr bool EXTRACT_AUDIO_AVAILABLE = true;
inline constexpr bool SHARE_FILE_AVAILABLE = true;
inline constexpr bool BACKUP_TO_FOLDER_AVAILABLE = true;

// "file://" URIs as plain paths, nothing else changed.
std::string stripFileUri(const std::string& uri);
// "m4a" and "alac" -> "m4a", "mp3", "wav", "aiff" as they are; anything else "wav".
std::string EXPORT_FORMAT_EXT(const std::string& format);
// The folder URI, then the name with each run of "/", "\" and ":" made "-", trimmed ("export" when
// empty) and URL-encoded, then the format's extension.
std::string exportOutUri(const std::string& folderUri, const std::string& name, const std::string& format);

struct MixdownFileRequest {
  std::vector<std::string> backingUris;
  std::vector<double> gains;
  std::string takeUri;
  double takeOffsetSec = 0;
  std::optional<double> backingGain, takeGain;
  std::string outUri;
  double rate = 1, pitchCents = 0;
  std::optional<double> startSec, endSec;
  std::string format = "wav";
};
MixdownRequest toMixdownRequest(const MixdownFileRequest& r);

class RenderWrapper {
 public:
  explicit RenderWrapper(Renders& renders, std::function<std::shared_ptr<audiograph::AudioBuffer>(const std::string&)> decode)
      : renders_(renders), decode_(std::move(decode)) {}
  static RenderWrapper& instance();

  void trimRecordingFile(const std::string& src, double startSec, double endSec, RenderDone done);
  void trimBackingFile(const std::string& src, const std::string& dst, double startSec, double endSec,
                       const std::string& format, RenderDone done);
  void renderBackingFile(const std::string& src, double rate, double cents, const std::string& format, RenderDone done);
  void renderStemMixFile(const std::vector<std::string>& uris, const std::vector<double>& gains, double rate,
                         double cents, const std::string& format, RenderDone done);
  void renderMixdownFile(const MixdownFileRequest& r, RenderDone done);
  void extractAudioFromVideo(const std::string& video, std::function<void(std::optional<std::string>)> done);
  bool shareFile(const std::string& path) { return renders_.shareFile(stripFileUri(path)); }
  bool backupToFolder(const std::string& path) { return renders_.backupToFolder(stripFileUri(path)); }

  // Analyses decode the whole file each time. Blocking: call off the control thread.
  std::vector<double> getWaveform(const std::string& uri, int bins);
  std::optional<WaveformPeaks> buildWaveformPeaks(const std::string& uri, double samplesPerBin = 512);
  std::optional<TempoEstimate> detectTempo(const std::string& uri);  // folded into 55..180, to 0.1
  std::optional<TuningEstimate> detectTuningCents(const std::string& uri);

 private:
  Renders& renders_;
  std::function<std::shared_ptr<audiograph::AudioBuffer>(const std::string&)> decode_;
};

}  // namespace tq::audio
