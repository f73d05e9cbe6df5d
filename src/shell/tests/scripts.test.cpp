// The scripts a developer or user runs: scripts/build and scripts/install-desktop, each run for real
// in a folder of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using tq::test_support::readText;

// Both the stream and its file are closed at the end of the writing statement. The script is thus
// complete, and no longer open for writing, before it is made executable and run.
void writeExecutable(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  fs::permissions(p, fs::perms::owner_all);
}

// The command is wrapped in single quotes, so it must not contain one. The result is the raw
// status of std::system, to be compared with 0 and not read as an exit code.
int shell(const std::string& command) { return std::system(("/bin/bash -c '" + command + "' >/dev/null 2>&1").c_str()); }

// The middle row is the telling one: a cache without build.ninja must still lead to a new
// configure.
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
    // Each call leaves one line with its arguments, so a fresh tree gives two lines, configure
    // before build, and a configured one gives only the build line.
    const std::string expected = std::string(c.configures ? "--preset default\n" : "") + "--build --preset default\n";
    EXPECT_EQ(readText(tree / "calls"), expected) << c.name;
  }
}

TEST(InstallDesktop, PutsTheIconSetIntoTheUsersHicolorThemeUnderTheEntrysIconName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path tree = dir.path().toStdString();
  writeExecutable(tree / "build/bin/tarvello", "#!/bin/sh\n");
  // A stand-in icon set where the build draws it, each size its own bytes.
  const int sizes[] = {16, 24, 32, 48, 64, 256};
  for (int n : sizes) {
    fs::create_directories(tree / "build/assets/icons");
    std::ofstream(tree / "build/assets/icons" / (std::to_string(n) + "x" + std::to_string(n) + ".png")) << "png " << n;
  }
  const fs::path data = tree / "share";
  // HOME and XDG_DATA_HOME both point into the temporary tree, which keeps the install out of the
  // real user's folders.
  ASSERT_EQ(shell("HOME=" + tree.string() + " XDG_DATA_HOME=" + data.string() + " " TQ_SOURCE_DIR "/scripts/install-desktop " +
                  (tree / "build/bin/tarvello").string()), 0);
  for (int n : sizes) {
    const std::string size = std::to_string(n) + "x" + std::to_string(n);
    EXPECT_EQ(readText(data / "icons/hicolor" / size / "apps/tarvello.png"), "png " + std::to_string(n)) << size;
  }
  EXPECT_EQ(readText(data / "icons/hicolor/scalable/apps/tarvello.svg"), readText(TQ_SOURCE_DIR "/assets/icons/tarvello.svg"));
  // The line breaks on both sides make this match the whole line, so a longer icon name would not
  // pass.
  EXPECT_NE(readText(data / "applications/tarvello.desktop").find("\nIcon=tarvello\n"), std::string::npos);

  // Without the icon set nothing is half-installed.
  fs::remove_all(tree / "build/assets");
  // A new target folder is needed, because the first one already holds the desktop entry from the
  // install above.
  const fs::path other = tree / "other";
  EXPECT_NE(shell("HOME=" + tree.string() + " XDG_DATA_HOME=" + other.string() + " " TQ_SOURCE_DIR "/scripts/install-desktop " +
                  (tree / "build/bin/tarvello").string()), 0);
  EXPECT_FALSE(fs::exists(other / "applications/tarvello.desktop"));
}

}  // namespace
