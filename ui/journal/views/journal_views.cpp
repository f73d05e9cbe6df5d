/*
 * Supplies the journal's QML pages with data from the database and paints their charts, rings and
 * icons. A model's spec() names its sources and a function that turns their rows, matched by
 * position, into what the page shows; an empty optional means the arguments are not ready. Because
 * spec() copies its arguments into those functions, a setter stores the new value before it
 * signals and calls argumentsChanged(). The painted items draw from their properties and leave
 * most chart geometry to helpers elsewhere in the journal. registerJournalTypes() has to run
 * before any QML that imports the module is loaded.
 */
#include "journal/journal_views.h"

#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <cmath>
#include <memory>

#include "base/clock.h"
#include "db/repository.h"
#include "foundation/date_formats.h"
#include "journal/instruments.h"
#include "journal/journal_rail.h"
#include "kit/svg_path.h"
#include "journal/piece_page.h"
#include "journal/practice_stats.h"
#include "journal/song_progress.h"
#include "journal/session_page.h"
#include "journal/song_material.h"
#include "journal/teaching_rail.h"
#include "teaching/hooks.h"

namespace tq::journal {
namespace {

// The rows of `sql` with its values, keyed in camel case as the repository answers them; `tables`
// are those it reads, the first the one it keys by.
db::ModelSource keyedSource(std::vector<std::string> tables, std::string sql, db::Params params = {}) {
  // The key table is copied before `tables` is moved into the result, since the move would leave
  // nothing to read. The list must hold at least one name, because front() of an empty vector is
  // undefined.
  const std::string table = tables.front();
  return {std::move(tables), [table, sql = std::move(sql), params = std::move(params)](db::Database& d) {
            db::Rows out;
            for (const db::Row& r : d.getAllSync(sql, params)) out.push_back(db::keyedRow(table, r));
            return out;
          }};
}
// For a query on one table without values: nothing is bound, so `sql` must contain no placeholder.
db::ModelSource keyedSource(const char* table, std::string sql) { return keyedSource(std::vector<std::string>{table}, std::move(sql)); }

// Copies the rows, so the page builders can own and change them. `rows` must not be null.
std::vector<tq::Json> rowsOf(const db::Rows* rows) { return {rows->begin(), rows->end()}; }

// A song that was never opened takes its place by updated_at. Nothing here filters on deleted_at
// or archived_at, so code that uses these rows has to reckon with both.
const char* kSongsSql = "SELECT * FROM pieces ORDER BY COALESCE(last_opened_at, updated_at) DESC";

// The rows of `sql` as the database answers them, for queries that name their columns themselves.
db::ModelSource plainSource(std::vector<std::string> tables, std::string sql) {
  // No key conversion takes place, so the aliases in `sql` become the keys the compute functions
  // look up. Changing an alias means changing its reader too.
  return {std::move(tables), [sql = std::move(sql)](db::Database& d) { return d.getAllSync(sql); }};
}

// Tens of thousands of sessions change with every write, so the pages read them summed and grouped
// by the database, through the indexes that lead with the columns they seek by.

// The newest start of each song's sessions, and one row without a song for the newest of all, so
// that no row at all means no session.
const char* kLatestSessionSql =
    "SELECT * FROM (SELECT p.id AS pieceId, (SELECT MAX(s.started_at) FROM sessions s WHERE s.piece_id = p.id "
    "AND s.deleted_at IS NULL) AS startedAt FROM pieces p UNION ALL SELECT NULL, (SELECT MAX(started_at) FROM "
    "sessions WHERE deleted_at IS NULL)) WHERE startedAt IS NOT NULL";

// The sessions of today and the days before that the rail lists, newest first, with only the
// columns it reads, named as the repository keys them.
db::ModelSource recentSessions() {
  return {{"sessions"}, [](db::Database& d) {
            // The bound is worked out on each run rather than when the source is made, so the
            // window moves along with the date. It lies at the start of a day, which keeps the
            // oldest listed day whole.
            const std::int64_t from = foundation::addDays(foundation::startOfDay(processClock().nowMs()), -SESSION_WINDOW_DAYS);
            return d.getAllSync(
                "SELECT id, piece_id AS pieceId, started_at AS startedAt, duration_sec AS durationSec, notes, plan_id AS planId "
                "FROM sessions WHERE deleted_at IS NULL AND started_at >= ? ORDER BY started_at DESC",
                {from});
          }};
}

// Each song's summed session time, as one row a song for timePerSong.
const char* kSongTotalsSql =
    "SELECT p.id AS pieceId, (SELECT SUM(s.duration_sec) FROM sessions s WHERE s.piece_id = p.id AND "
    "s.deleted_at IS NULL) AS durationSec FROM pieces p";

// The local days from the oldest session's to tomorrow as [start, end) pairs in JSON; kept while
// that range stays, since a day's time-zone lookups cost more than its sums.
class LocalDays {
 public:
  // The answer refers to the member string, so it holds only until a call with another range
  // replaces it. With the oldest session on 1 March and now on 3 March, the list has four pairs,
  // for 1 to 4 March.
  const std::string& between(std::int64_t firstMs, std::int64_t nowMs) {
    const QDate first = QDateTime::fromMSecsSinceEpoch(firstMs).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(nowMs).date().addDays(1);
    // Dates are compared, not milliseconds, so later calls on the same day reuse the text. Both
    // dates start out invalid, so the first call builds the list.
    if (first == first_ && last == last_) return json_;
    first_ = first;
    last_ = last;
    tq::Json pairs = tq::Json::array();
    std::int64_t start = first.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    for (QDate d = first; d <= last; d = d.addDays(1)) {
      // The end is looked up as the next day's start instead of adding 24 hours, because a day on
      // which the clocks change lasts 23 or 25. Reusing it as the next start leaves no gap or
      // overlap between days.
      const std::int64_t end = d.addDays(1).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
      pairs.push_back({start, end});
      start = end;
    }
    json_ = pairs.dump();
    return json_;
  }

