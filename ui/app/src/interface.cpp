/*
 * Builds the application's long-lived stores and services, connects them through callbacks and
 * signals, and exposes them to the user interface as QObject pointers. Construction runs in
 * dependency order: the make helpers copy pointers that earlier lines created, while lambdas that
 * capture the interface look other members up when called. Mounting then attaches a window, runs
 * an ordered list of boot steps and, if they succeed, starts reminders, launch prompts and file
 * opening. Incoming files, commands and key strokes are routed from here to the navigator, the
 * metronome, the studio, the scores or the playlists. Several objects are also published through
 * process-wide setters, which the destructor withdraws before the objects go.
 */
#include "ui_app/interface.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include <QTimer>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>

#include "appframework/host_channel.h"
#include "assets/app_assets.h"
#include "band/patterns.h"
#include "bandplay/band_link.h"
#include "bandplay/mixer_store.h"
#include "base/clock.h"
#include "audio/player_wrapper.h"
#include "audio/render_wrapper.h"
#include "base/js_json.h"
#include "db/database.h"
#include "db/sync.h"
#include "db/view_model.h"
#include "devices/device_engine.h"
#include "devices/device_store.h"
#include "devices/qml_types.h"
#include "foundation/app_files.h"
#include "foundation/app_folders.h"
#include "chartview/chart_export.h"
#include "foundation/links.h"
#include "foundation/date_formats.h"
#include "foundation/shell_files.h"
#include "settingsscreen/audio_section.h"
#include "settingsscreen/settings_screen.h"
#include "waves/level_meter.h"
#include "waves/peaks_source.h"
#include "waves/waves.h"
#include "tuner/tuner_store.h"
#include "foundation/action_id.h"
#include "foundation/strings.h"
#include "devices/mic_alert.h"
#include "foundation/timers.h"
#include "journal/activity.h"
#include "journal/journal_actions.h"
#include "journal/journal_views.h"
#include "journal/metronome_runs.h"
#include "journal/notification_client.h"
#include "journal/plan_file.h"
#include "journal/launch_prompts.h"
#include "journal/plan_run.h"
#include "journal/plan_views.h"
#include "tourdemo/tour_content.h"
#include "journal/practice_session.h"
#include "journal/reminders.h"
#include "kit/kit.h"
#include "kit/overlays.h"
#include "kit/theme_store.h"
#include "home/section_chips.h"
#include "home/take_flow.h"
#include "metronome/click_preview.h"
#include "metronome/commands.h"
#include "metronome/groove_editor.h"
#include "metronome/practice_timer.h"
#include "metronome/record_json.h"
#include "metronome/transport.h"
#include "recording/recordings_store.h"
#include "recording/recovery.h"
#include "recording/saved_take.h"
#include "recording/stoppers.h"
#include "recording/take_edits.h"
#include "recording/take_host.h"
#include "recording/take_recorder.h"
#include "recording/wrappers.h"
#include "settings/settings_store.h"
#include "stemsplit/host.h"
#include "stemsplit/models.h"
#include "stemsplit/stems_client.h"
#include <qcoro/qcorotask.h>
#include "recording/start_failure.h"
#include "scores/score_import.h"
#include "scores/score_library.h"
#include "playlists/playlist_column.h"
#include "foundation/platform_flags.h"
#include "webview/object_urls.h"
#include "webview/private_files.h"
#include "playlists/playlist_repository.h"
#include "playlists/playlist_store.h"
#include "scoretakes/score_recording.h"
#include "scores/score_views.h"
#include "scoreprint/export_stores.h"
#include "studio/backing_videos.h"
#include "studio/studio_controller.h"
#include "studio/studio_intent.h"
#include "studio/studio_panels.h"
#include "studio/studio_tabs.h"
#include "audio/engine.h"
#include "firstrun/splash_run.h"
#include "tour/host.h"
#include "audio/live_tuner.h"
#include "video/video_backing.h"
#include "webview/private_files.h"
#include "audio/render_wrapper.h"
#include "teaching/hooks.h"
#include "teaching/small_teacher.h"
#include "teaching/teaching_actions.h"
#include "teaching/teaching_data.h"
#include "teaching/teaching_reminders.h"
#include "teaching/teaching_switch.h"
#include "telemetry/analytics.h"
#include "telemetry/build_info.h"
#include "telemetry/crash_reports.h"
#include "tour/anchors.h"
#include "tour/tour_store.h"
#include "tour/timing.h"
#include "ui_app/boot.h"
#include "ui_app/desktop_keys.h"
#include "ui_app/desktop_layout.h"
#include "ui_app/external_files.h"
#include "ui_app/master_volume.h"
#include "ui_app/metronome_pane.h"
#include "ui_app/navigator.h"
#include "tuner/tuner_service.h"
#include "ui_app/notices.h"
#include "ui_app/window_keys.h"
#include "ui_app/shortcuts.h"
#include "webview/key_value_store.h"

