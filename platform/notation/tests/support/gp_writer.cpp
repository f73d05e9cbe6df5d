/*
 * Turns an in-memory Score into the bytes of a Guitar Pro 3, 4 or 5 file, and builds sample scores
 * to feed it. guitarProOf appends every field to one Out buffer in file order: song texts, channel
 * table, bar headers, track headers, then the beats bar by bar and track by track. The layout is
 * positional, so a field that is missing or extra for a version shifts everything after it. Values
 * that the Score does not supply are written as fixed fillers. structureSong starts from
 * exampleSong and adds repeats, endings and jumps.
 */
#include "support/gp_writer.h"

#include <cstring>
#include <string>

namespace tq::notation::testing {
namespace {

// Append-only byte buffer that stores integers with the lowest byte first, whatever the host's
// byte order. For example, i32(100) appends 64 00 00 00 in hex.
class Out {
 public:
  std::vector<std::uint8_t> bytes;
  // Keeps only the low eight bits, so -1 becomes 0xFF and a value above 255 wraps.
  void u8(int v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
  void i16(int v) {
    u8(v & 0xFF);
    u8((v >> 8) & 0xFF);
  }
  void i32(int v) {
    // The unsigned copy makes the shifts well defined for negative values; -1 comes out as four
    // 0xFF bytes.
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((u >> (8 * i)) & 0xFF));
  }
  void zeros(int n) {
    for (int i = 0; i < n; ++i) u8(0);
  }
  // Writes a length byte and then exactly size bytes, padding with zeros, so the field always
  // takes size + 1 bytes. The text should fit in size, because the length byte comes from the
  // whole text.
  void byteString(const std::string& s, int size) {
    u8(static_cast<int>(s.size()));
    for (int i = 0; i < size; ++i) u8(i < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[static_cast<std::size_t>(i)]) : 0);
  }
  // The leading integer counts the length byte as well as the text: "abc" gives 4, then 3, then
  // the three letters. An empty text still takes five bytes. The length byte limits texts to 255
  // bytes.
  void intByteString(const std::string& s) {
    i32(static_cast<int>(s.size()) + 1);
    byteString(s, static_cast<int>(s.size()));
  }
};

// Gives a zero-based channel. Percussion tracks share channel 9; others step by two so that each
// has a second channel beside it. Tracks 0 to 4 get 0, 2, 4, 6, 8, and track 5 computes 10 and
// moves to 11. From track 8 on the values wrap, so tracks start sharing channels.
int channelOf(const Track& track, int index) {
  if (track.percussion) return 9;
  int ch = (2 * index) % 16;
  return ch >= 9 ? ch + 1 : ch;
}

}  // namespace

