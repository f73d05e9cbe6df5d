#include <gtest/gtest.h>

#include <string>

#include "notation/midi.h"
#include "notation/read.h"
#include "notation/timeline.h"
#include "fixture_files.h"
#include "support/bytes.h"
#include "support/gp_writer.h"
#include "support/gpif_writer.h"
#include "support/zip_writer.h"

namespace tq::notation {
namespace {

using testing::Refusal;
using testing::bytesOf;
using testing::toBytes;

using testing::GpifStyle;

std::vector<std::tuple<int, int, int, int>> notesOf(const Score& score) {
  std::vector<std::tuple<int, int, int, int>> out;  // bar, onset, key, string
  for (auto& track : score.tracks)
    for (std::size_t b = 0; b < track.staves[0].bars.size(); ++b)
      for (auto& voice : track.staves[0].bars[b].voices)
        for (auto& beat : voice.beats)
          for (auto& note : beat.notes) out.emplace_back(static_cast<int>(b), beat.startTicks, note.pitch, note.string);
  return out;
}

TEST(GuitarProXml, OpensTheDemoScore) {
  Score demo = testing::ohSusanna();
  auto file = testing::gpOf(demo);
  EXPECT_EQ(detectScoreFormat(file), ScoreFormat::guitarPro7);
  auto score = readScore(file);
  ASSERT_TRUE(score) << score.reason();
  EXPECT_EQ(score->title, "Oh Susanna!");
  EXPECT_DOUBLE_EQ(score->tempo, 120);
  ASSERT_EQ(score->masterBars.size(), 16u);
  ASSERT_EQ(score->tracks.size(), 1u);
  EXPECT_EQ(score->tracks[0].name, "Acoustic Guitar");
  EXPECT_EQ(score->tracks[0].playback.program, 25);
  EXPECT_TRUE(score->tracks[0].staves[0].showTablature);
  EXPECT_EQ(score->tracks[0].staves[0].tuning, (std::vector<int>{64, 59, 55, 50, 45, 40}));
  EXPECT_EQ(notesOf(*score), notesOf(demo));
  Timeline timeline(*score);
  EXPECT_DOUBLE_EQ(timeline.durationSec(), 32.0);
  ScoreMidi midi = generateMidi(*score, timeline);
  int noteOns = 0;
  for (auto& e : midi.tracks[0]) noteOns += e.kind == MidiEvent::Kind::noteOn;
  EXPECT_EQ(noteOns, static_cast<int>(notesOf(demo).size()));
}

// The tour's demo score: the tune with the chord names where the harmony changes, over a second
// guitar that picks and strums those chords, read back from both generations of the XML.
TEST(GuitarProXml, TheDemoScoreCarriesItsChordNamesAndAnAccompaniment) {
  const Score demo = testing::ohSusannaDemo();
  for (const auto& file : {testing::gpOf(demo), testing::gpxOf(demo)}) {
    auto score = readScore(file);
    ASSERT_TRUE(score) << score.reason();
    ASSERT_EQ(score->tracks.size(), 2u);
    std::vector<std::string> names;
    for (auto& bar : score->tracks[0].staves[0].bars)
      for (auto& beat : bar.voices[0].beats)
        if (!beat.chordName.empty()) names.push_back(beat.chordName);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "C", "C", "G", "C", "C", "C", "G", "C", "F", "C", "C", "G", "C", "C",
                                               "C", "G", "C"}));
    const Track& backing = score->tracks[1];
    EXPECT_EQ(backing.name, "Guitar Accompaniment");
    EXPECT_TRUE(backing.staves[0].showTablature);
    EXPECT_NE(backing.playback.primaryChannel, score->tracks[0].playback.primaryChannel);
    const auto& first = backing.staves[0].bars[0].voices[0].beats;
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].chordName, "C");
    ASSERT_EQ(first[0].notes.size(), 1u);
    EXPECT_EQ(first[0].notes[0].pitch, 48) << "the C chord's root on the fifth string";
    EXPECT_EQ(first[1].notes.size(), 3u);
    EXPECT_EQ(first[2].notes[0].pitch, 43) << "then the alternate bass";
    const auto& turn = backing.staves[0].bars[6].voices[0].beats;
    EXPECT_EQ(turn[2].chordName, "G");
    EXPECT_EQ(turn[2].notes[0].pitch, 43) << "G's root where the harmony turns";
  }
  EXPECT_EQ(notesOf(*readScore(testing::gpOf(demo))), notesOf(demo));
}

