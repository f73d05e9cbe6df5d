/*
 * Builds a fixed 32-bar chord chart in memory and installs it, along with an embedded score file,
 * as two library entries. The seeding decides from the storage and the existing row, copies the
 * score file, inserts its rows, then writes the chart file and inserts its rows. Each file is
 * written before the rows that name it, so a failed write adds no row for a missing file. The
 * first failure is reported and stops the rest, and what was done before it is not undone.
 */
#include "scores/demo_scores.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "charts/chart_storage.h"
#include "db/database.h"
#include "foundation/app_files.h"
#include "tour/demo_content.h"
#include "tour/demo_seeding.h"
#include "webview/key_value_store.h"

namespace tq::scores {
namespace {

// One bar as its chords, note and modifiers.
using DemoBar = std::vector<std::pair<const char*, const char*>>;

// Four bars hold two chords, so the 32 bars make 36 cells. `demoSection` picks bars by their index
// from 0, so inserting a bar here means moving its cases too.
const std::vector<DemoBar>& allMineBars() {
  static const std::vector<DemoBar> bars = {
      {{"C", "6"}},  {{"C", "6"}},  {{"E", "7"}},  {{"E", "7"}},  {{"A", "7"}},  {{"A", "7"}},  {{"D", "-7"}}, {{"D", "-7"}},
      {{"E", "7"}},  {{"E", "7"}},  {{"A", "-7"}}, {{"A", "-7"}}, {{"D", "7"}},  {{"D", "7"}},  {{"D", "-7"}}, {{"G", "7"}},
      {{"C", "6"}},  {{"C", "6"}},  {{"E", "7"}},  {{"E", "7"}},  {{"A", "7"}},  {{"A", "7"}},  {{"D", "-7"}}, {{"D", "-7"}},
      {{"F", "6"}},  {{"F", "-6"}}, {{"E", "-7"}, {"A", "7"}},  {{"D", "-7"}, {"G", "7"}}, {{"C", "6"}, {"A", "7"}},
      {{"D", "-7"}, {"G", "7"}},    {{"C", "6"}},  {{"C", "6"}}};
  return bars;
}

QStringList demoSection(std::size_t bar) {
  switch (bar) {
    case 0: return {QStringLiteral("*A"), QStringLiteral("T44")};
    case 8: return {QStringLiteral("*B")};
    case 16: return {QStringLiteral("*A")};
    case 24: return {QStringLiteral("*C")};
    default: return {};
  }
}

}  // namespace

charts::ChartFile allMineChart() {
  charts::ChartFile chart;
  chart.title = QStringLiteral("All Mine");
  chart.composer = QStringLiteral("Traditional changes");
  chart.key = QStringLiteral("C");
  chart.style = QStringLiteral("Medium Swing");
  chart.bpm = 140;
  const auto& bars = allMineBars();
  for (std::size_t b = 0; b < bars.size(); ++b) {
    for (std::size_t c = 0; c < bars[b].size(); ++c) {
      charts::ChartCell cell;
      cell.chord = charts::ChartChord{QString::fromLatin1(bars[b][c].first), QString::fromLatin1(bars[b][c].second), {}, std::nullopt, nullptr};
      // Only the first chord of a bar gets the barline and any section marks. Bar 26 becomes two
      // cells: E -7 with "(", then A 7 with neither.
      if (c == 0) {
        cell.bars = b == 0 ? QStringLiteral("{") : QStringLiteral("(");
        cell.annots = demoSection(b);
      }
      chart.cells.push_back(std::move(cell));
    }
  }
  // Appended rather than assigned, so the last cell keeps its barline: the final one-chord bar
  // ends up with "(Z".
  chart.cells.back().bars += QLatin1Char('Z');
  return chart;
}

bool seedScores(const DemoScoreDeps& deps, bool force) {
  if (!deps.database || !deps.files || !deps.storage) return false;
  using namespace tour;
  const DemoSeedHold held(demoSeedsInFlight());
  auto report = [&](const QString& error) {
    if (deps.report) deps.report(error, QStringLiteral("demo-seed-scores"));
  };
  try {
    db::Database& db = *deps.database;
    const bool rowExists = db.getFirstSync("SELECT id FROM scores WHERE id = ?", {DEMO_SCORE_GP_ID}).has_value();
    // The decision stands first so that it runs under `force` too; with the operands swapped, a
    // forced seeding would skip it and the marking as seeded.
    if (!decideDemoSeed(*deps.storage, K_DEMO_SCORES, rowExists) && !force) return false;

    const std::optional<QByteArray> score = deps.asset ? deps.asset(QString::fromLatin1(DEMO_SCORE_ASSET)) : std::nullopt;
    if (!score || score->isEmpty()) {
      report(QStringLiteral("the demo score is not in the program"));
      return false;
    }
    (void)deps.files->makeDirectory(QString::fromLatin1(foundation::documentDirectory) + QStringLiteral("scores"));
    if (const Status written = deps.files->writeAsBytes(QString::fromLatin1(DEMO_SCORE_FILE), *score); !written.ok()) {
      report(QString::fromStdString(written.reason()));
      return false;
    }
    const std::int64_t now = deps.nowMs;
    // A row already present is left as it is, so a forced run rewrites the files but keeps, for
    // example, a changed title. The piece goes in before the score that refers to it by
    // `piece_id`.
    const char* piece = "INSERT INTO pieces (id, title, composer, created_at, updated_at, is_dirty, version) "
                        "VALUES (?, ?, ?, ?, ?, 0, 0) ON CONFLICT DO NOTHING";
    const char* row = "INSERT INTO scores (id, piece_id, kind, title, file_name, file_path, added_at, created_at, updated_at, "
                      "is_dirty, version) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0) ON CONFLICT DO NOTHING";
    db.runSync(piece, {DEMO_PIECE_GP_ID, "Oh Susanna!", DEMO_SCORE_COMPOSER, now, now});
    db.runSync(row, {DEMO_SCORE_GP_ID, DEMO_PIECE_GP_ID, "guitarpro", "Oh Susanna!", "demo-oh-susanna.gp", DEMO_SCORE_FILE, now, now, now});

    // The Guitar Pro score is already in place at this point, so a failure here returns false with
    // that half kept.
    if (!charts::writeChartFile(*deps.files, QString::fromLatin1(DEMO_CHART_FILE), allMineChart())) {
      report(QStringLiteral("the demo chart could not be written"));
      return false;
    }
    db.runSync(piece, {DEMO_PIECE_CHART_ID, "All Mine", "Traditional changes", now, now});
    db.runSync(row, {DEMO_SCORE_CHART_ID, DEMO_PIECE_CHART_ID, "ireal", "All Mine", "demo-all-mine.ireal.json", DEMO_CHART_FILE, now, now, now});
    return true;
  } catch (const std::exception& e) {
    report(QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace tq::scores
