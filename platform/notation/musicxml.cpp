// MusicXML (partwise and timewise, plain or compressed as .mxl) into the score model.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "internal/reading.h"
#include "internal/text_encoding.h"
#include "internal/zip_entries.h"
#include "notation/read.h"

namespace tq::notation {
namespace {

// The highest <staves> count readPart accepts. A part asking for 17 is refused, not trimmed, since
// its notes may name any of those staves.
constexpr int kMaxStaves = 16;
// 1048576 divisions to a quarter note. Durations are limited to 64 times this, or 2^26 units, so
// that the product with kTicksPerQuarter stays well inside long long before it is divided by the
// divisions in force.
constexpr long long kMaxDivisions = 1 << 20;

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which the bytes of UTF-8 text become where char is signed.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string text(pugi::xml_node node) { return std::string(trimmed(node.child_value())); }

// A missing element and one that holds no number both come back as nullopt, so callers settle both
// with a single value_or or a single test. numberOf below follows the same rule.
std::optional<long long> integerOf(pugi::xml_node node) { return node ? parseInteger(node.child_value()) : std::nullopt; }
std::optional<double> numberOf(pugi::xml_node node) { return node ? parseNumber(node.child_value()) : std::nullopt; }

int stepSemitone(char step) {
  switch (std::toupper(static_cast<unsigned char>(step))) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return -1;
  }
}

std::optional<int> pitchOf(pugi::xml_node stepNode, pugi::xml_node alterNode, pugi::xml_node octaveNode) {
  // Takes a step, an optional alteration and an octave to a MIDI key with C4 at 60: B, alter -1,
  // octave 3 gives (3 + 1) * 12 + 11 - 1 = 58. The result can leave 0 to 127, since B in octave 9
  // gives 131. readNote clamps it only after transposing, so that the transposition works on the
  // true value.
  std::string step = text(stepNode);
  auto octave = integerOf(octaveNode);
  if (step.size() != 1 || !octave || *octave < -1 || *octave > 9) return std::nullopt;
  int semitone = stepSemitone(step[0]);
  if (semitone < 0) return std::nullopt;
  double alter = numberOf(alterNode).value_or(0);
  if (alter < -3 || alter > 3) return std::nullopt;
  // Alterations may be fractions. lround takes halves away from zero, so 0.5 becomes a sharp and
  // -0.5 a flat; spellingOf rounds the same way, which keeps the key and the spelling in
  // agreement.
  return static_cast<int>((*octave + 1) * 12 + semitone + std::lround(alter));
}

// Called only on a pitch pitchOf accepted.
Spelling spellingOf(pugi::xml_node stepNode, pugi::xml_node alterNode, pugi::xml_node octaveNode) {
  // The position of a letter in this string is the step number used by keyOf, keyAlteration and
  // neighbourKey, so the order from C at 0 to B at 6 must not change.
  static constexpr std::string_view kLetters = "CDEFGAB";
  Spelling s;
  s.step = static_cast<int>(kLetters.find(text(stepNode)[0]));
  s.alter = static_cast<int>(std::lround(numberOf(alterNode).value_or(0)));
  s.octave = static_cast<int>(*integerOf(octaveNode));
  return s;
}

// The key a spelling stands for as written, before any transposition: G sharp 4 is step 4, alter
// 1, octave 4, giving 60 + 7 + 1 = 68. Step must be 0 to 6, since it indexes the table unchecked.
int keyOf(const Spelling& s) {
  static constexpr int kMajorSteps[] = {0, 2, 4, 5, 7, 9, 11};
  return (s.octave + 1) * 12 + kMajorSteps[s.step] + s.alter;
}

// What a key signature of `fifths` does to a step (0 C ... 6 B).
int keyAlteration(int step, int fifths) {
  static constexpr int kSharpOrder[] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B; flats the other way
  // Two sharps visit entries 0 and 1, so F and C answer 1 and the other steps 0. One flat visits
  // entry 6, so only B answers -1. The cap of 7 keeps the index inside the table.
  for (int i = 0; i < std::min(std::abs(fifths), 7); ++i)
    if (kSharpOrder[fifths > 0 ? i : 6 - i] == step) return fifths > 0 ? 1 : -1;
  return 0;
}

// The key that sounds for the next note of the scale above (direction 1) or below (-1) a spelled one,
// as the key signature or else an accidental mark alters it; `sounding` is what the spelled note sounds.
int neighbourKey(const Spelling& s, int sounding, int fifths, int direction, std::optional<int> mark) {
  Spelling n = s;
  n.step += direction;
  // Octave numbers change between B and C, so stepping up from B4 must land on C5, and stepping
  // down from C5 on B4.
  if (n.step > 6) n.step = 0, ++n.octave;
  if (n.step < 0) n.step = 6, --n.octave;
  n.alter = mark.value_or(keyAlteration(n.step, fifths));
  // Only the distance between the two spellings is used, and it is added to the sounding key. That
  // keeps the neighbour right in a transposed part: a written E4 sounding as 62 has F4 above it in
  // C major, so the result is 62 + 65 - 64 = 63.
  return std::clamp(sounding + keyOf(n) - keyOf(s), 0, 127);
}

std::optional<int> alterationOfMark(std::string_view mark) {
  static constexpr std::pair<std::string_view, int> kMarks[] = {
      {"sharp", 1}, {"natural", 0}, {"flat", -1}, {"double-sharp", 2}, {"sharp-sharp", 2}, {"flat-flat", -2}};
  for (auto& [name, alter] : kMarks)
    if (mark == name) return alter;
  // No value is different from 0 here. A natural cancels what the key signature does, while an
  // unknown mark leaves neighbourKey to follow the key signature.
  return std::nullopt;
}

int noteValueOf(std::string_view type) {
  // Values are the denominators of the written note. The two ends of the range are folded into
  // their neighbours, a breve into 1 and a 256th into 128. This affects the written value alone,
  // as a beat's time comes from its <duration>.
  static const std::pair<std::string_view, int> kTypes[] = {
      {"breve", 1}, {"whole", 1}, {"half", 2}, {"quarter", 4}, {"eighth", 8}, {"16th", 16},
      {"32nd", 32}, {"64th", 64}, {"128th", 128}, {"256th", 128}};
  for (auto& [name, value] : kTypes)
    if (type == name) return value;
  // Zero tells readNote that the type is missing or unknown, and it then writes the beat as a
  // quarter.
  return 0;
}

// Beats over a beat type, or a compound signature (3+2 over 8, or 3/8 + 2/8 + 3/4) as one over
// the smallest unit: 11/8. Nothing when it is no signature.
std::optional<std::pair<int, int>> signatureOf(pugi::xml_node time) {
  std::vector<std::pair<long long, long long>> parts;
  for (auto beats = time.child("beats"); beats; beats = beats.next_sibling("beats")) {
    // Each <beats> is paired with the first <beat-type> that follows it, which is how the element
    // pairs of a compound signature are kept together.
    auto type = integerOf(beats.next_sibling("beat-type"));
    if (!type || !validDenominator(static_cast<int>(*type))) return std::nullopt;
    long long sum = 0;
    std::string token;
    // The extra plus at the end makes the loop handle the last number like the others: "3+2" is
    // read as "3+2+", which adds 3 and then 2.
    for (char c : std::string(beats.child_value()) + "+") {
      if (c != '+') {
        token += c;
        continue;
      }
      auto v = parseInteger(token);
      if (!v || *v < 1 || *v > 128) return std::nullopt;
      sum += *v;
      token.clear();
    }
    parts.emplace_back(sum, *type);
  }
  if (parts.empty()) return std::nullopt;
  long long unit = 1;
  for (auto& [beats, type] : parts) unit = std::max(unit, type);
  long long total = 0;
  // Each part is rescaled to the smallest unit before adding. For 3/8 + 2/8 + 3/4 the unit is 8,
  // so the sum is 3 * 1 + 2 * 1 + 3 * 2 = 11.
  for (auto& [beats, type] : parts) total += beats * (unit / type);
  if (total < 1 || total > 128) return std::nullopt;
  return std::pair<int, int>{static_cast<int>(total), static_cast<int>(unit)};
}

// Quarter notes in a note type, 0 for none.
double quartersOf(std::string_view type) {
  // Used to turn metronome marks into quarter notes per minute. Unlike noteValueOf it folds
  // nothing together, because a wrong ratio here would change the tempo.
  static const std::pair<std::string_view, double> kTypes[] = {
      {"maxima", 32}, {"long", 16}, {"breve", 8}, {"whole", 4}, {"half", 2}, {"quarter", 1}, {"eighth", 0.5},
      {"16th", 0.25}, {"32nd", 0.125}, {"64th", 0.0625}, {"128th", 0.03125}, {"256th", 0.015625}};
  for (auto& [name, value] : kTypes)
    if (type == name) return value;
  return 0;
}

// Dynamics that set no loudness of their own, drawn all the same.
bool isDynamicMark(std::string_view mark) {
  for (std::string_view m : {"sfp", "sfpp", "fp", "rf", "rfz", "sffz", "fz", "pf", "sfzp", "n"})
    if (mark == m) return true;
  return false;
}

int velocityOfDynamic(std::string_view mark) {
  // The plain levels from ppp to fff lie 16 apart, from 15 to 127. Since no entry is 0, readPart
  // can use 0 to mean that the mark sets no loudness.
  static const std::pair<std::string_view, int> kMarks[] = {
      {"pppp", 8}, {"ppp", 15}, {"pp", 31}, {"p", 47}, {"mp", 63}, {"mf", 79}, {"f", 95},
      {"ff", 111}, {"fff", 127}, {"ffff", 127}, {"sf", 111}, {"sfz", 111}, {"fz", 111}};
  for (auto& [name, v] : kMarks)
    if (mark == name) return v;
  return 0;
}

// One measure of one part: the element holding its music, and the measure element that numbers
// it (the same element in a partwise file).
struct MeasureRef {
  pugi::xml_node music;
  pugi::xml_node measure;
};

// What the part list says of a part, along with its measures in playing order. The number fields
// stay -1 when the file gives no usable value, and readPart then leaves the track's own default in
// place.
struct PartInfo {
  std::string id, name, shortName;
  // Program and channel are counted from 0 here, although the file counts them from 1. Volume and
  // balance are already scaled to 0 to 16.
  int program = -1, channel = -1, volume = -1, balance = -1;
  std::map<std::string, int> unpitchedKeys;  // score-instrument id -> MIDI key
  std::vector<MeasureRef> measures;
};

// What is in force on one staff while readPart goes through the measures. It lasts for the whole
// part, because a clef, tuning or capo in MusicXML holds until another replaces it.
struct StaffState {
  bool tab = false;
  bool percussion = false;   // a percussion clef is in force
  bool everPitched = false;  // a measure with notes under another clef
  std::vector<int> tuning;  // bottom line first while reading
  int capo = 0;
  int middleLineKey = 71;  // where an unpitched note without a position sits: B4 on a treble staff
  Clef clef = Clef::none;  // the first the part gives the staff
  // Kept apart from the first clef so that a later clef can be compared with the latest one.
  // Without it, a clef merely repeated at a new system would be recorded as a change.
  Clef inForce = Clef::none;
  // Maps the file's voice name to a position in Bar::voices, in order of first appearance on this
  // staff. It is kept from measure to measure, so a voice holds the same position in each bar: on
  // a second staff that starts with voice "5", that voice is 0.
  std::map<std::string, int> voiceIndex;
};

struct OpenEnding {
  std::uint32_t mask = 0;
  // -1 means that no ending is open; a stop that comes without a start is then ignored.
  int startBar = -1;
};

// Bit n - 1 stands for ending n, so "1, 2" gives 3. Numbers outside 1 to 32 are dropped, which
// also keeps the shift within the 32 bits. A result of 0 means that no number was usable, and
// readPart then works one out for a starting ending.
std::uint32_t endingMask(std::string_view numbers) {
  std::uint32_t mask = 0;
  std::string token;
  auto flush = [&] {
    if (auto n = parseInteger(token); n && *n >= 1 && *n <= 32) mask |= 1u << (*n - 1);
    token.clear();
  };
  for (char c : numbers) {
    if (c == ',' || c == ' ') flush();
    else token += c;
  }
  flush();
  return mask;
}

Jump jumpFromWords(std::string_view raw) {
  std::string w = lower(raw);
  auto has = [&](std::string_view s) { return w.find(s) != std::string::npos; };
  // The order of the tests matters. "D.S. al Coda" contains "coda", so the da capo and dal segno
  // forms are settled before "to coda" is looked for. The bare word "Coda" gives no jump.
  bool capo = has("d.c.") || has("da capo");
  bool segno = has("d.s.") || has("dal segno");
  if (capo) return has("fine") ? Jump::daCapoAlFine : has("coda") ? Jump::daCapoAlCoda : Jump::daCapo;
  if (segno) return has("fine") ? Jump::daSegnoAlFine : has("coda") ? Jump::daSegnoAlCoda : Jump::daSegno;
  if (has("to coda")) return Jump::daCoda;
  return Jump::none;
}

// Builds one Score from a parsed document. read() takes the header and the part list, gathers each
// part's measures whichever way the file nests them, then has readPart turn the parts into tracks
// one after another. The parts share score_.masterBars and heldTicks_, while ties, trills, graces
// and marks wait in members until a later note or the end of the measure settles them. Errors go
// through refuse(), and the loops stop once failure_ is set.
class MusicXmlReader {
 public:
  // Meant for one call per reader: the score is moved out at the end and the members are not
  // reset.
  Result<Score> read(const pugi::xml_document& doc) {
    pugi::xml_node root = doc.child("score-partwise");
    bool timewise = false;
    if (!root) {
      root = doc.child("score-timewise");
      timewise = true;
    }
    if (!root) return fail("this is not a MusicXML score (no score-partwise or score-timewise)");
    readHeader(root);
    // Must come before the measures are collected, so that parts keep the order, names and sounds
    // of the part list. Ids met first in the music are added after these.
    readPartList(root.child("part-list"));
    if (timewise) collectTimewise(root);
    else collectPartwise(root);
    if (!failure_.empty()) return fail(failure_);
    if (parts_.empty()) return fail("the score has no parts");
    std::size_t barCount = 0;
    // The longest part decides the number of bars. Shorter parts get empty bars up to that length
    // in readPart.
    for (auto& p : parts_) barCount = std::max(barCount, p.measures.size());
    if (barCount == 0) return fail("the score has no measures");
    if (barCount > static_cast<std::size_t>(kMaxMasterBars))
      return fail("the score has " + std::to_string(barCount) + " measures, more than " +
                  std::to_string(kMaxMasterBars));
    // Sized before any part is read, because readPart holds references into this vector and an
    // ending marks earlier bars through it.
    score_.masterBars.resize(barCount);
    heldTicks_.assign(barCount, 0);
    for (std::size_t p = 0; p < parts_.size() && failure_.empty(); ++p) readPart(p);
    if (!failure_.empty()) return fail(failure_);
    for (const auto& g : groupIds_) {
      // Groups are kept as ids until now because the collect functions remove parts without
      // measures, which shifts the positions. A group whose first or last part was removed finds
      // -1 and is left out.
      auto index = [&](const std::string& id) {
        auto it = std::find_if(parts_.begin(), parts_.end(), [&](const PartInfo& p) { return p.id == id; });
        return it == parts_.end() ? -1 : static_cast<int>(it - parts_.begin());
      };
      const int first = index(g.first), last = index(g.last);
      if (first >= 0 && last > first) score_.groups.push_back({first, last, g.symbol});
    }
    // A measure lasts as long as what it holds (a pickup, one cut short or overfull, one without
    // measure); an empty one, or one of measure rests alone, as its time signature says.
    for (std::size_t b = 0; b < barCount; ++b)
      if (heldTicks_[b] > 0 && heldTicks_[b] != score_.masterBars[b].lengthTicks())
        score_.masterBars[b].pickupTicks = static_cast<int>(heldTicks_[b]);
    // Has to wait until the parts are read: what a bare D.C. means depends on a "To Coda" or a
    // Fine that may stand in any bar.
    settleJumps();
    finishMasterBars(score_);
    // The score's own tempo is taken from the first bar only if a tempo stands at its very start.
    // One that begins later in the bar leaves the default.
    if (!score_.masterBars.front().tempos.empty() && score_.masterBars.front().tempos.front().offsetTicks == 0)
      score_.tempo = score_.masterBars.front().tempos.front().bpm;
    return std::move(score_);
  }

