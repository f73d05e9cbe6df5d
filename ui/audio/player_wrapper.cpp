/*
 * Keeps track of which source each of the engine player's two slots carries, so callers can ask
 * for a track without reloading it. A load empties the slot's key first, and its completion fills
 * the key in only if no later load or clear has taken the slot. Engine status arrives in onStatus
 * and goes through offer, which shows a subscriber the real status only while its own source is in
 * its slot. Callbacks that may land late test the shared alive flag before they touch the object.
 */
#include "audio/player_wrapper.h"

#include <QString>
#include <QTimer>
#include <cmath>

#include "audio/engine.h"
#include "foundation/app_files.h"

namespace tq::audio {

// Slot keys are compared on this result, so two spellings of one file count as the same source
// when they resolve to the same path.
std::string resolvePlayerPath(const std::string& uri) {
  QString p = foundation::resolveAppFile(QString::fromStdString(uri));
  if (p.startsWith(QLatin1String("file://"))) p = foundation::fileUriToPath(p);
  return p.toStdString();
}

PlayerWrapper::PlayerWrapper(Wiring wiring) : w_(std::move(wiring)) {}

PlayerWrapper& PlayerWrapper::instance() {
  static PlayerWrapper wrapper([] {
    auto& engine = TarvelloAudio::instance();
    Wiring w;
    w.player = &engine.player();
    w.subscribe = [&engine](StatusCallback cb) {
      return engine.addListener("onTransport", [cb = std::move(cb)](const Json& p) {
        cb({p.value("positionSec", 0.0), p.value("durationSec", 0.0), p.value("isPlaying", false),
            p.value("loopEnabled", false)});
      });
    };
    w.resumeOutput = [&engine] {
      auto ctx = engine.audioContext();
      // Read before the resume, so the answer is true only when the output was not running and the
      // resume succeeded.
      const bool wasRunning = ctx && ctx->state() == audiograph::ContextState::running;
      return engine.resumeAudioOutput() && !wasRunning;
    };
    w.after = [](int ms, std::function<void()> fn) { QTimer::singleShot(ms, std::move(fn)); };
    return w;
  }());
  return wrapper;
}

PlayerWrapper::Slot* PlayerWrapper::slotAt(int slot) { return slot == 0 || slot == 1 ? &slots_[slot] : nullptr; }
const PlayerWrapper::Slot* PlayerWrapper::slotAt(int slot) const {
  return slot == 0 || slot == 1 ? &slots_[slot] : nullptr;
}

// Order counts: stems a, b give "a\nb", and the same stems as b, a give a different key and so a
// reload.
std::string PlayerWrapper::stemKey(const std::vector<std::string>& uris) {
  std::string key;
  for (std::size_t i = 0; i < uris.size(); ++i) key += (i ? "\n" : "") + resolvePlayerPath(uris[i]);
  return key;
}

// A changed key drops the last status and offers everyone an empty one, so no subscriber keeps a
// position from the previous source. Ids are copied first because a callback may add or remove
// subscribers during the loop.
void PlayerWrapper::setKey(int slot, const std::string& key) {
  Slot* s = slotAt(slot);
  if (!s || s->key == key) return;
  s->key = key;
  last_ = TransportStatus{};
  std::vector<std::uint64_t> ids;
  for (const auto& [id, _] : subs_) ids.push_back(id);
  for (auto id : ids) offer(id, TransportStatus{});
}

void PlayerWrapper::loadPlayerTrack(int slot, const std::string& uri, Player::Done done) {
  const std::string path = resolvePlayerPath(uri);
  Slot* s = slotAt(slot);
  if (!s) {
    w_.player->loadPlayerTrack(slot, path, std::move(done));
    return;
  }
  const auto generation = ++counter_;
  // Numbers come from one counter for both slots, so each load or clear holds a number no other
  // has.
  s->generation = generation;
  setKey(slot, "");
  w_.player->loadPlayerTrack(slot, path, [this, alive = alive_, slot, path, generation, done = std::move(done)](double d) {
    if (*alive) {
      // Only the latest load may name the slot; an older one that landed leaves it empty.
      if (slots_[slot].generation == generation) {
        if (d > 0) setKey(slot, path);
      } else if (d > 0) {
        // Say load A takes number 1 and load B number 2. If B lands first it names the slot, and
        // when A then lands with a duration the key is emptied. A failed A changes nothing.
        setKey(slot, "");
      }
    }
    if (done) done(d);
  });
}

void PlayerWrapper::clearPlayerTrack(int slot) {
  if (Slot* s = slotAt(slot)) {
    // A load still under way now holds an old number and can no longer name the slot.
    s->generation = ++counter_;
    setKey(slot, "");
  }
  w_.player->clearPlayerTrack(slot);
}

// Stems count as the source of slot 1, so they share its generation and key with a plain track
// loaded there.
void PlayerWrapper::loadPlayerStems(const std::vector<std::string>& uris, Player::Done done) {
  std::vector<std::string> paths;
  for (const auto& u : uris) paths.push_back(resolvePlayerPath(u));
  const std::string key = stemKey(uris);
  const auto generation = ++counter_;
  slots_[1].generation = generation;
  setKey(1, "");
  w_.player->loadPlayerStems(paths, [this, alive = alive_, key, generation, done = std::move(done)](double d) {
    if (*alive) {
      if (slots_[1].generation == generation) {
        if (d > 0) setKey(1, key);
      } else if (d > 0) {
        setKey(1, "");
      }
    }
    if (done) done(d);
  });
}

void PlayerWrapper::clearPlayerStems() {
  slots_[1].generation = ++counter_;
  setKey(1, "");
  w_.player->clearPlayerStems();
}

// Answers at once when the slot already carries the source; an empty URI fails without touching
// the slot. The callback is called unchecked, so it must be set.
void PlayerWrapper::ensurePlayerTrack(int slot, const std::string& uri, std::function<void(bool)> done) {
  if (uri.empty()) return done(false);
  if (transportCarries(slot, uri)) return done(true);
  loadPlayerTrack(slot, uri, [done = std::move(done)](double d) { done(d > 0); });
}

void PlayerWrapper::ensurePlayerStems(const std::vector<std::string>& uris, std::function<void(bool)> done) {
  if (uris.empty()) return done(false);
  if (transportCarriesStems(uris)) return done(true);
  loadPlayerStems(uris, [done = std::move(done)](double d) { done(d > 0); });
}

void PlayerWrapper::ensureSlotFree(int slot) {
  if (const Slot* s = slotAt(slot); s && !s->key.empty()) clearPlayerTrack(slot);
}

bool PlayerWrapper::transportCarries(int slot, const std::string& uri) const {
  const Slot* s = slotAt(slot);
  return s && !s->key.empty() && s->key == resolvePlayerPath(uri);
}

bool PlayerWrapper::transportCarriesStems(const std::vector<std::string>& uris) const {
  return !slots_[1].key.empty() && slots_[1].key == stemKey(uris);
}

std::string PlayerWrapper::transportSource(int slot) const {
  const Slot* s = slotAt(slot);
  return s ? s->key : std::string();
}

// A gain that is not finite becomes 1 and a negative one becomes 0.
void PlayerWrapper::setTrackGain(int slot, double gain) {
  w_.player->setTrackGain(slot, std::isfinite(gain) ? std::max(0.0, gain) : 1);
}

Subscription PlayerWrapper::subscribeTransport(StatusCallback cb) { return w_.subscribe(std::move(cb)); }

// Looks the subscriber up by id, as an earlier callback in the same round may have removed it. A
// status equal to the last one delivered is not repeated.
void PlayerWrapper::offer(std::uint64_t id, const TransportStatus& s) {
  auto it = subs_.find(id);
  if (it == subs_.end()) return;
  Subscriber& sub = it->second;
  const bool own = !sub.key.empty() && sub.key == slots_[sub.slot == 0 ? 0 : 1].key;
  const TransportStatus out = own ? s : TransportStatus{};
  if (out.sameAs(sub.last)) return;
  // Stored before the call, so an offer made from inside the callback compares against what is
  // being delivered.
  sub.last = out;
  auto cb = sub.cb;  // the callback may unsubscribe
  cb(out);
}

void PlayerWrapper::onStatus(const TransportStatus& s) {
  last_ = s;
  std::vector<std::uint64_t> ids;
  for (const auto& [id, _] : subs_) ids.push_back(id);
  for (auto id : ids) offer(id, s);
}

// The first subscriber opens the one engine subscription and the last to leave closes it. The
// latest status is offered right away, so the callback can run before the caller holds the
// returned Subscription.
Subscription PlayerWrapper::subscribeTransportFor(int slot, const std::string& uri, StatusCallback cb) {
  const auto id = ++nextSub_;
  subs_[id] = Subscriber{slot, uri.empty() ? std::string() : resolvePlayerPath(uri), TransportStatus{}, std::move(cb)};
  if (subs_.size() == 1) engineSub_ = w_.subscribe([this](const TransportStatus& s) { onStatus(s); });
  offer(id, last_);
  return Subscription([this, alive = alive_, id] {
    if (!*alive) return;
    subs_.erase(id);
    if (subs_.empty()) engineSub_.remove();
  });
}

bool PlayerWrapper::wakeAudioOutput(bool /*deep: this engine has no prewarm*/) {
  return w_.resumeOutput && w_.resumeOutput();
}

// Whichever comes first settles the wait: a playing status with true, or the timer with false. The
// settled flag keeps done from being called twice.
void PlayerWrapper::waitPlaying(int ms, std::function<void(bool)> done) {
  struct Wait {
    bool settled = false;
    Subscription sub;
    std::function<void(bool)> done;
  };
  auto wait = std::make_shared<Wait>();
  wait->done = std::move(done);
  auto settle = [wait](bool ok) {
    if (wait->settled) return;
    wait->settled = true;
    wait->sub.remove();
    auto d = std::move(wait->done);
    d(ok);
  };
  wait->sub = w_.subscribe([settle](const TransportStatus& s) {
    if (s.isPlaying) settle(true);
  });
  w_.after(ms, [settle] { settle(false); });
}

// Tries at most twice, so the answer can take two confirm periods. The caller's wish is asked both
// before and after the second wake, and an unset stillWanted counts as yes. If the wrapper is gone
// by then, the first result is passed on with no retry.
void PlayerWrapper::playTransportAwake(std::function<bool()> stillWanted, std::function<void(bool)> done) {
  wakeAudioOutput(false);
  w_.player->playTransport();
  waitPlaying(PLAY_CONFIRM_MS, [this, alive = alive_, stillWanted, done = std::move(done)](bool ok) mutable {
    if (ok || !*alive) return done(ok);
    if (stillWanted && !stillWanted()) return done(false);
    wakeAudioOutput(true);
    if (stillWanted && !stillWanted()) return done(false);
    w_.player->playTransport();
    waitPlaying(PLAY_CONFIRM_MS, std::move(done));
  });
}

}  // namespace tq::audio
