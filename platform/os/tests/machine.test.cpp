/*
 * Checks the machine queries in two ways: the parser and core counter against made-up input with
 * exact answers, and the live queries against loose bounds that hold on ordinary Linux machines.
 * The core test builds a small copy of the sysfs layout in the temporary folder.
 */
#include "os/machine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tq::os {
namespace {

TEST(Meminfo, ReadsTotalAndAvailableInBytes) {
  auto status = parseMeminfo("MemTotal:       16384 kB\nMemFree:  10 kB\nMemAvailable:    8192 kB\n");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->totalBytes, 16384u * 1024);
  EXPECT_EQ(status->availableBytes, 8192u * 1024);
}

TEST(Meminfo, MissingOrMangledFieldsAreUnknown) {
  // In turn: empty text, no MemAvailable, a longer name that starts with the key, and a value that
  // is not a number.
  for (const char* text : {"", "MemTotal: 100 kB\n", "MemTotalX: 5 kB\nMemAvailable: 1 kB\n",
                           "MemTotal: abc kB\nMemAvailable: 1 kB\n"})
    EXPECT_FALSE(parseMeminfo(text)) << text;
}

TEST(Meminfo, ThisMachineHasMemory) {
  auto status = memoryStatus();
  ASSERT_TRUE(status);
  EXPECT_GT(status->totalBytes, 0u);
  EXPECT_LE(status->availableBytes, status->totalBytes);
}

// Writes the two files that physicalCoreCount reads for one logical cpu, each ending in a newline
// as in sysfs.
void writeTopology(const std::filesystem::path& root, int cpu, int package, int core) {
  auto dir = root / ("cpu" + std::to_string(cpu)) / "topology";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "physical_package_id") << package << "\n";
  std::ofstream(dir / "core_id") << core << "\n";
}

TEST(PhysicalCores, CountsDistinctCoresAcrossPackagesNotHyperThreads) {
  auto root = std::filesystem::path(testing::TempDir()) / "sys-cpu";
  // The temporary folder can outlive a run, and leftover cpu folders would change the count.
  std::filesystem::remove_all(root);
  // two packages of two cores, each core with two hardware threads
  int cpu = 0;
  // Gives cpu0 to cpu7. In package 0, cpu0 and cpu2 share core 0 while cpu1 and cpu3 share core 1.
  // Package 1 reuses the same core ids, so counting cores alone would give 2 and counting cpus 8;
  // the pairs give 4.
  for (int package = 0; package < 2; ++package)
    for (int thread = 0; thread < 2; ++thread)
      for (int core = 0; core < 2; ++core) writeTopology(root, cpu++, package, core);
  std::filesystem::create_directories(root / "cpufreq");
  std::filesystem::create_directories(root / "cpu9");  // offline: no topology
  EXPECT_EQ(physicalCoreCount(root), 4);
  EXPECT_EQ(physicalCoreCount(root / "absent"), 0);
  EXPECT_GE(physicalCoreCount(), 1);
}

TEST(Disk, FreeBytesKnownForAFolderAndUnknownForAMissingOne) {
  // An unknown answer becomes 0 and fails the test as well.
  EXPECT_GT(freeBytesAt(testing::TempDir()).value_or(0), 0u);
  EXPECT_FALSE(freeBytesAt("/no/such/folder/at/all"));
}

TEST(Executable, PathIsThisTestProgram) {
  auto path = executablePath();
  ASSERT_TRUE(path);
  // Tied to the name of the test binary, so renaming that target means changing this text.
  EXPECT_EQ(path->filename(), "os_tests");
}

}  // namespace
}  // namespace tq::os
