// RealtimeKit asked for a thread the kernel refused SCHED_FIFO, against a stand-in for the daemon on
// a message bus of the test's own, reached as the system bus: what it is asked, what the thread is
// told, and that the asking thread goes on before the answer.
#include <gtest/gtest.h>
#include <gio/gio.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/realtime_thread.h"

using namespace tq::audiograph;
using namespace std::chrono_literals;

namespace {

// GDBus checks each call against these signatures before onCall runs, and answers an unlisted
// method or wrong argument types with an error itself. The unpacking in onCall depends on that, so
// a signature changed here must change there too.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadRealtime"><arg type="t" direction="in"/><arg type="u" direction="in"/></method>
    <method name="MakeThreadHighPriority"><arg type="t" direction="in"/><arg type="i" direction="in"/></method>
    <property name="MaxRealtimePriority" type="i" access="read"/>
    <property name="RTTimeUSecMax" type="x" access="read"/>
  </interface>
</node>)";

struct Call {
  std::string method;
  guint64 tid = 0;
  gint64 value = 0;
};

// dbus-daemon on a socket of its own, with a stand-in RealtimeKit serving it from a thread; its
// real-time answers wait until release() while holdAnswers is set.
struct FakeAnswers {
  // A refusal is looked at before holdAnswers, so a refused real-time request is answered at once
  // even while answers are held.
  bool refuseRealtime = false, refuseNice = false, holdAnswers = false;
  gint32 maxPriority = 20;
};
constexpr gint64 kRttimeUsec = 150000;

// Shared by two threads: the test thread sets answers and reads calls, while thread_ runs the main
// loop that dispatches onCall and onProperty. mutex_ guards answers_, calls_ and held_, the state
// both touch.
class FakeRealtimeKit {
 public:
  // Answers from now on as `answers` says, the calls seen so far forgotten.
  void answer(const FakeAnswers& answers) {
    // Must come before the lock, since release() takes the same non-recursive mutex. It also
    // answers what an earlier case left held, so no caller stays waiting into the next one.
    release();
    std::lock_guard lock(mutex_);
    answers_ = answers;
    calls_.clear();
  }