TEST(GuitarProXml, ReadsBothGenerationsOfTheXmlAndBothContainers) {
  Score song = testing::structureSong();
  song.tracks[1].playback.mute = true;
  song.tracks[1].playback.primaryChannel = 2;
  song.tracks[1].playback.secondaryChannel = 3;
  struct Form {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ScoreFormat format;
  };
  std::string gp6 = testing::gpifOf(song, GpifStyle::gp6);
  const Form forms[] = {
      {".gp", testing::gpOf(song), ScoreFormat::guitarPro7},
      {".gpx compressed", testing::gpxOf(song, true), ScoreFormat::guitarPro6},
      {".gpx plain", testing::gpxOf(song, false), ScoreFormat::guitarPro6},
      {".gpif of version 6", {gp6.begin(), gp6.end()}, ScoreFormat::guitarProXml},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    EXPECT_EQ(detectScoreFormat(form.bytes), form.format);
    auto score = readScore(form.bytes);
    ASSERT_TRUE(score) << score.reason();
    EXPECT_EQ(notesOf(*score), notesOf(song));
    EXPECT_TRUE(score->tracks[1].playback.mute);
    EXPECT_EQ(score->tracks[1].playback.primaryChannel, 2);
    EXPECT_EQ(score->masterBars[3].marker, "Verse");
    EXPECT_EQ(playedBarOrder(*score), (std::vector<int>{0, 1, 0, 2, 3, 4, 5, 3, 4, 6, 7}));
    ASSERT_EQ(score->masterBars[4].tempos.size(), 1u);
    EXPECT_EQ(score->masterBars[4].tempos[0].offsetTicks, kTicksPerQuarter);
    EXPECT_DOUBLE_EQ(score->masterBars[4].tempos[0].bpm, 150);
    bool dead = false;
    for (auto& beat : score->tracks[0].staves[0].bars[0].voices[0].beats)
      for (auto& note : beat.notes) dead = dead || note.dead;
    EXPECT_TRUE(dead);
  }
}

TEST(GuitarProXml, LeadsAGraceBeatIntoTheNoteAfterIt) {
  std::string xml = testing::gpifOf(testing::ohSusanna(), GpifStyle::gp7);
  // The first beat (open E, a quarter) becomes a grace beat leading into the next on the same string.
  auto at = xml.find("<Beat id=\"0\">");
  xml.insert(at + std::string("<Beat id=\"0\">").size(), "<GraceNotes>BeforeBeat</GraceNotes>");
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  const auto& beats = score->tracks[0].staves[0].bars[0].voices[0].beats;
  ASSERT_EQ(beats.size(), 3u);  // the grace beat took no place
  EXPECT_EQ(beats[0].startTicks, 0);
  const Note& note = beats[0].notes.at(0);
  ASSERT_TRUE(note.hasGrace);
  EXPECT_EQ(note.grace.fret, 0);
  EXPECT_EQ(note.grace.durationTicks, kTicksPerQuarter);
  EXPECT_FALSE(note.grace.onBeat);
}

TEST(GuitarProXml, KeepsNotesOnStringsBeyondTheTuningForTheViewToFallBack) {
  Score song = testing::ohSusanna();
  std::string xml = testing::gpifOf(song, GpifStyle::gp7);
  std::string from = "<Pitches>40 45 50 55 59 64</Pitches>";
  xml.replace(xml.find(from), from.size(), "<Pitches>40 45 50 55</Pitches>");
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  int outside = 0;
  for (auto& beat : score->tracks[0].staves[0].bars[0].voices[0].beats)
    for (auto& note : beat.notes) outside += note.string < 1 || note.string > 4;
  EXPECT_GT(outside, 0);
}