 private:
  void refuse(const std::string& why) {
    // The first reason is kept, since later ones may merely follow from it. Returning nothing lets
    // readPart write "return refuse(...)", while readNote adds ", false" for its own result.
    if (failure_.empty()) failure_ = why;
  }

  void readHeader(pugi::xml_node root) {
    score_.title = text(root.child("work").child("work-title"));
    if (score_.title.empty()) score_.title = text(root.child("movement-title"));
    else if (auto movement = text(root.child("movement-title")); !movement.empty()) score_.subtitle = movement;
    for (auto creator : root.child("identification").children("creator")) {
      std::string type = creator.attribute("type").as_string();
      if (type == "composer") score_.music = text(creator);
      else if (type == "lyricist") score_.words = text(creator);
      else if (type == "arranger" && score_.tab.empty()) score_.tab = text(creator);
    }
    score_.copyright = text(root.child("identification").child("rights"));
    // Without a work title, the title credit, else the first credit of the first page (where
    // notation programs put the title when they name no credit types).
    if (score_.title.empty()) {
      for (auto credit : root.children("credit"))
        if (std::string(credit.child_value("credit-type")) == "title") score_.title = text(credit.child("credit-words"));
    }
    if (score_.title.empty()) {
      auto credit = root.child("credit");
      // Only the very first credit is considered, and only if it names no type. A credit without a
      // page number counts as being on page 1.
      if (credit && !credit.child("credit-type") && credit.attribute("page").as_int(1) == 1)
        score_.title = text(credit.child("credit-words"));
    }
  }

  // Goes through the list twice: first in document order, since the position of group starts and
  // stops among the parts decides which parts a group spans, and then over the parts alone to
  // collect their names and sounds.
  void readPartList(pugi::xml_node list) {
    // Groups by number, open from their start to their stop, named by their first and last part's ids.
    struct OpenGroup {
      std::string first, last;
      TrackGroup::Symbol symbol = TrackGroup::Symbol::bracket;
      bool drawn = false;
    };
    // Keyed by the group's number because groups can be nested or overlap, so a stop must find its
    // own start and not simply the latest one.
    std::map<std::string, OpenGroup> open;
    for (auto node : list.children()) {
      const std::string_view name = node.name();
      if (name == "part-group") {
        const std::string number = node.attribute("number").as_string("1");
        const std::string type = node.attribute("type").as_string();
        if (type == "start") {
          const std::string symbol(trimmed(node.child_value("group-symbol")));
          // A group without one of these three symbols is still followed to its stop but draws
          // nothing. A square is shown as a bracket.
          open[number] = {"", "", symbol == "brace" ? TrackGroup::Symbol::brace : TrackGroup::Symbol::bracket,
                          symbol == "brace" || symbol == "bracket" || symbol == "square"};
        } else if (type == "stop") {
          auto it = open.find(number);
          // A group is kept once it is closed, drawn and spans at least two different parts. A
          // group around a single part would have the same id at both ends.
          if (it != open.end() && it->second.drawn && !it->second.first.empty() && it->second.first != it->second.last)
            groupIds_.push_back({it->second.first, it->second.last, it->second.symbol});
          if (it != open.end()) open.erase(it);
        }
        continue;
      }
      if (name != "score-part") continue;
      for (auto& [number, g] : open) {
        // Each open group takes the first part it meets as its start and moves its end along with
        // each part: with P1, P2 and P3 inside, it ends as P1 to P3.
        if (g.first.empty()) g.first = node.attribute("id").as_string();
        g.last = node.attribute("id").as_string();
      }
    }
    for (auto part : list.children("score-part")) {
      if (parts_.size() >= static_cast<std::size_t>(kMaxTracks)) {
        refuse("the score has more than " + std::to_string(kMaxTracks) + " parts");
        return;
      }
      PartInfo info;
      info.id = part.attribute("id").as_string();
      info.name = text(part.child("part-name"));
      if (info.name.empty()) info.name = text(part.child("part-name-display").child("display-text"));
      info.shortName = text(part.child("part-abbreviation"));
      for (auto midi : part.children("midi-instrument")) {
        std::string instrument = midi.attribute("id").as_string();
        // The file counts unpitched keys from 1, so 37 there is MIDI key 36. These are gathered
        // from each instrument, as a drum part can list one instrument per drum.
        if (auto key = integerOf(midi.child("midi-unpitched")); key && *key >= 1 && *key <= 128)
          info.unpitchedKeys[instrument] = static_cast<int>(*key - 1);
        // Once an instrument has given a valid channel, the later ones add only their unpitched
        // keys. A track has one primary sound, and it should not change with the last instrument
        // in the list.
        if (info.channel >= 0) continue;
        if (auto ch = integerOf(midi.child("midi-channel")); ch && *ch >= 1 && *ch <= 16) info.channel = static_cast<int>(*ch - 1);
        if (auto pr = integerOf(midi.child("midi-program")); pr && *pr >= 1 && *pr <= 128) info.program = static_cast<int>(*pr - 1);
        // Percent to the model's 0 to 16: a volume of 80 gives 12.8, rounded to 13.
        if (auto v = numberOf(midi.child("volume")); v && *v >= 0 && *v <= 100) info.volume = static_cast<int>(std::lround(*v * 16 / 100));
        // Angles beyond 90 degrees to either side lie behind the listener and are treated as fully
        // left or right. The range from -90 to 90 then maps to 0 to 16: straight ahead gives 90 /
        // 180 * 16 = 8, and 45 gives 12.
        if (auto pan = numberOf(midi.child("pan")); pan && *pan >= -180 && *pan <= 180)
          info.balance = std::clamp(static_cast<int>(std::lround((std::clamp(*pan, -90.0, 90.0) + 90) / 180 * 16)), 0, 16);
      }
      parts_.push_back(std::move(info));
    }
  }

