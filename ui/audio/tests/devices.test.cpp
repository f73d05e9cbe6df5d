// Device lists, routes and channel pairs on a fake sound system: the names before and after the
// microphone grant, the Bluetooth words, the route's fallbacks, which pairs an output can carry
// (and where the bus then really plays, on a rendered 8-channel graph), a refused output, a failed
// enumeration, and the "onRoute" occasions.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/devices.h"
#include "audiograph/context.h"

using namespace tq;
using namespace tq::audio;
using audiograph::DeviceDescription;

namespace {

// The output and input tests use different word lists, so each case carries both answers. "bt" and
// "AG Audio" count for outputs only, and as whole words: "BTX Monitor" and "MAG Audiox" fail.
// "airpod case" passes as an input alone, since the singular is not enough for an output.
TEST(Bluetooth, OutputAndInputWords) {
  struct Case {
    const char* name;
    bool output, input;
  };
  const Case cases[] = {
      {"WH-1000XM4 BT", true, false},       {"Hands-Free AG Audio", true, false}, {"Handsfree headset", true, false},
      {"Speakers", false, false},            {"BTX Monitor", false, false},        {"AirPods Pro", true, true},
      {"My AG Audio", true, false},          {"MAG Audiox", false, false},         {"Bluetooth Speaker", true, true},
      {"bt", true, false},                   {"Jabra (bt)", true, false},          {"airpod case", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looksBluetooth(c.name), c.output) << c.name;
    EXPECT_EQ(inputLooksBluetooth(c.name), c.input) << c.name;
  }
  // These lists are built directly from entries, without splitDevices, so no "default" entry comes
  // first and index 0 is the first device given.
  const auto inputs = makeInputList({{"a", "AirPods", 1}, {"b", "USB BT mic", 1}}, "");
  EXPECT_EQ(inputs[0].type, "bluetooth");
  EXPECT_EQ(inputs[1].type, "builtInMic");  // the input test knows only bluetooth and airpod
  const auto outputs = makeOutputList({{"a", "AirPods", 2}, {"b", "Speakers", 2}}, "");
  EXPECT_EQ(outputs[0].type, "bluetooth");
  EXPECT_EQ(outputs[1].type, "other");
}

// The fields are id, name, input channels, output channels, default input, default output. The
// flags make tqnull the default output and tqmic.monitor the default input, so a test can tell
// which default a list picked up. Tests rely on this order when they index into the result.
std::vector<DeviceDescription> desk() {
  // Two null sinks with the same description, as a PulseAudio desk reports them once told apart.
  std::vector<DeviceDescription> d = {
      {"pulse:tqnull", "Null Output", 0, 2, false, true},
      {"pulse:tqmic", "Null Output", 0, 2, false, false},
      {"pulse:tqnull.monitor", "Monitor of Null Output", 2, 0, false, false},
      {"pulse:tqmic.monitor", "Monitor of Null Output", 2, 0, true, false},
  };
  audiograph::distinguishSameNames(d);
  return d;
}

// The suffix is the id without its "pulse:" prefix, so "pulse:tqmic" gives "Null Output (tqmic)".
// Only entries that share both a name and a direction get one.
TEST(Names, SameDescriptionsAreToldApartByTheSystemName) {
  const auto d = desk();
  EXPECT_EQ(d[0].name, "Null Output (tqnull)");
  EXPECT_EQ(d[1].name, "Null Output (tqmic)");
  EXPECT_EQ(d[3].name, "Monitor of Null Output (tqmic.monitor)");
  std::vector<DeviceDescription> distinct = {{"alsa:a", "Speakers", 0, 2}, {"alsa:b", "Speakers", 2, 0}};
  audiograph::distinguishSameNames(distinct);  // an input and an output may share a name
  EXPECT_EQ(distinct[0].name, "Speakers");
  EXPECT_EQ(distinct[1].name, "Speakers");
}

TEST(Names, HiddenBeforeTheGrantRevealedAfter) {
  // The second argument says whether names may be shown. Two monitors plus the leading "default"
  // entry make the 3 inputs. Placeholder numbers follow the place in the list with "default"
  // counted, so the first real microphone, at index 1, is "Microphone 2".
  const auto hidden = splitDevices(desk(), false);
  const auto inputs = makeInputList(hidden.inputs, "");
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].uid, "default");
  EXPECT_EQ(inputs[0].name, "System default");
  EXPECT_EQ(inputs[1].name, "Microphone 2");
  EXPECT_EQ(inputs[2].name, "Microphone 3");
  // An empty preferred uid selects the "default" entry.
  EXPECT_TRUE(inputs[0].builtIn && inputs[0].selected);
  const auto outputs = makeOutputList(hidden.outputs, "");
  EXPECT_EQ(outputs[1].name, "Output 2");

  const auto shown = splitDevices(desk(), true);
  // With a uid given, the selection moves from "default" to the matching entry, while the default
  // entry keeps naming the system's own default, here the other monitor.
  const auto named = makeInputList(shown.inputs, "pulse:tqnull.monitor");
  EXPECT_EQ(named[0].name, "System default (Monitor of Null Output (tqmic.monitor))");
  EXPECT_EQ(named[1].name, "Monitor of Null Output (tqnull.monitor)");
  EXPECT_FALSE(named[0].selected);
  EXPECT_TRUE(named[1].selected);
  const auto outs = makeOutputList(shown.outputs, "");
  EXPECT_EQ(outs[0].name, "System default (Null Output (tqnull))");  // the server's default sink
  EXPECT_TRUE(outs[0].builtIn && outs[0].selected);
  EXPECT_FALSE(outs[2].selected);
}