namespace tq::ui_app {
namespace {

// Five minutes: 300000 / 1000 / 60 = 5. pageVisibilityChanged compares with a strict greater-than,
// so a gap of exactly 300000 ms does not count as a new opening and 300001 ms does.
constexpr std::int64_t kReopenedAfterMs = 300000;

// The tuner is already off in its store when this shows.
void alertTunerError(const std::string& reason) {
  // Just the exact word "permission" selects the permission text. Any other reason, an empty one
  // included, ends in the text about a missing input.
  const QString text = reason == "permission"
                           ? QStringLiteral("Allow microphone access in this site\u2019s permissions and in your system privacy "
                                            "settings, then try again.")
                           : QStringLiteral("No audio input available. Connect a microphone or an interface, then pick it "
                                            "in Settings \u2192 Audio.");
  Alerts::instance().alert({QStringLiteral("Tarvello"), text, {AlertButton{}}});
}

// Adapter that lets the analytics, which work in std::string, keep their values in the same local
// storage as the rest of the program, which works in QString.
class LocalTextStorage final : public telemetry::TextStorage {
 public:
  Result<std::optional<std::string>> get(const std::string& key) override {
    auto v = webview::localStorage().get(QString::fromStdString(key));
    // A key that is not there gives a result holding an empty optional, so the caller can tell
    // "nothing stored yet" from an empty stored text.
    return v ? std::optional<std::string>(v->toStdString()) : std::nullopt;
  }
  Status set(const std::string& key, const std::string& value) override {
    // The status of the write goes back to the caller instead of being dropped here.
    return webview::localStorage().set(QString::fromStdString(key), QString::fromStdString(value));
  }
};

// Function-local static: made on the first call and kept until the program ends. The analytics
// hold its raw address, so it has to outlive the interface that hands it over.
LocalTextStorage& textStorage() {
  static LocalTextStorage storage;
  return storage;
}

// A plain function with a matching signature, so that it can be passed as a callback to the
// navigator and the action bridge as well as called directly by the boot code.
void trace(const std::string& line) { audio::traceLog(line); }

// A default-made Status stands for success; the boot steps hand it to finish when they have
// nothing to report.
Status done() { return {}; }

// A step whose subsystem does not exist yet: it does nothing and succeeds.
BootStep notYet(const char* name, StepKind kind) {
  // finish is called straight away inside the step, so a boot sequence waiting for it is not held
  // up.
  return {name, kind, [](auto finish) { finish(done()); }, {}};
}

// The settings' active song, as the journal reads it.
std::function<std::optional<std::string>()> activePieceOf(settings::SettingsStore* settings) {
  // Captures the raw store pointer, so the reader must not outlive the settings, and callers test
  // the pointer for null before asking for one. The state is read on each call, not when the
  // reader is made, so a later change of song is seen without making a new reader.
  return [settings]() -> std::optional<std::string> {
    const auto& id = settings->state().activePieceId;
    return id ? std::optional<std::string>(id->toStdString()) : std::nullopt;
  };
}

}  // namespace

// The navigator takes references to the layout and the orientation, so both must be initialised
// before it; C++ follows the order of declaration in the class for this, not the order written
// here. Objects given this as their parent are deleted by the QObject base destructor, which runs
// after the unique_ptr members are gone. Keep that difference in mind when one kind of object
// holds a pointer to the other.
Interface::Interface(InterfaceDeps deps, QObject* parent)
    : QObject(parent),
      deps_(deps),
      root_(new AppRoot(this)),
      layout_(new DesktopLayout(webview::localStorage(), this)),
      orientation_(std::make_unique<RouteOrientation>([](Orientation) {}, foundation::makeQtTimer())),
      navigator_(new Navigator(*layout_, tour::TourStore::instance(), *orientation_, trace, this)),
      volume_(new MasterVolumeStore(
          webview::localStorage(), [](double level) { audio::TarvelloAudio::instance().setMasterVolume(level); },
          foundation::makeQtTimer(), this)),
      theme_(new kit::ThemeStore(webview::localStorage(), this)),
      actions_(new foundation::ActionIds(this)) {
  // Load-time steps: the string tables, the bridge (off), crash reporting once more.
  foundation::setupI18n();
  band::setArrangerAssetReader(assets::appAssetByteArray);  // the band's pattern and cell sets
  foundation::ActionBridge::instance().install(trace);
  telemetry::crashReports().initSentry();
  tour::registerTourTypes();
  kit::registerKitTypes();
  teaching::registerTeachingTypes();
  journal::registerJournalTypes();
  journal::registerPlanTypes();
  // Publishes the database through a process-wide pointer for screens that get no dependencies of
  // their own. The destructor takes it back if it is still the same one.
  db::installScreenDatabase(deps_.database);
  kit::KitControls::setTheme(theme_);

  telemetry::AnalyticsSetup setup;
  setup.appVersion = telemetry::shippedVersionRecord().version;
  setup.buildNumber = telemetry::shippedVersionRecord().build;
  setup.storage = &textStorage();
  // A callback rather than a value, so the analytics see the tour's phase at the moment they ask,
  // not the phase at construction.
  setup.tourRunning = [] { return tour::TourStore::instance().state().phase == tour::Phase::running; };
  analytics_ = std::make_unique<telemetry::Analytics>(std::move(setup));
  // Gives out a raw pointer while ownership stays with analytics_. The destructor clears it before
  // the member is destroyed.
  telemetry::setProcessAnalytics(analytics_.get());

  // Without a host channel notificationHost_ stays null. The client is then made with a null host,
  // and afterBoot does not create the handler for files opened from outside.
  if (deps_.channel) notificationHost_ = journal::channelNotificationHost(*deps_.channel);
  notifications_ = std::make_unique<journal::NotificationClient>(journal::NotificationClientDeps{notificationHost_.get()});
  reminders_ = std::make_unique<journal::PracticeReminders>(journal::PracticeRemindersDeps{
      notifications_.get(), deps_.repository, {}, [] { return tour::TourStore::instance().tourOwnsPresentation(); },
      [this] {
        // An opened reminder may arrive before the navigator can navigate, so the jump to Home
        // waits for it. The tour is asked about inside the callback, not before the wait, because
        // a tour can begin in between and would lose its screen.
        whenNavigatorReady(*navigator_, 50, 8000, [](Navigator& navigator) {
          if (!tour::TourStore::instance().tourOwnsPresentation()) navigator.navigate(QStringLiteral("Home"));
        });
      }});
  journal::setPracticeReminders(reminders_.get());
  recap_ = new journal::SessionRecapStore({deps_.database, &webview::localStorage(), nullptr, {}}, this);
  // Published for code outside this object. The recap store is also passed directly to the
  // practice session, the plan run and the activity tracker, so they share one pending recap.
  journal::setSessionRecap(recap_);
  // Both the session store and the metronome run log write to the repository, so neither is made
  // without one. session_ then stays null, which is why the lambdas below test it before use.
  if (deps_.repository) {
    journal::PracticeSessionDeps session;
    session.repository = deps_.repository;
    session.storage = &webview::localStorage();
    session.recap = recap_;
    session.noteSessionForActivation = [this] { noteSessionCompleted(); };
    if (auto* settings = deps_.settings) {
      // The song id crosses from std::string to QString here. An empty optional is passed on as
      // empty, so ending a choice of song also reaches the settings.
      session.setActivePiece = [settings](const std::optional<std::string>& id) {
        (void)settings->setActivePiece(id ? std::optional<QString>(QString::fromStdString(*id)) : std::nullopt);
      };
      session.activePieceId = activePieceOf(settings);
    }
    session_ = new journal::PracticeSessionStore(std::move(session), this);
    // Receives the session store made just above, so the order of these two matters. Finished
    // metronome runs and finished practice sessions share noteSessionCompleted, so both count
    // towards activation and the feedback nudge.
    metronomeRuns_ = std::make_unique<journal::MetronomeRunLog>(journal::MetronomeRunDeps{
        deps_.repository, session_, nullptr, {}, [this] { noteSessionCompleted(); }});
    journal::setMetronomeRunLog(metronomeRuns_.get());
  }
  journal_ = new journal::JournalActions(deps_.repository, deps_.settings, this);
  tuner_ = new tuner::TunerService(deps_.settings, [](const std::string& reason) { alertTunerError(reason); }, this);
  devices::registerDevicesTypes();
  bandplay::registerBandPlayTypes();
  (void)bandplay::MixerStore::instance();  // the band's mixer is restored at start, its old key dropped
  waves::registerWavesTypes();
  // Hands over the subscribe function itself, so the level meter can start and stop listening
  // without knowing the device engine.
  waves::setInputLevelSource(devices::engineDevices().subscribeInputLevel);
  // Peaks that could not be built are passed on as an empty optional instead of an empty JSON
  // value, so the waveform code can tell failure from a silent file.
  waves::setPeaksBuilder([](const std::string& uri) -> std::optional<Json> {
    auto peaks = audio::RenderWrapper::instance().buildWaveformPeaks(uri);
    return peaks ? std::optional<Json>(peaks->toJson()) : std::nullopt;
  });
  devices_ = new devices::AudioDevicesStore(devices::engineDevices(), &webview::localStorage(), this);
  takes_ = new recording::TakeHost(deps_.repository, foundation::appFiles(), this);
  // When the recorder moves a take, the take host is told, so what it keeps about that take
  // follows the new place.
  connect(&recording::takeRecorder(), &recording::TakeRecorder::takeMoved, takes_, &recording::TakeHost::moveTake);

  metronome::TransportDeps transport;
  transport.engine = &metronome::audioEngine();
  transport.storage = &webview::localStorage();
  transport.noteFirstArtifact = [this](const std::string& kind) { analytics_->noteFirstArtifact(kind); };
  // Forwards just the running state and the tempo to the journal, so practice tracking follows the
  // metronome without depending on the transport's whole snapshot.
  transport.changed = [](const metronome::TransportSnapshot& s) { journal::noteMetronome({s.running, s.bpm}); };
  transport_ = new metronome::TransportStore(std::move(transport), this);
  // Holds a reference to the transport store, which must therefore be made first. spaceKey and
  // performCommand drive the metronome through this object.
  metronomeCommands_ = std::make_unique<metronome::MetronomeCommands>(*transport_);
  journal::PageHooks pageHooks;
  // The tempo is applied even when there is no session store: practising a piece without a
  // database still sets the metronome, it just leaves no session behind.
  pageHooks.startPractice = [this](const QString& pieceId, const QString& title, int bpm) {
    if (session_) session_->start(pieceId.toStdString(), title.toStdString());
    transport_->setMetronome(Json{{"bpm", static_cast<double>(bpm)}});
  };
  // Reads the metronome when the hook is called, so a journal page gets the settings in force at
  // that moment.
  pageHooks.metronomeRecord = [this]() -> std::optional<Json> { return metronome::recordJson(transport_->metronome()); };
  pageHooks.track = [this](const QString& event) { analytics_->track(event.toStdString()); };
  pageHooks.reportError = [](const QString& error, const QString& tag) { reportError(error, tag); };
  journal_->setPageHooks(std::move(pageHooks));
  practiceTimer_ = new metronome::PracticeTimer({transport_}, this);
  sectionChips_ = new home::SectionChips(deps_.database, deps_.settings, transport_, this);
  // Must come after the recap store, the session store and the notification client, because their
  // pointers are copied into the plan's dependencies during this call. The transport is reached
  // through this later on.
  makePlanRun();
  home::HomeTakeDeps homeTakes;
  homeTakes.recorder = &recording::takeRecorder();
  homeTakes.takes = takes_;
  homeTakes.transport = transport_;
  homeTakes.repository = deps_.repository;
  // A stop can bring two alerts (the file not written and the input lost): both are seen.
  takeAlerts_ = std::make_unique<AlertSequence>(Alerts::instance());
  // Goes through the sequence and not straight to the alerts, so two messages from one stop are
  // shown one after the other.
  homeTakes.alert = [this](const QString& title, const QString& message) { takeAlerts_->alert(title, message); };
  homeTakes.recorded = [this](double durationSec) {
    // The length is rounded to whole seconds, halves away from zero: 12.4 is sent as 12 and 12.5
    // as 13.
    analytics_->track("take_recorded", {{"duration_sec", std::lround(durationSec)}});
    analytics_->noteFirstArtifact("take");
  };
  homeTakes_ = new home::HomeTakeFlow(std::move(homeTakes), this);
  metronome::installMetronomeLibrary(deps_.database, deps_.repository);
  // Also creates shellFiles_ and folders_, which the teaching actions, the planner, the
  // recordings, the studio and the scores take as raw pointers. It therefore has to run before all
  // of those are made.
  makeSettingsScreen();
  // Without teaching data teachingActions_ stays null, and so does what teachingActionsObject
  // returns.
  if (deps_.teachingData) {
    teachingActions_ = new teaching::TeachingActions(deps_.teachingData, deps_.teachingReminders, this);
    teachingActions_->setFiles(shellFiles_.get());
    // The action goes ahead whatever the user answers. With "granted" it runs at once; otherwise
    // permission is requested first and the yes or no is ignored, so a refusal costs the
    // notification but not the teacher's action.
    teachingActions_->setPermissionAsker([this](std::function<void()> then) {
      reminders_->getReminderPermission([this, then](const std::string& permission) {
        if (permission == "granted") return then();
        reminders_->requestReminderPermission([then](bool) { then(); });
      });
    });
  }
  // Needs the reminders already made, because it asks them at once whether notifications are
  // supported.
  makeLaunchPrompts();
  planner_ = new journal::PlannerActions(deps_.repository, deps_.settings, shellFiles_.get(), this);
  makeRecordings();
  // Must come before makeStudio, which takes the addresses of the stems client's library and job.
  makeStems();
  makeStudio();
  {
    // The demo content needs the studio's tabs and the stems library, so it is made after both.
    // The studio in turn can ask for a demo backing; that lambda looks tourContent_ up when called
    // and tests it for null, which resolves the circle.
    tourdemo::TourContentDeps demo;
    demo.database = deps_.database;
    demo.files = &foundation::appFiles();
    demo.storage = &webview::localStorage();
    demo.library = &stems_->library();
    demo.tabs = studioTabs_;
    demo.report = [](const QString& error, const QString& tag) { reportError(error, tag); };
    demo.now = [] { return processClock().nowMs(); };
    tourContent_ = std::make_unique<tourdemo::TourContent>(std::move(demo));
  }
  makeScoreTakes();
  makeScores();
  makePlaylists();
  files_ = std::make_unique<ExternalFileQueue>();
  ExternalFileDeps fileDeps;
  fileDeps.importPlan = [this](const Json& file) {
    // With no repository there is nowhere to store a plan. This is told by an exception, so that
    // the returned value can stand for a plan that was really imported.
    if (!deps_.repository) throw std::runtime_error("no database is open");
    return journal::importPlanFile(*deps_.repository, file);
  };
  // The continuation is passed twice: inside the navigating callback, after the move to the plan,
  // and again as the separate last argument. The steps that follow an import are thereby not tied
  // to the navigation alone.
  fileDeps.openPlan = [this](const std::string& planId, std::function<void()> after) {
    whenNavigatorReady(
        *navigator_, 50, 8000,
        [planId, after](Navigator& navigator) {
          navigator.navigate(QStringLiteral("SessionPlan"), {{"planId", QString::fromStdString(planId)}});
          after();
        },
        after);
  };
  fileDeps.readText = &ExternalFileRouter::readLocalText;
  // Import is asynchronous: the studio answers through the callback, with an empty optional when
  // there is no backing to name.
  fileDeps.importMedia = [this](const QString& url, const QString& name, std::function<void(std::optional<QString>)> done) {
    studio_->importForRouter(url, name, std::move(done));
  };
  // The backing id is captured by value because the navigation may happen well after this call has
  // returned.
  fileDeps.openStudio = [this](const QString& backingId) {
    whenNavigatorReady(
        *navigator_, 50, 8000,
        [backingId](Navigator& navigator) { navigator.navigate(QStringLiteral("Recording"), {{"backingId", backingId}}); }, [] {});
  };
  fileDeps.playlistDrop = [](const FileBatch& media) {
    const playlists::DropTarget& target = playlists::playlistDropTarget();
    // False means that no playlist is ready to take the files and leaves them to the router; true
    // claims the whole batch. The target is fetched again on each drop, since it depends on what
    // is registered at that moment.
    if (!target) return false;
    std::vector<playlists::DroppedFile> files;
    for (const ExternalFile& f : media) files.push_back({f.path, f.name});
    target(files);
    return true;
  };
  fileDeps.importScore = [this](const QString& url, const QString& name) { return scores_->importAndHandle(url, name); };
  // The outcome map decides the screen. With the action "playlist" the Scores screen opens with
  // the request under the key playlist; otherwise the Score screen opens with the scoreId.
  fileDeps.openScore = [this](const QVariantMap& outcome) {
    whenNavigatorReady(
        *navigator_, 50, 8000,
        [outcome](Navigator& navigator) {
          if (outcome.value("action") == QLatin1String("playlist"))
            navigator.navigate(QStringLiteral("Scores"), {{"playlist", outcome.value("request")}});
          else
            navigator.navigate(QStringLiteral("Score"), {{"scoreId", outcome.value("scoreId")}});
        },
        [] {});
  };
  router_ = std::make_unique<ExternalFileRouter>(std::move(fileDeps));
  makeTourRunner();
  // Files wait in the queue until the root navigator shows (after onboarding).
  connect(navigator_, &Navigator::readyChanged, this, [this] {
    // removeFileHandler_ doubles as the mark that a handler is installed. A second ready signal
    // therefore installs nothing, and losing readiness without a handler removes nothing.
    if (navigator_->isReady() && !removeFileHandler_) {
      removeFileHandler_ = files_->installExternalFileHandler(
          [this](const FileBatch& batch, Settle done) { router_->handleBatch(batch, std::move(done)); });
    } else if (!navigator_->isReady() && removeFileHandler_) {
      // The member is emptied before the remover runs, so a signal raised during removal cannot
      // call it a second time.
      std::exchange(removeFileHandler_, nullptr)();
    }
  });
}

// Callbacks that reach into this object are stopped first, then the published pointers are
// withdrawn, and the members are destroyed after that. Where a published pointer is compared
// first, it is cleared just when it still points to this interface's object, so an installation
// made by another one in the meantime survives.
Interface::~Interface() {
  // These stoppers are empty until afterBoot or makeStudio fills them, so an interface that was
  // never mounted, or whose boot failed, passes through here without calling an empty function.
  if (stopReminderOpens_) stopReminderOpens_();
  if (stopPlanActions_) stopPlanActions_();
  if (stopFeedbackNudge_) stopFeedbackNudge_();
  if (stopPlayerActivity_) stopPlayerActivity_();
  if (stemsplit::stemsClient() == stems_) stemsplit::setStemsClient(nullptr);
  // Left to its QObject parent, the client would be deleted in the base destructor, after the
  // member stemsHost_ had already gone. Deleting it here also takes it off the parent's list of
  // children, so it is not deleted twice.
  delete std::exchange(stems_, nullptr);  // before the host it sends through
  // Holds references to the notification host, the file queue and the router, so it is dropped by
  // hand while all three still exist, whatever the order of the members.
  openInWith_.reset();
  activity_.reset();
  journal::setMetronomeRunLog(nullptr);
  metronome::installMetronomeLibrary(nullptr, nullptr);
  if (db::screenDatabase() == deps_.database) db::installScreenDatabase(nullptr);
  if (journal::sessionRecap() == recap_) journal::setSessionRecap(nullptr);
  if (journal::practiceReminders() == reminders_.get()) journal::setPracticeReminders(nullptr);
  if (telemetry::processAnalytics() == analytics_.get()) telemetry::setProcessAnalytics(nullptr);
  if (scoreprint::exportFolders() == folders_.get()) scoreprint::installExportFolders(nullptr);
}

QObject* Interface::rootObject() const { return root_; }
QObject* Interface::navigatorObject() const { return navigator_; }
QObject* Interface::desktopLayoutObject() const { return layout_; }
QObject* Interface::masterVolumeObject() const { return volume_; }
QObject* Interface::themeObject() const { return theme_; }
QObject* Interface::alertsObject() const { return &Alerts::instance(); }
QObject* Interface::toastsObject() const { return &Toasts::instance(); }
QObject* Interface::tourObject() const { return &tour::TourStore::instance(); }
QObject* Interface::actionsObject() const { return actions_; }
// Null when the interface was made without a repository; a screen has to allow for that.
QObject* Interface::practiceSessionObject() const { return session_; }
QObject* Interface::journalObject() const { return journal_; }
// The store belongs to whoever supplied the dependencies, not to this object.
QObject* Interface::teachingObject() const { return deps_.teachingStore; }
QObject* Interface::teachingActionsObject() const { return teachingActions_; }
QObject* Interface::sessionRecapObject() const { return recap_; }
QObject* Interface::planRunObject() const { return planRun_; }
QObject* Interface::plannerObject() const { return planner_; }
QObject* Interface::prepromptObject() const { return preprompt_; }
QObject* Interface::reviewNudgeObject() const { return reviewNudge_; }
bool Interface::notificationsSupported() const { return reminders_ && reminders_->notificationsSupported(); }

// Turns Qt's variant map into the program's Json by way of text: the map is written as compact
// JSON and parsed again. Parsing runs with exceptions off, so text that does not parse gives a
// value that is no object, and the event is then sent with empty properties instead of being lost.
void Interface::track(const QString& event, const QVariantMap& properties) {
  const QByteArray text = QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact);
  const Json props = Json::parse(text.toStdString(), nullptr, false);
  analytics_->track(event.toStdString(), props.is_object() ? props : Json::object());
}

