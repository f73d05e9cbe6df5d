// tarvello-stems MODEL INPUT.wav OUTDIR [--frames N] [--threads N] [--four-stems]
// tarvello-stems --write-model PATH
// Splits a 16-bit 44.1 kHz WAV into OUTDIR/{drums,bass,other,vocals}.wav. Progress goes to standard
// output as "TQ_PROGRESS <done> <total>" and the end as "TQ_DONE <sources> <durationSec>"; a failure
// is one "TQ_ERR <code>" line on standard error and a non-zero exit code.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "separation/separation.h"

namespace {

using namespace tq::separation;

enum Exit { kOk = 0, kUsage = 2, kModel = 3, kInput = 4, kMemory = 5, kWrite = 6 };

int failWith(const std::string& code, int exitCode) {
  std::fprintf(stderr, "TQ_ERR %s\n", code.c_str());
  std::fflush(stderr);
  return exitCode;
}

bool readCount(std::string_view text, int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out > 0;
}

int run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "--write-model") {
    auto written = writeModel(std::filesystem::path(std::string(args[1])), Params{});
    return written ? kOk : failWith(written.reason(), kWrite);
  }
  std::vector<std::string_view> positional;
  int frames = 168, threads = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--frames" || args[i] == "--threads") {
      if (i + 1 >= args.size() || !readCount(args[i + 1], args[i] == "--frames" ? frames : threads))
        return failWith("bad_args", kUsage);
      ++i;
    } else if (args[i] == "--four-stems") {
    } else if (args[i].starts_with("--")) {
      return failWith("bad_args", kUsage);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) return failWith("bad_args", kUsage);

  auto params = loadModel(std::string(positional[0]));
  if (!params) return failWith(params.reason(), kModel);
  auto input = readWav(std::string(positional[1]));
  if (!input) return failWith(input.reason(), kInput);
  if (input->frames() < static_cast<std::size_t>(input->sampleRate / 2)) return failWith("too_short", kInput);
  std::filesystem::path outDir{std::string(positional[2])};

  std::mutex outputMutex;
  SeparateOptions options;
  options.blockFrames = blockFramesFor(frames, *params, input->sampleRate);
  options.threads = std::min(threads, 64);
  options.onBlock = [&](int done, int total) {
    std::lock_guard lock(outputMutex);
    std::printf("TQ_PROGRESS %d %d\n", done, total);
    std::fflush(stdout);
  };
  std::printf("TQ_PROGRESS 0 1\n");
  std::fflush(stdout);
  auto stems = separate(*input, *params, options);

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  for (std::size_t s = 0; s < stems.size(); ++s) {
    auto written = writeWav(outDir / (std::string(kStemNames[s]) + ".wav"), stems[s]);
    if (!written) return failWith(written.reason(), kWrite);
  }
  double durationSec = static_cast<double>(input->frames()) / input->sampleRate;
  char duration[32];
  auto [end, e] = std::to_chars(duration, duration + sizeof duration, durationSec);
  std::printf("TQ_DONE %zu %.*s\n", stems.size(), static_cast<int>(end - duration), duration);
  std::fflush(stdout);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return failWith("out_of_memory", kMemory);
  }
}
