// The recorder on a rendered graph with generated input: the channel choice, a 1 kHz tone read back
// at its pitch and length, the partial files as the take records and after a full disk, the take
// alignment against the player, the start failures, the level frames and a lost input.
#include "recorder_rig.h"

#include <atomic>
#include <fstream>
#include <future>
#include <numbers>

#include "base/js_json.h"
#include "devices/device_engine.h"
#include "devices/device_store.h"
#include "webview/key_value_store.h"
#include "signals.h"
#include "test_support/temp_dir.h"

using namespace tq;
using namespace tq::recording;
using namespace tq::recording::testing;
using tq::test_support::readText;

namespace {

// Interleaved input: channel c is a sine of hz[c] at amp[c].
std::vector<float> input(const std::vector<double>& hz, const std::vector<float>& amp, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * RecorderRig::kRate);
  std::vector<float> out(frames * hz.size());
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < hz.size(); ++c)
      out[i * hz.size() + c] =
          amp[c] * static_cast<float>(std::sin(2 * std::numbers::pi * hz[c] * static_cast<double>(i) / RecorderRig::kRate));
  return out;
}

}  // namespace

TEST(Recorder, RecordsTheChosenChannelOnBothSidesOrAllFoldedAtTheirLevelWhenOutOfRange) {
  struct Case {
    const char* what;
    std::vector<double> hz;
    std::vector<float> amp;
    int chosen;
    std::size_t channels;  // recorded
    double pitch;          // on every recorded channel
    double rms;
  } cases[] = {
      {"mono", {1000}, {0.5f}, -1, 1, 1000, 0.354},
      {"stereo, channel 1", {440, 1000}, {0.5f, 0.3f}, 1, 2, 1000, 0.212},
      {"stereo, channel 0", {440, 1000}, {0.5f, 0.3f}, 0, 2, 440, 0.354},
      // The same sound on both sides is one sound: folded, not doubled.
      {"stereo, out of range", {1000, 1000}, {0.3f, 0.3f}, 5, 2, 1000, 0.212},
      {"stereo, all channels", {1000, 1000}, {0.3f, 0.3f}, -1, 2, 1000, 0.212},
      {"stereo, one side silent", {1000, 1000}, {0.3f, 0.0f}, -1, 2, 1000, 0.212},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderRig rig("rec-channels");
    rig.mic->channels = static_cast<int>(c.hz.size());
    rig.chosen = c.chosen;
    ASSERT_TRUE(rig.start("recordings/take.wav"));
    rig.play(input(c.hz, c.amp, 1.5));
    auto result = rig.stop();
    ASSERT_TRUE(result.has_value());
    const auto decoded = decodeResult(*result);
    ASSERT_EQ(decoded.channels.size(), c.channels);
    for (const auto& ch : decoded.channels) {
      EXPECT_NEAR(pitchHz(ch, decoded.sampleRate, 9600, 60000), c.pitch, 2.0);
      EXPECT_NEAR(rms(ch, 9600, 60000), c.rms, 0.03);
    }
  }
}

