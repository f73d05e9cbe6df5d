/*
 * Plays numbered tracks against one audio clock and keeps play, pause, seek, loop, rate and pitch
 * in step with what is heard. Loads decode in a job and install from the callback it posts; an
 * installed track gets a stretch node, or else a plain buffer source built when a run is
 * scheduled. While playing, the position is computed from posBase_, clockBase_ and the rates.
 * Changes are placed leadSec() ahead of the clock, and rebase() keeps the outgoing course so that
 * position() can still answer for sound the output is holding. Replaced nodes fade out in retired_
 * before they are disconnected.
 */
#include "audio/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "audiograph/device.h"
#include "internal/finite.h"

namespace tq::audio {

Json TransportStatus::toJson() const {
  return Json{{"positionSec", positionSec}, {"durationSec", durationSec}, {"isPlaying", isPlaying},
              {"loopEnabled", loopEnabled}};
}

Player::Player(Wiring wiring, std::unique_ptr<SchedulerTimers> timers)
    : w_(std::move(wiring)), timers_(std::move(timers)), inbox_(w_.wake) {
  // Without a factory in the wiring StretchNode::create is used, so makeStretch() can call
  // w_.stretch unchecked.
  if (!w_.stretch)
    w_.stretch = [](const std::shared_ptr<audiograph::Context>& ctx, const std::vector<Buffer>& buffers,
                    StretchEngine engine) { return StretchNode::create(ctx, buffers, engine); };
}

// The tick callback captures this, so ticking has to end before the members go.
Player::~Player() { stopTick(); }

void Player::pump() {
  inbox_.drain();
  dropRetired();
  // A queue that deepened while playing: the workers look further ahead at once. Stopped, nothing
  // plays that could need it, and asking would keep a resting output awake.
  if (playing_) (void)leadSec();
}

// Returns how far past now() a start or change must be placed. A queue no deeper than
// StretchNode::kAheadSec gives kPlayerStartLeadSec, and every second beyond that adds a second, up
// to kMostAheadSec. It also sets the look-ahead of the stretchers, which is why some callers
// discard the result.
double Player::leadSec() {
  auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(w_.context());
  const double queue = rt ? rt->outputQueueSec() : 0;
  const double ahead = std::clamp(queue, StretchNode::kAheadSec, StretchNode::kMostAheadSec);
  for (auto& [_, t] : tracks_)
    if (t.stretch && t.stretch->aheadSec() != ahead) t.stretch->setAheadSec(ahead);
  return std::max(kPlayerStartLeadSec, ahead + kPlayerStartLeadSec - StretchNode::kAheadSec);
}

// Raises the output queue's floor for the length of a run: a start turns it on, a pause or stop
// sets it back to 0. A context that is not a realtime one is left as it is.
void Player::keepDeepQueue(bool on) {
  if (auto rt = std::dynamic_pointer_cast<audiograph::RealtimeContext>(w_.context()))
    rt->setOutputQueueFloorSec(on ? kPlayerQueueFloorSec : 0);
}

double Player::now() const {
  auto ctx = w_.context();
  return ctx ? ctx->currentTime() : 0;
}

// ---- tracks ----

void Player::dropStretch(Track& t) {
  if (!t.stretch) return;
  // The empty schedule goes out before the node is unhooked, while the track still holds it.
  t.stretch->schedule({});
  t.stretch->disconnect();
  t.stretch.reset();
  // With no plain source the gain was serving the stretcher and goes with it. A gain that a source
  // is feeding has to stay connected.
  if (t.gain && !t.source) {
    t.gain->disconnect();
    t.gain.reset();
  }
  // stretchQueueSec() takes the largest value over the tracks without looking for a node, so a
  // stale figure here would delay the position's turn after a rate change.
  t.stretchQueueSec = 0;
  t.stretchCompensated = true;
}

// With at left at zero the track stops now, stretcher included. With a later time only the plain
// source is told to stop; the caller then gives the stretcher its next schedule, as
// seekTransportAt() and fadeAllSources() do.
void Player::stopSource(Track& t, double at) {
  if (t.source) {
    // A plain track's gain belongs to its run and leaves the graph with its source.
    std::weak_ptr<audiograph::GainNode> g = t.gain;
    // The weak pointer keeps this callback from prolonging the gain's life. The gain stays
    // connected until the source has ended, although the track lets go of it right away.
    t.source->setOnEnded([g] {
      if (auto n = g.lock()) n->disconnect();
    });
    t.source->stop(at);
    t.source.reset();
    t.gain.reset();
  }
  if (t.stretch && at <= 0) {
    StretchSchedule s = t.stretch->current();
    s.active = false;
    // An output time belongs to a new start, as set in scheduleTrack(). Changes to a running
    // schedule clear it, here and in the other methods that begin from current().
    s.output.reset();
    t.stretch->schedule(s);
  }
}

// Counts stretched tracks by what they play: a mix of four stems counts as four, since the mix
// track itself is left out and its members are counted through mixSource. Ids for which leaving
// returns true are skipped.
int Player::stretchingExcept(const std::function<bool(int)>& leaving) const {
  int n = 0;
  for (const auto& [id, t] : tracks_)
    n += ((t.stretch && id != kStemMixTrack) || t.mixSource >= 0) && !leaving(id) ? 1 : 0;
  return n;
}

// Picks the engine from the number of tracks that will stretch. Up to kR3StretchTracks each gets
// r3. Above that a mix, or a track beside one, gets r3Short; without a mix the first track gets
// r3Short and, once some stretcher is not r2, the next ones get r2.
StretchEngine Player::engineFor(int planned, bool mix) const {
  if (planned <= kR3StretchTracks) return StretchEngine::r3;
  bool r3Taken = false, mixed = mix;
  for (const auto& [id, t] : tracks_) {
    r3Taken |= t.stretch && t.stretch->engine() != StretchEngine::r2;
    mixed |= id == kStemMixTrack && t.stretch;
  }
  return mixed || !r3Taken ? StretchEngine::r3Short : StretchEngine::r2;
}

// A stem inside the mix has no stretcher of its own, so the mix track's answers for it. Null means
// that the track is unknown or plays plainly.
const Player::Track* Player::stretchOf(int id) const {
  auto it = tracks_.find(id);
  if (it != tracks_.end() && it->second.mixSource >= 0) it = tracks_.find(kStemMixTrack);
  return it != tracks_.end() && it->second.stretch ? &it->second : nullptr;
}

// Swaps the buffer and builds a new stretcher but starts nothing: sound comes from the next
// scheduleRun() or joinRun(). The old stretcher is dropped before engineFor() runs, or the track
// would count its own outgoing engine as taken.
void Player::install(int id, Buffer buffer, std::shared_ptr<audiograph::AudioNode> destination, int planned) {
  auto& t = track(id);
  leaveStemMix(t);
  stopSource(t);
  t.buffer = std::move(buffer);
  t.destination = std::move(destination);
  dropStretch(t);
  if (!t.buffer || stretchDisabled_) return;
  makeStretch(id, {t.buffer}, engineFor(planned, false));
}

// Puts the decoded stems through one stretch node. False tells the caller to install them one by
// one: it takes a context, between one and kStretchSourcesMax buffers, equal sample rates and a
// node that accepts them.
bool Player::installStemMix(int planned) {
  if (stretchDisabled_ || !w_.context()) return false;
  std::vector<Buffer> buffers;
  for (int id : stems_)
    if (const auto& b = track(id).buffer) buffers.push_back(b);
  if (buffers.empty() || buffers.size() > kStretchSourcesMax) return false;
  for (const auto& b : buffers)
    if (b->sampleRate != buffers.front()->sampleRate) return false;
  // Set before makeStretch(), which connects the new gain to this destination.
  track(kStemMixTrack).destination = bus_;
  if (!makeStretch(kStemMixTrack, buffers, engineFor(planned, true))) {
    tracks_.erase(kStemMixTrack);
    return false;
  }
  // The numbering must match the order of the buffers handed to the node. With the first and third
  // of three stems decoded, they become sources 0 and 1 and the second keeps no source.
  int k = 0;
  for (int id : stems_)
    if (track(id).buffer) track(id).mixSource = k++;
  return true;
}

std::shared_ptr<StretchNode> Player::makeStretch(int id, const std::vector<Buffer>& buffers, StretchEngine engine) {
  auto ctx = w_.context();
  auto node = ctx ? w_.stretch(ctx, buffers, engine) : nullptr;
  if (!node && buffers.size() > 1) return nullptr;  // a mix refused: its tracks stretch apart
  // A refusal for a single track turns stretching off for later installs too; stretchers made
  // earlier keep running.
  if (!node) {
    stretchDisabled_ = true;
    if (w_.warnOnce)
      w_.warnOnce("stretch-never-ready",
                  "the time-stretch AudioWorklet never became ready — playing back without it. Speed changes will "
                  "alter pitch and transpose will not work for the rest of this session.");
    return nullptr;
  }
  auto& t = track(id);
  if (t.gain) t.gain->disconnect();
  t.gain = ctx->createGain(static_cast<float>(t.volume));
  node->connect(t.gain);
  t.gain->connect(t.destination ? t.destination : sink());
  t.stretch = node;
  (void)leadSec();  // its worker looks as far ahead as the others'
  // The node starts out with the present rate and pitch; its start time and input place come later
  // from scheduleTrack().
  StretchSchedule s;
  s.rate = rate_;
  s.semitones = transposition();
  node->schedule(s);
  std::weak_ptr<StretchNode> weak = node;
  // The weak pointer lets an error from a node that has since been replaced be told apart and
  // ignored. The locked pointer also holds the node while dropStretch() releases the track's
  // reference from inside the node's own callback.
  node->setOnProcessorError([this, id, weak] {
    auto it = tracks_.find(id);
    auto n = weak.lock();
    if (it == tracks_.end() || !n || it->second.stretch != n) return;
    if (w_.log)
      w_.log("[tarvello-audio.web] the time-stretch worklet died — falling back to plain playback for this track.");
    dropStretch(it->second);
    if (id != kStemMixTrack) return;
    for (int stem : stems_) track(stem).mixSource = -1;  // each plays plainly from the next start
    forget(id);
  });
  const double q = node->latencySec();
  // A latency that is negative or not finite counts as none.
  t.stretchQueueSec = std::isfinite(q) && q > 0 ? q : 0;
  t.stretchCompensated = node->selfCompensates();
  return node;
}

// The index is cleared first, so that the recomputed gains no longer include this stem and its
// source in the mix falls to zero. The other stems keep their indices.
void Player::leaveStemMix(Track& t) {
  if (t.mixSource < 0) return;
  t.mixSource = -1;
  applyStemMixGains();
}

// Cuts the track at once and erases it, so references to it are dead afterwards. A fade needs
// retire() beforehand, which leaves this method no nodes to stop.
void Player::forget(int id) {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) return;
  leaveStemMix(it->second);
  stopSource(it->second);
  dropStretch(it->second);
  if (it->second.gain) it->second.gain->disconnect();
  tracks_.erase(it);
}