 private:
  QDate first_, last_;
  std::string json_;
};

// One row a local day with sessions: its earliest start and its summed time, for secondsPerDay.
db::ModelSource dayTotals() {
  // Copies of the source's function share this one list through the pointer. Each call of
  // dayTotals() starts with an empty one.
  auto days = std::make_shared<LocalDays>();
  return {{"sessions"}, [days](db::Database& d) {
            const auto oldest = d.getFirstSync("SELECT MIN(started_at) AS first FROM sessions WHERE deleted_at IS NULL");
            // MIN over no rows still answers one row, holding null, so the value has to be checked
            // as well as the row.
            if (!oldest || !(*oldest)["first"].is_number()) return db::Rows{};
            const auto first = static_cast<std::int64_t>((*oldest)["first"].get<double>());
            // json_each turns the pairs into rows, and both subqueries run once for each day. As
            // the end is exclusive, a session that starts exactly at midnight counts for the new
            // day only. A day without sessions has a null minimum and is dropped by the outer
            // WHERE.
            return d.getAllSync(
                "SELECT * FROM (SELECT (SELECT MIN(started_at) FROM sessions WHERE deleted_at IS NULL AND started_at >= b.s "
                "AND started_at < b.e) AS startedAt, (SELECT SUM(duration_sec) FROM sessions WHERE deleted_at IS NULL AND "
                "started_at >= b.s AND started_at < b.e) AS durationSec FROM (SELECT json_extract(value, '$[0]') AS s, "
                "json_extract(value, '$[1]') AS e FROM json_each(?)) b) WHERE startedAt IS NOT NULL",
                {days->between(first, processClock().nowMs())});
          }};
}

}  // namespace

void JournalRail::setSort(const QString& sort) {
  if (sort == sort_) return;
  sort_ = sort;
  Q_EMIT sortChanged();
  argumentsChanged();
}

void JournalRail::setDemoOnly(bool on) {
  if (on == demoOnly_) return;
  demoOnly_ = on;
  Q_EMIT demoOnlyChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> JournalRail::spec() const {
  // The order of these five sources is the order of `rows` in the function below: songs, latest
  // sessions, recent sessions, sections, plans. The sort and the demo switch don't touch the SQL;
  // they act only on the rows read.
  return db::ModelSpec{{keyedSource("pieces", kSongsSql), plainSource({"sessions", "pieces"}, kLatestSessionSql), recentSessions(),
                        keyedSource("piece_sections", "SELECT * FROM piece_sections WHERE deleted_at IS NULL ORDER BY sort_order"),
                        keyedSource("session_plans", "SELECT id, name FROM session_plans")},
                       [sort = sort_, demoOnly = demoOnly_](const std::vector<const db::Rows*>& rows) {
                         const std::int64_t now = processClock().nowMs();
                         if (!demoOnly) return journalRail(*rows[0], *rows[1], *rows[2], *rows[3], *rows[4], sort, now);
                         // Four of the five lists are narrowed; the plans are passed on whole in
                         // both cases.
                         const DemoRailRows demo = demoRailRows(*rows[0], *rows[1], *rows[2], *rows[3]);
                         return journalRail(demo.songs, demo.latest, demo.recent, demo.sections, *rows[4], sort, now);
                       }};
}

void SessionDetailModel::setSessionId(const QString& id) {
  if (id == id_) return;
  id_ = id;
  Q_EMIT sessionIdChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> SessionDetailModel::spec() const {
  // Without an id there is nothing to look up, so no query is described at all.
  if (id_.isEmpty()) return std::nullopt;
  const std::string id = id_.toStdString();
  // A recording belongs to the session by its session_id or, if it has none, by being made while
  // the session ran. That span is at least a minute: a session of 20 s, or one without a duration,
  // takes recordings up to 60,000 ms after its start, and one of 1500 s up to 1,500,000 ms.
  // Joining the session lets the id be bound just once.
  return db::ModelSpec{
      {keyedSource({"sessions"}, "SELECT * FROM sessions WHERE id = ?", {id}),
       keyedSource("pieces", "SELECT id, title FROM pieces WHERE deleted_at IS NULL"),
       keyedSource({"recordings", "sessions"},
                   "SELECT r.* FROM recordings r JOIN sessions s ON s.id = ? WHERE r.deleted_at IS NULL AND "
                   "(r.session_id = s.id OR (r.session_id IS NULL AND r.recorded_at >= s.started_at AND "
                   "r.recorded_at <= s.started_at + 1000 * MAX(60, COALESCE(s.duration_sec, 0)))) ORDER BY r.recorded_at DESC",
                   {id}),
       keyedSource({"session_events"}, "SELECT * FROM session_events WHERE session_id = ? AND deleted_at IS NULL ORDER BY at",
                   {id})},
      [](const std::vector<const db::Rows*>& rows) {
        return sessionPage(rowsOf(rows[0]), rowsOf(rows[1]), rowsOf(rows[2]), rowsOf(rows[3]));
      }};
}

std::optional<db::ModelSpec> ArchivedSongs::spec() const {
  return db::ModelSpec{
      {keyedSource("pieces", "SELECT * FROM pieces WHERE archived_at IS NOT NULL AND deleted_at IS NULL ORDER BY archived_at DESC")},
      [](const std::vector<const db::Rows*>& rows) {
        // Starting from an explicit array makes an archive without songs answer [] and not null.
        tq::Json out = tq::Json::array();
        for (const auto& r : *rows[0]) out.push_back(r);
        return out;
      }};
}

void PracticeStatsModel::setGoalMinutes(double minutes) {
  if (minutes == goal_) return;
  goal_ = minutes;
  Q_EMIT goalMinutesChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> PracticeStatsModel::spec() const {
  // The goal is cut to whole minutes and never falls below zero: 22.5 becomes 22 and -5 becomes 0.
  // The day and song sums arrive ready from the database, so practiceStats() gets no single
  // sessions.
  return db::ModelSpec{{keyedSource("pieces", "SELECT * FROM pieces WHERE deleted_at IS NULL ORDER BY created_at"),
                        dayTotals(), plainSource({"sessions", "pieces"}, kSongTotalsSql),
                        plainSource({"bpm_progress"}, "SELECT piece_id AS pieceId, bpm, date FROM bpm_progress WHERE deleted_at IS NULL ORDER BY date")},
                       [goal = static_cast<long long>(std::max(0.0, goal_))](const std::vector<const db::Rows*>& rows) {
                         // The time is read when the rows are computed, so a rerun on a later day
                         // counts from that day.
                         return practiceStats(*rows[0], *rows[1], *rows[2], *rows[3], goal, processClock().nowMs());
                       }};
}

void PieceDetailModel::setPieceId(const QString& id) {
  if (id == id_) return;
  id_ = id;
  Q_EMIT pieceIdChanged();
  argumentsChanged();
}

// spec() never reads the minute. Setting a new one serves to call argumentsChanged(), as
// piecePage() depends on the current time. The signal is shared with the piece id, so listeners
// can't tell which of the two changed.
void PieceDetailModel::setMinute(int minute) {
  if (minute == minute_) return;
  minute_ = minute;
  Q_EMIT pieceIdChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> PieceDetailModel::spec() const {
  if (id_.isEmpty()) return std::nullopt;
  const std::string id = id_.toStdString();
  // Binds the id as the single value, so each query made through it needs exactly one placeholder.
  // It captures by reference and is used only while spec() runs; the sources keep copies.
  auto of = [&](const char* table, const std::string& sql) { return keyedSource({table}, sql, {id}); };
  return db::ModelSpec{
      {of("pieces", "SELECT * FROM pieces WHERE id = ?"),
       of("bpm_progress", "SELECT * FROM bpm_progress WHERE piece_id = ? AND deleted_at IS NULL ORDER BY date, created_at"),
       of("sessions", "SELECT * FROM sessions WHERE piece_id = ? AND deleted_at IS NULL ORDER BY started_at DESC"),
       of("recordings", "SELECT * FROM recordings WHERE piece_id = ? AND deleted_at IS NULL ORDER BY recorded_at DESC"),
       of("scores", "SELECT * FROM scores WHERE piece_id = ? AND deleted_at IS NULL ORDER BY added_at DESC"),
       of("backings", "SELECT * FROM backings WHERE piece_id = ? AND deleted_at IS NULL ORDER BY added_at DESC"),
       of("piece_notes", "SELECT * FROM piece_notes WHERE piece_id = ? AND deleted_at IS NULL ORDER BY created_at DESC"),
       of("piece_sections", "SELECT * FROM piece_sections WHERE piece_id = ? AND deleted_at IS NULL ORDER BY sort_order")},
      [](const std::vector<const db::Rows*>& rows) {
        PieceRows page;
        // An id that matches no row leaves the song at its default, since front() of an empty list
        // is undefined.
        if (!rows[0]->empty()) page.song = rows[0]->front();
        // These indexes follow the order of the sources above; a source put in between shifts all
        // that come after it.
        page.progress = rowsOf(rows[1]);
        page.sessions = rowsOf(rows[2]);
        page.recordings = rowsOf(rows[3]);
        page.scores = rowsOf(rows[4]);
        page.backings = rowsOf(rows[5]);
        page.notes = rowsOf(rows[6]);
        page.sections = rowsOf(rows[7]);
        return piecePage(page, processClock().nowMs());
      }};
}

void SectionDetailModel::setSectionId(const QString& id) {
  if (id == id_) return;
  id_ = id;
  Q_EMIT sectionIdChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> SectionDetailModel::spec() const {
  if (id_.isEmpty()) return std::nullopt;
  const std::string id = id_.toStdString();
  // The song and the backings are found through the section's piece_id, so those two sources name
  // piece_sections as well. Their own table stays first, because its name decides how the columns
  // are keyed.
  return db::ModelSpec{
      {keyedSource({"piece_sections"}, "SELECT * FROM piece_sections WHERE id = ?", {id}),
       keyedSource({"pieces", "piece_sections"}, "SELECT p.* FROM pieces p JOIN piece_sections s ON s.piece_id = p.id WHERE s.id = ?", {id}),
       keyedSource({"piece_notes"}, "SELECT * FROM piece_notes WHERE section_id = ? AND deleted_at IS NULL ORDER BY created_at DESC", {id}),
       keyedSource({"recordings"}, "SELECT * FROM recordings WHERE section_id = ? AND deleted_at IS NULL ORDER BY recorded_at DESC", {id}),
       keyedSource({"backings", "piece_sections"},
                   "SELECT b.* FROM backings b JOIN piece_sections s ON s.piece_id = b.piece_id WHERE s.id = ? AND b.deleted_at IS NULL",
                   {id})},
      [](const std::vector<const db::Rows*>& rows) {
        SectionRows page;
        // The section and its song are checked separately, since a section can be found whose
        // song's row is not.
        if (!rows[0]->empty()) page.section = rows[0]->front();
        if (!rows[1]->empty()) page.song = rows[1]->front();
        page.notes = rowsOf(rows[2]);
        page.recordings = rowsOf(rows[3]);
        page.backings = rowsOf(rows[4]);
        return sectionPage(page, processClock().nowMs());
      }};
}

// ---- SparklineItem

SparklineItem::SparklineItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // The properties announce themselves through changed(). update() only schedules a repaint, so
  // several changes in a row end in one paint.
  connect(this, &SparklineItem::changed, this, [this] { update(); });
}

void SparklineItem::paint(QPainter* painter) {
  std::vector<double> values;
  // A value that can't be read as a number becomes 0 and still takes its place in the line.
  for (const QVariant& v : values_) values.push_back(v.toDouble());
  const std::vector<ChartPoint> pts = sparklinePoints(values, width(), height());
  // Beyond this line front() and back() need at least one point. A single point gives no line but
  // still gets its dot.
  if (pts.empty()) return;
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path(QPointF(pts.front().x, pts.front().y));
  for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i].x, pts[i].y);
  painter->setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->drawPath(path);
  painter->setPen(Qt::NoPen);
  painter->setBrush(color_);
  painter->drawEllipse(QPointF(pts.back().x, pts.back().y), 3.5, 3.5);
}

// ---- HistoryChartItem

HistoryChartItem::HistoryChartItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &HistoryChartItem::changed, this, [this] { update(); });
}

void HistoryChartItem::paint(QPainter* painter) {
  std::vector<BpmPoint> points;
  for (const QVariant& v : points_) {
    const QVariantMap p = v.toMap();
    // The date comes through QML as a double, which holds epoch milliseconds exactly.
    points.push_back({p.value("bpm").toDouble(), static_cast<std::int64_t>(p.value("date").toDouble())});
  }
  const HistoryChart chart = historyChart(points, target_, width());
  // The line further down starts from chart.points.front(), so a chart marked as drawn must have
  // at least one point.
  if (!chart.drawn) return;
  painter->setRenderHint(QPainter::Antialiasing);
  QFont font = painter->font();
  font.setPixelSize(10);
  painter->setFont(font);
  painter->setPen(QPen(axis_, 1));
  painter->drawLine(QPointF(chart.x0, chart.baseY), QPointF(chart.x1, chart.baseY));
  for (const DateLabel& l : chart.dateLabels) {
    // The pen is set again for each label, because the text below switches it to the label colour.
    painter->setPen(QPen(axis_, 1));
    painter->drawLine(QPointF(l.x, chart.baseY), QPointF(l.x, chart.baseY + 4));
    painter->setPen(label_);
    // The text box has its own left edge, apart from the tick's x, so a label can be shifted while
    // its tick stays on the date.
    painter->drawText(QRectF(l.left, chart.baseY + 6, 56, 14), Qt::AlignCenter, l.text);
  }
  painter->setPen(label_);
  // The highest and lowest values of the scale are rounded to whole numbers, so 95.5 reads 96.
  // Both end at x 34, which keeps their digits aligned on the right.
  painter->drawText(QRectF(0, 10, 34, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(chart.hi)));
  painter->drawText(QRectF(0, chart.baseY - 12, 34, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(std::lround(chart.lo)));
  QPen dashed(targetColor_, 1);
  // Dash lengths count in pen widths; with a pen of 1 they are 4 pixels on and 4 off.
  dashed.setDashPattern({4, 4});
  painter->setPen(dashed);
  painter->drawLine(QPointF(chart.x0, chart.targetY), QPointF(chart.x1, chart.targetY));
  painter->setPen(label_);
  // The label is 12 high and keeps 2 pixels from the line on either side. With the target at y 50
  // it covers 36 to 48 above or 52 to 64 below.
  const double labelY = chart.targetLabelBelow ? chart.targetY + 2 : chart.targetY - 14;
  painter->drawText(QRectF(chart.x0 + 4, labelY, 80, 12), Qt::AlignLeft | Qt::AlignVCenter,
                    QStringLiteral("\u2669 ") + QString::number(std::lround(target_)));
  QPainterPath line(QPointF(chart.points.front().x, chart.points.front().y));
  for (std::size_t i = 1; i < chart.points.size(); ++i) line.lineTo(chart.points[i].x, chart.points[i].y);
  painter->setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // drawPath() also fills with the current brush, which would colour the area under the line.
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(line);
  painter->setPen(Qt::NoPen);
  painter->setBrush(color_);
  for (std::size_t i = 0; i < chart.points.size(); ++i) {
    // The last point gets the larger dot, which marks the newest end of the line if the points
    // come in date order.
    const double r = i + 1 == chart.points.size() ? 4.5 : 3;
    painter->drawEllipse(QPointF(chart.points[i].x, chart.points[i].y), r, r);
  }
}

// ---- RingItem

RingItem::RingItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &RingItem::changed, this, [this] { update(); });
}

