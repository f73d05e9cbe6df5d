/*
 * Calls from the code under test end in FakeEngine's public lists, where a test compares them,
 * while beats travel the other way when the test calls beat() or send(). HandTimer keeps its state
 * in a Log held by shared pointer, so a test can still see and fire the timer after ownership has
 * moved into the store. Time moves only when a test advances the fake clock.
 */
#pragma once
// What the metronome store's tests share: an engine adapter that records what it is sent, a
// timer the test fires by hand, and key-value storage in a folder of the test's own.

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/timers.h"
#include "metronome/engine_adapter.h"
#include "metronome/record_json.h"
#include "metronome/transport.h"
#include "test_support/fake_clock.h"
#include "webview/key_value_store.h"

namespace tq::metronome::test {

using test_support::FakeClock;

// Keeps a working config as well as a log, so a store that reads its settings back gets what it
// sent. Calls are logged as text in order; tuner and duck-gain calls do nothing and leave no
// trace.
class FakeEngine final : public AudioEngine {
 public:
  void configureMetronome(const Json& patch) override {
    patches.push_back(patch);
    mergeRecord(cfg, patch);
    // Records the whole groove after merging, not just the patched fields, so `grooves` reads the
    // same whether a change came through here or through configureGroove.
    if (patchHas(patch, "groove")) grooves.push_back(cfg.groove);
  }
  void configureGroove(const rhythm::GrooveConfig& groove) override {
    cfg.groove = groove;
    grooves.push_back(groove);
  }
  void suppressClick(bool on) override { calls.push_back(on ? "suppressClick true" : "suppressClick false"); }
  void prepareClicks() override { calls.push_back("prepareClicks"); }
  rhythm::MetronomeConfig getMetronomeConfig() const override { return cfg; }
  void startMetronome() override {
    calls.push_back("start");
    running = true;
  }
  void startMetronomeAligned(double delaySec, int beat) override {
    calls.push_back("startAligned " + jsNumber(delaySec) + " " + std::to_string(beat));
    running = true;
  }
  void startMetronomeAt(double time, PhaseClock clock, double delaySec, int beat) override {
    // Times go through jsNumber and the clock is named between them, giving entries of the form
    // "startAt 1.5 host 0.25 0".
    calls.push_back("startAt " + jsNumber(time) + (clock == PhaseClock::host ? " host " : " kernel ") + jsNumber(delaySec) +
                    " " + std::to_string(beat));
    running = true;
  }
  void realignMetronomeAt(double time, PhaseClock clock, int beat) override {
    calls.push_back("realignAt " + jsNumber(time) + (clock == PhaseClock::host ? " host " : " kernel ") + std::to_string(beat));
  }
  double hostNow() const override { return host; }
  void stopMetronome() override {
    calls.push_back("stop");
    running = false;
  }
  bool isMetronomeRunning() const override { return running; }
  std::optional<SharedTransport> getSharedState() const override { return shared; }
  void setDuckGain(double) override {}
  Unsubscribe onBeat(BeatListener l) override {
    listeners.push_back(std::move(l));
    // Unsubscribing empties the slot and does not erase it, because other unsubscribe functions
    // remember their position and erasing would shift them onto the wrong listener. The function
    // holds `this`, so it must not be called after the engine is gone.
    return [this, i = listeners.size() - 1] { listeners[i] = nullptr; };
  }
  void startTuner(double) override {}
  void stopTuner() override {}
  void setTunerRef(double) override {}
  Unsubscribe onTuner(TunerListener) override { return [] {}; }
  void beat(double bpm) {
    MetronomeBeat b;
    b.bpm = bpm;
    send(b);
  }
  void send(const MetronomeBeat& b) {
    for (std::size_t i = 0; i < listeners.size(); ++i)
      if (listeners[i]) listeners[i](b);
  }
  // Forgets what was recorded but keeps cfg, running and the listeners, so a test can set up a
  // state and then check only the calls that follow.
  void clear() {
    patches.clear();
    grooves.clear();
    calls.clear();
  }

  rhythm::MetronomeConfig cfg;
  bool running = false;
  double host = 0;
  std::optional<SharedTransport> shared;
  std::vector<Json> patches;
  std::vector<rhythm::GrooveConfig> grooves;
  std::vector<std::string> calls;
  std::vector<BeatListener> listeners;
};

class HandTimer final : public foundation::OneShotTimer {
 public:
  // `pending` doubles as the active flag: it is set by start, emptied by cancel or fire, and a
  // second start replaces the callback still waiting.
  struct Log {
    int starts = 0;
    int lastDelay = 0;
    std::function<void()> pending;
  };
  explicit HandTimer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
  void start(int delayMs, std::function<void()> callback) override {
    ++log_->starts;
    log_->lastDelay = delayMs;
    log_->pending = std::move(callback);
  }
  void cancel() override { log_->pending = nullptr; }
  bool active() const override { return static_cast<bool>(log_->pending); }

 private:
  std::shared_ptr<Log> log_;
};

// The callback is taken out and the slot cleared before it runs, so a callback that starts the
// timer again leaves its new one pending. Clearing by hand is needed because a moved-from
// std::function has no specified content. With nothing pending this does nothing.
inline void fire(HandTimer::Log& log) {
  auto cb = std::move(log.pending);
  log.pending = nullptr;
  if (cb) cb();
}

struct Storage {
  // Must stay above `store`: the file path comes from this folder, and reverse destruction closes
  // the store before the folder is removed.
  QTemporaryDir dir;
  std::unique_ptr<webview::KeyValueStore> store = webview::KeyValueStore::open(dir.filePath("kv.json").toStdString()).value();
  std::optional<std::string> get(const char* key) const {
    auto v = store->get(key);
    return v ? std::optional<std::string>(v->toStdString()) : std::nullopt;
  }
  void set(const char* key, const std::string& value) { (void)store->set(key, QString::fromStdString(value)); }
};

// A transport store over the engine with nothing persisted and its save timer never fired.
inline std::unique_ptr<TransportStore> unsavedTransport(FakeEngine& engine, const Clock& clock) {
  // The timer's Log is given to no one else, so saves can be scheduled but not fired. The store
  // keeps plain pointers to the engine and the clock, which must outlive it.
  TransportDeps d;
  d.engine = &engine;
  d.saveTimer = std::make_unique<HandTimer>(std::make_shared<HandTimer::Log>());
  d.clock = &clock;
  return std::make_unique<TransportStore>(std::move(d));
}

}  // namespace tq::metronome::test
