// Guitar Pro 3, 4 and 5: the binary formats, read field by field in file order.
#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "internal/byte_reader.h"
#include "internal/reading.h"
#include "internal/text_encoding.h"
#include "notation/read.h"

namespace tq::notation {
namespace {

// A track record holds this many tuning slots whatever its real string count, and the string bits
// of a beat are laid out for this many too.
constexpr int kGpMaxStrings = 7;

struct MidiChannel {
  int program = 0;
  int volume = 13;
  int balance = 8;
};

// A tuplet fits "enters" notes into the time of "times": {3, 2} plays three notes in the space of
// two.
struct TupletShape {
  int enters, times;
};

// The file stores only the number of notes, so the time they fill comes from this table. A number
// not listed gives nullopt, and readBeat then refuses the file.
std::optional<TupletShape> tupletOf(int n) {
  switch (n) {
    case 1: return TupletShape{1, 1};
    case 3: return TupletShape{3, 2};
    case 5: return TupletShape{5, 4};
    case 6: return TupletShape{6, 4};
    case 7: return TupletShape{7, 4};
    case 9: return TupletShape{9, 8};
    case 10: return TupletShape{10, 8};
    case 11: return TupletShape{11, 8};
    case 12: return TupletShape{12, 8};
    case 13: return TupletShape{13, 8};
    default: return std::nullopt;
  }
}

// Dynamics step by 16 from 15: 1 gives 15, 6 gives 95 and 8 gives 127. The clamp keeps odd values
// playable, so 0 gives 1 instead of -1.
int velocityOfDynamic(int dynamic) { return std::clamp(15 + 16 * (dynamic - 1), 1, 127); }

// Reads a whole score in one forward pass. The fields carry no tags, so a read that is skipped or
// has the wrong width shifts everything after it; values of no interest must still be consumed. A
// reader serves for one file, since read() moves the score out.
class GuitarProReader {
 public:
  explicit GuitarProReader(std::span<const std::uint8_t> bytes) : r_(bytes) {}

  // The calls below follow the order of the file and cannot be rearranged. Read errors collect in
  // r_ and are tested at a few points, so values taken between two tests must not be used for
  // sizes or indexes before r_.ok() has been checked.
  Result<Score> read() {
    readVersion();
    if (!r_.ok()) return fail(r_.failure());
    readInfo();
    if (major_ < 5) tripletFeel_ = r_.boolean("the triplet feel");
    if (major_ >= 4) readLyrics();
    if (gp51()) {
      r_.skip(4 + 4 + 11, "the master effect");
    }
    if (major_ >= 5) readPageSetup();
    if (major_ >= 5) score_.tempoLabel = intByteString("the tempo name");
    int tempo = r_.i32("the tempo");
    // 0 stands for a tempo outside 1 to 2000. A tempo change on the very first beat can still
    // replace it later, in readMixTable.
    score_.tempo = tempo >= 1 && tempo <= 2000 ? tempo : 0;
    if (gp51()) r_.skip(1, "the hide-tempo flag");
    if (major_ >= 4) {
      r_.i8("the key");
      r_.i32("the octave");
    } else {
      r_.i32("the key");
    }
    // All 64 channels are stored ahead of the tracks, 16 for each of 4 ports. readTrack looks up
    // its program, volume and balance here.
    for (auto& channel : channels_) {
      channel.program = r_.i32("a MIDI channel");
      channel.volume = r_.u8("a MIDI channel");
      channel.balance = r_.u8("a MIDI channel");
      r_.skip(4 + 2, "a MIDI channel");
    }
    std::array<int, 19> directions{};
    if (major_ >= 5) {
      for (auto& d : directions) d = r_.i16("the musical directions");
      r_.i32("the master reverb");
    }
    int barCount = r_.i32("the number of bars");
    int trackCount = r_.i32("the number of tracks");
    if (!r_.ok()) return fail(r_.failure());
    // Each bar header takes at least one byte, so a count above the bytes left cannot be true.
    // Checking this first stops a damaged file from causing a huge resize in readMasterBars.
    if (barCount < 1 || barCount > kMaxMasterBars || static_cast<std::size_t>(barCount) > r_.remaining())
      return fail("the file claims " + std::to_string(barCount) + " bars");
    if (trackCount < 1 || trackCount > kMaxTracks || static_cast<std::size_t>(trackCount) > r_.remaining())
      return fail("the file claims " + std::to_string(trackCount) + " tracks");
    readMasterBars(barCount);
    // The directions were read before the bars existed, so they can be attached only now.
    if (major_ >= 5) placeDirections(directions);
    for (int t = 0; t < trackCount && r_.ok(); ++t) readTrack(t);
    if (major_ >= 5) r_.skip(minor_ == 0 ? 2 : 1, "padding after the tracks");
    // Music is stored bar by bar with every track inside each bar, so the loops must nest this way
    // round.
    for (int b = 0; b < barCount && r_.ok(); ++b)
      for (int t = 0; t < trackCount && r_.ok(); ++t) readBar(b, t);
    if (!r_.ok()) return fail(r_.failure());
    // Lyrics attach only to beats that have notes, so all bars must have been read first.
    placeLyrics();
    markDynamicChanges(score_, Note{}.velocity);
    finishMasterBars(score_);
    return std::move(score_);
  }

 private:
  // True for version 5 files with a nonzero minor number; these carry extra fields in the header,
  // tracks and mix tables that 5.0 files lack.
  bool gp51() const { return major_ == 5 && minor_ > 0; }

