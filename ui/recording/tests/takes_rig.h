#pragma once
// A Recordings store on a real database, real private files under a temporary folder, key-value
// storage for the take edits, and a separate engine on an offline context whose renders and player
// read those files; shares land in a downloads folder of the fixture, exports in its "exports".
#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/engine.h"
#include "audio/export_job.h"
#include "audio/player_wrapper.h"
#include "audio/render_wrapper.h"
#include "db_testing/test_database.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "foundation_testing/fixture_host_files.h"
#include "recording/recordings_store.h"
#include "recording/take_edits.h"
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::recording::testing {

using foundation::testing::FixtureHostFiles;

struct TakesRig {
  db::testing::TestDatabase db{"recordings-store"};
  std::filesystem::path root = db.dir / "data";
  webview::PrivateFileSystem fs{root};
  foundation::AppFiles files{&fs};
  std::unique_ptr<webview::KeyValueStore> storage;
  std::unique_ptr<TakeEditsStore> edits;
  FixtureHostFiles host{db.dir};
  std::unique_ptr<foundation::AppFolders> folders;
  test_support::FakeClock engineClock;
  std::unique_ptr<audio::TarvelloAudio> engine;
  std::unique_ptr<audio::RenderWrapper> renders;
  QObject session;
  std::unique_ptr<RecordingsStore> store;
  std::unique_ptr<audio::PlayerWrapper> player;

  TakesRig() {
    (void)test_support::qtApp();
    std::filesystem::create_directories(root);
    storage = std::move(webview::KeyValueStore::open(db.dir / "kv.json").value());
    edits = std::make_unique<TakeEditsStore>(storage.get());
    folders = std::make_unique<foundation::AppFolders>(&host, *storage, files);
    folders->setExportFolder(QString::fromStdString((db.dir / "exports").string()));
    engine = std::make_unique<audio::TarvelloAudio>(
        [] { return std::static_pointer_cast<audiograph::Context>(audiograph::OfflineContext::create(2, 128, 48000)); },
        engineClock);
    const auto base = root;
    engine->setOpfsResolver([base](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
      std::filesystem::path p = base;
      for (const auto& part : parts) p /= part;
      return p;
    });
    renders = std::make_unique<audio::RenderWrapper>(engine->renders(), [this](const std::string& p) {
      return engine->loader().loadAndDecode(p, 48000);
    });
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
    deps.exportProgress = [this](std::function<void(const Json&)> listener) -> std::function<void()> {
      auto subscription = std::make_shared<audio::Subscription>(engine->addListener("onExportProgress", std::move(listener)));
      return [subscription] { subscription->remove(); };
    };
    deps.clock = &db.clock;
    audio::PlayerWrapper::Wiring w;
    w.player = &engine->player();
    w.subscribe = [this](audio::PlayerWrapper::StatusCallback cb) {
      return engine->addListener("onTransport", [cb = std::move(cb)](const Json& p) {
        cb({p.value("positionSec", 0.0), p.value("durationSec", 0.0), p.value("isPlaying", false), p.value("loopEnabled", false)});
      });
    };
    w.resumeOutput = [] { return false; };
    w.after = [](int, std::function<void()> fn) { fn(); };
    player = std::make_unique<audio::PlayerWrapper>(std::move(w));
    deps.player = player.get();
    store = std::make_unique<RecordingsStore>(std::move(deps));
  }
  QString take(const QString& name, const QString& file, const std::optional<std::string>& pieceId = std::nullopt,
               bool writeFile = true) {
    db.clock.advance(1000);
    if (writeFile) {
      audio::Channels c(1, std::vector<float>(4800));
      for (std::size_t i = 0; i < c[0].size(); ++i) c[0][i] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
      const auto bytes = audio::encodeWavBytes(c, 48000);
      EXPECT_TRUE(files.writeAsBytes(file, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))).ok());
    }
    db::NewRecording r;
    r.takeName = name;
    r.filePath = file;
    r.durationSec = 0.1;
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
  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      engine->pump();
      QCoreApplication::processEvents();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};


}  // namespace tq::recording::testing