// std::clamp would pass NaN through, so values that aren't finite are caught first and count as 0,
// infinity included. Otherwise 1.2 becomes 1 and -0.5 becomes 0.
double RingItem::clampProgress(double p) { return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0; }

void RingItem::setProgress(double p) {
  if (p == progress_) return;
  // The value is stored as given and clamped only when painting.
  progress_ = p;
  Q_EMIT changed();
}

void RingItem::paint(QPainter* painter) {
  const double side = std::min(width(), height()) - 2 * inset_;
  // The box below is `side` less one stroke, so a smaller item would give it no size or a negative
  // one.
  if (side <= stroke_) return;
  painter->setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its outline, so the box is drawn in by half a stroke to keep the ring
  // within `side`. At 100 by 100 with no inset and a stroke of 10, the box runs from 5 to 95 and
  // the ring's outer edge from 0 to 100.
  const QRectF box((width() - side) / 2 + stroke_ / 2, (height() - side) / 2 + stroke_ / 2, side - stroke_, side - stroke_);
  QPen pen(track_, stroke_, Qt::SolidLine, Qt::RoundCap);
  painter->setPen(pen);
  painter->drawEllipse(box);
  const double p = clampProgress(progress_);
  // A progress of 0.25 gives 90 degrees, passed to drawArc as -1440 for a clockwise arc from the
  // top. minSweep_ can keep a small arc visible at zero progress; if it is 0, only the track is
  // drawn then.
  const double sweep = std::max(minSweep_, 360 * p);
  if (sweep <= 0) return;
  QColor arc = color_;
  // The arc's opacity grows with progress: 30% of the colour's own alpha at 0, 65% at half and all
  // of it at 1.
  if (fade_) arc.setAlphaF(arc.alphaF() * (0.3 + 0.7 * p));
  pen.setColor(arc);
  painter->setPen(pen);
  // Qt counts sixteenths of a degree, counter-clockwise from three o'clock.
  painter->drawArc(box, 90 * 16, -static_cast<int>(std::lround(sweep * 16)));
}