  // The version field has a fixed width: one length byte, then 30 characters, of which only the
  // first "length" count.
  void readVersion() {
    int length = r_.u8("the version");
    std::string text = r_.chars(30, "the version");
    if (!r_.ok()) return;
    text.resize(static_cast<std::size_t>(std::min(length, 30)));
    // "FICHIER GUITAR PRO v5.10" and the like
    auto at = text.find_last_of("vL");
    if (text.rfind("FICHIER GUITAR PRO ", 0) != 0 || at == std::string::npos || at + 4 > text.size())
      return r_.fail("unknown version \"" + text + "\"");
    // In "v5.10" the digit after the letter gives major 5, and the text from three places after
    // the letter gives minor 10.
    major_ = text[at + 1] - '0';
    minor_ = std::atoi(text.c_str() + at + 3);
    if (major_ < 3 || major_ > 5) r_.fail("unsupported version \"" + text + "\"");
  }

  // A fixed-width text field: it always consumes 1 + size bytes, however short the text. A length
  // byte larger than the field is cut to the field.
  std::string byteString(std::size_t size, const char* what) {
    std::size_t length = r_.u8(what);
    std::string s = r_.chars(size, what);
    s.resize(std::min(length, s.size()));
    return utf8FromCodePage(s);
  }

  // A text field whose leading 32-bit number counts the length byte plus the text: "Title" is
  // stored as 6, 5 and the five letters. A 0 means there is no length byte either, so nothing more
  // is read.
  std::string intByteString(const char* what) {
    int total = r_.i32(what);
    if (total == 0) return {};
    if (total < 0) {
      r_.fail(std::string("a negative length for ") + what);
      return {};
    }
    if (static_cast<std::size_t>(total) > r_.remaining()) {
      r_.fail(std::string("the file ends inside ") + what);
      return {};
    }
    const auto size = static_cast<std::size_t>(total - 1);
    const std::size_t length = r_.u8(what);
    // Some writers give the size alone, with no length byte: a length past the size is the first letter.
    std::string s = length > size ? std::string(1, static_cast<char>(length)) : std::string();
    s += r_.chars(size, what);
    if (length <= size) s.resize(length);
    return utf8FromCodePage(s);
  }

  // Unlike intByteString, the 32-bit number here is the text length itself and no length byte
  // follows.
  std::string intString(const char* what) {
    int length = r_.i32(what);
    if (length < 0 || static_cast<std::size_t>(length) > r_.remaining()) {
      r_.fail(std::string(length < 0 ? "a negative length for " : "the file ends inside ") + what);
      return {};
    }
    return utf8FromCodePage(r_.chars(static_cast<std::size_t>(length), what));
  }

  void readInfo() {
    score_.title = intByteString("the title");
    score_.subtitle = intByteString("the subtitle");
    score_.artist = intByteString("the artist");
    score_.album = intByteString("the album");
    score_.words = intByteString("the words credit");
    // Before version 5 a single credit covers both words and music, so it fills both fields.
    if (major_ >= 5) score_.music = intByteString("the music credit");
    else score_.music = score_.words;
    score_.copyright = intByteString("the copyright");
    score_.tab = intByteString("the tab credit");
    // Read only to move past it; the text is dropped, as are the notice lines below.
    intByteString("the instructions");
    int notices = r_.i32("the notice");
    // Each notice line takes at least the 4 bytes of its length, which bounds a believable count.
    if (notices < 0 || static_cast<std::size_t>(notices) > r_.remaining() / 4) return r_.fail("a bad notice line count");
    for (int i = 0; i < notices && r_.ok(); ++i) intByteString("the notice");
  }

  void readLyrics() {
    // Counted from 1; any number a damaged file holds, the least one included, stays an int.
    auto fromOne = [&] { return static_cast<int>(std::max<long long>(r_.i32("the lyrics"), 0) - 1); };
    // A stored 0 becomes -1, which placeLyrics takes as no lyrics track; a stored 3 becomes index
    // 2.
    lyricsTrack_ = fromOne();
    for (auto& line : lyrics_) {
      line.fromBar = fromOne();
      line.text = intString("the lyrics");
      if (!r_.ok()) return;
    }
  }

  // Each line's syllables, split at blanks and hyphens (a hyphen stays with the syllable before it),
  // go one to a beat with notes of the track's first voice from the line's bar on.
  void placeLyrics() {
    // Version 3 files never set lyricsTrack_, so it keeps its initial -1 and they leave here.
    if (lyricsTrack_ < 0 || static_cast<std::size_t>(lyricsTrack_) >= score_.tracks.size()) return;
    auto& bars = score_.tracks[static_cast<std::size_t>(lyricsTrack_)].staves[0].bars;
    for (std::size_t verse = 0; verse < lyrics_.size(); ++verse) {
      std::vector<std::string> syllables;
      std::string current;
      for (char c : lyrics_[verse].text) {
        if (c == '-') current += c;
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '-') {
          // "Hel-lo" gives "Hel-" and "lo". A hyphen standing alone, as in "a - b" or the second
          // one of "a--b", yields no syllable and so uses up no beat.
          if (!current.empty() && current != "-") syllables.push_back(current);
          current.clear();
        } else {
          current += c;
        }
      }
      if (!current.empty()) syllables.push_back(current);
      std::size_t next = 0;
      // A line that starts at bar -1 is taken to start at the first bar. Syllables left over after
      // the last bar are dropped.
      for (std::size_t b = static_cast<std::size_t>(std::max(0, lyrics_[verse].fromBar)); b < bars.size() && next < syllables.size(); ++b) {
        if (bars[b].voices.empty()) continue;
        for (Beat& beat : bars[b].voices[0].beats) {
          if (beat.notes.empty() || next >= syllables.size()) continue;
          // The index in beat.lyrics is the verse number, so earlier verses without a syllable
          // here are padded: a third verse alone gives two empty entries and then its text.
          beat.lyrics.resize(std::max(beat.lyrics.size(), verse + 1));
          beat.lyrics[verse] = syllables[next++];
        }
      }
    }
  }