// Keyboard and other pitched tracks of Guitar Pro 7 keep a string and a fret relative to a guitar
// tuning beside each note's key, and the fret can be negative; Guitar Pro 6 keeps a pitch class and an
// octave alone. The key is what sounds.
TEST(GuitarProXml, PlacesKeyboardNotesByTheKeyTheyCarry) {
  auto piano = readScore(testing::fixture("piano-two-clefs.gp"));
  ASSERT_TRUE(piano) << piano.reason();
  ASSERT_EQ(piano->tracks[0].staves.size(), 2u);
  std::vector<std::vector<int>> keys(2);
  std::vector<int> offString;
  for (std::size_t s = 0; s < 2; ++s)
    for (auto& bar : piano->tracks[0].staves[s].bars)
      for (auto& voice : bar.voices)
        for (auto& beat : voice.beats)
          for (auto& note : beat.notes) {
            keys[s].push_back(note.pitch);
            if (note.string < 1) offString.push_back(note.pitch);
          }
  EXPECT_EQ(keys[0], (std::vector<int>{64, 66, 67, 69}));
  EXPECT_EQ(keys[1], (std::vector<int>{40, 42, 43, 45}));
  EXPECT_EQ(offString, (std::vector<int>{40, 42}));  // frets -3 and -1: not on the tablature
  EXPECT_TRUE(piano->leftOut.empty());

  auto six = readScore(testing::fixture("clefs.gpx"));
  auto seven = readScore(testing::fixture("clefs.gp"));
  ASSERT_TRUE(six) << six.reason();
  ASSERT_TRUE(seven) << seven.reason();
  EXPECT_FALSE(testing::playedNotes(*six).empty());
  EXPECT_EQ(testing::playedNotes(*six), testing::playedNotes(*seven));
}