// A listed uid gives that entry's name, an unlisted one gives "Selected output", and an empty list
// gives "System default". Without a "default" entry, an empty preference still resolves to the one
// output there is.
TEST(Route, FollowsThePreferredOutputWithItsFallbacks) {
  const auto outputs = makeOutputList(splitDevices(desk(), true).outputs, "");
  EXPECT_EQ(routeFor(outputs, "").output, "System default (Null Output (tqnull))");
  // Two Bluetooth devices reached as the default would otherwise share the key "default", and the
  // answer "speaker" for one would let the other (headphones) record.
  EXPECT_FALSE(routeFor(outputs, "").outputUid);
  EXPECT_EQ(routeFor(outputs, "pulse:tqmic").output, "Null Output (tqmic)");
  EXPECT_EQ(*routeFor(outputs, "pulse:tqmic").outputUid, "pulse:tqmic");
  EXPECT_EQ(routeFor(outputs, "pulse:unplugged").output, "Selected output");
  EXPECT_EQ(routeFor({}, "").output, "System default");
  const auto noDefault = makeOutputList({{"x", "Hands-Free headset", 1}}, "");
  const auto r = routeFor(noDefault, "");
  EXPECT_EQ(r.output, "Hands-Free headset");
  EXPECT_TRUE(r.isBluetooth);
  // The name alone cannot prove a cable, so wiredUnknown goes with isWired being false.
  EXPECT_FALSE(r.isWired);
  EXPECT_TRUE(r.wiredUnknown);
}