  void readPageSetup() {
    r_.skip(7 * 4 + 2, "the page setup");
    for (int i = 0; i < 10 && r_.ok(); ++i) intByteString("the page setup");
  }

  // Reads the headers of all bars before any track. Time signature and key carry over from bar to
  // bar, so the locals hold the running values and each bar gets a full copy.
  void readMasterBars(int count) {
    score_.masterBars.resize(static_cast<std::size_t>(count));
    int numerator = 4, denominator = 4, key = 0;
    // A key signature, then whether it is minor; it holds until the next bar that gives one.
    auto readKey = [&] {
      key = std::clamp<int>(r_.i8("a key signature"), -7, 7);
      r_.skip(1, "a key signature");
    };
    for (int i = 0; i < count && r_.ok(); ++i) {
      MasterBar& bar = score_.masterBars[static_cast<std::size_t>(i)];
      // From version 5 on, every header but the first is preceded by one extra byte.
      if (major_ >= 5 && i > 0) r_.skip(1, "a bar header");
      int flags = r_.u8("a bar header");
      if (flags & 0x01) numerator = r_.i8("a time signature");
      if (flags & 0x02) denominator = r_.i8("a time signature");
      // Checked on every bar, since numerator and denominator can change separately: a bar may
      // give only one of them and keep the other from before.
      if (numerator < 1 || numerator > 128 || !validDenominator(denominator))
        return r_.fail("time signature " + std::to_string(numerator) + "/" + std::to_string(denominator) +
                       " in bar " + std::to_string(i + 1));
      bar.timeNumerator = numerator;
      bar.timeDenominator = denominator;
      bar.repeatStart = flags & 0x04;
      if (flags & 0x80) bar.end = MasterBar::End::doubleBar;
      bar.tripletFeel = tripletFeel_ ? MasterBar::Feel::triplet8th : MasterBar::Feel::straight;
      if (major_ >= 5) {
        // Version 5 stores the repeat count used here as it is, while older versions store one
        // less: a stored 1 becomes 2 in the branch for versions 3 and 4.
        if (flags & 0x08) bar.repeatCount = std::clamp<int>(r_.i8("a repeat"), 2, 100);
        if (flags & 0x20) readMarker(bar);
        // In version 5 the byte is already a bit mask, one bit per ending. The marker also comes
        // before it here, whereas older versions put the marker after the ending.
        if (flags & 0x10) bar.endings = r_.u8("an alternate ending");
        if (flags & 0x40) readKey();
        if (flags & 0x03) r_.skip(4, "the beaming");
        // This byte is present exactly when no alternate ending was given, so the header's length
        // depends on the same flag twice.
        if (!(flags & 0x10)) r_.skip(1, "a bar header");
        int feel = r_.u8("the triplet feel");  // 1 eighths, 2 sixteenths
        bar.tripletFeel = feel == 1 ? MasterBar::Feel::triplet8th : feel == 2 ? MasterBar::Feel::triplet16th : MasterBar::Feel::straight;
      } else {
        if (flags & 0x08) bar.repeatCount = std::clamp<int>(r_.i8("a repeat") + 1, 2, 100);
        if (flags & 0x10) {
          // The number of this ending; earlier endings since the repeat started are taken off.
          int n = std::clamp<int>(r_.u8("an alternate ending"), 0, 31);
          std::uint32_t before = 0;
          for (int j = i - 1; j >= 0; --j) {
            const MasterBar& prior = score_.masterBars[static_cast<std::size_t>(j)];
            if (prior.repeatStart) break;
            before |= prior.endings;
          }
          // With n = 3 the mask is 0b111; if an earlier bar of this repeat already took ending 1,
          // before is 0b001 and this bar gets 0b110, endings 2 and 3. The limit of 31 keeps the
          // shift within 32 bits.
          bar.endings = ((1u << n) - 1) & ~before;
        }
        if (flags & 0x20) readMarker(bar);
        if (flags & 0x40) readKey();
      }
      // Assigned after both branches, so a bar without its own key signature still gets the
      // running one.
      bar.keySignature = key;
    }
  }

  void readMarker(MasterBar& bar) {
    bar.marker = intByteString("a marker");
    r_.skip(4, "a marker colour");
  }

  void placeDirections(const std::array<int, 19>& d) {
    // Directions hold bar numbers counted from 1. Values below 1 or past the last bar give
    // nullptr, and the sign or jump is left out without failing the file.
    auto at = [&](int number) -> MasterBar* {
      if (number < 1 || static_cast<std::size_t>(number) > score_.masterBars.size()) return nullptr;
      return &score_.masterBars[static_cast<std::size_t>(number - 1)];
    };
    const Sign signs[] = {Sign::coda, Sign::doubleCoda, Sign::segno, Sign::segnoSegno, Sign::fine};
    // The first 5 of the 19 numbers place signs and the other 14 place jumps, so the order of both
    // arrays is that of the file. A bar can gather several signs, but keeps only the last jump
    // assigned to it.
    for (int i = 0; i < 5; ++i)
      if (MasterBar* bar = at(d[static_cast<std::size_t>(i)])) bar->signs |= static_cast<std::uint8_t>(signs[i]);
    const Jump jumps[] = {Jump::daCapo, Jump::daCapoAlCoda, Jump::daCapoAlDoubleCoda, Jump::daCapoAlFine,
                          Jump::daSegno, Jump::daSegnoAlCoda, Jump::daSegnoAlDoubleCoda, Jump::daSegnoAlFine,
                          Jump::daSegnoSegno, Jump::daSegnoSegnoAlCoda, Jump::daSegnoSegnoAlDoubleCoda,
                          Jump::daSegnoSegnoAlFine, Jump::daCoda, Jump::daDoubleCoda};
    for (int i = 0; i < 14; ++i)
      if (MasterBar* bar = at(d[static_cast<std::size_t>(5 + i)])) bar->jump = jumps[i];
  }

