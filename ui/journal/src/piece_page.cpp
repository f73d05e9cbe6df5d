/*
 * Builds the JSON models for a song's page and a section's page from rows that are already loaded,
 * with text, colours and tap actions ready to display. piecePage and sectionPage do the assembly
 * and share the helpers above them for level boxes, diary entries and take rows. Nothing is stored
 * between calls: the current time is passed in, and day labels and week limits derive from it. Row
 * order matters, as progress is read oldest first, while sessions and recordings are read newest
 * first.
 */
#include "journal/piece_page.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <map>

#include "db/section_preset.h"
#include "foundation/action_id.h"
#include "foundation/date_formats.h"
#include "foundation/strings.h"
#include "journal/song_progress.h"

namespace tq::journal {
namespace {

using foundation::t;

// Separates a missing or non-numeric value from a real 0, which callers rely on: a session without
// durationSec is running, and a song without currentBpm has no tempo of its own.
std::optional<double> numberAt(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}
// A missing time becomes 0, the epoch, so such a row counts as older than the current week.
std::int64_t msAt(const tq::Json& row, const char* key) { return static_cast<std::int64_t>(numberAt(row, key).value_or(0)); }
QString textAt(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}
std::string str(const QString& s) { return s.toStdString(); }

QString capitalised(QString s) {
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

QString dayLabel(std::int64_t ms, std::int64_t nowMs) { return capitalised(foundation::fmtDayLabel(ms, nowMs)); }

// "m:ss"; empty when the length is unknown.
QString minutesSeconds(std::optional<double> sec) {
  if (!sec || *sec < 0) return {};
  return foundation::fmtDuration(*sec);
}

// Builds one box per level up to PROGRESS_LEVEL_MAX. At level 3, boxes 1 to 3 are filled and the
// rest are not, but all carry a colour and an action. With the prefix "level-" the third box's
// action is "tap:level-3", so the prefix tells the song's boxes from a section's.
tq::Json levelBoxes(int level, const char* prefix) {
  tq::Json out = tq::Json::array();
  for (int n = 1; n <= PROGRESS_LEVEL_MAX; ++n)
    out.push_back({{"n", n},
                   {"filled", n <= level},
                   {"color", str(progressColor(n))},
                   {"action", str(QStringLiteral("tap:%1%2").arg(QLatin1String(prefix)).arg(n))},
                   {"label", str(t("journal.progressTitle", "Progress") + QStringLiteral(" %1/10").arg(n))}});
  return out;
}

QString bpmText(std::optional<long long> bpm) { return bpm ? QString::number(*bpm) : QStringLiteral("\u2014"); }

tq::Json diary(const std::vector<tq::Json>& notes, const std::vector<tq::Json>& sections, bool withSection, std::int64_t nowMs) {
  // diaryHeads returns one heading per note in the same order, which lets the loop pair them by
  // index.
  const std::vector<QString> heads = diaryHeads(notes, sections, withSection, nowMs);
  tq::Json out = tq::Json::array();
  for (std::size_t i = 0; i < notes.size(); ++i)
    out.push_back({{"id", str(textAt(notes[i], "id"))}, {"head", str(heads[i])}, {"body", str(textAt(notes[i], "body"))}});
  return out;
}

// "<name>", the day, its length and "♩ <bpm>", for a take row.
tq::Json takeRow(const tq::Json& r, std::int64_t nowMs, bool withBpm) {
  QStringList parts{dayLabel(msAt(r, "recordedAt"), nowMs)};
  // An unknown or negative length comes back empty and is left out, so the line has no stray
  // separator.
  const QString length = minutesSeconds(numberAt(r, "durationSec"));
  if (!length.isEmpty()) parts << length;
  // A take made with no tempo known stores 0.
  if (const auto bpm = numberAt(r, "bpm"); withBpm && bpm && std::llround(*bpm) > 0)
    parts << QStringLiteral("\u2669 ") + QString::number(std::llround(*bpm));
  const QString id = textAt(r, "id");
  return {{"id", str(id)},
          {"name", str(textAt(r, "takeName"))},
          {"line", str(parts.join(QStringLiteral(" \u00B7 ")))},
          {"action", str(foundation::tbId("tap", "take-" + id))}};
}

}  // namespace

// Returns the start of this week's Monday in local time. Qt numbers Monday 1, so a Thursday (4)
// goes back 3 days and a Monday stays where it is.
std::int64_t weekStart(std::int64_t nowMs) {
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  return foundation::addDays(foundation::startOfDay(nowMs), -(today.dayOfWeek() - 1));
}

// Gives the tempo change over this week. `progress` must be sorted oldest first, because its last
// row is taken as the newest.
long long weekBpmGain(const std::vector<tq::Json>& progress, std::int64_t weekStartMs) {
  if (progress.empty()) return 0;
  const tq::Json& newest = progress.back();
  // With no entry this week there is no gain, however large the last change was.
  if (msAt(newest, "date") < weekStartMs) return 0;
  const tq::Json* base = nullptr;
  // There is no break, so the last row before the week wins. With 80 last week, then 84 and 90
  // this week, the gain is 90 - 80 = 10.
  for (const auto& p : progress)
    if (msAt(p, "date") < weekStartMs) base = &p;
  // Without an older row, this week's first entry is the base: 84 then 90 gives 6, and a single
  // entry gives 0. The result can be negative, and piecePage shows a gain above 0 only.
  if (!base)
    for (const auto& p : progress)
      if (msAt(p, "date") >= weekStartMs) {
        base = &p;
        break;
      }
  return std::llround(numberAt(newest, "bpm").value_or(0) - numberAt(*base, "bpm").value_or(0));
}

QString practiceLabel(const QString& title) {
  // A title one unit over the cut stays whole, since the ellipsis would take up the place it
  // saves. From two units over, the title is cut and the ellipsis added.
  const QString shown = title.size() > PRACTICE_TITLE_CUT + 1 ? title.left(PRACTICE_TITLE_CUT) + QStringLiteral("\u2026") : title;
  return QStringLiteral("\u25B6  ") + t("journal.practiceSong", "Practice {{title}}", {{"title", shown}});
}

// Accepts whole numbers, with spaces around them allowed. Empty text, "92.5" or a number too large
// for int gives nullopt, while a readable number out of range is moved to the nearest limit.
std::optional<int> typedPageTempo(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return std::clamp(v, PAGE_BPM_MIN, PAGE_BPM_MAX);
}

std::vector<QString> diaryHeads(const std::vector<tq::Json>& notes, const std::vector<tq::Json>& sections, bool withSection,
                                std::int64_t nowMs) {
  std::map<std::int64_t, int> perDay;
  // Notes are counted per local day before any heading is made, because the first note of a day
  // must already know whether others share that day.
  for (const auto& n : notes) ++perDay[foundation::startOfDay(msAt(n, "createdAt"))];
  std::map<QString, QString> sectionNames;
  for (const auto& s : sections) sectionNames[textAt(s, "id")] = textAt(s, "name");
  std::vector<QString> out;
  for (const auto& n : notes) {
    const std::int64_t at = msAt(n, "createdAt");
    QString head = dayLabel(at, nowMs);
    // The time is added just where a day has several notes, to tell them apart.
    if (perDay[foundation::startOfDay(at)] > 1) head += QStringLiteral(" \u00B7 ") + QDateTime::fromMSecsSinceEpoch(at).toString("H:mm");
    // A note whose section is not among `sections` gets a heading without a section name.
    const auto section = sectionNames.find(textAt(n, "sectionId"));
    if (withSection && section != sectionNames.end()) head += QStringLiteral("  \u00B7  ") + section->second;
    out.push_back(head);
  }
  return out;
}

// Returns null when there is no song. A deleted song still gets a full page, with "deleted" set
// from its deletedAt.
tq::Json piecePage(const PieceRows& rows, std::int64_t nowMs) {
  if (!rows.song) return nullptr;
  const tq::Json& song = *rows.song;
  const QString id = textAt(song, "id");
  const QString title = textAt(song, "title");
  const QString composer = textAt(song, "composer");
  const int level = songLevel(song, rows.sections);
  const bool hasSections = !rows.sections.empty();
  const SongBpm bpm = songBpm(song, rows.sections);
  const std::int64_t week = weekStart(nowMs);

  tq::Json sections = tq::Json::array();
  for (std::size_t i = 0; i < rows.sections.size(); ++i) {
    const tq::Json& s = rows.sections[i];
    const db::EffectiveBpm e = db::effectiveSectionBpm(s, song);
    const QString name = textAt(s, "name");
    // Rounded, then held to 0 and PROGRESS_LEVEL_MAX, so 2.6 counts as 3 and a missing level as 0.
    const int sectionLevel = std::clamp(static_cast<int>(std::llround(numberAt(s, "studyLevel").value_or(0))), 0, PROGRESS_LEVEL_MAX);
    tq::Json bars = tq::Json::array();
    // The array has the same length at any level; an empty string stands for an unfilled bar.
    for (int n = 1; n <= PROGRESS_LEVEL_MAX; ++n) bars.push_back(n <= sectionLevel ? str(progressColor(n)) : std::string());
    // "first" and "last" mark the ends of the list, and a lone section has both set. The action is
    // built from the section's name, not its id.
    sections.push_back({{"id", str(textAt(s, "id"))},
                        {"name", str(name)},
                        {"sortOrder", numberAt(s, "sortOrder").value_or(0)},
                        {"tempo", str(QStringLiteral("\u2669 ") + bpmText(e.current) + QStringLiteral(" \u2192 ") + bpmText(e.target))},
                        {"level", sectionLevel},
                        {"bars", bars},
                        {"first", i == 0},
                        {"last", i + 1 == rows.sections.size()},
                        {"action", str(foundation::tbId("tap", "section-" + name))}});
  }

  // The song's own tempo, which can differ from bpm.current when that comes from the sections. It
  // decides the button's text and what the keypad starts with.
  const auto ownCurrent = numberAt(song, "currentBpm");
  const long long gain = bpm.current ? weekBpmGain(rows.progress, week) : 0;
  // Lines that do not apply are empty strings, so the keys are present in any case. The percentage
  // needs a current tempo and a target above 0, which also rules out a division by zero; the casts
  // to double keep the fraction, so 90 of 120 gives 75. The keypad starts from the song's target
  // when there is no current tempo.
  tq::Json tempo = {{"current", bpm.current ? tq::Json(*bpm.current) : tq::Json(nullptr)},
                    {"target", bpm.target},
                    {"fromSections", bpm.fromSections},
                    {"targetLine", str(t("journal.targetOf", "/ {{bpm}} target", {{"bpm", qint64(bpm.target)}}))},
                    {"gainLine", gain > 0 ? str(t("journal.bpmWeekDelta", "+{{bpm}} this week", {{"bpm", qint64(gain)}})) : ""},
                    {"percentLine", bpm.current && bpm.target > 0
                                        ? str(t("journal.tempoPercent", "You're at {{pct}}%",
                                                {{"pct", qint64(std::llround(double(*bpm.current) / double(bpm.target) * 100))}}))
                                        : ""},
                    {"sectionsLine", bpm.fromSections ? str(t("journal.tempoFromSections", "Slowest of {{count}} sections",
                                                              {{"count", qint64(rows.sections.size())}}))
                                                      : ""},
                    {"button", str(!ownCurrent ? t("journal.setCurrentBpm", "Set your current BPM")
                                   : hasSections ? t("journal.saveSongBpm", "Save the song's base tempo")
                                                 : t("journal.saveNewBpm", "Save new BPM"))},
                    // The keypad edits the song's own values, sections or not.
                    {"keypadTarget", numberAt(song, "targetBpm").value_or(0)},
                    {"keypadCurrent", ownCurrent ? *ownCurrent : numberAt(song, "targetBpm").value_or(0)}};

  tq::Json sparkline = tq::Json::array(), history = tq::Json::array();
  for (const auto& p : rows.progress) {
    sparkline.push_back(numberAt(p, "bpm").value_or(0));
    history.push_back({{"bpm", numberAt(p, "bpm").value_or(0)}, {"date", msAt(p, "date")}});
  }

  // A running session has no duration yet and adds 0. A session belongs to the week it started in,
  // so one begun before Monday counts toward the total alone.
  double weekSec = 0, totalSec = 0;
  for (const auto& s : rows.sessions) {
    const double sec = numberAt(s, "durationSec").value_or(0);
    totalSec += sec;
    if (msAt(s, "startedAt") >= week) weekSec += sec;
  }
  // The front session is taken as the last practice, so the sessions must come newest first.
  const tq::Json stats = {{"week", str(foundation::fmtSpan(weekSec))},
                          {"total", str(foundation::fmtSpan(totalSec))},
                          {"last", rows.sessions.empty() ? std::string("\u2014") : str(dayLabel(msAt(rows.sessions.front(), "startedAt"), nowMs))}};

  std::map<QString, int> takesPerSession;
  for (const auto& r : rows.recordings) ++takesPerSession[textAt(r, "sessionId")];
  tq::Json sessions = tq::Json::array();
  for (const auto& s : rows.sessions) {
    const QString sid = textAt(s, "id");
    // A session without a duration has not ended. Its title then says "Today", while "label" keeps
    // the day it started.
    const bool running = !numberAt(s, "durationSec");
    const QString label = dayLabel(msAt(s, "startedAt"), nowMs);
    QString head = running ? t("journal.todayLabel", "Today") : label;
    if (const auto reached = numberAt(s, "bpmReached"); reached && std::llround(*reached) > 0) head += QStringLiteral(" \u00B7 \u2669 ") + QString::number(std::llround(*reached));
    // Recordings without a session are all counted under the empty id, so a session without an id
    // must not look its count up there.
    const int takes = sid.isEmpty() ? 0 : takesPerSession[sid];
    sessions.push_back({{"id", str(sid)},
                        {"title", str(head)},
                        {"label", str(label)},
                        {"running", running},
                        {"takes", takes == 0 ? std::string() : takes == 1 ? str(t("journal.oneTake", "1 take"))
                                                                          : str(t("journal.nTakes", "{{n}} takes", {{"n", takes}}))},
                        {"action", str(foundation::tbId("tap", "piece-session-" + sid))},
                        {"deleteAction", str(foundation::tbId("tap", "piece-session-del-" + sid))}});
  }

  tq::Json scores = tq::Json::array();
  for (const auto& s : rows.scores) {
    const QString kind = textAt(s, "kind");
    // Any kind not listed here is labelled as notation.
    const QString kindLabel = kind == "pdf"         ? t("scores.kindPdf", "PDF")
                              : kind == "image"     ? t("scores.kindImage", "Image")
                              : kind == "guitarpro" ? t("scores.kindTab", "Guitar Pro")
                              : kind == "ireal"     ? t("scores.kindChart", "Chord chart")
                                                    : t("scores.kindNotation", "Notation");
    const QString sid = textAt(s, "id");
    scores.push_back({{"id", str(sid)}, {"title", str(textAt(s, "title"))}, {"kind", str(kindLabel)},
                      {"action", str(foundation::tbId("tap", "score-" + sid))}});
  }
  tq::Json backings = tq::Json::array();
  for (const auto& b : rows.backings) {
    const QString bid = textAt(b, "id");
    backings.push_back({{"id", str(bid)},
                        {"name", str(textAt(b, "name"))},
                        {"duration", str(minutesSeconds(numberAt(b, "durationSec")))},
                        {"filePath", str(textAt(b, "filePath"))},
                        {"action", str(foundation::tbId("tap", "backing-" + bid))}});
  }
  tq::Json recordings = tq::Json::array();
  for (std::size_t i = 0; i < rows.recordings.size(); ++i) {
    tq::Json row = takeRow(rows.recordings[i], nowMs, true);
    // The list runs newest first, so its last row is the oldest take. It is marked as the first
    // once there are at least two, since a single take has nothing to be compared with.
    if (rows.recordings.size() >= 2 && i + 1 == rows.recordings.size())
      row["name"] = row["name"].get<std::string>() + " \u00B7 " + str(t("journal.theFirst", "the first"));
    recordings.push_back(row);
  }
  const tq::Json* newestBacking = nullptr;
  // Equal times keep the earlier row. The pointer refers into rows.backings, so no copy is made.
  for (const auto& b : rows.backings)
    if (!newestBacking || msAt(b, "addedAt") > msAt(*newestBacking, "addedAt")) newestBacking = &b;

  return {{"id", str(id)},
          {"title", str(title)},
          {"deleted", numberAt(song, "deletedAt").has_value()},
          {"composer", str(composer)},
          {"composerLine", str(composer.isEmpty() ? t("journal.addComposer", "+ composer") : composer)},
          {"level", level},
          {"hasSections", hasSections},
          {"levelLine", hasSections ? str(t("journal.progressFromSections", "Average of {{count}} sections \u2014 set it on each one below",
                                            {{"count", qint64(rows.sections.size())}}))
                                    : ""},
          {"boxes", levelBoxes(level, "level-")},
          {"sections", sections},
          {"tempo", tempo},
          {"sparkline", sparkline},
          {"history", history},
          {"stats", stats},
          {"notes", diary(rows.notes, rows.sections, true, nowMs)},
          {"sessions", sessions},
          {"scores", scores},
          {"backings", backings},
          {"recordings", recordings},
          {"newestBackingId", newestBacking ? str(textAt(*newestBacking, "id")) : std::string()},
          {"practiceLabel", str(practiceLabel(title))}};
}

// Needs both the section and its song, because the effective tempo is worked out from the two;
// without either it returns null.
tq::Json sectionPage(const SectionRows& rows, std::int64_t nowMs) {
  if (!rows.section || !rows.song) return nullptr;
  const tq::Json& section = *rows.section;
  const tq::Json& song = *rows.song;
  const db::EffectiveBpm e = db::effectiveSectionBpm(section, song);
  const int level = std::clamp(static_cast<int>(std::llround(numberAt(section, "studyLevel").value_or(0))), 0, PROGRESS_LEVEL_MAX);
  const auto songTarget = numberAt(song, "targetBpm").value_or(0);
  // "current" and "target" are the effective values, and the own flags say whether the section
  // sets them itself. The button follows ownCurrent, so a section that shows a tempo it does not
  // own is offered one of its own. The keypad falls back to the song's target, or 0.
  tq::Json tempo = {{"current", e.current ? tq::Json(*e.current) : tq::Json(nullptr)},
                    {"target", e.target ? tq::Json(*e.target) : tq::Json(nullptr)},
                    {"ownCurrent", e.ownCurrent},
                    {"ownTarget", e.ownTarget},
                    {"hasOwn", e.ownCurrent || e.ownTarget},
                    {"targetLine", str(t("journal.targetOf", "/ {{bpm}} target", {{"bpm", bpmText(e.target)}}))},
                    {"button", str(e.ownCurrent ? t("journal.saveNewBpm", "Save new BPM") : t("sections.setOwnBpm", "Set this section's tempo"))},
                    {"keypadCurrent", e.current ? double(*e.current) : songTarget},
                    {"keypadTarget", e.target ? double(*e.target) : songTarget}};

  // Stays at valid = false when the preset is missing or cannot be parsed, and then has no other
  // keys.
  tq::Json preset = {{"valid", false}};
  const QString presetText = textAt(section, "preset");
  if (const auto parsed = db::parseSectionPreset(presetText.isEmpty() ? std::nullopt : std::optional(str(presetText)))) {
    const db::PresetSummary summary = db::describeSectionPreset(*parsed);
    QString when;
    if (const auto saved = numberAt(section, "presetSavedAt")) {
      const auto ms = static_cast<std::int64_t>(*saved);
      when = dayLabel(ms, nowMs);
      // For a preset saved today the day alone says little, so the time is added.
      if (foundation::startOfDay(ms) == foundation::startOfDay(nowMs)) when += QStringLiteral(", ") + QDateTime::fromMSecsSinceEpoch(ms).toString("H:mm");
    }
    preset = {{"valid", true},
              {"json", *parsed},
              {"line", str(summary.line)},
              {"trainer", summary.trainer ? str(*summary.trainer) : std::string()},
              {"saved", when.isEmpty() ? std::string() : str(t("sections.savedWhen", "Saved {{when}}", {{"when", when}}))}};
  }

  tq::Json takes = tq::Json::array();
  // Takes are listed without their tempo here, unlike on the song's page.
  for (const auto& r : rows.recordings) takes.push_back(takeRow(r, nowMs, false));
  // The backing opened most recently (never-opened ones after), then the one added most recently.
  const tq::Json* backing = nullptr;
  auto later = [](const tq::Json& a, const tq::Json& b) {
    const auto ao = numberAt(a, "lastOpenedAt"), bo = numberAt(b, "lastOpenedAt");
    // Past this line both backings have been opened or neither has, so testing `ao` is enough
    // before both are dereferenced. Of one opened yesterday and one never opened but added today,
    // the first wins.
    if (ao.has_value() != bo.has_value()) return ao.has_value();
    if (ao && *ao != *bo) return *ao > *bo;
    return msAt(a, "addedAt") > msAt(b, "addedAt");
  };
  // `later` is strict, so the earlier row is kept when two are equal.
  for (const auto& b : rows.backings)
    if (!backing || later(b, *backing)) backing = &b;

  // The diary gets no sections and withSection = false, as these notes share the section the page
  // is about.
  return {{"id", str(textAt(section, "id"))},
          {"name", str(textAt(section, "name"))},
          {"pieceId", str(textAt(song, "id"))},
          {"songTitle", str(textAt(song, "title"))},
          {"tempo", tempo},
          {"level", level},
          {"boxes", levelBoxes(level, "section-level-")},
          {"preset", preset},
          {"takes", takes},
          {"notes", diary(rows.notes, {}, false, nowMs)},
          {"recordBackingId", backing ? str(textAt(*backing, "id")) : std::string()}};
}

}  // namespace tq::journal
