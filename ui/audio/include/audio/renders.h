#pragma once
// Offline renders: trims, a backing or a stem mix at another speed and pitch, a mixdown of backings
// and a take, and the audio of a video. Decoding and mixing run on a worker, speed, pitch and
// encoding in the export job; progress goes out as "onExportProgress" and every render answers
// {uri, durationSec} or nothing. The uri is the file's "opfs://" path: the destination a trim
// wrote, or a new file among the engine's render files in the caches folder (render_files.h says
// how long it stays). Files are written as they are encoded, renders of a graph as they are
// rendered, so a long render never holds its file in memory. Control thread; answers arrive
// through the engine's pump.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/audio_buffer.h"
#include "audiograph/context.h"
#include "base/js_json.h"
#include "audio/arranger.h"
#include "audio/control_inbox.h"
#include "audio/export_job.h"
#include "audio/render_files.h"
#include "rhythm/metronome_config.h"

namespace tq::audio {

class TarvelloAudio;

struct RenderResult {
  std::string uri;
  double durationSec = 0;
  Json toJson() const { return Json{{"uri", uri}, {"durationSec", durationSec}}; }
};
using RenderDone = std::function<void(std::optional<RenderResult>)>;

struct MixdownRequest {
  std::vector<std::string> backingPaths;
  std::vector<double> gains;  // per backing, 1 when missing
  double backingGain = 1;
  std::string takePath;  // empty: no take
  double takeGain = 1;
  double takeOffsetSec = 0;
  double startSec = 0, endSec = 0;  // endSec 0: the whole length
  double rate = 1, pitchCents = 0;
  std::string format = "wav";
  std::string outPath;
};

// The mixing rules, on decoded buffers.
// Frames [floor(start x rate), min(length, floor(end x rate))) of every channel; none when empty.
std::optional<Channels> trimFrames(const audiograph::AudioBuffer& b, double startSec, double endSec);
// Channel k of the mix sums channel min(k, channels - 1) of every stem times its gain, from frame 0;
// as long as the longest stem, min(2, most channels) channels.
Channels mixStems(const std::vector<std::pair<std::shared_ptr<const audiograph::AudioBuffer>, double>>& stems);
struct MixTrack {
  std::shared_ptr<const audiograph::AudioBuffer> buffer;
  double offsetSec = 0;
  double gain = 1;
};
// Two channels at the first track's rate: the whole length, or only [startSec, endSec) when
// endSec > startSec + 0.001, each track playing its part of that range.
audiograph::AudioBuffer mixTracks(const std::vector<MixTrack>& tracks, double startSec, double endSec);

struct ArrangementRenderRequest {
  // Parallel note lists (the count is the shortest): channel 0 drums, 1 bass, 2 piano (else drums).
  std::vector<int> channels;
  std::vector<double> midi, velocities, atSec, durSec;
  std::vector<double> presets;  // groups of four: channel, drum flag (unused), bank, program
  std::vector<double> gains, pans;  // per instrument: drums, bass, piano
  std::vector<std::string> takePaths;
  std::vector<double> takeAtSec, takeGains;
  std::vector<double> countInLevels, countInAtSec, countInGains;  // level 2 an accent
  double durSecTotal = 0;
  std::string format = "wav";
};

// The band's notes on the arranger voices in an offline context of two channels at `rate`,
// (L + 1.5 s) long for the request's length L. Like the groove's bounce, the notes stay plain data
// until the render reaches them, and each voice leaves the graph once it has sounded, so the work of
// a quantum follows the notes sounding then, not the chart's length.
class ArrangementBounce {
 public:
  using Banks = std::array<std::shared_ptr<Sf2Bank>, 3>;    // drums, bass, piano
  using Presets = std::array<ArrangerPreset, 3>;           // likewise
  ArrangementBounce(const ArrangementRenderRequest& request, Banks banks, Presets presets, double a4Hz, double rate);
  audiograph::OfflineContext& context() { return *ctx_; }
  // A buffer at its time and gain (count-in clicks, takes): few, so placed at once.
  void place(std::shared_ptr<const audiograph::AudioBuffer> buffer, double atSec, double gain, double playbackRate = 1);
  // Before rendering up to `untilSec`: plays the notes that start before it, lets go of those over.
  void reach(double untilSec);
  std::size_t sounding() const { return sounding_.size(); }  // voices in the graph now
  std::size_t reached() const { return next_; }              // notes played so far

 private:
  struct Note {
    double atSec, durSec;
    int channel, midi, velocity;
  };
  std::shared_ptr<audiograph::OfflineContext> ctx_;
  Banks banks_;
  Presets presets_;
  double a4Hz_;
  std::array<std::shared_ptr<audiograph::GainNode>, 3> buses_;
  std::vector<Note> notes_;  // by start
  std::size_t next_ = 0;
  std::vector<ArrangerVoice> sounding_;
};

// A drum groove bounced on its own: the groove fields of the engine's groove setting, its tempo and
// how many bars to play.
struct GrooveRenderRequest {
  std::string patternJson;  // {"kick": [...], "snare": [...], "hihat": [...]}
  int stepsPerBeat = 4;     // 0 counts as 4
  int bars = 1;             // the pattern's bars; 0 counts as 1
  bool swingEighth = false;
  double swing = 0;
  double volume = 1;  // not positive: 1
  std::array<std::string, rhythm::kDrumSlotCount> samplePaths;  // indexed by rhythm::DrumSlot
  double bpm = 120;
  int beatsPerBar = 4;  // 0 counts as 4
  int totalBars = 1;
};
struct GrooveSample {
  std::shared_ptr<const audiograph::AudioBuffer> buffer;  // null: take the fallback slot's
  double onsetSec = 0;
};
// A groove's bounce in an offline context of two channels at `rate`, (L + 0.6 s) long for the
// groove's length L, every hit started its sample's onset early; a slot without a sample plays its
// fallback slot's. The hits are kept as plain data and played into the context only as the render
// reaches them, each let go once it has sounded, so a long bounce holds the nodes of a few hits.
class GrooveBounce {
 public:
  GrooveBounce(const GrooveRenderRequest& request, const std::array<GrooveSample, rhythm::kDrumSlotCount>& samples,
               double rate);
  audiograph::OfflineContext& context() { return *ctx_; }
  // Before rendering up to `untilSec`: plays the hits that start before it, lets go of those over.
  void reach(double untilSec);