// ---- TrendChartItem

TrendChartItem::TrendChartItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &TrendChartItem::changed, this, [this] { update(); });
}

void TrendChartItem::paint(QPainter* painter) {
  const QVariantMap trend = trend_.toMap();
  const QVariantList labels = trend.value("labels").toList();
  const QVariantList series = trend.value("series").toList();
  // xOf() divides by the number of labels less one, so a single label can't be placed.
  if (labels.size() < 2 || series.isEmpty() || width() <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  QFont font = painter->font();
  font.setPixelSize(10);
  painter->setFont(font);
  const double left = 36, right = width() - 8, top = 8, bottom = height() - 20;
  // The scale ends at 110 percent, which leaves room above the 100 line. With a height of 138 the
  // plot runs from 118 up to 8, one pixel for each percent, and 100 lies at y 18.
  auto yOf = [&](double percent) { return bottom - percent / 110.0 * (bottom - top); };
  auto xOf = [&](int i) { return left + (right - left) * i / double(labels.size() - 1); };
  painter->setPen(QPen(label_));
  for (int v : {0, 50, 100}) {
    painter->drawText(QRectF(0, yOf(v) - 7, left - 6, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(v) + "%");
  }
  // At most five date labels, spread evenly.
  const int shown = std::min<int>(5, labels.size());
  for (int k = 0; k < shown; ++k) {
    // The first and last labels are always among those shown. With ten labels the positions 0,
    // 2.25, 4.5, 6.75 and 9 round to 0, 2, 5, 7 and 9.
    const int i = shown == 1 ? 0 : static_cast<int>(std::lround(k * (labels.size() - 1) / double(shown - 1)));
    // The box is 56 wide and centred on its point unless that would pass the edge. At a width of
    // 300 the last point lies at 292, so its box would start at 264; the limit moves it to 244 and
    // it ends at 300.
    const double box = std::clamp(xOf(i) - 28, left - 28, right - 56 + 8);  // kept inside the card
    painter->drawText(QRectF(box, bottom + 4, 56, 14), Qt::AlignCenter, labels[i].toString());
  }
  QPen dashed(grid_, 1);
  dashed.setDashPattern({4, 4});
  painter->setPen(dashed);
  painter->drawLine(QPointF(left, yOf(100)), QPointF(right, yOf(100)));
  if (!targetLabel_.isEmpty()) {
    painter->setPen(label_);
    painter->drawText(QRectF(right - 80, yOf(100) - 14, 80, 12), Qt::AlignRight | Qt::AlignBottom, targetLabel_);
  }
  for (int s = 0; s < series.size(); ++s) {
    const QVariantList values = series[s].toMap().value("values").toList();
    // Points are placed by the index of their label, so a series of another length has no valid
    // positions. The check also ensures the two or more points that the path below relies on.
    if (values.size() != labels.size()) continue;
    std::vector<QPointF> pts;
    for (int i = 0; i < values.size(); ++i) pts.emplace_back(xOf(i), yOf(std::clamp(values[i].toDouble(), 0.0, 110.0)));
    // A Catmull-Rom curve through the points, as cubic segments.
    QPainterPath path(pts.front());
    // At the ends the missing neighbour is replaced by the end point itself. With only (0,0) and
    // (60,30), the control points are (10,5) and (50,25), which gives a straight line.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const QPointF p0 = pts[i == 0 ? 0 : i - 1], p1 = pts[i], p2 = pts[i + 1], p3 = pts[std::min(i + 2, pts.size() - 1)];
      path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
    }
    // The index counts skipped series too, so the others keep their colours. A series beyond the
    // list of colours takes the label colour.
    const QColor c = s < colors_.size() ? colors_[s].value<QColor>() : label_;
    painter->setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
  }
}

// ---- InstrumentIconItem

InstrumentIconItem::InstrumentIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &InstrumentIconItem::changed, this, [this] { update(); });
}