  // Adds one track with a single staff. Every track gets one bar slot per master bar and one entry
  // in lastFret_, which readBar, readNotes and readNote index without further checks.
  void readTrack(int index) {
    if (major_ >= 5 && (index == 0 || minor_ == 0)) r_.skip(1, "a track");
    Track track;
    track.index = index;
    int flags = r_.u8("a track");
    track.name = byteString(40, "a track name");
    int strings = r_.i32("the strings of a track");
    if (r_.ok() && (strings < 1 || strings > kGpMaxStrings))
      return r_.fail("track " + std::to_string(index + 1) + " claims " + std::to_string(strings) + " strings");
    Staff staff;
    // All seven tunings are consumed even for a six-string track; only the first "strings" are
    // kept, so tuning.size() later serves as the string count.
    for (int s = 0; s < kGpMaxStrings; ++s) {
      int pitch = r_.i32("a string tuning");
      if (s < strings) staff.tuning.push_back(std::clamp(pitch, 0, 127));
    }
    int port = r_.i32("a MIDI port");
    int channel = r_.i32("a MIDI channel");
    int effectChannel = r_.i32("a MIDI channel");
    r_.i32("the fret count");
    int capo = r_.i32("the capo");
    r_.skip(4, "a track colour");
    staff.capo = capo >= 0 && capo <= 24 ? capo : 0;
    staff.showTablature = true;
    staff.showStandardNotation = true;
    if (gp51()) {
      int shown = r_.i16("the track settings");
      staff.showTablature = shown & 0x0001;
      staff.showStandardNotation = shown & 0x0002;
      // A staff that shows neither tablature nor notation would be invisible, so notation is
      // turned on.
      if (!staff.showTablature && !staff.showStandardNotation) staff.showStandardNotation = true;
      r_.skip(1, "the track settings");
      track.playback.bank = r_.u8("the track settings");
      // The settings block is 49 bytes long; the 4 taken off are the 2-byte flags, the skipped
      // byte and the bank read just above.
      r_.skip(49 - 4, "the track settings");
      intByteString("a track effect");
      intByteString("a track effect");
    } else if (major_ >= 5) {
      r_.skip(44, "the track settings");
    }
    if (major_ >= 5) {
      track.playback.solo = flags & 0x10;
      track.playback.mute = flags & 0x20;
    }
    bool known = port >= 1 && port <= 4 && channel >= 1 && channel <= 16;
    if (!known) channel = 1;
    if (effectChannel < 1 || effectChannel > 16) effectChannel = channel;
    // Port 2, channel 3 gives (2 - 1) * 16 + (3 - 1) = 18 in channels_. An unusable port or
    // channel gives -1, and the track then keeps its default sound settings on channel 1.
    int global = known ? (port - 1) * 16 + (channel - 1) : -1;
    if (global >= 0) {
      const MidiChannel& midi = channels_[static_cast<std::size_t>(global)];
      track.playback.program = std::clamp(midi.program, 0, 127);
      track.playback.volume = std::clamp(midi.volume, 0, 16);
      track.playback.balance = std::clamp(midi.balance, 0, 16);
    }
    track.playback.primaryChannel = channel - 1;
    track.playback.secondaryChannel = effectChannel - 1;
    // Playback channels count from 0, so 9 is the tenth channel, which General MIDI reserves for
    // percussion.
    track.percussion = (flags & 0x01) || track.playback.primaryChannel == 9;
    staff.percussion = track.percussion;
    if (track.percussion) staff.showTablature = false;
    staff.bars.resize(score_.masterBars.size());
    track.staves.push_back(std::move(staff));
    lastFret_.emplace_back();
    score_.tracks.push_back(std::move(track));
  }

  // Fills one bar of one track. Version 5 stores two voices per bar and older versions one; beats
  // are placed one after another, with pos as the running start within the bar, beginning again at
  // 0 for each voice.
  void readBar(int barIndex, int trackIndex) {
    Track& track = score_.tracks[static_cast<std::size_t>(trackIndex)];
    Bar& bar = track.staves[0].bars[static_cast<std::size_t>(barIndex)];
    int voices = major_ >= 5 ? 2 : 1;
    bar.voices.resize(static_cast<std::size_t>(voices));
    for (int v = 0; v < voices && r_.ok(); ++v) {
      int beats = r_.i32("the beat count");
      if (r_.ok() && (beats < 0 || beats > kMaxBeatsPerVoice || static_cast<std::size_t>(beats) > r_.remaining()))
        return r_.fail("bar " + std::to_string(barIndex + 1) + " of track " + std::to_string(trackIndex + 1) +
                       " claims " + std::to_string(beats) + " beats");
      int pos = 0;
      // readNotes and readNote use this to keep the tied notes of the two voices apart.
      voice_ = v;
      for (int b = 0; b < beats && r_.ok(); ++b) {
        Beat beat = readBeat(track, barIndex, pos);
        if (!r_.ok()) return;
        pos += beat.durationTicks;
        bar.voices[static_cast<std::size_t>(v)].beats.push_back(std::move(beat));
      }
    }
    // Guitar Pro ends a file with the last bar's notes, without its line break.
    bool endOfFile = static_cast<std::size_t>(barIndex + 1) == score_.masterBars.size() &&
                     static_cast<std::size_t>(trackIndex + 1) == score_.tracks.size() && r_.remaining() == 0;
    if (major_ >= 5 && !endOfFile) r_.skip(1, "a bar's line break");
  }

