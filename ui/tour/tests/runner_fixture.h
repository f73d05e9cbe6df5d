/*
 * Gives tests a tour runner whose surroundings are plain members they can set and read. The
 * closures made by deps() work on those members, so a change to screen, nav or recording is what
 * the runner sees at its next call, and counters such as resets and restores record what it did.
 * start() asks for the tour and launches the coroutine, which moves on as FakeTimers fires.
 * Advancing the timers moves the process clock with them. The fixture has to outlive the runner
 * because the closures hold its address.
 */
#pragma once
// A tour runner over a fake clock, fake timers, a screen of named rectangles and a recorded room.

#include <QMap>
#include <QRectF>
#include <map>
#include <stdexcept>

#include "base/clock.h"
#include "test_support/fake_clock.h"
#include "test_support/qt_app.h"
#include "tour/anchors.h"
#include "tour/runner.h"
#include "tour/tour_store.h"

namespace tq::tour::testing {

// One-shot timers that fire, in due order, only while the test moves the clock.
class FakeTimers {
 public:
  explicit FakeTimers(test_support::FakeClock& clock) : clock_(clock) {}
  void start(double ms, std::function<void()> fire) {
    // Keyed by due time, then by a running number, so timers due together fire in the order they
    // were started. A negative delay counts as 0.
    timers_.emplace(std::make_pair(elapsed_ + std::max(0.0, ms), next_++), std::move(fire));
  }
  void advance(double ms) {
    // The target is fixed before the loop, and a timer started by a callback still fires in this
    // call if it falls due in time: one that restarts itself after 250 ms fires four times in
    // advance(1000).
    const double target = elapsed_ + ms;
    while (!timers_.empty() && timers_.begin()->first.first <= target) {
      auto it = timers_.begin();
      // The clock stands at the timer's own due time when it fires, and the entry is removed first
      // so that a callback which advances time cannot fire itself again.
      moveTo(it->first.first);
      auto fire = std::move(it->second);
      timers_.erase(it);
      fire();
    }
    moveTo(target);
  }
  // Advances in steps until `until` holds or `ms` have passed; answers whether it held.
  bool advanceUntil(const std::function<bool()>& until, double ms) {
    // Time moves in steps of 10, so a condition is seen up to 10 ms late, and an `ms` of 25 takes
    // three steps and ends at 30.
    for (double t = 0; t < ms; t += 10) {
      if (until()) return true;
      advance(10);
    }
    return until();
  }
  double elapsed() const { return elapsed_; }

 private:
  void moveTo(double t) {
    // Subtracts truncated totals instead of truncating the step, so fractions are not lost: going
    // from 0.6 to 1.2 moves the whole-millisecond clock by 1.
    const auto whole = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(elapsed_);
    if (whole > 0) clock_.advance(whole);
    elapsed_ = t;
  }
  test_support::FakeClock& clock_;
  double elapsed_ = 0;
  std::uint64_t next_ = 0;
  std::map<std::pair<double, std::uint64_t>, std::function<void()>> timers_;
};

struct Event {
  QString name;
  QVariantMap properties;
};

class RunnerFixture {
 public:
  RunnerFixture() {
    test_support::qtApp();
    setProcessClock(&clock);
    store = std::make_unique<TourStore>();
    store->setWin(1280, 800, 0);
    // These stores are reached through intents() and not owned by the fixture, so fields from an
    // earlier test could still be there.
    for (IntentStore* i : {intents().home, intents().studio, intents().score, intents().journal}) i->clear();
  }
  ~RunnerFixture() {
    // The runner refers to the store, so it goes first. The process clock is taken away before the
    // member it points to is destroyed.
    runner.reset();
    store.reset();
    setProcessClock(nullptr);
  }