// What Guitar Pro keeps per beat or per bar and draws as marks: the dynamic where the loudness
// changes, a hairpin over the beats it covers, fermatas at their offsets, each bar's clef.
TEST(GuitarProXml, KeepsTheMarksGuitarProDrawsWhereTheyChange) {
  auto marksOf = [](const Score& score) {
    std::vector<std::string> out;
    const auto& staff = score.tracks.at(0).staves.at(0);
    for (std::size_t b = 0; b < staff.bars.size(); ++b) {
      for (const auto& change : staff.bars[b].clefs) out.push_back(std::to_string(b) + " clef " + std::to_string(static_cast<int>(change.clef)));
      for (const auto& beat : staff.bars[b].voices.at(0).beats) {
        const std::string at = std::to_string(b) + ":" + std::to_string(beat.startTicks) + " ";
        if (!beat.dynamic.empty()) out.push_back(at + beat.dynamic);
        if (beat.hairpinEnds) out.push_back(at + "end");
        if (beat.hairpin == Hairpin::crescendo) out.push_back(at + "<");
        if (beat.hairpin == Hairpin::diminuendo) out.push_back(at + ">");
        if (beat.fermata) out.push_back(at + "fermata");
        if (beat.slurStarts > 0) out.push_back(at + "(");
        if (beat.slurEnds > 0) out.push_back(at + ")");
      }
    }
    return out;
  };
  const std::vector<std::string> eight = {"0:0 ppp", "0:960 pp", "0:1920 p", "0:2880 mp", "1:0 mf", "1:960 f", "1:1920 ff", "1:2880 fff"};
  for (const char* file : {"dynamic.gp5", "dynamic.gp"}) {
    auto score = readScore(testing::fixture(file));
    ASSERT_TRUE(score) << file << ": " << score.reason();
    EXPECT_EQ(marksOf(*score), eight) << file;
  }
  auto hairpins = readScore(testing::fixture("crescendo-diminuendo.gp"));
  ASSERT_TRUE(hairpins) << hairpins.reason();
  // The diminuendo runs to the song's end.
  EXPECT_EQ(marksOf(*hairpins), (std::vector<std::string>{"0:960 <", "1:0 end", "1:960 >"}));
  auto fermatas = readScore(testing::fixture("fermata.gp"));
  ASSERT_TRUE(fermatas) << fermatas.reason();
  EXPECT_EQ(marksOf(*fermatas), (std::vector<std::string>{"1:960 fermata", "2:0 fermata", "2:960 fermata", "2:1920 fermata", "3:0 fermata"}));
  // A legato marked on every beat it covers is one slur from the first to the last.
  auto slur = readScore(testing::fixture("slur_over_3_measures.gp"));
  ASSERT_TRUE(slur) << slur.reason();
  const auto slurMarks = marksOf(*slur);
  ASSERT_GE(slurMarks.size(), 2u);
  EXPECT_EQ(slurMarks.front(), "0:0 (");
  EXPECT_EQ(std::count_if(slurMarks.begin(), slurMarks.end(), [](const std::string& m) { return m.back() == '(' || m.back() == ')'; }), 2);
  EXPECT_EQ(slurMarks.back().substr(0, 2), "2:");
  EXPECT_EQ(slurMarks.back().back(), ')');
  auto clefs = readScore(testing::fixture("clefs.gp"));
  ASSERT_TRUE(clefs) << clefs.reason();
  // Its first clef is the staff's (a G clef on a staff with strings reads an octave down); bars 5-7 turn to F, C3 and C4.
  EXPECT_EQ(clefs->tracks[0].staves[0].clef, Clef::treble8vb);
  EXPECT_EQ(marksOf(*clefs), (std::vector<std::string>{"4 clef 3", "5 clef 4", "6 clef 7"}));
}