// Offers the tour and returns a time in milliseconds taken from the tour's own timing; 0 means
// that no tour host is mounted and nothing was offered.
double Interface::offerTourAfterOnboarding() {
  if (!tourHostMounted_) return 0;
  // Three states: empty when there is no tuner, otherwise on or off. The state is read before the
  // tuner is switched off, because afterwards it could no longer be known what to restore.
  std::optional<bool> tunerWasOn;
  if (tuner_) {
    tunerWasOn = tuner_->store().on();
    if (*tunerWasOn) tuner_->store().setOn(false, false);
  }
  tour::TourStore::instance().offer(tunerWasOn, true);
  return tour::HOME_VEIL_IN_MS;
}

void Interface::restoreTunerAfterTour() {
  // Compared with true, so a tuner that was off before the tour stays off.
  if (tuner_ && tour::TourStore::instance().state().tunerRestore == true) tuner_->store().setOn(true, false);
}

// Marks the tour as able to run, which offerTourAfterOnboarding tests, and passes the
// reduced-motion setting to the model. In developer builds it also puts the debug hook on the
// window.
void Interface::mountTourHost(QObject* window, QObject* model) {
  tourHostMounted_ = true;
  if (model) {
    // The answer can come later, when the model may have been deleted. The guarded pointer turns
    // null in that case and the answer is dropped.
    QPointer<QObject> guard(model);
    firstrun::readReducedMotion(model, [guard](bool reduced) {
      if (guard) guard->setProperty("reducedMotion", reduced);
    });
  }
#ifdef TQ_DEVELOPER_AIDS
  // The property both exposes the hook and marks the window as done. A second mount on the same
  // window finds it and leaves, so trace lines are not written twice.
  if (!window || window->property("__tqTour").value<QObject*>()) return;
  tour::TourDebugHook::Audio audio;
  audio.fadeDuck = [](double target, double ms) { audio::TarvelloAudio::instance().fadeDuckGain(target, ms); };
  audio.duckGain = [] { return audio::TarvelloAudio::instance().duckGain(); };
  audio.metronome = [this] { return transport_ ? transport_->metronomeMap() : QVariantMap(); };
  // Made a child of the window and used as context for the connections and timers below, so they
  // all end when the window goes.
  auto* hook = new tour::TourDebugHook(std::move(audio), window);
  window->setProperty("__tqTour", QVariant::fromValue<QObject*>(hook));
  // TQ_TOUR_TRACE=1: a line on stderr each time the beat, its overlay or its hole (else ring) changes, to drive
  // and check a tour from outside the window.
  if (qEnvironmentVariableIntValue("TQ_TOUR_TRACE") == 1) {
    // Shared because the lambda is copied into two connections. Both copies must compare with the
    // same last line, or a state reported by both signals would be printed twice.
    auto last = std::make_shared<QString>();
    const auto write = [last] {
      const tour::TourState& s = tour::TourStore::instance().state();
      // The hole comes first, then the ring; with neither, an empty rectangle is used and the line
      // shows hole=0,0,0,0.
      const QRectF hole = s.holeRect.value_or(s.ringRect.value_or(QRectF()));
      // An empty beat id is printed as a dash, so the number of words in the line stays the same.
      // The beat id and the overlay are filled in by one call with two arguments, so a percent
      // sign inside the first cannot be taken for a placeholder of the second.
      const QString line = QStringLiteral("tour: %1 %2/%3 %4 %5 hole=%6,%7,%8,%9 veil=%10 paused=%11 next=%12 ex=%13:%14 duck=%15 cmd=%16")
                               .arg(tour::phaseName(s.phase))
                               .arg(s.beatIndex)
                               .arg(s.beatCount)
                               .arg(s.beatId.isEmpty() ? QStringLiteral("-") : s.beatId, s.overlay)
                               .arg(qRound(hole.x()))
                               .arg(qRound(hole.y()))
                               .arg(qRound(hole.width()))
                               .arg(qRound(hole.height()))
                               .arg(int(s.veil))
                               .arg(int(s.paused))
                               .arg(int(s.nextReady))
                               .arg(int(tour::TourStore::instance().exploration().active()))
                               .arg(tour::TourStore::instance().exploration().surfaceNames().join(QLatin1Char(',')))
                               .arg(audio::TarvelloAudio::instance().duckGain(), 0, 'f', 2)
                               .arg(s.cmd.isEmpty() ? (s.line ? s.line->text : QString()) : s.cmd);
      // The signals also fire for changes that do not show in this line; comparing the finished
      // text keeps those out.
      if (line == *last) return;
      *last = line;
      // Keeps the last seven digits of the millisecond clock, enough to measure distances between
      // lines: 25000123456 is printed as 123456. The number starts again from 0 after 10000
      // seconds, a bit under three hours.
      std::fprintf(stderr, "%lld %s\n", static_cast<long long>(QDateTime::currentMSecsSinceEpoch() % 10000000),
                   qPrintable(line));
      // Flushed after each line, so that a program reading the stream can react to a beat while it
      // is showing.
      std::fflush(stderr);
    };
    QObject::connect(&tour::TourStore::instance(), &tour::TourStore::changed, hook, write);
    QObject::connect(&tour::TourStore::instance().exploration(), &tour::TourExploration::changed, hook, write);
  }
  // TQ_TOUR_STAGE=[<ms>@]<scene>: the scene, after that long, once its anchor can be measured, to
  // look at the overlay.
  QString scene = qEnvironmentVariable("TQ_TOUR_STAGE");
  if (scene.isEmpty()) return;
  int delayMs = 0;
  // "1500@intro" has its sign at position 4, so the delay becomes 1500 and the scene "intro". A
  // sign at position 0 is not split off, and a delay that is no number reads as 0.
  if (const qsizetype at = scene.indexOf('@'); at > 0) {
    delayMs = scene.left(at).toInt();
    scene = scene.mid(at + 1);
  }
  auto* retry = new QTimer(hook);
  retry->setInterval(250);
  QObject::connect(retry, &QTimer::timeout, hook, [hook, retry, scene, tries = 0]() mutable {
    // Tried at every tick of 250 ms until the scene can be staged. The counter passes 60 on the
    // 61st failure, so the attempts end after about 61 x 250 = 15250 ms.
    if (hook->stage(scene) || ++tries > 60) retry->deleteLater();
  });
  // The timer itself is the context of the single shot, so if the window closes during the delay,
  // the start is dropped with it.
  QTimer::singleShot(delayMs, retry, [retry] { retry->start(); });
#else
  (void)window;
#endif
}

