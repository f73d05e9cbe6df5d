/*
 * Builds the JSON for a page about a single practice session from database rows: its piece, times,
 * notes, event timeline and takes. Rows are read through helpers that turn missing or wrongly
 * typed fields into empty text or 0, so incomplete rows still give a page. The event text function
 * also works on its own, from a type and a label. Nothing is stored or changed here.
 */
#include "journal/session_page.h"

#include <algorithm>
#include <cmath>

#include "foundation/action_id.h"
#include "foundation/date_formats.h"
#include "foundation/strings.h"
#include "journal/journal_rail.h"

namespace tq::journal {
namespace {

using foundation::t;

QString text(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

double number(const tq::Json& row, const char* key) {
  const auto it = row.find(key);
  return it != row.end() && it->is_number() ? it->get<double>() : 0;
}

// A folded run is stored as "<seconds>|<bpm>": shown as its length and tempo.
QString metronomeRunInfo(const QString& label) {
  // Anything that does not parse as two numbers is shown as it stands, so labels in another form
  // stay readable. "90|120" shows the span for 90 seconds followed by 120 BPM, and "90|0" shows
  // the span alone.
  const QStringList parts = label.split(u'|');
  bool secOk = false, bpmOk = false;
  const double sec = parts.size() == 2 ? parts[0].toDouble(&secOk) : 0;
  const long long bpm = parts.size() == 2 ? parts[1].toLongLong(&bpmOk) : 0;
  if (!secOk || !bpmOk || sec < 0) return label;
  const QString span = foundation::fmtSpan(sec);
  return bpm > 0 ? span + QStringLiteral(" \u00b7 ") + QString::number(bpm) + QStringLiteral(" BPM") : span;
}

}  // namespace

// Maps a stored event type to its display text. The type strings must match those logged
// elsewhere, such as "pause" and "resume" from the session store.
QString sessionEventText(const QString& type, const QString& label) {
  const QVariantMap name{{"name", label}};
  if (type == "start") return t("session.evStart", "Session started");
  if (type == "end") return t("session.evEnd", "Session ended");
  if (type == "recording") return t("session.evRec", "Recorded {{name}}", name);
  if (type == "score-added") return t("session.evScoreAdd", "Added score {{name}}", name);
  if (type == "score-opened") return t("session.evScoreOpen", "Opened score {{name}}", name);
  if (type == "backing-added") return t("session.evBackAdd", "Added backing {{name}}", name);
  if (type == "backing-opened") return t("session.evBackOpen", "Play Along {{name}}", name);
  if (type == "bpm") return QStringLiteral("\u2669 ") + label;
  if (type == "metronome") return t("session.evMetronome", "Metronome {{info}}", {{"info", metronomeRunInfo(label)}});
  if (type == "phase") return t("session.evPhase", "Phase \u2192 {{name}}", name);
  if (type == "pause") return t("session.evPause", "Paused");
  if (type == "resume") return t("session.evResume", "Resumed");
  // An unknown type still gets a line, showing its label or, without one, the raw type, so new
  // kinds of event do not vanish from the timeline.
  return label.isEmpty() ? type : label;
}

tq::Json sessionPage(const std::vector<tq::Json>& sessionRows, const std::vector<tq::Json>& songs,
                     const std::vector<tq::Json>& takes, const std::vector<tq::Json>& events) {
  // No session row gives JSON null in place of a page. When there are several rows, the first is
  // used and the rest are ignored.
  if (sessionRows.empty()) return nullptr;
  const tq::Json& session = sessionRows.front();
  const QString pieceId = text(session, "pieceId");
  // Stays null when the session has no piece, when the piece is not among the songs, or when it is
  // the catch-all.
  tq::Json song = nullptr;
  for (const auto& s : songs)
    // The catch-all piece is no song: the page names none, as the journal's list reads "Metronome".
    if (!pieceId.isEmpty() && text(s, "id") == pieceId && !isCatchAllSong(s))
      song = {{"id", pieceId.toStdString()}, {"title", text(s, "title").toStdString()}};
  // Stamps are in milliseconds while durationSec is in seconds, hence the division by 1000 for the
  // events below. A missing start reads as 0.
  const auto started = static_cast<std::int64_t>(number(session, "startedAt"));
  const double duration = number(session, "durationSec");
  tq::Json lines = tq::Json::array();
  for (const auto& e : events) {
    // Whole seconds since the session began, rounded down: an event 65900 ms in counts as 65. One
    // stamped before the start, for instance after a clock change, shows as 0 and not as a
    // negative time.
    const double since = std::max(0.0, std::floor((number(e, "at") - started) / 1000));
    lines.push_back({{"at", number(e, "at")},
                     {"time", foundation::fmtDuration(since).toStdString()},
                     {"text", sessionEventText(text(e, "type"), text(e, "label")).toStdString()}});
  }
  tq::Json takeRows = tq::Json::array();
  for (const auto& take : takes) {
    const QString id = text(take, "id");
    // The action id is built from the take's own id, so rows for different takes get different ids
    // and a tap can be traced to its take. The takes keep the order they came in.
    takeRows.push_back({{"id", id.toStdString()},
                        {"name", text(take, "takeName").toStdString()},
                        {"length", foundation::fmtLength(number(take, "durationSec")).toStdString()},
                        {"filePath", text(take, "filePath").toStdString()},
                        {"action", foundation::tbId("tap", "take-" + id).toStdString()}});
  }
  // Looked up directly because number() would turn a missing tempo into 0. This way the page can
  // tell no tempo, which is null, from a stored value.
  const auto bpm = session.find("bpmReached");
  // The raw session row goes along unchanged beside the formatted fields. A duration of 0, which
  // is also what a row without one yields, becomes empty text and not a zero time.
  return {{"session", session},
          {"song", song},
          {"start", foundation::fmtDateTime(started).toStdString()},
          {"duration", duration > 0 ? foundation::fmtDuration(duration).toStdString() : std::string()},
          {"bpm", bpm != session.end() && bpm->is_number() ? *bpm : tq::Json(nullptr)},
          {"notes", text(session, "notes").toStdString()},
          {"events", lines},
          {"takes", takeRows}};
}

}  // namespace tq::journal
