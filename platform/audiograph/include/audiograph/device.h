#pragma once
// Devices of the sound system: a PulseAudio server's sinks and sources by their own names when one
// answers, else RtAudio (ALSA, JACK); the null device that drives the same graph from
// a timer thread at real-time pace when the machine has no sound card, input capture into a ring,
// and the real-time context that plays a graph on one of them. The device calls render on its own
// audio thread; nothing here allocates or locks inside that call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/context.h"
#include "base/result.h"

namespace tq::audiograph {

struct DeviceDescription {
  std::string id;  // "pulse:<sink or source name>", stable across restarts; else "<api>:<name>"
  std::string name;  // what people read: the description, told apart when two share one
  int inputChannels = 0;
  int outputChannels = 0;
  bool defaultInput = false;
  bool defaultOutput = false;
};

// Devices the sound system reports now; empty without a sound card.
std::vector<DeviceDescription> listAudioDevices();
// The same, or none when the sound system could not be asked (the lists should then stay).
std::optional<std::vector<DeviceDescription>> enumerateAudioDevices();
// Devices of one direction that share a name get their id's own part added ("Null Output (tqmic)"),
// so a list never offers two rows that read alike.
void distinguishSameNames(std::vector<DeviceDescription>& devices);

// Calls `changed` (on a thread of the sound system's) when devices come or go or the default
// changes. None when the sound system cannot tell; callers then ask again now and then.
class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
};
std::unique_ptr<DeviceWatch> watchAudioDevices(std::function<void()> changed);

// Where the sound libraries' own messages go: the ALSA library's errors and RtAudio's notes, which
// would otherwise reach stderr while devices are probed. Any thread; empty drops them.
using BackendLog = std::function<void(const std::string& line)>;
void setBackendLog(BackendLog log);

class InputStream;

class OutputDevice {
 public:
  using Render = std::function<void(float* interleaved, int channels, int frames)>;
  virtual ~OutputDevice() = default;
  virtual Status open(double sampleRate, int channels, int bufferFrames, Render render) = 0;
  virtual Status start() = 0;
  virtual void stop() = 0;
  virtual void close() = 0;
  virtual std::string name() const = 0;
  virtual int channels() const = 0;
  // From the graph's output to the speaker: what the sound system buffers plus the device's own.
  virtual double latencySec() const = 0;
  // What a capture of `input` hears of that: all of it from a microphone; from the sound server's
  // monitor of this very output only what lies before the device, where the monitor taps the sound.
  virtual double latencySecHeardBy(const InputStream& input) const {
    (void)input;
    return latencySec();
  }
  virtual bool isNull() const { return false; }
  // The device's own rate, known after an open (also a refused one); 0 when unknown.
  virtual double preferredSampleRate() const { return 0; }
  // Times the device ran dry since it opened, and the queue it keeps now in frames (0: not told).
  virtual std::uint64_t underruns() const { return 0; }
  virtual std::int64_t queueFrames() const { return 0; }
  // What the system granted the audio thread ("SCHED_FIFO priority 10", "normal priority: ..."),
  // known once it started; empty where the device does not tell.
  virtual std::string threadNote() const { return {}; }
  // The longest the sound system went without asking for audio while playing; 0: not told.
  virtual double worstRequestGapSec() const { return 0; }
  // Any thread: keep a queue of at least this much while long material plays (0: none), at the
  // cost of as much latency, once the sound system has been late on this stream (before, the queue
  // stays short); where the device keeps no queue of its own it does nothing.
  virtual void setQueueFloorSec(double) {}
  // Set before start: after each block it played the device's thread asks mayRest(), and answered
  // true stops asking for audio (its stream stands and costs nothing) until wake(). A device that
  // cannot rest never asks.
  virtual void setRestProbe(std::function<bool()> mayRest) { (void)mayRest; }
  // Any thread: a resting device asks for audio again at once; else nothing.
  virtual void wake() {}
};

