// Guitar Pro 6, 7 and 8: the score XML ("GPIF") inside a .gpx container or a .gp ZIP archive. The
// XML nests by reference: master bars list bars by id, bars list voices, voices beats, beats notes
// and a rhythm; -1 means none.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <map>
#include <unordered_map>
#include <vector>

#include "internal/gpx_container.h"
#include "internal/reading.h"
#include "internal/zip_entries.h"
#include "notation/read.h"

namespace tq::notation {
namespace {

constexpr int kMaxVoicesPerBar = 4;

// An absent element and an empty one both read as an empty string, since pugixml answers a null
// node with empty text; callers test only for that.
std::string textOf(pugi::xml_node node) { return std::string(trimmed(node.child_value())); }

// Whitespace-separated integers; none when any is junk or there are more than `limit`.
std::optional<std::vector<long long>> idList(pugi::xml_node node, std::size_t limit) {
  std::vector<long long> out;
  std::string_view text = node.child_value();
  std::size_t i = 0;
  // Each turn skips blanks and takes the token from i to j: "3 -1 7" gives the tokens at 0 to 1, 2
  // to 4 and 5 to 6. Trailing blanks leave j equal to i, and nothing is parsed.
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t j = i;
    while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i) {
      auto v = parseInteger(text.substr(i, j - i));
      // The limit is tested before the push, so with a limit of 4 a fifth number refuses the whole
      // list instead of cutting it short. An empty or missing list is no failure: it gives an
      // empty vector.
      if (!v || out.size() >= limit) return std::nullopt;
      out.push_back(*v);
    }
    i = j;
  }
  return out;
}

// Gives the null node when no Property bears the name. pugixml lets child and child_value be
// called on a null node, so callers chain onto the result without testing it first.
pugi::xml_node property(pugi::xml_node properties, const char* name) {
  return properties.find_child_by_attribute("Property", "name", name);
}

// Returns 0 for a name it does not know, and readBeat then refuses the score: without a length,
// the beats that follow could not be placed.
int gpifNoteValueOf(std::string_view name) {
  static const std::pair<std::string_view, int> kValues[] = {
      {"Whole", 1}, {"Half", 2}, {"Quarter", 4}, {"Eighth", 8}, {"16th", 16}, {"32nd", 32}, {"64th", 64}, {"128th", 128}};
  for (auto& [n, v] : kValues)
    if (name == n) return v;
  return 0;
}

// A missing or unknown mark gives 95, the same as F. The marks lie 16 apart, from 15 to 127.
int velocityOf(std::string_view dynamic) {
  static const std::pair<std::string_view, int> kMarks[] = {{"PPP", 15}, {"PP", 31}, {"P", 47}, {"MP", 63},
                                                            {"MF", 79}, {"F", 95}, {"FF", 111}, {"FFF", 127}};
  for (auto& [n, v] : kMarks)
    if (dynamic == n) return v;
  return 95;
}

// Names must match in full, case included. An unknown one gives Jump::none, which readMasterBars
// skips so that it does not wipe out a jump already found in the bar.
Jump jumpOf(std::string_view name) {
  static const std::pair<std::string_view, Jump> kJumps[] = {
      {"DaCapo", Jump::daCapo}, {"DaCapoAlCoda", Jump::daCapoAlCoda}, {"DaCapoAlDoubleCoda", Jump::daCapoAlDoubleCoda},
      {"DaCapoAlFine", Jump::daCapoAlFine}, {"DaSegno", Jump::daSegno}, {"DaSegnoAlCoda", Jump::daSegnoAlCoda},
      {"DaSegnoAlDoubleCoda", Jump::daSegnoAlDoubleCoda}, {"DaSegnoAlFine", Jump::daSegnoAlFine},
      {"DaSegnoSegno", Jump::daSegnoSegno}, {"DaSegnoSegnoAlCoda", Jump::daSegnoSegnoAlCoda},
      {"DaSegnoSegnoAlDoubleCoda", Jump::daSegnoSegnoAlDoubleCoda}, {"DaSegnoSegnoAlFine", Jump::daSegnoSegnoAlFine},
      {"DaCoda", Jump::daCoda}, {"DaDoubleCoda", Jump::daDoubleCoda}};
  for (auto& [n, j] : kJumps)
    if (name == n) return j;
  return Jump::none;
}

// Builds a Score by indexing the five reference lists by id and then walking down from the master
// bars. Trouble is not thrown: the first reason lands in failure_, the helpers return early, and
// read looks at it between stages. An instance serves for one document, because score_ is moved
// out at the end and the indexes are not cleared.
class GpifReader {
 public:
  // The order matters. Tracks come before master bars, since each master bar appends one bar to
  // every staff. The settle and mark steps compare neighbouring bars and beats, so they wait until
  // all are read. Tempos look up bars by number and use their length, so they too need the
  // finished list.
  Result<Score> read(const pugi::xml_document& doc) {
    pugi::xml_node gpif = doc.child("GPIF");
    if (!gpif) return fail("this is not Guitar Pro score XML (no GPIF element)");
    index(gpif.child("Bars"), "Bar", bars_);
    index(gpif.child("Voices"), "Voice", voices_);
    index(gpif.child("Beats"), "Beat", beats_);
    index(gpif.child("Notes"), "Note", notes_);
    index(gpif.child("Rhythms"), "Rhythm", rhythms_);
    if (!failure_.empty()) return fail(failure_);
    readHeader(gpif.child("Score"));
    readTracks(gpif.child("Tracks"));
    if (!failure_.empty()) return fail(failure_);
    if (score_.tracks.empty()) return fail("the score has no tracks");
    readMasterBars(gpif.child("MasterBars"));
    if (!failure_.empty()) return fail(failure_);
    if (score_.masterBars.empty()) return fail("the score has no bars");
    settleClefs();
    settleSlurs();
    markDynamicChanges(score_, velocityOf("MF"));
    markHairpinSpans(score_);
    finishMasterBars(score_);
    readTempos(gpif.child("MasterTrack").child("Automations"));
    // The map counts tracks from 0 and the message from 1: three notes under key 0 read as "3
    // notes of track 1". These notes do not fail the score, they are only reported.
    for (auto [t, count] : unplaced_)
      score_.leftOut.push_back(std::to_string(count) + (count == 1 ? " note" : " notes") + " of track " + std::to_string(t + 1) +
                               " (\"" + score_.tracks[static_cast<std::size_t>(t)].name + "\") that say no key they sound");
    return std::move(score_);
  }

 private:
  // Keeps the first reason and ignores later ones, which may only follow from it. An empty
  // failure_ means all is well, so a reason must not be empty.
  void refuse(const std::string& why) {
    if (failure_.empty()) failure_ = why;
  }