  // Reads one beat. The flag byte says which optional parts follow, and these must be read in the
  // order below; the effects are gathered first because readNotes applies them to each note.
  Beat readBeat(Track& track, int barIndex, int pos) {
    Beat beat;
    beat.startTicks = pos;
    int flags = r_.u8("a beat");
    bool empty = false;
    if (flags & 0x40) {
      int status = r_.u8("a beat");
      empty = status == 0;
      beat.rest = true;
    }
    int code = r_.i8("a beat duration");
    if (r_.ok() && (code < -2 || code > 5)) {
      r_.fail("a beat duration code " + std::to_string(code));
      return beat;
    }
    // Code -2 is a whole note (1), 0 a quarter (4) and 5 a 128th (128). The range check above
    // keeps the shift valid.
    beat.duration = 1 << (code + 2);
    beat.dots = (flags & 0x01) ? 1 : 0;
    if (flags & 0x20) {
      int n = r_.i32("a tuplet");
      if (auto shape = tupletOf(n)) {
        beat.tupletNumerator = shape->enters;
        beat.tupletDenominator = shape->times;
      } else if (r_.ok()) {
        r_.fail("a tuplet of " + std::to_string(n));
        return beat;
      }
    }
    // An empty beat takes no time, so the next beat of the voice starts at the same position.
    beat.durationTicks = empty ? 0 : beatTicks(beat.duration, beat.dots, beat.tupletNumerator, beat.tupletDenominator);
    if (flags & 0x02) readChord(beat, track.staves[0]);
    if (flags & 0x04) beat.text = intByteString("a beat text");
    BeatEffects effects;
    if (flags & 0x08) effects = readBeatEffects(beat);
    if (flags & 0x10) readMixTable(beat, barIndex, pos);
    readNotes(track, beat, effects);
    if (major_ >= 5) {
      // Version 5 closes each beat with a second set of flags, and one of its bits announces a
      // further byte.
      int flags2 = r_.i16("a beat");
      if (flags2 & 0x0800) r_.skip(1, "a beat");
    }
    return beat;
  }

  // The leading flag selects between a short diagram and a fixed-size block whose layout depends
  // on the version. The name is kept in both cases, even when the diagram is turned down.
  void readChord(Beat& beat, Staff& staff) {
    const int strings = static_cast<int>(staff.tuning.size());
    bool modern = r_.boolean("a chord diagram");
    // The frets of the diagram's strings, first string first (-1 not played), from its first fret on.
    auto readFrets = [&](int firstFret, int count) {
      ChordDiagram d;
      for (int i = 0; i < count; ++i) d.frets.push_back(r_.i32("a chord diagram"));
      // The file always gives 6 or 7 frets; those beyond the track's own strings are dropped, once
      // all have been read.
      d.frets.resize(static_cast<std::size_t>(std::clamp(strings, 0, count)));
      const bool usable = r_.ok() && firstFret >= 1 && firstFret <= 24 &&
                          std::all_of(d.frets.begin(), d.frets.end(), [](int f) { return f >= -1 && f <= 30; });
      d.firstFret = firstFret;
      // A diagram with no fretted or open string is not stored. The cap on diagrams also keeps the
      // index well within the 16 bits it is stored in; further chords keep just their names.
      if (usable && std::any_of(d.frets.begin(), d.frets.end(), [](int f) { return f >= 0; }) && staff.diagrams.size() < 4096) {
        beat.diagram = static_cast<std::int16_t>(staff.diagrams.size());
        staff.diagrams.push_back(std::move(d));
      }
    };
    if (!modern) {
      beat.chordName = intByteString("a chord name");
      // In the short form a first fret of 0 means that no frets follow at all.
      if (const int firstFret = r_.i32("a chord diagram"); firstFret != 0) readFrets(firstFret, 6);
      return;
    }
    if (major_ == 3) {
      r_.skip(25, "a chord diagram");
      beat.chordName = byteString(22, "a chord name");
      r_.skip(12, "a chord diagram");  // its fifth, ninth and eleventh
      readFrets(r_.i32("a chord diagram"), 6);
      // The block is 124 bytes in total, and the terms taken off are the parts read above; the 23
      // is the name's length byte plus its 22 characters.
      r_.skip(124 - 25 - 23 - 12 - 4 - 6 * 4, "a chord diagram");
    } else {
      r_.skip(16, "a chord diagram");
      beat.chordName = byteString(22, "a chord name");
      r_.skip(3, "a chord diagram");  // its fifth, ninth and eleventh
      readFrets(r_.i32("a chord diagram"), 7);
      r_.skip(106 - 16 - 23 - 3 - 4 - 7 * 4, "a chord diagram");
    }
  }

  // Turns positions from 0 to 60 into a fraction from 0 to 1, and values into semitones: a point
  // at 30 with value 100 becomes {0.5, 2.0}. More than 64 points counts as damage. Also used to
  // step over the tremolo bar of a beat, where the result is dropped.
  std::vector<BendPoint> readBend() {
    r_.i8("a bend");
    r_.i32("a bend");
    int points = r_.i32("a bend");
    std::vector<BendPoint> out;
    if (r_.ok() && (points < 0 || points > 64)) {
      r_.fail("a bend of " + std::to_string(points) + " points");
      return out;
    }
    for (int i = 0; i < points && r_.ok(); ++i) {
      int position = r_.i32("a bend point");
      int value = r_.i32("a bend point");
      r_.skip(1, "a bend point");
      out.push_back({std::clamp(position, 0, 60) / 60.0, value / 50.0});  // 100 is a whole tone
    }
    return out;
  }