// However hot the input, the stored take decodes at or under full scale: a -6 dBFS tone the system
// hands over on two identical channels stays at -6 dBFS, and an input driven into clipping is held
// under the ceiling with room for the codec's own overshoot.
TEST(Recorder, StoresEveryTakeAtOrUnderFullScale) {
  auto square = [](double hz, float amp, double seconds) {
    auto out = input({hz}, {1.0f}, seconds);
    for (float& v : out) v = v >= 0 ? amp : -amp;
    return out;
  };
  struct Case {
    const char* what;
    int channels;
    std::vector<float> samples;
    double peak;  // expected decoded peak, 0: only "at most full scale"
  } cases[] = {
      {"-6 dBFS tone on two identical channels", 2, input({1000, 1000}, {0.5f, 0.5f}, 2), 0.5},
      {"-6 dBFS tone on one side", 2, input({1000, 1000}, {0.5f, 0.0f}, 2), 0.5},
      {"full-scale tone on two identical channels", 2, input({1000, 1000}, {1.0f, 1.0f}, 2), 0},
      {"mono input clipping on a square wave", 1, square(220, 1.0f, 2), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderRig rig("rec-ceiling");
    rig.mic->channels = c.channels;
    ASSERT_TRUE(rig.start("recordings/take.wav"));
    rig.play(c.samples);
    auto result = rig.stop();
    ASSERT_TRUE(result.has_value());
    const auto decoded = decodeResult(*result);
    ASSERT_FALSE(decoded.channels.empty());
    double peak = 0;
    std::size_t over = 0;
    for (const auto& ch : decoded.channels)
      for (float v : ch) {
        peak = std::max(peak, static_cast<double>(std::abs(v)));
        if (std::abs(v) > 1.0f) ++over;
      }
    EXPECT_EQ(over, 0u) << "peak " << peak;
    EXPECT_LE(peak, 1.0);
    if (c.peak > 0) EXPECT_NEAR(peak, c.peak, 0.04);
  }
}

// One channel choice: what the device store chose (or restored at start) is what the next take records.
TEST(Recorder, RecordsTheChannelTheDeviceStoreChose) {
  const auto dir = std::filesystem::temp_directory_path() / ("rec-device-channel-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto kv = std::move(webview::KeyValueStore::open(dir / "kv.json").value());
  ASSERT_TRUE(kv->set(devices::kInputChannelKey, "1").ok());
  devices::AudioDevicesStore store(devices::engineDevices(), kv.get());
  struct Case {
    const char* what;
    std::function<void()> choose;
    double pitch;
    double rms;
  } cases[] = {
      {"restored at start", [&] { store.hydrate(); }, 1000, 0.212},
      {"channel 0 chosen", [&] { store.setInputChannelIndex(0); }, 440, 0.354},
      {"all channels again", [&] { store.setInputChannelIndex(-1); }, 0, 0.206},  // two tones, halved together
      {"channel 1 chosen", [&] { store.setInputChannelIndex(1); }, 1000, 0.212},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.choose();
    RecorderRig rig("rec-device-channel");
    rig.mic->channels = 2;
    rig.channelSource = chosenInputChannel;
    ASSERT_TRUE(rig.start("recordings/take.wav"));
    rig.play(input({440, 1000}, {0.5f, 0.3f}, 1.5));
    auto result = rig.stop();
    ASSERT_TRUE(result.has_value());
    const auto decoded = decodeResult(*result);
    ASSERT_EQ(decoded.channels.size(), 2u);
    for (const auto& ch : decoded.channels) {
      if (c.pitch > 0) {
        EXPECT_NEAR(pitchHz(ch, decoded.sampleRate, 9600, 60000), c.pitch, 2.0);
      }
      EXPECT_NEAR(rms(ch, 9600, 60000), c.rms, 0.03);
    }
  }
  store.setInputChannelIndex(-1);
  kv.reset();
  std::filesystem::remove_all(dir);
}

TEST(Recorder, AToneDecodesBackAtItsPitchAndLength) {
  RecorderRig rig("rec-tone");
  ASSERT_TRUE(rig.start("recordings/take.wav"));
  rig.play(input({1000}, {0.5f}, 4.25));
  auto result = rig.stop();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->interrupted);
  EXPECT_EQ(result->mime, "audio/webm;codecs=opus");
  EXPECT_EQ(result->filePath.rfind("blob:tarvello/", 0), 0u);
  const auto decoded = decodeResult(*result);
  ASSERT_EQ(decoded.channels.size(), 1u);
  // The input reaches the tap through the source's cushion of a few quanta.
  const double seconds = static_cast<double>(decoded.frames()) / decoded.sampleRate;
  EXPECT_NEAR(seconds, 4.25, 0.020);
  EXPECT_NEAR(result->durationSec, seconds, 1e-9);
  EXPECT_EQ(result->sampleRate, 48000);
  EXPECT_NEAR(pitchHz(decoded.channels[0], decoded.sampleRate, 4800, decoded.frames() - 4800), 1000, 0.5);
  EXPECT_FALSE(rig.log.empty());
  EXPECT_NE(rig.log.back().find("decodes to 1 ch @ 48000 Hz"), std::string::npos) << rig.log.back();
}

// An input that hands over more than real time allows (a device that went away repeating its last
// buffer) makes a take as long as the time it ran, not as long as what the input pushed.
TEST(Recorder, AnInputRunningAheadOfRealTimeGivesATakeOfTheRecordedLength) {
  struct Case {
    const char* what;
    double recordedSec;
    double deliveredSec;
  } cases[] = {{"five times real time", 4, 21.15}, {"a burst just after the start", 1, 1.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecorderRig rig(std::string("rec-ahead"), diskIo(), 30.0);
    ASSERT_TRUE(rig.start("recordings/take.wav"));
    rig.clock.advance(static_cast<std::int64_t>(c.recordedSec * 1000));
    rig.play(input({440}, {0.5f}, c.deliveredSec), true, false);
    auto result = rig.stop();
    ASSERT_TRUE(result.has_value());
    const auto decoded = decodeResult(*result);
    const double seconds = static_cast<double>(decoded.frames()) / decoded.sampleRate;
    const double allowed = c.recordedSec * 1.01 + 0.25;
    EXPECT_LE(seconds, allowed + 0.03);
    EXPECT_GE(seconds, std::min(c.deliveredSec, c.recordedSec) - 0.03);
    EXPECT_NEAR(result->durationSec, seconds, 1e-9);
    const bool cut = c.deliveredSec > allowed;
    EXPECT_EQ(rig.log.back().find("s more than the") != std::string::npos, cut) << rig.log.back();
  }
}

// The stop hands the tail and the decode to a thread of its own: the main thread goes on (a second
// stop joins the pending one, a start is refused as busy) until the take comes back to it.
TEST(Recorder, StopsWithoutHoldingTheMainThreadWhileTheTakeDecodes) {
  RecorderRig rig("rec-stop-async");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> decoding{false};
  rig.decode = [&](const std::vector<std::uint8_t>& bytes) {
    decoding = true;
    released.wait_for(std::chrono::seconds(30));  // a bound: the test releases it
    auto d = decoder::decodeAudio(bytes, 0);
    return d.ok() ? DecodedTake{static_cast<double>(d->sampleRate), std::move(d->channels)} : DecodedTake{};
  };
  const std::string path = "opfs://Documents/recordings/take-1770000000000.wav";
  ASSERT_TRUE(rig.start(path));
  rig.play(tones({1000}, 168000, RecorderRig::kRate));  // a first slice on disk
  std::vector<std::optional<RecordingResult>> answers;
  rig.recorder->stopRecording([&](std::optional<RecordingResult> r) { answers.push_back(std::move(r)); });
  EXPECT_TRUE(answers.empty()) << "the stop waited for the decode on the main thread";
  EXPECT_FALSE(rig.recorder->isRecording());
  EXPECT_TRUE(rig.recorder->busy());
  rig.recorder->stopRecording([&](std::optional<RecordingResult> r) { answers.push_back(std::move(r)); });
  EXPECT_FALSE(rig.start("recordings/next.wav"));
  EXPECT_EQ(rig.recorder->lastRecordFailure().reason, "busy");
  EXPECT_TRUE(std::filesystem::exists(rig.host(path + ".partial"))) << "kept until the take is handed back";
  release.set_value();
  ASSERT_TRUE(rig.runMainUntil([&] { return answers.size() == 2; }));
  EXPECT_TRUE(decoding);
  ASSERT_TRUE(answers[0].has_value());
  ASSERT_TRUE(answers[1].has_value());
  EXPECT_EQ(answers[0]->filePath, answers[1]->filePath) << "one stop, one take";
  EXPECT_NEAR(answers[0]->durationSec, 3.5, 0.03);
  EXPECT_TRUE(std::filesystem::exists(rig.host(path + ".partial"))) << "kept for the take recorder";
  EXPECT_FALSE(rig.recorder->busy());
  EXPECT_EQ(rig.releases, 1) << "the meter gets its input back once";
  EXPECT_TRUE(rig.start("recordings/next.wav"));
}

// The take holds what the input delivered however the output paced the graph: the input played
// while the output had not started yet (or stood still) is neither delayed off the take's end nor
// dropped.
TEST(Recorder, KeepsWhatTheInputDeliveredWhileTheOutputStoodStill) {
  RecorderRig rig("rec-output-still");
  ASSERT_TRUE(rig.start("recordings/t.wav"));
  const auto tone = tones({1000}, 3 * 48000, RecorderRig::kRate);
  const auto second = static_cast<std::ptrdiff_t>(48000);
  rig.play({tone.begin(), tone.begin() + 2 * second}, false);  // more than the input's ring holds
  rig.play({tone.begin() + 2 * second, tone.end()});
  auto r = rig.stop();
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(r->durationSec, 3.0, 0.02);
  const auto decoded = decodeResult(*r);
  ASSERT_FALSE(decoded.channels.empty());
  EXPECT_NEAR(pitchHz(decoded.channels[0], decoded.sampleRate, 100000, 140000), 1000, 2.0);
  EXPECT_NEAR(rms(decoded.channels[0], 9600, 140000), 0.354, 0.03) << "no gap in the take";
}

// The partial files outlive the stop: the take recorder deletes them once the take file is on disk.
TEST(Recorder, WritesThreeSecondSlicesBesideAnOpfsTakeAndKeepsThemAfterTheStop) {
  RecorderRig rig("rec-partial");
  const std::string path = "opfs://Documents/recordings/take-1770000000000.wav";
  ASSERT_TRUE(rig.start(path));
  EXPECT_TRUE(rig.recorder->closeTakeoverActive());
  rig.play(input({440}, {0.5f}, 7));
  const auto data = rig.host(path + ".partial");
  const auto index = rig.host(path + ".partial.json");
  auto sizes = rig.recorder->partialChunkSizes();
  ASSERT_EQ(sizes.size(), 2u);  // at 3 s and 6 s
  // The page going away asks for the slice in progress.
  rig.recorder->requestData();
  ASSERT_TRUE(rig.recorder->waitForWrites(10000));
  sizes = rig.recorder->partialChunkSizes();
  ASSERT_EQ(sizes.size(), 3u);
  const Json j = Json::parse(readText(index));
  EXPECT_EQ(j["mime"], "audio/webm;codecs=opus");
  ASSERT_EQ(j["chunkSizes"].size(), 3u);
  std::uint64_t sum = 0;
  for (const auto& s : j["chunkSizes"]) sum += s.get<std::uint64_t>();
  EXPECT_EQ(sum, std::filesystem::file_size(data));
  // The first two slices alone are a file of the first six seconds.
  const std::string bytes = readText(data);
  auto six = decoder::decodeAudio({reinterpret_cast<const std::uint8_t*>(bytes.data()), sizes[0] + sizes[1]}, 0);
  ASSERT_TRUE(six.ok());
  EXPECT_GE(static_cast<double>(six->frames()) / six->sampleRate, 6.0);
  EXPECT_LT(static_cast<double>(six->frames()) / six->sampleRate, 6.05);

  ASSERT_TRUE(rig.stop().has_value());
  EXPECT_TRUE(std::filesystem::exists(data));
  EXPECT_GE(Json::parse(readText(index))["chunkSizes"].size(), 3u);
}

TEST(Recorder, APathOutsideOpfsWritesNoPartialFilesAndLeavesTheCloseAlone) {
  RecorderRig rig("rec-plain");
  ASSERT_TRUE(rig.start("recordings/take-1.wav"));
  EXPECT_FALSE(rig.recorder->closeTakeoverActive());
  EXPECT_FALSE(rig.recorder->handleCloseRequest([] {}));
  rig.play(input({440}, {0.5f}, 3.5));
  EXPECT_TRUE(rig.recorder->partialChunkSizes().empty());
  EXPECT_FALSE(std::filesystem::exists(rig.root));
  ASSERT_TRUE(rig.stop().has_value());
}

TEST(Recorder, TheCloseRequestWritesTheSliceInProgressBeforeTheWindowGoes) {
  RecorderRig rig("rec-close");
  const std::string path = "opfs://Documents/recordings/take-1770000000001.wav";
  ASSERT_TRUE(rig.start(path));
  rig.play(input({440}, {0.5f}, 4));
  int destroyed = 0;
  ASSERT_TRUE(rig.recorder->handleCloseRequest([&] { ++destroyed; }));
  EXPECT_TRUE(rig.recorder->handleCloseRequest([&] { ++destroyed; }));  // a second request while handled
  EXPECT_EQ(destroyed, 0);
  // The hold-back timer is the second timer the recorder made.
  ASSERT_GE(rig.timers.size(), 2u);
  ASSERT_TRUE(rig.timers[1]->fire_);
  auto fire = rig.timers[1]->fire_;
  fire();
  EXPECT_EQ(destroyed, 1);
  const auto sizes = rig.recorder->partialChunkSizes();
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0] + sizes[1], std::filesystem::file_size(rig.host(path + ".partial")));
}

