#pragma once
// Real-time scheduling for a thread that renders sound ahead of the output (a stretch worker): the
// kernel's SCHED_FIFO where the process may ask for it itself, else RealtimeKit on the system bus.

#include <functional>
#include <string>

namespace tq::audiograph {

struct RealtimeGrant {
  bool realtime = false;  // SCHED_FIFO from the kernel or SCHED_RR from RealtimeKit
  std::string words;      // what was granted, for the log
};

// The calling thread asks for real-time scheduling at `priority`. SCHED_FIFO granted, `told` hears
// so at once on this thread; refused, RealtimeKit is asked on a thread of its own, as its answer
// takes a bus round trip a thread starting with a play cannot wait for, and `told` hears it there.
void askRealtimeForThisThread(int priority, std::function<void(const RealtimeGrant&)> told);

}  // namespace tq::audiograph
