/*
 * Sets up what the page's QML root binds to and keeps the user's data written. For each root,
 * `rootProperties` builds a `RootStore`, hydrates it, passes its pointers to an `Interface` and
 * mounts that last. Hydration opens the practice data and starts audio before it returns; only the
 * product name arrives later, and its reply turns `ready` on. The practice database and the shared
 * local storage both report trouble through `dataWarningChanged`, and both are flushed when a
 * window hides or minimizes, when the program quits and when the store is destroyed.
 */
#include "ui_app/page.h"

#include "firstrun/firstrun_types.h"
#include "tour/anchors.h"
#include "tour/host.h"
#include "ui_app/interface.h"

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QWindow>

#include "appframework/host_channel.h"
#include "assets/app_assets.h"
#include "base/clock.h"
#include "base/disk_full.h"
#include "charts/chart_storage.h"
#include "db/app_database.h"
#include "db/file_sweep.h"
#include "foundation/app_files.h"
#include "foundation/app_url_access.h"
#include "foundation/layout_snapshot.h"
#include "foundation/timers.h"
#include "foundation/window_dimensions.h"
#include "kit/kit.h"
#include "home/home_console.h"
#include "metronome/console_views.h"
#include "piano/piano_layer.h"
#include "chartview/chart_view_store.h"
#include "scoretakes/wave_lane_item.h"
#include "scores/score_views.h"
#include "appframework/window.h"
#include <QQuickView>
#include "db/repository.h"
#include "studio/backing_import.h"
#include "journal/plan_views.h"
#include "journal/reminders.h"
#include "settings/settings_store.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_reminders.h"
#include "teaching/teaching_switch.h"
#include "audio/engine.h"
#include "audio/live_tuner.h"
#include "tuner/displays.h"
#include "video/video_view.h"
#include "waves/waves.h"
#include "webview/media_capture.h"
#include "webview/private_files.h"
#include "webview/key_value_store.h"

namespace tq::ui_app {
namespace {

// The layout snapshot of `view`, fed by its size; lives as long as `owner`.
class WindowLayout final : public QObject {
 public:
  WindowLayout(QQuickView& view, QObject* owner)
      : QObject(owner), dimensions_({double(view.width()), double(view.height())}) {
    store_ = new foundation::LayoutStore(dimensions_, processClock(), foundation::makeQtTimer(), this);
    // Both signals share this handler, which reads width and height afresh, so it does not matter
    // which side changed.
    auto resized = [this, &view] { dimensions_.setSize({double(view.width()), double(view.height())}); };
    connect(&view, &QWindow::widthChanged, this, resized);
    connect(&view, &QWindow::heightChanged, this, resized);
  }
  foundation::LayoutStore* store() const { return store_; }

 private:
  foundation::WindowDimensions dimensions_;
  foundation::LayoutStore* store_ = nullptr;
};

// The caller gets the inner store, not the `WindowLayout`; `owner` holds the `WindowLayout`, which
// in turn is the store's parent, so the caller must delete neither.
QObject* makeLayout(QQuickView& view, QObject* owner) { return (new WindowLayout(view, owner))->store(); }

class AppPage final : public appframework::PageSource {
 public:
  explicit AppPage(appframework::SecuritySettings security) : security_(std::move(security)) {}

  void installAssetScheme(QQmlEngine& engine) override {
    assetserver::ServeOptions options;
    // Copied rather than moved out of `security_`, so the page keeps its policy for a further
    // engine.
    options.contentSecurityPolicy = security_.contentSecurityPolicy;
    options.directivesServedAsWritten = security_.directivesServedAsWritten;
    // The app's own files ("opfs://" paths and object URLs) load like assets.
    assetserver::SchemeDelegate files{{QStringLiteral("opfs"), QStringLiteral("blob")}, [](QObject* parent) {
                                   return new foundation::AppUrlAccessManager(foundation::appFiles(), parent);
                                 }};
    assets::installAppScheme(engine, std::move(options), std::move(files));
    registerPageTypes();
    // The entry document on the app origin imports the compiled root from Qt's resources.
    engine.addImportPath(QStringLiteral("qrc:/tq"));
  }
  // The configured start page ("index.html") is the entry document of the asset table.
  QUrl resolve(const std::string& pagePath) const override { return assetserver::pageUrl(pagePath); }
  QVariantMap rootProperties(appframework::HostChannel& channel, QObject* owner) override {
    // The microphone is granted per page origin; every page of the app shares one.
    audio::setLiveTunerOrigin(webview::originOf(resolve("index.html")));
    auto* store = new RootStore(channel, owner);
    // Must run before the `Interface` is built: the getters below return null until the practice
    // data is open. After a boot error they stay null, and the `Interface` is still built with
    // those nulls.
    store->hydrate();
    auto* interface = new Interface({&channel, store->practiceDatabase(), store->settings(), store->teachingStore(),
                                     store->teachingData(), store->teachingReminders(), store->repository()},
                                    owner);
    QVariantMap props{{QStringLiteral("store"), QVariant::fromValue(static_cast<QObject*>(store))},
                      {QStringLiteral("app"), QVariant::fromValue(static_cast<QObject*>(interface))}};
    QWindow* shown = nullptr;
    // When the owner is not a `Window`, or has no view, the `layout` property is left out and
    // `mount` receives null.
    if (auto* window = qobject_cast<appframework::Window*>(owner); window && window->view()) {
      QObject* layout = makeLayout(*window->view(), owner);
      interface->setLayoutStore(qobject_cast<foundation::LayoutStore*>(layout));
      props.insert(QStringLiteral("layout"), QVariant::fromValue(layout));
      shown = window->view();
    }
    // Comes after `setLayoutStore`, so the layout is already in place when the interface mounts.
    interface->mount(shown);
    return props;
  }

