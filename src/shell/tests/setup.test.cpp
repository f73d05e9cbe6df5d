/*
 * Drives setup and onSecondInstance against a real App with Qt running, while fakes stand in for
 * the stems and notification services and log their calls. The fixture builds the app from a
 * generated context with a temporary data folder; a test sets arguments, opens the main window if
 * it wants one, runs the step and then reads the state. Events arrive through the Qt event loop,
 * so tests wait for them with qWaitFor.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "config/context.h"
#include "fakes.h"
#include "shell/microphone.h"
#include "shell/setup.h"
#include "test_support/qt_app.h"
#include "ui_app/page.h"
#include "webview/media_capture.h"

namespace tq::shell {
namespace {

using test_support::qtApp;

class SetupStep : public ::testing::Test {
 protected:
  void SetUp() override {
    qtApp();
    ASSERT_TRUE(data_.isValid() && work_.isValid());
    ::setenv("TQ_DATA_DIR", data_.path().toLocal8Bit().constData(), 1);
    // Both fakes append to calls_, so one log shows the order across the two services.
    state_.stems = std::make_unique<testing::FakeStems>(calls_);
    state_.notifications = std::make_unique<testing::FakeNotifications>(calls_);
    auto ctx = config::generateContext();
    ASSERT_TRUE(ctx.ok());
    ctx->pages = ui_app::makeAppPage(ctx->config.security);
    app_ = std::make_unique<appframework::App>(std::move(*ctx), qtApp());
    app_->addBuiltinPlugins();
  }
  appframework::Window* makeMain() { return *app_->createWindow(app_->context().config.windows.front()); }
  void listen(appframework::Window* w) {
    for (const char* e : {"notification-response", "plan-open", "external-open"})
      (void)w->channel().listen(e, [this, e](const Json&) { events_.push_back(e); });
  }
  QTemporaryDir data_, work_;
  // Declared before state_, so the log is destroyed after the fakes that write to it.
  testing::Calls calls_;
  ShellState state_;
  std::unique_ptr<appframework::App> app_;
  std::vector<std::string> events_;
};

TEST_F(SetupStep, TakesInTheCommandLineAndInstallsFloorMicrophoneAndMenu) {
  const std::string dir = work_.path().toStdString();
  // Only a.pdf is written; the plan and b.mp3 do not exist, so the step has to take names in
  // without needing the files.
  std::ofstream(dir + "/a.pdf") << "%PDF";
  app_->setArguments({"/usr/bin/tarvello", dir + "/week.tqplan", dir + "/a.pdf", dir + "/b.mp3", "tarvello-activation:x"});
  appframework::Window* main = makeMain();
  ASSERT_TRUE(setup(*app_, state_, appframework::MenuItem::create).ok());

  EXPECT_EQ(**state_.plan.lock(), dir + "/week.tqplan");
  EXPECT_EQ((*state_.files.lock())->size(), 2u);
  // The 5 matches the five arguments set above, and capture is logged ahead of initWorkDir.
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"capture 5", "initWorkDir " + data_.path().toStdString()}));

  // The grant is for the origin the page really loads from, and the media capture asks it.
  const std::string page = webview::originOf(app_->context().pages->resolve(main->pagePath()));
  EXPECT_EQ(page, "tarvello://app");
  EXPECT_EQ(microphoneOrigins(*app_), (std::vector<std::string>{page, config::kDevServerOrigin}));
  for (const auto& origin : microphoneOrigins(*app_)) EXPECT_TRUE(webview::microphoneAllowed(origin)) << origin;
  EXPECT_FALSE(webview::microphoneAllowed("https://elsewhere.example"));
  // The device does not exist, so capture fails anyway; the reason shows that it got past the
  // permission check.
  EXPECT_NE(webview::captureMicrophone(page, "nowhere:none", 48000, 1).reason(), webview::kMicrophoneRefused);

  EXPECT_EQ(main->view()->minimumSize(), QSize(760, 390)) << "1280x800 starts landscape";
  ASSERT_NE(app_->tryState<window_min_size::WindowFloorState>(), nullptr);
  // Taller than wide, so the floor swaps its sides from 760x390 to 390x760.
  main->view()->resize(800, 900);
  ASSERT_TRUE(QTest::qWaitFor([&] { return main->view()->minimumSize() == QSize(390, 760); }, 1000));

  ASSERT_NE(app_->menu(), nullptr);
  EXPECT_EQ(app_->menu()->entries.size(), 4u);
  std::vector<std::string> commands;
  ASSERT_TRUE(main->channel().listen("ui-command", [&](const Json& p) { commands.push_back(p.get<std::string>()); }).ok());
  app_->menuModel().trigger("section.Projects");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !commands.empty(); }, 1000));
  EXPECT_EQ(commands, std::vector<std::string>{"section.Projects"});
}

TEST_F(SetupStep, WithoutAMainWindowOnlyTheMenuIsInstalledAndAFailingMenuFailsTheStep) {
  app_->setArguments({"/usr/bin/tarvello"});
  // Grants are not tied to an app object and may remain from another test, so the value from
  // before is compared rather than an empty one.
  const auto grantsBefore = webview::microphoneGrants();
  ASSERT_TRUE(setup(*app_, state_, appframework::MenuItem::create).ok());
  EXPECT_EQ(app_->tryState<window_min_size::WindowFloorState>(), nullptr);
  EXPECT_TRUE(microphoneOrigins(*app_).empty());
  EXPECT_EQ(webview::microphoneGrants(), grantsBefore);
  EXPECT_NE(app_->menu(), nullptr);

  appframework::App other(*config::generateContext(), qtApp());
  // Takes the place of MenuItem::create; its reason has to come back unchanged, and no menu may be
  // left installed.
  auto failing = [](std::string, std::string, std::string) -> Result<appframework::MenuItem> { return fail("menu broke"); };
  auto status = setup(other, state_, failing);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), "menu broke");
  EXPECT_EQ(other.menu(), nullptr);
}

TEST_F(SetupStep, SecondStartsResolveAgainstTheirOwnFolderAndSignalOnlyWhatCame) {
  appframework::Window* main = makeMain();
  listen(main);
  // A start without file arguments must send nothing: the two events waited for below come from
  // the next call.
  onSecondInstance(*app_, state_, {"/usr/bin/tarvello"}, "/other");
  onSecondInstance(*app_, state_, {"/usr/bin/tarvello", "p.tqplan", "x.pdf", "y.wav"}, "/other");
  ASSERT_TRUE(QTest::qWaitFor([&] { return events_.size() == 2; }, 1000));
  EXPECT_EQ(events_, (std::vector<std::string>{"plan-open", "external-open"}));
  EXPECT_EQ(**state_.plan.lock(), "/other/p.tqplan");
  EXPECT_EQ(**state_.files.lock(), (std::vector<std::string>{"/other/x.pdf", "/other/y.wav"}));

  // With the window gone there is nobody to signal, yet the file is still kept.
  main->destroy();
  onSecondInstance(*app_, state_, {"/usr/bin/tarvello", "z.pdf"}, "");
  EXPECT_EQ((*state_.files.lock())->back(), "z.pdf") << "no folder: kept as given";
}

}  // namespace
}  // namespace tq::shell
