#pragma once
// The journal's screens' C++ side (QML module Tarvello.Journal): the view-models over the journal's
// live queries (the practice rail, the statistics, one session), the painted rings and the tempo
// trend chart, and the month grid's rules. Main thread only.

#include <QColor>
#include <QObject>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include "db/view_model.h"

namespace tq::journal {

// The practice rail: songs, archive count, first-run flag and "Previous sessions" (journal_rail.h),
// ordered by `sort` ("az" or "recent").
class JournalRail : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString sort READ sort WRITE setSort NOTIFY sortChanged)
  // While the tour shows the journal: only the demo song with its sections and sessions, and the
  // demo plan's sessions.
  Q_PROPERTY(bool demoOnly READ demoOnly WRITE setDemoOnly NOTIFY demoOnlyChanged)
 public:
  using db::ViewModel::ViewModel;
  QString sort() const { return sort_; }
  void setSort(const QString& sort);
  bool demoOnly() const { return demoOnly_; }
  void setDemoOnly(bool on);
 Q_SIGNALS:
  void sortChanged();
  void demoOnlyChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString sort_ = QStringLiteral("recent");
  bool demoOnly_ = false;
};

// One session's page (session_page.h): its row whether deleted or not, its song, its events and
// the takes recorded in it or, unlinked, within a minute or its length from its start.
class SessionDetailModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY sessionIdChanged)
 public:
  using db::ViewModel::ViewModel;
  QString sessionId() const { return id_; }
  void setSessionId(const QString& id);
 Q_SIGNALS:
  void sessionIdChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString id_;
};

// The archive sheet's songs: archived, not deleted, the most recently archived first; rows keyed in
// camel case.
class ArchivedSongs : public db::ViewModel {
  Q_OBJECT
 public:
  using db::ViewModel::ViewModel;

 protected:
  std::optional<db::ModelSpec> spec() const override;
};

// The statistics page's figures (practice_stats.h) against the weekly goal in minutes (0: none).
class PracticeStatsModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(double goalMinutes READ goalMinutes WRITE setGoalMinutes NOTIFY goalMinutesChanged)
 public:
  using db::ViewModel::ViewModel;
  double goalMinutes() const { return goal_; }
  void setGoalMinutes(double minutes);
 Q_SIGNALS:
  void goalMinutesChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  double goal_ = 0;
};

// The song page (piece_page.h) of `pieceId`; `minute` is bumped by the page once a minute while a
// session on the song runs, so its week and day labels move on.
class PieceDetailModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString pieceId READ pieceId WRITE setPieceId NOTIFY pieceIdChanged)
  Q_PROPERTY(int minute READ minute WRITE setMinute NOTIFY pieceIdChanged)
 public:
  using db::ViewModel::ViewModel;
  QString pieceId() const { return id_; }
  void setPieceId(const QString& id);
  int minute() const { return minute_; }
  void setMinute(int minute);
 Q_SIGNALS:
  void pieceIdChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString id_;
  int minute_ = 0;
};

// The section page (piece_page.h) of `sectionId`.
class SectionDetailModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(QString sectionId READ sectionId WRITE setSectionId NOTIFY sectionIdChanged)
 public:
  using db::ViewModel::ViewModel;
  QString sectionId() const { return id_; }
  void setSectionId(const QString& id);
 Q_SIGNALS:
  void sectionIdChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  QString id_;
};

// The tempo sparkline (song_progress.h): a 2-point line through the values, a dot on the last.
class SparklineItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QVariantList values MEMBER values_ NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
 public:
  explicit SparklineItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
 Q_SIGNALS:
  void changed();

 private:
  QVariantList values_;
  QColor color_{"#E2A33C"};
};

// The tempo-history plot (song_progress.h historyChart) of `points` ([{bpm, date}]) against the target.
class HistoryChartItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QVariantList points MEMBER points_ NOTIFY changed)
  Q_PROPERTY(double target MEMBER target_ NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
  Q_PROPERTY(QColor targetColor MEMBER targetColor_ NOTIFY changed)
  Q_PROPERTY(QColor axisColor MEMBER axis_ NOTIFY changed)
  Q_PROPERTY(QColor labelColor MEMBER label_ NOTIFY changed)
 public:
  explicit HistoryChartItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
 Q_SIGNALS:
  void changed();

 private:
  QVariantList points_;
  double target_ = 0;
  QColor color_{"#E2A33C"}, targetColor_{"#7A5A22"}, axis_{"#232329"}, label_{"#82828C"};
};

