/*
 * Measures how long this process's newest playback stream takes to reach the speaker, over a
 * short-lived PulseAudio connection of its own. The calling thread runs a private main loop until
 * the stream list ends, the connection fails or the deadline passes. The list callback runs inside
 * that loop and fills a Query on the caller's stack, so no lock is needed.
 */
#include "internal/pulse_latency.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>

#include <chrono>
#include <string>

namespace tq::audiograph::internal {

namespace {

struct Query {
  std::string pid;
  bool done = false;
  bool found = false;
  std::uint32_t index = 0;
  double latencySec = 0;
};

// Runs once per stream, then once more with eol set and no info. A negative eol reports an error
// and ends the wait too.
void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* user) {
  auto* q = static_cast<Query*>(user);
  if (eol != 0 || !info) {
    q->done = true;
    return;
  }
  const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
  // The newest of this process's playback streams is the one just opened.
  if (pid && q->pid == pid && (!q->found || info->index > q->index)) {
    q->found = true;
    q->index = info->index;
    // Both parts are in microseconds: 20000 + 15000 gives 0.035 s.
    q->latencySec = static_cast<double>(info->buffer_usec + info->sink_usec) / 1e6;
  }
}

}  // namespace

std::optional<double> pulsePlaybackLatencySec(long pid, int timeoutMs) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return std::nullopt;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Tarvello latency probe");
  Query q;
  q.pid = std::to_string(pid);
  pa_operation* op = nullptr;
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    while (clock::now() < deadline && !q.done) {
      // Wakes at least every 10 ms so the deadline holds when the server is silent.
      if (pa_mainloop_prepare(loop, 10000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) break;
      const auto state = pa_context_get_state(ctx);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // The op check sends the request only once, though the loop passes here repeatedly.
      if (state == PA_CONTEXT_READY && !op) op = pa_context_get_sink_input_info_list(ctx, &onSinkInput, &q);
    }
  }
  if (op) {
    // After a timeout the request may still be pending with a pointer to q, so it is cancelled
    // first.
    pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
  }
  pa_mainloop_free(loop);
  // A list cut short is discarded, since a newer stream might have followed.
  if (!q.done || !q.found) return std::nullopt;
  return q.latencySec;
}

}  // namespace tq::audiograph::internal
