/*
 * Turns the sound system's device descriptions into input and output lists, a current route and
 * channel choices, and applies the user's picks through the callbacks of a DevicePlatform.
 * Descriptions pass through splitDevices into raw lists, then through makeInputList and
 * makeOutputList, which mark the preferred entry. AudioDevices keeps the raw lists as well, so a
 * new preference rebuilds the shown list without another enumeration. Answers arrive by callback,
 * and the alive_ token stops one that comes after the object is gone. OutputRouter holds separate
 * state: the splitter and merger that carry the sound to a chosen channel pair.
 */
#include "audio/devices.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "audiograph/context.h"
#include "audiograph/nodes.h"

namespace tq::audio {

namespace {

// Compiled once, on first use, because building a regex costs far more than searching with it. The
// word boundaries keep short marks from matching inside words: "BT Speaker" matches, "Subtle" does
// not.
const std::regex& bluetoothPattern() {
  static const std::regex re(R"(bluetooth|airpods|hands-?free|\bAG Audio\b|\bBT\b)", std::regex::icase);
  return re;
}

// Narrower than the pattern for outputs: a microphone labelled "Hands-Free" does not match here.
const std::regex& inputBluetoothPattern() {
  static const std::regex re("bluetooth|airpod", std::regex::icase);
  return re;
}

// The position is the index in the whole list, "default" entry included. With hidden labels the
// first real microphone sits at index 1, after "default", and so becomes "Microphone 2".
std::string fallbackName(const RawDevice& d, const char* word, std::size_t position) {
  if (!d.label.empty()) return d.label;
  if (d.id == kDefaultDeviceId) return "System default";
  return std::string(word) + " " + std::to_string(position + 1);
}

// What the capture and output layers take: the "default" entry means no particular device.
std::string systemId(const std::string& uid) { return uid == kDefaultDeviceId ? std::string() : uid; }

}  // namespace

bool looksBluetooth(const std::string& name) { return std::regex_search(name, bluetoothPattern()); }
bool inputLooksBluetooth(const std::string& label) { return std::regex_search(label, inputBluetoothPattern()); }

std::vector<AudioInput> makeInputList(const std::vector<RawDevice>& inputs, const std::string& preferred) {
  std::vector<AudioInput> out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const RawDevice& d = inputs[i];
    AudioInput in;
    in.uid = d.id;
    in.name = fallbackName(d, "Microphone", i);
    in.type = inputLooksBluetooth(d.label) ? "bluetooth" : "builtInMic";
    in.builtIn = i == 0;
    // With no preference the first entry is selected; a preference that is not in the list selects
    // nothing.
    in.selected = preferred.empty() ? i == 0 : d.id == preferred;
    in.channels = d.channels;
    out.push_back(std::move(in));
  }
  return out;
}

std::vector<AudioOutput> makeOutputList(const std::vector<RawDevice>& outputs, const std::string& preferred) {
  std::vector<AudioOutput> out;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const RawDevice& d = outputs[i];
    AudioOutput o;
    o.uid = d.id;
    o.name = fallbackName(d, "Output", i);
    // Judged by the finished name, so a default entry labelled "System default (AirPods)" counts
    // as Bluetooth too.
    o.type = looksBluetooth(o.name) ? "bluetooth" : "other";
    o.builtIn = d.id == kDefaultDeviceId;
    o.selected = preferred.empty() ? d.id == kDefaultDeviceId : d.id == preferred;
    o.channels = d.channels;
    out.push_back(std::move(o));
  }
  return out;
}

