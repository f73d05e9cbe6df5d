#pragma once
// A Recordings store on a real database, real private files under a temporary folder, key-value
// storage for the take edits, and a separate engine on an offline context whose renders and player
// read those files; shares land in a downloads folder of the fixture, exports in its "exports".
#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/player_wrapper.h"
#include "recording/recordings_store.h"
#include "recording/take_edits.h"
#include "recording_testing/sound_fixture.h"

namespace tq::recording::testing {

struct TakesRig : SoundFixture {
  std::unique_ptr<TakeEditsStore> edits;
  QObject session;
  std::unique_ptr<RecordingsStore> store;
  std::unique_ptr<audio::PlayerWrapper> player;

  TakesRig() : SoundFixture("recordings-store") {
    edits = std::make_unique<TakeEditsStore>(storage.get());
    engine->renders().setDownloadFolder(db.dir / "Downloads");
    RecordingsDeps deps;
    deps.database = db.database.get();
    deps.repository = db.repo.get();
    deps.files = &files;
    deps.session = &session;
    deps.renders = renders.get();
    deps.downloads = &engine->renders();
    deps.edits = edits.get();
    deps.folders = folders.get();
    deps.exportProgress = exportProgress();
    deps.clock = &db.clock;
    player = std::make_unique<audio::PlayerWrapper>(playerWiring([](int, std::function<void()> fn) { fn(); }));
    deps.player = player.get();
    store = std::make_unique<RecordingsStore>(std::move(deps));
  }
  QString take(const QString& name, const QString& file, const std::optional<std::string>& pieceId = std::nullopt,
               bool writeFile = true, double durationSec = 0.1) {
    db.clock.advance(1000);
    if (writeFile) EXPECT_TRUE(files.writeAsBytes(file, sineWav(0.1, 440, 1, 0.4f)).ok());
    db::NewRecording r;
    r.takeName = name;
    r.filePath = file;
    r.durationSec = durationSec;
    r.pieceId = pieceId;
    const QString id = QString::fromStdString(db.repo->logRecording(r));
    store->refresh();
    return id;
  }
  QStringList listed() const {
    QStringList ids;
    for (const QVariant& card : store->cards())
      for (const QVariant& r : card.toMap().value("rows").toList()) ids << r.toMap().value("id").toString();
    return ids;
  }
};

}  // namespace tq::recording::testing