void InstrumentIconItem::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  // The path is parsed once for each new name and not on every paint. Text that can't be parsed
  // leaves an empty path, for which paint() draws nothing.
  path_ = kit::parseSvgPath(instrumentPath(name)).value_or(QPainterPath());
  // With this rule an outline inside another cuts a hole. It has to follow the assignment above,
  // which replaces the path together with its fill rule.
  path_.setFillRule(Qt::OddEvenFill);
  Q_EMIT changed();
}

void InstrumentIconItem::paint(QPainter* painter) {
  if (path_.isEmpty()) return;
  const double side = std::min(width(), height());
  painter->setRenderHint(QPainter::Antialiasing);
  // The paths are laid out on a 48 by 48 grid. An item of 96 by 60 has a side of 60, so the icon
  // moves 18 to the right and grows by 1.25. Moving before scaling keeps the offset in the item's
  // own pixels.
  painter->translate((width() - side) / 2, (height() - side) / 2);
  painter->scale(side / 48, side / 48);
  painter->fillPath(path_, color_);
}

QStringList InstrumentList::keys() const { return INSTRUMENTS(); }
QString InstrumentList::label(const QString& key) const { return instrumentLabel(key); }
QString InstrumentList::iconName(const QString& name) const { return instrumentIconName(name); }