// Removes the stem set, at once when retireAt is 0, otherwise with a fade that begins at that
// time. The mix is forgotten before its stems, so that as each stem leaves there is no mix left to
// reschedule.
void Player::clearStemSet(double retireAt) {
  if (retireAt > 0) {
    if (auto it = tracks_.find(kStemMixTrack); it != tracks_.end()) retire(it->second, retireAt);
    for (int id : stems_) retire(track(id), retireAt);
  }
  forget(kStemMixTrack);
  for (int id : stems_) forget(id);
  stems_.clear();
  if (bus_) {
    // The bus stood in for track 1, so its gain goes back there. The next stem set reads it from
    // track 1, which carries the level from one set to the next.
    track(1).volume = busGain_;
    // The stems crossing over still play through it.
    if (retireAt > 0) retired_.push_back({retireAt + kPlayerRampSec, {bus_}});
    else bus_->disconnect();
    bus_.reset();
  }
}

// Moves the track's nodes to retired_ and fades them from at over one ramp, so a successor can
// start at the same time. The track itself stays, holding no nodes, and can be installed again
// straight away.
void Player::retire(Track& t, double at) {
  const double end = at + kPlayerRampSec;
  Retired r{end, {}};
  if (t.gain) {
    // Holding the value reached at that time makes the ramp begin from the level then sounding,
    // even in the middle of a glide.
    t.gain->gain().cancelAndHoldAtTime(at);
    t.gain->gain().linearRampToValueAtTime(0, end);
    r.nodes.push_back(t.gain);
  }
  if (t.source) {
    t.source->stop(end);
    r.nodes.push_back(t.source);
  }
  if (t.stretch) {
    StretchSchedule s = t.stretch->current();
    s.active = false;
    s.output.reset();
    s.changeAt = end;
    t.stretch->schedule(s);
    r.nodes.push_back(t.stretch);
  }
  t.source.reset();
  t.stretch.reset();
  t.gain.reset();
  t.stretchQueueSec = 0;
  t.stretchCompensated = true;
  if (!r.nodes.empty()) retired_.push_back(std::move(r));
}