  void index(pugi::xml_node list, const char* name, std::unordered_map<long long, pugi::xml_node>& into) {
    for (auto node : list.children(name)) {
      auto id = parseInteger(node.attribute("id").as_string());
      if (!id) return refuse(std::string("a ") + name + " without a usable id");
      // emplace does not replace an existing entry. A second node with the same id would leave
      // references to it ambiguous, so the score is refused.
      if (!into.emplace(*id, node).second) return refuse(std::string("two of ") + name + " " + std::to_string(*id));
    }
  }

  // A null node comes back together with a reason in failure_, so the caller has to stop on it.
  // Where -1 stands for an empty place, as with bars and voices, readBar filters it out before
  // asking here.
  pugi::xml_node lookup(const std::unordered_map<long long, pugi::xml_node>& in, long long id, const char* what) {
    auto it = in.find(id);
    if (it == in.end()) {
      refuse(std::string("the file refers to ") + what + " " + std::to_string(id) + ", which it lacks");
      return {};
    }
    return it->second;
  }

  void readHeader(pugi::xml_node s) {
    score_.title = textOf(s.child("Title"));
    score_.subtitle = textOf(s.child("SubTitle"));
    score_.artist = textOf(s.child("Artist"));
    score_.album = textOf(s.child("Album"));
    score_.words = textOf(s.child("Words"));
    score_.music = textOf(s.child("Music"));
    score_.copyright = textOf(s.child("Copyright"));
    score_.tab = textOf(s.child("Tabber"));
  }

  // Open-string keys with the highest string first, the reverse of the file: "40 45 50 55 59 64"
  // becomes 64 59 55 50 45 40, so string number n is at n - 1. Without a tuning the list is empty,
  // which readTracks takes to mean no tablature.
  std::vector<int> tuningOf(pugi::xml_node properties) {
    std::vector<int> tuning;
    if (auto pitches = property(properties, "Tuning").child("Pitches")) {
      // One more than allowed is let through, so the size test below is what catches a tuning that
      // is a single string too long; longer lists and junk come back as none. Both end in the same
      // message.
      auto list = idList(pitches, kMaxStrings + 1);
      if (!list || list->size() > static_cast<std::size_t>(kMaxStrings)) {
        refuse("a tuning with more than " + std::to_string(kMaxStrings) + " strings or junk in it");
        return {};
      }
      for (auto it = list->rbegin(); it != list->rend(); ++it) tuning.push_back(static_cast<int>(std::clamp(*it, 0LL, 127LL)));
    }
    return tuning;
  }

  void readTracks(pugi::xml_node tracks) {
    for (auto node : tracks.children("Track")) {
      if (score_.tracks.size() >= static_cast<std::size_t>(kMaxTracks))
        return refuse("the score has more than " + std::to_string(kMaxTracks) + " tracks");
      Track track;
      // The index is the track's place in score_.tracks. chordNames_ also grows by one entry per
      // track, which is why readBeat can use this same index there.
      track.index = static_cast<int>(score_.tracks.size());
      track.name = textOf(node.child("Name"));
      track.shortName = textOf(node.child("ShortName"));
      Playback& p = track.playback;
      // A value outside the range is replaced by the fallback, not clamped: channel 16 with a
      // fallback of 3 becomes 3, not 15.
      auto number = [](pugi::xml_node n, long long lo, long long hi, long long fallback) {
        auto v = parseInteger(n.child_value());
        return static_cast<int>(v && *v >= lo && *v <= hi ? *v : fallback);
      };
      pugi::xml_node midi = node.child("GeneralMidi");
      pugi::xml_node connection = node.child("MidiConnection");
      pugi::xml_node channels = midi ? midi : connection;
      // Without a usable channel the track's place decides, wrapped to the 16 MIDI channels, so
      // the track with index 17 gets channel 1. The secondary channel falls back to the primary
      // one, which must therefore be read first.
      p.primaryChannel = number(channels.child("PrimaryChannel"), 0, 15, track.index % 16);
      p.secondaryChannel = number(channels.child("SecondaryChannel"), 0, 15, p.primaryChannel);
      pugi::xml_node sound = node.child("Sounds").child("Sound").child("MIDI");
      p.program = midi ? number(midi.child("Program"), 0, 127, 0) : number(sound.child("Program"), 0, 127, 0);
      if (!midi && sound) p.bank = number(sound.child("MSB"), 0, 127, 0);
      std::string state = textOf(node.child("PlaybackState"));
      p.mute = state == "Mute";
      p.solo = state == "Solo";
      // Any one of the three signs is enough. Channel 9, counted from 0, is the drum channel of
      // General MIDI. The flag turns tablature off and changes where readNote looks for a key.
      track.percussion = std::string(midi.attribute("table").as_string()) == "Percussion" ||
                         textOf(node.child("InstrumentSet").child("Type")) == "drumKit" || p.primaryChannel == 9;

      std::vector<pugi::xml_node> staffProperties;
      for (auto staff : node.child("Staves").children("Staff")) staffProperties.push_back(staff.child("Properties"));
      // A track that lists no staves is treated as one staff described by the track's own
      // properties, so every track ends up with at least one staff to receive bars.
      if (staffProperties.empty()) staffProperties.push_back(node.child("Properties"));
      if (staffProperties.size() > 4) return refuse("a track with more than four staves");
      auto& chordNames = chordNames_.emplace_back();
      for (auto properties : staffProperties) {
        // A beat names its chord by an id in its staff's chord diagrams (older files keep them in the track).
        auto& names = chordNames.emplace_back();
        Staff staff;
        for (auto holder : {node.child("Properties"), properties})
          for (const char* collection : {"DiagramCollection", "ChordCollection"})
            for (auto item : property(holder, collection).child("Items").children("Item")) {
              if (names.size() >= 4096) continue;
              ChordDiagram diagram = diagramOf(item.child("Diagram"));
              // Taken before the push, so it is the place the diagram is about to get in
              // staff.diagrams. A chord without a usable diagram keeps its name and has -1 here.
              const std::int16_t index = diagram.frets.empty() ? std::int16_t{-1} : static_cast<std::int16_t>(staff.diagrams.size());
              if (index >= 0) staff.diagrams.push_back(std::move(diagram));
              // emplace keeps the first entry for an id. The track's collections are visited
              // before the staff's, and DiagramCollection before ChordCollection, so the earlier
              // of them wins.
              names.emplace(item.attribute("id").as_llong(-1), NamedChord{std::string(trimmed(item.attribute("name").as_string())), index});
            }
        staff.tuning = tuningOf(properties);
        auto capo = parseInteger(property(properties, "CapoFret").child_value("Fret"));
        staff.capo = capo && *capo >= 0 && *capo <= 24 ? static_cast<int>(*capo) : 0;
        staff.percussion = track.percussion;
        staff.showTablature = !track.percussion && !staff.tuning.empty();
        staff.showStandardNotation = true;
        track.staves.push_back(std::move(staff));
      }
      // tuningOf may have refused the score; the unfinished track is then not added.
      if (!failure_.empty()) return;
      score_.tracks.push_back(std::move(track));
    }
  }