// The version should be 3, 4 or 5. Each track needs at least one staff, and that first staff needs
// a bar for every master bar, or at() throws. Further staves are not written.
std::vector<std::uint8_t> guitarProOf(const Score& score, int version) {
  Out o;
  // The 24 characters sit in a 30-byte field, so six zeros follow them. The version 5 layout below
  // has to match the one announced here.
  std::string versionText = version == 3 ? "FICHIER GUITAR PRO v3.00" : version == 4 ? "FICHIER GUITAR PRO v4.06" : "FICHIER GUITAR PRO v5.10";
  o.byteString(versionText, 30);
  o.intByteString(score.title);
  o.intByteString(score.subtitle);
  o.intByteString(score.artist);
  o.intByteString(score.album);
  o.intByteString(score.words);
  if (version >= 5) o.intByteString(score.music);
  o.intByteString(score.copyright);
  o.intByteString(score.tab);
  o.intByteString("");
  o.i32(0);
  if (version < 5) o.u8(0);
  if (version >= 4) {
    o.i32(0);
    for (int i = 0; i < 5; ++i) {
      o.i32(0);
      o.i32(0);
    }
  }
  if (version >= 5) {
    o.i32(100);
    o.i32(0);
    o.zeros(11);
    for (int v : {210, 297, 10, 10, 15, 10, 100}) o.i32(v);
    o.i16(0x01FF);
    for (const char* s : {"%TITLE%", "%SUBTITLE%", "%ARTIST%", "%ALBUM%", "Words by %WORDS%", "Music by %MUSIC%",
                          "Words & Music by %WORDSMUSIC%", "Copyright %COPYRIGHT%", "All Rights Reserved - International Copyright Secured",
                          "Page %N%/%P%"})
      o.intByteString(s);
    o.intByteString("Moderate");
  }
  // A tempo of zero or less falls back to 120, and a fraction is cut off.
  o.i32(static_cast<int>(score.tempo > 0 ? score.tempo : 120));
  if (version >= 5) o.u8(0);
  if (version >= 4) {
    o.u8(0);
    o.i32(0);
  } else {
    o.i32(0);
  }
  std::vector<int> programOfChannel(64, 24);
  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    int ch = channelOf(score.tracks[t], static_cast<int>(t));
    programOfChannel[static_cast<std::size_t>(ch)] = score.tracks[t].playback.program;
    // The second channel gets the same program, since the track header names it as ch + 2 in
    // one-based numbering.
    if (ch != 9) programOfChannel[static_cast<std::size_t>(ch + 1)] = score.tracks[t].playback.program;
  }
  // The table has 64 entries whatever the number of tracks. Where tracks share a channel, the last
  // one supplies the volume and balance; a channel with no owner gets 13 and 8.
  for (int ch = 0; ch < 64; ++ch) {
    const Track* owner = nullptr;
    for (std::size_t t = 0; t < score.tracks.size(); ++t)
      if (channelOf(score.tracks[t], static_cast<int>(t)) == ch) owner = &score.tracks[t];
    o.i32(programOfChannel[static_cast<std::size_t>(ch)]);
    o.u8(owner ? owner->playback.volume : 13);
    o.u8(owner ? owner->playback.balance : 8);
    o.zeros(4 + 2);
  }
  if (version >= 5) {
    // Finds the first bar that matches and returns its one-based number, or -1 when there is none.
    // It reads bar.index, so the indexes must be filled in before writing.
    auto barWith = [&](auto pred) {
      for (auto& bar : score.masterBars)
        if (pred(bar)) return bar.index + 1;
      return -1;
    };
    // These five signs and the fourteen jumps below are identified by position alone, so the order
    // of both lists is part of the format.
    for (Sign s : {Sign::coda, Sign::doubleCoda, Sign::segno, Sign::segnoSegno, Sign::fine})
      o.i16(barWith([&](const MasterBar& b) { return b.has(s); }));
    for (Jump j : {Jump::daCapo, Jump::daCapoAlCoda, Jump::daCapoAlDoubleCoda, Jump::daCapoAlFine, Jump::daSegno,
                   Jump::daSegnoAlCoda, Jump::daSegnoAlDoubleCoda, Jump::daSegnoAlFine, Jump::daSegnoSegno,
                   Jump::daSegnoSegnoAlCoda, Jump::daSegnoSegnoAlDoubleCoda, Jump::daSegnoSegnoAlFine, Jump::daCoda,
                   Jump::daDoubleCoda})
      o.i16(barWith([&](const MasterBar& b) { return b.jump == j; }));
    o.i32(0);
  }
  o.i32(static_cast<int>(score.masterBars.size()));
  o.i32(static_cast<int>(score.tracks.size()));

  for (std::size_t i = 0; i < score.masterBars.size(); ++i) {
    const MasterBar& bar = score.masterBars[i];
    // A bar carries its time signature only when it differs from the bar before, and the first bar
    // always does. The key is compared with 0 at the first bar, so a song starting with key 0
    // writes none.
    bool newTime = i == 0 || bar.timeNumerator != score.masterBars[i - 1].timeNumerator ||
                   bar.timeDenominator != score.masterBars[i - 1].timeDenominator;
    bool newKey = bar.keySignature != (i == 0 ? 0 : score.masterBars[i - 1].keySignature);
    // This byte tells a reader which optional fields follow, so the writes below test the same
    // flags rather than the bar again.
    int flags = (newTime ? 0x03 : 0) | (bar.repeatStart ? 0x04 : 0) | (bar.repeatCount ? 0x08 : 0) |
                (bar.endings ? 0x10 : 0) | (bar.marker.empty() ? 0 : 0x20) | (newKey ? 0x40 : 0);
    auto key = [&] {
      // The signed value is kept as two's complement: -3 is written as 0xFD.
      o.u8(static_cast<std::uint8_t>(static_cast<std::int8_t>(bar.keySignature)));
      o.u8(0);  // major
    };
    if (version >= 5 && i > 0) o.u8(0);
    o.u8(flags);
    if (flags & 0x01) o.u8(bar.timeNumerator);
    if (flags & 0x02) o.u8(bar.timeDenominator);
    // Versions before 5 store only the highest ending number, while version 5 stores the low eight
    // bits of the mask. Endings 2 and 3 give mask 6, written as 3 in the older layout and as 6 in
    // version 5.
    int highest = 0;
    for (int n = 0; n < 32; ++n)
      if (bar.endings & (1u << n)) highest = n + 1;
    if (version >= 5) {
      if (flags & 0x08) o.u8(bar.repeatCount);
      if (flags & 0x20) {
        o.intByteString(bar.marker);
        o.i32(0x0000FF);
      }
      if (flags & 0x10) o.u8(static_cast<int>(bar.endings));
      if (flags & 0x40) key();
      if (flags & 0x03) o.zeros(4);
      // A bar has either the endings byte above or this zero, never both.
      if (!(flags & 0x10)) o.u8(0);
      o.u8(bar.tripletFeel == MasterBar::Feel::triplet8th ? 1 : bar.tripletFeel == MasterBar::Feel::triplet16th ? 2 : 0);
    } else {
      // The older layout stores one less than the count: a repeatCount of 2 is written as 1 here
      // and as 2 in version 5.
      if (flags & 0x08) o.u8(bar.repeatCount - 1);
      if (flags & 0x10) o.u8(highest);
      if (flags & 0x20) {
        o.intByteString(bar.marker);
        o.i32(0x0000FF);
      }
      if (flags & 0x40) key();
    }
  }

  for (std::size_t t = 0; t < score.tracks.size(); ++t) {
    const Track& track = score.tracks[t];
    const Staff& staff = track.staves.at(0);
    if (version >= 5 && t == 0) o.u8(0);
    int flags = (track.percussion ? 0x01 : 0);
    if (version >= 5) flags |= (track.playback.solo ? 0x10 : 0) | (track.playback.mute ? 0x20 : 0);
    o.u8(flags);
    o.byteString(track.name, 40);
    o.i32(static_cast<int>(staff.tuning.size()));
    // Seven tuning slots are always written, with zeros after the real strings; the count before
    // them says how many are used.
    for (std::size_t s = 0; s < 7; ++s) o.i32(s < staff.tuning.size() ? staff.tuning[s] : 0);
    int ch = channelOf(track, static_cast<int>(t));
    o.i32(1);
    // Channels are one-based in the file. Track 5 has channel 11 and writes 12 and 13; percussion
    // writes 10 twice.
    o.i32(ch + 1);
    o.i32(ch == 9 ? 10 : ch + 2);
    o.i32(24);
    o.i32(staff.capo);
    o.i32(0xFF0000);
    if (version >= 5) {
      o.i16((staff.showTablature ? 0x0001 : 0) | (staff.showStandardNotation ? 0x0002 : 0));
      o.u8(0);
      o.u8(track.playback.bank);
      o.u8(0);
      o.zeros(12 + 12);
      for (int v : {-1, 0, -1, -1}) o.i32(v);
      o.zeros(4);
      o.intByteString("");
      o.intByteString("");
    }
  }
  if (version >= 5) o.u8(0);

  // Bars are the outer loop and tracks the inner one, matching the two counts written before the
  // bar headers.
  for (std::size_t b = 0; b < score.masterBars.size(); ++b) {
    for (const Track& track : score.tracks) {
      const Staff& staff = track.staves.at(0);
      const Bar& bar = staff.bars.at(b);
      // Version 5 always has two voices per bar and the older versions one; voices beyond that are
      // left out.
      int voices = version >= 5 ? 2 : 1;
      for (int v = 0; v < voices; ++v) {
        if (static_cast<std::size_t>(v) >= bar.voices.size()) {
          // GP5 readers expect an empty second voice to hold one empty beat.
          o.i32(1);
          o.u8(0x40);
          o.u8(0);
          o.u8(0);
          o.u8(0);
          o.i16(0);
          continue;
        }
        const auto& beats = bar.voices[static_cast<std::size_t>(v)].beats;
        o.i32(static_cast<int>(beats.size()));
        for (const Beat& beat : beats) {
          // Zero stands for no tempo change and -1 for no instrument change. If a beat has several
          // automations of a kind, the last one counts.
          int tempo = 0;
          for (auto& a : beat.automations)
            if (a.kind == Automation::Kind::tempo) tempo = static_cast<int>(a.value);
          int instrument = -1;
          for (auto& a : beat.automations)
            if (a.kind == Automation::Kind::instrument) instrument = static_cast<int>(a.value);
          bool tuplet = beat.tupletNumerator != 1;
          int flags = (beat.dots ? 0x01 : 0) | (beat.text.empty() ? 0 : 0x04) | (tempo || instrument >= 0 ? 0x10 : 0) |
                      (tuplet ? 0x20 : 0) | (beat.rest ? 0x40 : 0);
          o.u8(flags);
          if (flags & 0x40) o.u8(2);
          // The code is the base-two logarithm of the duration minus 2: a quarter (4) gives 0, an
          // eighth (8) gives 1, and a whole note (1) gives -2, stored as 0xFE.
          int code = -2;
          for (int d = beat.duration; d > 1; d >>= 1) ++code;
          o.u8(code & 0xFF);
          if (tuplet) o.i32(beat.tupletNumerator);
          if (flags & 0x04) o.intByteString(beat.text);
          if (flags & 0x10) {
            o.u8(instrument & 0xFF);
            if (version >= 5) for (int i = 0; i < 4; ++i) o.i32(-1);
            for (int i = 0; i < 6; ++i) o.u8(0xFF);
            if (version >= 5) o.intByteString("");
            o.i32(tempo ? tempo : -1);
            // The bytes after the tempo exist only when a tempo is given, not after -1.
            if (tempo) {
              o.u8(0);
              if (version >= 5) o.u8(0);
            }
            if (version >= 4) o.u8(0);
            if (version >= 5) {
              o.u8(0xFF);
              o.intByteString("");
              o.intByteString("");
            }
          }
          int stringFlags = 0;
          // String 1 sets bit 6 and string 7 sets bit 0, so note.string must lie between 1 and 7.
          for (auto& note : beat.notes) stringFlags |= 1 << (7 - note.string);
          o.u8(beat.rest ? 0 : stringFlags);
          // Notes follow in string order, matching the bits from high to low. Two notes on one
          // string share a bit, and only the last is written, so the bits and the notes agree.
          for (int s = 1; s <= 7 && !beat.rest; ++s) {
            const Note* note = nullptr;
            for (auto& n : beat.notes)
              if (n.string == s) note = &n;
            if (!note) continue;
            bool effects = note->palmMute || note->letRing;
            int noteFlags = 0x20 | 0x10 | (effects ? 0x08 : 0) | (note->ghost ? 0x04 : 0) |
                            (note->accent == Accent::normal ? 0x40 : 0) |
                            (version >= 5 && note->accent == Accent::heavy ? 0x02 : 0);
            o.u8(noteFlags);
            // Dead wins over tied when a note is both.
            o.u8(note->dead ? 3 : note->tieDestination ? 2 : 1);
            // Maps velocity to steps 1 to 8, sixteen apart: 95 gives 80 / 16 + 1 = 6. The limits
            // hold the extremes in range.
            o.u8(std::max(1, std::min(8, (note->velocity - 15) / 16 + 1)));
            o.u8(note->fret);
            if (version >= 5) o.u8(0);
            if (effects) {
              // Version 3 has only this first effect byte, so a palm mute is not carried there.
              o.u8(note->letRing ? 0x08 : 0);
              if (version >= 4) o.u8(note->palmMute ? 0x02 : 0);
            }
          }
          if (version >= 5) o.i16(0);
        }
      }
      if (version >= 5) o.u8(0);
    }
  }
  // The move is explicit because a member of a local object is not moved automatically on return.
  return std::move(o.bytes);
}

