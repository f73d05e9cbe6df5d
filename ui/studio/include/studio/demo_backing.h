#pragma once
// The tour's demo backing "Pocket Groove": the embedded MP3 copied to
// "Documents/backings/demo-pocket-groove.mp3" with its backing row, its four stems copied to
// "Documents/stems/<demo stem song>/<stem>.mp3", and its entry in the list of split songs. Rows carry
// the fixed demo identifiers; files already there and not empty are reused. Main thread (blocking file
// and database calls, held as in flight for the tour's clean-up until they settle).

#include <QString>
#include <QStringList>

#include "tour/demo_seeding.h"

namespace tq::stemsplit {
class StemLibrary;
}

namespace tq::studio {

inline constexpr const char* DEMO_BACKING_FILE_NAME = "demo-pocket-groove.mp3";
inline constexpr const char* DEMO_BACKING_ASSET = "/assets/demo/pocket-groove.mp3";
// drums, bass, other, vocals: the order of the demo's stems everywhere.
const QStringList& demoStemNames();
// "/assets/demo/pocket-groove-<stem>.mp3"
QString demoStemAsset(const QString& stem);

struct DemoBackingDeps : tour::DemoSeedDeps {
  stemsplit::StemLibrary* library = nullptr;
};

// Inserts the backing the first time (never seeded, no row), or with `force` when its row is absent
// or soft-deleted (which it revives); then, for the live row, copies again whatever file is missing or
// empty and lists the stems once. Marks the backing as seeded. An error is reported (tag
// "demo-seed-pocket") and ends the seeding where it stands; the next forced one completes it. True
// when the demo backing is live at the end.
bool seedPocketGroove(const DemoBackingDeps& deps, bool force);

}  // namespace tq::studio
