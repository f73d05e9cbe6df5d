#pragma once
// The recording stoppers: every screen that records a take registers one while it is mounted, so
// that Space stops a running take from anywhere in the program (and is swallowed for the next
// 900 ms, so that the same press cannot start something else), and so that whoever must stop every
// recording (the guided tour before it moves on) can. One list for the whole program. Main thread.

#include <cstdint>
#include <functional>
#include <list>

namespace tq {
class Clock;
}

namespace tq::recording {

inline constexpr std::int64_t SPACE_SWALLOW_MS = 900;

struct RecordingStopperOps {
  std::function<bool()> isActive;  // a throwing or empty one counts as not recording
  std::function<void()> stop;      // failures are ignored
};

class RecordingStoppers {
 public:
  explicit RecordingStoppers(const Clock* clock = nullptr);  // none: the process clock
  // `registerRecordingStopper`: answers the function that removes it again.
  std::function<void()> add(RecordingStopperOps stopper);
  // `anyRecordingActive`.
  bool anyActive() const;
  // `spaceStopsRecording`: true when Space was used up: within 900 ms of the last stop it made,
  // or when it stopped the most recently registered running recording.
  bool spaceStops();
  std::size_t size() const { return stoppers_.size(); }

 private:
  struct Entry {
    std::uint64_t id;
    RecordingStopperOps ops;
  };
  std::int64_t nowMs() const;
  const Clock* clock_;
  std::list<Entry> stoppers_;
  std::uint64_t next_ = 0;
  std::int64_t lastStopMs_ = -1;
};

// The program's stoppers.
RecordingStoppers& recordingStoppers();

}  // namespace tq::recording
