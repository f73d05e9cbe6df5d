#include "notation/midi.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace tq::notation {
namespace {

constexpr int kControllerVolume = 7;
constexpr int kControllerPan = 10;
constexpr int kControllerExpression = 11;
constexpr int kControllerBankCoarse = 0;
constexpr int kControllerBankFine = 32;
constexpr int kControllerAllSoundOff = 120;
constexpr int kControllerDataEntry = 6, kControllerDataEntryFine = 38;
constexpr int kControllerRpnFine = 100, kControllerRpnCoarse = 101;
// Bends are sent as steps this far apart between their points.
constexpr std::int64_t kBendStepTicks = kTicksPerQuarter / 32;
constexpr int kPercussionChannel = 9;

struct Sounding {
  std::int64_t on = 0, off = 0;
  int key = 60, velocity = 95, channel = 0;
  bool dead = false;
  bool cut = false;
};

// Events sort by tick, then bends coming to rest, set-up, note ends, note starts, then the order made.
struct Ordered {
  MidiEvent event;
  int rank = 0;
  std::size_t sequence = 0;
};

int clampMidi(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 127); }

// Where an offset into a bar sounds under the bar's feel: each pair of straight eighths (or
// sixteenths) is played long-short or short-long, the pair's ends staying where they are.
std::int64_t felt(MasterBar::Feel feel, std::int64_t offset) {
  using F = MasterBar::Feel;
  if (feel == F::straight) return offset;
  const bool eighths = feel == F::triplet8th || feel == F::dotted8th || feel == F::scottish8th;
  const std::int64_t unit = eighths ? kTicksPerQuarter / 2 : kTicksPerQuarter / 4;
  // The first note's share of the pair, in twelfths: 2/3 of a triplet, 3/4 dotted, 1/4 a snap.
  const std::int64_t first = feel == F::triplet8th || feel == F::triplet16th ? 8 : feel == F::dotted8th || feel == F::dotted16th ? 9 : 3;
  const std::int64_t pair = 2 * unit, at = offset % pair, split = pair * first / 12;
  return offset - at + (at < unit ? at * split / unit : split + (at - unit) * (pair - split) / unit);
}

class TrackMidiBuilder {
 public:
  TrackMidiBuilder(const Score& score, const Timeline& timeline, const Track& track, std::size_t& budget)
      : score_(score), timeline_(timeline), track_(track), budget_(budget) {}

  std::vector<Sounding> notes;
  std::vector<Ordered> events;

  void add(MidiEvent e, int rank) { events.push_back({e, rank, events.size()}); }
  void control(std::int64_t tick, int channel, int controller, int value, int rank = 0) {
    add({tick, MidiEvent::Kind::controlChange, channel, controller, value}, rank);
  }
  void program(std::int64_t tick, int channel, int value, int rank = 0) {
    add({tick, MidiEvent::Kind::programChange, channel, value, 0}, rank);
  }

  std::vector<int> ownChannels() const {
    std::vector<int> out{channelOf(track_.playback.primaryChannel)};
    if (!track_.percussion && track_.playback.secondaryChannel != track_.playback.primaryChannel)
      out.push_back(channelOf(track_.playback.secondaryChannel));
    return out;
  }

  // Sounded notes that bent their channel, which comes back to rest as each ends.
  std::vector<std::size_t> bent;

  int channelOf(int c) const { return track_.percussion ? kPercussionChannel : std::clamp(c, 0, 15); }