  // Brings the daemon up, reads its address from its output, connects to it, then serves the
  // object from a new thread. The environment is changed only once the name request has succeeded;
  // on failure it returns false and leaves the cleaning up to the destructor.
  bool start() {
    GError* error = nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    // Gone with the test, however it ends.
    g_subprocess_launcher_set_child_setup(launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
    // With --nofork the daemon stays the very child that GSubprocess tracks, so the destructor's
    // forced exit reaches it. --print-address makes it write the address line read below.
    daemon_ = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", "--session", "--nofork", "--print-address",
                                          nullptr);
    g_object_unref(launcher);
    if (!daemon_) return fail(error);
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    // Blocks until the daemon has printed its address. If the output ends first, the line is null
    // with no error set, which is why fail() accepts a null error.
    char* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
    g_object_unref(out);
    if (!line) return fail(error);
    address_ = line;
    g_free(line);
    // The message bus flag makes GDBus perform the Hello exchange that gives the connection its
    // unique name; a bus turns away other calls, RequestName among them, before that.
    bus_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) return fail(error);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, false);
    std::mutex m;
    std::condition_variable cv;
    bool registered = false;
    thread_ = std::thread([&] {
      // An object's calls are dispatched in the context that was the thread's default when it was
      // registered. Without this push they would go to the global default context, which this code
      // does not run.
      g_main_context_push_thread_default(context_);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {&FakeRealtimeKit::onCall, &FakeRealtimeKit::onProperty, nullptr, {}};
      g_dbus_connection_register_object(bus_, "/org/freedesktop/RealtimeKit1", info->interfaces[0], &vtable, this,
                                        nullptr, nullptr);
      g_dbus_node_info_unref(info);
      // The name is requested after the object is registered, so a client that finds the name also
      // finds the object behind it.
      GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.RealtimeKit1", 4u), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (owned) g_variant_unref(owned);
      {
        std::lock_guard lock(m);
        registered = owned != nullptr;
      }
      cv.notify_all();
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    std::unique_lock lock(m);
    cv.wait_for(lock, 10s, [&] { return registered; });
    // The system bus address is read when the process first connects to that bus, so this has to
    // happen before the first askRealtimeKitApart.
    if (registered) setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    return registered;
  }

  // The order matters: held calls are answered, the loop is stopped and the thread joined before
  // the connection, loop and context it uses are released. The daemon goes last.
  ~FakeRealtimeKit() {
    release();
    if (loop_) {
      g_main_loop_quit(loop_);
      g_main_context_wakeup(context_);
    }
    if (thread_.joinable()) thread_.join();
    if (bus_) g_object_unref(bus_);
    if (loop_) g_main_loop_unref(loop_);
    if (context_) g_main_context_unref(context_);
    if (daemon_) {
      g_subprocess_force_exit(daemon_);
      g_object_unref(daemon_);
    }
  }

  // The calls seen so far, once there are at least `n` (or after 10 s, fewer).
  std::vector<Call> calls(std::size_t n) {
    // The copy is made under the lock, so a test can read it while the bus thread records more. As
    // a timeout gives a shorter list, tests check the size before they index.
    std::unique_lock lock(mutex_);
    seen_.wait_for(lock, 10s, [&] { return calls_.size() >= n; });
    return calls_;
  }

  void release() {
    std::lock_guard lock(mutex_);
    answers_.holdAnswers = false;
    // Neither method has an out argument, so a null value is the whole reply. Returning a value
    // uses up the invocation, hence the clear: a second release() must not answer it again.
    for (GDBusMethodInvocation* held : held_) g_dbus_method_invocation_return_value(held, nullptr);
    held_.clear();
  }

 private:
  bool fail(GError* error) {
    ADD_FAILURE() << (error ? error->message : "no address");
    g_clear_error(&error);
    return false;
  }

  static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* fake = static_cast<FakeRealtimeKit*>(self);
    Call call{method};
    if (std::string(method) == "MakeThreadRealtime") {
      guint32 priority = 0;
      g_variant_get(parameters, "(tu)", &call.tid, &priority);
      call.value = priority;
    } else {
      gint32 nice = 0;
      g_variant_get(parameters, "(ti)", &call.tid, &nice);
      call.value = nice;
    }
    const bool realtime = call.method == "MakeThreadRealtime";
    // Held from recording the call to answering it. As the call is stored before the reply goes
    // out, a test that has its grant is sure to find the request in calls_.
    std::lock_guard lock(fake->mutex_);
    fake->calls_.push_back(call);
    fake->seen_.notify_all();
    if (realtime ? fake->answers_.refuseRealtime : fake->answers_.refuseNice)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 realtime ? "no real time for you" : "no niceness either");
    else if (realtime && fake->answers_.holdAnswers) fake->held_.push_back(invocation);
    else g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* onProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                              gpointer self) {
    auto* fake = static_cast<FakeRealtimeKit*>(self);
    std::lock_guard lock(fake->mutex_);
    if (std::string(name) == "MaxRealtimePriority") return g_variant_new_int32(fake->answers_.maxPriority);
    return g_variant_new_int64(kRttimeUsec);
  }

  GSubprocess* daemon_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::string address_;
  std::mutex mutex_;
  std::condition_variable seen_;
  FakeAnswers answers_;
  std::vector<Call> calls_;
  std::vector<GDBusMethodInvocation*> held_;
};

// One stand-in a process: the system bus's connection is made once and kept.
FakeRealtimeKit* fake(const FakeAnswers& answers) {
  // The start is tried once, and a failure is kept as null: each later test then fails its
  // assertion straight away instead of waiting again.
  static const auto started = [] {
    auto f = std::make_unique<FakeRealtimeKit>();
    if (!f->start()) f.reset();
    return f;
  }();
  if (started) started->answer(answers);
  return started.get();
}

// What askRealtimeKitApart tells, waited for.
struct Told {
  std::mutex m;
  std::condition_variable cv;
  std::optional<RealtimeGrant> grant;