  // A legato runs from a beat that slurs on to the last of the beats after it that are slurred into: one
  // slur from its first beat to its last, in each voice.
  void settleSlurs() {
    // Until here slurStarts and slurEnds hold the legato flags from readBeat; this pass turns them
    // into counts of slurs. With A origin, B both and C destination, A opens, B moves the end
    // along, and C moves it again and closes because it is no origin. A gets one start, C one end
    // and B nothing.
    for (auto& track : score_.tracks)
      for (auto& staff : track.staves) {
        std::size_t voices = 0;
        // Bars may differ in their number of voices, so the largest number found decides how many
        // passes the staff takes.
        for (const auto& bar : staff.bars) voices = std::max(voices, bar.voices.size());
        for (std::size_t v = 0; v < voices; ++v) {
          Beat* first = nullptr;
          Beat* last = nullptr;
          auto close = [&] {
            // An origin that no later beat answers has last equal to first and makes no slur. Both
            // beats had their flags cleared at their own turn, so the increments count from zero.
            if (first && last && last != first) ++first->slurStarts, ++last->slurEnds;
            first = last = nullptr;
          };
          for (auto& bar : staff.bars) {
            // A bar that lacks this voice is passed over without closing, so a legato can run
            // across it.
            if (v >= bar.voices.size()) continue;
            for (auto& beat : bar.voices[v].beats) {
              if (beat.notes.empty()) continue;
              const bool origin = beat.slurStarts > 0, destination = beat.slurEnds > 0;
              beat.slurStarts = beat.slurEnds = 0;
              if (first && destination) last = &beat;
              if (first && !origin) close();
              else if (!first && origin) first = last = &beat;
            }
          }
          // A legato still open when the staff ends is closed at the last beat slurred into.
          close();
        }
      }
  }

  // The first bar's clef is the staff's; a later bar keeps its clef only where it changes.
  void settleClefs() {
    for (auto& track : score_.tracks)
      for (auto& staff : track.staves) {
        // For bars in G2, G2, F4, F4 on an untuned staff, the first sets the staff's clef and
        // loses its entry, the second and fourth lose theirs as repeats, and the third keeps the
        // bass clef. On a percussion track every bar loses its entry.
        Clef inForce = Clef::none;
        for (auto& bar : staff.bars) {
          if (bar.clefs.empty()) continue;
          const Clef c = bar.clefs.front().clef;
          if (inForce == Clef::none && !track.percussion && c != Clef::percussion) staff.clef = c;
          if (c == inForce || inForce == Clef::none || track.percussion) bar.clefs.clear();
          inForce = c;
        }
      }
  }

  void readMasterBars(pugi::xml_node list) {
    // Kept outside the loop because a bar without a Time element goes on in the signature before
    // it; 4/4 holds until the first one is named.
    int numerator = 4, denominator = 4;
    std::size_t staffCount = 0;
    for (auto& t : score_.tracks) staffCount += t.staves.size();
    for (auto node : list.children("MasterBar")) {
      if (score_.masterBars.size() >= static_cast<std::size_t>(kMaxMasterBars))
        return refuse("the score has more than " + std::to_string(kMaxMasterBars) + " bars");
      std::size_t b = score_.masterBars.size();
      // The reference stays good for the whole turn, since nothing else is appended to masterBars
      // before the next one.
      MasterBar& bar = score_.masterBars.emplace_back();
      std::string time = textOf(node.child("Time"));
      if (!time.empty()) {
        auto slash = time.find('/');
        auto n = slash == std::string::npos ? std::nullopt : parseInteger(std::string_view(time).substr(0, slash));
        auto d = slash == std::string::npos ? std::nullopt : parseInteger(std::string_view(time).substr(slash + 1));
        if (!n || !d || *n < 1 || *n > 128 || !validDenominator(static_cast<int>(*d)))
          return refuse("time signature " + time + " in bar " + std::to_string(b + 1));
        numerator = static_cast<int>(*n);
        denominator = static_cast<int>(*d);
      }
      bar.timeNumerator = numerator;
      bar.timeDenominator = denominator;
      // Unlike the time signature, the key is not carried over from the bar before. A count
      // outside -7 to 7 leaves the bar's default.
      if (auto key = parseInteger(node.child("Key").child_value("AccidentalCount")); key && *key >= -7 && *key <= 7)
        bar.keySignature = static_cast<int>(*key);
      if (auto repeat = node.child("Repeat")) {
        bar.repeatStart = repeat.attribute("start").as_bool();
        // The count is set only where a repeat ends. Without a count attribute it is 2, and the
        // clamp holds it between 2 and 100.
        if (repeat.attribute("end").as_bool()) bar.repeatCount = std::clamp(repeat.attribute("count").as_int(2), 2, 100);
      }
      if (auto endings = node.child("AlternateEndings")) {
        auto numbers = idList(endings, 32);
        if (!numbers) return refuse("alternate endings that are no numbers in bar " + std::to_string(b + 1));
        // One bit for each ending, the first in bit 0: "1 3" gives 1 + 4 = 5. Numbers outside 1 to
        // 32 are skipped, which keeps the shift between 0 and 31.
        for (long long n : *numbers)
          if (n >= 1 && n <= 32) bar.endings |= 1u << (n - 1);
      }
      bar.marker = textOf(node.child("Section").child("Text"));
      if (bar.marker.empty()) bar.marker = textOf(node.child("Section").child("Letter"));
      for (auto target : node.child("Directions").children("Target")) {
        std::string t = textOf(target);
        // Signs are joined as bits because a bar may carry several at once. It holds only one
        // jump, so below the last known one wins.
        if (t == "Segno") bar.signs |= static_cast<std::uint8_t>(Sign::segno);
        if (t == "SegnoSegno") bar.signs |= static_cast<std::uint8_t>(Sign::segnoSegno);
        if (t == "Coda") bar.signs |= static_cast<std::uint8_t>(Sign::coda);
        if (t == "DoubleCoda") bar.signs |= static_cast<std::uint8_t>(Sign::doubleCoda);
        if (t == "Fine") bar.signs |= static_cast<std::uint8_t>(Sign::fine);
      }
      for (auto jump : node.child("Directions").children("Jump"))
        if (Jump j = jumpOf(textOf(jump)); j != Jump::none) bar.jump = j;
      static const std::pair<std::string_view, MasterBar::Feel> kFeels[] = {
          {"Triplet8th", MasterBar::Feel::triplet8th}, {"Triplet16th", MasterBar::Feel::triplet16th},
          {"Dotted8th", MasterBar::Feel::dotted8th}, {"Dotted16th", MasterBar::Feel::dotted16th},
          {"Scottish8th", MasterBar::Feel::scottish8th}, {"Scottish16th", MasterBar::Feel::scottish16th}};
      std::string feel = textOf(node.child("TripletFeel"));
      for (auto& [name, value] : kFeels)
        if (feel == name) bar.tripletFeel = value;

      // One id more than there are staves is accepted and left unread: with two staves, lists of
      // two or three pass. Fewer than two would leave a staff without its bar, and four exceed the
      // limit.
      auto ids = idList(node.child("Bars"), staffCount + 1);
      if (!ids || ids->size() < staffCount)
        return refuse("bar " + std::to_string(b + 1) + " lists " + (ids ? std::to_string(ids->size()) : "unreadable") +
                      " staff bars for " + std::to_string(staffCount) + " staves");
      // Runs on across tracks, in the order in which staffCount was added up: if the first track
      // has two staves they take ids 0 and 1, and the second track starts at id 2.
      std::size_t k = 0;
      for (auto& track : score_.tracks) {
        for (auto& staff : track.staves) {
          // Added even when the id is -1, so that each staff has as many bars as the score has
          // master bars. The fermatas below rely on this when they take the last bar of every
          // staff.
          Bar& out = staff.bars.emplace_back();
          readBar((*ids)[k++], out, track, staff, bar, b);
          if (!failure_.empty()) return;
        }
      }
      // A fermata holds every track at its offset (in quarter notes): drawn over the first voice there.
      for (auto fermata : node.child("Fermatas").children("Fermata")) {
        const std::string offset = textOf(fermata.child("Offset"));
        const auto slash = offset.find('/');
        // Without a slash, substr takes the whole text and the denominator is 1, so "2" means two
        // quarters.
        const auto n = parseInteger(std::string_view(offset).substr(0, slash));
        const auto d = slash == std::string::npos ? std::optional<long long>(1) : parseInteger(std::string_view(offset).substr(slash + 1));
        if (!n || !d || *d <= 0 || *n < 0 || *n > 256 * *d) continue;
        // An offset of 3/2 lies one and a half quarters into the bar, at 3 * kTicksPerQuarter / 2.
        const long long tick = *n * kTicksPerQuarter / *d;
        for (auto& track : score_.tracks)
          for (auto& staff : track.staves)
            for (auto& voice : staff.bars.back().voices) {
              // Only a beat starting exactly on the tick can take the sign, so readBar must have
              // set startTicks by now. Voices are tried in order, and the break leaves one sign
              // per staff.
              auto beat = std::find_if(voice.beats.begin(), voice.beats.end(), [&](const Beat& x) { return x.startTicks == tick; });
              if (beat == voice.beats.end()) continue;
              beat->fermata = true;
              break;
            }
      }
    }
  }

