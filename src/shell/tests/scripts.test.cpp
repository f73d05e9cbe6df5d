// The scripts a developer or user runs: scripts/build and scripts/install-desktop, each run for real
// in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeExecutable(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  fs::permissions(p, fs::perms::owner_all);
}

int shell(const std::string& command) { return std::system(("/bin/bash -c '" + command + "' >/dev/null 2>&1").c_str()); }

TEST(BuildScript, ConfiguresWheneverTheBuildFilesAreMissing) {
  struct Case {
    const char* name;
    bool cache, buildFiles, configures;
  } cases[] = {
      {"a fresh tree", false, false, true},
      {"a configure that failed and left its cache", true, false, true},
      {"a configured tree", true, true, false},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path tree = dir.path().toStdString();
    fs::create_directories(tree / "scripts");
    fs::copy_file(TQ_SOURCE_DIR "/scripts/build", tree / "scripts/build");
    fs::create_directories(tree / "build");
    if (c.cache) std::ofstream(tree / "build/CMakeCache.txt") << "";
    if (c.buildFiles) std::ofstream(tree / "build/build.ninja") << "";
    // A stand-in cmake that notes each call.
    writeExecutable(tree / "bin/cmake", "#!/bin/sh\necho \"$*\" >> \"" + (tree / "calls").string() + "\"\n");
    ASSERT_EQ(shell("PATH=" + (tree / "bin").string() + ":/usr/bin:/bin " + (tree / "scripts/build").string()), 0) << c.name;
    const std::string expected = std::string(c.configures ? "--preset default\n" : "") + "--build --preset default\n";
    EXPECT_EQ(readText(tree / "calls"), expected) << c.name;
  }
}

}  // namespace
