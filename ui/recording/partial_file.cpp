/*
 * Keeps a take on disk slice by slice. append writes each slice behind the last one in the data
 * file and then replaces a JSON index of the slice sizes, both through the io functions it was
 * given; diskIo supplies those that reach the disk. The first failure is kept and refuses later
 * appends, so the files stop growing at that point.
 */
#include "recording/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/js_json.h"

namespace tq::recording {

namespace {

std::filesystem::path withSuffix(const std::filesystem::path& p, const char* suffix) {
  return std::filesystem::path(p.string() + suffix);
}

Status ensureFolder(const std::filesystem::path& file) {
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot create " + file.parent_path().string() + ": " + ec.message());
  return {};
}

Status writeAtOnDisk(const std::filesystem::path& path, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (auto st = ensureFolder(path); !st) return st;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so a full disk is reported in its place.
      const std::string reason = std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      return fail("cannot write " + path.string() + ": " + reason);
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before success is reported, because append lists the slice in the index right after.
  const bool synced = ::fdatasync(fd) == 0;
  const std::string reason = synced ? "" : std::strerror(errno);
  if (::close(fd) != 0 || !synced) return fail("cannot write " + path.string() + ": " + reason);
  return {};
}

Status replaceOnDisk(const std::filesystem::path& path, const std::string& text) {
  if (auto st = ensureFolder(path); !st) return st;
  const auto temp = withSuffix(path, ".tmp");
  std::error_code ec;
  // writeAtOnDisk does not truncate, so a longer temp file left from before would keep its old end
  // behind the new text.
  std::filesystem::remove(temp, ec);
  if (auto st = writeAtOnDisk(temp, 0, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); !st) {
    std::filesystem::remove(temp, ec);
    return st;
  }
  // The rename swaps the file in one step within the same folder, so a reader finds the old text
  // or the new one, not half of either.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return fail("cannot replace " + path.string() + ": " + ec.message());
  }
  return {};
}

}  // namespace

PartialFileIo diskIo() { return {writeAtOnDisk, replaceOnDisk}; }

PartialFile::PartialFile(std::filesystem::path takePath, std::string mime, PartialFileIo io)
    : takePath_(std::move(takePath)), mime_(std::move(mime)), io_(std::move(io)) {}

std::filesystem::path PartialFile::dataPath() const { return withSuffix(takePath_, kPartialSuffix); }
std::filesystem::path PartialFile::indexPath() const { return withSuffix(takePath_, kPartialIndexSuffix); }

Status PartialFile::append(std::span<const std::uint8_t> slice) {
  if (failed()) return fail(failure_);
  if (slice.empty()) return {};
  if (auto st = io_.writeAt(dataPath(), total_, slice); !st) {
    failure_ = st.reason();
    return st;
  }
  // Counted only after the write succeeded: slices of 4000 and 1000 bytes go to offsets 0 and 4000
  // and are listed as 4000, 1000.
  sizes_.push_back(slice.size());
  total_ += slice.size();
  Json index{{"mime", mime_}, {"chunkSizes", sizes_}};
  if (auto st = io_.replace(indexPath(), toJsJson(index)); !st) {
    // The data holds the slice the index does not list; recovery cuts at the listed boundaries (and
    // at the file's end), so both stay readable.
    failure_ = st.reason();
    return st;
  }
  return {};
}

void removePartialFiles(const std::filesystem::path& takePath) {
  std::error_code ec;
  std::filesystem::remove(withSuffix(takePath, kPartialSuffix), ec);
  std::filesystem::remove(withSuffix(takePath, kPartialIndexSuffix), ec);
}

}  // namespace tq::recording