// ---- JournalCharts

double JournalCharts::monthStart(double ms, int delta) const {
  const QDate d = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).date();
  // Going to the first of the month before adding months avoids days the target month lacks, such
  // as 31 February. From 15 January a delta of -1 gives 1 December of the year before.
  const QDate first = QDate(d.year(), d.month(), 1).addMonths(delta);
  return static_cast<double>(first.startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
}

QString JournalCharts::monthTitle(double monthStartMs) const {
  const QDate d = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(monthStartMs)).date();
  // The month's name is in English whatever the system's language is.
  return QLocale(QLocale::English).monthName(d.month()) + QLatin1Char(' ') + QString::number(d.year());
}

bool JournalCharts::canGoForward(double monthStartMs, double nowMs) const {
  // The next month opens on its first day: for March this is false on 31 March and true from 1
  // April on.
  return monthStart(monthStartMs, 1) <= static_cast<double>(foundation::startOfDay(static_cast<std::int64_t>(nowMs)));
}

double JournalCharts::heatLevel(double minutes) {
  // Written as a negation so that NaN also counts as no practice. The limits below belong to the
  // higher step: 9.9 minutes give 0.4 and 10 give 0.6.
  if (!(minutes > 0)) return 0;
  if (minutes < 10) return 0.4;
  if (minutes < 25) return 0.6;
  if (minutes < 50) return 0.8;
  return 1.0;
}

