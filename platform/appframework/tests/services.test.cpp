/*
 * Drives the file system and opener services through the access rules, against real files in a
 * temporary home folder. The fixture lays out ordinary and awkward files, grants the window "main"
 * some commands and scopes, and holds both plugins itself. call() plays the dispatcher: it checks
 * access, picks the plugin by name and returns its reply. The opener gets a callback that only
 * records urls in opened_, so the tests launch nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <filesystem>
#include <fstream>

#include "appframework/app.h"
#include "appframework/host_channel.h"
#include "appframework/services.h"
#include "appframework/window.h"
#include "support.h"

namespace tq::appframework {
namespace {

namespace fs = std::filesystem;

class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::qtApp();
    home_ = test_support::temporaryHome();
    // Has to be the folder that $AUDIO resolves to, since the scope below is written with that
    // name. Its sibling "private" lies outside the scope.
    music_ = home_ / "Music";
    fs::create_directories(music_);
    fs::create_directories(home_ / "private");
    std::ofstream(home_ / "private/secret.txt") << "secret";
    std::ofstream(music_ / "notes.txt") << "la la";
    // In UTF-8 the byte e9 opens a three-byte sequence; here the file ends after it, so the text
    // is not valid UTF-8.
    std::ofstream(music_ / "latin1.txt") << "caf\xe9";
    // Creating a link or a FIFO fails when the name is taken, and the home may still hold these
    // from an earlier test. remove() takes away the link itself, not its target.
    fs::remove(music_ / "escape");
    fs::create_symlink(home_ / "private", music_ / "escape");
    // Opening a FIFO for reading blocks while nobody writes to it, so this entry shows whether the
    // service looks at the file type first.
    fs::remove(music_ / "pipe.txt");
    ::mkfifo((music_ / "pipe.txt").c_str(), 0600);

    Context ctx;
    AccessEntry main;
    main.windows = {"main"};
    // The same window gets open_url twice, plainly and with scope 1, so that its grant can draw on
    // commandScopes[1] besides the global opener scope.
    AccessEntry scoped = main;
    scoped.scope = 1;
    // read_file is left out, and the last check of the file system test relies on that.
    for (const char* op : {"exists", "mkdir", "read_text_file", "write_text_file", "write_file"})
      ctx.access.allowed[std::string("plugin:fs|") + op] = {main};
    ctx.access.allowed["plugin:opener|open_url"] = {main, scoped};
    ctx.access.commandScopes[1].allow = {Json{{"url", "ms-settings:*"}}};
    // The first pattern covers the folder itself, the second what lies below it.
    ctx.access.globalScopes["fs"].allow = {Json{{"path", "$AUDIO"}}, Json{{"path", "$AUDIO/**"}}};
    ctx.access.globalScopes["opener"].allow = {Json{{"url", "https://*"}}};
    app_ = std::make_unique<App>(std::move(ctx), testing::qtApp());
    app_->setCommandHandler([](App&, const Request&, Responder) { return false; });
    // Services are reached as the builder registers them.
    plugins_.push_back(makeFsPlugin());
    plugins_.push_back(makeOpenerPlugin([this](const std::string& url, const std::optional<std::string>&) -> Status {
      opened_.push_back(url);
      return {};
    }));
  }

  // The name must have the form "plugin:<service>|<command>". The prefix is 7 characters long, so
  // in "plugin:fs|exists" the bar at 9 gives a service of 9 - 7 = 2 characters, "fs", and the rest
  // is "exists". A name the access check refuses never reaches a plugin.
  Reply call(const std::string& name, Body body, Headers headers = {}) {
    Request r{name, std::move(body), std::move(headers)};
    const Caller caller{"main", "main", Origin::local, {}};
    auto entries = checkAccess(app_->context().access, name, caller);
    if (!entries) return Reply::error(notAllowedText(name));
    const auto service = name.substr(7, name.find('|') - 7);
    // The responder writes into this local, so a service has to answer before handle() returns;
    // otherwise the call counts as unanswered.
    std::optional<Reply> got;
    for (auto& p : plugins_)
      if (p->name() == service)
        p->handle(*app_, name.substr(name.find('|') + 1), r, grantFor(app_->context().access, service, *entries), caller,
                  Responder([&](Reply reply) { got = std::move(reply); }));
    EXPECT_TRUE(got) << name;
    return got ? *got : Reply::error("no answer");
  }

  fs::path home_, music_;
  std::unique_ptr<App> app_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::string> opened_;
};

TEST_F(ServicesTest, FileSystemActsOnlyInsideItsScope) {
  const std::string m = music_.string();
  EXPECT_EQ(call("plugin:fs|read_text_file", Json{{"path", m + "/notes.txt"}}).jsonValue(), "la la");
  EXPECT_EQ(call("plugin:fs|exists", Json{{"path", m}}).jsonValue(), true);
  EXPECT_EQ(call("plugin:fs|exists", Json{{"path", m + "/none"}}).jsonValue(), false);
  EXPECT_TRUE(call("plugin:fs|write_text_file", Json{{"path", m + "/out.txt"}, {"contents", "ab"}}).ok());
  // "ab" and then "c" must leave "abc" on disk; without the append option the second write would
  // leave "c".
  EXPECT_TRUE(call("plugin:fs|write_text_file", Json{{"path", m + "/out.txt"}, {"contents", "c"}, {"options", {{"append", true}}}}).ok());
  // The body is the raw file content, so the path travels in a header, percent-encoded: the name
  // "b i n.dat" becomes "b%20i%20n.dat".
  EXPECT_TRUE(call("plugin:fs|write_file", Bytes{'x', 'y'}, Headers{{"path", QUrl::toPercentEncoding(QString::fromStdString(m + "/b i n.dat")).toStdString()}}).ok());
  EXPECT_TRUE(call("plugin:fs|mkdir", Json{{"path", m + "/a/b"}, {"options", {{"recursive", true}}}}).ok());
  std::ifstream in(music_ / "out.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  std::ifstream bin(music_ / "b i n.dat");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bin), {}), "xy");
  EXPECT_TRUE(fs::is_directory(music_ / "a/b"));

  // Each way out of the scope is tried: a plain outside path, a ".." step, a symlink and a
  // relative path. The ".." and symlink paths do start with the allowed folder as text, so
  // comparing prefixes would let them through.
  struct Refused {
    const char* op;
    std::string path;
  } refused[] = {
      {"read_text_file", (home_ / "private/secret.txt").string()},
      {"read_text_file", m + "/../private/secret.txt"},
      {"read_text_file", m + "/escape/secret.txt"},
      {"write_text_file", m + "/escape/new.txt"},
      {"write_text_file", (home_ / "private/new.txt").string()},
      {"exists", "relative/notes.txt"},
      {"mkdir", (home_ / "elsewhere").string()},
  };
  for (const auto& r : refused) {
    Json body{{"path", r.path}, {"contents", "x"}};
    auto reply = call(std::string("plugin:fs|") + r.op, body);
    // The message repeats the path as it was sent, not as it resolves.
    EXPECT_EQ(reply.errorText(), "forbidden path: " + r.path) << r.op;
  }
  // An error reply alone does not prove that nothing was written.
  EXPECT_FALSE(fs::exists(home_ / "private/new.txt"));
  EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
  // The path is within scope; the command itself is what was not granted.
  EXPECT_EQ(call("plugin:fs|read_file", Json{{"path", m + "/notes.txt"}}).errorText(), "Command plugin:fs|read_file not allowed by ACL");
}

TEST_F(ServicesTest, BadInputGetsAClearErrorWithoutBlocking) {
  const std::string m = music_.string();
  EXPECT_EQ(call("plugin:fs|read_text_file", Json{{"path", m + "/latin1.txt"}}).errorText(), "stream did not contain valid UTF-8");
  EXPECT_EQ(call("plugin:fs|read_text_file", Json{{"path", m + "/pipe.txt"}}).errorText(), "not a file: " + m + "/pipe.txt");
  EXPECT_EQ(call("plugin:fs|read_text_file", Json{{"path", 5}}).errorText(),
            "invalid args `path` for command `plugin:fs|read_text_file`: invalid type: integer `5`, expected a string");
  // The body carries only bytes, so without the header there is no path at all.
  EXPECT_EQ(call("plugin:fs|write_file", Bytes{1}).errorText(), "missing file path");
}

TEST_F(ServicesTest, OpenerRefusesSchemesOutsideItsScopes) {
  EXPECT_TRUE(call("plugin:opener|open_url", Json{{"url", "https://example.org/x"}}).ok());
  // Only the command scope allows this scheme; the global scope covers https alone.
  EXPECT_TRUE(call("plugin:opener|open_url", Json{{"url", "ms-settings:privacy-microphone"}}).ok());
  EXPECT_EQ(call("plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}}).errorText(), "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(call("plugin:opener|open_url", Json{{"url", "ftp://x"}, {"with", "firefox"}}).errorText(),
            "Not allowed to open url ftp://x with firefox");
  // The refused urls are absent, so they never got as far as the callback.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.org/x", "ms-settings:privacy-microphone"}));
}

}  // namespace
}  // namespace tq::appframework
