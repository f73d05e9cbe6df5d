/*
 * Plays one of several recorded takes of a score through a player port and keeps the mix state
 * that decides what is heard. setTakes records the list, load hands its files to the port,
 * applyOffsets lines them up, and confirmed subscribes to the transport, marks the state loaded
 * and sends the gains. A changed list clears the loaded flag, so load has to run again before
 * gains reach the port. Load steps that finish later compare the value of loads_ they began with
 * and give up once it has moved on.
 */
#include "scoretakes/score_takes.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace tq::scoretakes {

ScoreTakes::ScoreTakes(TakePlayerPort& port, std::function<std::unique_ptr<foundation::OneShotTimer>()> makeTimer)
    : port_(port), makeTimer_(std::move(makeTimer)) {
  retry_ = makeTimer_ ? makeTimer_() : foundation::makeQtTimer();
}

// The port callbacks hold a weak_ptr to alive_, so once this object is gone their lock fails and
// they return without touching a member.
ScoreTakes::~ScoreTakes() {
  *alive_ = false;
  if (unsubscribe_) unsubscribe_();
}

void ScoreTakes::changed() {
  if (onChange) onChange();
}

MixEntry* ScoreTakes::entry(const QString& id) {
  // The base entry lives outside s_.mix, so it is looked up separately. A pointer into s_.mix is
  // good only until setTakes rebuilds that list.
  if (id == s_.base.id) return &s_.base;
  for (MixEntry& e : s_.mix)
    if (e.id == id) return &e;
  return nullptr;
}

// Mix entries are saved by id and put back in the new order, so mute, solo and volume survive a
// reordering, while a new id gets a fresh entry. The mix ends up parallel to the takes, which
// applyGains relies on when it indexes both with i.
void ScoreTakes::setTakes(const std::optional<QString>& scoreKey, std::vector<ScoreTake> takes) {
  std::map<QString, MixEntry> before;
  for (const MixEntry& e : s_.mix) before[e.id] = e;
  // Order counts as well as membership, because the port addresses takes by index: going from a, b
  // to b, a needs a new load.
  bool sameList = scoreKey == s_.scoreKey && takes.size() == s_.takes.size();
  for (size_t i = 0; sameList && i < takes.size(); ++i) sameList = takes[i].id == s_.takes[i].id;
  std::erase_if(autoGain_, [&](const auto& kv) {
    return std::none_of(takes.begin(), takes.end(), [&](const ScoreTake& t) { return t.id == kv.first; });
  });
  s_.mix.clear();
  for (const ScoreTake& t : takes) {
    auto it = before.find(t.id);
    s_.mix.push_back(it != before.end() ? it->second : MixEntry{t.id});
  }
  const bool activeListed = s_.activeId && std::any_of(takes.begin(), takes.end(), [&](const ScoreTake& t) { return t.id == *s_.activeId; });
  if (!activeListed) s_.activeId = takes.empty() ? std::nullopt : std::optional(takes.front().id);
  s_.scoreKey = scoreKey;
  s_.takes = std::move(takes);
  if (!sameList) {
    s_.loaded = false;
    s_.loadError = false;
  }
  // Has to follow the updates above: for a changed list loaded is now false, so only baseGain is
  // recomputed and no gain goes to tracks that still hold the old order.
  applyGains();
  changed();
}

void ScoreTakes::load(std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  // Taking a new number makes each earlier load stale; its pending callback then reports false
  // instead of changing the state.
  const std::uint64_t mine = ++loads_;
  if (!port_.available() || s_.takes.empty()) {
    s_.loaded = s_.loadError = false;
    changed();
    return done(false);
  }
  std::vector<QString> uris;
  std::vector<double> starts, origins;
  for (const ScoreTake& t : s_.takes) {
    uris.push_back(t.uri);
    starts.push_back(t.takeStartSec);
    origins.push_back(t.originSec);
  }
  qInfo().noquote() << "[tq] score takes: loading" << uris.size() << "takes";
  port_.load(uris, [this, mine, starts, origins, done, alive = std::weak_ptr(alive_)](double longest) {
    // The lifetime test comes first, because loads_ is itself a member and may be read only while
    // the object exists.
    if (!alive.lock() || mine != loads_) return done(false);
    qInfo("[tq] score takes: files loaded, longest %.3f s", longest);
    if (!(longest > 0)) {
      s_.loaded = false;
      s_.loadError = true;
      changed();
      return done(false);
    }
    const TakeAlignment a = alignTakes(starts, origins);
    applyOffsets(mine, 0, a.offsets, a.musicalZeroSec, done);
  });
}

// Sends all offsets in each round, including those already accepted, and tries again on the timer
// if one was refused. Attempts count from 0, so there are at most OFFSET_RETRIES + 1 rounds.
void ScoreTakes::applyOffsets(std::uint64_t mine, int attempt, std::vector<double> offsets, double zero,
                              std::function<void(bool)> done) {
  bool confirmedAll = true;
  for (size_t i = 0; i < offsets.size(); ++i) {
    // No value means the port cannot check, so the plain setter is used and the offset counts as
    // accepted. Only an explicit false asks for another round.
    const std::optional<bool> ok = port_.setOffsetChecked(static_cast<int>(i), offsets[i]);
    if (!ok) port_.setOffset(static_cast<int>(i), offsets[i]);
    else if (!*ok) confirmedAll = false;
  }
  if (confirmedAll) return confirmed(mine, zero, done);
  if (attempt < OFFSET_RETRIES) {
    retry_->start(OFFSET_RETRY_MS, [this, mine, attempt, offsets, zero, done] {
      if (mine != loads_) return done(false);
      applyOffsets(mine, attempt + 1, offsets, zero, done);
    });
    return;
  }
  // With the retries spent, refusals are tolerated if no offset exceeds the slop, as with a single
  // take of origin 0, whose offset is 0.
  if (std::all_of(offsets.begin(), offsets.end(), [](double o) { return o <= OFFSET_ZERO_SLOP_SEC; }))
    return confirmed(mine, zero, done);
  s_.loaded = false;
  changed();
  done(false);
}

