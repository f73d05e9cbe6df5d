#include "notation/midi.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <algorithm>
#include <set>

#include "fixture_files.h"
#include "notation/read.h"
#include "support/gp_writer.h"
#include "support/smf_reader.h"

namespace tq::notation {
namespace {

using Kind = MidiEvent::Kind;

// Two guitar tracks on channels 0/1 and 2/3 at 120 bpm; track 0 has one dead eighth at the start of
// bar 1, followed by a normal note on the same string an eighth later.
Score deadNoteScore() {
  Score score = testing::exampleSong(2, 2);
  score.tempo = 120;
  for (auto& track : score.tracks)
    for (auto& bar : track.staves[0].bars)
      for (auto& beat : bar.voices[0].beats)
        for (auto& note : beat.notes) note.dead = false;
  score.tracks[0].playback.primaryChannel = 0;
  score.tracks[0].playback.secondaryChannel = 1;
  score.tracks[1].playback.primaryChannel = 2;
  score.tracks[1].playback.secondaryChannel = 3;
  score.tracks[0].playback.volume = 16;
  score.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0].dead = true;
  return score;
}

std::vector<MidiEvent> eventsOf(const std::vector<MidiEvent>& events, Kind kind, int channel) {
  std::vector<MidiEvent> out;
  for (auto& e : events)
    if (e.kind == kind && e.channel == channel) out.push_back(e);
  return out;
}

TEST(Midi, PlaysDeadNotesShortAndQuietOnTheirOwnChannelsWithATick) {
  Score score = deadNoteScore();
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  EXPECT_EQ(midi.deadNotes.skipped, "");
  EXPECT_EQ(midi.deadNotes.dead, 1);
  EXPECT_EQ(midi.deadNotes.channels, (std::vector<int>{10, 12}));
  EXPECT_EQ(midi.deadNoteChannels.at(0), (std::vector<int>{10, 12}));
  EXPECT_FALSE(midi.deadNoteChannels.count(1));
  EXPECT_EQ(midi.deadNotes.regKeys, (std::vector<int>{DEAD_TICK_KEY}));

  const auto& events = midi.tracks[0];
  const std::int64_t at = kTicksPerQuarter;  // the dead note's beat
  auto deadOn = eventsOf(events, Kind::noteOn, 10);
  ASSERT_EQ(deadOn.size(), 1u);
  EXPECT_EQ(deadOn[0].tick, at);
  EXPECT_EQ(deadOn[0].data1, 60);
  EXPECT_EQ(deadOn[0].data2, 95 - DEAD_VELOCITY_DROP);
  auto deadOff = eventsOf(events, Kind::noteOff, 10);
  ASSERT_EQ(deadOff.size(), 1u);
  EXPECT_EQ(deadOff[0].tick, at + 96);  // 50 ms at 120 bpm and 960 ticks a quarter
  auto tickOn = eventsOf(events, Kind::noteOn, 12);
  ASSERT_EQ(tickOn.size(), 1u);
  EXPECT_EQ(tickOn[0].tick, at);
  EXPECT_EQ(tickOn[0].data1, DEAD_TICK_KEY);
  EXPECT_EQ(tickOn[0].data2, DEAD_TICK_VELOCITY);
  EXPECT_EQ(eventsOf(events, Kind::noteOff, 12).at(0).tick, at + 86);  // round(45 × 120 × 960 ÷ 60000)
  // Nothing of the dead note stays on the track's own channel.
  for (auto& e : eventsOf(events, Kind::noteOn, 0)) EXPECT_FALSE(e.tick == at && e.data1 == 60);

  // The extra channels are set up at tick 0: a quarter of the track's volume, a drum-bank tick.
  auto setUp = [&](int channel, int controller) {
    for (auto& e : events)
      if (e.tick == 0 && e.kind == Kind::controlChange && e.channel == channel && e.data1 == controller) return e.data2;
    return -1;
  };
  EXPECT_EQ(setUp(10, 7), 32);  // round(127 × 0.25)
  EXPECT_EQ(setUp(12, 7), 94);  // round(127 × 0.74)
  EXPECT_EQ(setUp(12, 0), 1);
  EXPECT_EQ(setUp(10, 11), 127);
  EXPECT_EQ(eventsOf(events, Kind::programChange, 10).at(0).data1, 25);
  EXPECT_EQ(eventsOf(events, Kind::programChange, 12).at(0).data1, 0);
  // The cut note-offs are each preceded by an all-sound-off.
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == Kind::noteOff && events[i].channel >= 10) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(events[i - 1].kind, Kind::controlChange);
      EXPECT_EQ(events[i - 1].data1, 120);
    }
}

