/*
 * Moves a thread to real-time scheduling, first by asking the kernel directly and, if that is
 * refused, by asking RealtimeKit over the system bus. The bus calls block, so they run on a
 * detached helper thread while the caller carries on. The outcome reaches the callback as a
 * RealtimeGrant with a readable explanation: on the calling thread after a direct success, on the
 * helper thread otherwise.
 */
#include "internal/realtime_thread.h"

#include <gio/gio.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace tq::audiograph::internal {

namespace {

constexpr int kBusTimeoutMs = 1000;
constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";

// Frees the error and sets the caller's pointer to null, so the text must be copied out first. A
// null error yields "unknown error".
std::string takeError(GError*& error) {
  // The daemon's own words, without the error's name on the bus before them.
  if (error && g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// One of RealtimeKit's integer properties; none when it cannot be read.
bool rtkitProperty(GDBusConnection* bus, const char* name, gint64& value, std::string& why) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kRtkitName, kRtkitPath, "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", kRtkitName, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    why = takeError(error);
    return false;
  }
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  bool ok = true;
  // Either integer width is accepted and widened to gint64; with another type, value is left as it
  // was.
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT32)) value = g_variant_get_int32(inner);
  else if (g_variant_is_of_type(inner, G_VARIANT_TYPE_INT64)) value = g_variant_get_int64(inner);
  else ok = false;
  g_variant_unref(inner);
  g_variant_unref(reply);
  if (!ok) why = std::string("unexpected type of ") + name;
  return ok;
}

// Only success matters here, so the reply's content is dropped. A floating args variant is
// consumed by the call, which is why callers never unref it.
bool rtkitCall(GDBusConnection* bus, const char* method, GVariant* args, std::string& why) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kRtkitName, kRtkitPath, kRtkitName, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, &error);
  if (!reply) {
    why = takeError(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

// This is the kernel's thread id, which another process can use, unlike a pthread_t.
long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

// Returns 0 or the error number itself, as pthread calls do, without relying on errno. That number
// later becomes the text of the refusal.
int makeThisThreadFifo(int priority) {
  sched_param param{};
  param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
  // Children of this thread (a helper program started from it) do not inherit the class.
  return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

RealtimeGrant fifoGrant(int priority) { return {true, "SCHED_FIFO priority " + std::to_string(priority)}; }

// Tries real time first, then a raised nice level, and otherwise reports normal priority with both
// reasons. Up to four bus calls are made, each waiting at most kBusTimeoutMs.
RealtimeGrant askRealtimeKit(long tid, int priority, int fifoError) {
  const std::string refused = std::string("SCHED_FIFO refused (") + std::strerror(fifoError) + ")";
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) return {false, "normal priority: " + refused + ", no system bus for RealtimeKit (" + takeError(error) + ")"};
  std::string why;
  RealtimeGrant granted;
  gint64 most = 0, rttimeUsec = 0;
  if (rtkitProperty(bus, "MaxRealtimePriority", most, why) && rtkitProperty(bus, "RTTimeUSecMax", rttimeUsec, why)) {
    // RealtimeKit serves only a process that bounds the CPU time a real-time thread may take unbroken.
    rlimit limit{};
    // The limit is only ever lowered, because an unprivileged process cannot raise its hard limit
    // again. With an unlimited hard limit and a maximum of 200000, both limits become 200000; a
    // hard limit of 100000 stays. It applies to the whole process.
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(rttimeUsec))) {
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(rttimeUsec);
      (void)setrlimit(RLIMIT_RTTIME, &limit);
    }
    // With a maximum of 20, a priority of 70 becomes 20 and one of 0 becomes 1. The inner max
    // keeps the range valid even if the daemon reports 0.
    const auto asked = static_cast<guint32>(std::clamp<gint64>(priority, 1, std::max<gint64>(1, most)));
    if (rtkitCall(bus, "MakeThreadRealtime", g_variant_new("(tu)", static_cast<guint64>(tid), asked), why))
      granted = {true, "SCHED_RR priority " + std::to_string(asked) + " from RealtimeKit"};
  }
  // Words are filled only by a successful real-time grant, so empty words mean that any earlier
  // step failed.
  if (granted.words.empty()) {
    // The next call overwrites why when it fails, so the first reason is kept for the message.
    const std::string rtWhy = why;
    if (rtkitCall(bus, "MakeThreadHighPriority", g_variant_new("(ti)", static_cast<guint64>(tid), -11), why))
      granted.words = "nice -11 from RealtimeKit (real time refused: " + rtWhy + ")";
    else
      granted.words = "normal priority: " + refused + ", RealtimeKit refused (" + rtWhy + ")";
  }
  g_object_unref(bus);
  return granted;
}

// The thread is detached and nobody joins it, so whatever told refers to must stay alive until it
// has run.
void askRealtimeKitApart(long tid, int priority, int fifoError, std::function<void(const RealtimeGrant&)> told) {
  std::thread([tid, priority, fifoError, told = std::move(told)] {
    const RealtimeGrant grant = askRealtimeKit(tid, priority, fifoError);
    if (told) told(grant);
  }).detach();
}

}  // namespace tq::audiograph::internal

namespace tq::audiograph {

void askRealtimeForThisThread(int priority, std::function<void(const RealtimeGrant&)> told) {
  const int refused = internal::makeThisThreadFifo(priority);
  if (refused == 0) {
    if (told) told(internal::fifoGrant(priority));
    return;
  }
  // The thread id is read here, before the handoff; read on the helper thread it would name the
  // wrong thread.
  internal::askRealtimeKitApart(internal::currentThreadId(), priority, refused, std::move(told));
}

}  // namespace tq::audiograph