// Looks up the preferred output, or without a preference the "default" entry and then the first
// one. The Bluetooth flag is read from the resulting name, so it follows whichever device the
// default label names.
AudioRoute routeFor(const std::vector<AudioOutput>& outputs, const std::string& preferredOutput) {
  auto byId = [&](const std::string& id) {
    return std::find_if(outputs.begin(), outputs.end(), [&](const AudioOutput& o) { return o.uid == id; });
  };
  auto entry = outputs.end();
  if (!preferredOutput.empty()) {
    entry = byId(preferredOutput);
  } else {
    entry = byId(kDefaultDeviceId);
    if (entry == outputs.end() && !outputs.empty()) entry = outputs.begin();
  }
  AudioRoute r;
  if (entry != outputs.end() && !entry->name.empty()) {
    r.output = entry->name;
    // "default" stands for whichever device is the default now, so it keys no device: its name,
    // which names that device, does.
    if (entry->uid != kDefaultDeviceId) r.outputUid = entry->uid;
  } else {
    // Reached when the entry is absent or has no name. A preferred device that is unplugged keeps
    // its uid in the route, so the choice can still be recognised.
    r.output = preferredOutput.empty() ? "System default" : "Selected output";
    if (!preferredOutput.empty()) r.outputUid = preferredOutput;
  }
  r.isBluetooth = looksBluetooth(r.output);
  return r;
}

// Takes the zero-based first channel of a pair. Fractions round down, and anything that ends up at
// or below zero means the stereo pair, which is accepted whatever the device's width.
std::optional<int> acceptedOutputPair(double first, int maxChannels) {
  if (!std::isfinite(first)) return std::nullopt;
  const int n = std::max(0, static_cast<int>(std::floor(first)));
  if (n == 0) return 0;
  // Both channels must exist. With 4 channels, 2 passes because 3 < 4, while 3 is refused because
  // its partner would be channel 4. Devices of one or two channels take pair 0 only.
  if (maxChannels > 2 && n + 1 < maxChannels) return n;
  return std::nullopt;
}

// -1 stands for no particular channel. The cap comes before the cast so that a huge number still
// fits an int: 2.7 gives 2, 1e9 gives 1000000, and NaN or -0.5 gives -1.
int normalizeInputChannel(double n) {
  if (!std::isfinite(n) || n < 0) return -1;
  return static_cast<int>(std::floor(std::min(n, 1e6)));
}

// Builds both raw lists, each headed by a "default" entry if it has a device at all. That entry
// repeats the default device's channel count, and the device also appears under its own id.
SplitDevices splitDevices(const std::vector<audiograph::DeviceDescription>& devices, bool labelsRevealed) {
  SplitDevices out;
  // The entry "default" stands for the system's default device, else its first.
  auto defaultOf = [&](bool input) -> const audiograph::DeviceDescription* {
    const audiograph::DeviceDescription* first = nullptr;
    for (const auto& d : devices) {
      if ((input ? d.inputChannels : d.outputChannels) <= 0) continue;
      if (input ? d.defaultInput : d.defaultOutput) return &d;
      if (!first) first = &d;
    }
    return first;
  };
  const auto* defaultIn = defaultOf(true);
  const auto* defaultOut = defaultOf(false);
  // Names stay empty until the microphone is granted; fallbackName later fills the gaps with
  // numbered names.
  auto label = [&](const std::string& name) { return labelsRevealed ? name : std::string(); };
  auto defaultLabel = [&](const audiograph::DeviceDescription* d) {
    return labelsRevealed && d && !d->name.empty() ? "System default (" + d->name + ")" : std::string();
  };
  if (defaultIn) out.inputs.push_back({kDefaultDeviceId, defaultLabel(defaultIn), defaultIn->inputChannels});
  if (defaultOut) out.outputs.push_back({kDefaultDeviceId, defaultLabel(defaultOut), defaultOut->outputChannels});
  for (const auto& d : devices) {
    // An interface with both directions lands in both lists, each time with that direction's
    // channel count.
    if (d.inputChannels > 0) out.inputs.push_back({d.id, label(d.name), d.inputChannels});
    if (d.outputChannels > 0) out.outputs.push_back({d.id, label(d.name), d.outputChannels});
  }
  return out;
}

Json toJson(const AudioInput& in) {
  return Json{{"uid", in.uid}, {"name", in.name}, {"type", in.type}, {"builtIn", in.builtIn},
              {"selected", in.selected}, {"channels", in.channels}};
}