  // Follows the ids from bar to voices to beats and places each beat by adding up the lengths
  // before it. On trouble it returns with the bar half filled and failure_ set, and the caller
  // must then stop.
  void readBar(long long id, Bar& out, const Track& track, const Staff& staff, const MasterBar& master, std::size_t b) {
    // A negative id means the staff has nothing here; the bar stays without voices.
    if (id < 0) return;
    pugi::xml_node bar = lookup(bars_, id, "bar");
    if (!bar) return;
    // Every bar names its clef; settleClefs keeps the changes.
    const std::string clef = textOf(bar.child("Clef"));
    // On a staff with a tuning, G2 becomes the treble clef that sounds an octave lower, as guitar
    // music is written. The tuning must therefore be known before the bars are read.
    const Clef c = clef == "G2" ? (staff.tuning.empty() ? Clef::treble : Clef::treble8vb)
                   : clef == "F4"      ? Clef::bass
                   : clef == "C3"      ? Clef::alto
                   : clef == "C4"      ? Clef::tenor
                   : clef == "Neutral" ? Clef::percussion
                                       : Clef::none;
    if (c != Clef::none) out.clefs.push_back({0, c});
    auto voiceIds = idList(bar.child("Voices"), kMaxVoicesPerBar);
    if (!voiceIds) return refuse("bar " + std::to_string(id) + " lists more than four voices or junk");
    // Sized at once so that a voice listed as -1 stays as an empty slot. The voices after it keep
    // their position, by which settleSlurs joins them from bar to bar.
    out.voices.resize(voiceIds->size());
    for (std::size_t v = 0; v < voiceIds->size(); ++v) {
      if ((*voiceIds)[v] < 0) continue;
      pugi::xml_node voice = lookup(voices_, (*voiceIds)[v], "voice");
      if (!voice) return;
      auto beatIds = idList(voice.child("Beats"), kMaxBeatsPerVoice);
      if (!beatIds)
        return refuse("a voice in bar " + std::to_string(b + 1) + " lists more than " + std::to_string(kMaxBeatsPerVoice) + " beats or junk");
      int pos = 0;
      std::optional<Beat> grace;  // a grace beat takes no time of the bar: it leads into the next
      bool graceOnBeat = false;
      for (long long beatId : *beatIds) {
        pugi::xml_node beatNode = lookup(beats_, beatId, "beat");
        if (!beatNode) return;
        Beat beat = readBeat(beatNode, track, staff);
        if (!failure_.empty()) return;
        // The grace is held back until the next beat is read, and pos stays put, so that beat
        // starts where it would have without the grace.
        if (beatNode.child("GraceNotes")) {
          graceOnBeat = textOf(beatNode.child("GraceNotes")) == "OnBeat";
          grace = std::move(beat);
          continue;
        }
        if (grace) {
          // A grace on a string the beat plays leads into that note; the others sound as a grace chord.
          GraceChord rest;
          for (const Note& g : grace->notes) {
            // A note takes one grace only. A second grace on the same string finds it taken and
            // goes into the grace chord.
            auto to = std::find_if(beat.notes.begin(), beat.notes.end(), [&](const Note& n) { return n.string == g.string && !n.hasGrace; });
            // A number below 1 is no string of the tuning, so two notes sharing it are not on the
            // same string and must not be paired.
            if (to == beat.notes.end() || g.string < 1) {
              rest.keys.push_back(g.pitch);
              rest.velocity = g.velocity;
              continue;
            }
            to->hasGrace = true;
            // The first value is the fret, or the key when the grace has no fret. The length comes
            // from the grace beat as a whole.
            to->grace = {g.fret >= 0 ? g.fret : g.pitch, g.pitch, g.velocity, grace->durationTicks, graceOnBeat, g.dead};
          }
          if (!rest.keys.empty()) {
            rest.durationTicks = grace->durationTicks;
            rest.place = graceOnBeat ? GraceChord::Place::onBeat : GraceChord::Place::beforeBeat;
            beat.graces.push_back(std::move(rest));
          }
          grace.reset();
        }
        beat.startTicks = pos;
        pos += beat.durationTicks;
        // Overfull bars are accepted, up to 64 times the bar's length. Testing after each beat
        // keeps the running sum bounded however many beats the voice lists.
        if (pos > 64 * master.lengthTicks()) return refuse("a voice far longer than its bar in bar " + std::to_string(b + 1));
        out.voices[v].beats.push_back(std::move(beat));
      }
    }
  }