TEST(Midi, KeepsADeadNoteBeforeTheNextNoteOnItsChannel) {
  Score score = deadNoteScore();
  // Two dead sixty-fourths in a row at 30 bpm: 50 ms is 24 ticks, but the next starts 60 ticks on.
  score.tempo = 30;
  auto& beats = score.tracks[0].staves[0].bars[0].voices[0].beats;
  beats[1].durationTicks = 60;
  beats[2].startTicks = beats[1].startTicks + 60;
  beats[2].notes[0].dead = true;
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  auto offs = eventsOf(midi.tracks[0], Kind::noteOff, 10);
  ASSERT_EQ(offs.size(), 2u);
  EXPECT_EQ(offs[0].tick, kTicksPerQuarter + 24);
  score.tempo = 480;  // 50 ms is 384 ticks now: cut to one tick before the next
  ScoreMidi fast = generateMidi(score, Timeline(score));
  EXPECT_EQ(eventsOf(fast.tracks[0], Kind::noteOff, 10).at(0).tick, kTicksPerQuarter + 59);
}

TEST(Midi, LeavesScoresWithoutDeadNotesOrWithDeadDrumsAlone) {
  Score plain = deadNoteScore();
  plain.tracks[0].staves[0].bars[0].voices[0].beats[1].notes[0].dead = false;
  Score drums = plain;
  drums.tracks[1].percussion = true;
  drums.tracks[1].staves[0].percussion = true;
  drums.tracks[1].staves[0].bars[0].voices[0].beats[1].notes[0].dead = true;
  for (const Score* score : {&plain, &drums}) {
    ScoreMidi midi = generateMidi(*score, Timeline(*score));
    EXPECT_EQ(midi.deadNotes.skipped, "no dead notes");
    EXPECT_TRUE(midi.deadNoteChannels.empty());
    for (auto& track : midi.tracks)
      for (auto& e : track) EXPECT_LT(e.channel, 10);
  }
}

TEST(Midi, PlaysTiesAsOneNoteAndRepeatsAgain) {
  Score score = deadNoteScore();
  score.masterBars[0].repeatCount = 2;
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  // Bar 0 of track 1: its tied eighth (beat 3) extends beat 2; played twice, then bar 1.
  auto ons = eventsOf(midi.tracks[1], Kind::noteOn, 2);
  std::vector<std::int64_t> ticksOfKey59;
  for (auto& e : ons)
    if (e.data1 == 59) ticksOfKey59.push_back(e.tick);
  const std::int64_t bar = 4 * kTicksPerQuarter;
  EXPECT_EQ(ticksOfKey59, (std::vector<std::int64_t>{3 * kTicksPerQuarter / 2, bar + 3 * kTicksPerQuarter / 2}));
  for (auto& e : eventsOf(midi.tracks[1], Kind::noteOff, 2))
    if (e.data1 == 59) {
      EXPECT_TRUE(e.tick == 5 * kTicksPerQuarter / 2 || e.tick == bar + 5 * kTicksPerQuarter / 2) << e.tick;
    }
  ASSERT_EQ(midi.tempo.size(), 1u);
  EXPECT_DOUBLE_EQ(midi.tempo[0].bpm, 120);
}

TEST(Midi, RepeatsALaterProgramChangeOnTheDeadNoteChannel) {
  Score score = deadNoteScore();
  score.tracks[0].staves[0].bars[1].voices[0].beats[0].automations.push_back({Automation::Kind::instrument, 30});
  ScoreMidi midi = generateMidi(score, Timeline(score));
  auto changes = eventsOf(midi.tracks[0], Kind::programChange, 10);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].tick, 4 * kTicksPerQuarter);
  EXPECT_EQ(changes[1].data1, 30);
}

