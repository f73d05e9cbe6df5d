/*
 * Turns the app's URIs and optional fields into the plain paths and values that Renders works
 * with, then hands the job on. File renders answer later through their callback, while the
 * waveform, tempo and tuning calls decode on the calling thread and return their result directly.
 * Those give an empty result when the file cannot be decoded.
 */
#include "audio/render_wrapper.h"

#include <QString>
#include <cctype>
#include <string_view>

#include "audio/engine.h"
#include "audio/player_wrapper.h"
#include "foundation/app_files.h"

namespace tq::audio {

std::string stripFileUri(const std::string& uri) {
  if (uri.rfind("file://", 0) != 0) return uri;
  return foundation::fileUriToPath(QString::fromStdString(uri)).toStdString();
}

// alac shares the m4a extension, and an unknown format falls back to wav.
std::string EXPORT_FORMAT_EXT(const std::string& format) {
  if (format == "m4a" || format == "alac") return "m4a";
  if (format == "mp3" || format == "wav" || format == "aiff") return format;
  return "wav";
}

// Each run of separators becomes one dash, then the ends are trimmed and the rest is
// percent-encoded. For example " A//B: c " becomes "A-B- c" and then "A-B-%20c". The folder is
// joined as given, so it must bring its own closing slash.
std::string exportOutUri(const std::string& folderUri, const std::string& name, const std::string& format) {
  std::string cleaned;
  bool inRun = false;
  for (char c : name) {
    const bool sep = c == '/' || c == '\\' || c == ':';
    if (!sep) cleaned += c;
    else if (!inRun) cleaned += '-';
    inRun = sep;
  }
  const auto first = cleaned.find_first_not_of(" \t\r\n");
  const auto last = cleaned.find_last_not_of(" \t\r\n");
  cleaned = first == std::string::npos ? std::string() : cleaned.substr(first, last - first + 1);
  if (cleaned.empty()) cleaned = "export";
  static const char* hex = "0123456789ABCDEF";
  std::string encoded;
  // The bytes must be unsigned: a negative char would be invalid for isalnum and would index
  // outside the hex table. The two UTF-8 bytes of é come out as %C3%A9.
  for (unsigned char c : cleaned) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 15];
    }
  }
  return folderUri + encoded + "." + EXPORT_FORMAT_EXT(format);
}

// Missing gains become 1. A missing start and end become 0, which mixTracks takes as the whole
// length because the end is not past the start. An empty take URI stays empty, which renderMixdown
// reads as no take.
MixdownRequest toMixdownRequest(const MixdownFileRequest& r) {
  MixdownRequest q;
  for (const auto& u : r.backingUris) q.backingPaths.push_back(resolvePlayerPath(u));
  q.gains = r.gains;
  q.takePath = r.takeUri.empty() ? std::string() : resolvePlayerPath(r.takeUri);
  q.takeOffsetSec = r.takeOffsetSec;
  q.backingGain = r.backingGain.value_or(1);
  q.takeGain = r.takeGain.value_or(1);
  q.outPath = stripFileUri(r.outUri);
  q.rate = r.rate;
  q.pitchCents = r.pitchCents;
  q.startSec = r.startSec.value_or(0);
  q.endSec = r.endSec.value_or(0);
  q.format = r.format;
  return q;
}

// Files are decoded at the audio context's sample rate, so the analysis calls see that rate and
// not necessarily the file's own.
RenderWrapper& RenderWrapper::instance() {
  static RenderWrapper w(TarvelloAudio::instance().renders(), [](const std::string& path) {
    auto& e = TarvelloAudio::instance();
    return e.loader().loadAndDecode(path, e.contextSampleRate());
  });
  return w;
}

void RenderWrapper::trimRecordingFile(const std::string& src, double startSec, double endSec, RenderDone done) {
  renders_.trimRecording(resolvePlayerPath(src), startSec, endSec, std::move(done));
}

void RenderWrapper::trimBackingFile(const std::string& src, const std::string& dst, double startSec, double endSec,
                                    const std::string& format, RenderDone done) {
  renders_.trimBacking(resolvePlayerPath(src), stripFileUri(dst), startSec, endSec, format, std::move(done));
}

void RenderWrapper::renderBackingFile(const std::string& src, double rate, double cents, const std::string& format,
                                      RenderDone done) {
  // Only a caller that names a format takes the path that can choose one.
  if (format.empty()) return renders_.renderBacking(resolvePlayerPath(src), rate, cents, std::move(done));
  renders_.renderBackingFmt(resolvePlayerPath(src), rate, cents, format, std::move(done));
}

void RenderWrapper::renderStemMixFile(const std::vector<std::string>& uris, const std::vector<double>& gains,
                                      double rate, double cents, const std::string& format, RenderDone done) {
  std::vector<std::string> paths;
  for (const auto& u : uris) paths.push_back(resolvePlayerPath(u));
  renders_.renderStemMix(paths, gains, rate, cents, format, std::move(done));
}

void RenderWrapper::renderMixdownFile(const MixdownFileRequest& r, RenderDone done) {
  renders_.renderMixdown(toMixdownRequest(r), std::move(done));
}

void RenderWrapper::extractAudioFromVideo(const std::string& video, std::function<void(std::optional<std::string>)> done) {
  renders_.extractAudio(stripFileUri(video), std::move(done));
}

// Blocks until the whole file is decoded; an unreadable file gives an empty vector.
std::vector<double> RenderWrapper::getWaveform(const std::string& uri, int bins) {
  auto b = decode_(resolvePlayerPath(uri));
  return b ? waveformOf(*b, bins) : std::vector<double>{};
}

std::optional<WaveformPeaks> RenderWrapper::buildWaveformPeaks(const std::string& uri, double samplesPerBin) {
  auto b = decode_(resolvePlayerPath(uri));
  if (!b) return std::nullopt;
  return waveformPeaksOf(*b, samplesPerBin);
}

std::optional<TempoEstimate> RenderWrapper::detectTempo(const std::string& uri) {
  auto b = decode_(resolvePlayerPath(uri));
  if (!b) return std::nullopt;
  auto est = detectTempoOf(*b);
  // Only the tempo value is folded; the rest of the estimate is returned as detected.
  est.bpm = foldTempo(est.bpm);
  return est;
}

std::optional<TuningEstimate> RenderWrapper::detectTuningCents(const std::string& uri) {
  auto b = decode_(resolvePlayerPath(uri));
  if (!b) return std::nullopt;
  return detectTuningOf(*b);
}

}  // namespace tq::audio