// Called from pump() and tick(). Nodes whose fade ends at 10.00 s are disconnected by the first
// call after the clock has passed 10.05 s.
void Player::dropRetired() {
  if (retired_.empty()) return;
  // A block past its end: by then the audio thread has rendered the fade.
  const double t = now() - 0.05;
  std::erase_if(retired_, [t](Retired& r) {
    if (r.until > t) return false;
    for (auto& n : r.nodes) n->disconnect();
    return true;
  });
}

// One gain between the tracks or the stem bus and the output, which the transport's fades act on
// without touching track volumes. It is rebuilt when the context changes, since a node belongs to
// the context that made it.
std::shared_ptr<audiograph::AudioNode> Player::sink() {
  auto ctx = w_.context();
  if (!ctx) return w_.output();
  if (!fade_ || fadeContext_.lock() != ctx) {
    fade_ = ctx->createGain(1);
    fade_->connect(w_.output());
    fadeContext_ = ctx;
  }
  return fade_;
}

// Brings the common gain up for a run starting at the given time. For a start at 2.000 s it is
// silent at 1.999 s and full one ramp after 2.000 s. With dipBefore it first ramps down to that
// silent point, because the old run is still sounding.
void Player::fadeInAt(double at, bool dipBefore) {
  if (!fade_) return;
  auto& g = fade_->gain();
  // Silent a millisecond early: a start between two frames sounds from the frame before it.
  const double quiet = at - 0.001;
  // What was asked before stays: a pause's fade-out, or a start's fade-in.
  g.cancelScheduledValues(dipBefore ? quiet - kPlayerRampSec : quiet);
  if (dipBefore) {
    g.setValueAtTime(1, quiet - kPlayerRampSec);
    g.linearRampToValueAtTime(0, quiet);
  } else {
    g.setValueAtTime(0, quiet);
  }
  g.linearRampToValueAtTime(1, at + kPlayerRampSec);
}

// Decodes in a job and installs from the posted callback. A failed decode reports 0 and leaves the
// present track as it was; otherwise done receives the buffer's length.
void Player::loadPlayerTrack(int id, const std::string& path, Done done) {
  auto decode = w_.decode;
  inbox_.run([this, decode, path, id, done = std::move(done)]() mutable {
    Buffer b;
    try {
      b = decode(path);
    } catch (...) {
      b.reset();
    }
    inbox_.post([this, id, b, done = std::move(done)] {
      if (!b) {
        if (done) done(0);
        return;
      }
      const bool stem = id >= kFirstStemTrack;
      // Track 1 and the stems stand for the same take, so neither is counted against the other
      // when the engine is chosen.
      const int planned = 1 + stretchingExcept([&](int other) {
        return other == id || (id == 1 && other >= kFirstStemTrack) || (stem && other == 1);
      });
      // Above zero, the new track takes over mid-run at this time. Zero means that it waits
      // silently for the next scheduled run.
      const double at = playing_ && scheduled_ ? now() + leadSec() : 0;
      if (id == 1) clearStemSet(at);
      if (at > 0) {
        // A stem in the mix owns no nodes that retire() could fade, so its source is silenced
        // through the mix's gains.
        leaveStemMix(track(id));
        retire(track(id), at);
      }
      track(id).offset = 0;
      install(id, b, nullptr, planned);
      if (at > 0) joinRun({id}, at);
      if (done) done(b->durationSec());
    });
  });
}