  // The part of that id (a new one when the part list did not name it), or none past the limit.
  PartInfo* partById(const std::string& id) {
    for (auto& p : parts_)
      if (p.id == id) return &p;
    if (parts_.size() >= static_cast<std::size_t>(kMaxTracks)) {
      refuse("the score has more than " + std::to_string(kMaxTracks) + " parts");
      return nullptr;
    }
    // Adding a part can move the vector's contents, so a pointer returned by this function holds
    // only until the next call. addMeasure uses it at once and does not keep it.
    parts_.push_back(PartInfo{id});
    return &parts_.back();
  }

  // Files a measure under its part. On false the reason is already recorded through refuse(), and
  // the collect functions stop there.
  bool addMeasure(pugi::xml_node part, pugi::xml_node music, pugi::xml_node measure) {
    PartInfo* info = partById(part.attribute("id").as_string());
    if (!info) return false;
    if (info->measures.size() >= static_cast<std::size_t>(kMaxMasterBars)) {
      refuse("a part has more than " + std::to_string(kMaxMasterBars) + " measures");
      return false;
    }
    info->measures.push_back({music, measure});
    return true;
  }

  void collectPartwise(pugi::xml_node root) {
    for (auto part : root.children("part"))
      for (auto measure : part.children("measure"))
        if (!addMeasure(part, measure, measure)) return;
    // Parts that are listed but hold no music are removed before any index is handed out, so track
    // numbers, group bounds and the choice of the first part all refer to the parts that remain.
    std::erase_if(parts_, [](const PartInfo& p) { return p.measures.empty(); });
  }

  void collectTimewise(pugi::xml_node root) {
    // Here the measure is the outer element, so each pass adds one measure to the parts it
    // contains. The part element holds the music, while the enclosing measure is kept beside it.
    for (auto measure : root.children("measure"))
      for (auto part : measure.children("part"))
        if (!addMeasure(part, part, measure)) return;
    std::erase_if(parts_, [](const PartInfo& p) { return p.measures.empty(); });
  }