 private:
  appframework::SecuritySettings security_;
};

}  // namespace

RootStore::RootStore(appframework::HostChannel& channel, QObject* parent) : QObject(parent), channel_(channel) {}

RootStore::~RootStore() {
  // Unhooked before the last flush, so that write no longer reports to a store being destroyed.
  // The members still exist while this body runs, which is why the database can be flushed here.
  webview::localStorage().setHealthListener({});
  if (database_) database_->database().flushSave();
  (void)webview::localStorage().flush();
}

db::Database* RootStore::practiceDatabase() const {
  // `database_` alone is not enough: it stays set when `preloadWebDb` fails, so the open state is
  // checked too.
  return database_ && database_->database().isOpen() ? &database_->database() : nullptr;
}

// Worked out anew at each read, so emitting `dataWarningChanged` is enough to refresh it. The
// database's warning wins over the storage's, and a full disk over other write errors. With 3
// failed writes and the error "denied", not a disk-full text, it reads "Your settings could not be
// saved (3 attempts failed): denied".
QString RootStore::dataWarning() const {
  const QString database = database_ ? database_->database().warning() : QString();
  if (!database.isEmpty()) return database;
  const webview::StorageHealth storage = webview::localStorage().health();
  if (storage.failedWrites > 0 && isDiskFull(storage.lastError.value_or("")))
    return QStringLiteral("Your settings could not be saved because %1. Free some space: they are saved as soon as "
                          "there is room.")
        .arg(QString::fromLatin1(DISK_FULL_TEXT));
  if (storage.failedWrites > 0)
    return QStringLiteral("Your settings could not be saved (%1 attempts failed): %2")
        .arg(storage.failedWrites)
        .arg(QString::fromStdString(storage.lastError.value_or("")));
  return {};
}

void RootStore::watchSettingsStorage() {
  webview::KeyValueStore& storage = webview::localStorage();
  QPointer<RootStore> self(this);
  storage.setHealthListener([self] {
    // Queued onto the application object, so the signal goes out from the main event loop and not
    // from inside the storage's own call. `self` is tested there because the store may have gone
    // while the call was waiting.
    QMetaObject::invokeMethod(qApp, [self] {
      if (self) Q_EMIT self->dataWarningChanged();
    }, Qt::QueuedConnection);
  });
  // Written at once when the window hides and before the program quits (a termination signal
  // ends the event loop the same way).
  connect(qApp, &QCoreApplication::aboutToQuit, this, [] { (void)webview::localStorage().flush(); });
  // Connects the top-level windows that exist at this moment.
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    connect(window, &QWindow::visibilityChanged, this, [](QWindow::Visibility v) {
      if (v == QWindow::Hidden || v == QWindow::Minimized) (void)webview::localStorage().flush();
    });
  }
}

void RootStore::openPracticeData() {
  // First, so that settings are still watched and flushed when the database fails to open and this
  // method returns early.
  watchSettingsStorage();
  auto created = db::AppDatabase::create();
  if (!created) {
    // `bootError` is a CONSTANT property with no change signal, so it has to be set before QML
    // reads it; `hydrate` calls this before the root properties are handed over.
    bootError_ = QString::fromStdString(created.reason());
    return;
  }
  database_ = std::move(*created);
  db::Database& db = database_->database();
  if (auto loaded = db.preloadWebDb(); !loaded) {
    bootError_ = QString::fromStdString(loaded.reason());
    return;
  }
  connect(&db, &db::Database::healthChanged, this, &RootStore::dataWarningChanged);
  // The image is saved at once when the window hides and before the program quits.
  connect(qApp, &QCoreApplication::aboutToQuit, &db, &db::Database::flushSave);
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    // `db` is the connection's context object, so the connection ends with the database and the
    // captured reference is not used after it.
    connect(window, &QWindow::visibilityChanged, &db, [&db](QWindow::Visibility v) {
      if (v == QWindow::Hidden || v == QWindow::Minimized) db.flushSave();
    });
  }
  repository_ = std::make_unique<db::Repository>(db);
  // Done while hydrating, before the `Interface` exists, so no import begun from there can be
  // under way.
  sweepUnnamedFiles(db);
  settings_ = new settings::SettingsStore(
      {repository_.get(), &webview::localStorage(),
       [] {
         // Looked up at each call instead of captured, since there may be no reminders object at
         // that time.
         if (auto* reminders = journal::practiceReminders()) reminders->rescheduleReminders();
       },
       {}},
      this);
  piano::PianoLayer::instance().setSettings(settings_);
  // The reminders take a reference to this object, so it is made before them.
  teachingData_ = std::make_unique<teaching::TeachingData>(*repository_);
  teachingStore_ = std::make_unique<teaching::TeachingStore>(webview::localStorage());
  teachingReminders_ = std::make_unique<teaching::TeachingReminders>(*teachingData_, teaching::unavailableNotifications());
}