TEST(Recorder, AFullDiskKeepsTheWrittenSlicesAndTheWholeTakeInMemory) {
  const auto disk = diskIo();
  PartialFileIo full = disk;
  int writes = 0;
  full.writeAt = [&](const std::filesystem::path& p, std::uint64_t at, std::span<const std::uint8_t> b) -> Status {
    if (++writes >= 2) return fail("cannot write " + p.string() + ": No space left on device");
    return disk.writeAt(p, at, b);
  };
  RecorderRig rig("rec-full", full);
  const std::string path = "opfs://Documents/recordings/take-1770000000002.wav";
  ASSERT_TRUE(rig.start(path));
  rig.play(input({440}, {0.5f}, 9.5));
  EXPECT_EQ(rig.recorder->partialChunkSizes().size(), 1u);
  EXPECT_NE(rig.recorder->partialFailure().find("No space left"), std::string::npos);
  EXPECT_NE(rig.recorder->inputChainDiagnostics()["partialWriteFailure"].get<std::string>().find("No space"), std::string::npos);
  const std::string kept = readText(rig.host(path + ".partial"));
  EXPECT_EQ(kept.size(), rig.recorder->partialChunkSizes()[0]);
  auto first = decoder::decodeAudio({reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()}, 0);
  ASSERT_TRUE(first.ok());
  EXPECT_GE(static_cast<double>(first->frames()) / first->sampleRate, 3.0);
  EXPECT_LT(static_cast<double>(first->frames()) / first->sampleRate, 3.05);
  EXPECT_EQ(writes, 2);  // nothing written after the failure
  auto result = rig.stop();
  ASSERT_TRUE(result.has_value());
  EXPECT_NEAR(result->durationSec, 9.5, 0.03);
  bool warned = false;
  for (const auto& l : rig.log) warned |= l.find("stopped at") != std::string::npos;
  EXPECT_TRUE(warned);
}

