#pragma once
// The crash-safe files beside a take while it records: "<path>.partial" holds the encoder's slices one
// after another, byte for byte (slice k starts at the sum of the sizes before it), and
// "<path>.partial.json" is {"mime", "chunkSizes"}, replaced whole after each slice. Every prefix that
// ends on a listed slice boundary is a decodable file, which is what recovery relies on.
//
// A write that fails stops the appending: the files keep every slice written before it and the
// index still matches the data, where writing on past a hole would leave an index that no longer
// describes the bytes. The failure is kept for the recorder to report.
//
// One thread appends (the recorder's worker); blocking file calls.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace tq::recording {

inline constexpr const char* kPartialSuffix = ".partial";
inline constexpr const char* kPartialIndexSuffix = ".partial.json";

// What the writer needs of the disk; tests fail it to stand for a full disk.
struct PartialFileIo {
  // Writes at `offset` keeping what the file holds (made when missing), flushed to the disk.
  std::function<Status(const std::filesystem::path&, std::uint64_t offset, std::span<const std::uint8_t>)> writeAt;
  // Replaces the file whole (a reader never sees half of it).
  std::function<Status(const std::filesystem::path&, const std::string& text)> replace;
};
PartialFileIo diskIo();

class PartialFile {
 public:
  // `takePath` is the host path of the take's start path; the two files lie beside it.
  PartialFile(std::filesystem::path takePath, std::string mime, PartialFileIo io = diskIo());

  // Appends one slice and rewrites the index. After a failure every append fails at once.
  Status append(std::span<const std::uint8_t> slice);

  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }
  std::uint64_t byteTotal() const { return total_; }
  const std::vector<std::uint64_t>& chunkSizes() const { return sizes_; }
  std::filesystem::path dataPath() const;
  std::filesystem::path indexPath() const;

 private:
  std::filesystem::path takePath_;
  std::string mime_;
  PartialFileIo io_;
  std::uint64_t total_ = 0;
  std::vector<std::uint64_t> sizes_;
  std::string failure_;
};

// Deletes both files; missing ones are no error.
void removePartialFiles(const std::filesystem::path& takePath);

}  // namespace tq::recording
