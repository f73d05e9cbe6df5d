// Records a take from the default input through the recorder, in real time, as the program does:
// the live context on the default output (the null device without a sound card), the tap, the
// worker, the partial files beside <out>.wav while it records. Prints the level frames now and then
// and the take's result, and writes the take to <out> (default take.webm). With the desk, the input
// is the monitor of the sink its tones play into.
//   bench_record_input [SECONDS] [OUT]
#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/engine.h"
#include "audiograph/device.h"
#include "recording/recorder.h"
#include "webview/object_urls.h"

using namespace tq;

namespace {

class PolledTimer final : public audio::TunerTimer {
 public:
  void start(int, bool, std::function<void()> fire) override { fire_ = std::move(fire); }
  void stop() override { fire_ = nullptr; }
  std::function<void()> fire_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  const std::filesystem::path out = argc > 2 ? argv[2] : "take.webm";
  audio::TarvelloAudio engine(
      [] { return std::static_pointer_cast<audiograph::Context>(audiograph::RealtimeContext::createOnDefaultOutput({})); },
      processClock());
  engine.setLogSink([](audio::LogLevel, const std::string& line) { std::printf("%s\n", line.c_str()); });
  std::vector<PolledTimer*> timers;
  recording::RecorderPlatform p;
  p.openMicrophone = [&engine](audio::MicrophoneDone done) {
    done(audiograph::openInputStream("", engine.ensureAudioContext()->sampleRate(), 2));
  };
  p.hostPath = [&out](const std::string&) { return std::optional<std::filesystem::path>(std::filesystem::path(out).replace_extension(".wav")); };
  p.makeTimer = [&timers] {
    auto t = std::make_unique<PolledTimer>();
    timers.push_back(t.get());
    return t;
  };
  recording::Recorder recorder(engine, std::move(p), processClock());
  double peak = 0;
  auto level = engine.addListener("onRecordLevel", [&peak](const Json& j) { peak = std::max(peak, j["peak"].get<double>()); });
  bool started = false;
  recorder.startRecording("opfs://Documents/recordings/take.wav", [&started](bool ok) { started = ok; });
  if (!started) {
    std::fprintf(stderr, "could not start: %s\n", recorder.lastRecordFailure().toJson().dump().c_str());
    return 1;
  }
  const auto begin = std::chrono::steady_clock::now();
  int tick = 0;
  while (std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    recorder.poll();
    engine.pump();
    if (++tick % 60 == 0) {
      std::printf("level peak %.3f, slices on disk %zu\n", peak, recorder.partialChunkSizes().size());
      peak = 0;
    }
  }
  // The take comes back on this thread's event loop once the stop's own thread has decoded it.
  std::optional<recording::RecordingResult> result;
  bool answered = false;
  recorder.stopRecording([&](std::optional<recording::RecordingResult> r) {
    result = std::move(r);
    answered = true;
  });
  while (!answered) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (!result) return 1;
  std::printf("result %s\n", result->toJson().dump().c_str());
  auto blob = webview::resolveObjectUrl(QString::fromStdString(result->filePath));
  QFile file(QString::fromStdString(out.string()));
  if (!blob || !file.open(QIODevice::WriteOnly) || file.write(blob->bytes) != blob->bytes.size()) return 1;
  std::printf("wrote %s (%lld B)\n", out.c_str(), static_cast<long long>(blob->bytes.size()));
  return 0;
}
