/*
 * Plays short sounds through the program's audio graph, to audition a click and to mark the end of
 * a timer. A sound starts decoding on a worker thread as soon as it is built; a play request
 * either starts at once or polls until the buffer is there. The preview keeps a single player and
 * rebuilds it when the requested sound changes, so repeating one sound reuses its decoded buffer.
 * Stopping the preview destroys that player, and the next request builds a new one.
 */
#include "metronome/click_preview.h"

#include <QTimer>
#include <algorithm>
#include <future>

#include "audio/engine.h"
#include "audiograph/context.h"
#include "audiograph/nodes.h"
#include "metronome/engine_adapter.h"
#include "rhythm/sound_assets.h"

namespace tq::metronome {
namespace {

using Buffer = std::shared_ptr<audiograph::AudioBuffer>;

class GraphShortSound final : public ShortSound {
 public:
  GraphShortSound(std::string source, double volume) : volume_(volume) {
    auto& engine = audio::TarvelloAudio::instance();
    (void)engine.ensureAudioContext();  // decode at the rate the output runs at
    const double rate = engine.contextSampleRate();
    // The task captures the source and rate by value and not this, so it does not touch the
    // object. A future from std::async waits in its last owner's destructor, so destroying a sound
    // that is still decoding waits for the decode to finish.
    decoded_ = std::async(std::launch::async, [source = std::move(source), rate] {
                 return audio::TarvelloAudio::instance().loader().loadAndDecode(source, rate);
               }).share();
  }
  ~GraphShortSound() override {
    if (source_) source_->stop();
    if (gain_) gain_->disconnect();
  }

  void playFromStart() override { playFrom(0); }
  void playFrom(double offsetSec) override {
    offsetSec_ = std::max(0.0, offsetSec);
    // A wait of zero seconds just asks whether the result is there and does not block the caller.
    if (decoded_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return start();
    // Still decoding: play as soon as it is there (a later call restarts it anyway).
    if (!waiting_) {
      waiting_ = std::make_unique<QTimer>();
      waiting_->setInterval(10);
      // The timer is a member, so it dies with this object and its callback cannot run on a
      // destroyed one.
      QObject::connect(waiting_.get(), &QTimer::timeout, [this] {
        if (decoded_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
        waiting_->stop();
        start();
      });
    }
    waiting_->start();
  }
  void pause() override {
    if (waiting_) waiting_->stop();
    if (source_) source_->stop();
  }

 private:
  void start() {
    const Buffer buffer = decoded_.get();
    if (!buffer) return;
    auto& engine = audio::TarvelloAudio::instance();
    auto context = engine.ensureAudioContext();
    auto out = engine.masterBusInput();
    if (!context || !out) return;
    (void)engine.resumeAudioOutput();
    if (!gain_) {
      gain_ = context->createGain(static_cast<float>(volume_));
      gain_->connect(out);
    }
    // The previous source is stopped before a new one is made, so a quick repeat restarts the
    // sound instead of layering it. The gain node is kept between plays.
    if (source_) source_->stop();
    source_ = context->createBufferSource();
    source_->setBuffer(buffer);
    source_->connect(gain_);
    source_->start(0, offsetSec_);
  }

  double volume_;
  double offsetSec_ = 0;
  std::shared_future<Buffer> decoded_;
  std::unique_ptr<QTimer> waiting_;
  std::shared_ptr<audiograph::GainNode> gain_;
  std::shared_ptr<audiograph::BufferSourceNode> source_;
};

}  // namespace

std::unique_ptr<ShortSound> makeGraphShortSound(const std::string& source, double volume) {
  if (source.empty()) return nullptr;
  return std::make_unique<GraphShortSound>(source, volume);
}

double previewGain(std::string_view) { return PREVIEW_GAIN; }

ClickPreview::ClickPreview(MakeShortSound make) : make_(std::move(make)) {}

void ClickPreview::playClickPreview(const std::string& soundId, const std::optional<std::string>& customPath) {
  const bool custom = soundId == "custom";
  // The path is part of the tag: going from "custom:a.wav" to "custom:b.wav" rebuilds the player
  // although soundId is "custom" both times.
  const std::string tag = custom ? "custom:" + customPath.value_or("") : soundId;
  if (tag != tag_) {
    player_.reset();
    tag_ = tag;
    std::string source;
    if (custom) {
      if (customPath && !customPath->empty()) source = customSoundFile(*customPath);
    } else if (auto paths = builtInSoundPaths(soundId)) {
      source = paths->normal;
    }
    if (source.empty()) return;
    try {
      player_ = make_(source, previewGain(soundId));
    } catch (...) {
      player_.reset();
    }
  }
  if (!player_) return;
  try {
    player_->playFromStart();
  } catch (...) {
  }
}

void ClickPreview::stopClickPreview() {
  player_.reset();
  tag_.reset();
}

void playTimerEnd() {
  try {
    // Kept for the program's life, never torn down after the audio engine.
    static ShortSound* player = makeGraphShortSound(builtInAssetUrl(rhythm::TIMER_TING_PATH), TIMER_END_VOLUME).release();
    if (player) player->playFromStart();
  } catch (...) {
  }
}

}  // namespace tq::metronome
