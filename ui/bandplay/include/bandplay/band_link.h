#pragma once
// The band's link to the engine's live voices: the guarded voice calls (`arrangerPrepare`,
// `arrangerNow` and the rest), the note sink the chart arranger plays into (`ArrangerSink`), the
// chart click and the timing probe the count-ins use, and the two banks' file paths that audio export
// hands to the offline render. Every call into the engine is guarded: a throwing call answers the
// neutral value (false, 0, nothing) and never reaches the caller. Interface thread only.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

#include "band/arranger.h"
#include "band/mixer.h"
#include "base/js_json.h"

namespace tq::audio {
class TarvelloAudio;
}

namespace tq::bandplay {

// The engine's three band voices, for the mixer's voice layer.
class EngineBandVoices final : public band::BandVoices {
 public:
  explicit EngineBandVoices(audio::TarvelloAudio& engine) : engine_(engine) {}
  void setGain(band::Instrument track, double gain) override;
  void setPan(band::Instrument track, double pan) override;
  bool setProgram(band::Instrument track, const band::Preset& preset) override;

 private:
  audio::TarvelloAudio& engine_;
};

// Loads the two band banks once (calls while loading share the load); `done` answers whether the
// voices can play, false on any failure.
void arrangerPrepare(audio::TarvelloAudio& engine, std::function<void(bool)> done);
double arrangerNow(audio::TarvelloAudio& engine);  // seconds on the audio clock, 0 on failure
void arrangerAllOff(audio::TarvelloAudio& engine);
void arrangerTeardown(audio::TarvelloAudio& engine);
void arrangerHoldClock(audio::TarvelloAudio& engine, bool on);  // keeps the clock running while a chart plays

// What the chart arranger plays into: the engine's voices, on the engine's clock. The drum notes go
// through the kit mapping of the drum preset in force, which leaves the "Sticks" kit as it is.
class ArrangerSink final : public band::NoteSink {
 public:
  explicit ArrangerSink(audio::TarvelloAudio& engine) : engine_(engine) {}
  void noteOn(band::Instrument inst, int note, int vel, double atSec, double durSec) override;
  void allOff() override { arrangerAllOff(engine_); }
  double now() override { return arrangerNow(engine_); }

 private:
  audio::TarvelloAudio& engine_;
};
// A drum note as the kit of `drumPreset` plays it.
int drumKitNote(const band::Preset& drumPreset, int note);

// One metronome click at an audio time (level 1 a normal click, 2 an accent), not earlier than now;
// cancel drops the clicks not yet sounded.
inline constexpr bool CHART_CLICK_AVAILABLE = true, CHART_CLICK_CANCEL_AVAILABLE = true;
void chartClickAt(audio::TarvelloAudio& engine, int level, double atSec, double gain);
void chartClickCancel(audio::TarvelloAudio& engine);

// The engine's timing probe: the scheduled times of clicks and band notes while it records, and
// labelled marks.
class ChartSyncProbe {
 public:
  explicit ChartSyncProbe(audio::TarvelloAudio* engine) : engine_(engine) {}  // null: a probe that stands still
  bool available() const { return engine_ != nullptr; }
  bool on() const;
  void start();
  void stop();
  void mark(const QString& label, double atSec = 0);
  // {click, band, bandLate, kernelDropped, marks, now, sampleRate}, clearing the lists; null when not available.
  Json read();

 private:
  audio::TarvelloAudio* engine_;
};

// The banks' local files, for offline renders: a file beside the program as it is, an asset of the
// program written once into `cacheDir`. Each path is found once and kept; a failure answers nothing
// and is tried again next time.
enum class BankKind { melodic, drums };
class BankPaths {
 public:
  // A bank's address by its file name: a local path (or "file://" address), else the program's asset.
  using BankUrl = std::function<std::string(const std::string& fileName)>;
  // An asset's bytes by its address ("tarvello://app/assets/..."); nothing when absent.
  using AssetReader = std::function<std::optional<QByteArray>(const std::string& url)>;
  BankPaths(std::filesystem::path cacheDir, BankUrl bankUrl, AssetReader readAsset);
  // The engine's banks: beside the program or from the asset table, written into `cacheDir`.
  static BankPaths forEngine(audio::TarvelloAudio& engine, std::filesystem::path cacheDir);
  std::optional<QString> arrangerBankPath(BankKind kind);
  struct Both {
    std::optional<QString> melodic, drums;
  };
  Both arrangerBankPaths() { return {arrangerBankPath(BankKind::melodic), arrangerBankPath(BankKind::drums)}; }
  // The text of a local address: no "file://", percent escapes decoded (the raw text when that fails).
  static QString localPathOf(const QString& address);

 private:
  std::filesystem::path cacheDir_;
  BankUrl bankUrl_;
  AssetReader readAsset_;
  std::optional<QString> melodic_, drums_;
};

}  // namespace tq::bandplay
