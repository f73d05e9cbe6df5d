/*
 * Runs real guards against a socket in a temporary runtime folder, with the second start played by
 * another thread or a second Guard in the same process. Since the client calls block until they
 * are answered and the server needs an event loop, the tests put the client on a worker thread and
 * pump events on the main one. Between them they cover delivery, the in-front query, a holder that
 * is late or busy, and the two cases that end in running standalone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <future>
#include <thread>

#include "instance/guard.h"
#include "test_support/qt_app.h"

namespace tq::instance {
namespace {

// Gives each test its own runtime folder, so that locks and sockets of other tests or of a running
// application cannot interfere.
class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::qtApp();
    ASSERT_TRUE(dir_.isValid());
    ::chmod(dir_.path().toLocal8Bit().constData(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit().constData(), 1);
  }
  // Runs `work` on another thread while this thread serves the guard's socket.
  template <class F>
  auto whileServing(F work) {
    // launch::async forces a separate thread; a deferred task would run only in get(), where
    // nobody serves the socket.
    auto future = std::async(std::launch::async, work);
    QElapsedTimer t;
    t.start();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
  }
  QTemporaryDir dir_;
};

TEST_F(GuardTest, SecondStartHandsOverArgumentsAndFolderInOrder) {
  Guard first;
  // The lock is a file, so a second Guard in this same process is refused just like another
  // process would be.
  ASSERT_EQ(first.acquire({{"/bin/tarvello"}, "/"}), Role::primary);
  first.serve();
  std::vector<Handover> got;
  first.setHandoverHandler([&](Handover h) { got.push_back(std::move(h)); });

  struct stat st {};
  ASSERT_EQ(::stat(socketPath(dir_.path().toStdString()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(whileServing([] { return sendHandover({{"/bin/tarvello", "a.pdf"}, "/home/u"}, 2000); }));
  EXPECT_TRUE(whileServing([] { return sendHandover({{"/bin/tarvello", "b.pdf"}, ""}, 2000); }));
  // The acknowledgement goes out before the handler is called, so a last round of events is run
  // before the results are counted.
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"/bin/tarvello", "a.pdf"}));
  EXPECT_EQ(got[0].workingFolder, "/home/u");
  EXPECT_EQ(got[1].args[1], "b.pdf");
  EXPECT_EQ(got[1].workingFolder, "");
}

TEST_F(GuardTest, InFrontQueryAnswersTheHookAndNothingWithoutAnInstance) {
  // The new folder holds no socket, so connecting fails at once and the 200 ms are not used up.
  EXPECT_EQ(askRunningInstanceInFront(200), std::nullopt);
  Guard first;
  ASSERT_EQ(first.acquire({{"x"}, ""}), Role::primary);
  first.serve();
  // No query has been set yet, and the guard answers no in that case; this differs from the empty
  // result without an instance.
  EXPECT_EQ(whileServing([] { return askRunningInstanceInFront(2000); }), std::optional<bool>(false));
  bool front = true;
  first.setInFrontQuery([&] { return front; });
  EXPECT_EQ(whileServing([] { return askRunningInstanceInFront(2000); }), std::optional<bool>(true));
}

TEST_F(GuardTest, AStartThatArrivesBeforeTheHolderServesWaitsAndIsTaken) {
  Guard first;
  ASSERT_EQ(first.acquire({{"x"}, ""}), Role::primary);
  std::vector<Handover> got;
  first.setHandoverHandler([&](Handover h) { got.push_back(std::move(h)); });
  // The holder is still starting (no event loop runs): the later start connects and waits.
  auto sent = std::async(std::launch::async, [] { return sendHandover({{"x", "early.pdf"}, "/w"}, 5000); });
  // Still waiting after 100 ms: the connection sits in the socket's backlog and no acknowledgement
  // has come, yet the call has not failed.
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  first.serve();
  EXPECT_TRUE(whileServing([&] { return sent.get(); }));
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args[1], "early.pdf");
}

TEST_F(GuardTest, AHolderTooBusyToAnswerAtOnceGetsTheArgumentsOnce) {
  Guard first;
  ASSERT_EQ(first.acquire({{"x"}, ""}), Role::primary);
  first.serve();
  std::vector<Handover> got;
  first.setHandoverHandler([&](Handover h) { got.push_back(std::move(h)); });
  // Uses the default waits: 700 ms for reaching the holder and 10000 ms for its answer.
  auto second = std::async(std::launch::async, [] {
    Guard g;
    return g.acquire({{"x", "slow.pdf"}, "/w"});
  });
  // The holder's event loop is held up (a loaded machine, a boot) past the time it takes to connect.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  // The holder was silent for 800 ms, longer than the 700 ms for connecting. That limit applies
  // only to attempts that reach nobody; here the backlog took the connection, so the start waits
  // for its answer and does not send again.
  EXPECT_EQ(whileServing([&] { return second.get(); }), Role::handedOver);
  QCoreApplication::processEvents();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args[1], "slow.pdf");
}

TEST_F(GuardTest, HeldLockWithoutReachableHolderRunsStandalone) {
  Guard first;
  ASSERT_EQ(first.acquire({{"x"}, ""}), Role::primary);
  ::unlink(socketPath(dir_.path().toStdString()).c_str());  // the holder's socket is gone
  Guard second;
  // The lock file is still held, so this start cannot become primary, and each attempt to connect
  // fails until the 100 ms are over.
  EXPECT_EQ(second.acquire({{"x"}, ""}, 100), Role::standalone);
}

TEST_F(GuardTest, RuntimeFolderOpenToOthersIsNotUsed) {
  ::chmod(dir_.path().toLocal8Bit().constData(), 0777);
  // Access for group or others rules the folder out, and as XDG_RUNTIME_DIR is set to an absolute
  // path there is no fallback to a temporary folder.
  EXPECT_EQ(runtimeFolder(), std::nullopt);
  Guard g;
  // Without a folder acquire() returns before it touches a lock or a socket.
  EXPECT_EQ(g.acquire({{"x"}, ""}), Role::standalone);
}

}  // namespace
}  // namespace tq::instance