TEST(Midi, PlaysTheSameNotesInTheSameOrderAsMuseScoresExport) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    std::string base = std::string(NOTATION_FIXTURES) + "/structure";
    std::ifstream gp(base + ".gp" + std::to_string(version), std::ios::binary);
    std::ifstream mid(base + std::to_string(version) + ".mid", std::ios::binary);
    auto score = readScore(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(gp), {}));
    ASSERT_TRUE(score) << score.reason();
    auto theirs = testing::readSmf({std::istreambuf_iterator<char>(mid), {}});
    ScoreMidi ours = generateMidi(*score, Timeline(*score));
    // Onsets in quarter notes with their keys, per track; MuseScore plays dead notes as plain notes
    // and its first track holds only the tempo, so compare keys and places alone.
    for (std::size_t t = 0; t < ours.tracks.size(); ++t) {
      std::multiset<std::pair<double, int>> mine, museScore;
      for (auto& e : ours.tracks[t])
        if (e.kind == Kind::noteOn && e.data2 > 0 && !(e.channel >= 10 && e.data1 == DEAD_TICK_KEY))
          mine.insert({static_cast<double>(e.tick) / ours.ticksPerQuarter, e.data1});
      for (auto& n : theirs.notes)
        if (n.track == static_cast<int>(t) + 1) museScore.insert({static_cast<double>(n.tick) / theirs.ticksPerQuarter, n.key});
      std::vector<std::pair<double, int>> onlyMine, onlyTheirs;
      std::set_difference(mine.begin(), mine.end(), museScore.begin(), museScore.end(), std::back_inserter(onlyMine));
      std::set_difference(museScore.begin(), museScore.end(), mine.begin(), mine.end(), std::back_inserter(onlyTheirs));
      EXPECT_TRUE(onlyMine.empty() && onlyTheirs.empty())
          << "track " << t << ": " << onlyMine.size() << " only here (first at " << (onlyMine.empty() ? -1 : onlyMine[0].first)
          << " key " << (onlyMine.empty() ? -1 : onlyMine[0].second) << "), " << onlyTheirs.size() << " only in MuseScore's (first at " << (onlyTheirs.empty() ? -1 : onlyTheirs[0].first) << ")";
    }
    // Both play 100 and then 150; MuseScore starts the 150 at its bar (20 quarters in), the file at
    // the bar's second beat.
    ASSERT_EQ(ours.tempo.size(), 2u);
    EXPECT_DOUBLE_EQ(ours.tempo[0].bpm, 100);
    EXPECT_DOUBLE_EQ(ours.tempo[1].bpm, 150);
    EXPECT_EQ(ours.tempo[1].tick, 21 * kTicksPerQuarter);
    EXPECT_NEAR(theirs.tempos.back().bpm, 150, 1e-6);
    EXPECT_EQ(theirs.tempos.back().tick, 20 * theirs.ticksPerQuarter);
  }
}

// TuxGuitar's song: a bar of eighths with triplet feel eighth, a bar of sixteenths with triplet feel
// sixteenth, each pair played as a triplet's two thirds and one third.
TEST(Midi, PlaysTheTripletFeelTheBarsAskFor) {
  auto score = readScore(testing::fixture("tuxguitar-feel.gp5"));
  ASSERT_TRUE(score) << score.reason();
  std::vector<std::int64_t> onsets, lengths;
  Timeline timeline(*score);
  ScoreMidi midi = generateMidi(*score, timeline);
  std::map<int, std::int64_t> on;
  for (const MidiEvent& e : midi.tracks[0]) {
    if (e.kind == Kind::noteOn && e.data2 > 0) {
      onsets.push_back(e.tick);
      on[e.data1] = e.tick;
    } else if (e.kind == Kind::noteOff || (e.kind == Kind::noteOn && e.data2 == 0)) {
      if (on.count(e.data1)) lengths.push_back(e.tick - on[e.data1]);
    }
  }
  std::vector<std::int64_t> expected;
  for (int k = 0; k < 8; ++k) expected.push_back(960 * (k / 2) + (k % 2 ? 640 : 0));
  for (int k = 0; k < 16; ++k) expected.push_back(3840 + 480 * (k / 2) + (k % 2 ? 320 : 0));
  EXPECT_EQ(onsets, expected);
  ASSERT_GE(lengths.size(), 2u);
  EXPECT_EQ(lengths[0], 640);
  EXPECT_EQ(lengths[1], 320);
}

// The bend a channel stands at after every event up to `tick`, in semitones, over the range its
// registered parameter 0 sets (2 until it is set).
double bendAt(const std::vector<MidiEvent>& events, int channel, std::int64_t tick) {
  int coarse = 127, fine = 127, value = kPitchBendCentre;
  double range = 2;
  for (const MidiEvent& e : events) {
    if (e.tick > tick) break;
    if (e.channel != channel) continue;
    if (e.kind == Kind::controlChange && e.data1 == 101) coarse = e.data2;
    if (e.kind == Kind::controlChange && e.data1 == 100) fine = e.data2;
    if (e.kind == Kind::controlChange && e.data1 == 6 && coarse == 0 && fine == 0) range = e.data2;
    if (e.kind == Kind::pitchBend) value = e.data1;
  }
  return static_cast<double>(value - kPitchBendCentre) / kPitchBendCentre * range;
}

