/*
 * Tells a score's format from its leading bytes or its zip entry names, hands the bytes to that
 * format's reader and puts the format's name before any reason for failure. The other functions
 * work on a Score already built: one tests that bars and tracks agree, and two passes turn values
 * held beat by beat into marks where they change. Both passes edit the beats in place and carry
 * their state from bar to bar within a staff.
 */
#include <algorithm>
#include <string>

#include "internal/reading.h"
#include "internal/text_encoding.h"
#include "internal/zip_entries.h"
#include "notation/read.h"

namespace tq::notation {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  if (bytes.size() < at + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (bytes[at + i] != static_cast<std::uint8_t>(text[i])) return false;
  return true;
}

// Searches at most the first 4096 bytes, so a marker further in goes unseen.
bool headContains(std::span<const std::uint8_t> bytes, std::string_view text) {
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
  return head.find(text) != std::string_view::npos;
}

}  // namespace

std::optional<ScoreFormat> detectScoreFormat(std::span<const std::uint8_t> bytes) {
  // Offset 1 skips the length byte that stands before the version text.
  if (startsWith(bytes, 1, "FICHIER GUITAR PRO v3")) return ScoreFormat::guitarPro3;
  if (startsWith(bytes, 1, "FICHIER GUITAR PRO v4") || startsWith(bytes, 1, "FICHIER GUITAR PRO L4"))
    return ScoreFormat::guitarPro4;
  if (startsWith(bytes, 1, "FICHIER GUITAR PRO v5")) return ScoreFormat::guitarPro5;
  if (startsWith(bytes, 0, "BCFZ") || startsWith(bytes, 0, "BCFS")) return ScoreFormat::guitarPro6;
  if (looksLikeZip(bytes)) {
    auto archive = ZipArchive::open(bytes);
    if (archive) {
      for (auto& name : archive->names())
        if (name.starts_with("Content/")) return ScoreFormat::guitarPro7;
    }
    // A zip with no Content/ entry, or one that does not open, counts as MusicXML, so the reason
    // for a damaged archive comes from that reader.
    return ScoreFormat::musicXml;
  }
  if (headContains(bytes, "<GPIF")) return ScoreFormat::guitarProXml;
  if (headContains(bytes, "score-partwise") || headContains(bytes, "score-timewise")) return ScoreFormat::musicXml;
  // XML saved as UTF-16
  if (auto head = xmlAsUtf8(bytes.first(std::min<std::size_t>(bytes.size(), 8192)));
      head && (head->find("score-partwise") != std::string::npos || head->find("score-timewise") != std::string::npos))
    return ScoreFormat::musicXml;
  return std::nullopt;
}

std::string_view formatName(ScoreFormat format) {
  switch (format) {
    case ScoreFormat::guitarPro3: return "Guitar Pro 3";
    case ScoreFormat::guitarPro4: return "Guitar Pro 4";
    case ScoreFormat::guitarPro5: return "Guitar Pro 5";
    case ScoreFormat::guitarPro6: return "Guitar Pro 6";
    case ScoreFormat::guitarPro7: return "Guitar Pro 7";
    case ScoreFormat::guitarProXml: return "Guitar Pro XML";
    case ScoreFormat::musicXml: return "MusicXML";
  }
  return "score";
}

Result<Score> readScore(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return fail("the file is empty");
  if (bytes.size() > kMaxScoreBytes)
    return fail("the file has " + std::to_string(bytes.size()) + " bytes, more than the " +
                std::to_string(kMaxScoreBytes) + " allowed");
  auto format = detectScoreFormat(bytes);
  if (!format) return fail("this is neither a Guitar Pro nor a MusicXML file");
  // Holds a failure until the case for the detected format overwrites it.
  Result<Score> score = fail("");
  switch (*format) {
    case ScoreFormat::guitarPro3:
    case ScoreFormat::guitarPro4:
    case ScoreFormat::guitarPro5: score = readGuitarPro(bytes); break;
    case ScoreFormat::guitarPro6: score = readGpx(bytes); break;
    case ScoreFormat::guitarPro7: score = readGp(bytes); break;
    case ScoreFormat::guitarProXml: score = readGpif(bytes); break;
    case ScoreFormat::musicXml: score = readMusicXml(bytes); break;
  }
  if (!score) return fail(std::string(formatName(*format)) + ": " + score.reason());
  return score;
}

