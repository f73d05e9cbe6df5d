#pragma once
// A recorder beside a rendered offline graph with a generated input: a fake microphone of any channel
// count whose ring the rig fills before each render, a fake clock, timers the test fires by hand,
// and the partial files in a temporary folder.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <filesystem>
#include <unistd.h>

#include "audio/engine.h"
#include "audiograph/context.h"
#include "decoder/decoder.h"
#include "recording/recorder.h"
#include "webview/object_urls.h"
#include "test_support/fake_clock.h"

namespace tq::recording::testing {

struct Mic {
  int channels = 1;
  std::shared_ptr<audiograph::SampleRing> ring;
  bool stopped = false;
  bool gone = false;
  double latencySec = 0;
  bool monitorsOutput = false;  // a monitor of the output the engine plays to, as a loopback is
};

class FakeMicrophone final : public audiograph::InputStream {
 public:
  explicit FakeMicrophone(std::shared_ptr<Mic> mic) : mic_(std::move(mic)) {}
  std::shared_ptr<audiograph::SampleRing> ring() const override { return mic_->ring; }
  std::string name() const override { return "Test input"; }
  int channels() const override { return mic_->channels; }
  double latencySec() const override { return mic_->latencySec; }
  void stop() override { mic_->stopped = true; }
  bool ended() const override { return mic_->gone; }
  bool monitorsOutput() const { return mic_->monitorsOutput; }

 private:
  std::shared_ptr<Mic> mic_;
};

class ManualTimer final : public audio::TunerTimer {
 public:
  void start(int, bool, std::function<void()> fire) override { fire_ = std::move(fire); }
  void stop() override { fire_ = nullptr; }
  std::function<void()> fire_;
};

struct RecorderRig {
  static constexpr double kRate = 48000;
  test_support::FakeClock clock;
  bool keepRoot;
  std::filesystem::path root;
  std::shared_ptr<Mic> mic = std::make_shared<Mic>();
  std::string openError;  // a failing getUserMedia answers this
  int chosen = -1;
  std::function<int()> channelSource;  // reads the chosen channel instead of `chosen` when set
  PlayerSnapshot player;
  std::vector<std::string> log;
  std::vector<Json> levels;
  int claims = 0, releases = 0;
  std::unique_ptr<audio::TarvelloAudio> engine;
  std::unique_ptr<Recorder> recorder;
  std::vector<audio::Subscription> subs;
  std::vector<ManualTimer*> timers;
  std::function<DecodedTake(const std::vector<std::uint8_t>&)> decode;  // the program's decoder when empty
  // The engine's context when set before its first use; an offline one of `seconds` otherwise.
  std::function<std::shared_ptr<audiograph::Context>()> makeContext;
  // What the recorder hands back to the main thread (this test's), run by `runMainUntil`.
  std::mutex mainMutex;
  std::condition_variable mainWake;
  std::deque<std::function<void()>> mainQueue;

