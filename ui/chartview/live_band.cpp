/*
 * Fills two structs of callbacks that forward to the single engine instance and the mixer store,
 * so the chart view can be handed other ports in their place.
 */
#include "chartview/live_band.h"

#include "audio/engine.h"
#include "bandplay/band_link.h"
#include "bandplay/mixer_store.h"

namespace tq::chartview {

namespace {
audio::TarvelloAudio& engine() { return audio::TarvelloAudio::instance(); }
}  // namespace

BandPort engineBandPort() {
  // Static because the port carries just its address: a local would dangle on return, and each
  // call hands out this same sink.
  static bandplay::ArrangerSink sink(engine());
  BandPort port;
  port.sink = &sink;
  port.prepare = [](std::function<void(bool)> done) {
    engine().ensureAudioContext();
    bandplay::arrangerPrepare(engine(), std::move(done));
  };
  port.holdClock = [](bool on) { bandplay::arrangerHoldClock(engine(), on); };
  port.baseGate = [](double gain) { bandplay::MixerStore::instance().setArrangerBaseGate(gain); };
  port.recordingsGain = [] { return bandplay::MixerStore::instance().arrangerMixSnapshot().recGain; };
  // The returned connection lets the caller stop watching; Qt also drops it when context is
  // destroyed, so changed may safely use that object.
  port.watchMix = [](QObject* context, std::function<void()> changed) {
    return QObject::connect(&bandplay::MixerStore::instance(), &bandplay::MixerStore::changed, context, std::move(changed));
  };
  return port;
}

CountInPort engineCountInPort() {
  CountInPort port;
  port.now = [] {
    // Reading the time also ensures the context; clickAt and clickCancel do not do so themselves.
    engine().ensureAudioContext();
    return bandplay::arrangerNow(engine());
  };
  port.clickAt = [](int level, double atSec, double gain) { bandplay::chartClickAt(engine(), level, atSec, gain); };
  port.clickCancel = [] { bandplay::chartClickCancel(engine()); };
  return port;
}

}  // namespace tq::chartview