  void build() {
    const Playback& p = track_.playback;
    for (int channel : ownChannels()) {
      if (p.bank > 0) control(0, channel, kControllerBankCoarse, std::min(p.bank, 127));
      program(0, channel, p.program);
      control(0, channel, kControllerVolume, midiFromSixteenth(p.volume));
      control(0, channel, kControllerPan, midiFromSixteenth(p.balance));
      if (bends()) {
        // Registered parameter 0, the bend range, then none selected so a stray data entry changes nothing.
        control(0, channel, kControllerRpnCoarse, 0);
        control(0, channel, kControllerRpnFine, 0);
        control(0, channel, kControllerDataEntry, kBendRangeSemitones);
        control(0, channel, kControllerDataEntryFine, 0);
        control(0, channel, kControllerRpnCoarse, 127);
        control(0, channel, kControllerRpnFine, 127);
      }
    }
    for (const PlayedBar& played : timeline_.bars()) {
      for (std::size_t s = 0; s < track_.staves.size(); ++s) {
        const Staff& staff = track_.staves[s];
        const Bar& bar = staff.bars[static_cast<std::size_t>(played.masterBar)];
        for (std::size_t v = 0; v < bar.voices.size(); ++v) {
          for (const Beat& beat : bar.voices[v].beats) playBeat(played, staff, s, beat, bar.percussion);
        }
      }
    }
    for (const OpenBend& bend : bends_) sendBend(bend);
  }

 private:
  bool bends() const {
    if (track_.percussion) return false;
    for (const Staff& staff : track_.staves)
      for (const Bar& bar : staff.bars)
        for (const Voice& voice : bar.voices)
          for (const Beat& beat : voice.beats)
            for (const Note& note : beat.notes)
              if (!note.bend.empty() && !staff.percussion) return true;
    return false;
  }

  void pitchBend(std::int64_t tick, int channel, double semitones) {
    const double share = std::clamp(semitones / kBendRangeSemitones, -1.0, 1.0);
    const int value =
        std::clamp(kPitchBendCentre + static_cast<int>(std::lround(share * kPitchBendCentre)), 0, 16383);
    add({tick, MidiEvent::Kind::pitchBend, channel, value, 0}, 0);
  }

  // A bend spans its note and the notes tied to it that bend no further of their own.
  struct OpenBend {
    const std::vector<BendPoint>* points;
    std::int64_t on, end;
    int channel;
    std::size_t sounded;
  };
  std::vector<OpenBend> bends_;
  std::map<std::pair<std::size_t, int>, std::size_t> bendOf_;  // by staff and string (or key): its open bend

  void startBend(const Note& note, std::pair<std::size_t, int> key, std::int64_t on, std::int64_t end,
                 int channel, std::size_t sounded) {
    bendOf_[key] = bends_.size();
    bends_.push_back({&note.bend, on, end, channel, sounded});
  }

  // A tie destination without a bend of its own carries its note's bend on.
  void continueBend(std::pair<std::size_t, int> key, std::size_t before, std::size_t sounded,
                    std::int64_t end) {
    auto it = bendOf_.find(key);
    if (it == bendOf_.end() || bends_[it->second].sounded != before) return;
    bends_[it->second].end = std::max(bends_[it->second].end, end);
    bends_[it->second].sounded = sounded;
  }