  // Version 3 keeps harmonics on the beat: they sound on each of its notes.
  struct BeatEffects {
    bool vibrato = false;
    Harmonic harmonic = Harmonic::none;
  };

  // Writes technique and strokes to the beat itself, and returns what has to be applied to each
  // note once the notes are read.
  BeatEffects readBeatEffects(Beat& beat) {
    int flags1 = r_.u8("beat effects");
    int flags2 = major_ >= 4 ? r_.u8("beat effects") : 0;
    // 1 tapped, 2 slapped, 3 popped; in version 3 a 0 is the tremolo bar, its dive after it either way.
    auto technique = [&] {
      const int t = r_.u8("a beat effect");
      beat.technique = t == 1 ? Technique::tap : t == 2 ? Technique::slap : t == 3 ? Technique::pop : Technique::none;
    };
    if (major_ == 3) {
      if (flags1 & 0x20) {
        technique();
        r_.i32("a beat effect");
      }
    } else {
      // From version 4 on the tremolo bar has its own flag and a full bend curve, so no dive value
      // follows the technique byte.
      if (flags1 & 0x20) technique();
      if (flags2 & 0x04) readBend();
    }
    if (flags1 & 0x40) {
      // The speeds of a downstroke and an upstroke (version 5 writes the upstroke first): a note value
      // from 1 (a 128th) to 6 (a quarter).
      int first = r_.i8("a stroke");
      int second = r_.i8("a stroke");
      int down = major_ >= 5 ? second : first;
      int up = major_ >= 5 ? first : second;
      // A usable downstroke wins; the upstroke counts only when the downstroke is out of range.
      int speed = down >= 1 && down <= 6 ? down : up;
      if (speed >= 1 && speed <= 6) {
        beat.stroke = down >= 1 && down <= 6 ? Stroke::lowToHigh : Stroke::highToLow;
        beat.strokeArrowDown = beat.stroke == Stroke::lowToHigh;
        // 4 * kTicksPerQuarter is a whole note: speed 1 shifts by 7, giving a 128th, and speed 6
        // shifts by 2, giving a quarter.
        beat.strokeTicks = (4 * kTicksPerQuarter) >> (8 - speed);
      }
    }
    if (major_ >= 4 && (flags2 & 0x02)) {
      const int pick = r_.i8("a pick stroke");
      beat.pickStroke = pick == 1 ? Beat::PickStroke::up : pick == 2 ? Beat::PickStroke::down : Beat::PickStroke::none;
    }
    BeatEffects effects;
    effects.vibrato = (flags1 & 0x03) != 0;
    if (major_ == 3) effects.harmonic = (flags1 & 0x08) ? Harmonic::artificial : (flags1 & 0x04) ? Harmonic::natural : Harmonic::none;
    return effects;
  }

  // Reads a change of sound or tempo made at this beat. A negative value means "unchanged", and
  // most versions' fields must be consumed even though only instrument, volume, balance and tempo
  // are kept.
  void readMixTable(Beat& beat, int barIndex, int pos) {
    int instrument = r_.i8("a mix table");
    if (major_ >= 5) r_.skip(16, "a mix table");
    std::array<int, 6> values{};
    for (auto& v : values) v = r_.i8("a mix table");
    if (major_ >= 5) intByteString("a tempo name");
    int tempo = r_.i32("a mix table");
    // Each value that changes has one more byte, and these come after the tempo, not beside their
    // values. That is why all six are kept in an array.
    for (int v : values)
      if (v >= 0) r_.i8("a mix table");
    if (tempo >= 0) {
      r_.i8("a mix table");
      if (gp51()) r_.skip(1, "a mix table");
    }
    if (major_ >= 4) r_.u8("a mix table");
    if (major_ >= 5) {
      r_.i8("a mix table");
      if (gp51()) {
        intByteString("a mix table effect");
        intByteString("a mix table effect");
      }
    }
    // Nothing is recorded from a table cut short by the end of the file.
    if (!r_.ok()) return;
    if (instrument >= 0) beat.automations.push_back({Automation::Kind::instrument, static_cast<double>(instrument)});
    if (values[0] >= 0) beat.automations.push_back({Automation::Kind::volume, static_cast<double>(std::min(values[0], 16))});
    if (values[1] >= 0) beat.automations.push_back({Automation::Kind::balance, static_cast<double>(std::min(values[1], 16))});
    if (tempo >= 1 && tempo <= 2000) {
      beat.automations.push_back({Automation::Kind::tempo, static_cast<double>(tempo)});
      auto& tempos = score_.masterBars[static_cast<std::size_t>(barIndex)].tempos;
      // Tempo belongs to the whole score, but several tracks can state it at the same place; only
      // the first mark at a position is kept for the bar.
      bool known = std::any_of(tempos.begin(), tempos.end(), [&](const TempoMark& m) { return m.offsetTicks == pos; });
      if (!known) tempos.push_back({pos, static_cast<double>(tempo)});
      // A tempo on the first beat of the piece replaces the one from the file header.
      if (barIndex == 0 && pos == 0) score_.tempo = tempo;
    }
  }

