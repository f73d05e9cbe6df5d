#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "notation/midi.h"
#include "notation/read.h"
#include "notation/timeline.h"
#include "fixture_files.h"
#include "support/bytes.h"
#include "support/gp_writer.h"

namespace tq::notation {
namespace {

using testing::Refusal;

using testing::fixture;

// What a player hears of one voice: onset, sorted keys, and which are dead or tied.
using Sounding = std::vector<std::tuple<int, std::vector<int>, int, int>>;

Sounding soundingOf(const Voice& voice) {
  Sounding out;
  for (auto& beat : voice.beats) {
    if (beat.notes.empty()) continue;
    std::vector<int> keys;
    int dead = 0, tied = 0;
    for (auto& n : beat.notes) {
      keys.push_back(n.pitch);
      dead += n.dead;
      tied += n.tieDestination;
    }
    std::sort(keys.begin(), keys.end());
    out.emplace_back(beat.startTicks, keys, dead, tied);
  }
  return out;
}

TEST(GuitarPro, TheFixturesAreWhatTheWriterWrites) {
  for (int version : {3, 4, 5}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(testing::guitarProOf(testing::structureSong(), version), fixture("structure.gp" + std::to_string(version)));
  }
}

TEST(GuitarPro, ReadsNotesBarsAndTemposAsMuseScoreImportsThem) {
  for (int version : {3, 4, 5}) {
    SCOPED_TRACE(version);
    auto ours = readScore(fixture("structure.gp" + std::to_string(version)));
    auto theirs = readScore(fixture("structure" + std::to_string(version) + ".mxl"));
    ASSERT_TRUE(ours) << ours.reason();
    ASSERT_TRUE(theirs) << theirs.reason();
    EXPECT_EQ(ours->title, theirs->title);
    EXPECT_DOUBLE_EQ(ours->tempo, theirs->tempo);
    ASSERT_EQ(ours->masterBars.size(), theirs->masterBars.size());
    for (std::size_t b = 0; b < ours->masterBars.size(); ++b) {
      SCOPED_TRACE(b);
      const MasterBar& o = ours->masterBars[b];
      const MasterBar& t = theirs->masterBars[b];
      EXPECT_EQ(o.startTick, t.startTick);
      EXPECT_EQ(o.timeNumerator, t.timeNumerator);
      EXPECT_EQ(o.repeatStart, t.repeatStart);
      EXPECT_EQ(o.repeatCount, t.repeatCount);
      EXPECT_EQ(o.endings, t.endings);
      EXPECT_EQ(o.marker, t.marker);
      // MuseScore moves a tempo change to the start of its bar; the value must agree.
      ASSERT_EQ(o.tempos.size(), b == 0 ? 0u : t.tempos.size());
      for (std::size_t i = 0; i < o.tempos.size(); ++i) EXPECT_DOUBLE_EQ(o.tempos[i].bpm, t.tempos[i].bpm);
    }
    ASSERT_EQ(ours->tracks.size(), theirs->tracks.size());
    for (std::size_t tr = 0; tr < ours->tracks.size(); ++tr) {
      EXPECT_EQ(ours->tracks[tr].name, theirs->tracks[tr].name);
      EXPECT_EQ(ours->tracks[tr].playback.program, theirs->tracks[tr].playback.program);
      for (std::size_t b = 0; b < ours->masterBars.size(); ++b)
        EXPECT_EQ(soundingOf(ours->tracks[tr].staves[0].bars[b].voices.at(0)),
                  soundingOf(theirs->tracks[tr].staves[0].bars[b].voices.at(0))) << "track " << tr << " bar " << b;
    }
  }
}

TEST(GuitarPro, ReadsTheDirectionsOfVersionFiveIntoThePlayedOrder) {
  auto score = readScore(fixture("structure.gp5"));
  ASSERT_TRUE(score) << score.reason();
  EXPECT_TRUE(score->masterBars[3].has(Sign::segno));
  EXPECT_TRUE(score->masterBars[6].has(Sign::coda));
  EXPECT_EQ(score->masterBars[4].jump, Jump::daCoda);
  EXPECT_EQ(score->masterBars[5].jump, Jump::daSegnoAlCoda);
  EXPECT_EQ(playedBarOrder(*score), (std::vector<int>{0, 1, 0, 2, 3, 4, 5, 3, 4, 6, 7}));
  // 100 bpm (2.4 s a bar) until the second beat of bar 5, then 150 (1.6 s a bar); bars 4 and 5
  // played again after the D.S. start at the tempo they have in score order.
  Timeline timeline(*score);
  const double expected[] = {0, 2.4, 4.8, 7.2, 9.6, 12.0, 13.8, 15.4, 17.8, 19.6, 21.2};
  ASSERT_EQ(timeline.bars().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_NEAR(timeline.bars()[i].startSec, expected[i], 1e-9) << i;
}

// Files as Guitar Pro and TuxGuitar lay them out (see fixtures/README.md): a 5.10 file that ends without
// the last bar's line break, TuxGuitar's 5.00 file with its 44 bytes of track settings, and a version 3
// chord diagram of the newer kind.
TEST(GuitarPro, ReadsFilesAsGuitarProAndTuxGuitarWriteThem) {
  using Keys = std::vector<std::vector<int>>;
  const struct {
    const char* file;
    ScoreFormat format;
    std::size_t bars;
    Keys firstBar;  // the keys of each beat of bar 1 as written (frets on their strings)
  } cases[] = {
      {"five-ten.gp5", ScoreFormat::guitarPro5, 2, {{48, 52}, {69}, {59}}},
      {"tuxguitar.gp5", ScoreFormat::guitarPro5, 4, {{48, 52, 55}, {59}, {71}, {40}}},
      {"tuxguitar.gp4", ScoreFormat::guitarPro4, 4, {{48, 52, 55}, {59}, {71}, {40}}},
      {"tuxguitar.gp3", ScoreFormat::guitarPro3, 4, {{48, 52, 55}, {59}, {71}, {40}}},
      {"tuxguitar-chord.gp3", ScoreFormat::guitarPro3, 4, {{48, 52, 55}, {59}, {71}, {40}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto bytes = fixture(c.file);
    EXPECT_EQ(detectScoreFormat(bytes), c.format);
    auto score = readScore(bytes);
    ASSERT_TRUE(score) << score.reason();
    ASSERT_EQ(score->masterBars.size(), c.bars);
    ASSERT_EQ(score->tracks.size(), 1u);
    EXPECT_EQ(score->tracks[0].staves[0].tuning, (std::vector<int>{64, 59, 55, 50, 45, 40}));
    Keys keys;
    for (const Beat& beat : score->tracks[0].staves[0].bars[0].voices.at(0).beats) {
      std::vector<int> k;
      for (const Note& n : beat.notes) k.push_back(n.string > 0 ? score->tracks[0].staves[0].tuning[n.string - 1] + n.fret : -1);
      std::sort(k.begin(), k.end());
      keys.push_back(k);
    }
    EXPECT_EQ(keys, c.firstBar);
    if (std::string(c.file) != "tuxguitar.gp3") {
      EXPECT_EQ(score->tracks[0].staves[0].bars[0].voices[0].beats[0].chordName, "C");
    }
  }
}

// Every note-on a score plays, as (key, tick) by tick and key: dead notes and their ticks included.
std::vector<std::pair<int, std::int64_t>> playedTicks(const Score& score) {
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  std::vector<std::pair<int, std::int64_t>> out;
  for (auto& track : midi.tracks)
    for (auto& e : track)
      if (e.kind == MidiEvent::Kind::noteOn && e.data2 > 0) out.emplace_back(e.data1, e.tick);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
  return out;
}

// What the files hold, played: a chord; a grace a 32nd before its beat at its own fret; a natural
// harmonic at the 7th fret (an octave and a fifth up); a dead note with its tick; tremolo picking in
// eighths; a chord rolled from its lowest string in a 16th; a tie across the bar line; a tie after a
// rest, silent; a trill in 16ths. Version 3 has neither tremolo picking nor trills.
TEST(GuitarPro, PlaysWhatTheFilesOfOtherProgramsHold) {
  using Played = std::vector<std::pair<int, std::int64_t>>;
  const std::int64_t bar = 4 * kTicksPerQuarter;
  Played common = {{48, 0}, {52, 0}, {55, 0}, {57, 840}, {59, 960}, {83, 1920}, {28, 2880}, {40, 2880}};
  Played rolled = {{57, bar + 1920}, {62, bar + 2040}, {66, bar + 2160}, {60, bar + 2880}};
  Played five = common;
  for (std::int64_t t = bar; t < bar + 1920; t += 480) five.push_back({69, t});
  five.insert(five.end(), rolled.begin(), rolled.end());
  for (int k = 0; k < 16; ++k) five.push_back({k % 2 ? 59 : 57, 3 * bar + 240 * k});
  Played three = common;
  three.push_back({69, bar});
  three.insert(three.end(), rolled.begin(), rolled.end());
  three.push_back({57, 3 * bar});
  const struct { const char* file; Played played; } cases[] = {
      {"tuxguitar.gp5", five},
      {"tuxguitar.gp4", five},
      {"tuxguitar.gp3", three},
      {"tuxguitar-chord.gp3", three},
      // an artificial harmonic sounding an E above A; a grace on the third string before its beat; the
      // D.C. al Fine back to the first bar
      {"five-ten.gp5", {{48, 0}, {52, 0}, {88, 960}, {57, 2760}, {59, 2880}, {64, bar},
                        {48, 2 * bar}, {52, 2 * bar}, {88, 2 * bar + 960}, {57, 2 * bar + 2760}, {59, 2 * bar + 2880}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto score = readScore(fixture(c.file));
    ASSERT_TRUE(score) << score.reason();
    EXPECT_EQ(playedTicks(*score), c.played);
  }
}

// TuxGuitar's layout of repeats nested in endings: bar n plays fret n on the first string; a repeat
// whose first ending (bars 2-4) holds a repeat of bar 3 and whose second (bars 5-6) starts with a
// repeat of bar 5.
TEST(GuitarPro, PlaysRepeatsNestedInEndingsAsTuxGuitarWritesThem) {
  auto score = readScore(fixture("tuxguitar-repeats.gp5"));
  ASSERT_TRUE(score) << score.reason();
  std::vector<int> frets;
  for (auto& [key, tick] : playedTicks(*score)) frets.push_back(key - 64);
  EXPECT_EQ(frets, (std::vector<int>{1, 2, 3, 3, 4, 1, 5, 5, 6, 7}));
}

// TuxGuitar writes its strings in UTF-8; Guitar Pro in a Windows code page (0xB4 an acute accent).
TEST(GuitarPro, ReadsTextAsUtf8OrWindows1252AndTheLyrics) {
  auto tux = readScore(fixture("tuxguitar-text.gp5"));
  ASSERT_TRUE(tux) << tux.reason();
  EXPECT_EQ(tux->title, "Caf\u00e9 \u2013 \u201c\u03a9\u03bc\u03ad\u03b3\u03b1\u201d \u21165");
  EXPECT_EQ(tux->artist, "Bj\u00f6rk");
  EXPECT_EQ(tux->tracks[0].name, "Gu\u00eetare");
  std::vector<std::string> sung;
  for (const Beat& beat : tux->tracks[0].staves[0].bars[0].voices[0].beats) sung.push_back(beat.lyrics.empty() ? "" : beat.lyrics[0]);
  EXPECT_EQ(sung, (std::vector<std::string>{"Ca-", "f\u00e9", "au", "lait"}));

  auto gp = readScore(fixture("dotted-gliss.gp3"));
  ASSERT_TRUE(gp) << gp.reason();
  EXPECT_EQ(gp->title, "All God\u00b4s People");
}

// A header written with its size and no length byte keeps its first letter (read with the length byte, the
// title "Funky Guy,title=..." lost its "F").
TEST(GuitarPro, ReadsAHeaderStringWrittenWithoutItsLengthByteWhole) {
  Score song = testing::exampleSong(1, 2);
  song.title = "Funky Guy,title=Steady,difficulty=2,style=Funk";
  song.artist = "Funky Guy";
  std::vector<std::uint8_t> bytes = testing::guitarProOf(song, 5);
  // After the version: title, subtitle, artist, each an int of the size + 1, a length byte, the letters.
  std::size_t at = 31;
  for (const std::string& field : {song.title, std::string(), song.artist}) {
    const std::vector<std::uint8_t> sizeOnly = {static_cast<std::uint8_t>(field.size()), 0, 0, 0};
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 5));
    if (field.empty()) {
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), {1, 0, 0, 0, 0});  // an empty field as written
      at += 5;
      continue;
    }
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), sizeOnly.begin(), sizeOnly.end());
    at += 4 + field.size();
  }
  auto read = readScore(bytes);
  ASSERT_TRUE(read) << read.reason();
  EXPECT_EQ(read->title, song.title);
  EXPECT_EQ(read->artist, song.artist);
  EXPECT_EQ(read->tracks.size(), 1U);
  // Written as the format says, the same fields read as they always did.
  auto plain = readScore(testing::guitarProOf(song, 5));
  ASSERT_TRUE(plain) << plain.reason();
  EXPECT_EQ(plain->title, song.title);
  EXPECT_EQ(plain->artist, song.artist);
}

// A version 5 artificial harmonic names the note it sounds by a letter, an accidental and an octave
// above the stopped note; the second beat of five-ten.gp5 stops an A4 (69).
TEST(GuitarPro, SoundsArtificialHarmonicsAtTheirLetterAccidentalAndOctave) {
  const std::vector<std::uint8_t> marks = {0x10, 2, 4, 0, 0};  // harmonic, artificial: E, natural, loco
  const auto file = fixture("five-ten.gp5");
  auto at = std::search(file.begin(), file.end(), marks.begin(), marks.end());
  ASSERT_NE(at, file.end());
  const struct {
    const char* name;
    std::uint8_t letter, accidental, octave;
    int key;
  } cases[] = {
      {"E loco: the E above the octave", 4, 0, 0, 88},
      {"A sharp 8va", 9, 1, 1, 82},
      {"A 15ma", 9, 0, 2, 93},
      {"B flat 8va", 11, 0xFF, 1, 82},
      {"E 15ma", 4, 0, 2, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = file;
    auto pos = static_cast<std::size_t>(at - file.begin());
    bytes[pos + 2] = c.letter, bytes[pos + 3] = c.accidental, bytes[pos + 4] = c.octave;
    auto score = readScore(bytes);
    ASSERT_TRUE(score) << score.reason();
    EXPECT_EQ(score->tracks[0].staves[0].bars[0].voices[0].beats.at(1).notes.at(0).pitch, c.key);
  }
}

TEST(GuitarPro, ReadsTracksTuningAndPlaybackOfEveryVersion) {
  Score song = testing::exampleSong(4, 3);
  song.tracks[1].playback.volume = 10;
  song.tracks[1].playback.balance = 3;
  song.masterBars[1].keySignature = song.masterBars[2].keySignature = -3;  // given once, then held
  for (int version : {3, 4, 5}) {
    SCOPED_TRACE(version);
    auto score = readScore(testing::guitarProOf(song, version));
    ASSERT_TRUE(score) << score.reason();
    ASSERT_EQ(score->tracks.size(), 4u);
    EXPECT_EQ(score->tracks[0].staves[0].tuning, (std::vector<int>{64, 59, 55, 50, 45, 40}));
    EXPECT_EQ(score->tracks[1].playback.program, 26);
    EXPECT_EQ(score->tracks[1].playback.volume, 10);
    EXPECT_EQ(score->tracks[1].playback.balance, 3);
    EXPECT_EQ(score->tracks[1].playback.primaryChannel, 2);
    EXPECT_EQ(score->tracks[1].playback.secondaryChannel, 3);
    EXPECT_TRUE(score->tracks[3].percussion);
    EXPECT_EQ(score->tracks[3].playback.primaryChannel, 9);
    const Beat& drum = score->tracks[3].staves[0].bars[0].voices[0].beats[0];
    EXPECT_EQ(drum.notes.at(0).pitch, 36);
    EXPECT_EQ(score->masterBars[0].keySignature, 0);
    EXPECT_EQ(score->masterBars[1].keySignature, -3);
    EXPECT_EQ(score->masterBars[2].keySignature, -3);
    for (std::size_t b = 0; b < 3; ++b)
      EXPECT_EQ(soundingOf(score->tracks[0].staves[0].bars[b].voices.at(0)), soundingOf(song.tracks[0].staves[0].bars[b].voices[0]));
  }
}

std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, std::vector<std::uint8_t> with) {
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The offset of the bar and track counts of a version 3 file from the writer (just before the
// first bar header): the header is fixed-size once the strings are known.
std::size_t countsOffset(const std::vector<std::uint8_t>& gp3, const Score& song) {
  std::size_t strings = 0;
  for (const std::string* s : {&song.title, &song.subtitle, &song.artist, &song.album, &song.words, &song.copyright, &song.tab})
    strings += 5 + s->size();
  std::size_t at = 31 + strings + 5 + 4 + 1 + 4 + 4 + 64 * 12;
  EXPECT_LT(at, gp3.size());
  return at;
}

TEST(GuitarPro, RefusesDamagedFilesWithAReason) {
  Score song = testing::structureSong();
  auto gp3 = testing::guitarProOf(song, 3);
  std::size_t counts = countsOffset(gp3, song);
  const Refusal cases[] = {
      {"zero-length", {}, "empty"},
      {"oversized", std::vector<std::uint8_t>(kMaxScoreBytes + 1, 0), "more than"},
      {"truncated in the header", {gp3.begin(), gp3.begin() + 40}, "ends inside"},
      {"truncated in the bars", {gp3.begin(), gp3.end() - 30}, "ends inside"},
      {"an unknown version", patched(gp3, 1, {'F', 'I', 'C', 'H', 'I', 'E', 'R', ' ', 'G', 'U', 'I', 'T', 'A', 'R', ' ', 'P', 'R', 'O', ' ', 'v', '9'}), "neither"},
      {"a billion bars", patched(gp3, counts, {0, 0xCA, 0x9A, 0x3B}), "claims 1000000000 bars"},
      {"no tracks", patched(gp3, counts + 4, {0, 0, 0, 0}), "claims 0 tracks"},
      {"a negative bar count", patched(gp3, counts, {0xFF, 0xFF, 0xFF, 0xFF}), "claims -1 bars"},
      {"a time signature of 4/3", patched(gp3, counts + 8, {0x03, 4, 3}), "time signature 4/3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto score = readScore(c.bytes);
    ASSERT_FALSE(score);
    EXPECT_NE(score.reason().find(c.reason), std::string::npos) << score.reason();
  }
}

TEST(GuitarPro, TakesAMidiPortOrChannelOutsideTheFileAsTheFirstChannel) {
  // Found by fuzzing: a huge port number overflowed the channel arithmetic.
  auto bytes = testing::guitarProOf(testing::structureSong(), 3);
  const std::string name = "Guitar 1";
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  std::size_t port = static_cast<std::size_t>(at - bytes.begin()) - 1 + 41 + 4 + 7 * 4;
  for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) bytes[port++] = b;
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x80}) bytes[port++] = b;  // the channel: INT_MIN
  auto score = readScore(bytes);
  ASSERT_TRUE(score) << score.reason();
  EXPECT_EQ(score->tracks[0].playback.primaryChannel, 0);
  EXPECT_EQ(score->tracks[0].playback.program, 0);
}

TEST(GuitarPro, TakesALyricsTrackOrBarOfTheLeastNumberAsNone) {
  // Found by fuzzing: counted from one, the least 32-bit number overflowed going to zero-based.
  Score song = testing::structureSong();
  auto bytes = testing::guitarProOf(song, 4);
  std::size_t strings = 0;
  for (const std::string* s : {&song.title, &song.subtitle, &song.artist, &song.album, &song.words, &song.copyright, &song.tab})
    strings += 5 + s->size();
  const std::size_t lyrics = 31 + strings + 5 + 4 + 1;  // after the instructions, no notices and the triplet feel
  for (std::size_t at : {lyrics, lyrics + 4}) {
    auto damaged = patched(bytes, at, {0x00, 0x00, 0x00, 0x80});
    auto score = readScore(damaged);
    ASSERT_TRUE(score) << score.reason();
    EXPECT_EQ(score->tracks.size(), song.tracks.size());
  }
}

TEST(GuitarPro, RefusesEveryTruncationOfAFileWithoutReadingPastIt) {
  for (int version : {3, 4, 5}) {
    auto bytes = testing::guitarProOf(testing::structureSong(), version);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      auto score = readScore(cut);
      // Version 5 files end as Guitar Pro writes them, without the last bar's line break.
      if (version == 5 && n + 1 == bytes.size()) {
        ASSERT_TRUE(score) << score.reason();
        continue;
      }
      ASSERT_FALSE(score) << "version " << version << " cut at " << n;
    }
  }
}

}  // namespace
}  // namespace tq::notation