  // Straight lines between the points over the bend's span, sent in steps.
  void sendBend(const OpenBend& bend) {
    const auto& points = *bend.points;
    const double span = static_cast<double>(bend.end - bend.on);
    auto at = [&](const BendPoint& p) {
      return bend.on + static_cast<std::int64_t>(std::llround(std::clamp(p.position, 0.0, 1.0) * span));
    };
    pitchBend(bend.on, bend.channel, points.front().semitones);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const std::int64_t from = at(points[i]), to = at(points[i + 1]);
      const double a = points[i].semitones, b = points[i + 1].semitones;
      if (a == b) continue;
      for (std::int64_t t = from + kBendStepTicks; t < to; t += kBendStepTicks)
        pitchBend(t, bend.channel,
                  a + (b - a) * static_cast<double>(t - from) / static_cast<double>(to - from));
      pitchBend(std::max(from, to), bend.channel, b);
    }
    if (std::find(bent.begin(), bent.end(), bend.sounded) == bent.end()) bent.push_back(bend.sounded);
  }

  // A tie continues a note of its staff (any voice) on the same string, or of the same key, that
  // still sounds when it starts; a little slack absorbs the rounding of tuplets.
  static constexpr std::int64_t kTieSlackTicks = 10;

  // One sounding note, merged into a note of the same key that starts at the same tick on the same
  // channel (a unison on two strings or in two voices), since a second note-on of the key would be
  // cut by the first one's note-off.
  std::size_t sound(std::int64_t on, std::int64_t off, int key, int velocity, int channel, bool dead) {
    key = std::clamp(key, 0, 127);
    off = std::max(off, on + 1);
    auto same = onsets_.find({on, key, channel, dead});
    if (same != onsets_.end()) {
      notes[same->second].off = std::max(notes[same->second].off, off);
      return same->second;
    }
    notes.push_back({on, off, key, std::clamp(velocity, 1, 127), channel, dead});
    --budget_;
    onsets_[{on, key, channel, dead}] = notes.size() - 1;
    return notes.size() - 1;
  }

  // A note from `on` to `off`: its turn or mordent first, then repeated by tremolo picking or
  // alternating with its trill (from the other key when `fromOther`); the index of the last one sounded.
  std::size_t soundNote(const Note& note, std::int64_t on, std::int64_t off, int velocity, int channel,
                        bool dead, bool fromOther) {
    if (!note.ornament.empty() && note.ornamentTicks > 0) {
      const auto count = static_cast<std::int64_t>(note.ornament.size());
      const std::int64_t each = std::min<std::int64_t>(note.ornamentTicks, (off - on) / (count + 1));
      for (std::int64_t k = 0; each > 0 && k < count && budget_ >= 2; ++k)
        sound(on + k * each, on + (k + 1) * each, note.ornament[static_cast<std::size_t>(k)], velocity,
              channel, dead);
      if (each > 0) on += count * each;
    }
    int step = note.tremoloTicks > 0 ? note.tremoloTicks : note.trillPitch >= 0 && note.trillTicks > 0 ? note.trillTicks : 0;
    if (step <= 0 || (off - on <= step && !fromOther))
      return sound(on, off, note.pitch, velocity, channel, dead);
    std::size_t last = 0;
    int k = fromOther && note.tremoloTicks <= 0 ? 1 : 0;
    for (std::int64_t t = on; t < off && budget_ >= 2; t += step, ++k) {
      int key = note.tremoloTicks > 0 || k % 2 == 0 ? note.pitch : note.trillPitch;
      last = sound(t, std::min(off, t + step), key, velocity, channel, dead);
    }
    return last;
  }

  static bool trills(const Note& note) {
    return note.tremoloTicks <= 0 && note.trillPitch >= 0 && note.trillTicks > 0;
  }

  static bool dead(const Note& note, const Staff& staff, bool drumBar) {
    return note.dead && !staff.percussion && !drumBar;
  }

  void playBeat(const PlayedBar& played, const Staff& staff, std::size_t s, const Beat& beat, bool drumBar) {
    // Tuplets keep their own time; a feel moves straight notes only.
    const MasterBar::Feel feel = beat.tupletNumerator == beat.tupletDenominator
                                     ? score_.masterBars[static_cast<std::size_t>(played.masterBar)].tripletFeel
                                     : MasterBar::Feel::straight;
    std::int64_t tick = played.startTick + felt(feel, beat.startTicks);
    for (const Automation& a : beat.automations) {
      if (a.kind == Automation::Kind::instrument)
        for (int channel : ownChannels()) program(tick, channel, std::clamp(static_cast<int>(a.value), 0, 127));
      if (a.kind == Automation::Kind::volume)
        for (int channel : ownChannels()) control(tick, channel, kControllerVolume, midiFromSixteenth(static_cast<int>(a.value)));
      if (a.kind == Automation::Kind::balance)
        for (int channel : ownChannels()) control(tick, channel, kControllerPan, midiFromSixteenth(static_cast<int>(a.value)));
    }
    const int channel = drumBar ? kPercussionChannel : channelOf(track_.playback.primaryChannel);
    const std::int64_t length = std::max<std::int64_t>(1, played.startTick + felt(feel, beat.startTicks + beat.durationTicks) - tick);
    std::int64_t start = tick, end = tick + length;

    // The beat's own graces: before it (on it where nothing comes before the piece's start), on it,
    // and at its end.
    std::int64_t before = 0, onBeat = 0, after = 0;
    for (const GraceChord& g : beat.graces) {
      std::int64_t d = std::max(1, g.durationTicks);
      (g.place == GraceChord::Place::beforeBeat ? before : g.place == GraceChord::Place::onBeat ? onBeat : after) += d;
    }
    const bool beforeFits = tick - before >= 0;
    std::int64_t graceAt = beforeFits ? tick - before : tick;
    for (auto place : {GraceChord::Place::beforeBeat, GraceChord::Place::onBeat}) {
      for (const GraceChord& g : beat.graces) {
        if (g.place != place || budget_ < 2 + g.keys.size()) continue;
        std::int64_t d = std::max(1, g.durationTicks);
        for (int key : g.keys) sound(graceAt, graceAt + d, key, g.velocity, channel, false);
        graceAt += d;
      }
    }
    start = beforeFits ? tick + onBeat : tick + before + onBeat;
    start = std::min(start, end - 1);
    if (after > 0) {
      std::int64_t at = std::max(start + 1, end - after);
      for (const GraceChord& g : beat.graces) {
        if (g.place != GraceChord::Place::afterBeat || budget_ < 2 + g.keys.size()) continue;
        std::int64_t d = std::max<std::int64_t>(1, std::min<std::int64_t>(g.durationTicks, tick + length - at));
        for (int key : g.keys) sound(at, at + d, key, g.velocity, channel, false);
        at += d;
      }
      end = std::max(start + 1, end - after);
    }

    // A rolled chord sounds its notes one after another, lowest first or highest first.
    std::vector<std::int64_t> rollDelay(beat.notes.size(), 0);
    if (beat.stroke != Stroke::none && beat.strokeTicks > 0 && beat.notes.size() > 1) {
      std::vector<std::size_t> order(beat.notes.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      auto lower = [&](std::size_t a, std::size_t b) {
        const Note& x = beat.notes[a];
        const Note& y = beat.notes[b];
        if (x.string > 0 && y.string > 0) return x.string > y.string;  // the higher number is the lower string
        return x.pitch < y.pitch;
      };
      std::stable_sort(order.begin(), order.end(), lower);
      if (beat.stroke == Stroke::highToLow) std::reverse(order.begin(), order.end());
      const auto steps = static_cast<std::int64_t>(order.size() - 1);
      for (std::size_t k = 0; k < order.size(); ++k)
        rollDelay[order[k]] = std::min<std::int64_t>(beat.strokeTicks * static_cast<std::int64_t>(k) / steps, end - start - 1);
    }

    for (std::size_t i = 0; i < beat.notes.size(); ++i) {
      const Note& note = beat.notes[i];
      if (budget_ < 2) return;
      const int identity = note.string > 0 ? note.string : 1000 + note.pitch;
      const auto key = std::make_pair(s, identity);
      if (note.tieDestination) {
        // Tied to a note that no longer sounds (after a rest, or to nothing), it adds nothing.
        auto it = open_.find(key);
        if (it == open_.end() || notes[it->second].off < start - kTieSlackTicks) continue;
        const std::size_t before = it->second;
        // A trill goes on along its line over the tied note, from the key after the last one played.
        if (trills(note) && notes[it->second].off < end)
          it->second = soundNote(note, notes[it->second].off, end, notes[it->second].velocity,
                                 notes[it->second].channel, dead(note, staff, drumBar),
                                 notes[it->second].key == note.pitch);
        else
          notes[it->second].off = std::max(notes[it->second].off, end);
        if (!note.bend.empty() && !staff.percussion && !drumBar)
          startBend(note, key, start, end, notes[it->second].channel, it->second);
        else
          continueBend(key, before, it->second, end);
        continue;
      }
      std::int64_t noteStart = start + rollDelay[i];
      std::int64_t noteEnd = note.staccato ? std::max(noteStart + 1, noteStart + (end - noteStart) / 2) : end;
      int velocity = note.velocity;
      if (note.ghost) velocity -= 25;
      if (note.accent == Accent::normal) velocity += 10;
      if (note.accent == Accent::heavy) velocity += 20;
      const bool dead = this->dead(note, staff, drumBar);
      if (note.hasGrace) {
        std::int64_t graceTicks = std::max(1, note.grace.durationTicks);
        int graceKey = note.grace.pitch >= 0 ? note.grace.pitch
                     : note.fret >= 0 && !staff.percussion ? note.pitch - note.fret + note.grace.fret
                                                            : note.pitch;
        const bool first = note.grace.onBeat || noteStart - graceTicks < 0;
        std::int64_t graceStart = first ? noteStart : noteStart - graceTicks;
        sound(graceStart, graceStart + graceTicks, graceKey, note.grace.velocity, channel, note.grace.dead && !staff.percussion);
        if (first) noteStart = std::min(noteStart + graceTicks, noteEnd - 1);
      }
      open_[key] = soundNote(note, noteStart, noteEnd, velocity, channel, dead, note.trillFromOther);
      if (!note.bend.empty() && !staff.percussion && !drumBar && !dead)
        startBend(note, key, noteStart, noteEnd, channel, open_[key]);
      else
        bendOf_.erase(key);
    }
  }

  std::map<std::pair<std::size_t, int>, std::size_t> open_;  // by staff and string (or key): for ties
  std::map<std::tuple<std::int64_t, int, int, bool>, std::size_t> onsets_;

  const Score& score_;
  const Timeline& timeline_;
  const Track& track_;
  std::size_t& budget_;  // notes the whole score may still add
};

