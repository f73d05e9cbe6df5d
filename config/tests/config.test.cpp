/*
 * Checks the built context against fixed expectations and runs the framework's own access checks
 * on the real access list. The access tests follow the path of a command: mainAccessList, then
 * checkAccess for the caller, then grantFor to gather the scopes, then urlAllowed or a PathJudge
 * on the argument. The file cases run on a temporary tree with symbolic links, which FsScope makes
 * anew for each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "config/context.h"

namespace tq::config {
namespace {

namespace fs = std::filesystem;

// Goes through generateContext rather than configurationRecord, so the parsed numbers are checked
// along with the text: 1.3.22 must arrive as 1, 3 and 22. A new product version has to change both
// here.
TEST(ConfigurationRecord, HoldsTheProductAndTheMainWindow) {
  auto ctx = generateContext();
  ASSERT_TRUE(ctx.ok());
  const auto& c = ctx->config;
  EXPECT_EQ(c.productName, "Tarvello");
  EXPECT_EQ(c.version, "1.3.22");
  EXPECT_EQ(c.identifier, "com.vantrelle.quorvia");
  // Asserted rather than expected, because the next line indexes the vector.
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.minWidth, 390);
  EXPECT_EQ(w.minHeight, 390);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.dragDropEnabled);
  EXPECT_EQ(w.title, "Tarvello");
  EXPECT_EQ(c.security.assetProtocolScope, (std::vector<std::string>{"$RESOURCE/**", "$APPDATA/**", "$APPLOCALDATA/**"}));
  EXPECT_EQ(c.bundle.externalBin, std::vector<std::string>{"binaries/tarvello-stems"});
  EXPECT_EQ(ctx->package.major, 1);
  EXPECT_EQ(ctx->package.minor, 3);
  EXPECT_EQ(ctx->package.patch, 22);
}

TEST(ConfigurationRecord, PolicyListsTheNineDirectivesInOrder) {
  const auto csp = contentSecurityPolicy();
  EXPECT_EQ(csp.find("default-src 'self' asset: "), 0u);
  EXPECT_NE(csp.find("; style-src 'self' 'unsafe-inline'; "), std::string::npos);
  EXPECT_NE(csp.find("; connect-src 'self' asset: "), std::string::npos);
  // The tail is 5 + 1 + 5 + 1 + 6 = 18 characters, so this also shows that no semicolon follows
  // the last directive.
  EXPECT_EQ(csp.substr(csp.size() - 18), "data: blob: https:");
  EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 8);
}

// The caller the grants are made for: window and webview both "main", local origin, no URL.
appframework::Caller mainCaller() { return {"main", "main", appframework::Origin::local, {}}; }

// Pins the shape of kMainAccessRows: adding or dropping a row, or giving one a second entry, must
// be matched by the counts here.
TEST(MainAccessList, Holds105KeysWith35DoubleEntries) {
  auto list = mainAccessList();
  EXPECT_EQ(list.allowed.size(), 105u);
  int doubles = 0;
  // The comparison adds 0 or 1, so the sum counts the keys with exactly two entries.
  for (const auto& [key, entries] : list.allowed) doubles += entries.size() == 2;
  EXPECT_EQ(doubles, 35);
  EXPECT_TRUE(list.denied.empty());
  EXPECT_FALSE(list.appCommandChecking);
}

// Sets near misses beside grants: read_text_file passes but read_file does not, "Dialog" with a
// capital fails where "dialog" passes, and a window named "other" gets nothing from main's
// entries.
TEST(MainAccessList, GrantsAndRefusesAsListed) {
  auto list = mainAccessList();
  struct Case {
    const char* key;
    const char* window;
    bool granted;
  } cases[] = {
      {"plugin:fs|read_file", "main", false},      {"plugin:fs|read_text_file", "main", true},
      {"plugin:window|close", "main", false},      {"plugin:window|set_title", "main", false},
      {"plugin:window|destroy", "main", true},     {"plugin:Dialog|open", "main", false},
      {"plugin:dialog|open", "main", true},        {"plugin:dialog|open", "other", false},
      {"plugin:fs|remove", "main", false},         {"plugin:opener|open_path", "main", false},
      {"plugin:path|resolve_directory", "main", true}, {"plugin:event|listen", "main", true},
  };
  for (const auto& c : cases) {
    appframework::Caller caller = mainCaller();
    caller.window = caller.webview = c.window;
    EXPECT_EQ(appframework::checkAccess(list, c.key, caller).has_value(), c.granted) << c.key << " " << c.window;
  }
  // Differs from the granted dialog case only in origin and URL, so the refusal comes from the
  // caller being remote.
  appframework::Caller remote{"main", "main", appframework::Origin::remote, "https://example.com/"};
  EXPECT_FALSE(appframework::checkAccess(list, "plugin:dialog|open", remote));
  EXPECT_EQ(appframework::notAllowedText("plugin:fs|read_file"), "Command plugin:fs|read_file not allowed by ACL");
}

// The ms-settings pattern sits in the command scope of the second entry, and the mail, phone and
// web patterns in the global "opener" scope; with both entries passed, grantFor has to join the
// two.
TEST(MainAccessList, OpenerTakesSettingsPagesOnlyThroughTheScopedEntry) {
  auto list = mainAccessList();
  auto entries = appframework::checkAccess(list, "plugin:opener|open_url", mainCaller());
  ASSERT_TRUE(entries);
  // Both entries must be there, because the last check passes the first one alone to see what the
  // second adds.
  ASSERT_EQ(entries->size(), 2u);
  auto grant = appframework::grantFor(list, "opener", *entries);
  for (const char* ok : {"ms-settings:privacy-microphone", "mailto:a@b.c", "tel:123", "http://x.org/a/b?c", "https://x/"})
    EXPECT_TRUE(appframework::urlAllowed(ok, grant)) << ok;
  // The upper-case scheme fails because patterns are matched with case, and the empty text matches
  // none of them.
  for (const char* bad : {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "HTTPS://x", ""})
    EXPECT_FALSE(appframework::urlAllowed(bad, grant)) << bad;
  // Without the second entry only the global scope applies.
  auto onlyFirst = appframework::grantFor(list, "opener", {entries->front()});
  EXPECT_FALSE(appframework::urlAllowed("ms-settings:sound", onlyFirst));
}

// A tree with two folders in scope, Music and Documents, and a secret folder outside them. Its
// links lead out of the scope, into it, and to a target that does not exist, so a judge that only
// compared path text would get these cases wrong.
class FsScope : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = fs::path(tmp_.path().toStdString());
    fs::create_directories(root_ / "Music/band");
    fs::create_directories(root_ / "Documents");
    fs::create_directories(root_ / "secret");
    std::ofstream(root_ / "secret/key.txt") << "x";
    std::ofstream(root_ / "Music/band/a.txt") << "x";
    fs::create_symlink(root_ / "secret", root_ / "Music/escape");
    fs::create_symlink(root_ / "secret/key.txt", root_ / "Documents/key-link.txt");
    // The target is never created; a symbolic link can be made without it.
    fs::create_symlink(root_ / "secret/none.txt", root_ / "Documents/dangling.txt");
    fs::create_symlink(root_ / "Music/band", root_ / "secret/inward");
  }
  // Maps the variable names in the scope patterns, without their dollar sign, to folders of the
  // tree. The judge's callback captures this, so it must not outlive the fixture.
  appframework::PathJudge judge() {
    return appframework::PathJudge([this](const std::string& v) -> std::optional<fs::path> {
      if (v == "AUDIO") return root_ / "Music";
      if (v == "DOCUMENT") return root_ / "Documents";
      return std::nullopt;  // no Desktop or Downloads folder on this machine
    });
  }
  // Deletes the tree when the fixture is destroyed.
  QTemporaryDir tmp_;
  fs::path root_;
};

// Only AUDIO and DOCUMENT resolve here, so the patterns of the other two folders grant nothing.
// MusicX begins like Music yet is refused, since whole folder names must match; relative and empty
// paths fail too, and so does a path holding a wildcard.
TEST_F(FsScope, GrantsTheFourFoldersAndWhatLiesBelowOnly) {
  auto list = mainAccessList();
  auto entries = appframework::checkAccess(list, "plugin:fs|exists", mainCaller());
  ASSERT_TRUE(entries);
  auto grant = appframework::grantFor(list, "fs", *entries);
  auto j = judge();
  const std::string r = root_.string();
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {r + "/Music", true},
      {r + "/Music/band/a.txt", true},
      {r + "/Music/new/file.txt", true},  // not there yet: judged by where it would be
      {r + "/Documents/x.tqplan", true},
      {r + "/secret/key.txt", false},
      {r + "/Music/../secret/key.txt", false},
      {r + "/Music/band/../a.txt", false},  // ".." is refused even inside the scope
      {r + "/Music/escape/key.txt", false},  // a link out of the scope
      {r + "/Documents/key-link.txt", false},
      {r + "/Documents/dangling.txt", false},  // a write would land outside
      {r + "/secret/inward/a.txt", true},     // a link into the scope leads to a granted file
      {r + "/MusicX/a.txt", false},
      {"Music/band/a.txt", false},
      {"", false},
      {r + "/Musi?", false},
  };
  for (const auto& c : cases) {
    auto got = j.judge(c.path, grant);
    EXPECT_EQ(got.ok(), c.ok) << c.path;
    if (!got.ok()) {
      // The message repeats the path as it was asked for, so the target of a link does not show in
      // it.
      EXPECT_EQ(got.reason(), "forbidden path: " + c.path);
    }
  }
  // Allowing one file leaves its folder closed: key.txt now passes and other.txt beside it does
  // not. The permission lives in the judge; the grant is passed unchanged.
  j.allowFile(root_ / "secret/key.txt");
  EXPECT_TRUE(j.judge(r + "/secret/key.txt", grant).ok());
  EXPECT_FALSE(j.judge(r + "/secret/other.txt", grant).ok());
}

}  // namespace
}  // namespace tq::config