// A pair is named by its zero-based first channel and needs the next one too: 6 of 8 uses channels
// 6 and 7, while 7 of 8 would need a channel 8 and is refused. Fractions are cut (2.9 becomes 2),
// negatives become 0, and NaN is refused.
TEST(OutputPair, WhatAnOutputCanCarry) {
  struct Case {
    double first;
    int channels;
    std::optional<int> accepted;
  };
  const Case cases[] = {
      {2, 2, std::nullopt}, {6, 8, 6}, {7, 8, std::nullopt}, {0, 2, 0}, {0, 8, 0}, {3, 8, 3},
      {2.9, 4, 2},          {-3, 8, 0}, {NAN, 8, std::nullopt}, {1, 1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(acceptedOutputPair(c.first, c.channels), c.accepted) << c.first << "/" << c.channels;
  // Here -1 means all channels of the input, and a value that is not finite falls back to it.
  EXPECT_EQ(normalizeInputChannel(2.7), 2);
  EXPECT_EQ(normalizeInputChannel(-1), -1);
  EXPECT_EQ(normalizeInputChannel(INFINITY), -1);
}

// Renders a 0.5 tone through the router and answers each output channel's peak.
std::vector<float> peaksWithPair(int pair, int channels) {
  auto ctx = audiograph::OfflineContext::create(channels, 1024, 48000);
  auto source = ctx->createConstantSource();
  source->offset().setValue(0.5f);
  auto tail = ctx->createGain(1);
  // The source is mono. Explicit stereo with speaker mixing copies it to both sides at full level,
  // so each channel of the pair should peak at 0.5.
  tail->setChannelConfig(2, audiograph::ChannelCountMode::explicitCount, audiograph::ChannelInterpretation::speakers);
  source->connect(tail);  // the bus's tail is stereo
  OutputRouter router;
  router.route(ctx, tail, 0, channels);
  // If the first route stayed connected, pair 6 would also sound on channels 0 and 1, and pair 0
  // would add up to 1.0 instead of 0.5.
  router.route(ctx, tail, pair, channels);  // a second route replaces the first
  source->start(0);
  const auto out = ctx->startRendering();
  std::vector<float> peaks;
  for (int c = 0; c < out.numberOfChannels(); ++c) {
    float p = 0;
    for (float s : out.channels[static_cast<std::size_t>(c)]) p = std::max(p, std::fabs(s));
    peaks.push_back(p);
  }
  return peaks;
}

TEST(OutputPair, TheBusPlaysOnTheChosenPairOnly) {
  const auto onSevenEight = peaksWithPair(6, 8);
  ASSERT_EQ(onSevenEight.size(), 8u);
  // Exact zero is right here: the other channels must get no signal at all, not merely a quiet
  // one.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(onSevenEight[c], 0.f) << c;
  EXPECT_FLOAT_EQ(onSevenEight[6], 0.5f);
  EXPECT_FLOAT_EQ(onSevenEight[7], 0.5f);
  const auto stereo = peaksWithPair(0, 8);
  EXPECT_FLOAT_EQ(stereo[0], 0.5f);
  EXPECT_FLOAT_EQ(stereo[1], 0.5f);
  for (int c = 2; c < 8; ++c) EXPECT_EQ(stereo[c], 0.f) << c;
}

// Stands in for the sound system: tests set the fields above and read back the recorded calls.
// Every callback answers before it returns, so a test can check results right after a call.
struct FakeSystem {
  std::vector<DeviceDescription> devices = desk();
  bool enumerationFails = false;
  std::string permission = "granted";
  std::vector<std::string> refusedOutputs;
  int channels = 2;
  std::vector<std::string> switched, captured;
  std::vector<int> pairs;
  std::vector<Json> routes;

  // The callbacks capture this and read the fields when called, so changes made later still take
  // effect. The FakeSystem must stay in place and outlive the AudioDevices using it, which is why
  // tests declare it first.
  DevicePlatform platform() {
    DevicePlatform p;
    p.enumerate = [this](auto done) {
      if (enumerationFails) return done(std::nullopt);
      done(devices);
    };
    p.permission = [this] { return permission; };
    p.switchOutput = [this](const std::string& id, std::function<void(bool)> done) {
      // A refused id is answered with false and not recorded, so switched holds only outputs that
      // really opened.
      const bool ok = std::find(refusedOutputs.begin(), refusedOutputs.end(), id) == refusedOutputs.end();
      if (ok) switched.push_back(id);
      done(ok);
    };
    p.outputChannels = [this] { return channels; };
    p.applyOutputPair = [this](int pair) { pairs.push_back(pair); };
    p.setCaptureInput = [this](const std::string& id) { captured.push_back(id); };
    p.emitRoute = [this](const Json& r) { routes.push_back(r); };
    return p;
  }
};

TEST(Engine, ListsRefreshAndTheGrantRevealsNames) {
  FakeSystem sys;
  // Any state but "granted" hides the names, and the fake never changes it by itself, so the first
  // request below is answered with false.
  sys.permission = "undetermined";
  AudioDevices devices(sys.platform());
  EXPECT_TRUE(devices.getInputs().empty());  // no enumeration yet
  std::vector<AudioInput> got;
  devices.refreshAudioInputs([&](auto inputs) { got = std::move(inputs); });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1].name, "Microphone 2");
  bool answered = true;
  devices.requestMicPermission([&](bool ok) { answered = ok; });
  EXPECT_FALSE(answered);  // refused: the unnamed entries stay
  EXPECT_EQ(devices.getInputs()[1].name, "Microphone 2");
  sys.permission = "granted";
  devices.requestMicPermission([&](bool ok) { answered = ok; });
  EXPECT_TRUE(answered);
  EXPECT_EQ(devices.getInputs()[1].name, "Monitor of Null Output (tqnull.monitor)");
  EXPECT_TRUE(sys.routes.empty());  // refreshes asked for by callers announce no route

  sys.enumerationFails = true;
  // The device list is emptied as well, so 3 entries can only come from the lists kept earlier.
  sys.devices.clear();
  devices.refreshAudioInputs([&](auto inputs) { got = std::move(inputs); });
  EXPECT_EQ(got.size(), 3u);  // a failed enumeration keeps the lists
}

