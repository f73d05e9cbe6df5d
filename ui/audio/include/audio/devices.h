#pragma once
// Audio devices and routes: which microphone the engine captures from, which output (and channel
// pair of a multichannel output) the master bus plays to, the lists of inputs and outputs that the
// settings and recording screens show, and the current output route with its Bluetooth guess.
// Choices are stored by the callers (the settings store, the recording devices store); the engine
// keeps only the current choice for the life of the run. The rules (names, Bluetooth words, the
// route, channel pairs) are pure functions; `AudioDevices` holds the state on the control thread
// and reaches the sound system through `DevicePlatform`, which tests replace.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audiograph/device.h"
#include "base/js_json.h"

namespace tq::audiograph {
class AudioNode;
class Context;
class ChannelMergerNode;
class ChannelSplitterNode;
}  // namespace tq::audiograph

namespace tq::audio {

class TarvelloAudio;

// The identifier of the entry that stands for "whatever the system uses".
inline constexpr const char* kDefaultDeviceId = "default";

struct AudioInput {
  std::string uid;
  std::string name;
  std::string type;  // "bluetooth" or "builtInMic"
  bool builtIn = false;
  bool selected = false;
  int channels = 0;
};

struct AudioOutput {
  std::string uid;
  std::string name;
  std::string type;  // "bluetooth" or "other"
  bool builtIn = false;
  bool selected = false;
  int channels = 0;
};

struct AudioRoute {
  std::string output;
  std::optional<std::string> outputUid;
  bool isBluetooth = false;
  bool isWired = false;
  bool wiredUnknown = true;
};

struct AudioCapabilities {
  std::string platform;
  bool inputDevice = false, inputChannel = false, outputDevice = false, outputChannels = false;
  std::string systemInput, systemOutput;
  bool bareClickVolume = false;
};

// A device as the sound system reports it; an empty label stands for one not yet revealed.
struct RawDevice {
  std::string id;
  std::string label;
  int channels = 0;
};

// "bluetooth|airpods|hands-?free|\bAG Audio\b|\bBT\b", without regard to case.
bool looksBluetooth(const std::string& name);
// The input test knows only "bluetooth|airpod".
bool inputLooksBluetooth(const std::string& label);

std::vector<AudioInput> makeInputList(const std::vector<RawDevice>& inputs, const std::string& preferred);
std::vector<AudioOutput> makeOutputList(const std::vector<RawDevice>& outputs, const std::string& preferred);
// With a preferred output its entry, else "default", else the first; "Selected output" or "System
// default" when that entry is missing or unnamed.
AudioRoute routeFor(const std::vector<AudioOutput>& outputs, const std::string& preferredOutput);
// The first channel of a stereo pair that an output with `maxChannels` channels can carry, or none.
std::optional<int> acceptedOutputPair(double first, int maxChannels);
// floor(n) for a finite n >= 0, else -1 (all channels).
int normalizeInputChannel(double n);

// The system's devices split into the two lists, each led by the "default" entry, labels hidden
// unless revealed (before the microphone grant the sound system's names stay private).
struct SplitDevices {
  std::vector<RawDevice> inputs, outputs;
};
SplitDevices splitDevices(const std::vector<audiograph::DeviceDescription>& devices, bool labelsRevealed);

Json toJson(const AudioInput& input);
Json toJson(const AudioOutput& output);
Json toJson(const AudioRoute& route);
Json toJson(const AudioCapabilities& caps);

// The constant record: no native picker here; the engine's own members choose devices.
AudioCapabilities audioCapabilities();
// The wrappers' answer when the engine cannot be asked.
AudioCapabilities noAudioDeviceControl();

// Puts the master bus's stereo tail on a pair of the destination's channels (0: ordinary stereo).
class OutputRouter {
 public:
  // Disconnects what was made before and connects the tail again.
  void route(const std::shared_ptr<audiograph::Context>& context, const std::shared_ptr<audiograph::AudioNode>& tail,
             int pair, int maxChannels);

 private:
  std::shared_ptr<audiograph::ChannelSplitterNode> splitter_;
  std::shared_ptr<audiograph::ChannelMergerNode> merger_;
};

struct DevicePlatform {
  // Lists the devices; answers later on the control thread, none when the system could not be asked.
  std::function<void(std::function<void(std::optional<std::vector<audiograph::DeviceDescription>>)>)> enumerate;
  // "granted", "denied", "undetermined" or "unknown".
  std::function<std::string()> permission;
  // Moves the live output to the device (empty: the system default); answers whether it took.
  std::function<void(const std::string& id, std::function<void(bool)>)> switchOutput;
  // The output's channel count as opened (2 when unknown).
  std::function<int()> outputChannels;
  // Runs the router with the accepted pair.
  std::function<void(int pair)> applyOutputPair;
  // The capture side: the tuner's and the meter's preferred input.
  std::function<void(const std::string& uid)> setCaptureInput;
  // "onRoute" with its payload.
  std::function<void(const Json& route)> emitRoute;
};

class AudioDevices {
 public:
  using InputsDone = std::function<void(std::vector<AudioInput>)>;
  using OutputsDone = std::function<void(std::vector<AudioOutput>)>;

  explicit AudioDevices(DevicePlatform platform);

  std::vector<AudioInput> getInputs() const;
  void refreshAudioInputs(InputsDone done);
  void setPreferredInput(const std::string& uid);
  const std::string& preferredInput() const { return preferredInput_; }
  // The tuner dropped a preferred input that has gone.
  void inputFellBack();
  void setInputChannel(double n);
  int inputChannel() const { return inputChannel_; }

  void listAudioOutputs(OutputsDone done);
  std::vector<AudioOutput> getOutputs() const;
  void setPreferredOutput(const std::string& uid, std::function<void(bool)> done);
  const std::string& preferredOutput() const { return preferredOutput_; }
  int audioOutputChannels() const;
  bool setOutputChannelPair(double first);
  int outputPair() const { return outputPair_; }
  AudioRoute getRoute() const;
  AudioCapabilities getAudioCapabilities() const { return audioCapabilities(); }
  void requestMicPermission(std::function<void(bool)> done);

  // Occasions of the route table: the module loads (refresh only), the system reports a change
  // and the tuner opened its microphone (refresh, then "onRoute").
  void refreshDeviceLists(std::function<void()> done = {});
  void devicesChanged();

 private:
  void apply(const std::vector<audiograph::DeviceDescription>& devices);
  DevicePlatform platform_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::string preferredInput_;
  int inputChannel_ = -1;
  std::string preferredOutput_;
  int outputPair_ = 0;
  std::vector<RawDevice> rawInputs_, rawOutputs_;
  std::vector<AudioInput> inputs_;
  std::vector<AudioOutput> outputs_;
};

// The output the engine's live context opens on when it is made (empty: the system default). Any
// thread.
void setFirstOutputDevice(const std::string& id);
std::string firstOutputDevice();

// The program's devices on the engine instance: the live context's output, the live tuner's
// capture, and the PulseAudio server's change notices (or a poll every 3 s where none come).
// Made on first use, on the main thread.
AudioDevices& audioDevices();

}  // namespace tq::audio
