#pragma once
// The metronome's runs in the journal: every run of at least 60 seconds is logged, folded into the
// manual session when one runs on the same song, else as a session row of its own on the active
// song (the catch-all song "Practice" when there is none). A session that ends while the metronome
// runs takes the run so far, and the run goes on as a new one. The metronome store reports each change
// of its running state and tempo through `noteMetronome`, which also feeds the activity tracker.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QMetaObject>

#include "base/clock.h"
#include "journal/activity.h"

namespace tq::db {
class Repository;
}

namespace tq::journal {

class PracticeSessionStore;

inline constexpr std::int64_t METRONOME_RUN_MIN_SEC = 60;

struct MetronomeRunDeps {
  db::Repository* repository = nullptr;  // required
  PracticeSessionStore* session = nullptr;
  const Clock* clock = nullptr;          // none: the process clock
  TrackFn track;                         // none: the process analytics
  std::function<void()> noteSessionForActivation;
};

class MetronomeRunLog {
 public:
  explicit MetronomeRunLog(MetronomeRunDeps deps);
  ~MetronomeRunLog();
  MetronomeRunLog(const MetronomeRunLog&) = delete;
  MetronomeRunLog& operator=(const MetronomeRunLog&) = delete;
  // A change of the metronome: times the run in whole seconds and logs it when it stops.
  void changed(const MetronomeSnapshot& metronome);

 private:
  void logRun(long long seconds, long long bpm);
  void sessionChanged();
  std::int64_t now() const;
  MetronomeRunDeps deps_;
  // The session seen last, to know which one ended.
  std::optional<std::string> sessionId_;
  QMetaObject::Connection sessionWatch_;
  std::optional<std::int64_t> startedAt_;
  long long maxBpm_ = 0;
};

// The one entry the metronome store calls on every change of itself.
void noteMetronome(const MetronomeSnapshot& metronome);
// Not owned: the interface installs nullptr before it destroys the log.
void setMetronomeRunLog(MetronomeRunLog* log);

}  // namespace tq::journal