// Builds a repeatable song in which every fourth track is drums. Each bar fills four quarters:
// guitars play a chord, a dead note, a plain note, a note tied to it, a rest and a triplet, so the
// main beat and note kinds all occur.
Score exampleSong(int tracks, int bars) {
  Score score;
  score.title = "Example Song";
  score.artist = "Tarvello";
  score.tempo = 96;
  score.masterBars.resize(static_cast<std::size_t>(bars));
  for (int t = 0; t < tracks; ++t) {
    Track track;
    track.index = t;
    track.percussion = t % 4 == 3;
    track.name = track.percussion ? "Drums" : "Guitar " + std::to_string(t + 1);
    track.playback.program = track.percussion ? 0 : 25 + t % 4;
    track.playback.volume = 13;
    Staff staff;
    staff.percussion = track.percussion;
    staff.showTablature = !track.percussion;
    staff.tuning = {64, 59, 55, 50, 45, 40};
    staff.bars.resize(static_cast<std::size_t>(bars));
    for (int b = 0; b < bars; ++b) {
      Voice voice;
      int pos = 0;
      // Appends a beat at the running position, which starts at 0 in each bar. An empty note list
      // makes a rest. A triplet eighth lasts two thirds of an eighth, so three of them fill a
      // quarter.
      auto add = [&](int duration, int tupletN, std::vector<Note> notes) {
        Beat beat;
        beat.startTicks = pos;
        beat.duration = duration;
        beat.tupletNumerator = tupletN;
        beat.tupletDenominator = tupletN == 3 ? 2 : 1;
        beat.durationTicks = 4 * kTicksPerQuarter / duration * beat.tupletDenominator / tupletN;
        beat.notes = std::move(notes);
        beat.rest = beat.notes.empty();
        // Only the first track carries tempo changes, at every sixteenth bar after the start: bar
        // index 16 gets 100 and index 32 gets 104.
        if (b % 16 == 0 && pos == 0 && b > 0 && t == 0)
          beat.automations.push_back({Automation::Kind::tempo, static_cast<double>(96 + b / 16 * 4)});
        pos += beat.durationTicks;
        voice.beats.push_back(std::move(beat));
      };
      auto note = [&](int string, int fret) {
        Note n;
        n.string = string;
        n.fret = fret;
        // Strings count from 1 and the tuning lists the highest first, so string 6 at fret 3 is 40
        // + 3 = 43. For drums the fret itself is the pitch.
        n.pitch = track.percussion ? fret : staff.tuning[static_cast<std::size_t>(string - 1)] + fret;
        return n;
      };
      if (track.percussion) {
        for (int i = 0; i < 8; ++i) add(8, 1, {note(1, i % 2 ? 42 : 36)});
      } else {
        add(4, 1, {note(6, 3 + b % 5), note(5, 2), note(4, 0)});
        Note dead = note(3, 5);
        dead.dead = true;
        add(8, 1, {dead});
        add(8, 1, {note(2, b % 12)});
        // Uses the same string and fret as the beat before, so the tie joins equal pitches.
        Note tied = note(2, b % 12);
        tied.tieDestination = true;
        add(8, 1, {tied});
        add(8, 1, {});
        for (int i = 0; i < 3; ++i) add(8, 3, {note(1, i)});
      }
      staff.bars[static_cast<std::size_t>(b)].voices.push_back(std::move(voice));
    }
    track.staves.push_back(std::move(staff));
    score.tracks.push_back(std::move(track));
  }
  finishMasterBars(score);
  return score;
}

}  // namespace tq::notation::testing