std::int64_t cutTicks(const Timeline& timeline, std::int64_t on, int ms) {
  double bpm = timeline.bpmAt(on);
  return std::llround(ms * bpm * kTicksPerQuarter / 60000.0);
}

// Moves dead notes to their track's dead-note channel, adds the tick sound, shortens both and sets
// the extra channels up.
void divertDeadNotes(const Score& score, const Timeline& timeline, std::vector<TrackMidiBuilder>& builders,
                     ScoreMidi& midi) {
  DeadNoteReport& report = midi.deadNotes;
  for (auto& b : builders)
    for (auto& n : b.notes) {
      report.noteEvents += 2;
      report.dead += n.dead;
    }
  if (report.dead == 0) {
    report.skipped = "no dead notes";
    return;
  }
  int base = 9;
  for (auto& track : score.tracks)
    base = std::max({base, track.playback.primaryChannel, track.playback.secondaryChannel});
  const int trackCount = static_cast<int>(score.tracks.size());
  std::set<int> used;
  for (int i = 0; i < trackCount; ++i) {
    TrackMidiBuilder& b = builders[static_cast<std::size_t>(i)];
    const Track& track = score.tracks[static_cast<std::size_t>(i)];
    int deadChannel = base + 1 + i;
    int tickChannel = base + 1 + i + trackCount;
    std::set<std::int64_t> tickAt;
    bool any = false;
    for (auto& n : b.notes) {
      if (!n.dead) continue;
      any = true;
      n.channel = deadChannel;
      n.key = std::clamp(n.key + DEAD_KEY_OFFSET, 0, 127);
      n.velocity = std::clamp(n.velocity - DEAD_VELOCITY_DROP, 1, 127);
      n.cut = true;
      report.events += 2;
      tickAt.insert(n.on);
    }
    if (!any) continue;
    for (std::int64_t on : tickAt) {
      b.notes.push_back({on, on + 1, DEAD_TICK_KEY, DEAD_TICK_VELOCITY, tickChannel, false, true});
      report.events += 2;
    }
    // Lengths, each kept before the next start on its channel.
    std::map<int, std::vector<std::int64_t>> starts;
    for (auto& n : b.notes) starts[n.channel].push_back(n.on);
    for (auto& [c, list] : starts) std::sort(list.begin(), list.end());
    for (auto& n : b.notes) {
      if (!n.cut) continue;
      std::int64_t length = cutTicks(timeline, n.on, n.channel == tickChannel ? DEAD_TICK_CUT_MS : DEAD_CUT_MS);
      std::int64_t off = n.on + length;
      const auto& list = starts[n.channel];
      auto next = std::upper_bound(list.begin(), list.end(), n.on);
      if (next != list.end()) off = std::min(off, *next - 1);
      n.off = std::max(off, n.on + 1);
      ++report.cuts;
    }
    const Playback& p = track.playback;
    int volume = midiFromSixteenth(p.volume);
    auto setUp = [&](int channel, double factor, int bank, int programValue) {
      b.control(0, channel, kControllerVolume, clampMidi(volume * factor));
      b.control(0, channel, kControllerPan, midiFromSixteenth(p.balance));
      b.control(0, channel, kControllerExpression, 127);
      b.control(0, channel, kControllerBankCoarse, bank >= 128 ? 1 : 0);
      b.control(0, channel, kControllerBankFine, bank >= 128 ? bank - 128 : 0);
      b.program(0, channel, programValue);
    };
    setUp(deadChannel, DEAD_VOLUME_FACTOR, p.bank, p.program);
    setUp(tickChannel, DEAD_TICK_VOLUME_FACTOR, DEAD_TICK_BANK, DEAD_TICK_PROGRAM);
    std::vector<int> own = b.ownChannels();
    std::set<std::pair<std::int64_t, int>> later;  // one repeat for the primary and secondary channel's pair
    for (auto& o : b.events)
      if (o.event.kind == MidiEvent::Kind::programChange && o.event.tick > 0 &&
          std::find(own.begin(), own.end(), o.event.channel) != own.end())
        later.insert({o.event.tick, o.event.data1});
    for (auto& [tick, value] : later) b.program(tick, deadChannel, value, 2);
    b.add({0, MidiEvent::Kind::noteOn, kPercussionChannel, DEAD_TICK_KEY, 0}, 0);
    midi.deadNoteChannels[i] = {deadChannel, tickChannel};
    used.insert(deadChannel);
    used.insert(tickChannel);
  }
  report.channels.assign(used.begin(), used.end());
  report.regKeys = {DEAD_TICK_KEY};
}

}  // namespace