  // Turns one part into a track, measure by measure. Within a measure, pos is a cursor in ticks
  // from the bar line, moved by notes, backups and forwards, and furthest is the greatest point
  // that counts towards the measure's length. Attributes change what is in force, directions wait
  // in pendingMarks_, and notes go to readNote. At the end of the measure the waiting tremolos,
  // chord symbols and graces are settled.
  void readPart(std::size_t partIndex) {
    const PartInfo& info = parts_[partIndex];
    bool master = partIndex == 0;  // the first part carries the bar lines, endings and jumps
    Track track;
    track.index = static_cast<int>(partIndex);
    track.name = info.name;
    track.shortName = info.shortName;
    track.hasPlayback = info.channel >= 0 || info.program >= 0;
    if (info.program >= 0) track.playback.program = info.program;
    if (info.volume >= 0) track.playback.volume = info.volume;
    if (info.balance >= 0) track.playback.balance = info.balance;

    std::vector<StaffState> staves(1);
    // These members outlive a single measure, so they are cleared here. Otherwise a tie or trill
    // line left open in one part would act on the notes of the next.
    openTies_.clear();
    openWavyLines_.clear();
    pendingMarks_.clear();
    ornamentKey_ = 0;
    senzaMisura_ = false;
    long long divisions = 1;
    int transposeSemitones = 0;
    // The loudness until the part gives a dynamic; it equals the value of f in velocityOfDynamic.
    // It holds for the whole part, across staves and measures.
    int velocity = 95;
    OpenEnding ending;
    int lastEnding = 0;  // the highest ending number since the last repeat start
    int timeNumerator = 4, timeDenominator = 4;
    auto timeSymbol = MasterBar::TimeSymbol::numbers;
    int keySignature = 0;  // holds until a measure gives another
    std::optional<int> partKey;  // this part's own, once it gives one
    std::size_t barCount = score_.masterBars.size();
    track.staves.resize(1);

    // Reads divisions at the time of the call, so it follows a change in the middle of the part.
    // Multiplying before dividing keeps the fraction: with 4 divisions, a duration of 6 gives 6 *
    // kTicksPerQuarter / 4, one and a half quarters. What remains is cut off.
    auto ticksOf = [&](long long duration) -> long long { return duration * kTicksPerQuarter / divisions; };

    for (std::size_t b = 0; b < barCount && failure_.empty(); ++b) {
      MasterBar& bar = score_.masterBars[b];
      // Done before the test for missing measures, so that a part that ends early still has one
      // bar for each master bar.
      for (auto& staff : track.staves) staff.bars.resize(b + 1);
      if (b >= info.measures.size()) continue;
      pugi::xml_node music = info.measures[b].music;
      std::string where = "measure " + std::to_string(b + 1) + " of part " + std::to_string(partIndex + 1);
      long long pos = 0, furthest = 0;
      Beat* lastBeat = nullptr;
      // What these hold refers to beats and times of a single measure, so nothing may carry over
      // from the one before.
      pendingGraces_.clear();
      harmonies_.clear();
      lastNoteBeat_.reset();
      twoNoteTremolo_.reset();

      for (auto child : music.children()) {
        std::string_view name = child.name();
        if (name == "attributes") {
          if (auto d = integerOf(child.child("divisions"))) {
            // Zero must be refused because ticksOf and readNote divide by this value.
            if (*d <= 0 || *d > kMaxDivisions) return refuse("divisions of " + std::to_string(*d) + " in " + where);
            divisions = *d;
          }
          if (auto n = integerOf(child.child("staves"))) {
            if (*n < 1 || *n > kMaxStaves) return refuse("a part with " + std::to_string(*n) + " staves in " + where);
            // The number of staves only grows. A smaller count later in the part leaves the
            // staves, and the music already on them, as they are.
            if (static_cast<std::size_t>(*n) > staves.size()) {
              staves.resize(static_cast<std::size_t>(*n));
              track.staves.resize(static_cast<std::size_t>(*n));
              for (auto& staff : track.staves) staff.bars.resize(b + 1);
            }
          }
          // A measure without a <time> keeps the earlier state. Any <time> sets or clears the
          // flag, which readNote consults to decide whether a measure rest counts towards the
          // length.
          if (auto time = child.child("time")) senzaMisura_ = static_cast<bool>(time.child("senza-misura"));
          if (auto time = child.child("time"); time && !time.child("senza-misura")) {
            auto signature = signatureOf(time);
            if (!signature) {
              return refuse("time signature " + std::string(time.child_value("beats")) + "/" + time.child_value("beat-type") +
                            " in " + where);
            }
            timeNumerator = signature->first;
            timeDenominator = signature->second;
            // The sign only where it means what it says; any other meter keeps its numbers.
            const std::string symbol = time.attribute("symbol").value();
            timeSymbol = symbol == "common" && timeNumerator == 4 && timeDenominator == 4 ? MasterBar::TimeSymbol::common
                         : symbol == "cut" && timeNumerator == 2 && timeDenominator == 2  ? MasterBar::TimeSymbol::cut
                                                                                           : MasterBar::TimeSymbol::numbers;
          }
          if (auto key = integerOf(child.child("key").child("fifths")); key && *key >= -7 && *key <= 7) {
            // Set for each part, while keySignature below is the master bar's and follows the
            // first part alone. A transposing part can therefore show its own key, and ornaments
            // take their neighbours from it.
            partKey = static_cast<int>(*key);
            ornamentKey_ = partKey.value_or(0);
            if (master) keySignature = static_cast<int>(*key);
          }
          if (auto t = child.child("transpose")) {
            long long chromatic = integerOf(t.child("chromatic")).value_or(0);
            long long octaves = integerOf(t.child("octave-change")).value_or(0);
            if (chromatic < -24 || chromatic > 24 || octaves < -4 || octaves > 4) return refuse("a transposition out of range in " + where);
            // The two elements add up: chromatic -2 with octave-change -1 gives -14 semitones. It
            // changes the sounding keys of later pitched notes, while their spelling stays as
            // written.
            transposeSemitones = static_cast<int>(chromatic + 12 * octaves);
          }
          for (auto clef : child.children("clef")) {
            std::size_t s = staffIndex(clef.attribute("number"), staves.size());
            std::string sign = text(clef.child("sign"));
            if (sign == "TAB") staves[s].tab = true;
            if (sign == "percussion") staves[s].percussion = true;
            else if (sign == "G" || sign == "F" || sign == "C" || sign == "TAB") staves[s].percussion = false;
            // Only G, F and C clefs give a result. Under a percussion or tablature clef the middle
            // line of the clef before it stays in use for unpitched notes that have no position.
            if (auto key = middleLineOf(sign, integerOf(clef.child("line")))) staves[s].middleLineKey = *key;
            const Clef given = clefOf(sign, integerOf(clef.child("clef-octave-change")).value_or(0), integerOf(clef.child("line")).value_or(3));
            if (staves[s].clef == Clef::none) staves[s].clef = given;
            // A later clef that differs from the one in force changes it from here on.
            else if (given != Clef::none && given != staves[s].inForce) {
              auto& changes = track.staves[s].bars[b].clefs;
              // Two clefs at the same tick leave one change, the later of them.
              if (!changes.empty() && changes.back().tick == static_cast<int>(pos)) changes.back().clef = given;
              else changes.push_back({static_cast<int>(pos), given});
            }
            if (given != Clef::none) staves[s].inForce = given;
          }
          for (auto details : child.children("staff-details")) {
            std::size_t s = staffIndex(details.attribute("number"), staves.size());
            std::vector<int> tuning;
            for (auto t : details.children("staff-tuning")) {
              auto p = pitchOf(t.child("tuning-step"), t.child("tuning-alter"), t.child("tuning-octave"));
              if (!p) return refuse("a string tuning that is no pitch in " + where);
              if (tuning.size() >= static_cast<std::size_t>(kMaxStrings)) return refuse("more than " + std::to_string(kMaxStrings) + " strings in " + where);
              tuning.push_back(*p);
            }
            if (!tuning.empty()) {
              // The tuning is replaced as a whole, and only when the element lists strings.
              // Details that give just a capo leave the tuning alone.
              staves[s].tuning = tuning;
              staves[s].tab = true;
            }
            if (auto capo = integerOf(details.child("capo")); capo && *capo >= 0 && *capo <= 24) staves[s].capo = static_cast<int>(*capo);
          }
        } else if (name == "note") {
          if (!readNote(child, staves, track, b, pos, furthest, lastBeat, divisions, transposeSemitones, velocity,
                        where, info))
            return;
        } else if (name == "harmony") {
          long long at = pos;
          // A chord symbol may be placed after the cursor. Offsets of zero or less are passed
          // over, and the symbol then stands at the cursor itself.
          if (auto offset = integerOf(child.child("offset")); offset && *offset > 0 && *offset < 64 * kMaxDivisions) at += ticksOf(*offset);
          const long long staff = integerOf(child.child("staff")).value_or(1);
          if (std::string chord = chordNameOf(child); !chord.empty())
            harmonies_.push_back({staff >= 1 && static_cast<std::size_t>(staff) <= staves.size() ? static_cast<std::size_t>(staff - 1) : 0,
                                  static_cast<int>(at), std::move(chord)});
        } else if (name == "backup" || name == "forward") {
          auto d = integerOf(child.child("duration"));
          if (!d || *d < 0 || *d > 64 * kMaxDivisions) return refuse("a " + std::string(name) + " without a usable duration in " + where);
          // After a first voice of four quarters, a backup of four quarters returns the cursor to
          // 0 for the second voice. A backup past the bar line stops at 0. A forward can lengthen
          // the measure, because furthest is raised as well.
          pos = name == "backup" ? std::max(0LL, pos - ticksOf(*d)) : pos + ticksOf(*d);
          furthest = std::max(furthest, pos);
          // After the cursor has moved, a chord note can no longer belong to the beat before the
          // move.
          lastBeat = nullptr;
        } else if (name == "direction") {
          long long at = pos;
          // An offset moves only the mark unless it says it moves the sound too.
          pugi::xml_node offsetNode = child.child("offset");
          if (auto offset = integerOf(offsetNode); offset && *offset > -64 * kMaxDivisions && *offset < 64 * kMaxDivisions &&
                                                   std::string(offsetNode.attribute("sound").as_string()) == "yes")
            at = std::max(0LL, pos + ticksOf(*offset));
          const long long directionStaff = integerOf(child.child("staff")).value_or(1);
          // A staff number that does not exist falls back to the first staff here, while readNote
          // refuses a note in the same case: a misplaced mark is harmless, a misplaced note is
          // not.
          PendingMarks& marks = pendingMarks_[directionStaff >= 1 && static_cast<std::size_t>(directionStaff) <= staves.size()
                                                  ? static_cast<std::size_t>(directionStaff - 1) : 0];
          for (auto type : child.children("direction-type")) {
            for (auto mark : type.child("dynamics").children()) {
              // The loudness applies at once to the notes that follow on any staff of the part,
              // whereas the printed mark waits for the next beat on its own staff.
              if (int v = velocityOfDynamic(mark.name())) velocity = v;
              if (velocityOfDynamic(mark.name()) || isDynamicMark(mark.name())) marks.dynamic += mark.name();
            }
            if (auto pedal = type.child("pedal")) {
              const std::string kind = pedal.attribute("type").as_string();
              // Let go and pressed again before the same note: a change.
              if (kind == "start") marks.pedal = marks.pedal == Beat::Pedal::up ? Beat::Pedal::change : Beat::Pedal::down;
              else if (kind == "stop") marks.pedal = marks.pedal == Beat::Pedal::down ? Beat::Pedal::change : Beat::Pedal::up;
              else if (kind == "change") marks.pedal = Beat::Pedal::change;
            }
            if (auto wedge = type.child("wedge")) {
              const std::string kind = wedge.attribute("type").as_string();
              if (kind == "crescendo") marks.hairpin = Hairpin::crescendo;
              else if (kind == "diminuendo") marks.hairpin = Hairpin::diminuendo;
              else if (kind == "stop") marks.hairpinEnds = true;
            }
            for (auto words : type.children("words"))
              if (const std::string w = text(words); !w.empty()) marks.text += (marks.text.empty() ? "" : " ") + w;
            if (master && type.child("rehearsal") && bar.marker.empty()) bar.marker = text(type.child("rehearsal"));
            if (master && type.child("segno")) bar.signs |= static_cast<std::uint8_t>(Sign::segno);
            // A coda sign in a direction whose sound says "tocoda" marks the place to leave from
            // and not the coda itself. readSound records that one as a jump.
            if (master && type.child("coda") && !child.child("sound").attribute("tocoda")) bar.signs |= static_cast<std::uint8_t>(Sign::coda);
            if (master) {
              for (auto words : type.children("words")) {
                std::string w = lower(words.child_value());
                if (Jump j = jumpFromWords(w); j != Jump::none && bar.jump == Jump::none) bar.jump = j;
                // Compared as a whole, since "D.C. al Fine" also contains the word but is a jump
                // and not the place to stop.
                if (trimmed(w) == "fine") bar.signs |= static_cast<std::uint8_t>(Sign::fine);
              }
            }
            // The printed mark counts only when the direction carries no played tempo. addTempo
            // overwrites at the same tick, so reading both could let one replace the other.
            if (auto metronome = type.child("metronome"); metronome && !child.child("sound").attribute("tempo")) {
              double quarters = quartersOf(trimmed(metronome.child_value("beat-unit")));
              auto perMinute = numberOf(metronome.child("per-minute"));
              if (quarters > 0 && perMinute && *perMinute > 0) {
                double dotted = quarters;
                for (auto dot = metronome.child("beat-unit-dot"); dot; dot = dot.next_sibling("beat-unit-dot")) {
                  // Each dot adds half of what the one before it added. A dotted quarter is 1 +
                  // 0.5 = 1.5 quarters, so 80 per minute becomes 120 quarter notes per minute; a
                  // second dot would make it 1.75.
                  dotted += quarters / 2;
                  quarters /= 2;
                }
                addTempo(bar, at, *perMinute * dotted);
              }
            }
          }
          if (auto sound = child.child("sound")) {
            // An offset inside <sound> is counted from the cursor and takes the place of the
            // direction's own offset; the two are not added.
            long long soundAt = at;
            if (auto offset = integerOf(sound.child("offset")); offset && *offset > -64 * kMaxDivisions && *offset < 64 * kMaxDivisions)
              soundAt = std::max(0LL, pos + ticksOf(*offset));
            readSound(sound, bar, soundAt, master, velocity);
          }
        } else if (name == "sound") {
          readSound(child, bar, pos, master, velocity);
        } else if (name == "barline" && master) {
          const std::string style = child.child_value("bar-style");
          const std::string location = child.attribute("location").as_string("right");
          // The bar line at the left edge belongs to the join with the measure before, so only one
          // on the right sets how this bar ends. A bar line without a location counts as right.
          if (location == "right" && (style == "light-light" || style == "heavy-heavy")) bar.end = MasterBar::End::doubleBar;
          if (location == "right" && style == "light-heavy") bar.end = MasterBar::End::final;
          if (auto repeat = child.child("repeat")) {
            std::string direction = repeat.attribute("direction").as_string();
            if (direction == "forward") bar.repeatStart = true;
            // Endings are numbered anew within each repeated section.
            if (direction == "forward") lastEnding = 0;
            if (direction == "backward") {
              int times = repeat.attribute("times").as_int(2);
              bar.repeatCount = std::clamp(times, 1, 100);
            }
          }
          if (auto e = child.child("ending")) {
            std::string type = e.attribute("type").as_string();
            std::uint32_t mask = endingMask(e.attribute("number").as_string());
            // An ending without a number is the one after the last.
            if (type == "start" && !mask && lastEnding < 32) mask = 1u << lastEnding;
            if (type == "start" && mask) {
              // After an ending marked "1, 2" the highest number is 2, so an ending without a
              // number that follows gets bit 2, which is ending 3.
              for (int k = 0; k < 32; ++k)
                if (mask & (1u << k)) lastEnding = k + 1;
              ending = {mask, static_cast<int>(b)};
            } else if ((type == "stop" || type == "discontinue") && ending.startBar >= 0) {
              // The bars in between carry no ending element of their own, so they are marked here,
              // from the start up to and including this bar.
              for (std::size_t i = static_cast<std::size_t>(ending.startBar); i <= b; ++i)
                score_.masterBars[i].endings |= ending.mask;
              ending = {};
            }
          }
        }
        if (!failure_.empty()) return;
      }
      // Marks the opening bar at once, so an ending that is never stopped still covers the bar it
      // starts in. Marking it again at the stop changes nothing.
      if (ending.startBar >= 0 && static_cast<std::size_t>(ending.startBar) == b && master) bar.endings |= ending.mask;
      // Left without a value until the part gives a key, which keeps "no key of its own" distinct
      // from a key of 0.
      for (auto& staff : track.staves) staff.bars[b].keySignature = partKey;
      if (master) {
        bar.timeNumerator = timeNumerator;
        bar.timeDenominator = timeDenominator;
        bar.timeSymbol = timeSymbol;
        bar.keySignature = keySignature;
      }
      // This and the steps after it must run before the beats are sorted at the end of the part,
      // because places are kept as positions in reading order.
      settleTwoNoteTremolo(track, b);
      placeHarmonies(track, b);
      // Graces left at the end of the measure follow its last note.
      for (auto& g : pendingGraces_) g.chord.place = GraceChord::Place::afterBeat;
      attachGraces(track, b, nullptr, GraceChord::Place::afterBeat);
      pendingGraces_.clear();
      // The maximum over the parts, which read() compares with the time signature's length once
      // each part is done.
      heldTicks_[b] = std::max(heldTicks_[b], furthest);
      for (std::size_t s = 0; s < track.staves.size(); ++s) {
        Bar& staffBar = track.staves[s].bars[b];
        staffBar.percussion = staves[s].percussion;
        bool notes = false;
        for (auto& voice : staffBar.voices)
          for (auto& beat : voice.beats) notes = notes || !beat.notes.empty();
        // Only bars with notes count. An empty bar under a treble clef at the start of a drum part
        // must not turn the whole staff into a pitched one.
        if (notes && !staves[s].percussion) staves[s].everPitched = true;
      }
    }
    if (ending.startBar >= 0) score_.masterBars[static_cast<std::size_t>(ending.startBar)].endings |= ending.mask;

    bool anyPercussion = false;
    for (std::size_t s = 0; s < track.staves.size(); ++s) {
      Staff& staff = track.staves[s];
      const StaffState& state = staves[s];
      // A staff is a drum staff when none of its music lies under another clef; else only its bars
      // under a percussion clef play on the drum channel.
      bool drums = false;
      for (auto& bar : staff.bars) drums = drums || bar.percussion;
      drums = drums && !state.everPitched;
      // The bar flags are kept only for a mixed staff. If bars 5 to 8 of a pitched staff are under
      // a percussion clef, those four stay marked; on a staff that is drums throughout, the staff
      // flag says it and the bar flags are cleared.
      if (drums || !std::any_of(staff.bars.begin(), staff.bars.end(), [](const Bar& bar) { return bar.percussion; }))
        for (auto& bar : staff.bars) bar.percussion = false;
      staff.percussion = drums;
      staff.clef = state.clef;
      anyPercussion = anyPercussion || drums;
      // A tablature needs its strings, so a TAB clef without any tuning is shown as ordinary
      // notation.
      staff.showTablature = state.tab && !state.tuning.empty();
      // A part with a single tablature staff shows both kinds of notation. With several staves, a
      // tablature staff shows only the tablature.
      staff.showStandardNotation = !staff.showTablature || staves.size() == 1 ? true : false;
      // The file numbers its staff lines from the bottom, and the model receives the strings in
      // the opposite order, top line first.
      staff.tuning.assign(state.tuning.rbegin(), state.tuning.rend());
      staff.capo = state.capo;
      for (auto& bar : staff.bars)
        for (auto& voice : bar.voices)
          std::stable_sort(voice.beats.begin(), voice.beats.end(),
                           [](const Beat& a, const Beat& c) { return a.startTicks < c.startTicks; });
    }
    track.percussion = anyPercussion;
    track.playback.primaryChannel = info.channel >= 0 ? info.channel : defaultChannel(track.index, anyPercussion);
    track.playback.secondaryChannel = track.playback.primaryChannel;
    score_.tracks.push_back(std::move(track));
  }