// Passes a failed result through unchanged, so the first reason survives; only a score that was
// read gets tested.
Result<Score> checked(Result<Score> score) {
  if (!score) return score;
  if (auto status = checkScore(*score); !status) return fail(status.reason());
  return score;
}

void markDynamicChanges(Score& score, int defaultVelocity) {
  static constexpr const char* kNames[] = {"ppp", "pp", "p", "mp", "mf", "f", "ff", "fff"};
  // Adding 8 rounds to the nearest step: 86 gives 79 / 16 = 4 (mf), 87 gives 80 / 16 = 5 (f). The
  // clamp keeps the index inside kNames.
  auto level = [](int velocity) { return std::clamp((velocity - 15 + 8) / 16, 0, 7); };  // 15 + 16 per step
  for (auto& track : score.tracks) {
    if (track.percussion) continue;
    for (auto& staff : track.staves) {
      // Starting from the default level leaves opening beats at that loudness unmarked.
      int previous = level(defaultVelocity);
      for (auto& bar : staff.bars) {
        // The beats of all voices in time order: the level is the staff's, not one voice's.
        std::vector<Beat*> beats;
        for (auto& voice : bar.voices)
          for (auto& beat : voice.beats)
            if (!beat.notes.empty()) beats.push_back(&beat);
        std::stable_sort(beats.begin(), beats.end(), [](const Beat* a, const Beat* b) { return a->startTicks < b->startTicks; });
        for (Beat* beat : beats) {
          int loudest = 0;
          for (const Note& n : beat->notes) loudest = std::max(loudest, n.velocity);
          const int l = level(loudest);
          if (l != previous && beat->dynamic.empty()) beat->dynamic = kNames[l];
          // Updated even where the beat already had a dynamic, so the next beat is compared with
          // what sounded last.
          previous = l;
        }
      }
    }
  }
}

// Expects the hairpin on every beat it covers and leaves it on the first alone, with hairpinEnds
// on the first beat after it. Crescendo, crescendo, none becomes crescendo, none, none with the
// end on the third. Run it once: a second pass would take the cleared second beat for the end. A
// hairpin still open at the last beat gets no end.
void markHairpinSpans(Score& score) {
  for (auto& track : score.tracks)
    for (auto& staff : track.staves) {
      std::size_t voices = 0;
      for (const auto& bar : staff.bars) voices = std::max(voices, bar.voices.size());
      for (std::size_t v = 0; v < voices; ++v) {
        Hairpin open = Hairpin::none;
        for (auto& bar : staff.bars) {
          // A bar without this voice leaves an open hairpin running.
          if (v >= bar.voices.size()) continue;
          for (auto& beat : bar.voices[v].beats) {
            const Hairpin here = beat.hairpin;
            if (open != Hairpin::none && here != open) beat.hairpinEnds = true;
            beat.hairpin = here != open ? here : Hairpin::none;
            open = here;
          }
        }
      }
    }
}

Status checkScore(const Score& score) {
  if (score.masterBars.empty()) return fail("the score has no bars");
  if (score.tracks.empty()) return fail("the score has no tracks");
  // Equal counts let one bar index serve both the staff and masterBars.
  for (auto& track : score.tracks)
    for (auto& staff : track.staves)
      if (staff.bars.size() != score.masterBars.size())
        return fail("track " + std::to_string(track.index + 1) + " has " + std::to_string(staff.bars.size()) +
                    " bars where the score has " + std::to_string(score.masterBars.size()));
  return {};
}

}  // namespace tq::notation
