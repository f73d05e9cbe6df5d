// tarvello-stems MODEL INPUT.wav OUTDIR [--frames N] [--threads N] [--four-stems]
// tarvello-stems --write-model PATH [NETWORK]
// Splits a 16-bit 44.1 kHz WAV into OUTDIR/{drums,bass,other,vocals}.wav. Progress goes to standard
// output as "TQ_PROGRESS <done> <total>" and the end as "TQ_DONE <sources> <durationSec>"; a failure
// is one "TQ_ERR <code>" line on standard error and a non-zero exit code; an argument it refuses is
// answered "bad_args" (the command line) or "bad_input" (a path), after a line saying why.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/beneath.h"
#include "separation/separation.h"

namespace {

using namespace tq::separation;
using tq::makeFoldersBeneath;
using tq::openBeneath;
using tq::OpenedFd;

enum Exit { kOk = 0, kUsage = 2, kModel = 3, kInput = 4, kMemory = 5, kWrite = 6 };

int failWith(const std::string& code, int exitCode) {
  std::fprintf(stderr, "TQ_ERR %s\n", code.c_str());
  std::fflush(stderr);
  return exitCode;
}

// The reason goes on a line of its own: the host keeps only the code of the "TQ_ERR" line.
int refuse(const std::string& reason, const char* code, int exitCode) {
  std::fprintf(stderr, "tarvello-stems: %s\n", reason.c_str());
  return failWith(code, exitCode);
}

// Paths are taken only beneath the work folder, the program's working folder, and through no link.
bool refusedPath(int error) { return error == EXDEV || error == ELOOP; }

int refusePath(const char* what, std::string_view path, int error) {
  const std::string why = error == ELOOP ? " leads through a link" : " is not a relative path beneath the work folder";
  return refuse("the " + std::string(what) + " \"" + std::string(path) + "\"" + why, "bad_input", kInput);
}

// The four stem files, opened empty in the output folder before the work; those this run opened
// are removed again unless every stem was written.
struct StemFiles {
  int folder = -1;
  std::array<int, 4> files{-1, -1, -1, -1};
  std::array<bool, 4> opened{};
  bool written = false;
  StemFiles() = default;
  StemFiles(const StemFiles&) = delete;
  StemFiles& operator=(const StemFiles&) = delete;
  ~StemFiles() {
    for (std::size_t s = 0; s < files.size(); ++s) {
      if (files[s] >= 0) ::close(files[s]);
      if (opened[s] && !written) ::unlinkat(folder, (std::string(kStemNames[s]) + ".wav").c_str(), 0);
    }
    if (folder >= 0) ::close(folder);
  }
};

// Null with `folderError` set when the folder itself could not be had.
std::unique_ptr<StemFiles> openStemFiles(std::string_view outDir, int& folderError) {
  auto out = std::make_unique<StemFiles>();
  OpenedFd folder = makeFoldersBeneath(AT_FDCWD, outDir);
  folderError = folder.error;
  if (!folder) return nullptr;
  out->folder = folder.fd;
  for (std::size_t s = 0; s < out->files.size(); ++s) {
    const std::string name = std::string(kStemNames[s]) + ".wav";
    out->files[s] = ::openat(out->folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out->files[s] < 0) return nullptr;
    out->opened[s] = true;
  }
  return out;
}

bool readCount(std::string_view text, int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && out > 0;
}

int run(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "--write-model") {
    std::vector<std::uint8_t> network;
    if (args.size() == 3) {  // the build's own weights file
      const int fd = ::open(std::string(args[2]).c_str(), O_RDONLY | O_CLOEXEC);
      auto bytes = fd >= 0 ? readRegularFile(fd) : std::nullopt;
      if (fd >= 0) ::close(fd);
      if (!bytes) return failWith("model_load", kModel);
      network = std::move(*bytes);
    }
    auto written = writeModel(std::filesystem::path(std::string(args[1])), Params{}, network);
    return written ? kOk : failWith(written.reason(), written.reason() == "model_load" ? kModel : kWrite);
  }
  std::vector<std::string_view> positional;
  int frames = 168, threads = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--frames" || args[i] == "--threads") {
      if (i + 1 >= args.size() || !readCount(args[i + 1], args[i] == "--frames" ? frames : threads))
        return refuse(std::string(args[i]) + " takes a whole number above 0", "bad_args", kUsage);
      ++i;
    } else if (args[i] == "--four-stems") {
    } else if (args[i].starts_with("--")) {
      return refuse("unknown option " + std::string(args[i]), "bad_args", kUsage);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3)
    return refuse("takes MODEL INPUT.wav OUTDIR, got " + std::to_string(positional.size()) + " paths", "bad_args", kUsage);

  // Every file is reached beneath the working folder, the stems work folder, without links.
  OpenedFd modelFile = openBeneath(AT_FDCWD, positional[0], O_RDONLY);
  if (!modelFile && refusedPath(modelFile.error)) return refusePath("model path", positional[0], modelFile.error);
  if (!modelFile) return failWith("model_load", kModel);
  auto params = loadModelFrom(modelFile.fd);
  ::close(modelFile.fd);
  if (!params) return failWith(params.reason(), kModel);
  OpenedFd inputFile = openBeneath(AT_FDCWD, positional[1], O_RDONLY);
  if (!inputFile && refusedPath(inputFile.error)) return refusePath("input path", positional[1], inputFile.error);
  if (!inputFile) return failWith("bad_input", kInput);
  auto input = readWavFrom(inputFile.fd);
  ::close(inputFile.fd);
  if (!input) return failWith(input.reason(), kInput);
  if (input->frames() < static_cast<std::size_t>(input->sampleRate / 2)) return failWith("too_short", kInput);
  // The stems' files are opened before the work, so a place they cannot go is reported at once.
  int folderError = 0;
  auto outputs = openStemFiles(positional[2], folderError);
  if (!outputs && refusedPath(folderError)) return refusePath("output folder", positional[2], folderError);
  if (!outputs) return failWith("write_failed", kWrite);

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
  assignResidual(*input, stems);

  for (std::size_t s = 0; s < stems.size(); ++s) {
    auto written = writeWavTo(outputs->files[s], stems[s]);
    if (!written || ::close(std::exchange(outputs->files[s], -1)) != 0) return failWith("write_failed", kWrite);
  }
  outputs->written = true;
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