Json toJson(const AudioOutput& o) {
  return Json{{"uid", o.uid}, {"name", o.name}, {"type", o.type}, {"builtIn", o.builtIn},
              {"selected", o.selected}, {"channels", o.channels}};
}

Json toJson(const AudioRoute& r) {
  Json j = Json::object();
  j["output"] = r.output;
  // The key is left out, not sent as null, when the route names no particular device.
  if (r.outputUid) j["outputUid"] = *r.outputUid;
  j["isBluetooth"] = r.isBluetooth;
  j["isWired"] = r.isWired;
  j["wiredUnknown"] = r.wiredUnknown;
  return j;
}

Json toJson(const AudioCapabilities& c) {
  return Json{{"platform", c.platform},       {"inputDevice", c.inputDevice},   {"inputChannel", c.inputChannel},
              {"outputDevice", c.outputDevice}, {"outputChannels", c.outputChannels}, {"systemInput", c.systemInput},
              {"systemOutput", c.systemOutput}, {"bareClickVolume", c.bareClickVolume}};
}

AudioCapabilities audioCapabilities() {
  AudioCapabilities c;
  c.platform = "web";
  c.bareClickVolume = true;
  return c;
}

AudioCapabilities noAudioDeviceControl() {
  AudioCapabilities c;
  c.platform = "unknown";
  return c;
}

// Rebuilds the end of the graph from scratch. The old connections must go first, or the tail would
// keep feeding the previous pair beside the new one.
void OutputRouter::route(const std::shared_ptr<audiograph::Context>& context,
                         const std::shared_ptr<audiograph::AudioNode>& tail, int pair, int maxChannels) {
  using audiograph::ChannelCountMode;
  using audiograph::ChannelInterpretation;
  tail->disconnect();
  if (splitter_) splitter_->disconnect();
  if (merger_) merger_->disconnect();
  splitter_.reset();
  merger_.reset();
  const int m = maxChannels > 0 ? maxChannels : 2;
  auto destination = context->realDestination();
  // Plain stereo, also used when the pair does not fit the current device. A mono device gets one
  // channel, and the speakers interpretation lets the graph mix down to it.
  if (pair == 0 || m <= 2 || pair + 1 >= m) {
    destination->setChannelConfig(std::min(2, m), ChannelCountMode::max, ChannelInterpretation::speakers);
    tail->connect(context->destination());
    return;
  }
  // Discrete keeps each channel in its numbered place; the speakers interpretation would mix
  // channels by their speaker positions.
  destination->setChannelConfig(m, ChannelCountMode::explicitCount, ChannelInterpretation::discrete);
  splitter_ = context->createChannelSplitter(2);
  merger_ = context->createChannelMerger(m);
  tail->connect(splitter_);
  splitter_->connect(merger_, 0, pair);
  // For pair 2 on a 4-channel device, left goes to merger input 2 and right to input 3; inputs 0
  // and 1 stay silent.
  splitter_->connect(merger_, 1, pair + 1);
  merger_->connect(context->destination());
}

AudioDevices::AudioDevices(DevicePlatform platform) : platform_(std::move(platform)) {}

std::vector<AudioInput> AudioDevices::getInputs() const { return inputs_; }
std::vector<AudioOutput> AudioDevices::getOutputs() const { return outputs_; }

void AudioDevices::apply(const std::vector<audiograph::DeviceDescription>& devices) {
  // Read again at each refresh, so names appear with the first enumeration after a grant.
  const bool revealed = platform_.permission && platform_.permission() == "granted";
  SplitDevices split = splitDevices(devices, revealed);
  rawInputs_ = std::move(split.inputs);
  rawOutputs_ = std::move(split.outputs);
  inputs_ = makeInputList(rawInputs_, preferredInput_);
  outputs_ = makeOutputList(rawOutputs_, preferredOutput_);
}