// An output whose device holds 100 ms of the 120 ms it is late: a take through a microphone hears
// all of it, a take from the output's own monitor only the 20 ms queued before the device.
class DeviceWithAMonitor final : public audiograph::OutputDevice {
 public:
  Status open(double, int, int, Render) override { return {}; }
  Status start() override { return {}; }
  void stop() override {}
  void close() override {}
  std::string name() const override { return "speaker"; }
  int channels() const override { return 2; }
  double latencySec() const override { return 0.120; }
  double latencySecHeardBy(const audiograph::InputStream& input) const override {
    const auto* mic = dynamic_cast<const tq::recording::testing::FakeMicrophone*>(&input);
    return mic && mic->monitorsOutput() ? 0.020 : latencySec();
  }
};

TEST(Recorder, ATakeFromTheOutputsOwnMonitorIsToldOnlyTheLatencyItHears) {
  struct Case {
    bool monitor;
    double inputSec, presentationMs;
  } cases[] = {{false, 0.010, 122.6667}, {true, 0.0, 22.6667}};  // 128 frames of the graph's quantum besides
  for (const Case& c : cases) {
    RecorderRig rig(c.monitor ? "rec-monitor" : "rec-microphone");
    rig.makeContext = [] {
      return std::static_pointer_cast<audiograph::Context>(
          audiograph::RealtimeContext::create(std::make_unique<DeviceWithAMonitor>(), {48000, 2, 240}));
    };
    rig.mic->monitorsOutput = c.monitor;
    rig.mic->latencySec = c.inputSec;
    rig.player = {true, 0.0, 10.0, 1.0, 0};  // a backing from 10 s, its run starting at audio time 0
    ASSERT_TRUE(rig.start("recordings/m.wav"));
    const Json d = rig.recorder->timingDiagnostics();
    EXPECT_NEAR(d["playbackPresentationMs"].get<double>(), c.presentationMs, 1e-3) << c.monitor;
    EXPECT_NEAR(d["captureInputLatencyMs"].get<double>(), c.inputSec * 1000, 1e-9) << c.monitor;
    // The take's place on the backing: where the backing stood at its start, less what it hears.
    EXPECT_NEAR(d["take_takeOffsetSec"].get<double>(), 10 - c.presentationMs / 1000 - c.inputSec, 1e-6) << c.monitor;
    rig.stop();
  }
}