  RunnerDeps deps() {
    RunnerDeps d;
    d.clock = &clock;
    d.startTimer = [this](double ms, std::function<void()> fire) { timers.start(ms, std::move(fire)); };
    d.measure = [this](const QStringList& names) -> std::optional<QRectF> {
      // Stays null when no names are given, and one missing name makes the whole answer null;
      // otherwise it is the rectangle around them all.
      std::optional<QRectF> all;
      for (const QString& n : names) {
        if (!screen.contains(n)) return std::nullopt;
        all = all ? all->united(screen[n]) : screen[n];
      }
      return all;
    };
    d.measureOthers = [this](const QStringList& names) {
      QList<QRectF> rects;
      for (auto it = screen.begin(); it != screen.end(); ++it)
        if (!names.contains(it.key())) rects << it.value();
      return rects;
    };
    d.revealAnchor = [this](const QString& name, double h) { return reveal ? reveal(name, h) : false; };
    d.navReady = [] { return true; };
    d.navState = [this] { return nav; };
    d.navigate = [this](const QString& route, const QVariantMap& params) {
      // The counter gives each visit its own key, so the same route opened twice can be told
      // apart.
      nav.routes << NavRoute{route, route + QString::number(++keys), params};
      nav.index = nav.routes.size() - 1;
      navigated << route;
    };
    d.resetNavigation = [this](const NavState& state) {
      nav = state;
      ++resets;
    };
    d.popToTop = [this] {
      nav.routes = nav.routes.mid(0, 1);
      nav.index = 0;
    };
    d.metronomeRunning = [this] { return metronomeOn; };
    d.stopMetronome = [this] { metronomeOn = false; };
    d.snapshotMetronome = [this] { return QVariant(metronomeSettings); };
    d.restoreMetronome = [this](const QVariant& v) {
      // Throws before changing anything, so a failed restore leaves the settings and the count as
      // they were.
      if (restoreThrows) throw std::runtime_error("transport gone");
      metronomeSettings = v.toString();
      ++restores;
    };
    d.tunerOn = [this] { return tuner; };
    d.setTunerOn = [this](bool on) { tuner = on; };
    d.fadeDuckGain = [this](double target, double) { duck = target; };
    d.recordingActive = [this] { return recording; };
    d.stopRecording = [this] {
      if (swallowedStops > 0)
        --swallowedStops;
      else
        recording = false;
    };
    d.readLastBacking = [this] { return lastBacking; };
    d.writeLastBacking = [this](const std::optional<QString>& v) { lastBacking = v; };
    d.keepSnapshot = [this](const RoomSnapshot& snap) { kept = snap; };
    d.dropSnapshot = [this] {
      // Read before the reset clears it: true when the snapshot was still there and a restore had
      // succeeded.
      keptWhenDropped = kept.has_value() && restores > 0;
      kept.reset();
    };
    d.cleanupTourContent = [this]() -> QCoro::Task<> {
      ++cleanups;
      co_return;
    };
    d.track = [this](const QString& e, const QVariantMap& p) { events.push_back({e, p}); };
    d.reportError = [this](const QString& tag, const QString& error) { errors << tag + ": " + error; };
    d.beats = [this] { return beats; };
    return d;
  }

  void start() {
    // A runner already put in place by the test, or left from an earlier start, is kept.
    if (!runner) runner = std::make_unique<TourRunner>(*store, deps());
    store->requestStart();
    task.emplace(runner->runTour());
  }
  bool finished() const { return task && task->isReady(); }
  int count(const QString& name) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) { return e.name == name; }));
  }
  // Null when no such event was tracked. The pointer is good until the next event is added to the
  // vector.
  const Event* last(const QString& name) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  static TourBeat freeBeat(const QString& id, double dur, BeatAction run = {}) {
    TourBeat b;
    b.kind = BeatKind::free;
    b.id = id;
    b.dur = dur;
    b.run = std::move(run);
    return b;
  }
  static TourBeat prompt(const QString& id, const QString& anchor, BeatTest done, double afterMs = FADE_MS) {
    TourBeat b;
    b.kind = BeatKind::prompt;
    b.id = id;
    b.anchor = {anchor};
    b.cmd = QStringLiteral("Do it");
    b.done = std::move(done);
    b.after.dur = afterMs;
    return b;
  }
  // A free beat that notes the clock when it runs.
  TourBeat marker(const QString& id) {
    // The captures live in the lambda, not in the coroutine frame. The body never suspends, so it
    // cannot outlast them.
    return freeBeat(id, 0, [this, id]() -> QCoro::Task<> {
      marks[id] = timers.elapsed();
      co_return;
    });
  }

  test_support::FakeClock clock;
  FakeTimers timers{clock};
  std::unique_ptr<TourStore> store;
  std::unique_ptr<TourRunner> runner;
  std::optional<QCoro::Task<>> task;
  QList<TourBeat> beats;
  QMap<QString, QRectF> screen;
  std::function<bool(const QString&, double)> reveal;
  NavState nav{{NavRoute{QStringLiteral("Home"), QStringLiteral("home-0"), {}}}, 0};
  int keys = 0;
  int resets = 0;
  QStringList navigated;
  bool metronomeOn = false;
  QString metronomeSettings = QStringLiteral("user settings");
  bool restoreThrows = false;
  int restores = 0;
  bool tuner = false;
  double duck = 1;
  bool recording = false;
  int swallowedStops = 0;  // stops taken as Space right after another stop
  std::optional<QString> lastBacking;
  std::optional<RoomSnapshot> kept;  // the snapshot kept outside the process
  bool keptWhenDropped = false;      // it stayed kept until the room was put back
  int cleanups = 0;
  std::vector<Event> events;
  QStringList errors;
  QMap<QString, double> marks;
};

}  // namespace tq::tour::testing
