/*
 * Checks how MusicXML is read into a Score and what that score then plays. The first half builds
 * small documents as strings, or loads fixture files, passes them to readScore and checks the
 * fields of the result, its bar order and its timing, or the reason given for a refusal. The
 * second half mostly compares sound: expectPlays reads a document, playedOf runs the score through
 * Timeline and generateMidi, and the note-ons come back as pairs of key and milliseconds. Small
 * builders such as partXml, n, ms and grace write the XML, so a case is a name, a few notes and
 * the expected onsets. Two tests instead compare with files from other programs, by tick rather
 * than by millisecond.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fixture_files.h"
#include "notation/midi.h"
#include "notation/read.h"
#include "notation/timeline.h"
#include "support/bytes.h"
#include "support/smf_reader.h"
#include "support/zip_writer.h"

namespace tq::notation {
namespace {

using testing::Refusal;
using testing::bytesOf;
using testing::toBytes;

// Two parts over six bars: |: 1 [1. 2 :| [2. 3 (segno) | 4 (To Coda) | 5 (D.S. al Coda) | 6 (coda);
// 100 bpm, 150 from the middle of bar 4. The guitar has a tab staff with a dead note in bar 1.
std::string songXml() {
  // The duration counts in the divisions of the part it is put into, so one whole rest is rest(8)
  // in the guitar (2 divisions a quarter) and rest(4) in the drums (1 division).
  auto rest = [](int staffDivisions) {
    return "<note><rest/><duration>" + std::to_string(staffDivisions) + "</duration><voice>1</voice><type>whole</type></note>";
  };
  // Bar 1 fills 4/4 at 2 divisions a quarter: 2 for the chord, 2 for the dead note, 1 for the E
  // flat and 3 for the dotted rest, 8 in all. The second chord note takes no time of its own. The
  // program change stands between the E flat and the rest, so that it has to land on a beat inside
  // the bar. Several refusal cases find their place by the exact text and line breaks here, so
  // edits must keep those patterns in step.
  std::string guitar = R"(<part id="P1">
  <measure number="1">
    <attributes><divisions>2</divisions><key><fifths>1</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>
      <clef><sign>TAB</sign><line>5</line></clef>
      <staff-details><staff-lines>6</staff-lines>
        <staff-tuning line="1"><tuning-step>E</tuning-step><tuning-octave>2</tuning-octave></staff-tuning>
        <staff-tuning line="2"><tuning-step>A</tuning-step><tuning-octave>2</tuning-octave></staff-tuning>
        <staff-tuning line="3"><tuning-step>D</tuning-step><tuning-octave>3</tuning-octave></staff-tuning>
        <staff-tuning line="4"><tuning-step>G</tuning-step><tuning-octave>3</tuning-octave></staff-tuning>
        <staff-tuning line="5"><tuning-step>B</tuning-step><tuning-octave>3</tuning-octave></staff-tuning>
        <staff-tuning line="6"><tuning-step>E</tuning-step><tuning-octave>4</tuning-octave></staff-tuning>
      </staff-details></attributes>
    <direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>100</per-minute></metronome></direction-type><sound tempo="100"/></direction>
    <barline location="left"><repeat direction="forward"/></barline>
    <note><pitch><step>C</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type>
      <notations><technical><string>2</string><fret>1</fret></technical></notations></note>
    <note><chord/><pitch><step>G</step><octave>3</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type>
      <notations><technical><string>3</string><fret>0</fret></technical></notations></note>
    <note><pitch><step>A</step><octave>3</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type><notehead>x</notehead>
      <notations><technical><string>3</string><fret>2</fret></technical></notations></note>
    <note><pitch><step>E</step><alter>-1</alter><octave>4</octave></pitch><duration>1</duration><tie type="start"/><voice>1</voice><type>eighth</type>
      <time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification></note>
    <sound><midi-instrument id="P1-I1"><midi-program>28</midi-program></midi-instrument></sound>
    <note><rest/><duration>3</duration><voice>1</voice><type>quarter</type><dot/></note>
  </measure>
  <measure number="2">
    <barline location="left"><ending number="1" type="start"/></barline>
    )" + rest(8) + R"(
    <barline location="right"><ending number="1" type="stop"/><repeat direction="backward"/></barline>
  </measure>
  <measure number="3">
    <barline location="left"><ending number="2" type="start"/></barline>
    <direction><direction-type><segno/></direction-type><sound segno="segno"/></direction>
    )" + rest(8) + R"(
    <barline location="right"><ending number="2" type="discontinue"/></barline>
  </measure>
  <measure number="4">
    <note><rest/><duration>4</duration><voice>1</voice><type>half</type></note>
    <direction><direction-type><words>To Coda</words></direction-type><sound tempo="150" tocoda="coda"/></direction>
    <note><rest/><duration>4</duration><voice>1</voice><type>half</type></note>
  </measure>
  <measure number="5">
    )" + rest(8) + R"(
    <direction><direction-type><words>D.S. al Coda</words></direction-type><sound dalsegno="segno"/></direction>
  </measure>
  <measure number="6">
    <direction><direction-type><coda/></direction-type><sound coda="coda"/></direction>
    )" + rest(8) + R"(
  </measure>
</part>)";
  // The instrument id ties the note to the midi-unpitched entry in the part list, which gives its
  // sound; the display step and octave only place it on the staff. The x head is there to be told
  // apart from the guitar's dead note.
  std::string drums = R"(<part id="P2">
  <measure number="1"><attributes><divisions>1</divisions><clef><sign>percussion</sign></clef></attributes>
    <note><unpitched><display-step>C</display-step><display-octave>5</display-octave></unpitched><duration>4</duration>
      <instrument id="P2-I39"/><voice>1</voice><type>whole</type><notehead>x</notehead></note></measure>)";
  // Fills the drum part up to the guitar's six measures, with whole rests in its own 1 division a
  // quarter.
  for (int m = 2; m <= 6; ++m) drums += "<measure number=\"" + std::to_string(m) + "\">" + rest(4) + "</measure>";
  drums += "</part>";
  // Programs, channels and unpitched keys count from 1 in the file, and the tests expect them from
  // 0. The drums have no volume, which exercises the default.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="3.1">
  <work><work-title>Ferry Song</work-title></work>
  <identification><creator type="composer">Traditional</creator></identification>
  <part-list>
    <score-part id="P1"><part-name>Guitar</part-name><part-abbreviation>Gtr.</part-abbreviation>
      <midi-instrument id="P1-I1"><midi-channel>1</midi-channel><midi-program>26</midi-program><volume>50</volume><pan>-90</pan></midi-instrument></score-part>
    <score-part id="P2"><part-name>Drums</part-name>
      <score-instrument id="P2-I39"><instrument-name>Closed Hi-Hat</instrument-name></score-instrument>
      <midi-instrument id="P2-I39"><midi-channel>10</midi-channel><midi-program>1</midi-program><midi-unpitched>43</midi-unpitched></midi-instrument></score-part>
  </part-list>
)" + guitar + drums + "</score-partwise>";
}

// Goes through the song field by field: the score's heading and bars, the guitar's playback and
// tuning, its four beats in bar 1, then the drum part.
TEST(MusicXml, ReadsTracksBarsBeatsAndNotesOfAPartwiseScore) {
  std::string xml = songXml();
  auto score = readScore(bytesOf(xml));
  // An ASSERT leaves the test here, before the score is dereferenced, and prints why the reader
  // refused it. The sizes below are asserted for the same reason, ahead of the indexing.
  ASSERT_TRUE(score) << score.reason();
  EXPECT_EQ(score->title, "Ferry Song");
  EXPECT_EQ(score->music, "Traditional");
  EXPECT_DOUBLE_EQ(score->tempo, 100);
  ASSERT_EQ(score->masterBars.size(), 6u);
  EXPECT_EQ(score->masterBars[0].keySignature, 1);
  // Bar 6 starts after five bars of four quarters; start ticks follow the written order and take
  // no account of repeats.
  EXPECT_EQ(score->masterBars[5].startTick, 5 * 4 * kTicksPerQuarter);

  ASSERT_EQ(score->tracks.size(), 2u);
  const Track& guitar = score->tracks[0];
  EXPECT_EQ(guitar.name, "Guitar");
  EXPECT_EQ(guitar.shortName, "Gtr.");
  EXPECT_FALSE(guitar.percussion);
  // The file's program 26 and channel 1 count from 1, so they are read as 25 and 0.
  EXPECT_EQ(guitar.playback.program, 25);
  EXPECT_EQ(guitar.playback.primaryChannel, 0);
  // A volume of 50 per cent becomes 8 on a scale whose full value is 16, as the drums show below.
  // The pan of -90 lands on balance 0, the left end.
  EXPECT_EQ(guitar.playback.volume, 8);
  EXPECT_EQ(guitar.playback.balance, 0);
  ASSERT_EQ(guitar.staves.size(), 1u);
  const Staff& tab = guitar.staves[0];
  EXPECT_TRUE(tab.showTablature);
  EXPECT_EQ(tab.tuning, (std::vector<int>{64, 59, 55, 50, 45, 40}));

  const auto& beats = tab.bars[0].voices.at(0).beats;
  // Bar 1 has five note elements but four beats, since the one marked as a chord joins the beat
  // before it.
  ASSERT_EQ(beats.size(), 4u);
  ASSERT_EQ(beats[0].notes.size(), 2u);  // a chord
  // C4 is key 60, which agrees with the tab position: string 2 is tuned to B3, 59, and fret 1 adds
  // a semitone. The next note is the open G string, 55.
  EXPECT_EQ(beats[0].notes[0].pitch, 60);
  EXPECT_EQ(beats[0].notes[0].string, 2);
  EXPECT_EQ(beats[0].notes[0].fret, 1);
  EXPECT_EQ(beats[0].notes[1].pitch, 55);
  EXPECT_TRUE(beats[1].notes.at(0).dead);
  EXPECT_EQ(beats[1].startTicks, kTicksPerQuarter);
  // E4 is 64 and its alter of -1 makes it 63.
  EXPECT_EQ(beats[2].notes.at(0).pitch, 63);
  EXPECT_TRUE(beats[2].notes[0].tieOrigin);
  // The triplet ratio is kept for the notation, but the length comes from the duration element: 1
  // of 2 divisions is half a quarter, not the third of a quarter that an eighth in a triplet would
  // last.
  EXPECT_EQ(beats[2].tupletNumerator, 3);
  EXPECT_EQ(beats[2].durationTicks, kTicksPerQuarter / 2);
  EXPECT_TRUE(beats[3].rest);
  // The program change inside the bar is attached to the beat that follows it, the rest, with its
  // value counted from 0: 28 becomes 27.
  ASSERT_EQ(beats[3].automations.size(), 1u);
  EXPECT_EQ(beats[3].automations[0].kind, Automation::Kind::instrument);
  EXPECT_EQ(beats[3].automations[0].value, 27);
  EXPECT_EQ(beats[3].dots, 1);
  // The beats before the rest take 2 + 2 + 1 = 5 divisions, and at 2 divisions a quarter that is
  // 5/2 quarters.
  EXPECT_EQ(beats[3].startTicks, 5 * kTicksPerQuarter / 2);

  const Track& drums = score->tracks[1];
  EXPECT_EQ(drums.playback.volume, 16);  // none in the file: full
  EXPECT_TRUE(drums.percussion);
  EXPECT_EQ(drums.playback.primaryChannel, 9);
  // The chained at() calls throw when a level is empty, which fails the test instead of reading
  // past the end of a vector.
  const Note& hat = drums.staves[0].bars[0].voices.at(0).beats.at(0).notes.at(0);
  // The midi-unpitched value of 43 counts from 1, so the key is 42. The display position, C5,
  // would have given 72.
  EXPECT_EQ(hat.pitch, 42);
  EXPECT_FALSE(hat.dead);  // an x head on a drum staff is a drum, not a dead note
}

// Uses the same song for its order of play: first the jumps stored on the bars, then the unfolded
// order, then the seconds at which each played bar starts.
TEST(MusicXml, PlaysRepeatsEndingsDalSegnoAndTempoChangesInTime) {
  std::string xml = songXml();
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  EXPECT_EQ(score->masterBars[3].jump, Jump::daCoda);
  EXPECT_EQ(score->masterBars[4].jump, Jump::daSegnoAlCoda);
  // Bars count from 0 here. Bar 0 and the first ending 1 play, the repeat returns to 0, and the
  // second pass skips 1 for 2. Bar 3 goes on to 4 because its To Coda does not count yet. Bar 4
  // sends play back to the segno at 2, and this time bar 3 leaves for the coda at 5.
  EXPECT_EQ(playedBarOrder(*score), (std::vector<int>{0, 1, 0, 2, 3, 4, 2, 3, 5}));
  // 100 bpm: 2.4 s a bar; bar 4 turns to 150 half-way (1.2 s + 0.8 s); 1.6 s a bar at 150. A bar
  // starts at the tempo it has in score order, so the second bar 3 is back at 100.
  const double starts[] = {0, 2.4, 4.8, 7.2, 9.6, 11.6, 13.2, 15.6, 17.6};
  Timeline timeline(*score);
  // The count must match before the loop indexes the bars. The timeline has one entry for each
  // time a bar is played, nine here, and not one for each of the six written bars.
  ASSERT_EQ(timeline.bars().size(), std::size(starts));
  // Sums of seconds are not exact in binary, so they are compared within a nanosecond; the index
  // is printed to tell which played bar is off.
  for (std::size_t i = 0; i < std::size(starts); ++i) EXPECT_NEAR(timeline.bars()[i].startSec, starts[i], 1e-9) << i;
  // The coda bar starts at 17.6 s and lasts 1.6 s at 150 bpm.
  EXPECT_NEAR(timeline.durationSec(), 19.2, 1e-9);
}

// Two other containers for the same music: a timewise document, where measures hold parts instead
// of parts holding measures, and a zipped .mxl.
TEST(MusicXml, ReadsTimewiseAndCompressedScoresLikeTheirPartwiseForm) {
  // The time signature stands in the first measure only, and the backward repeat has no forward
  // partner, so bar 2 has to inherit 3/4 and the repeat has to go back to the beginning.
  std::string timewise = R"(<?xml version="1.0"?>
<score-timewise version="3.1"><part-list><score-part id="P1"><part-name>Flute</part-name></score-part></part-list>
  <measure number="1"><part id="P1"><attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice><type>half</type><dot/></note></part></measure>
  <measure number="2"><part id="P1"><barline location="right"><repeat direction="backward"/></barline>
    <note><pitch><step>B</step><octave>4</octave></pitch><duration>3</duration><voice>1</voice><type>half</type><dot/></note></part></measure>
</score-timewise>)";
  auto score = readScore(bytesOf(timewise));
  ASSERT_TRUE(score) << score.reason();
  ASSERT_EQ(score->masterBars.size(), 2u);
  EXPECT_EQ(score->masterBars[1].timeNumerator, 3);
  EXPECT_EQ(score->masterBars[1].startTick, 3 * kTicksPerQuarter);
  // B4 is key 71. Finding it in bar 2 shows that the part's content was gathered across the
  // measures in order.
  EXPECT_EQ(score->tracks[0].staves[0].bars[1].voices.at(0).beats.at(0).notes.at(0).pitch, 71);
  EXPECT_EQ(playedBarOrder(*score), (std::vector<int>{0, 1, 0, 1}));

  // The container names the score's path inside the archive. The score lies in a folder, so the
  // reader has to find it below the top level.
  std::string container = R"(<?xml version="1.0"?><container><rootfiles>
    <rootfile full-path="music/song.musicxml" media-type="application/vnd.recordare.musicxml+xml"/></rootfiles></container>)";
  auto mxl = testing::zipOf({{"mimetype", "application/vnd.recordare.musicxml"},
                             {"META-INF/container.xml", container},
                             {"music/song.musicxml", songXml()}});
  // The format is detected from the zipped bytes alone, as no file name is passed.
  EXPECT_EQ(detectScoreFormat(mxl), ScoreFormat::musicXml);
  auto compressed = readScore(mxl);
  ASSERT_TRUE(compressed) << compressed.reason();
  // The archive holds songXml, so the title and the two tracks show that it was unpacked and
  // parsed like the plain text.
  EXPECT_EQ(compressed->title, "Ferry Song");
  EXPECT_EQ(compressed->tracks.size(), 2u);
}

// Each case damages a good document in one way and expects readScore to return a refusal whose
// reason contains a given phrase.
TEST(MusicXml, RefusesDamagedScoresWithAReason) {
  std::string xml = songXml();
  // Replaces the first match only, so a pattern must be long enough to hit the intended note. A
  // pattern that no longer occurs fails the EXPECT, and replace then throws on the npos position,
  // so a stale case cannot pass unnoticed. An ASSERT would not compile here, because the lambda
  // returns a value.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string copy = xml;
    auto at = copy.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    copy.replace(at, from.size(), to);
    return toBytes(copy);
  };
  // A complete archive to cut short below. Its container names no root file.
  auto mxl = testing::zipOf({{"META-INF/container.xml", "<container/>"}, {"song.musicxml", xml}});
  std::string manyBeats = "<measure number=\"1\">";
  // Rests of zero duration pile up beats in one voice without making the bar longer, so the limit
  // on beats is what gets tested. 1100 is comfortably past 1024.
  for (int i = 0; i < 1100; ++i) manyBeats += "<note><rest/><duration>0</duration><voice>1</voice></note>";
  // A row holds a name, the bytes and a part of the expected reason. The .mxl loses its last 40
  // bytes, where a zip keeps the record of its directory. The long patterns pick out one note: the
  // negative duration must hit the one played on string 2. The unpitched case also points the note
  // to an id the part does not define, so that the drum's own key cannot supply the pitch. The
  // last row turns the first "1" of manyBeats, its measure number, into 6 and puts the rests at
  // the head of the guitar's bar 6.
  const Refusal cases[] = {
      {"zero-length", {}, "empty"},
      {"oversized", std::vector<std::uint8_t>(kMaxScoreBytes + 1, ' '), "more than"},
      {"truncated", toBytes(xml.substr(0, xml.size() - 200)), "not well-formed"},
      {"truncated .mxl", {mxl.begin(), mxl.end() - 40}, "archive"},
      {"a .mxl without a score", testing::zipOf({{"META-INF/container.xml", "<container/>"}, {"notes.txt", "score-partwise"}}), "holds no score"},
      {"another XML document", toBytes("<?xml version=\"1.0\"?><score-partwise-not/>"), "not a MusicXML score"},
      {"divisions of zero", replaced("<divisions>2</divisions>", "<divisions>0</divisions>"), "divisions of 0"},
      {"a time signature of 4/5", replaced("<beat-type>4</beat-type>", "<beat-type>5</beat-type>"), "time signature 4/5"},
      {"a note on a staff the part lacks", replaced("<voice>1</voice><type>quarter</type><notehead>x</notehead>",
                                                    "<voice>1</voice><staff>3</staff><type>quarter</type><notehead>x</notehead>"), "staff 3 of 1"},
      {"a pitch of no step", replaced("<step>C</step><octave>4</octave>", "<step>H</step><octave>4</octave>"), "no usable pitch"},
      {"an unpitched position of no step", replaced("<display-step>C</display-step><display-octave>5</display-octave></unpitched><duration>4</duration>\n      <instrument id=\"P2-I39\"/>",
                                                    "<display-step>H</display-step><display-octave>5</display-octave></unpitched><duration>4</duration>\n      <instrument id=\"P2-I7\"/>"), "no usable position"},
      {"a fret past 99", replaced("<fret>1</fret>", "<fret>300</fret>"), "fret 300"},
      {"a negative duration", replaced("<duration>2</duration><voice>1</voice><type>quarter</type>\n      <notations><technical><string>2",
                                       "<duration>-2</duration><voice>1</voice><type>quarter</type>\n      <notations><technical><string>2"), "duration of -2"},
      {"a voice of 1100 beats", replaced("<measure number=\"6\">", manyBeats.replace(manyBeats.find("1"), 1, "6")), "more than 1024 beats"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto score = readScore(c.bytes);
    // A damaged score that is accepted ends the whole test here, since it has no reason to look
    // at; the trace names the case.
    ASSERT_FALSE(score);
    // Looks for a phrase inside the reason, so the rest of the wording may change freely.
    EXPECT_NE(score.reason().find(c.reason), std::string::npos) << score.reason();
  }
}

// Display step and octave are optional: without them the note sits on the staff's middle line, and
// sounds as its instrument when the part names one.
TEST(MusicXml, PlacesAnUnpitchedNoteWithoutItsPosition) {
  // Builds a one-bar part around a single unpitched note with no display position. The arguments
  // vary the three things that can decide its key: the part's instruments, the clef and the note's
  // own instrument.
  auto scoreWith = [](const std::string& instruments, const std::string& clef, const std::string& note) {
    return R"(<?xml version="1.0"?>
<score-partwise><part-list><score-part id="P1"><part-name>Drums</part-name>)" + instruments + R"(</score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>1</divisions>)" + clef + R"(</attributes>
  <note><unpitched/><duration>4</duration>)" + note + R"(<voice>1</voice><type>whole</type></note></measure></part></score-partwise>)";
  };
  // Two instruments with different keys, so the part has no single one to fall back on and the
  // note's reference must choose. Picking the wrong one would give 36 instead of 42.
  const std::string two = R"(<midi-instrument id="I1"><midi-channel>10</midi-channel><midi-unpitched>37</midi-unpitched></midi-instrument>
      <midi-instrument id="I2"><midi-channel>10</midi-channel><midi-unpitched>43</midi-unpitched></midi-instrument>)";
  // The middle line is B4 (71) on a treble staff, D3 (50) in the bass clef and C4 (60) in the alto
  // clef; a percussion clef or none reads like treble. Where an instrument applies, its key counts
  // from 1 in the file, so 43 gives 42 and 39 gives 38.
  const struct { const char* name; std::string xml; int key; } cases[] = {
      {"percussion clef", scoreWith("", "<clef><sign>percussion</sign></clef>", ""), 71},
      {"no clef", scoreWith("", "", ""), 71},
      {"bass clef", scoreWith("", "<clef><sign>F</sign><line>4</line></clef>", ""), 50},
      {"alto clef", scoreWith("", "<clef><sign>C</sign><line>3</line></clef>", ""), 60},
      {"its instrument", scoreWith(two, "<clef><sign>percussion</sign></clef>", "<instrument id=\"I2\"/>"), 42},
      {"the part's one instrument",
       scoreWith(R"(<midi-instrument id="I1"><midi-unpitched>39</midi-unpitched></midi-instrument>)", "", ""), 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto score = readScore(bytesOf(c.xml));
    ASSERT_TRUE(score) << score.reason();
    const Beat& beat = score->tracks.at(0).staves.at(0).bars.at(0).voices.at(0).beats.at(0);
    ASSERT_EQ(beat.notes.size(), 1u);
    EXPECT_EQ(beat.notes[0].pitch, c.key);
  }
}

// The engraver writes notes as the file spells them, on the clef the file gives each staff.
TEST(MusicXml, KeepsTheSpellingOfNotesAndTheClefOfEachStaff) {
  // The piano's backup of 4 goes back to the start of the bar, so the lower staff's voice 5 sounds
  // together with the upper staff instead of after it. B sharp 4 is chosen because it sounds in a
  // different octave from the one it is written in. The guitar's clef has an octave change of -1.
  std::string xml = R"(<?xml version="1.0"?>
<score-partwise><part-list><score-part id="P1"><part-name>Piano</part-name></score-part>
  <score-part id="P2"><part-name>Guitar</part-name></score-part></part-list>
<part id="P1"><measure number="1"><attributes><divisions>1</divisions><key><fifths>-2</fifths></key><staves>2</staves>
    <clef number="1"><sign>G</sign><line>2</line></clef><clef number="2"><sign>F</sign><line>4</line></clef></attributes>
  <note><pitch><step>B</step><alter>1</alter><octave>4</octave></pitch><duration>2</duration><voice>1</voice><type>half</type><staff>1</staff></note>
  <note><pitch><step>D</step><alter>-1</alter><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>half</type><staff>1</staff></note>
  <backup><duration>4</duration></backup>
  <note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration><voice>5</voice><type>whole</type><staff>2</staff></note>
  <barline location="right"><bar-style>light-light</bar-style></barline>
</measure><measure number="2"><note><rest/><duration>4</duration><voice>1</voice></note>
  <barline location="right"><bar-style>light-heavy</bar-style></barline></measure></part>
<part id="P2"><measure number="1"><attributes><divisions>1</divisions>
    <clef><sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change></clef></attributes>
  <note><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>whole</type></note>
</measure><measure number="2"><note><rest/><duration>4</duration><voice>1</voice></note></measure></part></score-partwise>)";
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  ASSERT_EQ(score->masterBars.size(), 2u);
  EXPECT_EQ(score->masterBars[1].keySignature, -2);  // the key holds until another is given
  // The bar style decides the end of a bar: light-light is a double bar and light-heavy a final
  // one.
  EXPECT_EQ(score->masterBars[0].end, MasterBar::End::doubleBar);
  EXPECT_EQ(score->masterBars[1].end, MasterBar::End::final);
  const auto& piano = score->tracks.at(0);
  ASSERT_EQ(piano.staves.size(), 2u);
  EXPECT_EQ(piano.staves[0].clef, Clef::treble);
  EXPECT_EQ(piano.staves[1].clef, Clef::bass);
  const auto& beats = piano.staves[0].bars.at(0).voices.at(0).beats;
  ASSERT_EQ(beats.size(), 2u);
  // A spelling holds the step counted from C as 0, the alteration and the written octave. B is
  // step 6 and D is step 1, so D flat 5 is {1, -1, 5}. The pitch is kept beside it: B4 is 71 and
  // the sharp makes 72.
  EXPECT_EQ(beats[0].notes.at(0).pitch, 72);  // B#4 sounds as C5 ...
  EXPECT_EQ(beats[0].notes.at(0).spelling, (Spelling{6, 1, 4}));  // ... and is written as B#4
  EXPECT_EQ(beats[1].notes.at(0).spelling, (Spelling{1, -1, 5}));
  EXPECT_EQ(piano.staves[1].bars.at(0).voices.at(0).beats.at(0).notes.at(0).spelling, (Spelling{0, 0, 3}));
  EXPECT_EQ(score->tracks.at(1).staves.at(0).clef, Clef::treble8vb);
}

// Marks that stand between notes in the file must end up on the right beat of the right staff, and
// a clef change in mid-bar must not overwrite the staff's opening clef.
TEST(MusicXml, KeepsSlursDynamicsHairpinsFermatasAndClefChangesAtTheirBeats) {
  auto score = readScore(testing::fixture("marks-piano.musicxml"));
  ASSERT_TRUE(score) << score.reason();
  const auto& piano = score->tracks.at(0);
  ASSERT_EQ(piano.staves.size(), 2u);
  const auto& upper = piano.staves[0].bars.at(0).voices.at(0).beats;
  ASSERT_EQ(upper.size(), 4u);
  EXPECT_EQ(upper[0].dynamic, "p");
  EXPECT_EQ(upper[0].hairpin, Hairpin::crescendo);
  EXPECT_EQ(upper[0].slurStarts, 1);
  EXPECT_EQ(upper[2].slurEnds, 1);
  EXPECT_TRUE(upper[2].notes.at(0).tenuto);
  // The wedge's stop and the next dynamic come after the third note: they belong to the fourth.
  EXPECT_FALSE(upper[2].hairpinEnds);
  EXPECT_TRUE(upper[3].hairpinEnds);
  EXPECT_EQ(upper[3].dynamic, "f");
  EXPECT_TRUE(upper[3].fermata);
  // The dynamics also act on the sound: the first note, under p, must be softer than the fourth,
  // under f.
  EXPECT_LT(upper[0].notes.at(0).velocity, upper[3].notes.at(0).velocity);
  // Both sides are compared as booleans: a beat other than the first must have no hairpin, and the
  // first must have one. The loop has to take references, since the test for the first beat
  // compares addresses and a copy would have another one.
  for (const auto& beat : upper) EXPECT_EQ(beat.hairpin == Hairpin::none, &beat != &upper[0]);
  // The lower staff turns to the treble clef at its second half note; the first clef stays the staff's own.
  const auto& lower = piano.staves[1];
  EXPECT_EQ(lower.clef, Clef::bass);
  // A change inside a bar is stored on the bar with its tick, counted here from the start of the
  // bar: the second half note begins two quarters in. The next bar has no entry, as nothing
  // changes there, and neither has the upper staff.
  ASSERT_EQ(lower.bars.at(0).clefs.size(), 1u);
  EXPECT_EQ(lower.bars[0].clefs[0].tick, 2 * kTicksPerQuarter);
  EXPECT_EQ(lower.bars[0].clefs[0].clef, Clef::treble);
  EXPECT_TRUE(lower.bars.at(1).clefs.empty());
  EXPECT_TRUE(piano.staves[0].bars[0].clefs.empty());
}

// A lead sheet's chord symbols (as MuseScore writes them: before the note, a later one at an offset) and
// its words name the beats they stand at.
TEST(MusicXml, NamesBeatsByTheirChordSymbolsAndWords) {
  // At 2 divisions a quarter, the offset of 4 in bar 1 is two quarters, just where the second note
  // starts. The offset of 3 in bar 2 falls inside the whole note, where no beat begins. The blank
  // words after "rit." check that empty text adds nothing.
  std::string xml = R"(<?xml version="1.0"?>
<score-partwise><part-list><score-part id="P1"><part-name>Lead</part-name></score-part></part-list><part id="P1">
  <measure number="1"><attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <direction placement="above"><direction-type><words>Med. swing</words></direction-type></direction>
    <harmony><root><root-step>F</root-step></root><kind text="mi7b5">half-diminished</kind></harmony>
    <harmony><root><root-step>B</root-step><root-alter>-1</root-alter></root><kind text="7">dominant</kind>
      <degree><degree-value>9</degree-value><degree-alter>-1</degree-alter><degree-type>add</degree-type></degree><offset>4</offset></harmony>
    <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice><type>half</type></note>
    <note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type></note>
    <direction placement="below"><direction-type><words>rit.</words><words>  </words></direction-type></direction>
    <note><pitch><step>D</step><octave>5</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type></note></measure>
  <measure number="2">
    <harmony><root><root-step>C</root-step><root-alter>1</root-alter></root><kind>minor-seventh</kind>
      <bass><bass-step>E</bass-step></bass></harmony>
    <harmony><root><root-step>G</root-step></root><kind text="7sus">suspended-fourth</kind><offset>3</offset>
      <degree><degree-value>7</degree-value><degree-alter>0</degree-alter><degree-type>add</degree-type></degree>
      <degree><degree-value>9</degree-value><degree-alter>1</degree-alter><degree-type>alter</degree-type></degree></harmony>
    <note><pitch><step>E</step><octave>5</octave></pitch><duration>8</duration><voice>1</voice><type>whole</type></note></measure>
  <measure number="3"><harmony><root><root-step>C</root-step></root><kind>none</kind></harmony>
    <note><rest/><duration>8</duration><voice>1</voice><type>whole</type></note></measure>
</part></score-partwise>)";
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  const auto& staff = score->tracks.at(0).staves.at(0);
  // Places a beat by bar and by index in the first voice, both from 0, with the chord name and the
  // words expected there.
  struct Case {
    std::size_t bar, beat;
    const char *chord, *text;
  };
  // A kind's text attribute is used as written, "mi7b5"; without one the name is made from the
  // kind, so minor-seventh gives "m7". Root alterations and added degrees use the flat and sharp
  // signs, a bass note follows a slash, and a kind of none becomes "N.C.". Two chords on one beat
  // are joined with two spaces.
  const Case cases[] = {
      {0, 0, "Fmi7b5", "Med. swing"},
      {0, 1, "B\u266D7\u266D9", ""},  // two quarters in: the second note
      {0, 2, "", "rit."},
      {1, 0, "C\u266Fm7/E  G7sus\u266F9", ""},  // a change within the note follows the beat's own
      {2, 0, "N.C.", ""},
  };
  for (const Case& c : cases) {
    const auto& beats = staff.bars.at(c.bar).voices.at(0).beats;
    // Stops before an index past the end, naming the bar, in case the notes were grouped into
    // fewer beats than expected.
    ASSERT_LT(c.beat, beats.size()) << "bar " << c.bar;
    EXPECT_EQ(beats[c.beat].chordName, c.chord) << "bar " << c.bar << " beat " << c.beat;
    EXPECT_EQ(beats[c.beat].text, c.text) << "bar " << c.bar << " beat " << c.beat;
  }
}

// The sustain pedal of a piano's lower staff at the notes it is pressed, changed and let go at.
TEST(MusicXml, KeepsThePedalAtTheNotesItIsPressedAndLetGoAt) {
  // Pedal marks stand before the note they belong to. The stop and the start between D and E fall
  // at the same moment, so they must merge into one change on E. The last stop stands before F,
  // which therefore gets the release.
  std::string xml = R"(<?xml version="1.0"?>
<score-partwise><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1">
  <measure number="1"><attributes><divisions>1</divisions><staves>2</staves></attributes>
    <note><pitch><step>C</step><octave>5</octave></pitch><duration>4</duration><voice>1</voice><type>whole</type><staff>1</staff></note>
    <backup><duration>4</duration></backup>
    <direction placement="below"><direction-type><pedal type="start" line="yes"/></direction-type><staff>2</staff></direction>
    <note><pitch><step>C</step><octave>3</octave></pitch><duration>1</duration><voice>5</voice><type>quarter</type><staff>2</staff></note>
    <note><pitch><step>D</step><octave>3</octave></pitch><duration>1</duration><voice>5</voice><type>quarter</type><staff>2</staff></note>
    <direction placement="below"><direction-type><pedal type="stop" line="yes"/></direction-type><staff>2</staff></direction>
    <direction placement="below"><direction-type><pedal type="start" line="yes"/></direction-type><staff>2</staff></direction>
    <note><pitch><step>E</step><octave>3</octave></pitch><duration>1</duration><voice>5</voice><type>quarter</type><staff>2</staff></note>
    <direction placement="below"><direction-type><pedal type="stop" line="yes"/></direction-type><staff>2</staff></direction>
    <note><pitch><step>F</step><octave>3</octave></pitch><duration>1</duration><voice>5</voice><type>quarter</type><staff>2</staff></note></measure>
</part></score-partwise>)";
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  const auto& piano = score->tracks.at(0);
  ASSERT_EQ(piano.staves.size(), 2u);
  // The marks name staff 2, so the upper staff's note, which sounds at the same time, must stay
  // without one.
  EXPECT_EQ(piano.staves[0].bars[0].voices.at(0).beats.at(0).pedal, Beat::Pedal::none);
  // Collects the beats over whatever voices the lower bar has, so the check does not depend on the
  // index that the file's voice 5 is given.
  std::vector<Beat::Pedal> lower;
  for (const auto& voice : piano.staves[1].bars[0].voices)
    for (const auto& beat : voice.beats) lower.push_back(beat.pedal);
  EXPECT_EQ(lower, (std::vector<Beat::Pedal>{Beat::Pedal::down, Beat::Pedal::none, Beat::Pedal::change, Beat::Pedal::up}));
}

// A first bar shorter than its time signature must last as long as its notes, or everything after
// it would start late.
TEST(MusicXml, TimesAPickupBarByWhatItHolds) {
  // The pickup holds 2 divisions at 2 a quarter, so one quarter, under a signature of 3/4. The
  // tempo of 60 makes a quarter one second, which lets the expected times be read off directly.
  std::string xml = R"(<?xml version="1.0"?>
<score-partwise><part-list><score-part id="P1"><part-name>Voice</part-name></score-part></part-list><part id="P1">
  <measure number="0" implicit="yes"><attributes><divisions>2</divisions><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
    <sound tempo="60"/>
    <note><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><voice>1</voice><type>quarter</type></note></measure>
  <measure number="1"><note><pitch><step>C</step><octave>5</octave></pitch><duration>6</duration><voice>1</voice><type>half</type><dot/></note></measure>
  <measure number="2"><note><pitch><step>C</step><octave>5</octave></pitch><duration>6</duration><voice>1</voice><type>half</type><dot/></note></measure>
</part></score-partwise>)";
  auto score = readScore(bytesOf(xml));
  ASSERT_TRUE(score) << score.reason();
  // The pickup lasts one quarter and not three, so bar 1 starts at that tick and is itself full
  // length.
  EXPECT_EQ(score->masterBars[0].lengthTicks(), kTicksPerQuarter);
  EXPECT_EQ(score->masterBars[1].startTick, kTicksPerQuarter);
  EXPECT_EQ(score->masterBars[1].lengthTicks(), 3 * kTicksPerQuarter);
  Timeline timeline(*score);
  // One second of pickup, then three seconds for the first full bar, so the next begins at 4.
  EXPECT_DOUBLE_EQ(timeline.bars()[1].startSec, 1.0);
  EXPECT_DOUBLE_EQ(timeline.bars()[2].startSec, 4.0);
}

}  // namespace
}  // namespace tq::notation

namespace tq::notation {
namespace {

// What a score plays: (key, onset in ms) of every note-on on the score's own channels, by onset.
using Played = std::vector<std::pair<int, long>>;

// The way from a score to what is heard: the timeline unfolds repeats and tempo, generateMidi
// writes the events, and secondsAt turns each event's tick into time. A note-on with velocity 0 is
// a note-off in MIDI and is skipped. Times are rounded to whole milliseconds, so expected values
// can be written as integers.
Played playedOf(const Score& score) {
  Timeline timeline(score);
  ScoreMidi midi = generateMidi(score, timeline);
  Played out;
  for (auto& track : midi.tracks)
    for (auto& e : track)
      if (e.kind == MidiEvent::Kind::noteOn && e.data2 > 0 && e.channel < 16)
        out.emplace_back(e.data1, std::lround(timeline.secondsAt(e.tick) * 1000));
  // Sorts by time alone and stably, so notes struck together keep the order in which generateMidi
  // wrote them. The expected lists rely on it: a plain sort could swap the notes of a chord.
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return out;
}

// One part of `measures` (the first opens with the attributes given) at quarter = 1 division.
std::string partXml(const std::string& attributes, const std::vector<std::string>& measures, const std::string& divisions = "1") {
  std::string xml = R"(<?xml version="1.0"?>
<score-partwise><part-list><score-part id="P1"><part-name>Piano</part-name></score-part></part-list><part id="P1">)";
  for (std::size_t i = 0; i < measures.size(); ++i) {
    xml += "<measure number=\"" + std::to_string(i + 1) + "\">";
    // Only the first measure gets the attributes. The caller's text goes inside the element, after
    // the divisions; a later change of clef or time has to bring its own attributes element within
    // the measure's text.
    if (i == 0) xml += "<attributes><divisions>" + divisions + "</divisions>" + attributes + "</attributes>";
    xml += measures[i] + "</measure>";
  }
  return xml + "</part></score-partwise>";
}

// A note of a step and octave lasting `divisions`; `extra` goes inside the note after its duration.
std::string n(const std::string& step, int octave, int divisions, const std::string& extra = "") {
  // The extra text lands between the duration and the voice, so a tie, a notehead or notations can
  // all be passed through it. The voice is fixed at 1; the helpers for a second voice search for
  // exactly that text.
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(divisions) + "</duration>" + extra + "<voice>1</voice></note>";
}

const std::string k44 = "<time><beats>4</beats><beat-type>4</beat-type></time>";
const std::string fwd = R"(<barline location="left"><repeat direction="forward"/></barline>)";
const std::string back = R"(<barline location="right"><repeat direction="backward"/></barline>)";
// The number is passed as text because one case leaves it empty and others need the same ending at
// its left and right barlines.
std::string ending(const std::string& number, const std::string& type, const std::string& location) {
  return "<barline location=\"" + location + "\"><ending number=\"" + number + "\" type=\"" + type + "\"/></barline>";
}

// The expected notes are pairs of key and onset in milliseconds, in the order playedOf returns
// them.
struct PlayCase {
  const char* name;
  std::string xml;
  Played played;
};

// Being a function of its own, it confines the ASSERT: a score that is refused ends this case, and
// the caller's loop goes on with the next.
void expectPlays(const PlayCase& c) {
  SCOPED_TRACE(c.name);
  auto score = readScore(testing::bytesOf(c.xml));
  ASSERT_TRUE(score) << score.reason();
  EXPECT_EQ(playedOf(*score), c.played);
}

TEST(MusicXmlPlays, RepeatsAndEndingsAsWritten) {
  // No tempo is given, so the default of 120 applies and each 4/4 bar lasts 2000 ms; the keys C to
  // G (60, 62, 64, 65, 67) name the bars. In the last case the second backward repeat has no start
  // of its own and returns to bar 1, where the inner repeat is played again: C D C D E, C D C D E,
  // then F, eleven bars in all.
  const PlayCase cases[] = {
      {"times=\"1\" plays once",
       partXml(k44, {n("C", 4, 4), n("D", 4, 4) + R"(<barline location="right"><repeat direction="backward" times="1"/></barline>)", n("E", 4, 4)}),
       {{60, 0}, {62, 2000}, {64, 4000}}},
      {"an ending without a number is the next one",
       partXml(k44, {fwd + n("C", 4, 4), ending("1", "start", "left") + n("D", 4, 4) + ending("1", "stop", "right") + back,
                     ending("", "start", "left") + n("E", 4, 4) + ending("", "discontinue", "right"), n("F", 4, 4)}),
       {{60, 0}, {62, 2000}, {60, 4000}, {64, 6000}, {65, 8000}}},
      {"a bar that starts a repeat and is an ending",
       partXml(k44, {fwd + n("C", 4, 4), ending("1", "start", "left") + n("D", 4, 4) + ending("1", "stop", "right") + back,
                     ending("2", "start", "left") + fwd + n("E", 4, 4) + ending("2", "discontinue", "right"),
                     n("F", 4, 4) + back, n("G", 4, 4)}),
       {{60, 0}, {62, 2000}, {60, 4000}, {64, 6000}, {65, 8000}, {64, 10000}, {65, 12000}, {67, 14000}}},
      {"a repeat inside an ending",
       partXml(k44, {fwd + n("C", 4, 4), ending("1", "start", "left") + n("D", 4, 4) + ending("1", "stop", "right") + back,
                     ending("2", "start", "left") + fwd + n("E", 4, 4),
                     n("F", 4, 4) + ending("2", "stop", "right") + back, n("G", 4, 4)}),
       {{60, 0}, {62, 2000}, {60, 4000}, {64, 6000}, {65, 8000}, {64, 10000}, {65, 12000}, {67, 14000}}},
      {"a repeat without its start goes back to the start of the piece",
       partXml(k44, {fwd + n("C", 4, 4), n("D", 4, 4) + back, n("E", 4, 4) + back, n("F", 4, 4)}),
       {{60, 0}, {62, 2000}, {60, 4000}, {62, 6000}, {64, 8000},
        {60, 10000}, {62, 12000}, {60, 14000}, {62, 16000}, {64, 18000}, {65, 20000}}},
  };
  for (const auto& c : cases) expectPlays(c);
}

// A part that changes to a percussion clef for a bar and back: only that bar plays on the drum
// channel, and its x heads are drums, not dead notes.
TEST(MusicXmlPlays, APercussionClefMakesDrumsOfItsBarsOnly) {
  // The clef changes come as attributes inside bars 2 and 3, in the middle of the part.
  const std::string perc = "<attributes><clef><sign>percussion</sign></clef></attributes>";
  const std::string treble = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>";
  auto score = readScore(testing::bytesOf(partXml(k44 + "<clef><sign>G</sign><line>2</line></clef>",
                                                  {n("C", 4, 4), perc + n("E", 4, 4, "<notehead>x</notehead>"), treble + n("G", 4, 4)})));
  ASSERT_TRUE(score) << score.reason();
  // One percussion bar does not make the whole track percussion; the channel is chosen bar by bar
  // when the MIDI is written.
  EXPECT_FALSE(score->tracks[0].percussion);
  Timeline timeline(*score);
  std::vector<std::pair<int, int>> played;  // channel, key
  ScoreMidi midi = generateMidi(*score, timeline);
  // Reads the track's events directly because playedOf drops the channel, which is what matters
  // here. The middle note goes to channel 9, counted from 0, and keeps its written key, E4 or 64.
  for (auto& e : midi.tracks[0])
    if (e.kind == MidiEvent::Kind::noteOn && e.data2 > 0) played.emplace_back(e.channel, e.data1);
  EXPECT_EQ(played, (std::vector<std::pair<int, int>>{{0, 60}, {9, 64}, {0, 67}}));
}

// An artificial harmonic written as its base note, the note touched a fourth above and, in the
// first, the note it sounds two octaves above the base: only that one sounds.
TEST(MusicXmlPlays, AHarmonicWrittenAsThreeNotesSoundsOnce) {
  // The notes of one harmonic are written as a chord, each naming its role in the harmonic
  // element, so the flag must be false for the base and true for the others.
  auto harmonic = [](const std::string& step, int octave, const std::string& kind, bool chord) {
    return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>2</duration><voice>1</voice><notations><technical><harmonic><artificial/><" + kind +
           "/></harmonic></technical></notations></note>";
  };
  // The first chord sounds its given C6, 84. The second has no sounding pitch, so it is worked out
  // as two octaves above the base: D4 is 62, and 62 + 24 = 86. Each chord lasts two quarters at
  // 120, hence the onset at 1000 ms.
  expectPlays({"base, touching and sounding",
               partXml(k44, {harmonic("C", 4, "base-pitch", false) + harmonic("F", 4, "touching-pitch", true) +
                              harmonic("C", 6, "sounding-pitch", true) + harmonic("D", 4, "base-pitch", false) +
                              harmonic("G", 4, "touching-pitch", true)}),
               {{84, 0}, {86, 1000}}});
}

TEST(MusicXmlPlays, TempoMarksWhereTheySound) {
  // Four quarters with the mark in front of them, so the gaps between onsets show which tempo
  // holds at each beat.
  auto quarters = [](const std::string& direction) {
    return partXml(k44, {direction + n("C", 4, 1) + n("D", 4, 1) + n("E", 4, 1) + n("F", 4, 1)});
  };
  // Leaves the direction element open, so that a case can add an offset before closing it.
  auto metronome = [](const std::string& unit, const std::string& perMinute, const std::string& more = "") {
    return "<direction><direction-type><metronome><beat-unit>" + unit + "</beat-unit>" + more + "<per-minute>" + perMinute +
           "</per-minute></metronome></direction-type>";
  };
  // Without a mark a quarter lasts 500 ms. An offset that moves the sound lets two quarters pass
  // at that speed before 60 bpm begins: 0, 500, 1000, 2000. The other units are turned into
  // quarters: a breve is 8 of them, so 10 a minute is 80 bpm; a long is 16, so 5 a minute is 80 as
  // well, and each quarter lasts 750 ms. A dotted quarter at 40 is 60 bpm.
  const PlayCase cases[] = {
      {"an offset moves only the mark", quarters(metronome("quarter", "60") + "<offset>2</offset></direction>"),
       {{60, 0}, {62, 1000}, {64, 2000}, {65, 3000}}},
      {"an offset that moves the sound", quarters(metronome("quarter", "60") + R"(<offset sound="yes">2</offset></direction>)"),
       {{60, 0}, {62, 500}, {64, 1000}, {65, 2000}}},
      {"a breve beat", quarters(metronome("breve", "10") + "</direction>"), {{60, 0}, {62, 750}, {64, 1500}, {65, 2250}}},
      {"a long beat", quarters(metronome("long", "5") + "</direction>"), {{60, 0}, {62, 750}, {64, 1500}, {65, 2250}}},
      {"a dotted beat", quarters(metronome("quarter", "40", "<beat-unit-dot/>") + "</direction>"),
       {{60, 0}, {62, 1000}, {64, 2000}, {65, 3000}}},
  };
  for (const auto& c : cases) expectPlays(c);
}

TEST(MusicXmlPlays, MeasuresLastAsLongAsWhatTheyHold) {
  // Lasts 4 quarters by its duration, but is marked as a measure rest; the cases below put it into
  // bars of another length.
  const std::string measureRest = R"(<note><rest measure="yes"/><duration>4</duration><voice>1</voice></note>)";
  // At 120 bpm a quarter is 500 ms, and the onset after a bar shows how long the bar was. Three
  // quarters in 4/4 end at 1500 and five at 2500. Without a metre, the 6 quarters written last
  // 3000 ms. The compound signature 3/8 + 2/8 + 3/4 is 3 + 2 + 6 = 11 eighths, or 2750 ms, and
  // there a measure rest fills the bar whatever its duration says; in 3/4 it ends at 1500.
  const PlayCase cases[] = {
      {"a measure cut short", partXml(k44, {n("C", 4, 1) + n("D", 4, 1) + n("E", 4, 1), n("F", 4, 4)}),
       {{60, 0}, {62, 500}, {64, 1000}, {65, 1500}}},
      {"an overfull measure", partXml(k44, {n("C", 4, 1) + n("D", 4, 1) + n("E", 4, 1) + n("F", 4, 1) + n("G", 4, 1), n("A", 4, 4)}),
       {{60, 0}, {62, 500}, {64, 1000}, {65, 1500}, {67, 2000}, {69, 2500}}},
      {"senza misura", partXml(k44, {n("C", 4, 4), "<attributes><time><senza-misura/></time></attributes>" + n("D", 4, 6), n("E", 4, 4)}),
       {{60, 0}, {62, 2000}, {64, 5000}}},
      {"a measure rest senza misura lasts as long as it says",
       partXml(k44, {n("C", 4, 4), "<attributes><time><senza-misura/></time></attributes>" +
                                      std::string(R"(<note><rest measure="yes"/><duration>6</duration><voice>1</voice></note>)"),
                     "<attributes>" + k44 + "</attributes>" + n("E", 4, 4)}),
       {{60, 0}, {64, 5000}}},
      {"a compound signature", partXml("<time><beats>3</beats><beat-type>8</beat-type><beats>2</beats><beat-type>8</beat-type>"
                                       "<beats>3</beats><beat-type>4</beat-type></time>", {measureRest, n("C", 4, 4)}),
       {{60, 2750}}},
      {"a measure rest of a whole note in 3/4", partXml("<time><beats>3</beats><beat-type>4</beat-type></time>", {measureRest, n("C", 4, 3)}),
       {{60, 1500}}},
  };
  for (const auto& c : cases) expectPlays(c);
  // Index 4 is the compound signature, so cases added to the table must come after it. Its parts
  // are brought to their common denominator, eighths, giving 11/8.
  auto compound = readScore(testing::bytesOf(cases[4].xml));
  ASSERT_TRUE(compound);
  EXPECT_EQ(compound->masterBars[0].timeNumerator, 11);
  EXPECT_EQ(compound->masterBars[0].timeDenominator, 8);
}

// At 60 a quarter is 1000 ms, a grace (a 32nd) 125 ms.
const std::string at60 = k44 + "</attributes><sound tempo=\"60\"/><attributes>";

// A grace note has no duration element, so its sounding length has to come from the reader. The
// attributes go into the grace tag itself, which is where a file says how much time to steal and
// from which neighbour.
std::string grace(const std::string& step, int octave, const std::string& attributes = "", bool chord = false) {
  return std::string("<note><grace") + (attributes.empty() ? "" : " " + attributes) + "/>" + (chord ? "<chord/>" : "") +
         "<pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><voice>1</voice><type>eighth</type></note>";
}

TEST(MusicXmlPlays, GraceNotesAtTheirPitchAndPlace) {
  // By default graces take their time from the note before: one before the beat at 1000 starts at
  // 875, two start at 750 and 875, and a grace chord counts once. At the very start there is
  // nothing to take from, so the main note moves to 125. Stealing 50 per cent of the following
  // half note puts the grace on the beat and the note 1000 ms later; 25 per cent of the preceding
  // half note is 500 ms, so the grace starts at 1500.
  const PlayCase cases[] = {
      {"before the first beat of the piece: on the beat", partXml(at60, {grace("D", 5) + n("C", 5, 4)}), {{74, 0}, {72, 125}}},
      {"before a beat", partXml(at60, {n("C", 4, 1) + grace("E", 4) + n("D", 4, 3)}), {{60, 0}, {64, 875}, {62, 1000}}},
      {"before the first beat of a bar", partXml(at60, {n("C", 4, 4), grace("G", 4) + n("F", 4, 4)}),
       {{60, 0}, {67, 3875}, {65, 4000}}},
      {"a group", partXml(at60, {n("C", 4, 1) + grace("E", 4) + grace("F", 4) + n("G", 4, 3)}),
       {{60, 0}, {64, 750}, {65, 875}, {67, 1000}}},
      {"a chord", partXml(at60, {n("C", 4, 1) + grace("E", 4) + grace("G", 4, "", true) + n("C", 5, 3)}),
       {{60, 0}, {64, 875}, {67, 875}, {72, 1000}}},
      {"at the end of a measure", partXml(at60, {n("C", 4, 4) + grace("D", 4), n("E", 4, 4)}),
       {{60, 0}, {62, 3875}, {64, 4000}}},
      {"stealing half the note after it", partXml(at60, {n("C", 4, 1) + grace("E", 4, "steal-time-following=\"50\"") + n("D", 4, 2)}),
       {{60, 0}, {64, 1000}, {62, 2000}}},
      {"stealing from the note before it", partXml(at60, {n("C", 4, 2) + grace("B", 3, "steal-time-previous=\"25\"") + n("D", 4, 2)}),
       {{60, 0}, {59, 1500}, {62, 2000}}},
  };
  for (const auto& c : cases) expectPlays(c);
}

TEST(MusicXmlPlays, HarmonicsTremolosTrillsRollsUnisonsAndTies) {
  // The written pitch and the string and fret are both given. The fret is what tells which natural
  // harmonic is meant.
  auto tab = [](const std::string& step, int octave, int string, int fret, const std::string& harmonic) {
    return n(step, octave, 1, "<notations><technical><string>" + std::to_string(string) + "</string><fret>" +
                                  std::to_string(fret) + "</fret>" + harmonic + "</technical></notations>");
  };
  // Moves a finished note to voice 2; 16 is the length of the text being replaced.
  auto voice2 = [](const std::string& note) {
    std::string out = note;
    out.replace(out.find("<voice>1</voice>"), 16, "<voice>2</voice>");
    return out;
  };
  const std::string arpeggio = "<notations><arpeggiate/></notations>";
  const std::string rollDown = "<notations><arpeggiate direction=\"down\"/></notations>";
  // A further note of the chord. Its notations are passed separately because the roll mark stands
  // on every note of these chords.
  auto chordNote = [&](const std::string& step, const std::string& notations) {
    return "<note><chord/><pitch><step>" + step + "</step><octave>4</octave></pitch><duration>1</duration><voice>1</voice>" +
           notations + "</note>";
  };
  // At 60 bpm a quarter lasts 1000 ms. A harmonic at the 7th fret sounds 19 semitones above the
  // open string: B4 at fret 7 means an open E4, 64, and so 83. At the 12th fret the sounding and
  // the fretted pitch agree. An artificial harmonic adds an octave, unless the note is marked as
  // the sounding pitch. Tremolo strokes of 2 mean 16ths, 250 ms apart; trills and rolls move in
  // steps of 125. Tied notes and unisons are struck once, so a missing onset is the result being
  // checked.
  const PlayCase cases[] = {
      {"a natural harmonic at the 7th fret", partXml(at60, {tab("B", 4, 1, 7, "<harmonic><natural/></harmonic>")}), {{83, 0}}},
      {"a natural harmonic at the 12th fret", partXml(at60, {tab("E", 5, 1, 12, "<harmonic><natural/></harmonic>")}), {{76, 0}}},
      {"an artificial harmonic", partXml(at60, {n("C", 4, 1, "<notations><technical><harmonic><artificial/></harmonic></technical></notations>")}),
       {{72, 0}}},
      {"a harmonic written as it sounds",
       partXml(at60, {n("E", 6, 1, "<notations><technical><harmonic><natural/><sounding-pitch/></harmonic></technical></notations>")}),
       {{88, 0}}},
      {"tremolo picking in 16ths", partXml(at60, {n("C", 4, 1, "<notations><ornaments><tremolo type=\"single\">2</tremolo></ornaments></notations>")}),
       {{60, 0}, {60, 250}, {60, 500}, {60, 750}}},
      {"a trill", partXml(at60, {n("C", 4, 1, "<notations><ornaments><trill-mark/></ornaments></notations>")}),
       {{60, 0}, {62, 125}, {60, 250}, {62, 375}, {60, 500}, {62, 625}, {60, 750}, {62, 875}}},
      {"a chord rolled upwards", partXml(at60, {n("C", 4, 1, arpeggio) + chordNote("E", arpeggio) + chordNote("G", arpeggio)}),
       {{60, 0}, {64, 125}, {67, 250}}},
      {"a chord rolled downwards", partXml(at60, {n("C", 4, 1, rollDown) + chordNote("E", rollDown) + chordNote("G", rollDown)}),
       {{67, 0}, {64, 125}, {60, 250}}},
      {"a unison of two voices", partXml(at60, {n("C", 4, 4) + "<backup><duration>4</duration></backup>" + voice2(n("C", 4, 4))}),
       {{60, 0}}},
      {"a tie across voices", partXml(at60, {n("C", 4, 2, "<tie type=\"start\"/>") + "<backup><duration>2</duration></backup>" +
                                                 "<forward><duration>2</duration></forward>" + voice2(n("C", 4, 2, "<tie type=\"stop\"/>")),
                                             n("D", 4, 4)}),
       {{60, 0}, {62, 4000}}},
      {"a tie stop without its start", partXml(at60, {n("C", 4, 1) + n("C", 4, 1, "<tie type=\"stop\"/>") + n("D", 4, 1)}),
       {{60, 0}, {62, 2000}}},
      {"a tie over a bar line", partXml(at60, {n("C", 4, 4, "<tie type=\"start\"/>"), n("C", 4, 2, "<tie type=\"stop\"/>") + n("D", 4, 2)}),
       {{60, 0}, {62, 6000}}},
  };
  for (const auto& c : cases) expectPlays(c);
}

// A note as MuseScore 3 writes it: pitch (with its alter), duration, voice, type, then what follows
// the type (a tie, a time modification, notations).
std::string ms(const std::string& step, int alter, int octave, int divisions, const std::string& type,
               const std::string& after = "", bool chord = false) {
  // An alteration of 0 leaves the element out, as a natural note needs none. The type is separate
  // from the duration, because two-note tremolos and triplets write a type longer than the time
  // the note takes.
  return std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + step + "</step>" +
         (alter ? "<alter>" + std::to_string(alter) + "</alter>" : "") + "<octave>" + std::to_string(octave) +
         "</octave></pitch><duration>" + std::to_string(divisions) + "</duration><voice>1</voice><type>" +
         type + "</type>" + after + "</note>";
}
// Takes the note by value, so the temporary from ms can be edited and returned in one expression.
// It relies on the note holding voice 1 in exactly this form.
std::string voiceTwo(std::string note) { return note.replace(note.find("<voice>1</voice>"), 16, "<voice>2</voice>"); }
std::string ornaments(const std::string& inside) {
  return "<notations><ornaments>" + inside + "</ornaments></notations>";
}
// Meant to go in front of at60, so that the key falls into the first attributes element, before
// the time signature and before that element is closed.
std::string key(int fifths) {
  return "<key><fifths>" + std::to_string(fifths) + "</fifths></key>";
}
std::string tie(const std::string& type) {
  return "<tie type=\"" + type + "\"/>";
}

// `count` notes from `fromMs`, every `stepMs`, alternating the two keys.
Played alternating(int first, int second, long fromMs, int count, long stepMs) {
  // Spells out long trills: alternating(71, 72, 0, 8, 125) gives 71 at 0, 72 at 125 and so on up
  // to 72 at 875. Even positions get the first key.
  Played out;
  for (int k = 0; k < count; ++k) out.emplace_back(k % 2 == 0 ? first : second, fromMs + k * stepMs);
  return out;
}

// Appends without sorting, so the second list must start after the first one ends to match the
// order from playedOf.
Played joined(Played a, const Played& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(MusicXmlPlays, TrillsTurnsAndMordentsTakeTheNeighboursOfTheKey) {
  const std::string trill = ornaments("<trill-mark/>");
  // The neighbours follow the key signature unless an accidental mark overrides them: on A, one
  // with two flats gives B flat, 70, and a flat mark on a D trill gives E flat, 63. A quarter
  // holds 8 trill notes of 125 ms; two tied halves hold 32 without a new start at the tie. A turn
  // plays upper, main, lower, main, and an inverted turn starts from below. A mordent dips to the
  // lower neighbour and an inverted one rises to the upper, F sharp in E major.
  const PlayCase cases[] = {
      {"a trill on B in C major goes a semitone up",
       partXml(key(0) + at60, {ms("B", 0, 4, 1, "quarter", trill)}), alternating(71, 72, 0, 8, 125)},
      {"a trill on A in B flat major goes to B flat",
       partXml(key(-2) + at60, {ms("A", 0, 4, 1, "quarter", trill)}), alternating(69, 70, 0, 8, 125)},
      {"a trill's flat mark",
       partXml(key(0) + at60, {ms("D", 0, 4, 1, "quarter",
                                  ornaments("<trill-mark/><accidental-mark>flat</accidental-mark>"))}),
       alternating(62, 63, 0, 8, 125)},
      {"a trill goes on along its wavy line over a tie",
       partXml(key(0) + at60,
               {ms("C", 0, 4, 2, "half",
                   tie("start") + "<notations><tied type=\"start\"/><ornaments><trill-mark/>"
                                  "<wavy-line type=\"start\" number=\"1\"/></ornaments></notations>") +
                ms("C", 0, 4, 2, "half",
                   tie("stop") + "<notations><tied type=\"stop\"/><ornaments>"
                                 "<wavy-line type=\"stop\" number=\"1\"/></ornaments></notations>")}),
       alternating(60, 62, 0, 32, 125)},
      {"and over the next note under it",
       partXml(
           key(0) + at60,
           {ms("C", 0, 4, 1, "quarter", ornaments("<trill-mark/><wavy-line type=\"start\" number=\"1\"/>")) +
            ms("E", 0, 4, 1, "quarter", ornaments("<wavy-line type=\"stop\" number=\"1\"/>")) +
            ms("G", 0, 4, 2, "half")}),
       joined(joined(alternating(60, 62, 0, 8, 125), alternating(64, 65, 1000, 8, 125)), {{67, 2000}})},
      {"a line in one voice leaves the other voice alone",
       partXml(key(0) + at60, {ms("C", 0, 5, 4, "whole", ornaments("<trill-mark/><wavy-line type=\"start\" number=\"1\"/>")) +
                                   "<backup><duration>4</duration></backup>" + voiceTwo(ms("E", 0, 4, 4, "whole")),
                               ms("D", 0, 5, 4, "whole", ornaments("<wavy-line type=\"stop\" number=\"1\"/>")) +
                                   "<backup><duration>4</duration></backup>" + voiceTwo(ms("F", 0, 4, 4, "whole"))}),
       [] {
         // The other voice's whole note is struck with the first trill note of its bar. It goes
         // second in the list, since the trill's voice is written first and the sort keeps that
         // order for equal times. Its single onset in each bar shows that the wavy line did not
         // spread to it.
         Played first = alternating(72, 74, 0, 32, 125), second = alternating(74, 76, 4000, 32, 125);
         first.insert(first.begin() + 1, {64, 0});
         second.insert(second.begin() + 1, {65, 4000});
         return joined(first, second);
       }()},
      {"a turn",
       partXml(key(0) + at60, {ms("D", 0, 4, 1, "quarter", ornaments("<turn/>"))}),
       {{64, 0}, {62, 125}, {60, 250}, {62, 375}}},
      {"a turn with a sharp below",
       partXml(key(0) + at60,
               {ms("D", 0, 4, 1, "quarter",
                   ornaments("<turn/><accidental-mark placement=\"below\">sharp</accidental-mark>"))}),
       {{64, 0}, {62, 125}, {61, 250}, {62, 375}}},
      {"an inverted turn in F major",
       partXml(key(-1) + at60, {ms("A", 0, 4, 1, "quarter", ornaments("<inverted-turn/>"))}),
       {{67, 0}, {69, 125}, {70, 250}, {69, 375}}},
      {"a mordent",
       partXml(key(0) + at60, {ms("C", 0, 4, 1, "quarter", ornaments("<mordent/>"))}),
       {{60, 0}, {59, 125}, {60, 250}}},
      {"an inverted mordent in E major",
       partXml(key(4) + at60, {ms("E", 0, 4, 1, "quarter", ornaments("<inverted-mordent/>"))}),
       {{64, 0}, {66, 125}, {64, 250}}},
  };
  for (const auto& c : cases) expectPlays(c);
}

TEST(MusicXmlPlays, TremolosOfChordsTupletsAndNotePairs) {
  // Written length against sounding length: each note in the triplet has a duration of 2 at 3
  // divisions a quarter, two thirds of a beat.
  const std::string triplet =
      "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
  // MuseScore halves a two-note tremolo's notes (two halves in a half's time) with a 2:1 modification.
  const std::string halved =
      "<time-modification><actual-notes>2</actual-notes><normal-notes>1</normal-notes></time-modification>";
  // One stroke means eighths and two mean 16ths. The chord carries the mark on its first note
  // only, yet all three keys repeat every 250 ms. In the triplet each note lasts 667 ms and splits
  // in two, giving onsets at 0, 333, 667 and so on, rounded from thirds. For a pair, the two
  // durations of 1 together give 2000 ms: 8 alternating 16ths, or 4 alternating chords in eighths.
  // The G after them shows that the pair takes no more time than that.
  const PlayCase cases[] = {
      {"a stem tremolo on a chord repeats the whole chord",
       partXml(at60, {ms("C", 0, 4, 1, "quarter", ornaments("<tremolo type=\"single\">2</tremolo>")) +
                      ms("E", 0, 4, 1, "quarter", "", true) + ms("G", 0, 4, 1, "quarter", "", true)}),
       {{60, 0},
        {64, 0},
        {67, 0},
        {60, 250},
        {64, 250},
        {67, 250},
        {60, 500},
        {64, 500},
        {67, 500},
        {60, 750},
        {64, 750},
        {67, 750}}},
      {"eighth strokes in a triplet play three to a beat",
       partXml(at60,
               {ms("C", 0, 4, 2, "quarter", triplet + ornaments("<tremolo type=\"single\">1</tremolo>")) +
                ms("C", 0, 4, 2, "quarter", triplet + ornaments("<tremolo type=\"single\">1</tremolo>")) +
                ms("C", 0, 4, 2, "quarter", triplet + ornaments("<tremolo type=\"single\">1</tremolo>"))},
               "3"),
       {{60, 0}, {60, 333}, {60, 667}, {60, 1000}, {60, 1333}, {60, 1667}}},
      {"a two-note tremolo alternates its notes over both",
       partXml(at60, {ms("C", 0, 4, 1, "half", halved + ornaments("<tremolo type=\"start\">2</tremolo>")) +
                      ms("E", 0, 4, 1, "half", halved + ornaments("<tremolo type=\"stop\">2</tremolo>")) +
                      ms("G", 0, 4, 2, "half")}),
       joined(alternating(60, 64, 0, 8, 250), {{67, 2000}})},
      {"and between two chords",
       partXml(at60, {ms("C", 0, 4, 1, "half", halved + ornaments("<tremolo type=\"start\">1</tremolo>")) +
                      ms("E", 0, 4, 1, "half", halved, true) +
                      ms("D", 0, 4, 1, "half", halved + ornaments("<tremolo type=\"stop\">1</tremolo>")) +
                      ms("F", 0, 4, 1, "half", halved, true) + ms("G", 0, 4, 2, "half")}),
       {{60, 0}, {64, 0}, {62, 500}, {65, 500}, {60, 1000}, {64, 1000}, {62, 1500}, {65, 1500}, {67, 2000}}},
  };
  for (const auto& c : cases) expectPlays(c);
}

// MuseScore 3's MusicXML and MIDI export of one score of ornaments: trills (on B in C major, along a
// wavy line over a tie, on A in B flat major), a turn, an inverted turn, mordents, a stem tremolo it
// marks on a chord's first note only, tremolos in a triplet, a two-note tremolo it writes as two
// halves under a 2:1 modification. We play the notes MuseScore plays, where it plays them.
TEST(MusicXmlPlays, OrnamentsAndTremolosAsMuseScorePlaysThem) {
  auto score = readScore(testing::fixture("musescore-ornaments.musicxml"));
  ASSERT_TRUE(score) << score.reason();
  // The MIDI file is the reference: both lists below are made from note-ons and compared as a
  // whole.
  auto theirs = testing::readSmf(testing::fixture("musescore-ornaments.mid"));
  ScoreMidi ours = generateMidi(*score, Timeline(*score));
  // Onsets on a grid of 32nds of a quarter (MuseScore rounds some trill notes a tick early), with keys.
  auto onGrid = [](std::int64_t tick, int perQuarter) { return std::lround(static_cast<double>(tick) * 32 / perQuarter); };
  std::vector<std::pair<long, int>> mine, museScore;
  for (auto& e : ours.tracks.at(0))
    if (e.kind == MidiEvent::Kind::noteOn && e.data2 > 0) mine.emplace_back(onGrid(e.tick, ours.ticksPerQuarter), e.data1);
  for (auto& n : theirs.notes) museScore.emplace_back(onGrid(n.tick, theirs.ticksPerQuarter), n.key);
  // Sorting by grid position and then by key makes the order of simultaneous notes irrelevant, as
  // the two programs may write a chord in different orders.
  std::sort(mine.begin(), mine.end());
  std::sort(museScore.begin(), museScore.end());
  // Fixes the number of notes in the reference, so that a file read as empty could not match an
  // equally empty result.
  EXPECT_EQ(museScore.size(), 100u);
  EXPECT_EQ(mine, museScore);
}

// TuxGuitar's MusicXML export of tuxguitar.gp5 writes a tie as its stop alone: the tie across the bar
// line into bar 3 continues its note, the one after a rest adds nothing.
TEST(MusicXml, PlaysTiesAsTuxGuitarWritesThem) {
  auto score = readScore(testing::fixture("tuxguitar-export.musicxml"));
  ASSERT_TRUE(score) << score.reason();
  std::vector<std::int64_t> bar3;
  // The range of bar 3 includes its start and excludes the start of bar 4, so a note struck on the
  // next bar line is not counted.
  const std::int64_t start = score->masterBars.at(2).startTick, end = score->masterBars.at(3).startTick;
  for (auto& [track, tick, key] : testing::playedNotes(*score))
    if (tick >= start && tick < end) bar3.push_back(tick);
  // No note may start in the bar: the tied one is already sounding, and the stop after the rest
  // has nothing to continue. Treating either as a new note would leave an onset here.
  EXPECT_TRUE(bar3.empty());
}

// One song MuseScore wrote, as it saves it (UTF-8) and re-encoded by xmllint as UTF-16 and as
// Windows-1252 (whose 0x93 and 0x96 are a curly quote and a dash, characters it lacks written as
// references): the same title and lyrics from each.
TEST(MusicXml, ReadsTextInEveryEncodingAndTheLyrics) {
  // One set of expected strings serves the three files, so any difference in decoding shows up in
  // the case that the trace names.
  for (const char* file : {"musescore-lyrics.musicxml", "musescore-lyrics-utf16.musicxml", "musescore-lyrics-1252.musicxml"}) {
    SCOPED_TRACE(file);
    auto score = readScore(testing::fixture(file));
    ASSERT_TRUE(score) << score.reason();
    // An escape of this form takes exactly four hex digits, so the 5 after the last one is a
    // character of the title. The Greek letters and the numero sign do not exist in Windows-1252,
    // which makes them the ones that test the references.
    EXPECT_EQ(score->title, "Caf\u00e9 \u2013 \u201c\u03a9\u03bc\u03ad\u03b3\u03b1\u201d \u21165");
    std::vector<std::string> sung;
    for (const Beat& beat : score->tracks.at(0).staves.at(0).bars.at(0).voices.at(0).beats)
      sung.push_back(beat.lyrics.empty() ? "" : beat.lyrics[0]);
    // A syllable that continues in the next beat keeps a hyphen at its end: "Ca-" is followed by
    // the rest of the word, while the complete words have none.
    EXPECT_EQ(sung, (std::vector<std::string>{"Ca-", "f\u00e9", "au", "lait"}));
  }
}

}  // namespace
}  // namespace tq::notation