  // Channel 9, counted from 0, is the drum channel of General MIDI, so pitched tracks step over
  // it: indexes 0 to 8 keep their number, 9 becomes 10 and 14 becomes 15. Index 15 starts again at
  // 0.
  static int defaultChannel(int index, bool percussion) {
    if (percussion) return 9;
    int ch = index % 15;
    return ch >= 9 ? ch + 1 : ch;
  }

  // A chord symbol as a lead sheet writes it: the root, the kind as the file spells it (or its usual
  // short form), the added or altered degrees and the bass.
  static std::string chordNameOf(pugi::xml_node harmony) {
    auto noteName = [](pugi::xml_node step, pugi::xml_node alter) {
      std::string out = text(step);
      if (out.empty()) return out;
      const long long a = integerOf(alter).value_or(0);
      // At most two signs are written, whatever the alteration. The string literals are the
      // Unicode flat and sharp signs.
      for (long long i = 0; i < std::abs(a) && i < 2; ++i) out += a < 0 ? "\u266D" : "\u266F";
      return out;
    };
    pugi::xml_node kind = harmony.child("kind");
    const std::string kindName = text(kind);
    if (kindName == "none") return "N.C.";
    std::string out = noteName(harmony.child("root").child("root-step"), harmony.child("root").child("root-alter"));
    // Without a root there is no name, and readPart then leaves the symbol out.
    if (out.empty()) return out;
    const std::string kindText = kind.attribute("text").as_string();
    // The presence of the attribute decides, not its content: an empty text means that the file
    // wants the root alone, which must not be replaced by a short form.
    if (kind.attribute("text")) {
      out += kindText;
    } else {
      static const std::map<std::string, std::string, std::less<>> kShort = {
          {"minor", "m"}, {"augmented", "+"}, {"diminished", "dim"}, {"dominant", "7"}, {"major-seventh", "maj7"},
          {"minor-seventh", "m7"}, {"diminished-seventh", "dim7"}, {"augmented-seventh", "+7"}, {"half-diminished", "m7\u266D5"},
          {"major-minor", "m(maj7)"}, {"major-sixth", "6"}, {"minor-sixth", "m6"}, {"dominant-ninth", "9"}, {"major-ninth", "maj9"},
          {"minor-ninth", "m9"}, {"dominant-11th", "11"}, {"major-11th", "maj11"}, {"minor-11th", "m11"}, {"dominant-13th", "13"},
          {"major-13th", "maj13"}, {"minor-13th", "m13"}, {"suspended-second", "sus2"}, {"suspended-fourth", "sus4"}, {"power", "5"}};
      // A kind that is not in the table, such as plain "major", adds nothing, so a C major chord
      // is written "C".
      if (auto it = kShort.find(kindName); it != kShort.end()) out += it->second;
    }
    for (auto degree : harmony.children("degree")) {
      const std::string value = text(degree.child("degree-value")), type = text(degree.child("degree-type"));
      const long long a = integerOf(degree.child("degree-alter")).value_or(0);
      // MuseScore adds the seventh a "7sus" already says as a degree of its own.
      if (value.empty() || (type == "add" && a == 0 && kindText.find(value) != std::string::npos)) continue;
      // A removed third gives "no3", an added ninth "add9". An alteration goes before the type, so
      // an added eleventh raised by one is written with a sharp sign and 11, without "add".
      out += type == "subtract" ? "no" : a < 0 ? "\u266D" : a > 0 ? "\u266F" : type == "add" ? "add" : "";
      out += value;
    }
    if (auto bass = harmony.child("bass"))
      if (std::string b = noteName(bass.child("bass-step"), bass.child("bass-alter")); !b.empty()) out += "/" + b;
    return out;
  }

  // Each chord symbol of the measure names the beat it stands at, or the last one begun before it.
  void placeHarmonies(Track& track, std::size_t b) {
    // Looks through each voice of the staff for the latest beat that starts at or before the
    // symbol. With beats at quarters 0 and 2, a symbol at 1 goes to the beat at 0. Among beats
    // with the same start, the first voice wins. A symbol with no beat before it is dropped.
    for (const PlacedHarmony& h : harmonies_) {
      if (h.staff >= track.staves.size()) continue;
      Beat* at = nullptr;
      for (auto& voice : track.staves[h.staff].bars[b].voices)
        for (auto& beat : voice.beats)
          if (beat.startTicks <= h.tick && (!at || beat.startTicks > at->startTicks)) at = &beat;
      // The model names beats only: a change within a note is written after the name it follows.
      if (at) at->chordName += (at->chordName.empty() ? "" : "  ") + h.name;
    }
  }

  static Clef clefOf(const std::string& sign, long long octaveChange, long long line) {
    if (sign == "G") return octaveChange == -1 ? Clef::treble8vb : Clef::treble;
    if (sign == "F") return Clef::bass;
    if (sign == "C") return line == 4 ? Clef::tenor : Clef::alto;
    if (sign == "percussion") return Clef::percussion;
    if (sign == "TAB") return Clef::tab;
    return Clef::none;
  }

  // The key of a five-line staff's middle line under a G, F or C clef on its line.
  static std::optional<int> middleLineOf(const std::string& sign, std::optional<long long> line) {
    static const int kMajorSteps[] = {0, 2, 4, 5, 7, 9, 11};
    int clefStep = 0, defaultLine = 0;  // the clef's note in diatonic steps from C-1
    if (sign == "G") clefStep = 5 * 7 + 4, defaultLine = 2;
    else if (sign == "F") clefStep = 4 * 7 + 3, defaultLine = 4;
    else if (sign == "C") clefStep = 5 * 7, defaultLine = 3;
    else return std::nullopt;
    long long l = line.value_or(defaultLine);
    if (l < 1 || l > 5) l = defaultLine;
    int step = clefStep + 2 * (3 - static_cast<int>(l));
    return step / 7 * 12 + kMajorSteps[step % 7];
  }

  static std::size_t staffIndex(pugi::xml_attribute number, std::size_t count) {
    int n = number ? number.as_int(1) : 1;
    // A missing or impossible number means the first staff, so the result can index the staves
    // directly as long as there is at least one.
    if (n < 1 || static_cast<std::size_t>(n) > count) return 0;
    return static_cast<std::size_t>(n - 1);
  }

  void addTempo(MasterBar& bar, long long atTicks, double bpm) {
    // Written as a negated range so that NaN, for which each comparison is false, is turned away
    // as well.
    if (!(bpm >= 1 && bpm <= 2000)) return;
    int offset = static_cast<int>(std::clamp(atTicks, 0LL, 64LL * kTicksPerQuarter));
    // One tempo per position: a later one at the same tick replaces the value. As each part may
    // repeat the same marks, this also stops them from piling up in the shared bar.
    for (auto& t : bar.tempos)
      if (t.offsetTicks == offset) {
        t.bpm = bpm;
        return;
      }
    if (bar.tempos.size() < 256) bar.tempos.push_back({offset, bpm});
  }

  // Applies what a <sound> says of playback. Tempo, instrument and loudness count from any part,
  // while signs and jumps come only from the first part, which owns them. The caller's velocity is
  // changed in place, so it holds for the notes that follow.
  void readSound(pugi::xml_node sound, MasterBar& bar, long long at, bool master, int& velocity) {
    if (auto tempo = parseNumber(sound.attribute("tempo").as_string())) addTempo(bar, at, *tempo);
    if (auto program = integerOf(sound.child("midi-instrument").child("midi-program")); program && *program >= 1 && *program <= 128)
      pendingProgram_ = static_cast<int>(*program - 1);
    if (auto dyn = parseNumber(sound.attribute("dynamics").as_string()); dyn && *dyn >= 0)
      velocity = std::clamp(static_cast<int>(std::lround(*dyn * 90 / 100)), 1, 127);
    if (!master) return;
    if (sound.attribute("segno")) bar.signs |= static_cast<std::uint8_t>(Sign::segno);
    if (sound.attribute("coda")) bar.signs |= static_cast<std::uint8_t>(Sign::coda);
    if (sound.attribute("fine")) bar.signs |= static_cast<std::uint8_t>(Sign::fine);
    // "To Coda" replaces a jump already found in the bar, while da capo and dal segno below only
    // fill an empty place, so that wording such as "D.C. al Fine" is not reduced to the bare form.
    if (sound.attribute("tocoda")) bar.jump = Jump::daCoda;
    if (std::string(sound.attribute("dacapo").as_string()) == "yes" && bar.jump == Jump::none) bar.jump = Jump::daCapo;
    if (sound.attribute("dalsegno") && bar.jump == Jump::none) bar.jump = Jump::daSegno;
  }