// An output of the sound system by its id; an empty id follows the system's default output (under
// PulseAudio also when the user changes the default later).
std::unique_ptr<OutputDevice> makeSystemOutput(std::string deviceId = {});
// An RtAudio output; an empty id is RtAudio's default output.
std::unique_ptr<OutputDevice> makeRtAudioOutput(std::string deviceId = {});
// Calls render from a timer thread every bufferFrames frames of real time; plays nothing.
std::unique_ptr<OutputDevice> makeNullOutput();

// Captures an input device into a ring that a MediaStreamSourceNode plays.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::shared_ptr<SampleRing> ring() const = 0;
  virtual std::string name() const = 0;
  virtual int channels() const = 0;
  virtual double latencySec() const = 0;
  virtual void stop() = 0;
  // The device went away: its reads failed, ran far faster than real time (a dead device answers
  // at once), or stopped coming. Any thread; the capture then stops on its own.
  virtual bool ended() const { return false; }
};
// An empty id is the default input; fails with a reason when there is none.
Result<std::unique_ptr<InputStream>> openInputStream(const std::string& deviceId, double sampleRate,
                                                     int channels);

class RealtimeContext final : public Context {
 public:
  struct Options {
    double sampleRate = 48000;
    int channels = 2;
    int bufferFrames = 240;  // the 5 ms latency request at 48 kHz; the device may round it
    double restAfterSec = 5;  // see touch()
  };
  // Opens the device and starts it. A device that refuses the asked rate runs at its own rate (the
  // context takes that rate); one that cannot be opened at all leaves the null device.
  static std::shared_ptr<RealtimeContext> create(std::unique_ptr<OutputDevice> device, Options options);
  // The default output when the machine has one, else the null device.
  static std::shared_ptr<RealtimeContext> createOnDefaultOutput(Options options);

  bool isOffline() const override { return false; }
  // A device's block and the quantum begun before the change arrives; and what is left of the queue
  // an output renders at once as it wakes (all of it while it rests). Control thread.
  double changeLeadSec() const override;
  double outputLatencySec() const override;
  double outputLatencySecHeardBy(const InputStream& input) const override;
  Status resume();
  void suspend();
  void close();
  // Moves playback to another device; the clock goes on from where it stood.
  Status setOutputDevice(std::unique_ptr<OutputDevice> device);
  std::string deviceName() const;
  bool onNullDevice() const;
  int deviceChannels() const;
  std::string outputThreadNote() const;
  // Control thread: the device's run-dry count and queue (0 where it does not tell).
  std::uint64_t outputUnderruns() const;
  double outputQueueSec() const;
  double outputWorstRequestGapSec() const;
  // Control thread: a floor under the output's queue, kept across device changes (0: none).
  void setOutputQueueFloorSec(double sec);
  // After restAfterSec of silence with no command, no touch() and nothing tapping the graph (a
  // tuner's capture, a meter), the output rests: its stream stands and the clock with it, until the
  // next command or touch() wakes it. A program at rest then costs nothing for its output.
  // Control thread: about to sound; wakes a resting output and keeps it awake restAfterSec more.
  void touch();
  bool outputResting() const { return resting_.load(); }

  RealtimeContext(Options options);
  ~RealtimeContext() override;

 protected:
  void posted() override;

 private:
  // Takes the device only when it opened and started.
  Status openDevice(std::unique_ptr<OutputDevice>& device);
  bool mayRest();  // the device's thread
  void wakeOutput();
  // Sequentially consistent: the device's thread sets it and then looks for commands and touches,
  // the control thread posts or touches and then reads it, so one of the two always sees the other.
  std::atomic<bool> resting_{false};
  std::atomic<std::uint64_t> touches_{0};
  std::atomic<FrameCount> wokeAt_{0};  // the frame the output last woke at; the control thread's
  std::uint64_t touchesSeen_ = 0;  // the device's thread
  Options options_;
  double queueFloorSec_ = 0;
  std::unique_ptr<OutputDevice> device_;
};

}  // namespace tq::audiograph