// One song of bends as Guitar Pro 5 and 7 saved it. Bar 2: a half note bent a whole tone over its
// first quarter of length, held, released over its third quarter; then a half note bent over its
// first half and held; bar 3 opens with a note bent before it is struck (the bend after the
// release must not undo it).
TEST(Midi, BendsThePitchAlongTheBendPointsAndBringsItBackAfterTheNote) {
  for (const char* file : {"bend.gp5", "bend.gp"}) {
    SCOPED_TRACE(file);
    auto score = readScore(testing::fixture(file));
    ASSERT_TRUE(score) << score.reason();
    // Guitar Pro 7 names its points (origin, middles, destination) rather than ordering them.
    for (const Bar& bar : score->tracks.at(0).staves.at(0).bars)
      for (const Voice& voice : bar.voices)
        for (const Beat& beat : voice.beats)
          for (const Note& note : beat.notes)
            EXPECT_TRUE(std::is_sorted(
                note.bend.begin(), note.bend.end(),
                [](const BendPoint& a, const BendPoint& b) { return a.position < b.position; }));
    Timeline timeline(*score);
    ScoreMidi midi = generateMidi(*score, timeline);
    const auto& events = midi.tracks.at(0);
    auto on = std::find_if(events.begin(), events.end(),
                           [](const MidiEvent& e) { return e.kind == Kind::noteOn && e.data1 == 57; });
    ASSERT_NE(on, events.end());
    const std::int64_t t = on->tick;
    const int channel = on->channel;
    const std::pair<std::int64_t, double> expected[] = {
        {0, 0},    {240, 1},  {480, 2},  {720, 2}, {1200, 1}, {1440, 0}, {1900, 0},  // the first half note
        {1920, 0}, {2880, 2}, {3800, 2},                                             // the second
        {3840, 2},  // bar 3, bent from the start
    };
    for (auto [offset, semitones] : expected)
      EXPECT_NEAR(bendAt(events, channel, t + offset), semitones, 0.1) << "at " << offset;
    // Nothing is left bent once the last note has ended.
    EXPECT_NEAR(bendAt(events, channel, events.back().tick), 0, 1e-9);
  }
}

// MuseScore 3's MIDI export of the same Guitar Pro 5 song: the pitch stands where MuseScore's does
// all through, a bend spanning the notes tied to its note (the first bend, rise, hold, release, hold,
// rise, over a quarter tied to an eighth and a half) included.
TEST(Midi, BendsWhereMuseScoreBendsTheSameSong) {
  auto score = readScore(testing::fixture("bend.gp5"));
  ASSERT_TRUE(score) << score.reason();
  ScoreMidi midi = generateMidi(*score, Timeline(*score));
  auto theirs = testing::readSmf(testing::fixture("musescore-bend.mid"));
  ASSERT_FALSE(theirs.bends.empty());
  const auto& events = midi.tracks.at(0);
  auto on =
      std::find_if(events.begin(), events.end(), [](const MidiEvent& e) { return e.kind == Kind::noteOn; });
  ASSERT_NE(on, events.end());
  auto theirsAt = [&](std::int64_t tick) {
    double semitones = 0;
    for (auto& b : theirs.bends)
      if (b.tick * kTicksPerQuarter / theirs.ticksPerQuarter <= tick) semitones = b.semitones;
    return semitones;
  };
  const std::int64_t last = theirs.bends.back().tick * kTicksPerQuarter / theirs.ticksPerQuarter;
  int compared = 0;
  for (std::int64_t t = 0; t <= last; t += 16, ++compared)
    ASSERT_NEAR(bendAt(events, on->channel, t), theirsAt(t), 0.2) << "at tick " << t;
  EXPECT_GT(compared, 500);
}

TEST(Midi, StopsAtItsNoteLimitOnAScoreThatRepeatsWithoutEnd) {
  // 40 bars of 32 chords of six, each bar played 100 times: 768,000 notes asked for, 20,000 allowed.
  Score score = testing::exampleSong(1, 40);
  for (auto& bar : score.tracks[0].staves[0].bars) {
    Beat chord;
    chord.duration = 128;
    chord.durationTicks = 30;
    for (int s = 1; s <= 6; ++s) chord.notes.push_back({.string = s, .fret = s, .pitch = 40 + 5 * s});
    bar.voices[0].beats.assign(32, chord);
    for (int i = 0; i < 32; ++i) bar.voices[0].beats[static_cast<std::size_t>(i)].startTicks = 30 * i;
  }
  for (auto& bar : score.masterBars) {
    bar.repeatStart = true;
    bar.repeatCount = 100;
  }
  Timeline timeline(score);
  ASSERT_EQ(timeline.bars().size(), 4000u);
  ScoreMidi midi = generateMidi(score, timeline, 20000);
  EXPECT_FALSE(midi.complete);
  std::size_t ons = 0;
  for (auto& e : midi.tracks[0]) ons += e.kind == Kind::noteOn;
  EXPECT_LE(ons, 20000u);
  EXPECT_GT(ons, 19000u);
  Score small = testing::exampleSong(1, 4);
  EXPECT_TRUE(generateMidi(small, Timeline(small)).complete);
}

}  // namespace
}  // namespace tq::notation
