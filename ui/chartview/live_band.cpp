#include "chartview/live_band.h"

#include "audio/arranger.h"
#include "audio/engine.h"

namespace tq::chartview {

namespace {

class EngineBandSink final : public band::NoteSink {
 public:
  void noteOn(band::Instrument inst, int note, int vel, double atSec, double durSec) override {
    // The voices read a velocity above 1 as MIDI and one up to 1 as a fraction.
    const double velocity = vel > 1 ? vel : vel / 127.0;
    band().noteOn(audio::kInstrumentNames[static_cast<std::size_t>(inst)], note, velocity, atSec, durSec);
  }
  void allOff() override { band().allOff(); }
  double now() override { return band().now(); }

 private:
  static audio::Arranger& band() { return audio::TarvelloAudio::instance().arranger(); }
};

}  // namespace

BandPort engineBandPort() {
  static EngineBandSink sink;
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) {
    auto& engine = audio::TarvelloAudio::instance();
    engine.ensureAudioContext();
    engine.arranger().prepare({}, std::move(done));
  };
  port.holdClock = [](bool on) { audio::TarvelloAudio::instance().arranger().holdClock(on); };
  return port;
}

}  // namespace tq::chartview