QVariantList JournalCharts::monthCells(double monthStartMs, const QVariantMap& dayMinutes, double nowMs) const {
  const QDate first = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(monthStartMs)).date();
  const std::int64_t today = foundation::startOfDay(static_cast<std::int64_t>(nowMs));
  QVariantList out;
  // Blank cells fill the week before the first day, with Monday as day 1. A month that starts on a
  // Wednesday gets two, one that starts on a Monday none.
  for (int i = 1; i < first.dayOfWeek(); ++i) out << QVariantMap{{"blank", true}};
  for (int n = 1; n <= first.daysInMonth(); ++n) {
    // The day's local midnight in milliseconds, written as a decimal string, is the key into
    // dayMinutes. The caller must use exactly the same keys, as a day not found counts as 0
    // minutes.
    const std::int64_t day = QDate(first.year(), first.month(), n).startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
    const double level = heatLevel(dayMinutes.value(QString::number(day)).toDouble());
    out << QVariantMap{{"blank", false},      {"day", double(day)},       {"number", n},
                       {"level", level},      {"contrast", level >= 0.8}, {"today", day == today},
                       {"future", day > today}};
  }
  return out;
}

// QML reads the same process clock as the models, so both agree on which day it is.
double JournalCharts::now() const { return static_cast<double>(processClock().nowMs()); }

void TeachingRailModel::setToday(double day) {
  if (day == today_) return;
  today_ = day;
  Q_EMIT argumentChanged();
  argumentsChanged();
}

void TeachingRailModel::setNowMinutes(int minutes) {
  if (minutes == nowMinutes_) return;
  nowMinutes_ = minutes;
  Q_EMIT argumentChanged();
  argumentsChanged();
}