void AudioDevices::refreshDeviceLists(std::function<void()> done) {
  if (!platform_.enumerate) {
    if (done) done();
    return;
  }
  std::weak_ptr<char> alive = alive_;
  platform_.enumerate([this, alive, done](std::optional<std::vector<audiograph::DeviceDescription>> devices) {
    // Checked before this or done is touched: callers pass callbacks that capture the same object.
    if (alive.expired()) return;
    // A failed enumeration leaves both lists as they were; each success replaces them whole.
    if (devices) apply(*devices);
    if (done) done();
  });
}

void AudioDevices::devicesChanged() {
  refreshDeviceLists([this] {
    if (platform_.emitRoute) platform_.emitRoute(toJson(getRoute()));
  });
}

void AudioDevices::refreshAudioInputs(InputsDone done) {
  refreshDeviceLists([this, done] {
    if (done) done(inputs_);
  });
}

void AudioDevices::listAudioOutputs(OutputsDone done) {
  // Where outputs cannot be switched the list is empty, so no choice is offered that could not be
  // carried out.
  if (!platform_.switchOutput) {
    if (done) done({});
    return;
  }
  refreshDeviceLists([this, done] {
    if (done) done(outputs_);
  });
}

void AudioDevices::setPreferredInput(const std::string& uid) {
  preferredInput_ = uid;
  // A channel number belongs to one device, so choosing an input drops it.
  inputChannel_ = -1;
  inputs_ = makeInputList(rawInputs_, preferredInput_);
  if (platform_.setCaptureInput) platform_.setCaptureInput(systemId(uid));
}

// Drops the preference and reselects in the list without calling setCaptureInput.
void AudioDevices::inputFellBack() {
  preferredInput_.clear();
  inputs_ = makeInputList(rawInputs_, preferredInput_);
}

void AudioDevices::setInputChannel(double n) { inputChannel_ = normalizeInputChannel(n); }

void AudioDevices::setPreferredOutput(const std::string& uid, std::function<void(bool)> done) {
  if (!platform_.switchOutput) {
    if (done) done(false);
    return;
  }
  // The output already playing is not opened again: the settings screen applies its choices often.
  if (systemId(uid) == systemId(preferredOutput_)) {
    preferredOutput_ = uid;
    outputs_ = makeOutputList(rawOutputs_, preferredOutput_);
    if (platform_.emitRoute) platform_.emitRoute(toJson(getRoute()));
    if (done) done(true);
    return;
  }
  std::weak_ptr<char> alive = alive_;
  platform_.switchOutput(systemId(uid), [this, alive, uid, done](bool ok) {
    if (alive.expired()) return;
    if (ok) {
      // The preference changes only once the device has opened; a failed switch leaves the list,
      // the route and the old choice as they were.
      preferredOutput_ = uid;
      outputs_ = makeOutputList(rawOutputs_, preferredOutput_);
      if (platform_.emitRoute) platform_.emitRoute(toJson(getRoute()));
    }
    if (done) done(ok);
  });
}

int AudioDevices::audioOutputChannels() const {
  const int n = platform_.outputChannels ? platform_.outputChannels() : 2;
  return n > 0 ? n : 2;
}

bool AudioDevices::setOutputChannelPair(double first) {
  const auto pair = acceptedOutputPair(first, audioOutputChannels());
  // A refused pair leaves the current one in force and nothing is rewired.
  if (!pair) return false;
  outputPair_ = *pair;
  if (platform_.applyOutputPair) platform_.applyOutputPair(outputPair_);
  return true;
}

AudioRoute AudioDevices::getRoute() const { return routeFor(outputs_, preferredOutput_); }

void AudioDevices::requestMicPermission(std::function<void(bool)> done) {
  // No prompt exists here: the host grants the microphone at start, or it stays refused.
  const bool granted = platform_.permission && platform_.permission() == "granted";
  if (!granted) {
    if (done) done(false);
    return;
  }
  // The refresh comes before the answer so that the lists already carry the real names when done
  // runs.
  refreshDeviceLists([done] {
    if (done) done(true);
  });
}

}  // namespace tq::audio
