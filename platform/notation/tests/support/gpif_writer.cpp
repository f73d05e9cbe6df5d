/*
 * Turns a score model into Guitar Pro score XML, packs that XML into a container, and builds small
 * scores to feed it. gpifOf does the main work: one walk from master bars down to notes fills a
 * stream for each kind of element, and running ids tie the elements together. gpOf wraps the
 * result in a ZIP, while gpxOf lays it out in sectors and, if asked, squeezes it through Bits.
 * ohSusannaDemo extends the score that ohSusanna returns. No state outlives a call.
 */
#include "support/gpif_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "support/zip_writer.h"

namespace tq::notation::testing {
namespace {

// Takes the denominator of the note value. Any number not listed, 128 included, comes out as 128th
// without an error.
const char* noteValueName(int duration) {
  switch (duration) {
    case 1: return "Whole";
    case 2: return "Half";
    case 4: return "Quarter";
    case 8: return "Eighth";
    case 16: return "16th";
    case 32: return "32nd";
    case 64: return "64th";
    default: return "128th";
  }
}

const char* jumpName(Jump jump) {
  switch (jump) {
    case Jump::daCapo: return "DaCapo";
    case Jump::daCapoAlCoda: return "DaCapoAlCoda";
    case Jump::daCapoAlDoubleCoda: return "DaCapoAlDoubleCoda";
    case Jump::daCapoAlFine: return "DaCapoAlFine";
    case Jump::daSegno: return "DaSegno";
    case Jump::daSegnoAlCoda: return "DaSegnoAlCoda";
    case Jump::daSegnoAlDoubleCoda: return "DaSegnoAlDoubleCoda";
    case Jump::daSegnoAlFine: return "DaSegnoAlFine";
    case Jump::daSegnoSegno: return "DaSegnoSegno";
    case Jump::daSegnoSegnoAlCoda: return "DaSegnoSegnoAlCoda";
    case Jump::daSegnoSegnoAlDoubleCoda: return "DaSegnoSegnoAlDoubleCoda";
    case Jump::daSegnoSegnoAlFine: return "DaSegnoSegnoAlFine";
    case Jump::daCoda: return "DaCoda";
    case Jump::daDoubleCoda: return "DaDoubleCoda";
    case Jump::none: break;
  }
  return "";
}

// CDATA lets titles and names hold & and < as they are. The text must not contain ]]>, which ends
// the section.
std::string cdata(const std::string& s) { return "<![CDATA[" + s + "]]>"; }

// Bit writer for the container's compression: most significant bit first.
class Bits {
 public:
  std::vector<std::uint8_t> bytes;
  void put(int value, int n) {
    for (int i = n - 1; i >= 0; --i) bit((value >> i) & 1);
  }
  // Lowest bit first, the opposite of put: a count of 2 in two bits goes out as 0, 1. Offsets,
  // lengths and literal counts use this order; flags and literal bytes use put.
  void putReversed(int value, int n) {
    for (int i = 0; i < n; ++i) bit((value >> i) & 1);
  }