// A ring: a full track and, for progress above 0, an arc from the top clockwise; rounded caps.
// `fade` dims the arc with low progress (opacity 0.3 + 0.7 x progress); `minSweepDeg` keeps a
// sliver of arc even at 0. Progress is clamped to 0..1, anything not finite counts 0. Draws on
// changes only, and ignores touches.
class RingItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(double progress MEMBER progress_ WRITE setProgress NOTIFY changed)
  Q_PROPERTY(double stroke MEMBER stroke_ NOTIFY changed)
  Q_PROPERTY(double inset MEMBER inset_ NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
  Q_PROPERTY(QColor trackColor MEMBER track_ NOTIFY changed)
  Q_PROPERTY(bool fade MEMBER fade_ NOTIFY changed)
  Q_PROPERTY(double minSweepDeg MEMBER minSweep_ NOTIFY changed)
 public:
  explicit RingItem(QQuickItem* parent = nullptr);
  void setProgress(double p);
  void paint(QPainter* painter) override;
  static double clampProgress(double p);
 Q_SIGNALS:
  void changed();

 private:
  double progress_ = 0, stroke_ = 2.5, inset_ = 0, minSweep_ = 0;
  QColor color_{"#E2A33C"}, track_{255, 255, 255, 23};
  bool fade_ = false;
};

// The tempo trend: y from 0 to 110 %, a dashed target line at 100, one smooth line per series.
class TrendChartItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QVariant trend MEMBER trend_ NOTIFY changed)  // practiceStats().trend
  Q_PROPERTY(QVariantList colors MEMBER colors_ NOTIFY changed)
  Q_PROPERTY(QColor gridColor MEMBER grid_ NOTIFY changed)
  Q_PROPERTY(QColor labelColor MEMBER label_ NOTIFY changed)
  Q_PROPERTY(QString targetLabel MEMBER targetLabel_ NOTIFY changed)
 public:
  explicit TrendChartItem(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;
 Q_SIGNALS:
  void changed();

 private:
  QVariant trend_;
  QVariantList colors_;
  QColor grid_{"#232329"}, label_{"#82828C"};
  QString targetLabel_;
};

// An instrument's silhouette (instruments.h) in a square of the item's size, filled in `color` with
// the even-odd rule; a name without one draws nothing. The path is parsed once per name.
class InstrumentIconItem : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QColor color MEMBER color_ NOTIFY changed)
 public:
  explicit InstrumentIconItem(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  bool hasPath() const { return !path_.isEmpty(); }
  void paint(QPainter* painter) override;
 Q_SIGNALS:
  void changed();

 private:
  QString name_;
  QPainterPath path_;
  QColor color_{"#F2F2F4"};
};

// The instruments' keys and labels, for QML as `Instruments`.
class InstrumentList : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList keys READ keys CONSTANT)
 public:
  using QObject::QObject;
  QStringList keys() const;
  Q_INVOKABLE QString label(const QString& key) const;
  Q_INVOKABLE QString iconName(const QString& name) const;
};

// The month heat map's rules, for QML as `JournalCharts`.
class JournalCharts : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // The first day of the month of `ms`, `delta` months on, at local midnight.
  Q_INVOKABLE double monthStart(double ms, int delta = 0) const;
  Q_INVOKABLE QString monthTitle(double monthStartMs) const;  // "January 2026"
  // Forward only while the next month's first day is not after today.
  Q_INVOKABLE bool canGoForward(double monthStartMs, double nowMs) const;
  // The grid: blanks before the first (weeks start on Monday), then one cell a day:
  // {blank, day, number, level (0, 0.4, 0.6, 0.8, 1), contrast, today, future}.
  Q_INVOKABLE QVariantList monthCells(double monthStartMs, const QVariantMap& dayMinutes, double nowMs) const;
  Q_INVOKABLE double now() const;
  static double heatLevel(double minutes);
};

// The journal's teaching rail (teaching_rail.h) over today's lessons, every lesson, the students,
// the teacher's profile, the terms and the templates, at `nowMinutes` of the day `today` (a local
// midnight); null until both are set.
class TeachingRailModel : public db::ViewModel {
  Q_OBJECT
  Q_PROPERTY(double today READ today WRITE setToday NOTIFY argumentChanged)
  Q_PROPERTY(int nowMinutes READ nowMinutes WRITE setNowMinutes NOTIFY argumentChanged)
 public:
  using db::ViewModel::ViewModel;
  double today() const { return today_; }
  void setToday(double day);
  int nowMinutes() const { return nowMinutes_; }
  void setNowMinutes(int minutes);
 Q_SIGNALS:
  void argumentChanged();

 protected:
  std::optional<db::ModelSpec> spec() const override;

 private:
  double today_ = 0;
  int nowMinutes_ = -1;
};

// The minutes since local midnight (hours × 60 + minutes) on the process clock, refreshed every
// `intervalMs` and whenever the application becomes active, for QML as `NowMinutes`.
class NowMinutes : public QObject {
  Q_OBJECT
  Q_PROPERTY(int minutes READ minutes NOTIFY minutesChanged)
  Q_PROPERTY(int intervalMs READ intervalMs WRITE setIntervalMs NOTIFY intervalMsChanged)
 public:
  explicit NowMinutes(QObject* parent = nullptr);
  int minutes() const { return minutes_; }
  int intervalMs() const { return timer_.interval(); }
  void setIntervalMs(int ms);
  Q_INVOKABLE void refresh();
 Q_SIGNALS:
  void minutesChanged();
  void intervalMsChanged();

 private:
  QTimer timer_;
  int minutes_ = 0;
};

// Makes the journal's C++ types creatable from QML ("import Tarvello.Journal").
void registerJournalTypes();

}  // namespace tq::journal
