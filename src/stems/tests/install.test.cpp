/*
 * Runs the shell script scripts/install-stems-model as a child process and checks which file ends
 * up as model.bin in the work folder, then compares the size and SHA-256 of a built model with
 * kStemsModelBytes and kBuiltModelSha256. The first test uses a fresh folder and short text files
 * as models; the second finds the model relative to the running executable and skips when it is
 * not there.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>

#include "os/machine.h"
#include "recorder.h"
#include "base/stems_model.h"
#include "stems/service.h"

namespace tq::stems {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Both paths go into single quotes for the shell, so neither may contain one. The result is 0 only
// when the script exited with 0.
int runInstall(const fs::path& data, const fs::path& model) {
  std::string command = "TQ_DATA_DIR='" + data.string() + "' TQ_STEMS_MODEL='" + model.string() + "' '" +
                        TQ_SOURCE_DIR "/scripts/install-stems-model' >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(InstallStep, PlacesTheModelOnlyWhenNoneIsThere) {
  auto folder = freshFolder("install");
  writeText(folder / "first.bin", "first");
  writeText(folder / "second.bin", "second");
  EXPECT_EQ(runInstall(folder / "data", folder / "first.bin"), 0);
  EXPECT_EQ(readText(folder / "data/stems-work/model.bin"), "first");
  EXPECT_EQ(runInstall(folder / "data", folder / "second.bin"), 0);
  EXPECT_EQ(readText(folder / "data/stems-work/model.bin"), "first");
  EXPECT_NE(runInstall(folder / "other", folder / "missing.bin"), 0);
  EXPECT_FALSE(fs::exists(folder / "other/stems-work/model.bin"));
}

TEST(InstallStep, TheBuiltModelIsTheOneADownloadMayCommit) {
  auto exe = os::executablePath();
  fs::path model = exe->parent_path().parent_path() / "share/tarvello/stems-model.bin";
  if (!fs::exists(model)) GTEST_SKIP() << "the separation program is not part of this build";
  std::string bytes = readText(model);
  EXPECT_EQ(bytes.size(), kStemsModelBytes);
  unsigned char sum[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), sum);
  std::string hex;
  // The high four bits come first: byte 0x3f appends '3', then 'f'.
  for (unsigned char b : sum) hex += {"0123456789abcdef"[b >> 4], "0123456789abcdef"[b & 15]};
  EXPECT_EQ(hex, kBuiltModelSha256);
}

}  // namespace
}  // namespace tq::stems