  void readNotes(Track& track, Beat& beat, const BeatEffects& effects) {
    int stringFlags = r_.u8("the strings of a beat");
    Staff& staff = track.staves[0];
    int strings = static_cast<int>(staff.tuning.size());
    for (int s = 1; s <= strings && r_.ok(); ++s) {
      // String 1 is bit 6 and string 7 is bit 0. Notes are stored in the same order, first string
      // first.
      if (!(stringFlags & (1 << (7 - s)))) continue;
      Note note = readNote(track, s, effects.harmonic);
      // Merged after readNote, because readNoteEffects assigns vibrato outright and would
      // overwrite the beat's.
      note.vibrato = note.vibrato || effects.vibrato;
      if (r_.ok()) beat.notes.push_back(std::move(note));
    }
    // A beat marked as a rest that still carries notes counts as sounding.
    if (!beat.notes.empty()) beat.rest = false;
    // A tie after a rest has nothing to continue.
    if (beat.notes.empty()) {
      auto& last = lastFret_[static_cast<std::size_t>(track.index)];
      // Only the current voice is cleared; ties in the track's other voice remain.
      for (int s = 1; s <= kGpMaxStrings; ++s) last.erase(voice_ * 16 + s);
    }
  }

  // Reads one note and works out its pitch. As in readBeat, the flags decide which parts are
  // present and the order is fixed. Fret and tie must be settled before the effects, and the pitch
  // comes last because it depends on the harmonic.
  Note readNote(Track& track, int string, Harmonic beatHarmonic) {
    Note note;
    note.string = string;
    // Reset for each note, so that harmonicKey never sees data left by the one before.
    harmonicData_ = -1;
    harmonicOctaves_ = 1;
    int flags = r_.u8("a note");
    note.ghost = flags & 0x04;
    if (flags & 0x40) note.accent = Accent::normal;
    if (major_ >= 5 && (flags & 0x02)) note.accent = Accent::heavy;
    int type = 1;
    if (flags & 0x20) type = r_.u8("a note");
    if (major_ < 5 && (flags & 0x01)) r_.skip(2, "a note");
    if (flags & 0x10) note.velocity = velocityOfDynamic(r_.i8("a note dynamic"));
    int fret = 0;
    if (flags & 0x20) fret = r_.i8("a fret");
    if (r_.ok() && (fret < 0 || fret > 127)) {
      r_.fail("fret " + std::to_string(fret));
      return note;
    }
    if (flags & 0x80) r_.skip(2, "a fingering");
    if (major_ >= 5) {
      if (flags & 0x01) r_.f64("a note");
      r_.u8("a note");
    }
    auto& last = lastFret_[static_cast<std::size_t>(track.index)];
    if (type == 2) {
      // Tied to nothing (the first note on its string, or after a rest), it stays silent.
      note.tieDestination = true;
      auto it = last.find(voice_ * 16 + string);
      fret = it != last.end() ? it->second : fret;
    }
    note.dead = type == 3;
    note.fret = fret;
    // Also stored for tied notes, so a chain of ties keeps handing the same fret on.
    last[voice_ * 16 + string] = fret;
    if (flags & 0x08) readNoteEffects(note);
    // A harmonic given on the note itself takes precedence over the beat's.
    if (note.harmonic == Harmonic::none) note.harmonic = beatHarmonic;
    const Staff& staff = track.staves[0];
    if (track.percussion) {
      // On a percussion track the fret number is itself the key of the drum, so tuning, capo and
      // harmonics are not applied.
      note.pitch = fret;
      return note;
    }
    // Frets count from the capo, so its position is added to the open string.
    const int open = staff.tuning[static_cast<std::size_t>(string - 1)] + staff.capo;
    auto key = [&](int f) { return std::clamp(open + f, 0, 127); };
    note.pitch = key(fret);
    if (note.hasGrace) note.grace.pitch = key(note.grace.fret);
    if (note.trillFret >= 0) note.trillPitch = key(note.trillFret);
    note.pitch = std::clamp(harmonicKey(note, open, fret), 0, 127);
    return note;
  }

  // The key a harmonic sounds: a natural one by its node, an artificial one by the pitch class the
  // file names (version 5) or its distance (version 4), a tapped one by the node of the tapped fret.
  int harmonicKey(const Note& note, int open, int fret) const {
    const int fretted = open + fret;
    switch (note.harmonic) {
      case Harmonic::natural:
        return naturalHarmonicSemitones(fret) ? open + naturalHarmonicSemitones(fret) : fretted;
      case Harmonic::artificial:
        if (major_ >= 5 && harmonicData_ >= 0 && harmonicData_ < 12)
          return fretted + 12 * harmonicOctaves_ + ((harmonicData_ - fretted % 12) + 12) % 12;
        if (major_ == 4 && harmonicData_ == 15) return fretted + 24;
        if (major_ == 4 && harmonicData_ == 17) return fretted + 19;
        return fretted + 12;
      case Harmonic::tapped: {
        // The tapped fret is measured from the stopped one: stopped at 5 and tapped at 17, the
        // node is 12 frets up. A tap at or below the stopped fret, or one that hits no node,
        // sounds an octave up.
        int node = major_ >= 5 && harmonicData_ > fret ? naturalHarmonicSemitones(harmonicData_ - fret) : 12;
        return fretted + (node ? node : 12);
      }
      case Harmonic::pinch: return fretted + 12;
      default: return fretted;
    }
  }