std::optional<db::ModelSpec> TeachingRailModel::spec() const {
  // Both arguments must be set before anything is read. Minute 0 is midnight and valid, so only a
  // negative value counts as unset, while the day must be above zero.
  if (today_ <= 0 || nowMinutes_ < 0) return std::nullopt;
  const auto today = static_cast<std::int64_t>(today_);
  teaching::HookArgs day;
  day.from = today;
  day.to = foundation::addDays(today, 1);
  std::vector<db::ModelSpec> parts;
  // The position of each hook here is the index of its answer below, so the two lists must change
  // together. hookSpec() has to know every one of these names, because its result is dereferenced
  // at once.
  for (const auto& [hook, args] : std::vector<std::pair<const char*, teaching::HookArgs>>{
           {"useOccurrences", day}, {"useAllEvents", {}}, {"useAllStudents", {}}, {"useTeacherProfile", {}},
           {"useTerms", {}}, {"useSlots", {}}})
    parts.push_back(*teaching::hookSpec(QString::fromLatin1(hook), args));
  db::ModelSpec spec;
  std::vector<std::size_t> counts;
  for (const auto& part : parts) {
    // The counts remember how many sources each part added to the joined list, so its rows can be
    // handed back to it later.
    counts.push_back(part.sources.size());
    spec.sources.insert(spec.sources.end(), part.sources.begin(), part.sources.end());
  }
  spec.compute = [parts, counts, today, now = nowMinutes_](const std::vector<const db::Rows*>& rows) {
    std::vector<tq::Json> answers;
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Each part's function expects only its own rows, counted from 0. If the first two parts
      // have one and two sources, they get rows 0 and then rows 1 to 2.
      const std::vector<const db::Rows*> slice(rows.begin() + at, rows.begin() + at + counts[i]);
      answers.push_back(parts[i].compute(slice));
      at += counts[i];
    }
    TeachingRailRows in;
    in.today = answers[0];
    in.events = answers[1];
    in.students = answers[2];
    in.profile = answers[3];
    in.terms = answers[4];
    in.templates = answers[5];
    return teachingRail(in, today, now);
  };
  return spec;
}

NowMinutes::NowMinutes(QObject* parent) : QObject(parent) {
  timer_.setInterval(60'000);
  connect(&timer_, &QTimer::timeout, this, &NowMinutes::refresh);
  // In a process without a GUI application the cast gives null, and only the timer refreshes the
  // minute.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      // Coming back to the foreground refreshes at once, as the timer may not have kept up while
      // the application was inactive.
      if (state == Qt::ApplicationActive) refresh();
    });
  // The first reading is taken here, so the minute is right before the timer first fires. The
  // timer isn't aligned with the clock's minutes: started at 10:00:40, it notices 10:01 at
  // 10:01:40.
  refresh();
  timer_.start();
}

void NowMinutes::setIntervalMs(int ms) {
  // An interval of 0 would make the timer fire without pause, so it is ignored along with negative
  // ones.
  if (ms <= 0 || ms == timer_.interval()) return;
  // Starting with a new interval also restarts the wait from now.
  timer_.start(ms);
  Q_EMIT intervalMsChanged();
}

void NowMinutes::refresh() {
  const QTime time = QDateTime::fromMSecsSinceEpoch(processClock().nowMs()).time();
  // Minutes since local midnight, from 0 to 1439: 14:05 is 845. After 23:59 the value falls back
  // to 0.
  const int minutes = time.hour() * 60 + time.minute();
  if (minutes == minutes_) return;
  minutes_ = minutes;
  Q_EMIT minutesChanged();
}

void registerJournalTypes() {
  // Later calls return at once, so several callers may ask for the registration.
  static bool done = false;
  if (done) return;
  done = true;
  const char* uri = "Tarvello.Journal";
  qmlRegisterType<JournalRail>(uri, 1, 0, "JournalRail");
  qmlRegisterType<TeachingRailModel>(uri, 1, 0, "TeachingRailModel");
  qmlRegisterType<SessionDetailModel>(uri, 1, 0, "SessionDetailModel");
  qmlRegisterType<SongMaterial>(uri, 1, 0, "SongMaterial");
  qmlRegisterType<ArchivedSongs>(uri, 1, 0, "ArchivedSongs");
  qmlRegisterType<PieceDetailModel>(uri, 1, 0, "PieceDetailModel");
  qmlRegisterType<SectionDetailModel>(uri, 1, 0, "SectionDetailModel");
  // Some QML names differ from their classes, as here and for the history and trend charts. QML
  // code depends on the quoted name, so a class can be renamed without touching it.
  qmlRegisterType<SparklineItem>(uri, 1, 0, "BpmSparkline");
  qmlRegisterType<HistoryChartItem>(uri, 1, 0, "BpmHistoryChart");
  qmlRegisterType<PracticeStatsModel>(uri, 1, 0, "PracticeStatsModel");
  qmlRegisterType<RingItem>(uri, 1, 0, "RingItem");
  qmlRegisterType<TrendChartItem>(uri, 1, 0, "TrendChart");
  qmlRegisterType<InstrumentIconItem>(uri, 1, 0, "InstrumentIconItem");
  qmlRegisterType<NowMinutes>(uri, 1, 0, "NowMinutes");
  // The engine makes the object on first use and owns it from then on, so nothing here deletes it.
  qmlRegisterSingletonType<InstrumentList>(uri, 1, 0, "Instruments",
                                           [](QQmlEngine*, QJSEngine*) -> QObject* { return new InstrumentList; });
  qmlRegisterSingletonType<JournalCharts>(uri, 1, 0, "JournalCharts",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new JournalCharts; });
}

}  // namespace tq::journal
