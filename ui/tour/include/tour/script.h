#pragma once
// The guided tour's script: 58 beats that walk a new user through the metronome, the studio with its
// stems, scores and charts, the journal and planner, a practice session and the tools. The runner
// interprets every field; the screens provide the anchors and signals the beats name.

#include <QList>
#include <QStringList>
#include <functional>

#include "tour/runner.h"

namespace tq::tour {

// What the beats ask of the program beyond the tour's own stores and intents. Unset functions
// answer false or do nothing, so a beat that needs them is skipped or waits for the user.
struct ScriptDeps {
  TourStore* store = nullptr;  // the process's store when unset
  // A plain wait on the runner's timers.
  std::function<QCoro::Task<>(double ms)> sleep;
  bool hasPanels = false;  // tool panels beside the metronome, fixed when the list is built
  std::function<bool()> stemsAvailable;
  std::function<bool()> demoScorePresent;
  std::function<bool()> demoChartPresent;
  std::function<bool()> demoSongPresent;
  std::function<QCoro::Task<>()> seedBlackbird;
  // The transport.
  std::function<bool()> metronomeRunning;
  std::function<void()> startMetronome;
  std::function<void()> stopMetronome;
  std::function<void()> tempoTrainerOff;
  std::function<void(bool on)> setGroove;
  std::function<int()> subdivision;
  std::function<void(int)> setSubdivision;
  std::function<void(double)> setSwing;
  std::function<void()> scrollJournalToTop;  // the tour scroller's top when unset
};

QList<TourBeat> getBeats(ScriptDeps deps);
// The beat identifiers in order, all 58 whatever the preconditions.
const QStringList& beatIds();

}  // namespace tq::tour