namespace tq::notation::testing {

// An eight-bar song with a repeat, two endings and a jump to a coda. By the usual reading of these
// marks, the bars play as 1 2 1 3 4 5 6 4 5 7 8.
Score structureSong() {
  Score score = exampleSong(2, 8);
  score.title = "Structure";
  score.tempo = 100;
  auto& bars = score.masterBars;
  bars[0].repeatStart = true;
  // Endings are a bit mask, so 1 is the first ending and 2 in the next bar is the second.
  bars[1].endings = 1;
  bars[1].repeatCount = 2;
  bars[2].endings = 2;
  bars[3].signs = static_cast<std::uint8_t>(Sign::segno);
  bars[3].marker = "Verse";
  bars[4].jump = Jump::daCoda;
  bars[5].jump = Jump::daSegnoAlCoda;
  bars[6].signs = static_cast<std::uint8_t>(Sign::coda);
  for (auto& track : score.tracks) {
    auto& beats = track.staves[0].bars[4].voices[0].beats;
    for (auto& beat : beats) beat.automations.clear();
  }
  // The guitar's second beat of bar 5 starts at a quarter note.
  score.tracks[0].staves[0].bars[4].voices[0].beats[1].automations.push_back({Automation::Kind::tempo, 150});
  // exampleSong already made this call, but the bars have been changed since, so it runs again on
  // the final marks.
  finishMasterBars(score);
  return score;
}

}  // namespace tq::notation::testing