void Player::clearPlayerTrack(int id) {
  // Track 1 stands for the whole take, so clearing it takes the stems along.
  if (id == 1) clearStemSet();
  forget(id);
}

// Decodes the paths in parallel and swaps the whole set in one callback. If no path decodes, done
// receives 0 and the current set stays; otherwise it receives the longest stem's length.
void Player::loadPlayerStems(const std::vector<std::string>& paths, Done done) {
  auto decode = w_.decode;
  inbox_.run([this, decode, paths, done = std::move(done)]() mutable {
    std::vector<std::future<Buffer>> parts;
    for (const auto& p : paths)
      parts.push_back(std::async(std::launch::async, [decode, p]() -> Buffer {
        try {
          return decode(p);
        } catch (...) {
          // A failed stem keeps its place as a null buffer, so that ids and setStemGain() indices
          // still follow the order of the paths.
          return nullptr;
        }
      }));
    std::vector<Buffer> buffers;
    for (auto& f : parts) buffers.push_back(f.get());
    inbox_.post([this, buffers, done = std::move(done)] {
      double longest = 0;
      bool any = false;
      for (const auto& b : buffers) {
        if (!b) continue;
        any = true;
        longest = std::max(longest, b->durationSec());
      }
      if (!any) {
        if (done) done(0);
        return;
      }
      int planned = stretchingExcept([](int other) { return other == 1 || other >= kFirstStemTrack; });
      for (const auto& b : buffers) planned += b ? 1 : 0;
      // Playing: the stems take over from what plays now at the same place, a lead ahead.
      const double at = playing_ && scheduled_ ? now() + leadSec() : 0;
      // Has to come before the reads below: it hands the old bus gain back to track 1, from where
      // the new bus takes it.
      clearStemSet(at);
      auto t1 = tracks_.find(1);
      busGain_ = t1 != tracks_.end() ? t1->second.volume : 1;
      const double offset = t1 != tracks_.end() ? t1->second.offset : 0;
      if (auto ctx = w_.context()) {
        bus_ = ctx->createGain(static_cast<float>(busGain_));
        bus_->connect(sink());
      }
      for (std::size_t i = 0; i < buffers.size(); ++i) {
        const int id = kFirstStemTrack + static_cast<int>(i);
        auto& t = track(id);
        t.offset = offset;
        t.buffer = buffers[i];
        t.destination = bus_;
        stems_.push_back(id);
      }
      if (!installStemMix(planned)) {
        for (int id : stems_) install(id, track(id).buffer, bus_, planned);
      } else if (!playing_ && planned > kR3StretchTracks) {
        // A track on full R3 joins the mix's engine while nothing sounds: R3 beside the mix would
        // cost more than the mix and the take together.
        for (auto& [id, t] : tracks_)
          if (id != kStemMixTrack && t.stretch && t.stretch->engine() == StretchEngine::r3)
            install(id, t.buffer, t.destination, planned);
      }
      // Track 1 goes last, after its volume and offset have been read for the stems.
      if (at > 0) {
        if (auto it = tracks_.find(1); it != tracks_.end()) retire(it->second, at);
      }
      forget(1);
      if (at > 0) {
        // The mix comes first: if its schedule throws, scheduleTrack() releases the stems, and
        // those later in this list then start plainly. While the mix holds, scheduleTrack() passes
        // over its members.
        std::vector<int> joining{kStemMixTrack};
        joining.insert(joining.end(), stems_.begin(), stems_.end());
        joinRun(joining, at);
      }
      if (done) done(longest);
    });
  });
}

void Player::clearPlayerStems() {
  clearStemSet();
  clearPlayerTrack(1);
}

void Player::rampGain(audiograph::GainNode& g, double target, bool pinZero) {
  g.gain().glideFromArrival({static_cast<float>(target), kPlayerGainTauSec, audiograph::AudioParam::HoldFirst::yes,
                             pinZero && target == 0 ? kPlayerStartLeadSec : -1});
}

// A negative or non-finite gain counts as 0. A stem in the mix has no gain node, so its level
// travels in the mix's schedule.
void Player::setStemGain(int index, double gain) {
  const double g = std::max(0.0, finiteOr(gain, 0));
  auto it = tracks_.find(kFirstStemTrack + index);
  if (it == tracks_.end()) return;
  it->second.volume = g;
  if (it->second.mixSource >= 0) applyStemMixGains();
  else if (it->second.gain) rampGain(*it->second.gain, g, false);
}

void Player::applyStemMixGains() {
  auto it = tracks_.find(kStemMixTrack);
  if (it == tracks_.end() || !it->second.stretch) return;
  StretchSchedule s = it->second.stretch->current();
  // Kept to find sources that cross zero: going from 0.8 to 0 sets gainsNow, going from 0.8 to 0.5
  // does not.
  const StretchGains before = s.gains;
  s.gains.fill(0);  // a source whose stem left the mix stays silent
  for (int id : stems_)
    if (auto m = tracks_.find(id); m != tracks_.end() && m->second.mixSource >= 0)
      s.gains[static_cast<std::size_t>(m->second.mixSource)] = static_cast<float>(m->second.volume);
  s.output.reset();
  s.changeAt = changeAt();
  // A stem silenced or brought back (a mute, a solo) is heard at once; a fader's move keeps to
  // the frame a lead ahead, where it costs nothing.
  for (std::size_t k = 0; k < kStretchSourcesMax; ++k) s.gainsNow |= (before[k] == 0) != (s.gains[k] == 0);
  it->second.stretch->schedule(s);
}

