#pragma once
// What the song page and the section page show, from their live rows (keyed in camel case as the
// repository answers them): level boxes, tempo cards with this week's gain, statistics, the diary
// with its head lines, previous sessions with their takes, and the files. Tempos typed on either page
// are clamped to 30..300. Pure apart from the local time zone.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/js_json.h"

namespace tq::journal {

inline constexpr int PAGE_BPM_MIN = 30;
inline constexpr int PAGE_BPM_MAX = 300;
inline constexpr int PRACTICE_TITLE_CUT = 21;

struct PieceRows {
  std::optional<tq::Json> song;      // deleted or not
  std::vector<tq::Json> progress;    // oldest first
  std::vector<tq::Json> sessions;    // not deleted, newest first
  std::vector<tq::Json> recordings;  // not deleted, newest first
  std::vector<tq::Json> scores;      // not deleted, newest added first
  std::vector<tq::Json> backings;    // not deleted, newest added first
  std::vector<tq::Json> notes;       // not deleted, newest first
  std::vector<tq::Json> sections;    // not deleted, by sort order
};

// null without a song row, else {id, title, composer, composerLine, level, hasSections, levelLine,
// boxes: [{n, color, action, label}], sections: [...], tempo: {...}, sparkline: [bpm], history:
// [{bpm, date}], stats: {week, total, last}, notes: [{id, head, body}], sessions: [...], scores,
// backings, recordings, newestBackingId, practiceLabel}.
tq::Json piecePage(const PieceRows& rows, std::int64_t nowMs);

struct SectionRows {
  std::optional<tq::Json> section;   // deleted or not
  std::optional<tq::Json> song;
  std::vector<tq::Json> notes;       // the section's, not deleted, newest first
  std::vector<tq::Json> recordings;  // the section's, not deleted, newest first
  std::vector<tq::Json> backings;    // the song's, not deleted
};
// null when the section or its song is missing, else {id, name, pieceId, songTitle, tempo: {...},
// level, boxes, preset: {valid, line, trainer, saved}, takes, notes, recordBackingId}.
tq::Json sectionPage(const SectionRows& rows, std::int64_t nowMs);

// The gain of this week's newest tempo over the newest point before `weekStartMs` (else this
// week's first); 0 when the history is empty or its newest point is older than the week.
long long weekBpmGain(const std::vector<tq::Json>& progressOldestFirst, std::int64_t weekStartMs);
// Local midnight of this week's Monday.
std::int64_t weekStart(std::int64_t nowMs);
// "▶  Practice <title>", the title cut to 21 characters and "…" when longer than 22.
QString practiceLabel(const QString& title);
// A typed tempo: a whole number clamped to 30..300, else none.
std::optional<int> typedPageTempo(const QString& text);
// Each note's head line: its day label with a capital first letter, " · " and the time when its day
// has more than one note, and "  ·  " and the section's name when `withSection` and it has one.
std::vector<QString> diaryHeads(const std::vector<tq::Json>& notes, const std::vector<tq::Json>& sections,
                                bool withSection, std::int64_t nowMs);

}  // namespace tq::journal