 private:
  struct Hit {
    double startSec;
    std::shared_ptr<const audiograph::AudioBuffer> buffer;
    float gain;
  };
  struct Sounding {
    double endSec;
    std::shared_ptr<audiograph::GainNode> gain;
  };
  std::shared_ptr<audiograph::OfflineContext> ctx_;
  std::vector<Hit> hits_;  // by start
  std::size_t next_ = 0;
  std::vector<Sounding> sounding_;
};
// The whole bounce.
audiograph::AudioBuffer renderGrooveBuffer(const GrooveRenderRequest& request,
                                           const std::array<GrooveSample, rhythm::kDrumSlotCount>& samples,
                                           double rate);
double grooveLengthSec(const GrooveRenderRequest& request);

// Renders what is left of the context into a new file at `path` (WAV, or MP3 when `wantsMp3`),
// block by block; answers the frames written. Progress 0..1 as the blocks go, at most once a percent;
// `ahead` is told before each block how far the render is about to reach.
Result<std::size_t> renderToFile(audiograph::OfflineContext& ctx, const std::filesystem::path& path,
                                 const std::string& format, const FractionProgress& progress = {},
                                 const std::function<void(double untilSec)>& ahead = {});

class Renders {
 public:
  explicit Renders(TarvelloAudio& engine);

  void trimRecording(const std::string& source, double startSec, double endSec, RenderDone done);
  void trimBacking(const std::string& source, const std::string& destination, double startSec, double endSec,
                   const std::string& format, RenderDone done);
  void renderBacking(const std::string& source, double rate, double cents, RenderDone done) {
    renderBackingFmt(source, rate, cents, "wav", std::move(done));
  }
  void renderBackingFmt(const std::string& source, double rate, double cents, const std::string& format,
                        RenderDone done);
  void renderStemMix(const std::vector<std::string>& paths, const std::vector<double>& gains, double rate,
                     double cents, const std::string& format, RenderDone done);
  void renderMixdown(const MixdownRequest& request, RenderDone done);
  // The band's notes on the arranger voices, the count-in clicks and the takes, mixed offline.
  void renderArrangement(const ArrangementRenderRequest& request, RenderDone done);
  // A WAV of the groove, durationSec its length without the ring-out; no progress events.
  void renderGroove(const GrooveRenderRequest& request, RenderDone done);
  // A WAV of the video's sound among the render files.
  void extractAudio(const std::string& videoPath, std::function<void(std::optional<std::string>)> done);
  bool exportRangeAvailable() const { return true; }
  // No share sheet on this desktop: a one-time warning and false.
  bool shareFile(const std::string& url);
  // Handed over as downloads: each readable file is copied into the downloads folder under its own
  // name ("name (2).ext" when taken), as a browser saves a download link. False when none was copied.
  bool shareFiles(const std::vector<std::string>& paths);
  // One file copied into the downloads folder under `name` (its own file name when empty), numbered
  // when taken; the path written, or nothing when it could not be read or written.
  std::optional<std::filesystem::path> copyToDownloads(const std::string& path, const std::string& name = {});
  // The bytes as a file of the downloads folder, numbered likewise.
  std::optional<std::filesystem::path> writeToDownloads(const char* data, std::size_t size, std::string name);
  std::filesystem::path downloadFolder() const;
  bool backupToFolder(const std::string& path);
  // The user's downloads folder unless a test sets another.
  void setDownloadFolder(std::filesystem::path folder) { downloads_ = std::move(folder); }

  void pump() { inbox_.drain(); }

 private:
  using Buffers = std::vector<std::shared_ptr<audiograph::AudioBuffer>>;
  // Decodes on a worker with "decode" progress, makes the job there, then exports it here.
  // The decoded buffers are the render's own: the job may take their channels.
  using Prepare = std::function<std::optional<ExportJob>(Buffers& decoded, std::string& failure)>;
  void render(const std::string& member, const std::vector<std::string>& paths, bool stretching, Prepare prepare,
              const std::string& exceptionMessage, RenderDone done, const std::string& writeTo = {});
  // Control thread: the export job, then the answer (or the failure with `exceptionMessage`).
  void exportAndAnswer(const std::string& member, std::shared_ptr<ProgressTracker> tracker,
                       std::shared_ptr<ExportJob> job, const std::string& exceptionMessage, RenderDone done,
                       const std::string& uri);
  // An "opfs://" destination as it is, else a new render file for the format. Any thread.
  Result<RenderFiles::File> outputFile(const std::string& destination, const std::string& format);
  // A numbered free name in the downloads folder, filled through a partial file beside it.
  std::optional<std::filesystem::path> placeInDownloads(std::string name,
                                                        const std::function<bool(const std::filesystem::path&)>& fill);
  TarvelloAudio& engine_;
  ControlInbox inbox_;
  std::filesystem::path downloads_;
};

}  // namespace tq::audio
