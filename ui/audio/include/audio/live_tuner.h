#pragma once
// The tuner and the input meter. One capture ("tq-tuner-capture") cuts the microphone's ring into
// 1024-sample hops as the control thread polls it; the tuner's hops are analysed into "onTuner"
// frames and every hop feeds the level accumulator behind "onInputLevel". Opening a microphone is asynchronous: a generation number per capture makes a
// start that was superseded meanwhile release its stream and end without effect.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/pitch.h"
#include "audiograph/device.h"
#include "base/clock.h"
#include "base/result.h"

namespace tq::audio {

class TarvelloAudio;
class TunerCapture;

// A source can take up to 2 s to hand its first audio over (a monitor of a sink that was idle).
inline constexpr int TUNER_WATCHDOG_MS = 3000;

// TQ_TUNER_TRACE=1 in the environment: every hop, frame, reading and drawn readout goes to the trace
// log as a "tuner timing:" line with its times, so the way from the input to the pixels can be timed.
bool tunerTimingTraced();
inline constexpr int INPUT_LEVEL_INTERVAL_MS = 33;
inline constexpr int INPUT_LEVEL_REARM_MS = 1200;

using MicrophoneStream = std::unique_ptr<audiograph::InputStream>;
using MicrophoneDone = std::function<void(Result<MicrophoneStream>)>;

// A timer on the control thread; starting it again replaces what it would have done.
class TunerTimer {
 public:
  virtual ~TunerTimer() = default;
  virtual void start(int ms, bool repeat, std::function<void()> fire) = 0;
  virtual void stop() = 0;
};

// A Qt timer on the calling thread.
std::unique_ptr<TunerTimer> makeQtTimer();

struct TunerPlatform {
  // getUserMedia for audio with processing off: the device (empty: the system default) at the
  // context's rate; answers later on the control thread, failing with the web's error names
  // ("NotAllowedError: ...", "NotFoundError: ..."). Empty when the platform has no capture.
  std::function<void(const std::string& deviceId, double sampleRate, MicrophoneDone done)> getUserMedia;
  std::function<std::unique_ptr<TunerTimer>()> makeTimer;
  // The microphone permission: "granted", "denied", "undetermined" or "unknown".
  std::function<std::string()> permission;
  // The tuner opened its microphone: the device lists are read again and the route announced.
  std::function<void()> microphoneOpened;
  // The preferred input was gone and has been cleared.
  std::function<void()> preferredInputGone;
};

class LiveTuner {
 public:
  using LevelCallback = std::function<void(double peak, double rms)>;

  LiveTuner(TarvelloAudio& engine, TunerPlatform platform, const Clock& clock);
  ~LiveTuner();
  LiveTuner(const LiveTuner&) = delete;
  LiveTuner& operator=(const LiveTuner&) = delete;

  void startTuner();
  void stopTuner();
  bool tunerListening() const;
  bool tunerStarting() const { return tunerStarting_; }

  void startInputLevel();
  void stopInputLevel();
  bool inputLevelOn() const { return meteringOn_; }
  bool meterCaptureOpen() const;
  // The recorder closes the meter's own capture when it starts and re-arms it when it tears down.
  void armInputLevel();
  void closeInputLevelCapture();
  void feedInputLevel(double peak, double sumSq, int count);

  // True while the tuner has a stream or is starting, or the recorder is busy.
  bool captureBusy() const;
  void setRecorderBusy(std::function<bool()> busy) { recorderBusy_ = std::move(busy); }

  // The preferred input (empty: the system default). A running tuner restarts on it; else the
  // meter's own capture is reopened on it.
  void setPreferredInput(const std::string& uid);
  const std::string& preferredInput() const { return preferredInput_; }
  // Opens the preferred input; when it is gone, warns, clears the choice and opens the default.
  void openMicrophone(MicrophoneDone done);
  std::string micPermissionStatus() const;

  // Level subscriptions for the record and input meters. Each answers its unsubscribe function; the
  // first input-level subscriber starts metering and the last to leave stops it.
  std::function<void()> subscribeInputLevel(LevelCallback callback);
  std::function<void()> subscribeRecordLevel(LevelCallback callback);

  // Control thread: takes the waiting hops and notices a microphone that went away. A timer calls
  // it while a capture is open; tests call it after rendering.
  void poll();

 private:
  struct Capture {
    MicrophoneStream stream;
    std::shared_ptr<TunerCapture> processor;
    std::int64_t frames = 0;  // read from the stream so far
    double sampleRate = 0;    // the stream's, as it was opened
    std::vector<float> scratch;
    bool open() const { return stream != nullptr; }
    void close();
    // Cuts what the microphone delivered since the last call into hops and hands each to `use`.
    template <class F>
    void pump(F&& use);
  };
  void stopTunerKeepingMeter();
  void onTunerMicrophone(std::uint64_t generation, Result<MicrophoneStream> opened);
  void onMeterMicrophone(std::uint64_t generation, Result<MicrophoneStream> opened);
  void finishTunerStart(std::uint64_t generation);
  void attach(Capture& capture, MicrophoneStream stream);
  void watchdogFired(std::uint64_t generation);
  void emitTunerError(const std::string& reason);
  void updatePolling();

  TarvelloAudio& engine_;
  TunerPlatform platform_;
  const Clock& clock_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::string preferredInput_;
  std::function<bool()> recorderBusy_;

  Capture tuner_;
  std::uint64_t tunerGeneration_ = 0;
  bool tunerStarting_ = false;
  TunerAnalysis analysis_;
  std::unique_ptr<TunerTimer> watchdog_;

  Capture meter_;
  std::uint64_t meterGeneration_ = 0;
  bool meterStarting_ = false;
  bool meteringOn_ = false;
  std::unique_ptr<TunerTimer> rearm_;
  double levelPeak_ = 0;
  double levelSumSq_ = 0;
  std::int64_t levelCount_ = 0;
  double lastLevelMs_ = 0;
  bool levelEmitsNext_ = true;
  int inputLevelSubscribers_ = 0;

  std::unique_ptr<TunerTimer> poll_;
};

// The program's tuner on the engine instance: the web view's media capture for `origin` and Qt
// timers. Made on first use; the origin is the page's (setLiveTunerOrigin, before the first start).
LiveTuner& liveTuner();
void setLiveTunerOrigin(const std::string& origin);

}  // namespace tq::audio