void Interface::handOverTourToHome() { tour::TourStore::instance().handOverToHome(); }

void Interface::noteRecapShown() {
  // Noted even when no recap is pending, and before the early return, so the other launch prompts
  // learn that something was shown. The analytics event below needs the recap's data and is
  // skipped without it.
  if (promptTraffic_) promptTraffic_->notePromptShown();
  // Makes a plain pointer that is null both without a recap store and without a pending recap, so
  // one test covers the two cases.
  const auto* pending = recap_ && recap_->pending() ? &*recap_->pending() : nullptr;
  if (!pending) return;
  analytics_->track("recap_shown", {{"state", pending->state},
                                    {"has_win", pending->win.has_value()},
                                    {"active_sec", pending->activeSec},
                                    {"minutes", pending->minutes}});
}

QString Interface::reminderTimeText(int hour, int minute) const { return foundation::fmtReminderTime(hour, minute); }
QObject* Interface::tunerObject() const { return tuner_; }
QObject* Interface::transportObject() const { return transport_; }
QObject* Interface::metronomeUiObject() const { return practiceTimer_; }
QObject* Interface::sectionChipsObject() const { return sectionChips_; }
QObject* Interface::settingsObject() const { return deps_.settings; }
QObject* Interface::audioDevicesObject() const { return devices_; }
QObject* Interface::settingsScreenObject() const { return settingsScreen_; }
QObject* Interface::audioSectionObject() const { return audioSection_; }
QObject* Interface::stemsObject() const { return stems_; }
// The two live as long as the program; QML must never collect them.
QObject* Interface::takeRecorderObject() const {
  QObject* recorder = &recording::takeRecorder();
  // Qt gives QML ownership of a parentless object returned from a call, so the ownership is set
  // before the pointer leaves this function. Setting it again on later calls changes nothing.
  QQmlEngine::setObjectOwnership(recorder, QQmlEngine::CppOwnership);
  return recorder;
}
QObject* Interface::savedTakeObject() const {
  QObject* store = &recording::savedTakeStore();
  QQmlEngine::setObjectOwnership(store, QQmlEngine::CppOwnership);
  return store;
}
QObject* Interface::takesObject() const { return takes_; }
QObject* Interface::recordingsObject() const { return recordings_; }
QObject* Interface::homeTakesObject() const { return homeTakes_; }
QObject* Interface::studioObject() const { return studio_; }
QObject* Interface::scoresObject() const { return scores_; }

// Blocking analyses of the studio on the shared pool, answered on the main thread.
static void studioBackground(std::function<Json()> work, std::function<void(Json)> answer) {
  // The receiver belongs to the thread that calls this function, and the queued call below is
  // delivered on that thread. Callers must therefore be on the main thread, with its event loop
  // running, for the answer to arrive there.
  auto* receiver = new QObject;
  QThreadPool::globalInstance()->start([work = std::move(work), answer = std::move(answer), receiver] {
    // Runs on a pool thread: work must not touch interface objects and should capture what it
    // needs by value. The result travels as Json, so callers wrap even a single number or a yes or
    // no in it.
    Json out = work();
    QMetaObject::invokeMethod(
        receiver,
        [answer, out, receiver] {
          answer(out);
          // Released after the answer has run. deleteLater is used because the receiver is still
          // handling the call at this point.
          receiver->deleteLater();
        },
        Qt::QueuedConnection);
  });
}

void Interface::makeScores() {
  scores::registerScoresTypes();
  scores::ScoreLibraryDeps d;
  d.repository = deps_.repository;
  d.folders = folders_.get();
  d.reportError = [](const QString& error, const QString& tag) { reportError(error, tag); };
  // Without settings both functions stay empty, so the library has no stored sort order to read or
  // write.
  if (auto* settings = deps_.settings) {
    d.sort = [settings] { return settings->state().scoreSort; };
    d.setSort = [settings](const QString& sort) { (void)settings->setScoreSort(sort); };
  }
  // Called with true when a score takes the audio and with false when it lets go. The tuner is
  // suspended, not switched off, so its on state is kept, and the band's clock is held over the
  // same stretch. The two calls have to come in pairs, or the tuner stays suspended.
  d.scoreAudio = [this](bool on) {
    qInfo().noquote() << "[TQ] score audio" << (on ? "held" : "released");
    tuner_->store().setSuspended(on);
    bandplay::arrangerHoldClock(audio::TarvelloAudio::instance(), on);
  };
  d.trace = [](const QString& line) { qInfo().noquote() << line; };
  d.background = &studioBackground;  // a large playlist is read off the main thread
  scores_ = new scores::ScoreLibrary(std::move(d), this);
  chartExport_ = new chartview::ChartExporter(chartview::engineChartExportDeps(folders_.get()), this);
}
QObject* Interface::chartExportObject() const { return chartExport_; }
QObject* Interface::studioIntentObject() const { return studioIntent_; }
QObject* Interface::backingVideosObject() const { return backingVideos_; }
QObject* Interface::videoObject() const { return video_; }

// Bridges a coroutine to a plain callback. Both parameters are taken by value so that they live in
// the coroutine's frame: the caller discards the returned task at once, and references would
// dangle by the time the model is ready.
static QCoro::Task<> answerModelReady(QCoro::Task<bool> asking, std::function<void(bool)> answer) {
  answer(co_await std::move(asking));
}

// The engine's render progress to one listener; answers its remover.
static std::function<void()> engineExportProgress(std::function<void(const Json&)> listener) {
  // Held by a shared pointer because a std::function must be copyable. Copies of the remover then
  // refer to the same subscription instead of each having one.
  auto subscription = std::make_shared<audio::Subscription>(
      audio::TarvelloAudio::instance().addListener("onExportProgress", std::move(listener)));
  return [subscription] { subscription->remove(); };
}

void Interface::makeVideo() {
  video::VideoBackingDeps v;
  v.sync = &audio::TarvelloAudio::instance().videoSync();
  // Translates a path in the app's private files into one that the video player can open on the
  // host. The answer is empty when there is no private file system, when the path has no segments
  // inside the app's files, or when the file system refuses it.
  v.hostPath = [](const QString& path) -> std::optional<QString> {
    webview::PrivateFileSystem* files = webview::privateFiles();
    const std::optional<QStringList> segments = foundation::appFileSegments(path);
    if (!files || !segments || segments->isEmpty()) return std::nullopt;
    const auto host = files->hostPath(*segments);
    if (!host.ok()) return std::nullopt;
    return QString::fromStdString(host.value().string());
  };
  v.writeFile = [](const QString& path, const QByteArray& bytes) { return foundation::appFiles().writeAsBytes(path, bytes); };
  video_ = new video::VideoBacking(std::move(v), this);
  // The picture is stored under its key first, so it is there the next time the backing is loaded.
  // It is put on the player as well just when that backing still has a video and the player has a
  // source.
  connect(video_, &video::VideoBacking::thumbnailReady, this, [this](const QString& key, const QString& picture) {
    if (picture.isEmpty()) return;  // tried again when the backing is loaded next
    backingVideos_->setThumb(key, picture);
    const auto it = backingVideos_->byKey().find(key);
    if (it != backingVideos_->byKey().end() && it->second.video && video_->player()->hasSource()) video_->setThumb(picture);
  });
}