ScoreMidi generateMidi(const Score& score, const Timeline& timeline, std::size_t maxNotes) {
  ScoreMidi midi;
  for (auto& segment : timeline.tempoSegments())
    midi.tempo.push_back({segment.startTick, MidiEvent::Kind::tempo, 0, 0, 0, segment.bpm});
  std::vector<TrackMidiBuilder> builders;
  builders.reserve(score.tracks.size());
  std::size_t budget = maxNotes;
  for (auto& track : score.tracks) {
    builders.emplace_back(score, timeline, track, budget);
    builders.back().build();
  }
  midi.complete = budget >= 2;
  divertDeadNotes(score, timeline, builders, midi);
  for (auto& b : builders) {
    std::set<std::pair<int, std::int64_t>> silenced;
    for (auto& n : b.notes) {
      if (n.cut && silenced.insert({n.channel, n.off}).second)
        b.control(n.off, n.channel, kControllerAllSoundOff, 0, 1);
      b.add({n.off, MidiEvent::Kind::noteOff, n.channel, n.key, 0}, 1);
      b.add({n.on, MidiEvent::Kind::noteOn, n.channel, n.key, n.velocity}, 2);
    }
    // Before anything else of its tick, so a bend starting there is not undone.
    for (std::size_t i : b.bent)
      b.add({b.notes[i].off, MidiEvent::Kind::pitchBend, b.notes[i].channel, kPitchBendCentre, 0}, -1);
    std::sort(b.events.begin(), b.events.end(), [](const Ordered& x, const Ordered& y) {
      return std::tie(x.event.tick, x.rank, x.sequence) < std::tie(y.event.tick, y.rank, y.sequence);
    });
    auto& out = midi.tracks.emplace_back();
    out.reserve(b.events.size());
    for (auto& o : b.events) out.push_back(o.event);
  }
  return midi;
}

}  // namespace tq::notation