// Accepts negative offsets. duration() reflects the new value at once, while sound already
// scheduled stays where it is.
void Player::setTrackOffset(int id, double sec) { track(id).offset = finiteOr(sec, 0); }

// Refuses a stem id outside the current set, which track() would otherwise create, and raises
// negative offsets to 0.
bool Player::setTrackOffsetChecked(int id, double sec) {
  if (id >= kFirstStemTrack && std::find(stems_.begin(), stems_.end(), id) == stems_.end()) return false;
  track(id).offset = std::max(0.0, finiteOr(sec, 0));
  return true;
}

void Player::setTrackVolume(int id, double volume) {
  const double v = finiteOr(volume, 1);
  // While the stem bus exists, track 1 means the bus. The value is remembered because
  // clearStemSet() gives it back to the track.
  if (id == 1 && bus_) {
    busGain_ = v;
    rampGain(*bus_, v, false);
    return;
  }
  auto& t = track(id);
  t.volume = v;
  if (t.gain) t.gain->gain().setValue(static_cast<float>(v));
}

// Unlike setStemGain(), a non-finite gain means 1 here. On the stem bus the request is cut to
// kTakeBusGainCap, with a log line when that happens; a track's own gain has no such cap.
void Player::setTrackGain(int id, double gain) {
  const double v = std::isfinite(gain) ? std::max(0.0, gain) : 1;
  if (id == 1 && bus_) {
    const double applied = std::min(v, kTakeBusGainCap);
    if (applied < v && w_.log) {
      char line[160];
      std::snprintf(line, sizeof line, "[tarvello-audio.web] take bus gain: chiesto=%.3f applicato=%.3f tetto=%.3f", v,
                    applied, kTakeBusGainCap);
      w_.log(line);
    }
    busGain_ = applied;
    rampGain(*bus_, applied, true);
    return;
  }
  auto& t = track(id);
  t.volume = v;
  if (t.gain) rampGain(*t.gain, v, true);
}

std::optional<StretchEngine> Player::trackEngine(int id) const {
  const Track* t = stretchOf(id);
  if (!t) return std::nullopt;
  return t->stretch->engine();
}

bool Player::trackStretches(int id) const { return stretchOf(id) != nullptr; }

double Player::trackVolume(int id) const {
  auto it = tracks_.find(id);
  return it != tracks_.end() ? it->second.volume : 1;
}

double Player::trackOffset(int id) const {
  auto it = tracks_.find(id);
  return it != tracks_.end() ? it->second.offset : 0;
}

// The deepest queue among the stretchers. setPlayerRate() uses it to tell when a new rate comes
// out of them.
double Player::stretchQueueSec() const {
  double q = 0;
  for (const auto& [_, t] : tracks_) q = std::max(q, t.stretchQueueSec);
  return q;
}

bool Player::stretchCompensated() const {
  for (const auto& [_, t] : tracks_)
    if (t.stretch && !t.stretchCompensated) return false;
  return true;
}

// ---- transport ----

double Player::duration() const {
  // The latest end on the timeline: a 10 s buffer at offset 2 s ends at 12 s. The mix track holds
  // no buffer and adds nothing; its stems are counted themselves.
  double d = 0;
  for (const auto& [_, t] : tracks_)
    if (t.buffer) d = std::max(d, t.offset + t.buffer->durationSec());
  return d;
}

double Player::heardLag() const { return w_.heardLag ? std::max(0.0, finiteOr(w_.heardLag(), 0)) : 0; }

// The position being heard, which trails the clock by heardLag(). Just after a change that moment
// can still belong to an earlier course, so those are searched first and the first one ending
// after it answers.
double Player::position() const {
  if (!playing_) return posBase_;
  const double t = now() - heardLag();
  for (const auto& c : heardCourses_)
    if (t < c.until) return along(c, t);
  return along(course(), t);
}

double Player::renderedPosition() const { return playing_ ? along(course(), now()) : posBase_; }

// Does not fold the loop. With posBase_ 10, clockBase_ 5 and rate 1.5, time 7 gives 13. Before
// clockBase_ the earlier rate counts; after a start that is 0, which holds the position until the
// sound begins.
double Player::positionAt(double t) const {
  if (!playing_) return posBase_;
  return posBase_ + (t - clockBase_) * (t < clockBase_ ? rateBefore_ : rate_);
}

// A snapshot of the present course. Equal loop points mean no loop, and the end time stays 0 until
// rebase() stamps it.
Player::Course Player::course() const {
  Course c{posBase_, clockBase_, rateBefore_, rate_, 0, 0, 0};
  if (loopValid()) {
    c.loopStart = loopStart_;
    c.loopEnd = loopEnd_;
  }
  return c;
}

double Player::along(const Course& c, double t) {
  const double p = c.posBase + (t - c.clockBase) * (t < c.clockBase ? c.rateBefore : c.rate);
  // Below the loop's end nothing is folded, so a run begun ahead of the loop plays into it.
  if (c.loopEnd <= c.loopStart || p < c.loopEnd) return p;
  return folded(p, c.loopStart, c.loopEnd);
}

