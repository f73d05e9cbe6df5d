#pragma once
// The guided tour's demo content as one whole: each part's seeding and the removal of all of it
// (`cleanupTourContent`), run at start-up right after the database opens, when a tour starts and
// when it ends. The removal deletes only rows with the demo identifiers and the rows that hang on
// them (the demo song's sessions, sections and note, the demo plan's sessions); the user's own
// takes, scores and backings linked to a demo song or section stay and let go of it. The copied
// files stay in the documents folder for the next seeding to reuse. Main thread.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace tq::db {
class Database;
}
namespace tq::foundation {
class AppFiles;
}
namespace tq::webview {
class KeyValueStore;
}
namespace tq::stemsplit {
class StemLibrary;
}
namespace tq::studio {
class StudioTabs;
}

namespace tq::tour {
struct DemoSeedDeps;
}

namespace tq::tourdemo {

struct TourContentDeps {
  db::Database* database = nullptr;
  const foundation::AppFiles* files = nullptr;
  webview::KeyValueStore* storage = nullptr;
  stemsplit::StemLibrary* library = nullptr;  // the program's one list of split songs
  studio::StudioTabs* tabs = nullptr;         // the studio's open backings
  std::function<std::optional<QByteArray>(const QString& key)> asset;  // embedded files; none: the program's
  std::function<void(const QString& error, const QString& tag)> report;
  std::function<std::int64_t()> now;  // epoch ms; none: the database's clock
};

// Waits until no seeding is in flight, then removes the demo rows (failures reported with the tag
// "demo-cleanup") and the demo's entries in the studio's library: its split song (the list stored
// only when it held it), its open tabs and the last-backing record naming it (failures reported with
// "demo-cleanup-library"). `done` follows, at once when nothing was in flight. Never throws.
void cleanupTourContent(const TourContentDeps& deps, std::function<void()> done = {});

// What the tour's runner and screens call, over one set of dependencies. Every call reports its own
// failure under its tag and returns normally.
class TourContent {
 public:
  explicit TourContent(TourContentDeps deps);
  // The backing "Pocket Groove" with its four stems (tag "demo-seed-pocket"); true when it is live.
  bool seedPocketGroove(bool force = false);
  // "Oh Susanna!" and the chart "All Mine" with their songs (tag "demo-seed-scores"); true when seeded.
  bool seedScores(bool force = false);
  // The demo song with its sections, sessions and note (tag "demo-seed-blackbird").
  void seedBlackbird();
  // The demo plan, empty and first (tag "demo-seed-plan").
  void seedTourPlan();
  void cleanupTourContent(std::function<void()> done = {});
  const TourContentDeps& deps() const { return deps_; }

 private:
  std::int64_t nowMs() const;
  tour::DemoSeedDeps seedDeps() const;
  TourContentDeps deps_;
};

}  // namespace tq::tourdemo