void Interface::makeStudio() {
  // Each studio tab needs a panel. A missing one ends the program during construction with a
  // message naming it, instead of leaving an empty tab to be found later.
  if (auto missing = studio::missingPanelTab(STUDIO_PANELS())) qFatal("%s", qPrintable(*missing));
  backingVideos_ = new studio::BackingVideosStore(&webview::localStorage(), this);
  // Read from storage before the studio is made, because attaching a video looks up its thumbnail
  // in this store.
  backingVideos_->hydrate();
  studioIntent_ = new studio::StudioIntentStore(this);
  // The tour asks through its own intent store; the studio obeys its own. A clear is no request.
  tour::IntentStore* tourAsks = tour::intents().studio;
  // The lambda keeps the last number it has seen and starts from the current one, so a request
  // made before this connection is not replayed. A signal that brings the same number is ignored;
  // a new number is copied to the studio's own store once.
  connect(tourAsks, &tour::IntentStore::seqChanged, studioIntent_,
          [this, tourAsks, seen = tourAsks->seq()]() mutable {
            if (tourAsks->seq() == seen) return;
            seen = tourAsks->seq();
            studioIntent_->ask(tourAsks->fields());
          });
  studio::StudioDeps d;
  auto* tabs = new studio::StudioTabs(&webview::localStorage(), this);
  tabs->hydrate();
  // Kept for the tour's demo content, which the constructor makes after the studio and which needs
  // the same tabs.
  studioTabs_ = tabs;
  d.tabs = tabs;
  d.player = &audio::PlayerWrapper::instance();
  d.repository = deps_.repository;
  d.storage = &webview::localStorage();
  d.files = &foundation::appFiles();
  d.background = &studioBackground;
  d.detectTempo = [](const std::string& uri) -> std::optional<Json> {
    auto t = audio::RenderWrapper::instance().detectTempo(uri);
    return t ? std::optional<Json>(t->toJson()) : std::nullopt;
  };
  d.detectTuning = [](const std::string& uri) -> std::optional<Json> {
    auto t = audio::RenderWrapper::instance().detectTuningCents(uri);
    return t ? std::optional<Json>(t->toJson()) : std::nullopt;
  };
  // An address inside the stems client, so makeStems must have run by now; the same goes for the
  // job below.
  d.library = &stems_->library();
  // The demo content does not exist yet while this runs. It is looked up when the studio asks, and
  // a missing one answers false.
  d.seedDemoBacking = [this] { return tourContent_ && tourContent_->seedPocketGroove(true); };
  d.job = &stems_->job();
  d.modelReady = [this](std::function<void(bool)> answer) { (void)answerModelReady(stems_->models().modelReady(), std::move(answer)); };
  d.videos = backingVideos_;
  // Called after backingVideos_ exists, because the thumbnail handler writes to it, and before the
  // studio is made, whose video callbacks need video_.
  makeVideo();
  d.videoAttach = [this](const QString& path) {
    video_->attach(path);
    // The stored thumbnail stands in for the picture, and is made once when there is none.
    for (const auto& [key, entry] : backingVideos_->byKey()) {
      if (entry.video != path) continue;
      // An entry without a picture passes on an empty text, so the thumbnail of the video shown
      // before does not remain.
      video_->setThumb(entry.thumb.value_or(QString()));
      // A thumbnail is made from the video being played, so it is requested just when the player
      // has a source. The answer comes back through thumbnailReady, which stores it; the next
      // attach then finds it and asks for nothing.
      if (!entry.thumb && video_->player()->hasSource()) video_->requestThumbnail(key, path);
      break;
    }
  };
  d.videoDetach = [this] { video_->detach(); };
  d.metronomeRunning = [this] { return transport_->isMetronomeRunning(); };
  d.stopMetronome = [this] { transport_->stopMetronome(); };
  d.setMetronomeBpm = [this](int bpm) { transport_->setMetronome(Json{{"bpm", bpm}}); };
  d.track = [this](const std::string& event, const Json& props) { analytics_->track(event, props); };
  d.noteSessionForActivation = [this] { analytics_->noteSessionForActivation(); };
  d.renders = &audio::RenderWrapper::instance();
  d.folders = folders_.get();
  d.recorder = &recording::takeRecorder();
  {
    // The engine is a set of functions. The two needed are copied out, so this local value may go
    // at the end of the block.
    const devices::DeviceEngine engine = devices::engineDevices();
    d.getRoute = engine.getRoute;
    d.subscribeRoute = engine.subscribeRoute;
  }
  d.recordCountIn = [this] { return deps_.settings && deps_.settings->recordCountIn(); };
  d.sessionId = [this]() -> std::optional<std::string> {
    // Empty both without a session store and when no session is running, so a take can be saved
    // without belonging to a session.
    if (!session_ || !session_->state().sessionId) return std::nullopt;
    return session_->state().sessionId;
  };
  d.micAlert = [this](const QString& text, bool blames) {
    devices::alertMicDenied(
        text, blames, [](const QString& key, const QString& fallback) { return foundation::t(key, fallback); },
        [](const devices::MicAlert& a) {
          // An alert without a title gets the program's name. Below, a button whose style reads
          // "cancel" keeps that role and other styles become normal buttons.
          AlertRequest r{a.title.isEmpty() ? QStringLiteral("Tarvello") : a.title, a.message, {}};
          for (const auto& b : a.buttons)
            r.buttons.append({b.text, b.style == QLatin1String("cancel") ? ButtonStyle::cancel : ButtonStyle::normal, b.onPress});
          Alerts::instance().alert(r);
        });
  };
  d.noteFirstArtifact = [this](const std::string& kind) { analytics_->noteFirstArtifact(kind); };
  d.exportProgress = &engineExportProgress;
  d.tourRunning = [] { return tour::TourStore::instance().tourActive(); };
  d.tourSignal = [](const QString& name, const QVariant& value) { tour::TourStore::instance().setSignal(name, value); };
  d.intent = studioIntent_;
  d.import.files = &foundation::appFiles();
  d.import.background = &studioBackground;  // a long file is copied off the main thread
  d.import.extractAudio = [](const std::string& video, std::function<void(std::optional<std::string>)> done) {
    audio::RenderWrapper::instance().extractAudioFromVideo(video, std::move(done));
  };
  // A file counts as decodable when the engine finds a length above 0 in it. The path is resolved
  // here on the calling thread and just the probing goes to the pool, because it can block.
  d.probeDecodable = [](const QString& uri, std::function<void(bool)> done) {
    const std::string path = audio::resolvePlayerPath(uri.toStdString());
    studioBackground([path] { return Json(audio::TarvelloAudio::instance().probeTrackDuration(path) > 0); },
                     [done = std::move(done)](Json ok) { done(ok.is_boolean() && ok.get<bool>()); });
  };
  if (auto* settings = deps_.settings) d.currentSong = activePieceOf(settings);
  // The song of the running session, unlike currentSong above, which is the song chosen in the
  // settings. The two can differ, and this one is empty when no session runs or when the session
  // has no piece.
  d.sessionPiece = [this]() -> std::optional<std::string> {
    if (!session_ || !session_->state().sessionId) return std::nullopt;
    return session_->state().pieceId;
  };
  // The dependencies are moved in here, so anything set on d after this line would not reach the
  // studio.
  studio_ = new studio::StudioController(std::move(d), this);
  connect(&tour::TourStore::instance(), &tour::TourStore::changed, studio_, &studio::StudioController::tourStateChanged);
  // The player playing anywhere (the studio, the take player) is practice the activity notices.
  auto sub = audio::PlayerWrapper::instance().subscribeTransport([](const audio::TransportStatus& s) {
    // The activity tracker is made in afterBoot and reset in the destructor, while this listener
    // exists from construction on. It is therefore looked up for each event, and events outside
    // its life are dropped.
    if (auto* activity = journal::practiceActivity()) activity->transportEvent(s.isPlaying);
  });
  // The subscription is copied into the stopper, which the destructor calls; without that the
  // listener would outlive this object. The lambda is mutable because removing changes the
  // subscription.
  stopPlayerActivity_ = [sub]() mutable { sub.remove(); };
}

void Interface::makeScoreTakes() {
  audio::TarvelloAudio& engine = audio::TarvelloAudio::instance();
  // Static because its address goes into dependencies that are installed process-wide: a local one
  // would be gone when this function returns.
  static bandplay::ArrangerSink bandSink(engine);
  scoretakes::ScoreRecordingDeps d;
  d.recorder = &recording::takeRecorder();
  d.repository = deps_.repository;
  d.storage = &webview::localStorage();
  d.player = &scoretakes::takePlayerPort();
  if (auto* settings = deps_.settings) {
    d.currentSong = activePieceOf(settings);
    d.countInSetting = [settings] { return settings->recordCountInBars(); };
    d.setCountInSetting = [settings](int bars) { (void)settings->setRecordCountInBars(bars); };
  }
  d.sessionId = [this]() -> std::optional<std::string> {
    if (!session_ || !session_->state().sessionId) return std::nullopt;
    return session_->state().sessionId;
  };
  d.audioNow = [&engine] { return bandplay::arrangerNow(engine); };
  d.timingDiagnostics = [] { return recording::wrappedRecorder()->timingDiagnostics(); };
  d.permission = [] { return QString::fromStdString(audio::liveTuner().micPermissionStatus()); };
  d.startFailure = [] { return recording::lastStartFailure(); };
  d.services.clickAt = [&engine](int level, double at, double gain) { bandplay::chartClickAt(engine, level, at, gain); };
  d.services.clickCancel = [&engine] { bandplay::chartClickCancel(engine); };
  // Silences the metronome's own click through the transport, so its state stays with the store
  // that owns it.
  d.services.muteMetronomeClick = [this](bool muted) { transport_->setRecTakeClickMuted(muted, false); };
  d.services.metronomeBpm = [this] { return transport_->bpm(); };
  d.prepareClicks = [this] { transport_->prepareClicks(); };
  d.bandSink = &bandSink;
  d.bandPrepare = [&engine](std::function<void(bool)> done) { bandplay::arrangerPrepare(engine, std::move(done)); };
  d.alert = [](const QString& title, const QString& message) { Alerts::instance().alert({title, message, {}}); };
  d.announceSavedTake = [](const recording::SavedTake& t) { recording::announceSavedTake(t); };
  d.subscribeRecordLevel = [](std::function<void(double)> cb) {
    // The tuner reports two values for each reading; just the peak is passed on and the second one
    // is ignored.
    return audio::liveTuner().subscribeRecordLevel([cb = std::move(cb)](double peak, double) { cb(peak); });
  };
  d.peaks = [](const QString& uri, QObject* context, std::function<void(std::shared_ptr<const waves::DecodedPeaks>)> done) {
    waves::requestPeaks(uri, context, std::move(done));
  };
  d.consumeTakeOnOpen = [](const QStringList& ids) { return recording::consumeTakeOnOpen(ids); };
  d.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
  d.fmtDateTime = [](std::int64_t ms) { return foundation::fmtDateTime(ms); };
  // Installed process-wide instead of given to a store here, so score recording picks the
  // dependencies up when it needs them.
  scoretakes::installScoreRecordingDeps(std::move(d));
}

