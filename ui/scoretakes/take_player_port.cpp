// The takes' port over the engine's player: the take bus is the player's stem set, so take i is
// track 100 + i and the bus gain is track 1's.
#include <algorithm>
#include <cmath>

#include "audio/player_wrapper.h"
#include "scoretakes/score_takes.h"

namespace tq::scoretakes {
namespace {

// Adapts the port's calls to the engine and replaces negative or non-finite numbers before passing
// them on. The wrapper is held by reference, so it must outlive the port.
class EngineTakePort final : public TakePlayerPort {
 public:
  explicit EngineTakePort(audio::PlayerWrapper& wrapper) : w_(wrapper) {}
  bool available() const override { return audio::NATIVE_PLAYER_AVAILABLE && audio::STEM_BUS_AVAILABLE; }
  void load(const std::vector<QString>& uris, std::function<void(double)> done) override {
    w_.clearPlayerTrack(0);
    std::vector<std::string> paths;
    for (const QString& u : uris) paths.push_back(u.toStdString());
    // A length that is negative or not finite is reported as 0, which ScoreTakes::load treats as a
    // failed load.
    w_.loadPlayerStems(paths, [done = std::move(done)](double sec) { done(std::isfinite(sec) ? std::max(0.0, sec) : 0); });
  }
  void setOffset(int index, double sec) override {
    player().setTrackOffset(audio::kFirstStemTrack + index, std::max(0.0, std::isfinite(sec) ? sec : 0));
  }
  std::optional<bool> setOffsetChecked(int index, double sec) override {
    // An exception becomes false, so applyOffsets sees a refusal and retries instead of being
    // unwound.
    try {
      return player().setTrackOffsetChecked(audio::kFirstStemTrack + index, std::max(0.0, std::isfinite(sec) ? sec : 0));
    } catch (const std::exception&) {
      return false;
    }
  }
  void setGain(int index, double gain) override {
    player().setStemGain(index, std::isfinite(gain) ? std::clamp(gain, 0.0, 1.0) : 0);
  }
  // Unlike the stem gain there is no upper limit, so an auto gain above 1 takes effect here.
  void setBusGain(double gain) override { player().setTrackGain(1, std::isfinite(gain) && gain > 0 ? gain : 0); }
  void play() override { player().playTransport(); }
  bool playAt(double positionSec, double at) override {
    // A negative position is moved to 0, but a time or position that is not finite is refused. The
    // false result keeps playAtMusicalInStep from sending its seek.
    if (!std::isfinite(positionSec) || !std::isfinite(at)) return false;
    player().playTransportAt(std::max(0.0, positionSec), at);
    return true;
  }
  void pause() override { player().pauseTransport(); }
  void stop() override { player().stopTransport(); }
  void seek(double sec) override { player().seekTransport(std::max(0.0, std::isfinite(sec) ? sec : 0)); }
  void seekAt(double sec, double at) override {
    // Without a usable time the seek is still made, just untimed.
    if (!std::isfinite(at)) return seek(sec);
    player().seekTransportAt(std::max(0.0, std::isfinite(sec) ? sec : 0), at);
  }
  // Goes through w_ because the private player() is not const.
  double renderedPositionSec() const override { return w_.player().renderedPosition(); }
  double startLeadSec() override { return player().startLeadSec(); }
  std::function<void()> subscribe(std::function<void(const TakeTransport&)> callback) override {
    // Shared ownership lets the returned function be copied: each copy refers to the same
    // subscription, which lives as long as one of them does.
    auto sub = std::make_shared<audio::Subscription>(w_.subscribeTransport(
        [callback = std::move(callback)](const audio::TransportStatus& s) { callback({s.positionSec, s.durationSec, s.isPlaying}); }));
    return [sub] { sub->remove(); };
  }
  void clear() override { w_.clearPlayerStems(); }

 private:
  audio::Player& player() { return w_.player(); }
  audio::PlayerWrapper& w_;
};

}  // namespace

// Gives the caller a port of its own, while takePlayerPort hands out one shared port, built on its
// first call.
std::unique_ptr<TakePlayerPort> makeTakePlayerPort(audio::PlayerWrapper& wrapper) {
  return std::make_unique<EngineTakePort>(wrapper);
}

TakePlayerPort& takePlayerPort() {
  static EngineTakePort port(audio::PlayerWrapper::instance());
  return port;
}

}  // namespace tq::scoretakes