 private:
  // Opens a zero byte at every eighth bit, so a set bit is just ORed in and the unused end of the
  // last byte stays zero. put(1, 1) followed by put(8, 4) leaves one byte, 0xC0.
  void bit(int b) {
    if (used_ % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
  std::size_t used_ = 0;
};

// Overwrites four bytes in place, lowest first, and does not grow the vector, so at + 4 must not
// pass its end. 0x1234 becomes 34 12 00 00.
void le32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The staff's chord names in the order they first appear; a beat names its chord by the index.
std::vector<std::string> chordNamesOf(const Staff& staff) {
  // A repeated name keeps its first index: C, G, C gives C = 0 and G = 1. chordCollection and
  // chordIdOf must number alike, so both take their order from here.
  std::vector<std::string> names;
  for (const Bar& bar : staff.bars)
    for (const Voice& voice : bar.voices)
      for (const Beat& beat : voice.beats)
        if (!beat.chordName.empty() && std::find(names.begin(), names.end(), beat.chordName) == names.end())
          names.push_back(beat.chordName);
  return names;
}

// Rebuilds the list on each call, so every named beat costs a pass over the staff. A name the
// staff lacks would give the list's size, an id outside the collection; gpifOf passes names from
// the same staff.
std::size_t chordIdOf(const Staff& staff, const std::string& name) {
  const auto names = chordNamesOf(staff);
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

std::string chordCollection(const Staff& staff) {
  const auto names = chordNamesOf(staff);
  if (names.empty()) return {};
  std::string out = "<Property name=\"DiagramCollection\"><Items>";
  for (std::size_t i = 0; i < names.size(); ++i)
    out += "<Item id=\"" + std::to_string(i) + "\" name=\"" + names[i] + "\"/>";
  return out + "</Items></Property>";
}

}  // namespace

// Only the version number and the block for each track depend on style; from the master bars on,
// both get the same XML. Every track needs a staff and every staff a bar for each master bar, or
// at() throws std::out_of_range.
std::string gpifOf(const Score& score, GpifStyle style) {
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GPIF>\n<GPVersion>" << (style == GpifStyle::gp6 ? "6" : "7")
    << "</GPVersion>\n<Score><Title>" << cdata(score.title) << "</Title><SubTitle>" << cdata(score.subtitle)
    << "</SubTitle><Artist>" << cdata(score.artist) << "</Artist><Album>" << cdata(score.album) << "</Album><Words>"
    << cdata(score.words) << "</Words><Music>" << cdata(score.music) << "</Music><Copyright>" << cdata(score.copyright)
    << "</Copyright><Tabber>" << cdata(score.tab) << "</Tabber></Score>\n";
  x << "<MasterTrack><Tracks>";
  for (std::size_t t = 0; t < score.tracks.size(); ++t) x << (t ? " " : "") << t;
  x << "</Tracks><Automations>";
  // The position is a fraction of the bar, not ticks: a change half-way through a bar has 0.5.
  auto tempo = [&](std::size_t bar, double position, double bpm) {
    x << "<Automation><Type>Tempo</Type><Linear>false</Linear><Bar>" << bar << "</Bar><Position>" << position
      << "</Position><Visible>true</Visible><Value>" << bpm << " 2</Value></Automation>";
  };
  bool startTempo = false;
  for (auto& bar : score.masterBars) {
    // A copy, because tempo changes come from two places: the master bar's own marks and the
    // automations on beats in each track's first staff. They are joined without sorting or
    // dropping duplicates.
    std::vector<TempoMark> marks = bar.tempos;
    for (auto& track : score.tracks)
      for (auto& voice : track.staves.at(0).bars.at(static_cast<std::size_t>(bar.index)).voices)
        for (auto& beat : voice.beats)
          for (auto& a : beat.automations)
            if (a.kind == Automation::Kind::tempo) marks.push_back({beat.startTicks, a.value});
    for (auto& mark : marks) {
      tempo(static_cast<std::size_t>(bar.index), static_cast<double>(mark.offsetTicks) / bar.lengthTicks(), mark.bpm);
      startTempo = startTempo || (bar.index == 0 && mark.offsetTicks == 0);
    }
  }
  // The score's own tempo is a fallback for the opening: a mark at tick 0 of bar 0 takes its
  // place, and zero or less is not written.
  if (!startTempo && score.tempo > 0) tempo(0, 0, score.tempo);
  x << "</Automations></MasterTrack>\n<Tracks>\n";
  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    const Track& track = score.tracks[t];
    x << "<Track id=\"" << t << "\"><Name>" << cdata(track.name) << "</Name><ShortName>" << cdata(track.shortName)
      << "</ShortName><Color>255 0 0</Color>";
    auto tuning = [&](const Staff& staff) {
      std::string out = chordCollection(staff) + "<Property name=\"Tuning\"><Pitches>";
      // The model lists string 1 first and the XML lists it last, hence the reverse walk: 64 59 55
      // 50 45 40 is written as 40 45 50 55 59 64.
      for (auto it = staff.tuning.rbegin(); it != staff.tuning.rend(); ++it)
        out += (it == staff.tuning.rbegin() ? "" : " ") + std::to_string(*it);
      out += "</Pitches></Property><Property name=\"CapoFret\"><Fret>" + std::to_string(staff.capo) + "</Fret></Property>";
      return out;
    };
    // The gp6 form has one set of properties for the track, taken from its first staff; the gp7
    // form has a set for each staff. Drum tracks get no tuning in either.
    if (style == GpifStyle::gp6) {
      x << "<Instrument ref=\"" << (track.percussion ? "drmkt" : "e-gtr6") << "\"/>";
      if (!track.percussion) x << "<Properties>" << tuning(track.staves.at(0)) << "</Properties>";
      x << "<GeneralMidi table=\"" << (track.percussion ? "Percussion" : "Instrument") << "\"><Program>"
        << track.playback.program << "</Program><Port>0</Port><PrimaryChannel>" << track.playback.primaryChannel
        << "</PrimaryChannel><SecondaryChannel>" << track.playback.secondaryChannel
        << "</SecondaryChannel><ForeOneChannelPerString>false</ForeOneChannelPerString></GeneralMidi>";
    } else {
      x << "<InstrumentSet><Type>" << (track.percussion ? "drumKit" : "electricGuitar") << "</Type></InstrumentSet><Staves>";
      for (auto& staff : track.staves)
        x << "<Staff><Properties>" << (track.percussion ? "" : tuning(staff)) << "</Properties></Staff>";
      x << "</Staves><Sounds><Sound><Name>" << cdata(track.name) << "</Name><MIDI><LSB>0</LSB><MSB>" << track.playback.bank
        << "</MSB><Program>" << track.playback.program << "</Program></MIDI></Sound></Sounds><MidiConnection><Port>0</Port><PrimaryChannel>"
        << track.playback.primaryChannel << "</PrimaryChannel><SecondaryChannel>" << track.playback.secondaryChannel
        << "</SecondaryChannel></MidiConnection>";
    }
    x << "<PlaybackState>" << (track.playback.solo ? "Solo" : track.playback.mute ? "Mute" : "Default") << "</PlaybackState></Track>\n";
  }
  x << "</Tracks>\n<MasterBars>\n";
  // The nested walk meets all kinds of element at once, but each kind has its own section in the
  // XML, so each gathers in its own stream until the end. Ids run through the whole score and
  // never restart for a bar or track, or references would become ambiguous.
  std::ostringstream bars, voices, beats, notes, rhythms;
  int barId = 0, voiceId = 0, beatId = 0, noteId = 0, rhythmId = 0;
  for (auto& bar : score.masterBars) {
    x << "<MasterBar><Key><AccidentalCount>" << bar.keySignature << "</AccidentalCount><Mode>Major</Mode></Key><Time>"
      << bar.timeNumerator << "/" << bar.timeDenominator << "</Time>";
    if (bar.repeatStart || bar.repeatCount)
      x << "<Repeat start=\"" << (bar.repeatStart ? "true" : "false") << "\" end=\"" << (bar.repeatCount ? "true" : "false")
        << "\" count=\"" << bar.repeatCount << "\"/>";
    if (bar.endings) {
      x << "<AlternateEndings>";
      bool first = true;
      // endings is a bit mask with bit 0 for the first ending: binary 101 is written as 1 3.
      for (int n = 0; n < 32; ++n)
        if (bar.endings & (1u << n)) {
          x << (first ? "" : " ") << n + 1;
          first = false;
        }
      x << "</AlternateEndings>";
    }
    if (!bar.marker.empty()) x << "<Section><Letter>" << cdata("A") << "</Letter><Text>" << cdata(bar.marker) << "</Text></Section>";
    if (bar.signs || bar.jump != Jump::none) {
      x << "<Directions>";
      const std::pair<Sign, const char*> kSigns[] = {{Sign::segno, "Segno"}, {Sign::segnoSegno, "SegnoSegno"},
                                                     {Sign::coda, "Coda"}, {Sign::doubleCoda, "DoubleCoda"}, {Sign::fine, "Fine"}};
      for (auto& [s, name] : kSigns)
        if (bar.has(s)) x << "<Target>" << name << "</Target>";
      if (bar.jump != Jump::none) x << "<Jump>" << jumpName(bar.jump) << "</Jump>";
      x << "</Directions>";
    }
    x << "<Bars>";
    bool firstBar = true;
    for (auto& track : score.tracks)
      for (auto& staff : track.staves) {
        // Bars carry no track id, so their order in the master bar, by track and then staff, is
        // the link. With two tracks of one staff each, the first master bar lists 0 1 and the
        // second 2 3.
        const Bar& b = staff.bars.at(static_cast<std::size_t>(bar.index));
        x << (firstBar ? "" : " ") << barId;
        firstBar = false;
        bars << "<Bar id=\"" << barId++ << "\"><Clef>" << (track.percussion ? "Neutral" : "G2") << "</Clef><Voices>";
        // Four voice slots are written for every bar, with -1 for an empty one: a lone first voice
        // gives 0 -1 -1 -1. Voices past the fourth are left out.
        for (int v = 0; v < 4; ++v) {
          if (static_cast<std::size_t>(v) >= b.voices.size()) {
            bars << (v ? " " : "") << -1;
            continue;
          }
          bars << (v ? " " : "") << voiceId;
          voices << "<Voice id=\"" << voiceId++ << "\"><Beats>";
          bool firstBeat = true;
          for (auto& beat : b.voices[static_cast<std::size_t>(v)].beats) {
            voices << (firstBeat ? "" : " ") << beatId;
            firstBeat = false;
            rhythms << "<Rhythm id=\"" << rhythmId << "\"><NoteValue>" << noteValueName(beat.duration) << "</NoteValue>";
            if (beat.dots) rhythms << "<AugmentationDot count=\"" << beat.dots << "\"/>";
            // A numerator of 1 stands for no tuplet; a triplet has num 3 and den 2.
            if (beat.tupletNumerator != 1)
              rhythms << "<PrimaryTuplet num=\"" << beat.tupletNumerator << "\" den=\"" << beat.tupletDenominator << "\"/>";
            rhythms << "</Rhythm>\n";
            beats << "<Beat id=\"" << beatId++ << "\"><Dynamic>MF</Dynamic><Rhythm ref=\"" << rhythmId++ << "\"/>";
            if (!beat.chordName.empty()) beats << "<Chord>" << chordIdOf(staff, beat.chordName) << "</Chord>";
            // A beat without notes gets no Notes element. The model's rest flag is not consulted
            // here, so the empty list alone decides.
            if (!beat.notes.empty()) {
              beats << "<Notes>";
              for (std::size_t n = 0; n < beat.notes.size(); ++n) {
                const Note& note = beat.notes[n];
                beats << (n ? " " : "") << noteId;
                notes << "<Note id=\"" << noteId++ << "\">";
                if (note.tieOrigin || note.tieDestination)
                  notes << "<Tie origin=\"" << (note.tieOrigin ? "true" : "false") << "\" destination=\""
                        << (note.tieDestination ? "true" : "false") << "\"/>";
                notes << "<Properties>";
                if (track.percussion) {
                  notes << "<Property name=\"Midi\"><Number>" << note.pitch << "</Number></Property>";
                } else {
                  // Counts from zero in the order of the reversed Pitches list: on six strings,
                  // string 1 becomes 5 and string 6 becomes 0. note.string must lie between 1 and
                  // the tuning's size.
                  notes << "<Property name=\"String\"><String>" << staff.tuning.size() - static_cast<std::size_t>(note.string)
                        << "</String></Property><Property name=\"Fret\"><Fret>" << note.fret << "</Fret></Property>";
                }
                if (note.dead) notes << "<Property name=\"Muted\"><Enable/></Property>";
                if (note.palmMute) notes << "<Property name=\"PalmMuted\"><Enable/></Property>";
                notes << "</Properties></Note>\n";
              }
              beats << "</Notes>";
            }
            beats << "</Beat>\n";
          }
          voices << "</Beats></Voice>\n";
        }
        bars << "</Voices></Bar>\n";
      }
    x << "</Bars></MasterBar>\n";
  }
  x << "</MasterBars>\n<Bars>\n" << bars.str() << "</Bars>\n<Voices>\n" << voices.str() << "</Voices>\n<Beats>\n"
    << beats.str() << "</Beats>\n<Notes>\n" << notes.str() << "</Notes>\n<Rhythms>\n" << rhythms.str() << "</Rhythms>\n</GPIF>\n";
  return x.str();
}

std::vector<std::uint8_t> gpOf(const Score& score) {
  return zipOf({{"VERSION", "7.0"}, {"Content/score.gpif", gpifOf(score, GpifStyle::gp7)}});
}

std::vector<std::uint8_t> gpxOf(const Score& score, bool compressed) {
  const std::size_t sector = 0x1000;
  std::string gpif = gpifOf(score, GpifStyle::gp6);
  // Rounds up: 5000 bytes of XML take two sectors of 4096, and the zero fill pads the second.
  std::size_t dataSectors = (gpif.size() + sector - 1) / sector;
  // Sector 0: the container's; 1: the file entry; then the data.
  std::vector<std::uint8_t> fs((2 + dataSectors) * sector, 0);
  le32(fs, sector, 2);
  std::memcpy(fs.data() + sector + 4, "score.gpif", 10);
  // The exact size is stored because the sectors alone would count the padding as data.
  le32(fs, sector + 0x8C, static_cast<std::uint32_t>(gpif.size()));
  // Sector numbers count from the start of fs, so the data begins at 2. From this offset the entry
  // sector has room for 987 numbers, about 4 MB of XML.
  for (std::size_t i = 0; i < dataSectors; ++i) le32(fs, sector + 0x94 + 4 * i, static_cast<std::uint32_t>(2 + i));
  std::memcpy(fs.data() + 2 * sector, gpif.data(), gpif.size());
  // The magic goes in front once the sectors are laid out, so each sector lies four bytes further
  // on in the file than in fs.
  std::vector<std::uint8_t> plain = {'B', 'C', 'F', 'S'};
  plain.insert(plain.end(), fs.begin(), fs.end());
  if (!compressed) return plain;

  // Back-references for runs of four or more bytes found within 255 bytes, literals otherwise.
  Bits bits;
  std::size_t i = 0;
  while (i < plain.size()) {
    std::size_t bestLength = 0, bestOffset = 0;
    // Tries each distance, nearest first, and keeps the longest match; the strict comparison below
    // leaves a tie with the nearer one. A match may not be longer than its distance, so it never
    // reaches into the bytes it would itself produce.
    for (std::size_t offset = 1; offset <= 255 && offset <= i; ++offset) {
      std::size_t length = 0;
      while (length < offset && length < 255 && i + length < plain.size() && plain[i + length] == plain[i - offset + length]) ++length;
      if (length > bestLength) {
        bestLength = length;
        bestOffset = offset;
      }
    }
    // A reference costs 21 bits whatever its length, three literals 27. In abcabcabcabc the first
    // six bytes go out as two literal groups, since the match at 3 is too short; one reference
    // with offset 6 and length 6 then covers the rest.
    if (bestLength >= 4) {
      bits.put(1, 1);
      // The 8 matches the width in bits of the two numbers that follow; the search caps both at
      // 255 so that they fit.
      bits.put(8, 4);
      bits.putReversed(static_cast<int>(bestOffset), 8);
      bits.putReversed(static_cast<int>(bestLength), 8);
      i += bestLength;
    } else {
      std::size_t n = std::min<std::size_t>(3, plain.size() - i);
      bits.put(0, 1);
      bits.putReversed(static_cast<int>(n), 2);
      for (std::size_t k = 0; k < n; ++k) bits.put(plain[i + k], 8);
      i += n;
    }
  }
  std::vector<std::uint8_t> out = {'B', 'C', 'F', 'Z', 0, 0, 0, 0};
  // The unpacked size, inner magic included. The bit stream has no end mark and its last byte may
  // hold spare bits, so this tells a reader where to stop.
  le32(out, 4, static_cast<std::uint32_t>(plain.size()));
  out.insert(out.end(), bits.bytes.begin(), bits.bytes.end());
  return out;
}

Score ohSusanna() {
  Score score;
  score.title = "Oh Susanna!";
  score.artist = "Stephen Foster";
  score.music = "Stephen Foster, arranged for Tarvello";
  score.tempo = 120;
  // (key, quarters) per bar; 0 is a rest.
  const std::vector<std::vector<std::pair<int, double>>> tune = {
      {{64, 1}, {67, 1}, {67, 1.5}, {69, 0.5}}, {{67, 1}, {64, 1}, {60, 1.5}, {62, 0.5}},
      {{64, 1}, {64, 1}, {62, 1}, {60, 1}},     {{62, 3}, {60, 0.5}, {62, 0.5}},
      {{64, 1}, {67, 1}, {67, 1.5}, {69, 0.5}}, {{67, 1}, {64, 1}, {60, 1.5}, {62, 0.5}},
      {{64, 1}, {64, 1}, {62, 1}, {62, 1}},     {{60, 4}},
      {{65, 2}, {65, 2}},                       {{69, 1}, {69, 2}, {69, 1}},
      {{67, 1}, {67, 1}, {64, 1}, {60, 1}},     {{62, 3}, {60, 0.5}, {62, 0.5}},
      {{64, 1}, {67, 1}, {67, 1.5}, {69, 0.5}}, {{67, 1}, {64, 1}, {60, 1.5}, {62, 0.5}},
      {{64, 1}, {64, 1}, {62, 1}, {62, 1}},     {{60, 4}},
  };
  Track track;
  track.name = "Acoustic Guitar";
  track.shortName = "Guit.";
  track.playback.program = 25;
  Staff staff;
  staff.showTablature = true;
  staff.tuning = {64, 59, 55, 50, 45, 40};
  for (auto& bar : tune) {
    Voice voice;
    int pos = 0;
    for (auto [key, quarters] : bar) {
      Beat beat;
      beat.startTicks = pos;
      beat.durationTicks = static_cast<int>(quarters * kTicksPerQuarter);
      // These lengths are exact in binary, so == is reliable. Taking the dot off first leaves a
      // plain value: 1.5 becomes 1, a quarter, and 3 becomes 2, a half. An undotted 0.5 gives 4 /
      // 0.5 = 8, an eighth.
      bool dotted = quarters == 1.5 || quarters == 3;
      double plain = dotted ? quarters / 1.5 : quarters;
      beat.duration = static_cast<int>(4 / plain);
      beat.dots = dotted ? 1 : 0;
      Note note;
      note.pitch = key;
      // String 2 is open at 59, so key 60 falls at fret 1, and key 69 on string 1 at fret 5. A key
      // under 59 would get a negative fret; the tune's lowest is 60.
      note.string = key >= 64 ? 1 : 2;
      note.fret = key - staff.tuning[static_cast<std::size_t>(note.string - 1)];
      beat.notes.push_back(note);
      beat.rest = false;
      pos += beat.durationTicks;
      voice.beats.push_back(beat);
    }
    Bar b;
    b.voices.push_back(voice);
    staff.bars.push_back(b);
    // One master bar for each bar of the staff keeps the two lists equally long, as gpifOf
    // requires.
    score.masterBars.emplace_back();
  }
  track.staves.push_back(staff);
  score.tracks.push_back(track);
  finishMasterBars(score);
  return score;
}

Score ohSusannaDemo() {
  Score score = ohSusanna();
  // The chord of each half bar (one name where the bar keeps one chord).
  const std::vector<std::pair<const char*, const char*>> chords = {
      {"C", "C"}, {"C", "C"}, {"C", "C"}, {"G", "G"}, {"C", "C"}, {"C", "C"}, {"C", "G"}, {"C", "C"},
      {"F", "F"}, {"C", "C"}, {"C", "C"}, {"G", "G"}, {"C", "C"}, {"C", "C"}, {"C", "G"}, {"C", "C"}};
  const int half = 2 * kTicksPerQuarter;
  // Refers into score.tracks, so it must not be used after backing is pushed there, which can move
  // the tracks.
  Staff& tune = score.tracks[0].staves[0];
  for (std::size_t b = 0; b < tune.bars.size(); ++b) {
    auto& beats = tune.bars[b].voices[0].beats;
    for (int h = 0; h < 2; ++h) {
      const char* name = h == 0 ? chords[b].first : chords[b].second;
      if (h == 1 && std::string(name) == chords[b].first) continue;
      // Names the first beat that starts in this half, then stops. In the seventh bar, C then G,
      // the G lands on the third quarter. The first half is not compared with the bar before, so
      // every bar restates its chord.
      for (Beat& beat : beats)
        if (beat.startTicks >= h * half) {
          if (beat.startTicks < (h + 1) * half) beat.chordName = name;
          break;
        }
    }
    if (beats.front().chordName.empty()) beats.front().chordName = chords[b].first;
  }

  // The accompaniment: open chords picked bass, strum, alternate bass, strum; (string, fret) pairs.
  struct Shape {
    std::pair<int, int> bass, alternate;
    std::vector<std::pair<int, int>> strum;
  };
  const std::map<std::string, Shape> shapes = {
      {"C", {{5, 3}, {6, 3}, {{3, 0}, {2, 1}, {1, 0}}}},
      {"G", {{6, 3}, {4, 0}, {{3, 0}, {2, 0}, {1, 3}}}},
      {"F", {{4, 3}, {5, 3}, {{3, 2}, {2, 1}, {1, 1}}}}};
  Track backing;
  backing.name = "Guitar Accompaniment";
  backing.shortName = "Acc.";
  backing.playback.program = 25;
  backing.playback.primaryChannel = 1;
  backing.playback.secondaryChannel = 1;
  backing.playback.volume = 12;
  Staff staff;
  staff.showTablature = true;
  staff.tuning = tune.tuning;
  // Reads staff by reference, so the tuning must be set before the first call. String 5, fret 3
  // gives 45 + 3 = 48.
  auto noteOn = [&](std::pair<int, int> at) {
    Note note;
    note.string = at.first;
    note.fret = at.second;
    note.pitch = staff.tuning[static_cast<std::size_t>(at.first - 1)] + at.second;
    note.velocity = 80;
    return note;
  };
  for (std::size_t b = 0; b < tune.bars.size(); ++b) {
    Voice voice;
    for (int q = 0; q < 4; ++q) {
      // Throws at the look-up below if a chord has no shape. An F bar plays its bass, 53, on beat
      // 0 and the alternate, 48, on beat 2; in the bar that goes from C to G, beat 2 starts G on
      // its own bass, 43, and shows the new name.
      const std::string name = q < 2 ? chords[b].first : chords[b].second;
      const Shape& shape = shapes.at(name);
      Beat beat;
      beat.startTicks = q * kTicksPerQuarter;
      beat.durationTicks = kTicksPerQuarter;
      beat.duration = 4;
      if (q == 0 || (q == 2 && name != chords[b].first)) beat.chordName = name;
      if (q % 2 == 0) {
        // A new chord in the half bar takes its root; the same chord alternates its bass.
        beat.notes.push_back(noteOn(q == 0 || name != chords[b].first ? shape.bass : shape.alternate));
      } else {
        for (auto at : shape.strum) beat.notes.push_back(noteOn(at));
      }
      voice.beats.push_back(beat);
    }
    Bar bar;
    bar.voices.push_back(voice);
    staff.bars.push_back(bar);
  }
  backing.staves.push_back(staff);
  score.tracks.push_back(backing);
  // Needed again because the call in ohSusanna came before the accompaniment existed.
  finishMasterBars(score);
  return score;
}

}  // namespace tq::notation::testing