void Interface::makePlanRun() {
  // Made before the plan store, which receives its raw pointer.
  planNotices_ = std::make_unique<journal::PlanBlockNotices>(notifications_.get());
  journal::PlanRunDeps plan;
  plan.repository = deps_.repository;
  plan.storage = &webview::localStorage();
  plan.session = session_;
  plan.recap = recap_;
  plan.notices = planNotices_.get();
  plan.metronomeRunning = [this] { return transport_->isMetronomeRunning(); };
  plan.stopMetronome = [this] { transport_->stopMetronome(); };
  plan.applySectionPreset = [this](const Json& preset) { transport_->applySectionPreset(preset); };
  // Takes a double, where the studio's version takes whole beats; both go into the same metronome
  // field as JSON.
  plan.setMetronomeBpm = [this](double bpm) { transport_->setMetronome(Json{{"bpm", bpm}}); };
  if (auto* settings = deps_.settings)
    plan.setActiveSection = [settings](const std::optional<std::string>& id) {
      (void)settings->setActiveSection(id ? std::optional<QString>(QString::fromStdString(*id)) : std::nullopt);
    };
  plan.playChime = &metronome::playTimerEnd;
  planRun_ = new journal::PlanRunStore(std::move(plan), this);
  journal::PlanBlockActionDeps actions;
  actions.client = notifications_.get();
  // The banner restores the run when it first shows; a response waits for that.
  actions.ready = [this](std::function<void()> act) {
    if (planRun_->hydrated()) return act();
    // The connection is kept in a shared pointer made before connecting, because the lambda needs
    // it to disconnect itself and it is not known until connect returns.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(planRun_, &journal::PlanRunStore::hydratedChanged, this, [once, act = std::move(act)] {
      // Disconnected before acting, so the action runs once even if it brings another signal.
      QObject::disconnect(*once);
      act();
    });
  };
  // A notification is tied to its block by the time the block ends. With blockEndsAt at 9000, a
  // response carrying 6000 belongs to an earlier block and is not current; one without a time
  // counts as current.
  actions.isCurrent = [this](std::optional<std::int64_t> at) { return !at || at == planRun_->state().blockEndsAt; };
  actions.onExtend = [this] { planRun_->extend(); };
  actions.onAdvance = [this] { planRun_->advance(); };
  actions.tourOwnsPresentation = [] { return tour::TourStore::instance().tourOwnsPresentation(); };
  actions.openPlanner = [this] {
    whenNavigatorReady(*navigator_, 50, 8000, [](Navigator& navigator) {
      // Asked again once the navigator is ready, because a tour may have started while this was
      // waiting.
      if (!tour::TourStore::instance().tourOwnsPresentation()) navigator.navigate(QStringLiteral("SessionPlan"));
    });
  };
  planActions_ = std::make_unique<journal::PlanBlockActions>(std::move(actions));
}

// Called by both the practice session and the metronome run log. The nudge is tested for null
// because those two are made before it in the constructor.
void Interface::noteSessionCompleted() {
  analytics_->noteSessionForActivation();
  if (reviewNudge_) reviewNudge_->noteCompletedPracticeSession();
}

void Interface::makeLaunchPrompts() {
  // Shared with noteRecapShown, so a recap that has just been shown is known to the pre-prompt
  // when it decides whether to appear.
  promptTraffic_ = std::make_unique<journal::PromptTraffic>();
  auto tourOwns = [] { return tour::TourStore::instance().tourOwnsPresentation(); };
  journal::PrepromptDeps pre;
  pre.storage = &webview::localStorage();
  pre.traffic = promptTraffic_.get();
  // Read once here, unlike the neighbouring callbacks, which ask again whenever they are called.
  pre.notificationsSupported = reminders_->notificationsSupported();
  pre.track = [this](const std::string& event, const Json& props) { analytics_->track(event, props); };
  pre.tourOwnsPresentation = tourOwns;
  pre.navigationReady = [this] { return navigator_->isReady(); };
  pre.permission = [this](std::function<void(std::string)> answer) { reminders_->getReminderPermission(std::move(answer)); };
  pre.requestPermission = [this](std::function<void(bool)> answer) { reminders_->requestReminderPermission(std::move(answer)); };
  pre.openNotificationSettings = [this] { reminders_->openNotificationSettings(); };
  pre.rescheduleReminders = [this](std::function<void()> done) { reminders_->rescheduleReminders(std::move(done)); };
  // The reminder fields are filled just when there are settings, since that is where the time, the
  // weekdays and the switch are kept.
  if (auto* settings = deps_.settings) {
    pre.reminderHour = [settings] { return settings->state().reminderHour; };
    pre.reminderMinute = [settings] { return settings->state().reminderMinute; };
    pre.reminderWeekdays = [settings] { return settings->state().reminderWeekdays; };
    pre.setReminderTime = [settings](int hour, int minute) { (void)settings->setReminderTime(hour, minute); };
    pre.setReminderWeekdays = [settings](const QList<int>& days) {
      // The settings take weekdays as doubles, so the list is converted item by item: 1, 3 becomes
      // 1.0, 3.0. The order is kept, and an empty list stays empty.
      QList<double> out;
      for (int d : days) out.append(d);
      (void)settings->setReminderWeekdays(out);
    };
    pre.setReminderEnabled = [settings](bool on) { (void)settings->setReminderEnabled(on); };
  }
  preprompt_ = new journal::NotifPrepromptStore(std::move(pre), this);

  journal::ReviewNudgeDeps nudge;
  nudge.storage = &webview::localStorage();
  nudge.client = notifications_.get();
  nudge.tourOwnsPresentation = tourOwns;
  // The nudge may appear just on the Home screen, and a navigator that is not ready has no screen
  // whose name could be relied on.
  nudge.onHome = [this] { return navigator_->isReady() && navigator_->currentName() == QStringLiteral("Home"); };
  nudge.navigationReady = [this] { return navigator_->isReady(); };
  nudge.goHome = [this] { navigator_->navigate(QStringLiteral("Home")); };
  nudge.openExternal = [this](const QString& url) { return foundation::openExternal(shellFiles_.get(), url); };
  nudge.alert = [](const QString& title, const QString& message) { Alerts::instance().alert({title, message, {}}); };
  nudge.diagnosticLine = [] { return QString::fromStdString(telemetry::getAppBuildInfo().diagnosticLine); };
  reviewNudge_ = new journal::ReviewNudgeStore(std::move(nudge), this);
  // The tour's store signals many kinds of change, so tourBegan can be called repeatedly during
  // one tour, not just at its start.
  connect(&tour::TourStore::instance(), &tour::TourStore::changed, reviewNudge_, [this] {
    if (tour::TourStore::instance().tourOwnsPresentation()) reviewNudge_->tourBegan();
  });
}

void Interface::makeRecordings() {
  recording::RecordingsDeps rec;
  rec.database = deps_.database;
  rec.repository = deps_.repository;
  rec.files = &foundation::appFiles();
  rec.folders = folders_.get();
  // May be null when there is no repository; the pointer is copied here, so session_ must have
  // been made before.
  rec.session = session_;
  rec.renders = &audio::RenderWrapper::instance();
  rec.downloads = &audio::TarvelloAudio::instance().renders();
  rec.edits = &recording::TakeEditsStore::instance();
  rec.exportProgress = &engineExportProgress;
  recordings_ = new recording::RecordingsStore(std::move(rec), this);
}

// Splits go on while the studio is closed: the client lives as long as the interface.
void Interface::makeStems() {
  // The host is made first and owned separately, because the client holds just a raw pointer to
  // it. Without a channel that pointer is null.
  if (deps_.channel) stemsHost_ = stemsplit::channelStemsHost(*deps_.channel);
  stemsplit::StemsClientDeps stems;
  stems.host = stemsHost_.get();
  stems_ = new stemsplit::StemsClient(std::move(stems), this);
  stemsplit::setStemsClient(stems_);
  stems_->removeEmptySongFolders();
}

void Interface::makeSettingsScreen() {
  shellFiles_ = foundation::shellFiles(deps_.channel);
  folders_ = std::make_unique<foundation::AppFolders>(shellFiles_.get(), webview::localStorage(), foundation::appFiles());
  // The folders need the shell's files and the shell's files need the export folder. The circle is
  // closed by setting this callback after both exist, and it asks for the folder at each save, so
  // a newly chosen one takes effect at once.
  shellFiles_->setSaveFolder([folders = folders_.get()] { return folders->exportFolder(); });
  scoreprint::installExportFolders(folders_.get());
  // Folders chosen in a dialog in an earlier run may be written again.
  for (const auto& chosen : {folders_->exportFolderSetting(), folders_->backupFolderSetting()})
    if (chosen) shellFiles_->grantFolder(*chosen);
  settingsscreen::SettingsScreenDeps deps;
  deps.settings = deps_.settings;
  deps.transport = transport_;
  deps.database = deps_.database;
  deps.repository = deps_.repository;
  deps.folders = folders_.get();
  deps.host = shellFiles_.get();
  // A null pointer tells the settings screen that reminders are not available, so the screen does
  // not need a second flag.
  deps.reminders = reminders_ && reminders_->notificationsSupported() ? reminders_.get() : nullptr;
  deps.analytics = analytics_.get();
  // Same order as in offerTourAfterOnboarding: the tuner's state is read, the tuner is switched
  // off, and the earlier state goes to the tour store. Home is opened last, since the tour starts
  // there.
  deps.replayTour = [this] {
    auto& store = tuner_->store();
    const bool tunerOn = store.on();
    if (tunerOn) store.setOn(false, false);
    tour::TourStore::instance().replay(tunerOn);
    navigator_->goToSection(QStringLiteral("Home"));
  };
  deps.openShortcuts = [this] { setShortcutsOpen(true); };
  deps.openExternal = [this](const QString& url) { return foundation::openExternal(shellFiles_.get(), url); };
  settingsScreen_ = new settingsscreen::SettingsScreenModel(std::move(deps), this);
  audioSection_ = new settingsscreen::AudioSection(devices::engineDevices(), deps_.settings, this);
}

// Lists the sidebar's sections with their numbers. Settings gets 0 and does not use up a number,
// since the counter grows just on the other branch: Home, Settings, Piano would come out as 1, 0,
// 2.
QVariantList Interface::sections() const {
  QVariantList out;
  int number = 0;
  for (const SectionRoute& s : SECTION_ROUTES())
    out << QVariantMap{{"route", s.route}, {"label", s.label}, {"icon", s.icon}, {"tourAnchor", s.tourAnchor},
                       {"number", s.route == "Settings" ? 0 : ++number}};
  return out;
}

bool Interface::playlistColumnOpen() const { return playlistStore_ && playlistStore_->columnOpen(); }

void Interface::setPlaylistColumnOpen(bool open) {
  if (playlistStore_) playlistStore_->setColumnOpen(open);
}

QObject* Interface::playlistsObject() const { return playlists_; }

