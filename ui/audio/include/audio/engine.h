#pragma once
// The audio engine `TarvelloAudio`: one context with the master bus for every live sound, the event
// registry, master volume and ducking, the trace log ("[tq]" lines), console warnings under
// "[tarvello-audio.web]", the timing probe, loading and decoding, and export jobs. Called on the
// control thread (the Qt main thread); the audio thread runs only graph nodes; decoding, encoding
// and stretching run on worker threads. Further members arrive with the features that need them.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audiograph/device.h"
#include "base/clock.h"
#include "base/js_json.h"
#include "audio/beat_scheduler.h"
#include "audio/events.h"
#include "audio/export_job.h"
#include "audio/loader.h"
#include "audio/master_bus.h"
#include "audio/render_files.h"

namespace tq::audio {

class Player;
class Renders;
class Arranger;
class VideoSync;

// Debug lines (the sound libraries' own messages) reach a sink; without one they are dropped.
enum class LogLevel { debug, info, warning };
using LogSink = std::function<void(LogLevel, const std::string& line)>;

// Labelled audio times recorded while probing, each list capped at 20,000 entries.
class SyncProbe {
 public:
  static constexpr std::size_t kMaxEntries = 20000;
  struct Mark {
    std::string label;
    double at;
  };
  void start();
  void stop() { on_ = false; }
  bool on() const { return on_; }
  void click(double at);
  void band(double at, bool late);
  void mark(const std::string& label, double at, double now);
  // {click, band, bandLate, kernelDropped, marks, now, sampleRate}; clears the lists, keeps probing.
  Json read(double now, double sampleRate);

 private:
  bool on_ = false;
  std::vector<double> click_, band_;
  int bandLate_ = 0;
  std::vector<Mark> marks_;
};

struct EngineOptions {
  audiograph::RealtimeContext::Options context;
  bool limiterAvailable = true;
};

class TarvelloAudio {
 public:
  using Options = EngineOptions;
  // Makes the live context: the default output, else the null device.
  using ContextFactory = std::function<std::shared_ptr<audiograph::Context>()>;
  using StorageRead = std::function<std::optional<std::string>(const std::string& key)>;

  static TarvelloAudio& instance();
  // A separate engine, for tests: its own registry, context factory and clock.
  TarvelloAudio(ContextFactory factory, const Clock& clock, Options options = EngineOptions());
  ~TarvelloAudio();

  // Wiring, before first use.
  void setLogSink(LogSink sink);
  // Called when the engine has work for its pump (a context, a fade, an export, a statistics
  // request), so the pump need not run before anything needs it.
  void setPumpWake(std::function<void()> wake);
  void setStorageReader(StorageRead read);  // reads "tq_master_volume" at once
  void setOpfsResolver(AudioLoader::OpfsResolver resolver);
  void setAssetReader(AudioLoader::AssetReader reader);  // the program's own table unless a test sets one

  // Context and bus: nothing exists until the first operation that needs a context makes it; its
  // output is told once in the log ("[tq] audio output: ...").
  std::shared_ptr<audiograph::Context> ensureAudioContext();
  std::shared_ptr<audiograph::AudioNode> masterBusInput();
  std::shared_ptr<audiograph::Context> audioContext() const { return context_; }  // null before first use
  MasterBus* masterBus() { return bus_.get(); }
  // The limiter's statistics since the last read (the read resets them), answered from the pump once
  // the audio thread has taken the request; none at once without a limiter, and none when the audio
  // thread gives no answer within the time-out (on the engine's clock). Never waits.
  using LimiterStatsAnswer = std::function<void(std::optional<audiograph::LimiterStats>)>;
  void readLimiterStats(LimiterStatsAnswer answer, int timeoutMs = 1000);
  bool setLimiterBypass(bool on);  // A/B comparison; answers whether a limiter exists
  bool resumeAudioOutput();

  // Members of the engine interface.
  void setDuckGain(double level);
  void setMasterVolume(const Json& level);
  double getMasterVolume() const { return volume_.level(); }
  void fadeDuckGain(double target, double ms);
  double duckGain() const { return duckFader_.level(); }
  MasterVolume& masterVolume() { return volume_; }
  void debugLog(const std::string& message);
  Subscription addListener(const std::string& name, EventCallback callback);
  Subscription addListener(const std::string& name, std::shared_ptr<const EventCallback> callback);
  void emitEvent(const std::string& name, const Json& payload);

  // Console conventions.
  void warnUnavailable(const std::string& name, const std::string& detail = {});
  void warnOnce(const std::string& key, const std::string& message);
  void log(LogLevel level, const std::string& line);