  // Reads the rhythm, then the notes, then the marks that change notes already read, such as
  // tremolo and ottava; those loops would find nothing if moved before the notes. After a refusal
  // the beat comes back unfinished, and readBar looks at failure_ before using it.
  Beat readBeat(pugi::xml_node node, const Track& track, const Staff& staff) {
    Beat beat;
    auto rhythmId = parseInteger(node.child("Rhythm").attribute("ref").as_string());
    if (!rhythmId) {
      refuse("a beat without a rhythm");
      return beat;
    }
    pugi::xml_node rhythm = lookup(rhythms_, *rhythmId, "rhythm");
    if (!rhythm) return beat;
    beat.duration = gpifNoteValueOf(textOf(rhythm.child("NoteValue")));
    if (beat.duration == 0) {
      refuse("a note value \"" + textOf(rhythm.child("NoteValue")) + "\"");
      return beat;
    }
    beat.dots = std::clamp(rhythm.child("AugmentationDot").attribute("count").as_int(0), 0, 3);
    if (auto tuplet = rhythm.child("PrimaryTuplet")) {
      // The ratio is num notes in the time of den, 3 and 2 for a triplet. If either number lies
      // outside 1 to 64, both are ignored and the beat keeps its defaults.
      int n = tuplet.attribute("num").as_int(1), d = tuplet.attribute("den").as_int(1);
      if (n >= 1 && n <= 64 && d >= 1 && d <= 64) {
        beat.tupletNumerator = n;
        beat.tupletDenominator = d;
      }
    }
    // A tuplet inside a tuplet: its ratio applies on top.
    if (auto inner = rhythm.child("SecondaryTuplet")) {
      int n = inner.attribute("num").as_int(1), d = inner.attribute("den").as_int(1);
      if (n >= 1 && n <= 64 && d >= 1 && d <= 64) {
        // The ratios multiply: 3:2 inside 5:4 gives 15:8.
        beat.tupletNumerator *= n;
        beat.tupletDenominator *= d;
      }
    }
    // Needs the dots and both tuplets, so it stands after them. readBar moves its position on by
    // this length.
    beat.durationTicks = beatTicks(beat.duration, beat.dots, beat.tupletNumerator, beat.tupletDenominator);
    beat.text = textOf(node.child("FreeText"));
    if (auto chord = parseInteger(textOf(node.child("Chord"))); chord && static_cast<std::size_t>(track.index) < chordNames_.size()) {
      const auto& staves = chordNames_[static_cast<std::size_t>(track.index)];
      // The staff's number is worked out from its address, so the caller must pass an element of
      // track.staves itself; a copy would give a meaningless distance.
      const auto s = static_cast<std::size_t>(&staff - track.staves.data());
      if (s < staves.size())
        if (auto it = staves[s].find(*chord); it != staves[s].end()) beat.chordName = it->second.name, beat.diagram = it->second.diagram;
    }
    int velocity = velocityOf(textOf(node.child("Dynamic")));
    // For now the legato's ends as they stand (origin, destination); settleSlurs makes slurs of them.
    if (auto legato = node.child("Legato"))
      beat.slurStarts = legato.attribute("origin").as_bool(), beat.slurEnds = legato.attribute("destination").as_bool();
    const std::string hairpin = textOf(node.child("Hairpin"));
    beat.hairpin = hairpin == "Crescendo" ? Hairpin::crescendo : hairpin == "Decrescendo" ? Hairpin::diminuendo : Hairpin::none;
    if (auto noteIds = node.child("Notes")) {
      auto ids = idList(noteIds, 32);
      if (!ids) {
        refuse("a beat with more than 32 notes or junk in its list");
        return beat;
      }
      for (long long id : *ids) {
        pugi::xml_node n = lookup(notes_, id, "note");
        if (!n) return beat;
        // The file marks single notes as tapped, but the technique belongs to the beat, so one
        // tapped note marks all of it.
        if (property(n.child("Properties"), "Tapped")) beat.technique = Technique::tap;
        // A note without a key is counted by track and dropped, and the score is still read; read
        // lists the counts in leftOut.
        if (auto note = readNote(n, track, staff, velocity)) beat.notes.push_back(std::move(*note));
        else ++unplaced_[track.index];
      }
    }
    // Decided by the notes that were kept. A beat whose notes were all left out becomes a rest but
    // keeps its length, so the beats after it stay in place.
    beat.rest = beat.notes.empty();
    // A brush or an arpeggio rolls the chord down (from the lowest string) or up; its length, an
    // undocumented extra property in ticks of a quarter of 960, lies a little under a note value.
    pugi::xml_node beatProps = node.child("Properties");
    std::string roll = textOf(property(beatProps, "Brush").child("Direction"));
    // The arpeggio is consulted only when no brush gives a direction.
    if (roll.empty()) roll = textOf(node.child("Arpeggio"));
    if (roll == "Down" || roll == "Up") {
      beat.stroke = roll == "Down" ? Stroke::lowToHigh : Stroke::highToLow;
      beat.strokeArrowDown = roll == "Down";
      auto length = parseInteger(node.child("XProperties").find_child_by_attribute("XProperty", "id", "687935489").child_value("Int"));
      int ticks = length && *length > 0 && *length <= 4 * kTicksPerQuarter ? static_cast<int>(*length) : kTicksPerQuarter / 4;
      // Tries note values from a 32nd of a quarter up to a whole note, doubling each time, and
      // snaps to one within a twentieth of it. Against 480, a length of 460 is 20 off and 20 * 20
      // = 400 fits, so it becomes 480; 450 gives 600 and stays as it is.
      for (int value = kTicksPerQuarter / 32; value <= 4 * kTicksPerQuarter; value *= 2)
        if (std::abs(ticks - value) * 20 <= value) ticks = value;
      beat.strokeTicks = ticks;
    }
    // Tremolo picking, as the fraction of a quarter each stroke lasts: "1/2" eighths, "1/4" 16ths, "1/8" 32nds.
    std::string tremolo = textOf(node.child("Tremolo"));
    int tremoloTicks = tremolo == "1/2" ? kTicksPerQuarter / 2 : tremolo == "1/4" ? kTicksPerQuarter / 4
                     : tremolo == "1/8" ? kTicksPerQuarter / 8 : 0;
    for (auto& note : beat.notes) note.tremoloTicks = tremoloTicks;
    // An ottava line plays its notes octaves above (or below) what the staff shows, the frets as they stand.
    const std::string ottava = textOf(node.child("Ottavia"));
    beat.ottava = ottava == "8va" ? 1 : ottava == "15ma" ? 2 : ottava == "8vb" ? -1 : ottava == "15mb" ? -2 : 0;
    // readNote gave the key as the staff shows it, so 64 under 8va becomes 76 and under 15mb 40.
    // The shift must be applied just once, and the clamp keeps it a MIDI key.
    for (auto& note : beat.notes) note.pitch = std::clamp(note.pitch + 12 * beat.ottava, 0, 127);
    const std::string pick = textOf(property(beatProps, "PickStroke").child("Direction"));
    beat.pickStroke = pick == "Down" ? Beat::PickStroke::down : pick == "Up" ? Beat::PickStroke::up : Beat::PickStroke::none;
    // Later assignments win: pop over slap, and either over the tap set while reading the notes.
    if (property(beatProps, "Slapped")) beat.technique = Technique::slap;
    if (property(beatProps, "Popped")) beat.technique = Technique::pop;
    return beat;
  }

