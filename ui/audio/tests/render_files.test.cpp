// The render files' names and their cleanup: what an ended run left goes with this run's first
// file, a run that still holds its lock keeps its files, and what this run named goes with the engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "audio/loader.h"
#include "audio/render_files.h"
#include "fixtures.h"

using namespace tq;
using namespace tq::audio;
using namespace tq::audio::testing;
namespace fs = std::filesystem;

namespace {

RenderFiles::Resolve under(const fs::path& root) {
  return [root](const std::string& uri) -> Result<fs::path> {
    auto parts = opfsPathParts(uri);
    if (!parts.ok()) return tq::fail(parts.reason());
    fs::path p = root;
    for (const auto& s : *parts) p /= s;
    return p;
  };
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(RenderFiles, NamesFilesOfThisRunInTheCachesFolderAndSweepsEarlierRunsOnce) {
  TempDir dir("render-files");
  const fs::path folder = dir.path() / "Caches" / "renders";
  touch(folder / "0123456789ab-1.wav");       // an earlier run's render
  touch(folder / "0123456789ab-2.mp3.part");  // and one it never finished
  touch(dir.path() / "Caches" / "other.wav");  // not a render: left alone
  touch(folder / "aaaaaaaaaaaa-1.wav");        // a run of another process, still going
  const int live = ::open((folder / "aaaaaaaaaaaa.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);
  auto files = std::make_unique<RenderFiles>(under(dir.path()));
  auto a = files->create("wav");
  ASSERT_TRUE(a.ok()) << a.reason();
  EXPECT_EQ(a->uri, std::string(kRenderFolder) + RenderFiles::runId() + "-1.wav");
  EXPECT_EQ(a->path, folder / (RenderFiles::runId() + "-1.wav"));
  EXPECT_FALSE(fs::exists(folder / "0123456789ab-1.wav"));
  EXPECT_FALSE(fs::exists(folder / "0123456789ab-2.mp3.part"));
  EXPECT_TRUE(fs::exists(dir.path() / "Caches" / "other.wav"));
  EXPECT_TRUE(fs::exists(folder / "aaaaaaaaaaaa-1.wav"));
  EXPECT_TRUE(fs::exists(folder / (RenderFiles::runId() + ".lock")));
  ::close(live);
  touch(a->path);
  touch(folder / "0123456789ab-3.wav");  // appeared later: not this run's first file any more
  auto b = files->create("mp3");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->path.filename(), RenderFiles::runId() + "-2.mp3");
  EXPECT_TRUE(fs::exists(a->path));
  EXPECT_TRUE(fs::exists(folder / "0123456789ab-3.wav"));
  touch(b->path.string() + ".part");  // still being written when the run ends
  files.reset();
  EXPECT_FALSE(fs::exists(a->path));
  EXPECT_FALSE(fs::exists(b->path.string() + ".part"));
  EXPECT_TRUE(fs::exists(folder / "0123456789ab-3.wav"));
  EXPECT_FALSE(fs::exists(folder / (RenderFiles::runId() + ".lock")));
  EXPECT_EQ(RenderFiles::runId().size(), 12u);
  RenderFiles next(under(dir.path()));  // a later run: the other process has ended meanwhile
  ASSERT_TRUE(next.create("wav").ok());
  EXPECT_FALSE(fs::exists(folder / "aaaaaaaaaaaa-1.wav"));
  EXPECT_FALSE(fs::exists(folder / "0123456789ab-3.wav"));
}

TEST(RenderFiles, AnswersTheResolversReasonWithoutAPrivateFileSystem) {
  RenderFiles none({});
  EXPECT_EQ(none.create("wav").reason(), "OPFS unavailable");
  RenderFiles refused([](const std::string&) -> Result<fs::path> { return tq::fail("no room"); });
  EXPECT_EQ(refused.create("wav").reason(), "no room");
}

}  // namespace