TEST(Recorder, AlignsATakeWithThePlayingBacking) {
  {
    RecorderRig rig("rec-align-stopped");
    ASSERT_TRUE(rig.start("recordings/a.wav"));
    auto r = rig.stop();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->takeOffsetSec, -1);
    EXPECT_NEAR(r->latencyMs, 128.0 / 48000 * 1000, 1e-9);
  }
  RecorderRig rig("rec-align-playing");
  rig.context().renderFrames(48000);  // the run started at 0; the take starts 1 s later
  const double base = 128.0 / 48000;
  rig.player = {true, 0.0, 10.0, 0.5, 0.040 - base};
  ASSERT_TRUE(rig.start("recordings/b.wav"));
  EXPECT_NEAR(rig.recorder->timingDiagnostics()["take_takeOffsetSec"].get<double>(), 10.48, 1e-9);
  auto r = rig.stop();
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->takeOffsetSec, 10.48, 1e-9);
  EXPECT_NEAR(r->latencyMs, 40, 1e-9);
}

TEST(Recorder, ClassifiesStartFailuresAndRefusesASecondTake) {
  struct Case {
    const char* error;
    const char* reason;
  } cases[] = {{"NotAllowedError: Permission denied", "denied"},
               {"NotFoundError: Requested device not found", "no-input"},
               {"AbortError: device busy", "engine"}};
  for (const auto& c : cases) {
    RecorderRig rig("rec-fail");
    rig.openError = c.error;
    EXPECT_FALSE(rig.start("recordings/t.wav"));
    EXPECT_EQ(rig.recorder->lastRecordFailure().reason, c.reason);
    EXPECT_FALSE(rig.recorder->busy());
    EXPECT_EQ(rig.releases, 1);  // the meter gets its capture back
  }
  {
    RecorderRig rig("rec-permission");
    std::vector<bool> answers;
    rig.recorder->requestMicPermission([&](bool ok) { answers.push_back(ok); });
    EXPECT_TRUE(rig.mic->stopped);
    rig.openError = "NotAllowedError: Permission denied";
    rig.recorder->requestMicPermission([&](bool ok) { answers.push_back(ok); });
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(rig.releases, 2);
  }
  RecorderRig rig("rec-busy");
  ASSERT_TRUE(rig.start("recordings/t.wav"));
  EXPECT_EQ(rig.recorder->lastRecordFailure().reason, "none");
  EXPECT_FALSE(rig.start("recordings/u.wav"));
  EXPECT_EQ(rig.recorder->lastRecordFailure().reason, "busy");
  EXPECT_TRUE(rig.recorder->isRecording());
  EXPECT_TRUE(rig.stop().has_value());
  EXPECT_FALSE(rig.stop().has_value());
}

TEST(Recorder, SendsLevelFramesAndEndsATakeWhoseInputWentAway) {
  RecorderRig rig("rec-level");
  rig.mic->channels = 2;
  ASSERT_TRUE(rig.start("recordings/t.wav"));
  rig.play(input({440, 0}, {0.5f, 0.0f}, 0.5));
  rig.recorder->poll();
  ASSERT_FALSE(rig.levels.empty());
  EXPECT_NEAR(rig.levels.back()["peak"].get<double>(), 0.5, 0.01);
  EXPECT_NEAR(rig.levels.back()["rms"].get<double>(), 0.354, 0.02);
  rig.mic->gone = true;
  rig.recorder->poll();
  EXPECT_FALSE(rig.recorder->isRecording());
  EXPECT_TRUE(rig.mic->stopped);
  auto r = rig.stop();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->interrupted);
  EXPECT_NEAR(r->durationSec, 0.5, 0.03);
}
