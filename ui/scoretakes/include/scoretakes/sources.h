#pragma once
// The play-along sources of a score take: the bare click map (the count-in is its only sound), the
// chart's band played ahead on the audio clock, and the notation score's own synthesiser through a
// bridge the notation view supplies. Interface thread only.

#include <memory>

#include "band/arranger.h"
#include "scoretakes/record_session.h"

namespace tq::scoretakes {

class ClickSource final : public RecordSource {
 public:
  ClickSource(std::vector<charts::ChartMeasure> measures, std::function<double()> clock,
              std::optional<int> denominator = std::nullopt, bool loops = true);
  QString kind() const override { return QStringLiteral("click"); }
  double now() override { return clock_ ? clock_() : 0; }
  void prepare(std::function<void(bool)> done) override { done(true); }
  charts::TimelineMap timelineMap(double bpm) override;
  void start(double, int) override {}
  void tick(double) override {}
  void stop() override {}

 private:
  std::vector<charts::ChartMeasure> measures_;
  std::function<double()> clock_;
  std::optional<int> denominator_;
  bool loops_;
};

// What the notation view offers a take: its bars, its tempo and a start at an audio time.
struct SynthSourceBridge {
  std::vector<double> barLengthsQ;
  double bpm = 120;
  std::function<void(std::function<void(bool)>)> prepare;
  std::function<void(double atTime, int bar)> playAt;
  std::function<void()> stop;
  std::function<std::optional<double>(double nowSec)> positionSec;
  std::function<double()> now;
  std::function<std::optional<double>()> measuredZeroSec;
};

class SynthSource final : public RecordSource {
 public:
  SynthSource(SynthSourceBridge bridge, std::function<double()> clock);
  QString kind() const override { return QStringLiteral("synth"); }
  double now() override;
  void prepare(std::function<void(bool)> done) override;
  charts::TimelineMap timelineMap(double bpm) override;
  void start(double zeroSec, int startMeasure) override;
  void tick(double) override {}
  void stop() override;
  std::optional<double> positionSec(double nowSec) override;
  std::optional<double> measuredZeroSec() override;

 private:
  SynthSourceBridge bridge_;
  std::function<double()> clock_;
};

struct ArrangerSourceOptions {
  std::vector<charts::ChartMeasure> measures;
  QString style, seed;
  band::Feel feel = band::Feel::automatic;
  bool constantEighths = false, extensions = false;
  band::NoteSink* sink = nullptr;  // its now() is the audio clock; outlives the source
  std::function<void(std::function<void(bool)>)> prepareVoices;  // null: the band cannot play
  std::function<double()> bpm;
};

class ArrangerSource final : public RecordSource {
 public:
  explicit ArrangerSource(ArrangerSourceOptions options);
  ~ArrangerSource() override;
  QString kind() const override { return QStringLiteral("arranger"); }
  double now() override { return o_.sink ? o_.sink->now() : 0; }
  void prepare(std::function<void(bool)> done) override;
  charts::TimelineMap timelineMap(double bpm) override;
  void start(double zeroSec, int startMeasure) override;
  void tick(double nowSec) override;
  void stop() override;
  void dispose() override;

  static constexpr int kMaxBeatsPerTick = 64;

 private:
  band::ChartArranger& arranger();
  double beatQ() const;
  ArrangerSourceOptions o_;
  std::unique_ptr<band::ChartArranger> arranger_;
  bool playing_ = false;
  double nextBeatSec_ = 0, q_ = 0;
};

}  // namespace tq::scoretakes