  // A missing property and a junk value both give 0. A caller that must tell a missing one from a
  // real zero has to ask for the property itself, as the bend points do.
  static double floatProperty(pugi::xml_node props, const char* name) {
    return parseNumber(property(props, name).child_value("Float")).value_or(0);
  }

  // The key a note's pitch properties give: Guitar Pro 7's concert pitch (a letter, an accidental and
  // an octave, C4 being 48) or Guitar Pro 6's pitch class and octave.
  static std::optional<int> writtenKey(pugi::xml_node props) {
    if (auto pitch = property(props, "ConcertPitch").child("Pitch")) {
      // A letter's position is its distance from C in semitones: D at 2, E at 4, F at 5, B at 11.
      // The blanks stand for the black keys, which is why a blank step is ruled out below.
      static constexpr std::string_view kLetters = "C D EF G A B";
      std::string step = textOf(pitch.child("Step"));
      auto octave = parseInteger(pitch.child_value("Octave"));
      auto at = step.size() == 1 && step[0] != ' ' ? kLetters.find(step[0]) : std::string_view::npos;
      if (at != std::string_view::npos && octave) {
        int alter = 0;
        // Signs add up, so "bb" lowers by 2 and "x" raises by 2. F with "#" in octave 4 gives 48 +
        // 5 + 1 = 54.
        for (char c : textOf(pitch.child("Accidental"))) alter += c == '#' ? 1 : c == 'x' ? 2 : c == 'b' ? -1 : 0;
        long long key = *octave * 12 + static_cast<long long>(at) + alter;
        // A key out of range does not end the search; the tone and octave properties are tried
        // next.
        if (key >= 0 && key <= 127) return static_cast<int>(key);
      }
    }
    auto tone = parseInteger(property(props, "Tone").child_value("Step"));
    auto octave = parseInteger(property(props, "Octave").child_value("Number"));
    if (tone && octave && *tone >= 0 && *tone < 12 && *octave * 12 + *tone >= 0 && *octave * 12 + *tone <= 127)
      return static_cast<int>(*octave * 12 + *tone);
    return std::nullopt;
  }