// A beat names its chord by an id in the staff's chord diagrams, in both generations of the XML.
// What Guitar Pro writes over a note besides its number: ornaments, ottava lines (the frets stay, the
// notes sound the octaves the line says), tapping, slapping and popping and the pick's strokes, in 7 as
// in 5 (and tapping, slapping and popping in 3, as TuxGuitar writes them).
TEST(GuitarProXml, KeepsOrnamentsOttavasAndTechniquesOfTheirBeats) {
  auto firstBeats = [](const Score& score) {
    std::vector<const Beat*> out;
    for (const auto& bar : score.tracks.at(0).staves.at(0).bars)
      for (const auto& beat : bar.voices.at(0).beats) out.push_back(&beat);
    return out;
  };
  struct Signs {
    const char* file;
    std::vector<Ornament> signs;
  } signs[] = {{"mordents.gp", {Ornament::shortTrill, Ornament::none, Ornament::mordent, Ornament::none}},
               {"turn.gp", {Ornament::none, Ornament::turn, Ornament::none, Ornament::invertedTurn}},
               {"trill.gp", {Ornament::none, Ornament::none, Ornament::trill, Ornament::none}}};
  for (const Signs& c : signs) {
    auto score = readScore(testing::fixture(c.file));
    ASSERT_TRUE(score) << c.file << ": " << score.reason();
    std::vector<Ornament> read;
    for (const Beat* beat : firstBeats(*score)) {
      read.push_back(beat->notes.empty() ? Ornament::none : beat->notes[0].ornamentSign);
      if (!beat->notes.empty()) {
        EXPECT_EQ(beat->notes[0].trillLine, read.back() == Ornament::trill) << c.file << ": a trill has its line";
      }
    }
    EXPECT_EQ(read, c.signs) << c.file;
  }
  for (const char* file : {"tap-slap-pop.gp", "tap-slap-pop.gp5", "tuxguitar-techniques.gp3"}) {
    auto score = readScore(testing::fixture(file));
    ASSERT_TRUE(score) << file << ": " << score.reason();
    std::vector<Technique> read;
    for (const Beat* beat : firstBeats(*score)) read.push_back(beat->technique);
    EXPECT_EQ(read, (std::vector<Technique>{Technique::tap, Technique::slap, Technique::pop, Technique::none})) << file;
  }
  for (const char* file : {"pick-up-down.gp", "pick-up-down.gp5"}) {
    auto score = readScore(testing::fixture(file));
    ASSERT_TRUE(score) << file << ": " << score.reason();
    std::vector<Beat::PickStroke> read;
    for (const Beat* beat : firstBeats(*score)) read.push_back(beat->pickStroke);
    using Pick = Beat::PickStroke;
    EXPECT_EQ(read, (std::vector<Pick>{Pick::down, Pick::none, Pick::up, Pick::none})) << file;
  }
  // A downstroke sounds from the low string and is written with its arrow down, an upstroke the other way.
  for (const char* file : {"brush.gp", "brush.gp5"}) {
    auto score = readScore(testing::fixture(file));
    ASSERT_TRUE(score) << file << ": " << score.reason();
    std::vector<std::pair<Stroke, bool>> read;
    for (const Beat* beat : firstBeats(*score))
      if (beat->stroke != Stroke::none) read.push_back({beat->stroke, beat->strokeArrowDown});
    EXPECT_EQ(read, (std::vector<std::pair<Stroke, bool>>{{Stroke::lowToHigh, true}, {Stroke::highToLow, false}})) << file;
  }
  auto ottavas = readScore(testing::fixture("ottava1.gp"));
  ASSERT_TRUE(ottavas) << ottavas.reason();
  const Staff& staff = ottavas->tracks.at(0).staves.at(0);
  std::vector<int> lines;
  for (const Beat* beat : firstBeats(*ottavas)) {
    if (beat->notes.empty()) continue;
    lines.push_back(beat->ottava);
    const Note& n = beat->notes[0];
    EXPECT_EQ(n.pitch, staff.tuning.at(static_cast<std::size_t>(n.string - 1)) + n.fret + 12 * beat->ottava);
  }
  EXPECT_EQ(lines, (std::vector<int>{1, 1, -1, 2, -2, 1, 1}));
}

// A chord's diagram, first string first: Guitar Pro 5 and 6 saving one song of seven strings, TuxGuitar's
// writers for 4 and 5 a C major (x32010), and the same C laid out as versions 3 and 5.10 write it.
TEST(GuitarProXml, KeepsTheChordDiagramOfItsBeatAsEveryVersionWritesIt) {
  struct Case {
    const char* file;
    ChordDiagram diagram;
  } cases[] = {{"fret-diagram.gpx", {1, {2, 0, 2, 0, 0, 2, -1}}},
               {"fret-diagram.gp5", {1, {2, 0, 2, 0, 0, 2, -1}}},
               {"tuxguitar.gp4", {1, {0, 1, 0, 2, 3, -1}}},
               {"tuxguitar.gp5", {1, {0, 1, 0, 2, 3, -1}}},
               {"tuxguitar-chord.gp3", {1, {0, 1, 0, 2, 3, -1}}},
               {"five-ten.gp5", {1, {0, 1, 0, 2, 3, -1}}}};
  for (const Case& c : cases) {
    auto score = readScore(testing::fixture(c.file));
    ASSERT_TRUE(score) << c.file << ": " << score.reason();
    std::vector<ChordDiagram> diagrams;
    const Staff& staff = score->tracks.at(0).staves.at(0);
    for (const auto& bar : staff.bars)
      for (const auto& beat : bar.voices.at(0).beats)
        if (beat.diagram >= 0) diagrams.push_back(staff.diagrams.at(static_cast<std::size_t>(beat.diagram)));
    ASSERT_EQ(diagrams.size(), 1u) << c.file;
    EXPECT_EQ(diagrams[0].firstFret, c.diagram.firstFret) << c.file;
    EXPECT_EQ(diagrams[0].frets, c.diagram.frets) << c.file;
  }
}