// Files an import killed before their rows were saved are named by nothing and reachable by no one.
void RootStore::sweepUnnamedFiles(db::Database& db) {
  webview::PrivateFileSystem* files = webview::privateFiles();
  if (!files) return;
  webview::KeyValueStore& storage = webview::localStorage();
  db::SweepTexts texts;
  for (const QString& key : storage.keys())
    if (auto value = storage.get(key)) texts.keyValues << *value;
  // The stored file too: a store that could not load it holds none of what it names.
  QFile stored(QString::fromStdString((files->root() / "storage" / "app.json").string()));
  if (stored.exists()) {
    // Gives up the whole sweep if the stored file exists but cannot be read: names found only
    // there would be missed, and files still in use could be removed.
    if (!stored.open(QIODevice::ReadOnly)) return;
    texts.keyValues << QString::fromUtf8(stored.readAll());
  }
  // Only these two folders are swept, each with its own constant of file names; another folder of
  // imported files would need an entry here.
  const std::vector<db::SweptFolder> folders{
      {{QStringLiteral("Documents"), QStringLiteral("backings")}, QString::fromLatin1(studio::kBackingCopyNames)},
      {{QStringLiteral("Documents"), QStringLiteral("scores")}, QString::fromLatin1(charts::kChartFileNames)}};
  const QStringList removed = db::sweepUnnamedFiles(db, *files, texts, folders);
  if (!removed.isEmpty())
    qInfo("[tq] removed %lld files no row names: %s", static_cast<long long>(removed.size()),
          qPrintable(removed.join(QStringLiteral(", "))));
}

void RootStore::startAudio() {
  auto& engine = audio::TarvelloAudio::instance();
  // Neither callback captures this store, so the engine may call them whatever happens to it. Both
  // are set before the engine starts.
  engine.setOpfsResolver([](const std::vector<std::string>& parts) -> Result<std::filesystem::path> {
    webview::PrivateFileSystem* files = webview::privateFiles();
    if (!files) return fail("OPFS unavailable");
    // The path arrives in parts: {"Documents", "scores", "a.pdf"} becomes three segments, which
    // `hostPath` turns into a path on disk.
    QStringList segments;
    for (const auto& part : parts) segments << QString::fromStdString(part);
    return files->hostPath(segments);
  });
  engine.setStorageReader([](const std::string& key) -> std::optional<std::string> {
    auto value = webview::localStorage().get(QString::fromStdString(key));
    // A missing key stays distinct from a key that holds an empty text.
    if (!value) return std::nullopt;
    return value->toStdString();
  });
  // Plays through the default output, or a silent clock when the machine has no sound card.
  audio::startAudioEngine();
}

void RootStore::hydrate() {
  openPracticeData();
  // Runs even after a boot error, so audio does not depend on the practice data.
  startAudio();
  // A callback, not a coroutine: a reply that never comes (the window closed first) leaves nothing
  // suspended behind it.
  QPointer<RootStore> self(this);
  channel_.invoke("plugin:app|name", Json::object(), {}, [self](appframework::Reply reply) {
    if (!self) return;  // the page went away meanwhile
    // A failed reply, a reply that is not a string and an empty name all fall back to the fixed
    // name, and `ready_` turns true in each case. So `ready` means the host has answered, not that
    // the database opened. Both fields are set before either signal, so a handler of the first
    // already sees the final state.
    const bool named = reply.ok() && reply.jsonValue().is_string();
    const QString name = named ? QString::fromStdString(reply.jsonValue().get<std::string>()) : QString();
    self->productName_ = name.isEmpty() ? QStringLiteral("Tarvello") : name;
    self->ready_ = true;
    Q_EMIT self->productNameChanged();
    Q_EMIT self->readyChanged();
  });
}

// A module whose QML types the page uses needs its registration here, since `installAssetScheme`
// calls this before the entry document loads.
void registerPageTypes() {
  tour::registerTourTypes();
  tour::registerTourHostTypes();
  firstrun::registerFirstrunTypes();
  kit::registerKitTypes();
  tuner::registerTunerTypes();
  piano::registerPianoTypes();
  chartview::registerChartViewTypes();
  scoretakes::registerScoreTakesTypes();
  // The navigator mounts the plan recap on every page.
  journal::registerPlanTypes();
  scores::registerScoresTypes();
  metronome::registerMetronomeTypes();
  home::registerHomeTypes();
  waves::registerWavesTypes();
  video::registerVideoTypes();
}

std::shared_ptr<appframework::PageSource> makeAppPage(appframework::SecuritySettings security) {
  return std::make_shared<AppPage>(std::move(security));
}

}  // namespace tq::ui_app