void ScoreTakes::confirmed(std::uint64_t mine, double zero, std::function<void(bool)> done) {
  if (mine != loads_) return done(false);
  // The previous subscription goes first, so a reload does not leave two callbacks writing
  // s_.transport.
  if (unsubscribe_) unsubscribe_();
  unsubscribe_ = port_.subscribe([this, alive = std::weak_ptr(alive_)](const TakeTransport& t) {
    if (!alive.lock()) return;
    s_.transport = t;
    changed();
  });
  // Must be set before the gain calls below, since both skip the port while loaded is false.
  s_.loaded = true;
  s_.loadError = false;
  s_.musicalZeroSec = zero;
  qInfo("[tq] score takes: loaded, musical zero at %.3f s of the player", zero);
  applyGains();
  applyBusGain();
  changed();
  done(true);
}

// Only the active take gets its computed gain and the others get 0, even when scoreGains would let
// several sound. The base gain is just stored in the state, not sent to the port.
void ScoreTakes::applyGains() {
  const ScoreGains g = scoreGains(s_.base, s_.mix);
  if (s_.loaded)
    for (size_t i = 0; i < s_.takes.size(); ++i)
      port_.setGain(static_cast<int>(i), s_.activeId && s_.takes[i].id == *s_.activeId ? g.takes[i] : 0);
  s_.baseGain = g.base;
}

// A take without a stored auto gain counts as 1. Fader 0.5 with auto gain 1.6 gives 0.8.
double ScoreTakes::busGain() const {
  double autoGain = 1;
  if (s_.activeId)
    if (auto it = autoGain_.find(*s_.activeId); it != autoGain_.end()) autoGain = it->second;
  return faderGain_ * autoGain;
}

void ScoreTakes::applyBusGain() {
  if (s_.loaded) port_.setBusGain(busGain());
}

void ScoreTakes::setActive(const QString& id) {
  if (s_.activeId == id) return;
  s_.activeId = id;
  applyGains();
  applyBusGain();
  changed();
}

void ScoreTakes::toggleMute(const QString& id) {
  MixEntry* e = entry(id);
  if (!e) return;
  e->muted = !e->muted;
  applyGains();
  changed();
}

void ScoreTakes::toggleSolo(const QString& id) {
  MixEntry* e = entry(id);
  if (!e) return;
  e->solo = !e->solo;
  // Soloing also selects the take, because applyGains silences inactive ones and the solo would
  // otherwise be mute. The base is not a take, so it leaves the selection alone.
  if (e->solo && id != s_.base.id) s_.activeId = id;
  applyGains();
  applyBusGain();
  changed();
}

void ScoreTakes::play() { port_.play(); }
void ScoreTakes::pause() { port_.pause(); }

// The takes' transport time of musical second m (a bad or negative m is the music's start).
double ScoreTakes::transportSecOf(double m) const { return s_.musicalZeroSec + std::max(0.0, std::isfinite(m) ? m : 0); }

bool ScoreTakes::playAtMusical(double m, double at) {
  qInfo("[tq] score takes: play from musical %.3f s at audio %.3f s", m, at);
  return port_.playAt(transportSecOf(m), at);
}

bool ScoreTakes::playAtMusicalInStep(double m, double at) {
  if (!playAtMusical(m, at)) return false;
  seekMusicalAt(m, at);
  return true;
}

void ScoreTakes::seekMusical(double m) { port_.seek(transportSecOf(m)); }

void ScoreTakes::seekMusicalAt(double m, double at) {
  port_.seekAt(transportSecOf(m), at);
}

// Both sides on the audio clock: the music's time and what the player renders at once.
std::optional<double> ScoreTakes::syncMusical(double m, double now) {
  // Takes that have played out stay where they ended: a seek would not start them again.
  if (!s_.transport.isPlaying || !std::isfinite(m) || !std::isfinite(now)) return std::nullopt;
  // Positive when the takes run ahead: rendered 6.25 with musical zero 1.20 and m 5.00 gives 0.05.
  // The returned value is the drift before the correction.
  const double drift = port_.renderedPositionSec() - s_.musicalZeroSec - m;
  // Written as a negation so that a drift that is not a number also ends here without a seek.
  if (!(std::abs(drift) > TAKE_SYNC_DRIFT_SEC)) return std::nullopt;
  seekMusicalAt(m, now);
  return drift;
}

void ScoreTakes::reset() {
  // Makes a load still in progress stale before the port is cleared, so its late result cannot
  // mark the emptied state as loaded.
  ++loads_;
  retry_->cancel();
  if (unsubscribe_) {
    unsubscribe_();
    unsubscribe_ = nullptr;
  }
  port_.stop();
  port_.clear();
  port_.setBusGain(1);
  // The fader and auto gains are kept outside State, so they survive a reset and are applied again
  // by the next confirmed load.
  s_ = State{};
  changed();
}

void ScoreTakes::setTakeAutoGain(const QString& id, double gain) {
  autoGain_[id] = std::isfinite(gain) && gain > 0 ? gain : 1;
  if (s_.activeId == id) applyBusGain();
}

void ScoreTakes::setTakeBusGain(double gain) {
  // Bad values fall back to silence here, whereas a bad auto gain falls back to 1, which leaves
  // the level unchanged.
  faderGain_ = std::isfinite(gain) && gain > 0 ? gain : 0;
  applyBusGain();
}

}  // namespace tq::scoretakes