  // A bare D.C. or D.S. in a score with a "To Coda" goes al Coda; with a Fine, al Fine.
  void settleJumps() {
    // Two passes are needed, as the "To Coda" or Fine may stand after the jump it affects. If the
    // score has both, the coda wins. Jumps whose words already named their goal are left alone.
    bool toCoda = false, fine = false;
    for (auto& bar : score_.masterBars) {
      toCoda = toCoda || bar.jump == Jump::daCoda;
      fine = fine || bar.has(Sign::fine);
    }
    for (auto& bar : score_.masterBars) {
      if (bar.jump == Jump::daCapo) bar.jump = toCoda ? Jump::daCapoAlCoda : fine ? Jump::daCapoAlFine : Jump::daCapo;
      if (bar.jump == Jump::daSegno) bar.jump = toCoda ? Jump::daSegnoAlCoda : fine ? Jump::daSegnoAlFine : Jump::daSegno;
    }
  }

  // Reads one <note> into the bar: it finds the staff and key, sets graces aside, then opens a
  // beat or joins the last one for a chord note, and fills in the note's marks. It returns false
  // only after refuse() has recorded a reason. A true result can also mean that nothing was added,
  // as with a rest or a helper note of a harmonic.
  bool readNote(pugi::xml_node node, std::vector<StaffState>& staves, Track& track, std::size_t b, long long& pos,
                long long& furthest, Beat*& lastBeat, long long divisions, int transposeSemitones, int velocity,
                const std::string& where, const PartInfo& info) {
    bool isChord = static_cast<bool>(node.child("chord"));
    bool isGrace = static_cast<bool>(node.child("grace"));
    bool isRest = static_cast<bool>(node.child("rest"));
    std::size_t s = 0;
    if (auto staffNumber = integerOf(node.child("staff"))) {
      if (*staffNumber < 1 || static_cast<std::size_t>(*staffNumber) > staves.size())
        return refuse("a note on staff " + std::to_string(*staffNumber) + " of " + std::to_string(staves.size()) + " in " + where), false;
      s = static_cast<std::size_t>(*staffNumber - 1);
    }
    StaffState& staffState = staves[s];

    Note note;
    note.velocity = velocity;
    std::optional<int> pitch;
    if (auto p = node.child("pitch")) {
      pitch = pitchOf(p.child("step"), p.child("alter"), p.child("octave"));
      if (!pitch) return refuse("a note with no usable pitch in " + where), false;
      // The spelling is taken from the written pitch and the transposition is added only to the
      // key. Ornaments rely on this split: neighbourKey measures its distance on the spelling and
      // applies it to the sounding key.
      note.spelling = spellingOf(p.child("step"), p.child("alter"), p.child("octave"));
      *pitch += transposeSemitones;
    } else if (auto u = node.child("unpitched")) {
      // The key of an unpitched note is taken from the first of these that is available: its own
      // instrument, its written position, the part's only instrument, and the middle line of the
      // staff.
      auto it = info.unpitchedKeys.find(node.child("instrument").attribute("id").as_string());
      if (it != info.unpitchedKeys.end()) {
        pitch = it->second;
      } else if (u.child("display-step") || u.child("display-octave")) {
        pitch = pitchOf(u.child("display-step"), pugi::xml_node(), u.child("display-octave"));
        if (!pitch) return refuse("an unpitched note with no usable position in " + where), false;
        note.spelling = spellingOf(u.child("display-step"), pugi::xml_node(), u.child("display-octave"));
      } else if (info.unpitchedKeys.size() == 1) {
        pitch = info.unpitchedKeys.begin()->second;  // the part's one instrument
      } else {
        pitch = staffState.middleLineKey;  // the position is optional: the middle line
      }
    } else if (!isRest) {
      return refuse("a note that is neither pitch, unpitched nor rest in " + where), false;
    }
    if (pitch) note.pitch = std::clamp(*pitch, 0, 127);

    if (isGrace) {
      // A grace rest sounds nothing and takes no time, so it is passed over.
      if (!pitch) return true;
      // A grace marked as a chord note adds its key to the grace before it instead of starting
      // another, so the keys sound together. Keys past the 32nd are dropped.
      if (isChord && !pendingGraces_.empty()) {
        if (pendingGraces_.back().chord.keys.size() < 32) pendingGraces_.back().chord.keys.push_back(note.pitch);
        return true;
      }
      if (pendingGraces_.size() >= 64) return refuse("more than 64 grace notes before a note in " + where), false;
      // Before the beat unless the grace steals time from the note after it (on the beat) or the one
      // before it (at that one's end); a steal names the share it takes.
      PendingGrace g;
      g.chord.keys = {note.pitch};
      g.chord.velocity = velocity;
      pugi::xml_node graceNode = node.child("grace");
      // The attribute's presence sets the place even when its value is no usable percentage; the
      // share is then 0, which leaves the grace its default length.
      if (auto p = parseNumber(graceNode.attribute("steal-time-following").as_string()); p || graceNode.attribute("steal-time-following")) {
        g.chord.place = GraceChord::Place::onBeat;
        g.stealPercent = p && *p > 0 && *p <= 100 ? *p : 0;
      } else if (auto q = parseNumber(graceNode.attribute("steal-time-previous").as_string()); q || graceNode.attribute("steal-time-previous")) {
        g.chord.place = GraceChord::Place::afterBeat;
        g.stealPercent = q && *q > 0 && *q <= 100 ? *q : 0;
      }
      pendingGraces_.push_back(std::move(g));
      return true;
    }

    long long durationTicks = 0;
    if (auto d = integerOf(node.child("duration"))) {
      if (*d < 0 || *d > 64 * kMaxDivisions) return refuse("a note duration of " + std::to_string(*d) + " in " + where), false;
      durationTicks = *d * kTicksPerQuarter / divisions;
    } else if (!isChord) {
      return refuse("a note without a duration in " + where), false;
    }
    // Bounds where a beat can start before the position is narrowed to int.
    if (pos > 256LL * kTicksPerQuarter) return refuse("a measure longer than 64 whole notes in " + where), false;

    std::string voiceId = node.child_value("voice");
    // A name new to this staff gets the next free position, and a known one returns the position
    // it had. Notes without a <voice> share the empty name and so form a voice of their own.
    auto [it, added] = staffState.voiceIndex.try_emplace(voiceId, static_cast<int>(staffState.voiceIndex.size()));
    if (added && staffState.voiceIndex.size() > 8) return refuse("more than 8 voices on a staff in " + where), false;
    Bar& bar = track.staves[s].bars[b];
    std::size_t v = static_cast<std::size_t>(it->second);
    if (bar.voices.size() <= v) bar.voices.resize(v + 1);
    auto& beats = bar.voices[v].beats;

    Beat* beat = nullptr;
    if (isChord && lastBeat && !beats.empty()) {
      beat = lastBeat;
    } else {
      // The cursor has already moved past the note this one belongs with. Stepping back puts the
      // new beat at that note's start, and the addition below returns the cursor to where it was.
      if (isChord && pos >= durationTicks) pos -= durationTicks;  // a chord note without its first
      if (beats.size() >= static_cast<std::size_t>(kMaxBeatsPerVoice))
        return refuse("more than " + std::to_string(kMaxBeatsPerVoice) + " beats in a voice in " + where), false;
      beats.emplace_back();
      beat = &beats.back();
      beat->startTicks = static_cast<int>(pos);
      beat->durationTicks = static_cast<int>(durationTicks);
      beat->rest = isRest;
      beat->duration = noteValueOf(trimmed(node.child_value("type")));
      if (beat->duration == 0) beat->duration = 4;
      // Counted up to three; further dots are ignored.
      for (auto dot = node.child("dot"); dot; dot = dot.next_sibling("dot")) beat->dots = std::min(beat->dots + 1, 3);
      if (auto tm = node.child("time-modification")) {
        auto actual = integerOf(tm.child("actual-notes"));
        auto normal = integerOf(tm.child("normal-notes"));
        // A triplet has 3 actual notes in the time of 2 normal ones, so it is stored as 3 over 2.
        // The upper bound and the bar on zero matter later, because tremolo steps are divided by
        // the numerator.
        if (actual && normal && *actual >= 1 && *actual <= 64 && *normal >= 1 && *normal <= 64) {
          beat->tupletNumerator = static_cast<int>(*actual);
          beat->tupletDenominator = static_cast<int>(*normal);
          for (auto tuplet : node.child("notations").children("tuplet"))
            if (std::string(tuplet.attribute("type").as_string()) == "start") beat->tupletStart = true;
        }
      }
      if (!pendingGraces_.empty()) {
        // The order counts. lastNoteBeat_ still points to the previous beat here, so graces that
        // take time from it go there first; the rest then lead into the new beat. If the measure
        // has no earlier beat, the first kind goes on waiting.
        attachGraces(track, b, nullptr, GraceChord::Place::afterBeat);
        attachGraces(track, b, beat, GraceChord::Place::afterBeat);
      }
      pos += durationTicks;
      // A measure rest says nothing of the measure's length (its duration is often just a whole
      // note), except where the measure has no time signature to say it.
      bool measureRest = isRest && std::string(node.child("rest").attribute("measure").as_string()) == "yes";
      if (!measureRest || senzaMisura_) furthest = std::max(furthest, pos);
      // Renewed with each new beat, since emplace_back may have moved the voice's beats and left
      // the old pointer invalid.
      lastBeat = beat;
      // The marks go to the first beat that starts on this staff, even if it is a rest, and are
      // then removed so that they appear once. Notes that join an existing chord do not reach this
      // point.
      if (auto marks = pendingMarks_.find(s); marks != pendingMarks_.end()) {
        beat->dynamic = marks->second.dynamic;
        beat->pedal = marks->second.pedal;
        if (!marks->second.text.empty()) beat->text += (beat->text.empty() ? "" : " ") + marks->second.text;
        beat->hairpin = marks->second.hairpin;
        beat->hairpinEnds = marks->second.hairpinEnds;
        pendingMarks_.erase(marks);
      }
      if (pendingProgram_ >= 0) {
        beat->automations.push_back({Automation::Kind::instrument, static_cast<double>(pendingProgram_)});
        pendingProgram_ = -1;
      }
    }
    // Stored as positions and not as a pointer, so it stays good when the vectors grow. It is set
    // before the return for rests, so graces left over after a rest can be attached there too.
    lastNoteBeat_ = BeatPlace{s, v, beats.size() - 1};
    if (isRest) return true;
    // A note can join a beat that began as a rest, and the beat then no longer counts as one.
    beat->rest = false;

    bool tieStop = false, tieStart = false;
    // <tie> gives the sound and <tied> the drawing. Either is enough, as some files write only one
    // of them.
    for (auto tie : node.children("tie")) {
      std::string type = tie.attribute("type").as_string();
      tieStop = tieStop || type == "stop";
      tieStart = tieStart || type == "start";
    }
    pugi::xml_node notations = node.child("notations");
    for (auto tied : notations.children("tied")) {
      std::string type = tied.attribute("type").as_string();
      tieStop = tieStop || type == "stop";
      tieStart = tieStart || type == "start";
    }
    // A tie stop continues the note of its key that sounds up to it, whether or not that note says
    // the tie starts there (TuxGuitar's export writes the stop alone); with nothing sounding it adds
    // nothing, as in the Guitar Pro files such exports come from.
    auto& started = openTies_[{s, note.pitch}];
    // The stop is handled before the start, so a note in the middle of a tied chain ends one tie
    // and opens the next: the count goes from 1 to 0 and back to 1. It does not fall below 0 when
    // a stop has no start.
    if (tieStop) {
      note.tieDestination = true;
      if (started > 0) --started;
    }
    if (tieStart) {
      note.tieOrigin = true;
      started = std::min(started + 1, 64);
    }
    pugi::xml_node technical = notations.child("technical");
    auto stringNumber = integerOf(technical.child("string"));
    auto fret = integerOf(technical.child("fret"));
    // A position on the strings needs both numbers. With only one of them the note keeps its pitch
    // and no fingering.
    if (stringNumber && fret) {
      if (*stringNumber < 1 || *stringNumber > kMaxStrings || *fret < 0 || *fret > 99)
        return refuse("string " + std::to_string(*stringNumber) + " fret " + std::to_string(*fret) + " in " + where), false;
      note.string = static_cast<int>(*stringNumber);
      note.fret = static_cast<int>(*fret);
    }
    note.hammerOrPull = technical.child("hammer-on") || technical.child("pull-off");
    // A harmonic written as its stopped (base) note, the note touched and the note it sounds, as a
    // chord: the base note alone sounds, at the sounding pitch, or without one at the node the touched
    // note marks.
    const bool chordNote = isChord;
    // The base note is found again by its index for each chord note, because adding notes can move
    // the vector. The beat must be the same one, and the index must lie inside it.
    Note* base = chordNote && harmonicBase_ && harmonicBase_->first == beat && harmonicBase_->second < beat->notes.size()
                     ? &beat->notes[harmonicBase_->second] : nullptr;
    if (!chordNote) harmonicBase_.reset();
    if (auto harmonic = technical.child("harmonic"); harmonic && (harmonic.child("touching-pitch") || (base && harmonic.child("sounding-pitch")))) {
      if (!base) return true;  // a touched note without its base sounds nothing
      if (harmonic.child("sounding-pitch")) base->pitch = note.pitch;
      else if (int node = naturalHarmonicSemitones(note.pitch - base->pitch)) base->pitch = std::clamp(base->pitch + node, 0, 127);
      return true;
    }
    if (auto harmonic = technical.child("harmonic"); harmonic && harmonic.child("base-pitch")) {
      note.harmonic = Harmonic::artificial;
      // The current size is the index this note will have once it is added at the end, so nothing
      // between here and there may add another note to the beat.
      if (beat->notes.size() < 32) harmonicBase_ = {beat, beat->notes.size()};
    } else if (auto harmonic = technical.child("harmonic")) {
      // Written at the stopped note unless it says it is written as it sounds.
      note.harmonic = harmonic.child("artificial") ? Harmonic::artificial : Harmonic::natural;
      if (!harmonic.child("sounding-pitch")) {
        int node = note.fret >= 0 ? naturalHarmonicSemitones(note.fret) : 0;
        // The pitch is that of the stopped note, which is the open string plus the fret. A natural
        // harmonic sounds at the open string plus the node's semitones, so the fret is taken off
        // again: at fret 7 with a node of 19, the pitch rises by 12. An artificial one is taken an
        // octave up.
        int semitones = note.harmonic == Harmonic::artificial ? 12 : node ? node - note.fret : 0;
        note.pitch = std::clamp(note.pitch + semitones, 0, 127);
      }
    }
    if (auto articulations = notations.child("articulations")) {
      note.staccato = static_cast<bool>(articulations.child("staccato"));
      note.tenuto = static_cast<bool>(articulations.child("tenuto"));
      if (articulations.child("accent")) note.accent = Accent::normal;
      if (articulations.child("strong-accent")) note.accent = Accent::heavy;
    }
    // Called once the pitch is final, since trills and turns are worked out from it; a harmonic's
    // shift above would otherwise leave the neighbours behind.
    readOrnaments(notations.child("ornaments"), note, *beat);
    for (auto slur : notations.children("slur")) {
      const std::string type = slur.attribute("type").as_string();
      if (type == "start" && beat->slurStarts < 8) ++beat->slurStarts;
      if (type == "stop" && beat->slurEnds < 8) ++beat->slurEnds;
    }
    if (notations.child("fermata")) beat->fermata = true;

    if (auto arpeggio = notations.child("arpeggiate")) {
      // Without a direction an arpeggio runs from low to high. The stroke is spread over a
      // sixteenth.
      beat->stroke = std::string(arpeggio.attribute("direction").as_string()) == "down" ? Stroke::highToLow : Stroke::lowToHigh;
      beat->strokeTicks = kTicksPerQuarter / 4;
    }
    if (notations.child("slide") || notations.child("glissando")) note.slide = Slide::legato;
    std::string head(trimmed(node.child_value("notehead")));
    if (head == "x" && !staffState.percussion) note.dead = true;  // under a percussion clef an x is a drum's head
    if (std::string(node.child("notehead").attribute("parentheses").as_string()) == "yes") note.ghost = true;
    // A note's own dynamics replace the running velocity for this note alone, on the same scale as
    // readSound.
    if (auto dyn = parseNumber(node.attribute("dynamics").as_string()); dyn && *dyn >= 0)
      note.velocity = std::clamp(static_cast<int>(std::lround(*dyn * 90 / 100)), 1, 127);
    for (auto lyric : node.children("lyric")) {
      auto verse = parseInteger(lyric.attribute("number").as_string("1")).value_or(1);
      std::string syllable = text(lyric.child("text"));
      if (verse < 1 || verse > 16 || syllable.empty()) continue;
      std::string syllabic = text(lyric.child("syllabic"));
      // The hyphen marks a syllable whose word goes on in the next one.
      if (syllabic == "begin" || syllabic == "middle") syllable += "-";
      auto& lyrics = beat->lyrics;
      if (lyrics.size() < static_cast<std::size_t>(verse)) lyrics.resize(static_cast<std::size_t>(verse));
      // Verse n is stored at index n - 1, with empty entries for the verses skipped. The first
      // syllable for a verse is kept, so another note of the chord cannot replace it.
      if (lyrics[static_cast<std::size_t>(verse - 1)].empty()) lyrics[static_cast<std::size_t>(verse - 1)] = syllable;
    }
    if (beat->notes.size() >= 32) return refuse("more than 32 notes in one chord in " + where), false;
    // A stem tremolo marked on one note of a chord repeats the whole chord.
    for (auto& other : beat->notes) {
      // Works in both directions, whether the marked note is read first or last: earlier notes
      // take the tremolo from this one, and this one takes it from them.
      if (note.tremoloTicks > 0 && other.tremoloTicks == 0) other.tremoloTicks = note.tremoloTicks;
      if (other.tremoloTicks > 0 && note.tremoloTicks == 0) note.tremoloTicks = other.tremoloTicks;
    }
    beat->notes.push_back(note);
    return true;
  }