  // None when the note carries nothing that says which key it sounds.
  std::optional<Note> readNote(pugi::xml_node node, const Track& track, const Staff& staff, int velocity) {
    Note note;
    note.velocity = velocity;
    pugi::xml_node props = node.child("Properties");
    auto string = parseInteger(property(props, "String").child_value("String"));
    auto fret = parseInteger(property(props, "Fret").child_value("Fret"));
    auto midi = parseInteger(property(props, "Midi").child_value("Number"));
    int strings = static_cast<int>(staff.tuning.size());
    // A drum Guitar Pro 7 has no articulation for keeps none (-1) and a MIDI number of 0 that is no drum.
    auto articulation = parseInteger(node.child_value("InstrumentArticulation"));
    if (track.percussion && articulation && *articulation < 0 && midi && *midi == 0) return std::nullopt;
    bool hasMidi = midi && *midi >= 0 && *midi <= 127;
    // Counted from the lowest string in the file. Keyboards and other pitched tracks keep, beside
    // the key, a string and a fret relative to a tuning that can be negative or lie past it: the key
    // is what sounds, and the note stays off the tablature.
    const bool onString = string && fret && !track.percussion && *string >= 0 && *string < strings && *fret >= 0 && *fret <= 99;
    // The sources are tried in order and the first that fits gives the key: string and fret on the
    // tuning, the MIDI number, the written pitch, a drum's fret number, and last a string and fret
    // that failed the first test. Changing the order changes what sounds where the file
    // contradicts itself.
    if (onString) {
      // The file counts strings from 0 at the lowest, the note from 1 at the highest. With the
      // tuning 64 59 55 50 45 40 and a capo at 2, string 0 and fret 3 give string 6 and the key 40
      // + 3 + 2 = 45.
      note.string = strings - static_cast<int>(*string);
      note.fret = static_cast<int>(*fret);
      note.pitch = std::clamp(staff.tuning[static_cast<std::size_t>(note.string - 1)] + note.fret + staff.capo, 0, 127);
    } else if (hasMidi) {
      note.pitch = static_cast<int>(*midi);
    } else if (auto key = track.percussion ? std::nullopt : writtenKey(props)) {
      note.pitch = *key;
    } else if (track.percussion && fret && *fret >= 0 && *fret <= 127) {
      // A drum with neither a usable MIDI number nor a string position keeps its key in the fret
      // itself.
      note.pitch = static_cast<int>(*fret);
    } else if (string && fret && *string >= 0 && *string < strings) {
      // Reached, for instance, by a negative fret on a string of the tuning: an open key of 64
      // with fret -2 and no capo sounds 62. The note gets the key but no string. A result outside
      // 0 to 127 is left out, not clamped.
      long long key = staff.tuning[static_cast<std::size_t>(strings - 1 - *string)] + *fret + staff.capo;
      if (key < 0 || key > 127) return std::nullopt;
      note.pitch = static_cast<int>(key);
    } else if (string && fret && *string >= strings && *string <= 64 && *fret >= 0 && *fret <= 99) {
      // A string past the tuning has no open key to start from, so the fret is counted from 40:
      // fret 5 gives 45.
      note.pitch = std::clamp(40 + static_cast<int>(*fret), 0, 127);
    } else {
      return std::nullopt;
    }
    // A string past the tuning keeps a number outside it, so the view can fall back to standard notation.
    if (!onString && string && fret && !track.percussion && *string >= strings && *string <= 64 && *fret >= 0 && *fret <= 99) {
      // With six strings, the file's string 6 becomes 0 and string 7 becomes -1, both below the
      // valid 1 to 6.
      note.string = strings - static_cast<int>(*string);
      note.fret = static_cast<int>(*fret);
    }
    // For these three the presence of an Enable element decides; its content is not read.
    note.dead = static_cast<bool>(property(props, "Muted").child("Enable"));
    note.palmMute = static_cast<bool>(property(props, "PalmMuted").child("Enable"));
    note.hammerOrPull = static_cast<bool>(property(props, "HopoOrigin").child("Enable"));
    // Flags are bits but the note keeps one slide, so the lowest set bit wins: 6 is 2 + 4 and
    // gives a legato slide. A value with none of the lower five bits set gives the slide from
    // above.
    if (auto slide = parseInteger(property(props, "Slide").child_value("Flags")); slide && *slide > 0)
      note.slide = (*slide & 1) ? Slide::shift : (*slide & 2) ? Slide::legato : (*slide & 4) ? Slide::outDown
                 : (*slide & 8) ? Slide::outUp : (*slide & 16) ? Slide::intoFromBelow : Slide::intoFromAbove;
    if (auto harmonic = property(props, "HarmonicType")) {
      std::string type = textOf(harmonic.child("HType"));
      note.harmonic = type == "Natural" ? Harmonic::natural : type == "Artificial" || type == "Feedback" ? Harmonic::artificial
                    : type == "Pinch" ? Harmonic::pinch : type == "Tap" ? Harmonic::tapped : type == "Semi" ? Harmonic::semi
                    : Harmonic::none;
      // The node touched, in frets: above the open string for a natural harmonic, above the stopped
      // note for the others. A semi-harmonic sounds mostly the stopped note.
      double node = parseNumber(property(props, "HarmonicFret").child_value("HFret")).value_or(note.fret >= 0 ? note.fret : 12);
      int above = harmonicSemitonesAt(node);
      // A natural harmonic rings from the open string, so the fret is taken off before the
      // interval is added: an open key of 40 touched at fret 7 has pitch 47, and an interval of 19
      // makes it 47 - 7 + 19 = 59. The other kinds add to the stopped note, or an octave when the
      // interval is unknown. The pitch must be settled before this.
      if (note.harmonic == Harmonic::natural && note.fret >= 0 && above > 0) note.pitch = std::clamp(note.pitch - note.fret + above, 0, 127);
      else if (note.harmonic != Harmonic::none && note.harmonic != Harmonic::semi && note.harmonic != Harmonic::natural)
        note.pitch = std::clamp(note.pitch + (above > 0 ? above : 12), 0, 127);
    }
    if (auto trill = parseInteger(node.child_value("Trill")); trill && *trill >= 0 && *trill <= 127) {
      note.trillPitch = static_cast<int>(*trill);
      // The file gives the trill as a key, and the fret follows from the distance: fret 5 sounding
      // 69 with a trill to 71 gives fret 7. Without a fret it is -1.
      note.trillFret = note.fret >= 0 ? note.fret + note.trillPitch - note.pitch : -1;
      // The speed is an undocumented extra property in ticks of the file's quarter of 960; a 16th without it.
      auto speed = parseInteger(node.child("XProperties").find_child_by_attribute("XProperty", "id", "688062467").child_value("Int"));
      note.trillTicks = speed && *speed >= 30 && *speed <= 960 ? static_cast<int>(*speed) / 2 : kTicksPerQuarter / 4;
    }
    if (property(props, "Bended")) {
      // Both middle offsets share one value, so a bend with a middle can hold its height between
      // two points.
      const std::pair<const char*, const char*> points[] = {{"BendOriginOffset", "BendOriginValue"}, {"BendMiddleOffset1", "BendMiddleValue"},
                                                            {"BendMiddleOffset2", "BendMiddleValue"}, {"BendDestinationOffset", "BendDestinationValue"}};
      for (auto& [offset, value] : points) {
        // A point without a value is dropped; the offset alone does not make one.
        if (!property(props, value)) continue;
        double at = std::clamp(floatProperty(props, offset), 0.0, 100.0) / 100;
        // floatProperty would put a missing offset at 0, so defaults are set here: 0 for the
        // origin, 1 for the destination and 0.5 for the middle. The comparisons are between
        // pointers taken from this same array, not between texts.
        if (!property(props, offset)) at = offset == points[3].first ? 1.0 : offset == points[0].first ? 0.0 : 0.5;
        // Dividing by 50 makes the unit a semitone: 50 gives 1 and 100 gives 2.
        note.bend.push_back({at, floatProperty(props, value) / 50});  // 100 is a whole tone
      }
      // Points are named, not ordered: a second middle point may lie past the destination.
      std::stable_sort(note.bend.begin(), note.bend.end(),
                       [](const BendPoint& a, const BendPoint& b) { return a.position < b.position; });
    }
    if (auto tie = node.child("Tie")) {
      note.tieOrigin = tie.attribute("origin").as_bool();
      note.tieDestination = tie.attribute("destination").as_bool();
    }
    const std::string ornament = textOf(node.child("Ornament"));
    // A named ornament wins, and the trill sign is used only when none of the four is given. That
    // relies on the trill having been read above.
    note.ornamentSign = ornament == "LowerMordent" ? Ornament::mordent : ornament == "UpperMordent" ? Ornament::shortTrill
                      : ornament == "Turn" ? Ornament::turn : ornament == "InvertedTurn" ? Ornament::invertedTurn
                      : note.trillPitch >= 0 ? Ornament::trill : Ornament::none;
    note.trillLine = note.trillPitch >= 0;  // Guitar Pro writes a trill with its line
    note.letRing = static_cast<bool>(node.child("LetRing"));
    note.vibrato = static_cast<bool>(node.child("Vibrato"));
    note.ghost = static_cast<bool>(node.child("AntiAccent"));
    if (auto accent = parseInteger(node.child_value("Accent")); accent && *accent > 0) {
      // The number is a set of bits: 1 is staccato, 4 a heavy accent and 8 a normal one. So 5 is
      // staccato and heavy together, and 12 is heavy because that bit is tested first.
      note.staccato = *accent & 1;
      if (*accent & 4) note.accent = Accent::heavy;
      else if (*accent & 8) note.accent = Accent::normal;
    }
    return note;
  }

