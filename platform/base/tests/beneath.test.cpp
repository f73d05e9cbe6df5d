/*
 * Checks that opening, making and removing paths below a folder never passes through a symbolic
 * link or leaves that folder. Each test works on a real tree on disk and looks at both the error
 * code and what is left outside afterwards.
 */
#include "base/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace tq {
namespace {

namespace fs = std::filesystem;

// Builds a fresh tree for each test: work is the folder to stay beneath, outside holds what must
// survive, and links lead from the first to the second. work_ stays open for the whole test and is
// closed before the tree is removed.
class Beneath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's tree.
    root_ = fs::path(::testing::TempDir()) / ("beneath-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work/jobs/j1");
    fs::create_directories(root_ / "outside/j9");
    std::ofstream(root_ / "work/jobs/j1/in.wav") << "inside";
    std::ofstream(root_ / "outside/secret") << "keep";
    fs::create_directory_symlink(root_ / "outside", root_ / "work/linked");
    fs::create_symlink(root_ / "outside/secret", root_ / "work/jobs/j1/secret.wav");
    fs::create_symlink("in.wav", root_ / "work/jobs/j1/near.wav");  // a link that stays inside
    work_ = ::open((root_ / "work").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(work_, 0);
  }
  void TearDown() override {
    ::close(work_);
    fs::remove_all(root_);
  }
  static std::string contents(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  int work_ = -1;
};

TEST_F(Beneath, OpensPlainPathsAndRefusesLinksAndWaysOutByEitherRoute) {
  struct Case {
    const char* rel;
    int error;  // 0: opens
  };
  // A link gives ELOOP even when its target lies inside, as near.wav shows. EXDEV is for the form
  // of the path: absolute, with a .. step or with an empty segment.
  const Case cases[] = {
      {"jobs/j1/in.wav", 0},   {"jobs/j1/secret.wav", ELOOP}, {"jobs/j1/near.wav", ELOOP},
      {"linked/secret", ELOOP}, {"jobs/../linked", EXDEV},      {"/etc/passwd", EXDEV},
      {"jobs//j1", EXDEV},      {"jobs/j1/missing", ENOENT},    {"jobs/j1/in.wav/x", ENOTDIR},
  };
  // Both functions must agree on the error code, not merely on failing.
  for (auto open : {&openBeneath, &openBeneathBySegments}) {
    for (const auto& c : cases) {
      OpenedFd opened = open(work_, c.rel, O_RDONLY, 0);
      EXPECT_EQ(opened.error, c.error) << c.rel;
      EXPECT_EQ(static_cast<bool>(opened), c.error == 0) << c.rel;
      if (opened) ::close(opened.fd);
    }
    // O_TRUNC would empty the outside file if the link were followed, so its contents are checked
    // as well as the result.
    OpenedFd created = open(work_, "linked/secret", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_FALSE(created);
    EXPECT_EQ(contents(root_ / "outside/secret"), "keep");
  }
  // From the working folder, as the separation program opens its files.
  const fs::path before = fs::current_path();
  // AT_FDCWD starts from the process's working folder, which is shared state and is put back
  // below.
  fs::current_path(root_ / "work");
  OpenedFd here = openBeneath(AT_FDCWD, "jobs/j1/in.wav", O_RDONLY);
  EXPECT_TRUE(here);
  if (here) ::close(here.fd);
  EXPECT_EQ(openBeneath(AT_FDCWD, "linked/secret", O_RDONLY).error, ELOOP);
  fs::current_path(before);
}

TEST_F(Beneath, MakesFoldersAndRemovesWithoutPassingThroughLinks) {
  OpenedFd out = makeFoldersBeneath(work_, "jobs/j2/out");
  ASSERT_TRUE(out);
  ::close(out.fd);
  EXPECT_TRUE(fs::is_directory(root_ / "work/jobs/j2/out"));
  EXPECT_EQ(makeFoldersBeneath(work_, "linked/j3/out").error, ELOOP);
  EXPECT_FALSE(fs::exists(root_ / "outside/j3"));

  EXPECT_EQ(removeBeneath(work_, "linked/j9"), ELOOP);
  EXPECT_TRUE(fs::exists(root_ / "outside/j9"));
  // The removed tree contains secret.wav, a link to the outside file; only the link may go.
  EXPECT_EQ(removeBeneath(work_, "jobs"), 0);
  EXPECT_FALSE(fs::exists(root_ / "work/jobs"));
  EXPECT_EQ(contents(root_ / "outside/secret"), "keep");
  EXPECT_EQ(removeBeneath(work_, "linked"), 0);  // the link, not its target
  EXPECT_TRUE(fs::exists(root_ / "outside/j9"));
  EXPECT_EQ(removeBeneath(work_, "jobs"), ENOENT);
}

}  // namespace
}  // namespace tq