  // Trills (the note above in the key, or as the trill's accidental mark says, along the trill's
  // wavy line), turns, mordents and tremolos.
  void readOrnaments(pugi::xml_node ornaments, Note& note, const Beat& beat) {
    if (!lastNoteBeat_) return;
    const BeatPlace place = *lastNoteBeat_;
    std::optional<int> above, below, unplaced;
    for (auto mark : ornaments.children("accidental-mark")) {
      // Marks are sorted by where they are placed, since one over a turn alters its upper note and
      // one under it the lower. A mark without a placement is kept apart, and its use depends on
      // the ornament.
      auto alter = alterationOfMark(text(mark));
      std::string placement = mark.attribute("placement").as_string();
      (placement == "below" ? below : placement == "above" ? above : unplaced) = alter;
    }
    // Neighbours are counted from a written step. An unpitched note whose key came from an
    // instrument or the middle line was given no spelling, so it gets no trill, turn or mordent.
    const bool spelled = note.spelling.step >= 0;
    auto neighbour = [&](int direction, std::optional<int> mark) {
      return neighbourKey(note.spelling, note.pitch, ornamentKey_, direction, mark);
    };
    auto trill = [&](int upper) {
      note.trillPitch = upper;
      // The upper note is taken on the same string, as many frets up as it lies semitones above:
      // from fret 5 with the upper note two semitones higher, fret 7. Without a fret it stays -1.
      note.trillFret = note.fret >= 0 ? note.fret + upper - note.pitch : -1;
      note.trillTicks = kTicksPerQuarter / 8;  // in 32nds
    };
    const bool trillMark = spelled && ornaments.child("trill-mark");
    if (trillMark) trill(neighbour(1, above ? above : unplaced));
    for (auto line : ornaments.children("wavy-line")) {
      // Line numbers are reused across staves and voices, so all three make up the key.
      const auto key = std::make_tuple(place.staff, place.voice, line.attribute("number").as_int(1));
      std::string type = line.attribute("type").as_string();
      // Only a line that starts at a trill mark is remembered, together with the keys being
      // trilled. A wavy line can also stand without a trill, and that one must not make later
      // notes trill.
      if (type == "start" && trillMark) openWavyLines_[key] = {note.pitch, note.trillPitch};
      if (type == "continue" || type == "stop") {
        auto open = openWavyLines_.find(key);
        if (open != openWavyLines_.end() && note.trillPitch < 0 && spelled)
          trill(note.pitch == open->second.first ? open->second.second : neighbour(1, std::nullopt));
        if (type == "stop" && open != openWavyLines_.end()) openWavyLines_.erase(open);
      }
    }
    // Under an open line without a mark of its own, a note goes on trilling.
    if (note.trillPitch < 0 && spelled)
      for (auto& [key, open] : openWavyLines_)
        if (std::get<0>(key) == place.staff && std::get<1>(key) == place.voice) {
          // Covers the notes between start and stop, which often carry no wavy-line element. The
          // first open line of this staff and voice is enough.
          trill(note.pitch == open.first ? open.second : neighbour(1, std::nullopt));
          break;
        }
    // A turn or mordent: its notes in 32nds before the note holds, as MuseScore plays them. A mark
    // without a placement alters the neighbour played first.
    if (spelled) {
      const int main = note.pitch;
      const int up = neighbour(1, above), down = neighbour(-1, below);
      // On a C5 in C major a turn plays 74, 72, 71 and then holds 72. A mark without a placement
      // changes the 74; with an inverted turn it changes the 71.
      const int upFirst = neighbour(1, above ? above : unplaced), downFirst = neighbour(-1, below ? below : unplaced);
      auto mordent = ornaments.child("mordent") ? ornaments.child("mordent") : ornaments.child("inverted-mordent");
      if (ornaments.child("turn")) note.ornament = {upFirst, main, down};
      if (ornaments.child("inverted-turn")) note.ornament = {downFirst, main, up};
      if (!note.ornament.empty()) note.ornamentTicks = kTicksPerQuarter / 8;
      if (mordent) {
        // A mordent goes to the note below and an inverted one to the note above. It is handled
        // after the turns, so it takes the place of a turn on the same note.
        const int other = std::string_view(mordent.name()) == "mordent" ? downFirst : upFirst;
        note.ornament = {main, other};
        if (std::string(mordent.attribute("long").as_string()) == "yes") note.ornament = {main, other, main, other};
        note.ornamentTicks = kTicksPerQuarter / 8;
      }
    }
    if (auto tremolo = ornaments.child("tremolo")) {
      std::string type = tremolo.attribute("type").as_string();
      auto marks = integerOf(tremolo);
      if (!marks || *marks < 1 || *marks > 4) return;
      // One stroke divides the whole note by 8, two by 16, three by 32 and four by 64. With three
      // marks the shift is 5, which gives an eighth of a quarter note.
      const int step = (4 * kTicksPerQuarter) >> (*marks + 2);
      // Within a tuplet the strokes keep its time.
      if (type.empty() || type == "single")
        note.tremoloTicks = std::max(1, step * beat.tupletDenominator / beat.tupletNumerator);
      if (type == "start") twoNoteTremolo_ = TwoNoteTremolo{place, std::nullopt, step};
      if (type == "stop" && twoNoteTremolo_ && twoNoteTremolo_->first.staff == place.staff &&
          twoNoteTremolo_->first.voice == place.voice && twoNoteTremolo_->first.index != place.index)
        twoNoteTremolo_->second = place;
    }
  }

