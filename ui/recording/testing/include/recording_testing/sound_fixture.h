#pragma once
// What the tests of screens that record, play and export share: a real database, real private files
// under a temporary folder, key-value storage, an export folder "exports" in the fixture, and a
// separate engine on an offline context whose player and renders read those files.
#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <filesystem>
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
#include "test_support/qt_app.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::recording::testing {

struct SoundFixture {
  db::testing::TestDatabase db;
  std::filesystem::path root = db.dir / "data";
  webview::PrivateFileSystem fs{root};
  foundation::AppFiles files{&fs};
  std::unique_ptr<webview::KeyValueStore> storage;
  foundation::testing::FixtureHostFiles host{db.dir};
  std::unique_ptr<foundation::AppFolders> folders;
  test_support::FakeClock engineClock;
  std::unique_ptr<audio::TarvelloAudio> engine;
  std::unique_ptr<audio::RenderWrapper> renders;

  explicit SoundFixture(const std::string& name, std::int64_t startMs = 1'700'000'000'000,
                        std::optional<std::string> idPrefix = std::nullopt)
      : db(name, startMs, std::move(idPrefix)) {
    (void)test_support::qtApp();
    std::filesystem::create_directories(root);
    storage = std::move(webview::KeyValueStore::open(db.dir / "kv.json").value());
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
  }
  // The engine's render progress, as the program hands it to a screen: a listener in, its remover out.
  std::function<std::function<void()>(std::function<void(const Json&)>)> exportProgress() {
    return [this](std::function<void(const Json&)> listener) -> std::function<void()> {
      auto subscription = std::make_shared<audio::Subscription>(engine->addListener("onExportProgress", std::move(listener)));
      return [subscription] { subscription->remove(); };
    };
  }
  // Lets the engine deliver what its workers finished until `done` says so (20 s at most).
  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      engine->pump();
      QCoreApplication::processEvents();
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // A player over the engine's transport events; `after` runs its timers.
  audio::PlayerWrapper::Wiring playerWiring(std::function<void(int ms, std::function<void()>)> after) {
    audio::PlayerWrapper::Wiring w;
    w.player = &engine->player();
    w.subscribe = [this](audio::PlayerWrapper::StatusCallback cb) {
      return engine->addListener("onTransport", [cb = std::move(cb)](const Json& p) {
        cb({p.value("positionSec", 0.0), p.value("durationSec", 0.0), p.value("isPlaying", false), p.value("loopEnabled", false)});
      });
    };
    w.resumeOutput = [] { return false; };
    w.after = std::move(after);
    return w;
  }
  // A WAV of a sine at 48 kHz, `channels` wide.
  static QByteArray sineWav(double seconds, double hz = 440, int channels = 2, float level = 0.3f) {
    audio::Channels c(channels, std::vector<float>(static_cast<std::size_t>(seconds * 48000)));
    for (auto& ch : c)
      for (std::size_t i = 0; i < ch.size(); ++i) ch[i] = level * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    const auto bytes = audio::encodeWavBytes(c, 48000);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  }
};

}  // namespace tq::recording::testing
