#pragma once
// Real-time scheduling for an audio thread from whoever grants it: the kernel, when the process may
// ask for it itself (root, CAP_SYS_NICE, an RLIMIT_RTPRIO), else RealtimeKit on the system bus,
// which raises a user's thread within the limits it sets. A thread that gets neither keeps its
// normal priority and a deeper output queue has to absorb its late wake-ups.

#include <functional>
#include <string>

#include "audiograph/realtime.h"

namespace tq::audiograph::internal {

// Below the sound server's own threads, above everything interactive.
inline constexpr int kAudioThreadPriority = 10;

// The calling thread's kernel id.
long currentThreadId();

// The calling thread asks for SCHED_FIFO; answers 0 when granted, else the errno. A system call
// only: fit for the audio thread.
int makeThisThreadFifo(int priority);

// What a thread granted SCHED_FIFO at `priority` got.
RealtimeGrant fifoGrant(int priority);

// Asks RealtimeKit to make thread `tid` of this process real-time (or, refused that, raise its
// niceness); answers what was granted, naming `fifoError` in its words when nothing was. Blocks
// for a bus round trip: never on the audio thread.
RealtimeGrant askRealtimeKit(long tid, int priority, int fifoError);

// askRealtimeKit on a thread of its own, `told` hearing the answer there; returns at once.
void askRealtimeKitApart(long tid, int priority, int fifoError, std::function<void(const RealtimeGrant&)> told);

}  // namespace tq::audiograph::internal