  // The metronome's beat scheduler, made on first use (its timers are Qt timers on this thread).
  BeatScheduler& beatScheduler();
  // A sample the metronome has already decoded, with its onset; none before the metronome has loaded it.
  struct CachedSample {
    std::shared_ptr<const audiograph::AudioBuffer> buffer;
    double onsetSec = 0;
  };
  std::optional<CachedSample> cachedClickSample(const std::string& path);
  // The multi-track player, made on first use (its frame tick is a Qt timer on this thread).
  Player& player();
  // The video elements that follow the player's transport (the studio's video backing).
  VideoSync& videoSync();
  // Offline renders (trims, bounces, mixdowns), made on first use.
  Renders& renders();
  // The band's voices, made on first use.
  Arranger& arranger();

  SyncProbe& syncProbe() { return probe_; }
  Json syncProbeRead();
  void syncProbeMark(const std::string& label, double at = 0);

  // Loading (blocking: call on a worker thread).
  AudioLoader& loader() { return loader_; }
  double contextSampleRate() const;
  std::optional<ProbeResult> probeAudio(const std::string& path);
  double probeTrackDuration(const std::string& path);  // 0 when unreadable
  // Decodes every path in parallel; one buffer or null per path, in order. progress(done, total)
  // runs on the calling thread as each finishes.
  std::vector<std::shared_ptr<audiograph::AudioBuffer>> decodeMany(const std::vector<std::string>& paths,
                                                           const std::function<void(int, int)>& progress = {});
  // An "opfs://" path is written (folders made, content replaced) and answered; anything else
  // answers a new file of the bytes among the render files, typed by its extension.
  Result<std::string> writeOut(const std::string& path, const Bytes& bytes, const std::string& mime);
  // The files renders answer with, in the caches folder.
  RenderFiles& renderFiles() { return renderFiles_; }

  // Export: a tracker that emits "onExportProgress", and a job on a worker thread.
  std::shared_ptr<ProgressTracker> newProgressTracker(bool stretching);
  std::future<Result<ExportResult>> exportChannels(ExportJob job, std::shared_ptr<ProgressTracker> tracker);
  // "<member>" is not available on web — <message>.; fails the tracker with the message.
  void renderFailure(ProgressTracker& tracker, const std::string& member, const std::string& message,
                     const std::string& error = {});
  // The same for a render that this program offers but that could not be made: logged once per
  // member as "[tarvello-audio] "<member>" could not render — <message>.".
  void renderNotMade(ProgressTracker& tracker, const std::string& member, const std::string& message,
                     const std::string& error = {});

  // Control thread, every few milliseconds: ended sources, fades, progress, the limiter switch.
  // False once nothing is left that needs it: the caller may stop pumping until wakePump().
  bool pump();
  // Any thread: the pump has work.
  void wakePump();

 private:
  void answerLimiterStats();
  void noteUnderruns();  // logs each new run-dry of the output, with where the clock stood
  void noteWorkerScheduling();  // logs once what the player's stretch workers were granted
  struct StatsRequest {
    std::uint64_t id;
    double deadlineMs;
    LimiterStatsAnswer answer;
  };
  ContextFactory factory_;
  const Clock& clock_;  // before the members that take it
  Options options_;
  LogSink sink_;
  std::function<void()> wake_;
  std::shared_ptr<audiograph::Context> context_;
  std::unique_ptr<MasterBus> bus_;
  bool busFailed_ = false;
  std::vector<StatsRequest> statsRequests_;
  MasterVolume volume_;
  DuckFader duckFader_;
  EventRegistry events_;
  std::set<std::string> warned_;
  std::mutex logMutex_;
  SyncProbe probe_;
  AudioLoader loader_;
  RenderFiles renderFiles_;  // after the loader it resolves through, before the jobs that write its files
  ExportRunner exports_;
  std::unique_ptr<BeatScheduler> scheduler_;
  std::uint64_t underrunsLogged_ = 0;
  bool workerSchedulingLogged_ = false;
  std::unique_ptr<Player> player_;
  std::unique_ptr<VideoSync> videos_;
  std::unique_ptr<Renders> renders_;
  std::unique_ptr<Arranger> arranger_;
};

// Standard base64, padded.
std::string base64Encode(const Bytes& bytes);
// The extension of a file of that MIME type as renders write it: "mp3" for "audio/mpeg", else "wav".
std::string renderExtension(const std::string& mime);

// Traces through the engine's debugLog; never fails the caller.
void traceLog(const std::string& message);

// Program start: drives the engine's pump from a Qt timer on the calling (main) thread once the
// engine has work for it. The context is made by the first operation that needs one, on the default
// output (the null device when there is no sound card).
void startAudioEngine();

}  // namespace tq::audio