  // The function captures this, so the Told must outlive the callback, which may run on another
  // thread.
  std::function<void(const RealtimeGrant&)> hear() {
    return [this](const RealtimeGrant& g) {
      std::lock_guard lock(m);
      grant = g;
      cv.notify_all();
    };
  }
  std::optional<RealtimeGrant> wait() {
    std::unique_lock lock(m);
    cv.wait_for(lock, 10s, [&] { return grant.has_value(); });
    return grant;
  }
  bool heard() {
    std::lock_guard lock(m);
    return grant.has_value();
  }
};

// A macro because GTEST_SKIP and ASSERT_NE return from the function they stand in, which has to be
// the test body. Callers put the answers in an extra pair of parentheses, since commas inside
// braces would otherwise split the macro's arguments.
#define START_FAKE(kit, answers)                                                                  \
  if (std::system("command -v dbus-daemon >/dev/null 2>&1") != 0) GTEST_SKIP() << "no dbus-daemon"; \
  FakeRealtimeKit* kit = fake(answers);                                                           \
  ASSERT_NE(kit, nullptr)

}  // namespace

TEST(RealtimeKit, AThreadRefusedSchedFifoIsMadeRealTimeApartAndGoesOnBeforeTheAnswer) {
  START_FAKE(kit, (FakeAnswers{.holdAnswers = true}));
  Told told;
  const long tid = internal::currentThreadId();
  internal::askRealtimeKitApart(tid, 4, EPERM, told.hear());
  // The caller is back while the daemon still holds its answer.
  const auto calls = kit->calls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "MakeThreadRealtime");
  EXPECT_EQ(calls[0].tid, static_cast<guint64>(tid));
  EXPECT_EQ(calls[0].value, 4);
  // This needs no sleep: calls(1) has returned, so the request arrived, and its reply sits in
  // held_ until release() below.
  EXPECT_FALSE(told.heard());
  kit->release();
  const auto grant = told.wait();
  ASSERT_TRUE(grant);
  EXPECT_TRUE(grant->realtime);
  EXPECT_EQ(grant->words, "SCHED_RR priority 4 from RealtimeKit");
  // RealtimeKit serves only a process that bounds a real-time thread's unbroken run by its limit.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &limit), 0);
  EXPECT_EQ(limit.rlim_max, static_cast<rlim_t>(kRttimeUsec));
  EXPECT_EQ(limit.rlim_cur, static_cast<rlim_t>(kRttimeUsec));
}

TEST(RealtimeKit, APriorityAboveTheDaemonsMostIsAskedAtItsMost) {
  START_FAKE(kit, (FakeAnswers{.maxPriority = 3}));
  Told told;
  internal::askRealtimeKitApart(internal::currentThreadId(), 10, EPERM, told.hear());
  const auto grant = told.wait();
  ASSERT_TRUE(grant);
  EXPECT_EQ(grant->words, "SCHED_RR priority 3 from RealtimeKit");
  EXPECT_EQ(kit->calls(1).at(0).value, 3);
}

TEST(RealtimeKit, RefusedRealTimeItAsksForNicenessAndSaysWhatEachRefused) {
  struct Case {
    bool refuseNice;
    bool realtime;
    std::string words;
  };
  // Real time is refused in both cases; only the answer on niceness differs. The words quote the
  // refusal text sent by onCall, and "Operation not permitted" is the system's text for the EPERM
  // passed in.
  const Case cases[] = {
      {false, false, "nice -11 from RealtimeKit (real time refused: no real time for you)"},
      {true, false,
       "normal priority: SCHED_FIFO refused (Operation not permitted), RealtimeKit refused (no real time for you)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    // Runs anew for each case: answer() forgets the earlier calls, so calls(2) below counts this
    // case's two requests alone.
    START_FAKE(kit, (FakeAnswers{.refuseRealtime = true, .refuseNice = c.refuseNice}));
    Told told;
    internal::askRealtimeKitApart(internal::currentThreadId(), 4, EPERM, told.hear());
    const auto grant = told.wait();
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->realtime, c.realtime);
    EXPECT_EQ(grant->words, c.words);
    const auto calls = kit->calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].method, "MakeThreadHighPriority");
    EXPECT_EQ(calls[1].value, -11);
  }
}