  explicit RecorderRig(const std::string& name, PartialFileIo io = diskIo(), double seconds = 60)
      : RecorderRig(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid())), std::move(io),
                    seconds) {
    keepRoot = false;
    std::filesystem::remove_all(root);
  }
  // Files under `folder`, which stays after the rig.
  RecorderRig(std::filesystem::path folder, PartialFileIo io, double seconds) : keepRoot(true), root(std::move(folder)) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    engine = std::make_unique<audio::TarvelloAudio>(
        [this, frames] {
          if (makeContext) return makeContext();
          return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, frames, kRate));
        },
        clock);
    engine->setLogSink([this](audio::LogLevel, const std::string& l) { log.push_back(l); });
    subs.push_back(engine->addListener("onRecordLevel", [this](const Json& j) { levels.push_back(j); }));
    RecorderPlatform p;
    p.openMicrophone = [this](audio::MicrophoneDone done) {
      if (!openError.empty()) return done(fail(openError));
      mic->ring = std::make_shared<audiograph::SampleRing>(mic->channels, 48000);
      mic->stopped = false;
      done(audio::MicrophoneStream(std::make_unique<FakeMicrophone>(mic)));
    };
    p.claimMicrophone = [this] { ++claims; };
    p.releaseMicrophone = [this] { ++releases; };
    p.hostPath = [this](const std::string& path) -> std::optional<std::filesystem::path> {
      const std::string prefix = "opfs://";
      if (path.rfind(prefix, 0) != 0) return std::nullopt;
      return root / path.substr(prefix.size());
    };
    p.inputChannel = [this] { return channelSource ? channelSource() : chosen; };
    p.player = [this] { return player; };
    p.permission = [] { return std::string("granted"); };
    p.makeTimer = [this] {
      auto t = std::make_unique<ManualTimer>();
      timers.push_back(t.get());
      return t;
    };
    p.io = std::move(io);
    p.decode = [this](const std::vector<std::uint8_t>& bytes) {
      if (decode) return decode(bytes);
      auto d = decoder::decodeAudio(bytes, 0);
      return d.ok() ? DecodedTake{static_cast<double>(d->sampleRate), std::move(d->channels)} : DecodedTake{};
    };
    p.toMain = [this](std::function<void()> task) {
      {
        std::lock_guard lock(mainMutex);
        mainQueue.push_back(std::move(task));
      }
      mainWake.notify_all();
    };
    recorder = std::make_unique<Recorder>(*engine, std::move(p), clock);
  }
  ~RecorderRig() {
    recorder.reset();
    if (!keepRoot) std::filesystem::remove_all(root);
  }
  audiograph::OfflineContext& context() { return static_cast<audiograph::OfflineContext&>(*engine->ensureAudioContext()); }

  bool start(const std::string& path) {
    std::optional<bool> answer;
    recorder->startRecording(path, [&](bool ok) { answer = ok; });
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(false);
  }
  // Plays interleaved input through the microphone, rendering the graph as it goes (unless the
  // output stands still) and moving the clock with it (unless the input runs ahead of real time),
  // then waits for the worker to have encoded and written all of it.
  void play(const std::vector<float>& interleaved, bool render = true, bool inRealTime = true) {
    const auto ch = static_cast<std::size_t>(mic->channels);
    const std::size_t frames = interleaved.size() / ch;
    constexpr std::size_t kBlock = 1024;
    std::int64_t movedMs = 0;
    for (std::size_t at = 0; at < frames; at += kBlock) {
      const std::size_t n = std::min(kBlock, frames - at);
      if (inRealTime) {
        const auto dueMs = static_cast<std::int64_t>(std::ceil(static_cast<double>(at + n) / kRate * 1000));
        clock.advance(dueMs - movedMs);
        movedMs = dueMs;
      }
      // The input's ring holds a second: let the worker empty it when it is full.
      for (std::size_t put = 0, idle = 0; put < n;) {
        const std::size_t wrote = mic->ring->write(interleaved.data() + (at + put) * ch, n - put);
        put += wrote;
        if (put < n) {
          idle = wrote ? 0 : idle + 1;
          ASSERT_TRUE(recorder->isRecording() && idle < 1000) << "nobody reads the input";
          ASSERT_TRUE(recorder->waitForWrites(10000));
        }
      }
      if (render) context().renderFrames(n);
    }
    ASSERT_TRUE(recorder->waitForWrites(10000));
  }
  std::filesystem::path host(const std::string& opfsPath) const { return root / opfsPath.substr(7); }

  // Runs what the recorder handed to the main thread until `done` holds (a bound, not a measure).
  bool runMainUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mainMutex);
      if (!mainWake.wait_for(lock, std::chrono::seconds(30), [&] { return !mainQueue.empty(); })) return false;
      auto task = std::move(mainQueue.front());
      mainQueue.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  // Stops the take and waits for its answer on this thread.
  std::optional<RecordingResult> stop() {
    std::optional<std::optional<RecordingResult>> answer;
    recorder->stopRecording([&](std::optional<RecordingResult> r) { answer = std::move(r); });
    EXPECT_TRUE(runMainUntil([&] { return answer.has_value(); })) << "the stop never answered";
    return answer.value_or(std::nullopt);
  }
};

// The bytes behind a result's object URL, decoded at their own rate.
inline decoder::DecodedAudio decodeResult(const RecordingResult& r) {
  auto blob = webview::resolveObjectUrl(QString::fromStdString(r.filePath));
  EXPECT_TRUE(blob.has_value());
  if (!blob) return {};
  auto decoded = decoder::decodeAudio(
      {reinterpret_cast<const std::uint8_t*>(blob->bytes.constData()), static_cast<std::size_t>(blob->bytes.size())}, 0);
  EXPECT_TRUE(decoded.ok());
  return decoded.ok() ? std::move(*decoded) : decoder::DecodedAudio{};
}

}  // namespace tq::recording::testing