TEST(GuitarProXml, NamesABeatsChordFromTheStaffsDiagrams) {
  struct Case {
    const char* file;
    std::size_t bar;
    const char* name;
  } cases[] = {{"chordnames_keyboard.gp", 0, "G"}, {"fret-diagram.gpx", 1, "Asus4/E"}};
  for (const Case& c : cases) {
    auto score = readScore(testing::fixture(c.file));
    ASSERT_TRUE(score) << c.file << ": " << score.reason();
    std::vector<std::string> names;
    for (std::size_t b = 0; b < score->tracks[0].staves[0].bars.size(); ++b)
      for (auto& beat : score->tracks[0].staves[0].bars[b].voices[0].beats)
        if (!beat.chordName.empty()) names.push_back(std::to_string(b) + " " + beat.chordName);
    EXPECT_EQ(names, (std::vector<std::string>{std::to_string(c.bar) + " " + c.name})) << c.file;
  }
}

// A percussion kit of Guitar Pro 6 names its notes by an element of the kit alone: those that say no
// key are left out and named, and the rest of the song plays.
TEST(GuitarProXml, LeavesOutOnlyTheNotesThatSayNoKey) {
  auto score = readScore(testing::fixture("all-percussion.gpx"));
  ASSERT_TRUE(score) << score.reason();
  ASSERT_EQ(score->tracks.size(), 21u);
  EXPECT_EQ(score->tracks[0].name, "Hand Clap");
  std::vector<int> clap;
  for (auto& [track, tick, key] : testing::playedNotes(*score))
    if (track == 0) clap.push_back(key);
  EXPECT_EQ(clap, (std::vector<int>{28, 39}));
  ASSERT_FALSE(score->leftOut.empty());
  EXPECT_EQ(score->leftOut.back(), "24 notes of track 21 (\"Drumkit\") that say no key they sound");

  // Guitar Pro 7's copy of the kit keeps no articulation for three drums (High Q, Slap, Sticks), and a
  // MIDI number 0 that is no drum: those are left out, not played as key 0.
  auto seven = readScore(testing::fixture("all-percussion.gp"));
  ASSERT_TRUE(seven) << seven.reason();
  for (auto& [track, tick, key] : testing::playedNotes(*seven)) EXPECT_NE(key, 0) << "at " << tick;
  EXPECT_EQ(seven->leftOut, (std::vector<std::string>{"3 notes of track 1 (\"Percussions\") that say no key they sound"}));
}

std::vector<std::pair<std::int64_t, int>> firstTrack(const Score& score) {
  std::vector<std::pair<std::int64_t, int>> out;
  for (auto& [track, tick, key] : testing::playedNotes(score))
    if (track == 0) out.emplace_back(tick, key);
  return out;
}

