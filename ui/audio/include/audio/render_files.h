#pragma once
// Where offline renders leave their files: "opfs://Caches/renders/<run>-<n>.<ext>" in the private
// file system, answered to the caller in place of the bytes. A file lives until its caller deletes
// it (once it has stored its own copy) or until the run ends: the files still there go with the
// engine, and the first file a run makes removes whatever runs that ended left in the folder (a
// crash, a kill). `<run>` is this process's own random prefix; a run holds "<run>.lock" there for
// as long as it lives, so another process that renders at the same time keeps its files. Any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::audio {

inline constexpr const char* kRenderFolder = "opfs://Caches/renders/";

class RenderFiles {
 public:
  // The file on disk of an "opfs://" path.
  using Resolve = std::function<Result<std::filesystem::path>(const std::string& opfsPath)>;
  explicit RenderFiles(Resolve resolve) : resolve_(std::move(resolve)) {}
  ~RenderFiles();  // removes the files it named that are still there
  RenderFiles(const RenderFiles&) = delete;
  RenderFiles& operator=(const RenderFiles&) = delete;

  struct File {
    std::string uri;              // "opfs://Caches/renders/..."
    std::filesystem::path path;  // where it lies on disk
  };
  // A new name for a file of extension `ext` ("wav", "mp3"); nothing is written yet.
  Result<File> create(const std::string& ext);
  // This process's prefix of the names.
  static const std::string& runId();

 private:
  void sweepEndedRuns(const std::filesystem::path& folder);
  Resolve resolve_;
  int lock_ = -1;  // "<run>.lock", held while this run lives
  std::filesystem::path lockPath_;
  std::mutex mutex_;
  bool swept_ = false;
  std::uint64_t next_ = 0;
  std::vector<std::filesystem::path> made_;
};

}  // namespace tq::audio