// Needs loopEnd above loopStart, since it divides by their distance. In a loop from 4 to 8,
// position 17 has made three full turns and folds to 5.
double Player::folded(double p, double loopStart, double loopEnd) {
  return p - std::floor((p - loopStart) / (loopEnd - loopStart)) * (loopEnd - loopStart);
}

// Starts a new course at clockBase and files the old one as ending there. The caller passes the
// old course because its loop or rate may already have been changed in the members. rateBefore
// covers times ahead of clockBase, and 0 holds the position still.
void Player::rebase(double posBase, double clockBase, double rateBefore, Course before) {
  // Long gone from the output: a course that ended a second before what is heard now.
  const double heard = now() - heardLag() - 1;
  while (!heardCourses_.empty() && heardCourses_.front().until < heard) heardCourses_.erase(heardCourses_.begin());
  // Keeps the history at 16 courses at most, letting the oldest go first.
  if (heardCourses_.size() >= 16) heardCourses_.erase(heardCourses_.begin());
  before.until = clockBase;
  heardCourses_.push_back(before);
  posBase_ = posBase;
  clockBase_ = clockBase;
  rateBefore_ = rateBefore;
}

TransportStatus Player::status() const { return {position(), duration(), playing_, loopEnabled_}; }

// Turns the loop into the track's own time: a loop from 10 to 14 over a track at offset 3 becomes
// 7 to 11. The start can be negative when the track begins inside the loop; plain sources clamp it
// to 0.
std::pair<double, double> Player::loopPoints(const Track& t) const {
  if (!loopValid()) return {0, 0};
  return {loopStart_ - t.offset, loopEnd_ - t.offset};
}

// Places every track so that timeline position p sounds at context time s.
void Player::scheduleRun(double p, double s) {
  runStart_ = s;
  runPos_ = p;
  scheduled_ = true;
  if (!w_.context()) return;
  for (auto& [id, t] : tracks_) scheduleTrack(id, t, p, s);
}

// Adds tracks to a run already going without touching the others. The position is folded through
// the loop, so they enter where the rest will be at that time.
void Player::joinRun(const std::vector<int>& ids, double at) {
  if (!w_.context()) return;
  const double p = along(course(), at);
  for (int id : ids) {
    auto it = tracks_.find(id);
    if (it == tracks_.end()) continue;
    Track& t = it->second;
    scheduleTrack(id, t, p, at);
    if (t.gain && (t.source || t.stretch)) {
      // Rises over the same ramp that retire() uses to fade the outgoing nodes, so the two cross
      // over.
      t.gain->gain().setValueAtTime(0, at);
      t.gain->gain().linearRampToValueAtTime(static_cast<float>(t.volume), at + kPlayerRampSec);
    }
  }
}

void Player::scheduleTrack(int id, Track& t, double p, double s) {
  auto ctx = w_.context();
  if (t.mixSource >= 0 || (!t.buffer && !t.stretch)) return;
  const bool mix = id == kStemMixTrack;
  StretchSchedule sc;
  if (mix) {
    sc.gains.fill(0);  // a source whose stem left the mix stays silent
    // The mix's input begins where its earliest stem does.
    std::vector<const Track*> members;
    for (int stem : stems_)
      if (auto m = tracks_.find(stem); m != tracks_.end() && m->second.mixSource >= 0) members.push_back(&m->second);
    t.offset = members.empty() ? 0 : std::numeric_limits<double>::infinity();
    // With stems at offsets 2 and 5 the mix sits at 2 and its sources begin 0 and 3 s into it.
    for (const Track* m : members) t.offset = std::min(t.offset, m->offset);
    for (const Track* m : members) {
      const auto k = static_cast<std::size_t>(m->mixSource);
      sc.gains[k] = static_cast<float>(m->volume);
      sc.offsets[k] = m->offset - t.offset;
    }
  }
  // The place in the track's own time at s. Negative means that the track has yet to begin.
  const double a = p - t.offset;
  const auto [ls, le] = loopPoints(t);
  if (t.stretch) {
    try {
      sc.active = true;
      sc.rate = rate_;
      sc.semitones = transposition();
      sc.loopStart = ls;
      sc.loopEnd = le;
      // A track 3 s away at rate 1.5 starts 2 s after s, from the beginning of its input.
      sc.output = a >= 0 ? s : s - a / rate_;
      sc.input = std::max(0.0, a);
      t.stretch->schedule(sc);
      if (t.gain) t.gain->gain().setValue(static_cast<float>(t.volume));
      return;
    } catch (...) {
      // A lone track whose schedule throws loses its stretcher and carries on to the plain source
      // below.
      dropStretch(t);
    }
  }
  if (mix) {
    for (auto& [other, m] : tracks_) m.mixSource = -1;  // the stems follow in the map and play plainly
    return;
  }
  auto src = ctx->createBufferSource();
  src->setBuffer(t.buffer);
  src->playbackRate().setValue(static_cast<float>(rate_));
  auto g = ctx->createGain(static_cast<float>(t.volume));
  src->connect(g);
  g->connect(t.destination ? t.destination : sink());
  src->setLoopSeamSec(kLoopSeamSec);
  if (le > ls) src->setLoop(true, std::max(0.0, ls), std::max(0.0, le));
  const double dur = t.buffer->durationSec();
  // Inside the buffer the source starts at s from place a; ahead of it, it waits as the stretcher
  // does. Past the end neither branch starts it.
  if (a >= 0 && a < dur) {
    src->start(s, a);
  } else if (a < 0) {
    src->start(s - a / rate_, 0);
  }
  t.source = src;
  t.gain = g;
}

