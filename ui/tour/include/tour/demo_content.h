#pragma once
// The tour's demo material as the screens recognise it: the fixed row identifiers (a text UUID
// "d3d000XX-5eed-4000-8000-0000000000XX"), the demo names, and the four blocks the planner puts in
// the demo plan. Screens compare row ids against these; nothing here touches the database.

#include <QObject>
#include <QString>
#include <QVariantList>

#include "base/js_json.h"

namespace tq::tour {

inline constexpr const char* DEMO_PIECE_GP_ID = "d3d00001-5eed-4000-8000-000000000001";
inline constexpr const char* DEMO_PIECE_CHART_ID = "d3d00002-5eed-4000-8000-000000000002";
inline constexpr const char* DEMO_PIECE_BLACKBIRD_ID = "d3d00003-5eed-4000-8000-000000000003";
inline constexpr const char* DEMO_SCORE_GP_ID = "d3d000a1-5eed-4000-8000-0000000000a1";
inline constexpr const char* DEMO_SCORE_CHART_ID = "d3d000a2-5eed-4000-8000-0000000000a2";
inline constexpr const char* DEMO_BACKING_ID = "d3d000b1-5eed-4000-8000-0000000000b1";
inline constexpr const char* DEMO_STEMSONG_ID = "d3d000c1-5eed-4000-8000-0000000000c1";
inline constexpr const char* DEMO_SECTION_VERSE_ID = "d3d000d1-5eed-4000-8000-0000000000d1";
inline constexpr const char* DEMO_SECTION_CHORUS_ID = "d3d000d2-5eed-4000-8000-0000000000d2";
inline constexpr const char* DEMO_SESSION_TODAY_ID = "d3d000e1-5eed-4000-8000-0000000000e1";
inline constexpr const char* DEMO_SESSION_YESTERDAY_ID = "d3d000e2-5eed-4000-8000-0000000000e2";
inline constexpr const char* DEMO_NOTE_ID = "d3d000f1-5eed-4000-8000-0000000000f1";
inline constexpr const char* DEMO_PLAN_ID = "d3d000f2-5eed-4000-8000-0000000000f2";

// A traditional song, so the demo names no recording artist.
inline constexpr const char* DEMO_BLACKBIRD_NAME = "Scarborough Fair";
inline constexpr const char* DEMO_BLACKBIRD_ARTIST = "Traditional";
inline constexpr const char* DEMO_BACKING_NAME = "Pocket Groove";
inline constexpr double DEMO_BACKING_DURATION_SEC = 22.56;
inline constexpr const char* DEMO_PLAN_NAME = "Tonight's practice";
inline constexpr const char* BLACKBIRD_DIARY = "Verse clean at 84.";
inline constexpr const char* DEMO_SCORE_COMPOSER = "Stephen Foster, arranged for guitar";

// Key-value storage: "1" once a part was seeded; the last marks both parts as seeded (only read).
inline constexpr const char* K_DEMO_POCKET = "tq_demoSeed_pocket";
inline constexpr const char* K_DEMO_SCORES = "tq_demoSeed_scores";
inline constexpr const char* K_DEMO_SEEDED = "tq_demoContentSeeded";

// A part is seeded by itself only the first time and only while its row is absent.
inline bool shouldSeedDemoPart(bool alreadySeeded, bool rowExists) { return !alreadySeeded && !rowExists; }
// The name a warm-up block takes when the tour chooses that kind.
inline constexpr const char* TOUR_WARMUP_LABEL = "Warm up";

// The four demo blocks, 30 minutes in all.
tq::Json mockBlocks();

// The same for QML, as the singleton `TourDemo` of "Tarvello.Tour".
class TourDemo : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString planId READ planId CONSTANT)
  Q_PROPERTY(QString songId READ songId CONSTANT)
  Q_PROPERTY(QString songName READ songName CONSTANT)
  Q_PROPERTY(QString warmupLabel READ warmupLabel CONSTANT)
  Q_PROPERTY(QVariantList mockBlocks READ mockBlockList CONSTANT)
  Q_PROPERTY(double mockBlocksDelayMs READ mockBlocksDelayMs CONSTANT)
 public:
  using QObject::QObject;
  QString planId() const { return QString::fromLatin1(DEMO_PLAN_ID); }
  QString songId() const { return QString::fromLatin1(DEMO_PIECE_BLACKBIRD_ID); }
  QString songName() const { return QString::fromLatin1(DEMO_BLACKBIRD_NAME); }
  QString warmupLabel() const { return QString::fromLatin1(TOUR_WARMUP_LABEL); }
  QVariantList mockBlockList() const;
  double mockBlocksDelayMs() const;
};

}  // namespace tq::tour