TEST(Engine, ChoosingOutputsAndInputs) {
  FakeSystem sys;
  sys.refusedOutputs = {"pulse:gone"};
  AudioDevices devices(sys.platform());
  // Fills the lists first, so that the route can give the chosen output's name.
  devices.refreshDeviceLists();
  bool ok = false;
  devices.setPreferredOutput("pulse:tqmic", [&](bool r) { ok = r; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(sys.switched, std::vector<std::string>{"pulse:tqmic"});
  ASSERT_EQ(sys.routes.size(), 1u);
  EXPECT_EQ(sys.routes[0]["output"], "Null Output (tqmic)");
  EXPECT_EQ(devices.getRoute().output, "Null Output (tqmic)");

  devices.setPreferredOutput("pulse:gone", [&](bool r) { ok = r; });
  EXPECT_FALSE(ok);
  EXPECT_EQ(sys.routes.size(), 1u);  // a refused output announces nothing
  EXPECT_EQ(devices.preferredOutput(), "pulse:tqmic");

  devices.setPreferredOutput("pulse:tqmic", [&](bool r) { ok = r; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(sys.switched.size(), 1u);  // the output playing is not opened again
  // Choosing the current output again still announces the route, though nothing is switched.
  EXPECT_EQ(sys.routes.size(), 2u);
  devices.setPreferredOutput("default", [&](bool r) { ok = r; });
  EXPECT_EQ(sys.switched.back(), "");  // the entry "default" follows the system

  // A channel number belongs to one input, so 3 must not carry over to the next device.
  devices.setInputChannel(3);
  devices.setPreferredInput("pulse:tqmic.monitor");
  EXPECT_EQ(devices.inputChannel(), -1);  // a new input records all its channels again
  EXPECT_EQ(sys.captured.back(), "pulse:tqmic.monitor");
  EXPECT_TRUE(devices.getInputs()[2].selected);
  // After a fallback the "default" entry is the selected one, in place of the preferred input.
  devices.inputFellBack();
  EXPECT_TRUE(devices.getInputs()[0].selected);
}

TEST(Engine, PairsAndTheRouteOnDeviceChange) {
  FakeSystem sys;
  AudioDevices devices(sys.platform());
  // The channel count is asked for at each call: pair 2 is refused with 2 channels, and after the
  // change to 8, pair 6 fits. Refused pairs leave outputPair() alone and never reach
  // applyOutputPair.
  EXPECT_FALSE(devices.setOutputChannelPair(2));
  EXPECT_TRUE(devices.setOutputChannelPair(0));
  sys.channels = 8;
  EXPECT_TRUE(devices.setOutputChannelPair(6));
  EXPECT_FALSE(devices.setOutputChannelPair(7));
  EXPECT_EQ(devices.outputPair(), 6);
  EXPECT_EQ(sys.pairs, (std::vector<int>{0, 6}));

  sys.devices.push_back({"pulse:bt", "Jabra Hands-Free", 0, 2, false, true});
  // The flag moves from tqnull to the new headset, so that just one output is the default when the
  // lists are read again.
  sys.devices[0].defaultOutput = false;
  devices.devicesChanged();
  // One route in all: the pair changes above announced none, and the device change announces one
  // even with no preferred output set.
  ASSERT_EQ(sys.routes.size(), 1u);
  EXPECT_EQ(sys.routes[0]["output"], "System default (Jabra Hands-Free)");
  EXPECT_EQ(sys.routes[0]["isBluetooth"], true);
}

// Compared as JSON, so the key names are checked along with the values.
TEST(Capabilities, TheConstantRecords) {
  const Json caps = toJson(audioCapabilities());
  EXPECT_EQ(caps["platform"], "web");
  EXPECT_EQ(caps["outputDevice"], false);
  EXPECT_EQ(caps["bareClickVolume"], true);
  const Json none = toJson(noAudioDeviceControl());
  EXPECT_EQ(none["platform"], "unknown");
  EXPECT_EQ(none["bareClickVolume"], false);
}

}  // namespace