// Cuts without a fade. playing_ can stay true: tick() uses this when a pause's place has been
// rendered but not yet heard.
void Player::stopAllSources() {
  scheduled_ = false;
  for (auto& [_, t] : tracks_) stopSource(t);
}

void Player::fadeAllSources() {
  // Without a fade gain or a scheduled run there is nothing to ramp, so the sources are simply
  // stopped.
  if (!fade_ || !scheduled_) return stopAllSources();
  scheduled_ = false;
  // From a frame the audio thread has not rendered yet: it may be a quantum past the clock.
  auto ctx = w_.context();
  const double at = now() + (ctx ? 2.0 * audiograph::kQuantumFrames / ctx->sampleRate() : 0), end = at + kPlayerRampSec;
  fade_->gain().cancelAndHoldAtTime(at);
  // The common gain stays at 0 after this; fadeInAt() raises it at the next start.
  fade_->gain().linearRampToValueAtTime(0, end);
  for (auto& [_, t] : tracks_) {
    stopSource(t, end);  // a plain source at the fade's end; a stretch node is left running here
    if (!t.stretch) continue;
    StretchSchedule s = t.stretch->current();
    s.active = false;
    s.output.reset();
    s.changeAt = end;
    t.stretch->schedule(s);
  }
}

// The end of the material, setPauseAt() and the folding of posBase_ at the loop's end are handled
// in tick(), so without timers none of them happens.
void Player::startTick() {
  if (ticking_ || !timers_) return;
  ticking_ = true;
  timers_->startTicks(kTransportTickMs, [this] { tick(); });
}

void Player::stopTick() {
  if (!ticking_) return;
  ticking_ = false;
  if (timers_) timers_->stopTicks();
}

void Player::report(const TransportStatus& s) {
  if (w_.transport) w_.transport(s);
}

void Player::tick() {
  dropRetired();
  if (!playing_) return;
  const double t = now();
  const double e = positionAt(t);
  // Brings the base back inside the loop: in a loop from 4 to 8, reaching 8.01 restarts the course
  // at 4.01.
  if (loopValid() && e >= loopEnd_) rebase(folded(e, loopStart_, loopEnd_), t, rate_, course());
  // The sound ends at the pause's place at once; the transport follows when that is heard.
  if (pauseAt_ > 0 && scheduled_ && renderedPosition() >= pauseAt_) stopAllSources();
  const double heard = position();
  if (pauseAt_ > 0 && heard >= pauseAt_) return pauseAt(pauseAt_);
  const double d = duration();
  // The run ends by what is heard plus a grace period, so the tail still in the output is played
  // out. A valid loop has no end.
  if (!loopValid() && d > 0 && heard >= d + kPlayerEndGraceSec) return stopTransport();
  // A loop's turn as it is heard (what the output holds swings by a few ms between ticks).
  const bool turned = heard < lastHeard_ - 0.05;
  lastHeard_ = heard;
  report(status());
  syncVideos(turned);
}

void Player::playTransport() {
  if (playing_) return;
  playing_ = true;
  // Starting discards an earlier pause place, so setPauseAt() has to follow the start.
  pauseAt_ = 0;
  heardCourses_.clear();
  lastHeard_ = posBase_;
  clockBase_ = now() + leadSec();
  // With no earlier rate the position rests at posBase_ until the lead has passed. sink() is
  // called next because fadeInAt() does nothing without the fade gain.
  rateBefore_ = 0;
  (void)sink();
  scheduleRun(posBase_, clockBase_);
  fadeInAt(clockBase_, false);
  keepDeepQueue(true);
  startTick();
  syncVideos(true);
}

void Player::playTransportAt(double positionSec, double audioTime) {
  if (playing_) return;
  const double lead = now() + leadSec();
  // A time too close or already past moves to the earliest possible start, while the position
  // stays as asked.
  const double start = std::isfinite(audioTime) ? std::max(audioTime, lead) : lead;
  playing_ = true;
  pauseAt_ = 0;
  heardCourses_.clear();
  posBase_ = std::max(0.0, finiteOr(positionSec, 0));
  lastHeard_ = posBase_;
  clockBase_ = start;
  rateBefore_ = 0;
  (void)sink();
  scheduleRun(posBase_, start);
  fadeInAt(start, false);
  keepDeepQueue(true);
  startTick();
  syncVideos(true);
}

// Where the sound stops: what was rendered (the output still plays it out), or a pause's place
// whose sound has already ended.
void Player::pauseTransport() {
  if (!playing_) return;
  pauseAt(pauseAt_ > 0 && !scheduled_ ? pauseAt_ : renderedPosition());
}

void Player::pauseAt(double position) {
  // The caller works out the position while playing_ is still true; from here on posBase_ alone
  // answers for it, and the old courses are dropped.
  posBase_ = position;
  playing_ = false;
  pauseAt_ = 0;
  heardCourses_.clear();
  stopTick();
  fadeAllSources();
  keepDeepQueue(false);
  report(status());
  syncVideos(true);
}

