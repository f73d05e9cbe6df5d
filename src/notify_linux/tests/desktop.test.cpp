/*
 * Checks how desktop entries are read and marked, and how a program is recognised as the running
 * one. The entry tests work on text alone, passing it through desktopValue, execProgram,
 * withIdentity and carriesIdentity; the last test needs real files and links in a temporary
 * folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "notify_linux/desktop.h"

namespace tq::notify {
namespace {

namespace fs = std::filesystem;

TEST(DesktopEntry, ExecProgramFollowsTheQuotingRules) {
  // A null program means that the Exec line must be refused. Otherwise only the program is
  // expected, with its quoting undone and the %F after it dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/tarvello %F", "/usr/bin/tarvello"},
      {"\"/opt/My Apps/tarvello\" %F", "/opt/My Apps/tarvello"},
      {"\"/opt/a\\\"b\\\\c\\$d\\`e/tarvello\"", "/opt/a\"b\\c$d`e/tarvello"},
      {"/opt/100%%/tarvello", "/opt/100%/tarvello"},
      {"\"/unterminated", nullptr},
      {"", nullptr},
  };
  for (const auto& [exec, program] : cases) {
    auto got = execProgram(exec);
    if (program)
      EXPECT_EQ(got.value_or("<none>"), program) << exec;
    else
      EXPECT_FALSE(got.has_value()) << exec;
  }
  // String escapes of the file come off before the Exec quoting.
  EXPECT_EQ(desktopValue("[Desktop Entry]\nExec=\"/a\\\\\"b\"\n", "Exec").value(), "\"/a\\\"b\"");
  // Two layers come off in turn: the file holds "/a\\"b", desktopValue makes it "/a\"b", and
  // execProgram makes that /a"b.
  EXPECT_EQ(execProgram(desktopValue("[Desktop Entry]\nExec=\"/a\\\\\"b\"\n", "Exec").value()).value(), "/a\"b");
}

TEST(DesktopEntry, IdentityKeysAreSetOnceInTheMainGroupAndCheckedExactly) {
  // The old key has spaces around its equals sign and must still be replaced, while the same key
  // in the action group must survive.
  const std::string text =
      "[Desktop Entry]\nName=Tarvello\nX-AppUserModel-ID = old\nExec=/x\n\n[Desktop Action new]\nX-AppUserModel-ID=keep\n";
  const std::string once = withIdentity(text);
  // A second pass must change nothing, so the identity can be applied again without piling up
  // keys.
  EXPECT_EQ(withIdentity(once), once);
  EXPECT_EQ(desktopValue(once, kAppIdKey).value(), "com.vantrelle.quorvia");
  EXPECT_NE(once.find("[Desktop Action new]\nX-AppUserModel-ID=keep\n"), std::string::npos);
  EXPECT_EQ(once.find("old"), std::string::npos);
  EXPECT_TRUE(carriesIdentity({once, "/x"}));
  // Braces and letter case do not matter, but the hyphens and each digit do: the third differs
  // only in its last digit.
  const std::pair<std::string, bool> clsids[] = {
      {"{C922423D-86B1-4D6F-A829-5760F9E6A87C}", true},
      {"c922423d-86b1-4d6f-a829-5760f9e6a87c", true},
      {"{C922423D-86B1-4D6F-A829-5760F9E6A87D}", false},
      {"C922423D86B14D6FA8295760F9E6A87C", false},
  };
  for (const auto& [clsid, ok] : clsids)
    EXPECT_EQ(carriesIdentity({"[Desktop Entry]\nX-AppUserModel-ID=com.vantrelle.quorvia\n"
                               "X-AppUserModel-ToastActivatorCLSID=" + clsid + "\n", "/x"}),
              ok)
        << clsid;
  // Both values are right here but stand outside the main group, so they must not count.
  EXPECT_FALSE(carriesIdentity({"[Other]\nX-AppUserModel-ID=com.vantrelle.quorvia\n"
                                "X-AppUserModel-ToastActivatorCLSID={C922423D-86B1-4D6F-A829-5760F9E6A87C}\n", "/x"}));
}

TEST(DesktopEntry, ThisExecutableResolvesLinksAndRefusesCopies) {
  const fs::path dir = fs::temp_directory_path() / ("tq-desktop-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin/tarvello") << "x";
  // Same bytes as the program but another file, so a comparison by content would wrongly accept
  // it.
  std::ofstream(dir / "bin/copy") << "x";
  fs::create_symlink(dir / "bin/tarvello", dir / "link");
  EXPECT_TRUE(isThisExecutable(dir / "link", dir / "bin/tarvello"));
  EXPECT_TRUE(isThisExecutable(dir / "bin/../bin/tarvello", dir / "bin/tarvello"));
  EXPECT_FALSE(isThisExecutable(dir / "bin/copy", dir / "bin/tarvello"));
  EXPECT_FALSE(isThisExecutable(dir / "missing", dir / "bin/tarvello"));
  EXPECT_FALSE(thisExecutable().empty());
  EXPECT_EQ(ownerSid(), "S-1-22-1-" + std::to_string(::getuid()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tq::notify
