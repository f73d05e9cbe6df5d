// The settings program is the first candidate found on PATH, in the candidates' order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/settings_program.h"

namespace fs = std::filesystem;

TEST(SettingsProgram, FirstCandidateOnPathWins) {
  const fs::path root = fs::temp_directory_path() / ("tq-settings-program-" + std::to_string(::getpid()));
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  // The owner's execute bit is what the search looks for; the script itself is never run.
  auto exe = [](const fs::path& p) {
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, fs::perms::owner_all);
  };
  exe(root / "b" / "pavucontrol");
  // The name ranks first among the candidates and the folder first on the path, yet without the
  // execute bit it must be skipped.
  std::ofstream(root / "a" / "gnome-control-center") << "not executable";
  const std::string path = (root / "a").string() + ":" + (root / "b").string();
  const tq::SettingsProgram* chosen = nullptr;
  EXPECT_EQ(tq::findSettingsProgram(tq::soundSettingsPrograms(), path.c_str(), &chosen), (root / "b" / "pavucontrol").string());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->argument, nullptr);
  // Both programs now lie in the same folder, so only the order of the candidates decides.
  exe(root / "b" / "gnome-control-center");
  EXPECT_EQ(tq::findSettingsProgram(tq::soundSettingsPrograms(), path.c_str(), &chosen), (root / "b" / "gnome-control-center").string());
  EXPECT_STREQ(chosen->argument, "sound");
  // Without a match the result is empty, and null is accepted when the caller does not need the
  // candidate.
  EXPECT_EQ(tq::findSettingsProgram(tq::soundSettingsPrograms(), "/nonexistent", nullptr), "");
  fs::remove_all(root);
}