// What Guitar Pro 7 and 6 wrote, played as its version 5 plays the same marks: harmonics at the pitch
// of their node (an octave at 12, two at 5, two and a major third at 4, two and a fifth at 3.2, three
// at 2.4; a semi-harmonic mostly the stopped note), a trill alternating with the key it names in 16ths,
// tremolo picking in eighths, 16ths and 32nds, a brush rolled from the lowest string in an eighth, and
// a grace on a string the next beat leaves alone, sounding before it.
TEST(GuitarProXml, PlaysTheOrnamentsGuitarProWrites) {
  using Played = std::vector<std::pair<std::int64_t, int>>;
  Played harmonics = {{0, 62}, {960, 50}, {1920, 74}, {2880, 92}, {3840, 81}, {4800, 89}, {5760, 86}, {6720, 86}};
  Played tremolos = {{0, 62}, {480, 62}, {960, 53}, {1200, 53}, {1440, 53}, {1680, 53}, {1920, 47}};
  for (std::int64_t t = 2880; t < 4800; t += 120) tremolos.push_back({t, 55});
  const struct {
    const char* file;
    Played played;
  } cases[] = {
      {"artificial-harmonic.gp", harmonics},
      {"artificial-harmonic.gpx", harmonics},
      {"trill.gp", {{0, 52}, {960, 56}, {1920, 65}, {2160, 67}, {2400, 65}, {2640, 67}, {2880, 42}}},
      {"tremolos.gp", tremolos},
      {"brush.gp", {{0, 53}, {240, 50}, {480, 57}, {3840, 57}, {4080, 53}, {4320, 48}}},
      {"grace-before-beat.gp", {{0, 62}, {840, 53}, {960, 55}, {1920, 55}, {3840, 53}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto score = readScore(testing::fixture(c.file));
    ASSERT_TRUE(score) << score.reason();
    EXPECT_EQ(firstTrack(*score), c.played);
  }
  auto five = readScore(testing::fixture("brush.gp5"));
  ASSERT_TRUE(five) << five.reason();
  EXPECT_EQ(firstTrack(*five), cases[4].played);
}

TEST(GuitarProXml, RefusesDamagedFilesWithAReason) {
  Score song = testing::ohSusanna();
  std::string xml = testing::gpifOf(song, GpifStyle::gp7);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string copy = xml;
    copy.replace(copy.find(from), from.size(), to);
    return toBytes(copy);
  };
  auto gpx = testing::gpxOf(song, false);
  auto gpxPatched = [&](std::size_t at, std::uint32_t value) {
    auto copy = gpx;
    for (int i = 0; i < 4; ++i) copy[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return copy;
  };
  auto packed = testing::gpxOf(song, true);
  auto bomb = packed;
  bomb[4] = 0xFF, bomb[5] = 0xFF, bomb[6] = 0xFF, bomb[7] = 0x7F;
  std::vector<std::uint8_t> backReference = {'B', 'C', 'F', 'Z', 100, 0, 0, 0, 0xC4, 0x20};  // refers 8 back at once
  auto zipWithout = testing::zipOf({{"VERSION", "7.0"}, {"Content/other.xml", "<x/>"}});
  auto gp = testing::gpOf(song);
  const Refusal cases[] = {
      {"zero-length .gp", {}, "empty"},
      {".gp truncated", {gp.begin(), gp.begin() + static_cast<std::ptrdiff_t>(gp.size() / 2)}, "archive"},
      {".gp without its score", zipWithout, "has no Content/score.gpif"},
      {".gpx truncated in its header", {packed.begin(), packed.begin() + 6}, "header"},
      {".gpx claiming 2 GB unpacked", bomb, "more than"},
      {".gpx referring back past its start", backReference, "past its start"},
      {".gpx with a sector past its end", gpxPatched(4 + 0x1000 + 0x94, 5000), "past its end"},
      {".gpx whose entry is longer than its sectors", gpxPatched(4 + 0x1000 + 0x8C, 1u << 20), "shorter"},
      {"a beat that is not there", replaced("<Beats>0 ", "<Beats>999999 "), "refers to beat 999999"},
      {"a note value of its own", replaced("<NoteValue>Quarter</NoteValue>", "<NoteValue>Crotchet</NoteValue>"), "Crotchet"},
      {"a time signature of 5/0", replaced("<Time>4/4</Time>", "<Time>5/0</Time>"), "time signature 5/0"},
      {"bars for too few staves", replaced("<Bars>0</Bars>", "<Bars></Bars>"), "staff bars"},
      {"xml cut short", toBytes(xml.substr(0, xml.size() / 2)), "not well-formed"},
      {"a voice of 2000 beats", replaced("<Beats>0 ", "<Beats>" + [] { std::string s; for (int i = 0; i < 2000; ++i) s += "0 "; return s; }()), "more than 1024 beats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto score = readScore(c.bytes);
    ASSERT_FALSE(score);
    EXPECT_NE(score.reason().find(c.reason), std::string::npos) << score.reason();
  }
}

}  // namespace
}  // namespace tq::notation