  // A two-note tremolo alternates its two notes (or chords) over both their lengths.
  void settleTwoNoteTremolo(Track& track, std::size_t b) {
    if (!twoNoteTremolo_) return;
    auto tremolo = *twoNoteTremolo_;
    twoNoteTremolo_.reset();
    if (!tremolo.second) return;
    // The places hold because the beats of this bar are still in reading order. A tremolo whose
    // second note never came is dropped above.
    auto& beats = track.staves[tremolo.first.staff].bars[b].voices[tremolo.first.voice].beats;
    if (tremolo.first.index >= beats.size() || tremolo.second->index >= beats.size()) return;
    Beat& first = beats[tremolo.first.index];
    Beat& second = beats[tremolo.second->index];
    if (first.notes.empty() || second.notes.empty()) return;
    const int step = tremolo.step;
    auto pair = [&](Beat& beat, const Beat& other, bool fromOther) {
      for (std::size_t i = 0; i < beat.notes.size(); ++i) {
        Note& n = beat.notes[i];
        // Notes are matched by their order in the chord, and the last note of the shorter chord
        // serves for those left over: three notes against one all alternate with that one.
        // Clearing tremoloTicks keeps a note from being repeated as well.
        n.trillPitch = other.notes[std::min(i, other.notes.size() - 1)].pitch;
        n.trillTicks = step;
        n.trillFromOther = fromOther;
        n.tremoloTicks = 0;
      }
    };
    // The second note goes on from the key the first one's strokes leave off with.
    const int strokes = (first.durationTicks + step - 1) / step;
    pair(first, second, false);
    pair(second, first, strokes % 2 == 0);
  }

  // Graces waiting for the note they lead into (or, stealing from the note before, for that one).
  struct PendingGrace {
    GraceChord chord;
    double stealPercent = 0;  // of the note it steals from; 0: a 32nd
  };
  // Positions within the current measure. They hold until the beats are sorted by time, which
  // happens after the last measure of the part.
  struct BeatPlace {
    std::size_t staff, voice, index;
  };

  // Hands the waiting graces to the beat they lead into (all but those of `place`), or without one,
  // those of `place` to the last beat with a note.
  void attachGraces(Track& track, std::size_t b, Beat* next, GraceChord::Place place) {
    // One comparison serves both uses: without a next beat the test picks the graces of the given
    // place, and with one it picks all the others. The same condition appears in the count, the
    // loop and the erase, and the three have to change together.
    const bool others = next != nullptr;
    Beat* target = next;
    if (!others) {
      if (!lastNoteBeat_) return;
      auto& voices = track.staves[lastNoteBeat_->staff].bars[b].voices;
      if (lastNoteBeat_->voice >= voices.size() || lastNoteBeat_->index >= voices[lastNoteBeat_->voice].beats.size()) return;
      target = &voices[lastNoteBeat_->voice].beats[lastNoteBeat_->index];
    }
    int count = 0;
    for (auto& g : pendingGraces_) count += (g.chord.place == place) != others;
    for (auto& g : pendingGraces_) {
      if ((g.chord.place == place) == others) continue;
      // The stolen share is divided among the graces handed over together: two graces with 50
      // percent of a beat of 400 ticks get 100 each. The target's duration must therefore be set
      // before this is called.
      if (g.stealPercent > 0) g.chord.durationTicks = std::max(1, static_cast<int>(target->durationTicks * g.stealPercent / 100 / count));
      if (target->graces.size() < 64) target->graces.push_back(g.chord);
    }
    std::erase_if(pendingGraces_, [&](const PendingGrace& g) { return (g.chord.place == place) != others; });
  }

  Score score_;
  std::vector<PartInfo> parts_;
  // Ids and not positions, because positions are final only once parts without measures have been
  // removed.
  struct GroupIds {
    std::string first, last;
    TrackGroup::Symbol symbol;
  };
  std::vector<GroupIds> groupIds_;  // the part list's drawn groups, by their parts' ids
  std::vector<PendingGrace> pendingGraces_;
  std::optional<BeatPlace> lastNoteBeat_;                   // the last beat with a note in this measure
  std::map<std::pair<std::size_t, int>, int> openTies_;      // per staff and key: ties started, not ended
  // Per staff, voice and line number: the key and upper key of the trill whose wavy line is open.
  std::map<std::tuple<std::size_t, std::size_t, int>, std::pair<int, int>> openWavyLines_;
  struct TwoNoteTremolo {
    BeatPlace first;
    std::optional<BeatPlace> second;
    int step = 0;
  };
  std::optional<TwoNoteTremolo> twoNoteTremolo_;  // started in this measure
  int ornamentKey_ = 0;                           // the part's key signature, for ornaments' neighbours
  std::vector<long long> heldTicks_;  // per measure: the furthest any part's music reaches
  // Empty as long as nothing has gone wrong; the loops in read() and readPart test it to stop
  // early.
  std::string failure_;
  int pendingProgram_ = -1;  // an instrument change waiting for the part's next beat
  // Dynamics and hairpin ends of the part's directions, per staff, waiting for that staff's next beat.
  struct PendingMarks {
    std::string dynamic;
    std::string text;  // words written over or under the staff
    Beat::Pedal pedal = Beat::Pedal::none;
    Hairpin hairpin = Hairpin::none;
    bool hairpinEnds = false;
  };
  struct PlacedHarmony {
    std::size_t staff = 0;
    int tick = 0;
    std::string name;
  };
  std::vector<PlacedHarmony> harmonies_;  // of the measure being read
  std::map<std::size_t, PendingMarks> pendingMarks_;
  bool senzaMisura_ = false;  // the part's measures have no time signature
  std::optional<std::pair<Beat*, std::size_t>> harmonicBase_;  // the base note of a harmonic written as a chord
};

Result<Score> readMusicXmlText(const char* data, std::size_t size) {
  pugi::xml_document doc;
  auto converted = xmlAsUtf8({reinterpret_cast<const std::uint8_t*>(data), size});
  // When the text was converted, the encoding is given outright, because the XML declaration
  // inside may still name the old one. Otherwise pugixml works out the encoding from the bytes.
  auto parsed = converted ? doc.load_buffer(converted->data(), converted->size(), pugi::parse_default, pugi::encoding_utf8)
                          : doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return fail(std::string("the MusicXML is not well-formed (") + parsed.description() + " at byte " +
                           std::to_string(parsed.offset) + ")");
  return checked(MusicXmlReader().read(doc));
}

}  // namespace

Result<Score> readMusicXml(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the file is empty");
  if (bytes.size() > kMaxScoreBytes)
    return fail("the file has " + std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(kMaxScoreBytes) + " allowed");
  // The content decides between plain and compressed, not the file name, so a score with the wrong
  // extension can still be read.
  if (!looksLikeZip(bytes)) return readMusicXmlText(reinterpret_cast<const char*>(bytes.data()), bytes.size());

  auto archive = ZipArchive::open(bytes);
  if (!archive) return fail(archive.reason());
  std::string root;
  // The container names the score inside the archive. If it is missing or cannot be parsed, root
  // stays empty and the search by file name below takes over.
  if (auto container = archive->read("META-INF/container.xml")) {
    pugi::xml_document doc;
    if (doc.load_buffer(container->data(), container->size())) {
      for (auto rootfile : doc.child("container").child("rootfiles").children("rootfile")) {
        std::string type = rootfile.attribute("media-type").as_string();
        // An entry without a media type counts as MusicXML. The first match is used, so other
        // renditions listed beside it, such as a PDF, are passed over.
        if (type.empty() || type == "application/vnd.recordare.musicxml+xml") {
          root = rootfile.attribute("full-path").as_string();
          break;
        }
      }
    }
  }
  if (root.empty()) {
    for (auto& name : archive->names()) {
      bool xml = name.ends_with(".musicxml") || name.ends_with(".xml");
      // META-INF is left out because its container file also ends in .xml but holds no music.
      if (xml && !name.starts_with("META-INF/")) {
        root = name;
        break;
      }
    }
  }
  if (root.empty()) return fail("the compressed MusicXML holds no score");
  auto text = archive->read(root);
  if (!text) return fail(text.reason());
  return readMusicXmlText(text->data(), text->size());
}

}  // namespace tq::notation