void Interface::makePlaylists() {
  // Made even without a repository, so the column's open state works on its own. The model that
  // needs stored playlists is made after the early return below, and playlists_ stays null without
  // it.
  playlistStore_ = new playlists::PlaylistStore(&webview::localStorage(), foundation::IS_DESKTOP, this);
  playlistStore_->hydrate();
  connect(playlistStore_, &playlists::PlaylistStore::changed, this, &Interface::playlistColumnChanged);
  if (!deps_.repository) return;
  playlistRepo_ = std::make_unique<playlists::PlaylistRepository>(*deps_.repository);
  playlists::PlaylistColumnDeps d;
  d.playlists = playlistRepo_.get();
  d.store = playlistStore_;
  d.import.playlists = playlistRepo_.get();
  d.import.fs = webview::privateFiles();
  d.import.import.files = &foundation::appFiles();
  d.import.import.background = &studioBackground;
  d.import.import.extractAudio = [](const std::string& video, std::function<void(std::optional<std::string>)> done) {
    audio::RenderWrapper::instance().extractAudioFromVideo(video, std::move(done));
  };
  d.import.background = &studioBackground;
  // Measures a file's length on the pool. A value that is no number, or not above 0, becomes an
  // empty optional, so an unreadable file is not listed with a length of 0.
  d.import.probe = [](const QString& uri, std::function<void(std::optional<double>)> done) {
    const std::string path = audio::resolvePlayerPath(uri.toStdString());
    studioBackground([path] { return Json(audio::TarvelloAudio::instance().probeTrackDuration(path)); },
                     [done = std::move(done)](Json sec) {
                       const double d = sec.is_number() ? sec.get<double>() : 0;
                       done(d > 0 ? std::optional<double>(d) : std::nullopt);
                     });
  };
  d.import.attachVideo = [this](const QString& backingId, const QString& video) { backingVideos_->setVideo(backingId, video); };
  // An import may hand over object URLs; revoking them frees the data they refer to once the
  // import no longer needs it.
  d.import.release = [](const QString& uri) { webview::revokeObjectUrl(uri); };
  d.activeBackingId = [this] { return studio_ ? studio_->loadedBackingId() : QString(); };
  d.studioHasTrack = [this] { return studio_ && studio_->hasBacking(); };
  d.openExternal = [this](const std::vector<playlists::DroppedFile>& files) {
    FileBatch batch;
    for (const auto& f : files) batch.push_back({f.path, f.name});
    // The column's files join the queue used for files opened from outside, so both take one path
    // through the router. The queue is made after this function runs, hence the test when called.
    if (files_) files_->openExternalFiles(batch);
  };
  d.setPanelScore = [this](const QString& id) { layout_->setStudioPanelScoreId(id); };
  // The panel is switched just when another one shows, so asking again does not write the same
  // layout choice.
  d.showScorePanel = [this] { if (layout_->studioPanel() != QLatin1String("score")) layout_->setStudioPanel(QStringLiteral("score")); };
  d.countPdfPages = [](const QByteArray& bytes) { return scores::countPdfPages(bytes); };
  playlists_ = new playlists::PlaylistColumnModel(std::move(d), this);
  connect(playlists_, &playlists::PlaylistColumnModel::notice, this, [](const QString& title, const QString& detail, bool ok) {
    Toast t;
    t.tone = ok ? QStringLiteral("ok") : QStringLiteral("bad");
    t.title = title;
    t.detail = detail;
    Toasts::instance().showToast(std::move(t), 6000);
  });
  // A track asked for opens in the studio, whichever screen shows.
  connect(playlistStore_, &playlists::PlaylistStore::openRequested, this, [this] {
    // The request may be empty by the time the signal arrives. The id is copied out of the store,
    // because the navigation can wait and the request may have changed by then.
    const auto& request = playlistStore_->openRequest();
    if (!request) return;
    const QString backingId = request->backingId;
    whenNavigatorReady(
        *navigator_, 50, 8000,
        [backingId](Navigator& navigator) { navigator.navigate(QStringLiteral("Recording"), {{"backingId", backingId}}); }, [] {});
  });
  // The column marks the track loaded in the studio, so it has to follow the studio's changes.
  if (studio_) connect(studio_, &studio::StudioController::changed, playlists_, &playlists::PlaylistColumnModel::studioTrackChanged);
}

// Answers whether the key was used; false lets it go on to other handlers. The keys work just with
// the navigator ready, the playlist feature showing and the Recording section open.
bool Interface::playlistKey(const KeyStroke& key) {
  if (!playlistStore_ || !playlistStore_->showPlaylist() || !navigator_->isReady() || layout_->section() != "Recording") return false;
  if (isPlaylistToggle(key)) {
    playlistStore_->toggleColumn();
    return true;
  }
  const int move = playlistMoveOf(key);
  // A move of 0 means that the key is not a move key. Unlike the toggle above, which must work on
  // a closed column to open it, moving needs an open column and a playlist in it.
  if (move == 0 || !playlistStore_->columnOpen() || !playlists_ || !playlists_->hasPlaylist()) return false;
  playlists_->movePlaying(move);
  return true;
}

void Interface::setShortcutsOpen(bool open) {
  // Setting the same value again sends no signal, so bindings that write back what they read do
  // not loop.
  if (open == shortcutsOpen_) return;
  shortcutsOpen_ = open;
  Q_EMIT shortcutsChanged();
}

QVariantList Interface::shortcutGroups() const { return shortcutGroupsForSheet(); }
QString Interface::text(const QString& key, const QString& fallback) const { return foundation::t(key, fallback); }

QString Interface::paneTempoText(double bpm) const { return ui_app::paneTempoText(bpm); }
double Interface::paneNudged(double bpm, double step) const { return ui_app::paneNudged(bpm, step); }
QVariant Interface::typedTempo(const QString& text) const {
  const auto v = ui_app::typedTempo(text);
  // Text that is no tempo gives an invalid QVariant, which QML sees as undefined, so a field can
  // tell it from a number.
  return v ? QVariant(*v) : QVariant();
}