  // Places each tempo in its bar as an offset in ticks and a speed in quarters per minute. Entries
  // that name no existing bar or carry no readable speed are skipped, not refused.
  void readTempos(pugi::xml_node automations) {
    for (auto a : automations.children("Automation")) {
      if (textOf(a.child("Type")) != "Tempo") continue;
      auto barIndex = parseInteger(a.child_value("Bar"));
      auto position = parseNumber(a.child_value("Position"));
      std::string value = textOf(a.child("Value"));
      auto space = value.find(' ');
      // "80 3" is 80 dotted quarters a minute, 80 * 1.5 = 120 quarters. Without a second number
      // the whole text is the speed and the unit is 2, the quarter.
      auto bpm = parseNumber(std::string_view(value).substr(0, space));
      long long unit = space == std::string::npos ? 2 : parseInteger(std::string_view(value).substr(space + 1)).value_or(2);
      if (!barIndex || *barIndex < 0 || static_cast<std::size_t>(*barIndex) >= score_.masterBars.size() || !bpm) continue;
      // The second number is the beat the tempo counts: 1 eighth, 2 quarter, 3 dotted quarter, 4 half, 5 dotted half.
      static const double kQuarters[] = {1, 0.5, 1, 1.5, 2, 3};
      double quarters = unit >= 1 && unit <= 5 ? kQuarters[unit] : 1;
      double qpm = *bpm * quarters;
      // Written as a negated range so that a value that is not a number is skipped too; every
      // comparison with it is false.
      if (!(qpm >= 1 && qpm <= 2000)) continue;
      MasterBar& bar = score_.masterBars[static_cast<std::size_t>(*barIndex)];
      double fraction = std::clamp(position.value_or(0), 0.0, 1.0);
      // The position is a share of the bar: 0.5 in a bar of 1920 ticks gives 960.
      int offset = static_cast<int>(std::lround(fraction * bar.lengthTicks()));
      if (bar.tempos.size() >= 256) continue;
      bar.tempos.push_back({offset, qpm});
      // Only a tempo at the very start of the first bar becomes the score's own. If several stand
      // there, the last one in the file holds.
      if (*barIndex == 0 && offset == 0) score_.tempo = qpm;
    }
    // The file need not list tempos in order. The stable sort leaves those at the same offset in
    // file order.
    for (auto& bar : score_.masterBars)
      std::stable_sort(bar.tempos.begin(), bar.tempos.end(), [](auto& a, auto& b) { return a.offsetTicks < b.offsetTicks; });
  }

  Score score_;
  // The nodes are handles into the document, not copies, so the document given to read has to live
  // until reading is done.
  std::unordered_map<long long, pugi::xml_node> bars_, voices_, beats_, notes_, rhythms_;
  std::string failure_;
  std::map<int, int> unplaced_;  // per track index: notes left out
  struct NamedChord {
    std::string name;
    std::int16_t diagram = -1;  // in the staff's diagrams
  };
  std::vector<std::vector<std::map<long long, NamedChord>>> chordNames_;  // per track and staff: chord id -> chord

  // A diagram's strings count from the lowest (0); its frets stand as they are on the neck, from the one
  // after its base fret on. None where it shows nothing usable.
  static ChordDiagram diagramOf(pugi::xml_node node) {
    // Returned with empty frets, this is the sign for nothing usable; readTracks then stores the
    // chord without a diagram.
    ChordDiagram d;
    const long long strings = node.attribute("stringCount").as_llong(0), base = node.attribute("baseFret").as_llong(0);
    if (!node || strings < 1 || strings > 10 || base < 0 || base > 24) return d;
    d.firstFret = static_cast<int>(base) + 1;
    // -1 marks a string without a fret in the diagram; the strings named below overwrite it.
    d.frets.assign(static_cast<std::size_t>(strings), -1);
    bool any = false;
    for (auto fret : node.children("Fret")) {
      const long long string = fret.attribute("string").as_llong(-1), at = fret.attribute("fret").as_llong(-1);
      if (string < 0 || string >= strings || at < 0 || at > 30) continue;
      // Turned round like the tuning, highest string first: of six strings, the file's string 0
      // goes to place 5.
      d.frets[static_cast<std::size_t>(strings - 1 - string)] = static_cast<int>(at);
      any = true;
    }
    if (!any) d.frets.clear();
    return d;
  }
};

// Parses in place when it may: the unpacked text is ours to spend.
Result<Score> readGpifText(const char* data, std::size_t size, std::string* owned = nullptr) {
  // The document outlives the temporary reader below, whose indexes point into it.
  pugi::xml_document doc;
  // With owned given, data and size are ignored. Parsing in place writes into the string, and the
  // document keeps pointing at it, so the caller must keep it alive and not use its text
  // afterwards.
  auto parsed = owned ? doc.load_buffer_inplace(owned->data(), owned->size(), pugi::parse_default, pugi::encoding_auto)
                      : doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return fail(std::string("the score XML is not well-formed (") + parsed.description() + " at byte " +
                           std::to_string(parsed.offset) + ")");
  return checked(GpifReader().read(doc));
}

// Shared by the three readers and run before any unpacking, so it measures the file as it was
// handed in. An empty Status means the size is acceptable.
Status checkSize(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the file is empty");
  if (bytes.size() > kMaxScoreBytes)
    return fail("the file has " + std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(kMaxScoreBytes) + " allowed");
  return {};
}

}  // namespace

Result<Score> readGpif(std::span<const std::uint8_t> bytes) {
  if (auto size = checkSize(bytes); !size) return fail(size.reason());
  // The bytes belong to the caller and are const, so this path passes no owned string and pugixml
  // works on a copy.
  return readGpifText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Result<Score> readGp(std::span<const std::uint8_t> bytes) {
  if (auto size = checkSize(bytes); !size) return fail(size.reason());
  auto archive = ZipArchive::open(bytes);
  if (!archive) return fail(archive.reason());
  auto text = archive->read("Content/score.gpif");
  if (!text) return fail(text.reason());
  // text lives until this function returns, which covers the parsing in place.
  return readGpifText(nullptr, 0, &*text);
}

Result<Score> readGpx(std::span<const std::uint8_t> bytes) {
  if (auto size = checkSize(bytes); !size) return fail(size.reason());
  auto text = gpxEntry(bytes, "score.gpif");
  if (!text) return fail(text.reason());
  return readGpifText(nullptr, 0, &*text);
}

}  // namespace tq::notation