  // Versions 4 and 5 have two flag bytes and version 3 only one. All flags come before the data of
  // the effects, which must then be consumed in the order below.
  void readNoteEffects(Note& note) {
    int flags1 = r_.u8("note effects");
    int flags2 = major_ >= 4 ? r_.u8("note effects") : 0;
    note.hammerOrPull = flags1 & 0x02;
    note.letRing = flags1 & 0x08;
    if (major_ == 3 && (flags1 & 0x04)) note.slide = Slide::shift;
    if (flags1 & 0x01) note.bend = readBend();
    if (flags1 & 0x10) {
      note.hasGrace = true;
      note.grace.fret = std::clamp<int>(r_.u8("a grace note"), 0, 99);
      note.grace.velocity = velocityOfDynamic(r_.u8("a grace note"));
      r_.u8("a grace note");
      int d = r_.u8("a grace note");
      // 1 gives a 64th, 2 a 32nd and 3 a 16th: for 3 the whole note is divided by 1 << 4. Clamping
      // turns other values into the nearest of these.
      note.grace.durationTicks = 4 * kTicksPerQuarter / (1 << (7 - std::clamp(d, 1, 3)));
      if (major_ >= 5) {
        int graceFlags = r_.u8("a grace note");
        note.grace.dead = graceFlags & 0x01;
        note.grace.onBeat = graceFlags & 0x02;
      }
    }
    if (major_ < 4) return;
    note.staccato = flags2 & 0x01;
    note.palmMute = flags2 & 0x02;
    note.vibrato = flags2 & 0x40;
    if (flags2 & 0x04) {
      int value = r_.u8("a tremolo picking");  // 1 an eighth, 2 a 16th, 3 a 32nd
      // 1 shifts a whole note by 3, giving an eighth; 3 shifts it by 5, giving a 32nd. Other
      // values leave the tremolo unset.
      if (value >= 1 && value <= 3) note.tremoloTicks = (4 * kTicksPerQuarter) >> (value + 2);
    }
    if (flags2 & 0x08) {
      int slide = r_.i8("a slide");
      if (major_ >= 5) {
        // Version 5 stores slides as bits, so several may be set; the note holds only one, and the
        // first match in this order wins. Version 4 stores a single number, negative for slides
        // into the note.
        note.slide = (slide & 0x01) ? Slide::shift : (slide & 0x02) ? Slide::legato : (slide & 0x04) ? Slide::outDown
                   : (slide & 0x08) ? Slide::outUp : (slide & 0x10) ? Slide::intoFromBelow : (slide & 0x20) ? Slide::intoFromAbove
                   : Slide::none;
      } else {
        note.slide = slide == 1 ? Slide::shift : slide == 2 ? Slide::legato : slide == 3 ? Slide::outDown
                   : slide == 4 ? Slide::outUp : slide == -1 ? Slide::intoFromBelow : slide == -2 ? Slide::intoFromAbove
                   : Slide::none;
      }
    }
    if (flags2 & 0x10) {
      int type = r_.i8("a harmonic");
      if (major_ >= 5) {
        if (type == 2) {
          // The note it sounds: a letter's pitch class, an accidental (-1 flat, 1 sharp) and how many
          // octaves above the stopped note (0 loco, 1 8va, 2 15ma; a harmonic is never below the octave).
          int letter = r_.u8("a harmonic");
          int accidental = r_.i8("a harmonic");
          int octave = r_.u8("a harmonic");
          if (letter < 12 && accidental >= -2 && accidental <= 2 && octave <= 3) {
            // Adding 12 before the remainder keeps the result from 0 to 11: letter 0 with a flat
            // gives (0 - 1 + 12) % 12 = 11.
            harmonicData_ = (letter + accidental + 12) % 12;
            harmonicOctaves_ = std::max(1, octave);
          }
        }
        if (type == 3) harmonicData_ = r_.u8("a harmonic");  // the fret tapped
        note.harmonic = type == 1 ? Harmonic::natural : type == 2 ? Harmonic::artificial : type == 3 ? Harmonic::tapped
                      : type == 4 ? Harmonic::pinch : type == 5 ? Harmonic::semi : Harmonic::none;
      } else {
        note.harmonic = type == 1 ? Harmonic::natural : type == 3 ? Harmonic::tapped : type == 4 ? Harmonic::pinch
                      : type == 5 ? Harmonic::semi : type >= 15 ? Harmonic::artificial : Harmonic::none;
        // In version 4 the type number itself tells the artificial harmonics apart, so harmonicKey
        // needs it as read.
        harmonicData_ = type;
      }
    }
    if (flags2 & 0x20) {
      note.trillFret = std::clamp<int>(r_.i8("a trill"), 0, 99);
      int period = r_.i8("a trill");  // 1 a 16th, 2 a 32nd, 3 a 64th
      // The clamp keeps the shift between 4 and 6, from a 16th to a 64th.
      note.trillTicks = (4 * kTicksPerQuarter) >> (std::clamp(period, 1, 3) + 3);
      note.ornamentSign = Ornament::trill;
      note.trillLine = true;
    }
  }

  ByteReader r_;
  int major_ = 0, minor_ = 0;
  bool tripletFeel_ = false;
  std::array<MidiChannel, 64> channels_{};
  std::vector<std::map<int, int>> lastFret_;  // per track: voice * 16 + string -> fret, for tied notes
  int voice_ = 0;                             // the voice being read
  int harmonicData_ = -1;                     // what the note being read says of its harmonic
  int harmonicOctaves_ = 1;                   // and, for an artificial one of version 5, its octaves up
  struct LyricLine {
    int fromBar = 0;
    std::string text;
  };
  int lyricsTrack_ = -1;
  std::array<LyricLine, 5> lyrics_{};
  Score score_;
};

}  // namespace

// Refuses empty and oversized input before parsing. What the reader returns, score or failure,
// passes through checked() on its way out.
Result<Score> readGuitarPro(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the file is empty");
  if (bytes.size() > kMaxScoreBytes)
    return fail("the file has " + std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(kMaxScoreBytes) + " allowed");
  return checked(GuitarProReader(bytes).read());
}

}  // namespace tq::notation
