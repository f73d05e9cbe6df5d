#include "audio/render_files.h"

#include <random>

namespace fs = std::filesystem;

namespace tq::audio {

const std::string& RenderFiles::runId() {
  static const std::string id = [] {
    std::random_device random;
    std::uniform_int_distribution<int> hex(0, 15);
    std::string s;
    for (int i = 0; i < 12; ++i) s += "0123456789abcdef"[hex(random)];
    return s;
  }();
  return id;
}

RenderFiles::~RenderFiles() {
  std::error_code ec;
  for (const auto& p : made_) {
    fs::remove(p, ec);
    fs::remove(p.string() + ".part", ec);  // a render still writing when the run ended
  }
}

Result<RenderFiles::File> RenderFiles::create(const std::string& ext) {
  std::lock_guard lock(mutex_);
  const std::string uri = std::string(kRenderFolder) + runId() + "-" + std::to_string(++next_) + "." + ext;
  auto path = resolve_ ? resolve_(uri) : Result<fs::path>(tq::fail("OPFS unavailable"));
  if (!path.ok()) return tq::fail(path.reason());
  if (!swept_) {
    swept_ = true;
    sweepEarlierRuns(path->parent_path());
  }
  made_.push_back(*path);
  return File{uri, *path};
}

void RenderFiles::sweepEarlierRuns(const fs::path& folder) {
  std::error_code ec;
  const std::string mine = runId() + "-";
  std::vector<fs::path> old;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(mine, 0) != 0) old.push_back(it->path());
  for (const auto& p : old) fs::remove_all(p, ec);
}

}  // namespace tq::audio