// Zero stands for no pause place, so a value that is negative, zero or not finite clears it.
void Player::setPauseAt(double positionSec) {
  pauseAt_ = std::isfinite(positionSec) && positionSec > 0 ? positionSec : 0;
}

void Player::stopTransport() {
  pauseAt_ = 0;
  heardCourses_.clear();
  stopTick();
  fadeAllSources();
  // Has to read playing_ before it is cleared below.
  if (playing_) keepDeepQueue(false);  // never wakes an audio context that is not there yet
  playing_ = false;
  posBase_ = 0;
  report({0, duration(), false, loopEnabled_});
  syncVideos(true);
}

void Player::seekTransport(double sec) { seekTransportAt(sec, std::numeric_limits<double>::quiet_NaN()); }

void Player::seekTransportAt(double sec, double audioTime) {
  double p = std::max(0.0, finiteOr(sec, 0));
  if (!playing_) {
    // At rest a seek just moves the place from which the next start begins.
    posBase_ = p;
    return syncVideos(true);
  }
  // What plays now goes on until the new run starts, so a seek leaves no gap. A run that cannot
  // start at its time starts further on, where the transport would be by then.
  const double lead = now() + leadSec();
  const double s = std::isfinite(audioTime) ? std::max(audioTime, lead) : lead;
  if (std::isfinite(audioTime)) {
    const double asked = p;
    // Asked for position 10 at time 5.0 but able to start at 5.2, a run at rate 1 starts from
    // 10.2. It is folded if that delay carries it over the loop's end, but not if the request
    // already lay beyond it.
    p += (s - audioTime) * rate_;
    if (loopValid() && asked < loopEnd_ && p >= loopEnd_) p = folded(p, loopStart_, loopEnd_);
  }
  rebase(p, s, 0, course());
  // Plain sources stop at s and stretchers are left going; the schedules made next move those to
  // the new place at the same time.
  for (auto& [_, t] : tracks_) stopSource(t, s);
  scheduleRun(p, s);
  fadeInAt(s, true);
  syncVideos(true);
}

// Zero, used while stopped, asks for the change without waiting for a lead.
double Player::changeAt() { return playing_ ? now() + leadSec() : 0; }

void Player::restretch() { restretchAt(changeAt()); }

// Starts from the current schedule, so loop points and mix gains survive while rate and pitch
// change.
void Player::restretchAt(double at) {
  for (auto& [_, t] : tracks_) {
    if (!t.stretch) continue;
    StretchSchedule s = t.stretch->current();
    s.rate = rate_;
    s.semitones = transposition();
    s.output.reset();
    s.changeAt = at;
    t.stretch->schedule(s);
  }
}

void Player::setPlayerRate(double rate) {
  const double r = std::clamp(finiteOr(rate, 1), 0.1, 2.5);
  bool stretched = false;
  for (const auto& [_, t] : tracks_) stretched |= t.stretch != nullptr;
  // Plain sources change speed at once; a stretcher at its change frame, and what it already
  // holds still comes out at the old speed: the position turns where the sound does.
  const double change = changeAt();
  const double turn = stretched ? change + stretchQueueSec() : now();
  // Must run while rate_ still holds the old value. With the change at 5.1 and 0.2 s queued, the
  // position turns at 5.3. If the run has not begun by the turn, no new course is needed and the
  // new rate counts from its start.
  if (playing_ && turn > clockBase_) rebase(positionAt(turn), turn, rate_, course());
  rate_ = r;
  restretchAt(change);
  for (auto& [_, t] : tracks_)
    if (t.source) t.source->playbackRate().setValue(static_cast<float>(r));
  syncVideos(false);
}

void Player::setPitchSemitones(double semitones) {
  // A non-finite value means no transposition; the range is two octaves either way.
  semitones_ = std::clamp(finiteOr(semitones, 0), -24.0, 24.0);
  restretch();
}

void Player::setPitchCents(double cents) {
  cents_ = std::clamp(finiteOr(cents, 0), -100.0, 100.0);
  restretch();
}

// The caller takes the old course before it alters the loop members, since course() reads them.
// Stretchers switch at the change time, plain sources at once.
void Player::applyLoop(const Course& before) {
  const double at = changeAt();
  // The old loop folds the position until the change reaches the sound.
  if (playing_ && at > clockBase_) rebase(along(before, at), at, rate_, before);
  for (auto& [_, t] : tracks_) {
    const auto [ls, le] = loopPoints(t);
    if (t.stretch) {
      StretchSchedule s = t.stretch->current();
      s.loopStart = ls;
      s.loopEnd = le;
      s.output.reset();
      s.changeAt = at;
      t.stretch->schedule(s);
    }
    if (t.source) t.source->setLoop(le > ls, std::max(0.0, ls), std::max(0.0, le));
  }
  // If the new end already lies behind the playhead, playback jumps to the loop's start.
  if (playing_ && loopValid() && positionAt(now()) >= loopEnd_) seekTransport(loopStart_);
}

void Player::setLoop(double startSec, double endSec, bool enabled) {
  const Course before = course();
  loopStart_ = finiteOr(startSec, 0);
  loopEnd_ = finiteOr(endSec, 0);
  loopEnabled_ = enabled;
  applyLoop(before);
}

// Switching off leaves the loop points in place, so switching on again brings back the same loop.
void Player::setLoopEnabled(bool enabled) {
  const Course before = course();
  loopEnabled_ = enabled;
  applyLoop(before);
}

}  // namespace tq::audio