// Attaches the window and starts the program's running life: the boot steps, the commands from the
// host, the keys, and the saving when the program is hidden or closed. The window may be null; the
// parts that need one are then skipped.
void Interface::mount(QWindow* window) {
  // Starting value for the comparison in pageVisibilityChanged, so the first return to the window
  // is measured from now.
  lastActiveAt_ = processClock().nowMs();
  // The splash store reads its seen flag; a failed read counts as seen.
  const auto seen = webview::localStorage().get("tq.splashSeen");
  root_->setSplashSeen(seen && *seen == "1");
  connect(root_, &AppRoot::splashFinished, this, [] { (void)webview::localStorage().set("tq.splashSeen", "1"); });
  connect(root_, &AppRoot::onboardedStored, this, [] { (void)webview::localStorage().set("tq_hasOnboarded", "1"); });

  // The order carries dependencies: the database opens first because the steps after it read from
  // it, and leftovers of a tour are removed before stored state is loaded. A step tells that it
  // has ended by calling finish, so a new one must do so on each of its paths.
  std::vector<BootStep> steps;
  steps.push_back({"initDb", StepKind::atOnce, [this](auto finish) {
                     // A missing database does not fail this step. It is reported by the settings
                     // step, which needs both the database and the settings store.
                     if (deps_.database) deps_.database->initDb();
                     finish(done());
                   }});
  steps.push_back({"cleanupTourContent", StepKind::waited, [this](auto finish) {
                     // A tour cut short leaves its demo rows; they go before anything reads them.
                     tourContent_->cleanupTourContent([finish] { finish(done()); });
                   }});
  steps.push_back({"recoverPendingRecordings", StepKind::waited, [this](auto finish) {
                     const int recovered = recording::recoverPendingRecordings(deps_.database, deps_.repository);
                     // The number serves the log line alone; with nothing recovered the log stays
                     // quiet.
                     if (recovered > 0) trace("recovered " + std::to_string(recovered) + " recording(s) cut off at the last run");
                     finish(done());
                   }});
  steps.push_back({"initAnalytics", StepKind::started, [this](auto finish) {
                     // The analytics are set up before the first event is sent, and this opening
                     // is counted here instead of in pageVisibilityChanged.
                     analytics_->initAnalytics();
                     analytics_->trackAppOpened();
                     finish(done());
                   }});
  steps.push_back({"readOnboarded", StepKind::waited, [this](auto finish) {
                     const auto stored = webview::localStorage().get("tq_hasOnboarded");
                     // Just a stored "1" counts as onboarded; a missing value or another text
                     // shows the onboarding.
                     root_->setOnboarded(stored && *stored == "1");
                     finish(done());
                   }});
  steps.push_back({"desktopLayout", StepKind::waited, [this](auto finish) {
                     layout_->hydrate();
                     // Not the screen the tour had open: that would open the tour's material again.
                     if (tourCutShort()) layout_->setSection(QStringLiteral("Home"));
                     finish(done());
                   }});
  steps.push_back({"settings", StepKind::atOnce, [this](auto finish) {
                     // Leaves with an error before touching either pointer, so the boot ends as
                     // failed with this reason.
                     if (!deps_.database || !deps_.settings) return finish(fail("no database is open"));
                     finish(deps_.settings->hydrate());
                   }});
  steps.push_back({"audioDevices", StepKind::started, [this](auto finish) {
                     devices_->hydrate();
                     finish(done());
                   }});
  steps.push_back({"audioPrefs", StepKind::started, [this](auto finish) {
                     if (deps_.settings) deps_.settings->loadAudioPrefs();
                     // The devices chosen in Settings hold from the start, not only once Settings shows,
                     // where the recording devices store keeps no choice of its own.
                     audioSection_->applyStoredAtStart(devices_->inputUid().isEmpty(), devices_->outputUid().isEmpty());
                     finish(done());
                   }});
  steps.push_back({"masterVolume", StepKind::started, [this](auto finish) {
                     volume_->hydrateMasterVolume();
                     finish(done());
                   }});
  steps.push_back({"practiceSession", StepKind::started, [this](auto finish) {
                     if (session_) session_->hydrate();
                     finish(done());
                   }});
  steps.push_back({"teachingStore", StepKind::started, [this](auto finish) {
                     if (deps_.teachingStore) deps_.teachingStore->hydrate();
                     finish(done());
                   }});
  steps.push_back({"migrateLegacyCustomFields", StepKind::guarded, [this](auto finish) {
                     if (deps_.teachingData) deps_.teachingData->migrateLegacyCustomFields();
#ifdef TQ_DEVELOPER_AIDS
                     // TQ_TEACHING_FIXTURE=small-teacher: a small teacher's year around today, once.
                     if (deps_.teachingData && deps_.database && qEnvironmentVariable("TQ_TEACHING_FIXTURE") == QLatin1String("small-teacher") &&
                         !deps_.database->getFirstSync("SELECT id FROM students LIMIT 1"))
                       teaching::seedSmallTeacher(*deps_.teachingData, teaching::localDayStart(deps_.database->now()));
#endif
                     finish(done());
                   }, QStringLiteral("teaching-migration")});
  steps.push_back({"refreshTeachingReminders", StepKind::started, [this](auto finish) {
                     // A failure while refreshing reminders is swallowed, so that finish is still
                     // called and the boot goes on without them.
                     try {
                       if (deps_.teachingReminders) deps_.teachingReminders->refresh();
                     } catch (...) {
                     }
                     finish(done());
                   }});
  steps.push_back({"theme", StepKind::waited, [this](auto finish) {
                     theme_->hydrate();
                     finish(done());
                   }});
  steps.push_back({"metronome", StepKind::waited, [this](auto finish) {
                     (void)transport_->hydrateMetronome();
                     // Placed after the metronome's stored state has been read, which would
                     // otherwise overwrite what is restored here.
                     restoreRoomLeftByTour();
                     finish(done());
                   }});
  // The cloud sync is dormant on this platform: its switch never starts an engine.
  steps.push_back(notYet("startSyncIfEnabled", StepKind::started));
  steps.push_back({"legacyImport", StepKind::started, [](auto finish) {
                     (void)db::maybeImportLegacyMacData();
                     finish(done());
                   }});

  connect(root_, &AppRoot::changed, this, [this, shown = false]() mutable {
    // The flag lives in the lambda, so the line is logged once, at the first change that shows the
    // main view, although the root goes on signalling later.
    if (shown || root_->view() != RootView::main) return;
    shown = true;
    trace("boot: main tree shown");
  });

  boot_ = new BootSequence(std::move(steps), this);
  connect(boot_, &BootSequence::finished, this, [this](bool ok) {
    // A failed boot shows its own state and ends here: setBooted and afterBoot do not run, so
    // reminders and prompts are not started on a half-loaded program.
    if (!ok) {
      root_->setBootFailed();
      Alerts::instance().noHostWillCome();
      return;
    }
    root_->setBooted();
    trace("boot: done");
    afterBoot();
  });
  // Started after both signals are connected, because steps that finish at once can bring the end
  // of the sequence within this very call.
  boot_->start();

  if (deps_.channel) {
    // The channel can outlive this interface, and the listener is not removed by hand. The guarded
    // pointer makes later commands do nothing, and a payload that is no text is ignored as well.
    QPointer<Interface> self(this);
    (void)deps_.channel->listen("ui-command", [self](const Json& payload) {
      if (self && payload.is_string()) self->performCommand(QString::fromStdString(payload.get<std::string>()));
    });
  }

  // The callback's answer tells whether Space was used, so an unused press can go on to the item
  // that has the focus.
  keys_ = new WindowKeys(window, [this] { return spaceKey(); }, this);
  // The command keys need a Quick window. With another kind of window, or none, the cast gives
  // null and they are left out.
  if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
    ctrlKeys_ = new DesktopKeyHandler(
        quick, [this](const QString& command) { performCommand(command); },
        [this](const KeyStroke& key) {
          // The playlist column's keys, while the sidebar shows Play Along.
          return playlistKey(key);
        },
        this);
  }
  if (window) {
    connect(window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility v) {
      // Hidden and minimised count as not visible, and the other states as visible. Going from
      // windowed to maximised thus reports visible again, which pageVisibilityChanged ignores.
      pageVisibilityChanged(v != QWindow::Hidden && v != QWindow::Minimized);
    });
  }
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
      // Writes out the slice being recorded when the system hides or suspends the program, since
      // it may be ended afterwards without a further signal. Merely losing the focus does not lead
      // here.
      if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) recording::nativeRequestRecordingData();
    });
    // The program going away: the slice in progress reaches the take's partial file first.
    connect(gui, &QCoreApplication::aboutToQuit, this, [this] {
      recording::nativeRequestRecordingData(2000);
      // Takes kept in memory get their files now, or their records the start path recovery uses.
      recording::takeRecorder().keepUnsavedTakes();
      // Last on purpose: the steps before it can still write records of takes, and a flush ahead
      // of them would leave those behind.
      if (deps_.database) deps_.database->flushSave();
    });
  }
}

// Empty until mount has made the boot sequence.
QStringList Interface::bootSteps() const { return boot_ ? boot_->describe() : QStringList(); }

// Decides in order who gets Space: an overlay that has claimed the keyboard, a running take, a
// screen with its own use for the key, and last the metronome. True means that the press was used
// here; false leaves it to others.
bool Interface::spaceKey() {
  // A dialog that takes keys (the keypad, a prompt) keeps Space for itself.
  if (kit::Overlays::instance().keyboardClaimed()) return false;
  // A take running anywhere stops first; that press does nothing more.
  if (recording::recordingStoppers().spaceStops()) return true;
  // Screens whose own plain keys include Space (the piano's sustain, the studio, the scores).
  const QString route = navigator_->property("currentName").toString();
  if (route == "Piano" || route == "Recording" || route == "Scores" || route == "Projects") return false;
  // Reached on the screens not named above, so Space starts and stops the metronome there without
  // any focus on its controls.
  metronomeCommands_->toggle();
  return true;
}

// Entry point for commands from the host channel and from the keyboard. Metronome commands keep
// their prefix when passed on; a command that matches nothing is ignored.
void Interface::performCommand(const QString& command) {
  if (command.startsWith("met.")) {
    metronomeCommands_->run(command.toStdString());
    return;
  }
  if (command == "settings") return navigator_->goToSection(QStringLiteral("Settings"));
  if (command == "shortcuts") return setShortcutsOpen(true);
  if (command.startsWith("section.")) {
    // The prefix "section." has 8 characters, so "section.Home" leaves "Home". The route is
    // checked before use because the text can come from outside the program.
    const QString route = command.mid(8);
    if (isSectionRoute(route)) navigator_->goToSection(route);
  }
}

// Starts what needs a finished boot: the stored settings, the opened database and the onboarding
// state are known by now. Run from the success branch of the boot sequence alone.
void Interface::afterBoot() {
  // The activity tracker lives as long as the interface; the metronome and the player report to it.
  journal::PracticeActivityDeps activity;
  activity.store = recap_;
  activity.repository = deps_.repository;
  if (auto* settings = deps_.settings)
    activity.activePieceId = activePieceOf(settings);
  activity_ = std::make_unique<journal::PracticeActivityWiring>(std::move(activity));
  reminders_->rescheduleReminders();
  // Both calls return a stopper, which the destructor runs first of all.
  stopReminderOpens_ = reminders_->initReminderOpens();
  stopPlanActions_ = planActions_->init();
  // The launch prompts: the launch is counted and, once onboarded, the pre-prompt decided; the
  // feedback nudge only for onboarded users.
  auto prompts = [this] {
    const bool onboarded = root_->onboarded();
    preprompt_->initNotifPreprompt(onboarded);
    if (onboarded && !stopFeedbackNudge_) stopFeedbackNudge_ = reviewNudge_->initFeedbackNudge();
  };
  prompts();
  connect(root_, &AppRoot::onboardingCompleted, this, prompts);
  if (notificationHost_) {
    // Made just with a notification host. It keeps references to the host, the queue and the
    // router, which is why the destructor drops it early.
    openInWith_ = std::make_unique<OpenInWith>(*notificationHost_, *files_, *router_);
    openInWith_->start();
  }
  // The reminder pre-prompt and the feedback nudge arrive with their features.
}

void Interface::openDroppedFiles(const QList<QUrl>& urls) {
  FileBatch batch;
  for (const QUrl& url : urls) {
    // A local file is passed as a plain path and another URL as its full text, so the router
    // receives one kind of string for both.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    batch.push_back({path, url.fileName()});
  }
  // A drop without URLs ends here instead of queueing an empty batch.
  if (batch.isEmpty()) return;
  files_->openExternalFiles(std::move(batch), [](Status s) {
    // The status arrives when the queue has dealt with the batch, possibly after waiting for the
    // navigator; just a failure is shown to the user.
    if (!s) Alerts::instance().alert({QStringLiteral("Tarvello"), QString::fromLatin1(kCouldNotOpenFile), {}});
  });
}

void Interface::reportRenderError(const QString& error) { reportError(error, QStringLiteral("render")); }

void Interface::retryAfterRenderError(QObject* layoutStore) {
  if (!layoutStore) return;
  // The store arrives as a plain QObject, so the method is called by name. invokeMethod answers
  // false when the object has no such method, and that is reported instead of passing unnoticed.
  if (!QMetaObject::invokeMethod(layoutStore, "resyncLayoutFromWindow"))
    reportError(QStringLiteral("the window's layout could not be read again"), QStringLiteral("retry-resync"));
}

// Saves and flushes when the program goes out of sight, and catches up with time and shared state
// when it comes back.
void Interface::pageVisibilityChanged(bool visible) {
  // Several window states map to the same value, so repeats are dropped here; otherwise each
  // resize of the window would run the catching up below.
  if (visible == visible_) return;
  visible_ = visible;
  notifications_->pageVisibilityChanged(visible);
  // The tracker exists after a successful boot alone, while the window can change its visibility
  // before that.
  if (visible && activity_) activity_->applicationActive();
  if (!visible) {
    // A take in progress keeps what was played up to now on disk, should the program not come back.
    recording::nativeRequestRecordingData();
    analytics_->flushPending();
    return;
  }
  // The transport is brought up to date first, because the practice timer and the plan run checked
  // after it depend on whether the metronome is running.
  transport_->reconcileFromShared();
  practiceTimer_->applicationActive();
  planRun_->check();
  if (reviewNudge_) reviewNudge_->applicationActive();
  const std::int64_t now = processClock().nowMs();
  // Measured from the previous return to the window, or from mount. With that at 1000, a return at
  // 301000 gives exactly 300000 and is not counted; one at 301001 is.
  if (now - lastActiveAt_ > kReopenedAfterMs) analytics_->trackAppOpened();
  lastActiveAt_ = now;
}

}  // namespace tq::ui_app
