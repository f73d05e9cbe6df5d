#pragma once
// The interface's stores for one page, its boot in its fixed order, the work after the boot and the
// visibility handler. Every store the screens bind to is a property here; the QML root receives this
// object as `app`. Main thread.

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QWindow>
#include <functional>
#include <memory>

namespace tq::appframework {
class HostChannel;
}
namespace tq::db {
class Database;
}
namespace tq::settings {
class SettingsStore;
}
namespace tq::teaching {
class TeachingData;
class TeachingReminders;
class TeachingActions;
class TeachingStore;
}
namespace tq::telemetry {
class Analytics;
}
namespace tq::kit {
class ThemeStore;
}
namespace tq::tour {
class TourStore;
class TourRunner;
}
namespace tq::tourdemo {
class TourContent;
}
namespace tq::foundation {
class ActionIds;
class LayoutStore;
}
namespace tq::db {
class Repository;
}
namespace tq::tuner {
class TunerService;
}
namespace tq::devices {
class AudioDevicesStore;
}
namespace tq::foundation {
class AppFolders;
class HostFileServices;
}
namespace tq::settingsscreen {
class AudioSection;
class SettingsScreenModel;
}
namespace tq::journal {
class JournalActions;
class NotificationHost;
class NotificationClient;
class MetronomeRunLog;
class PlanBlockActions;
class PlanBlockNotices;
class PlanRunStore;
class NotifPrepromptStore;
class PromptTraffic;
class ReviewNudgeStore;
class PlannerActions;
class PracticeActivityWiring;
class PracticeReminders;
class PracticeSessionStore;
class SessionRecapStore;
}

namespace tq::recording {
class RecordingsStore;
class TakeHost;
}
namespace tq::ui_app {
class AlertSequence;
}
namespace tq::stemsplit {
class StemsClient;
class StemsHost;
}
namespace tq::home {
class HomeTakeFlow;
}

namespace tq::scores {
class ScoreLibrary;
}
namespace tq::chartview {
class ChartExporter;
}
namespace tq::video {
class VideoBacking;
}
namespace tq::studio {
class BackingVideosStore;
class StudioController;
class StudioIntentStore;
class StudioTabs;
}

namespace tq::playlists {
class PlaylistRepository;
class PlaylistStore;
class PlaylistColumnModel;
}

namespace tq::metronome {
class MetronomeCommands;
class PracticeTimer;
class TransportStore;
}

namespace tq::ui_app {

class AppRoot;
class BootSequence;
class DesktopKeyHandler;
class ExternalFileQueue;
class ExternalFileRouter;
class OpenInWith;
class DesktopLayout;
class MasterVolumeStore;
class Navigator;
class RouteOrientation;
class WindowKeys;
struct KeyStroke;

// What the boot needs from the page: the database when it opened, and the settings store.
struct InterfaceDeps {
  appframework::HostChannel* channel = nullptr;
  db::Database* database = nullptr;
  settings::SettingsStore* settings = nullptr;
  teaching::TeachingStore* teachingStore = nullptr;
  teaching::TeachingData* teachingData = nullptr;
  teaching::TeachingReminders* teachingReminders = nullptr;
  db::Repository* repository = nullptr;
};

class Interface : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* root READ rootObject CONSTANT)
  Q_PROPERTY(QObject* navigator READ navigatorObject CONSTANT)
  Q_PROPERTY(QObject* desktopLayout READ desktopLayoutObject CONSTANT)
  Q_PROPERTY(QObject* masterVolume READ masterVolumeObject CONSTANT)
  Q_PROPERTY(QObject* theme READ themeObject CONSTANT)
  Q_PROPERTY(QObject* alerts READ alertsObject CONSTANT)
  Q_PROPERTY(QObject* toasts READ toastsObject CONSTANT)
  Q_PROPERTY(QObject* tour READ tourObject CONSTANT)
  Q_PROPERTY(QObject* actions READ actionsObject CONSTANT)
  Q_PROPERTY(QVariantList sections READ sections CONSTANT)
  Q_PROPERTY(QObject* practiceSession READ practiceSessionObject CONSTANT)
  // The journal's writes (songs, sessions, the song order).
  Q_PROPERTY(QObject* journal READ journalObject CONSTANT)
  Q_PROPERTY(QObject* sessionRecap READ sessionRecapObject CONSTANT)
  // The running session plan (useSessionPlanRun).
  Q_PROPERTY(QObject* planRun READ planRunObject CONSTANT)
  // The session planner's writes.
  Q_PROPERTY(QObject* planner READ plannerObject CONSTANT)
  // The launch prompts: the reminder pre-prompt and the review nudge.
  Q_PROPERTY(QObject* preprompt READ prepromptObject CONSTANT)
  Q_PROPERTY(QObject* reviewNudge READ reviewNudgeObject CONSTANT)
  Q_PROPERTY(bool notificationsSupported READ notificationsSupported CONSTANT)
  // Teaching mode's switch and the journal's chosen view.
  Q_PROPERTY(QObject* teaching READ teachingObject CONSTANT)
  // What the teacher's screens write.
  Q_PROPERTY(QObject* teachingActions READ teachingActionsObject CONSTANT)
  Q_PROPERTY(QObject* tuner READ tunerObject CONSTANT)
  Q_PROPERTY(QObject* transport READ transportObject CONSTANT)
  Q_PROPERTY(QObject* metronomeUi READ metronomeUiObject CONSTANT)
  Q_PROPERTY(QObject* sectionChips READ sectionChipsObject CONSTANT)
  Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
  Q_PROPERTY(QObject* audioDevices READ audioDevicesObject CONSTANT)
  Q_PROPERTY(QObject* settingsScreen READ settingsScreenObject CONSTANT)
  Q_PROPERTY(QObject* audioSection READ audioSectionObject CONSTANT)
  // The take recorder (`useRecorder`), the saved-take store (`useSavedTake`) and the take records
  // with the take-saved card's actions.
  Q_PROPERTY(QObject* takeRecorder READ takeRecorderObject CONSTANT)
  Q_PROPERTY(QObject* savedTake READ savedTakeObject CONSTANT)
  Q_PROPERTY(QObject* takes READ takesObject CONSTANT)
  // The Recordings screen's store: the takes listed, their actions, the bulk mode.
  Q_PROPERTY(QObject* recordings READ recordingsObject CONSTANT)
  // The home screen's takes, kept past the screen.
  Q_PROPERTY(QObject* homeTakes READ homeTakesObject CONSTANT)
  // Stem separation: `NATIVE_SEPARATION_AVAILABLE`, the job store (`stems.job`), the split songs
  // (`stems.library`) and the model's state.
  Q_PROPERTY(QObject* stems READ stemsObject CONSTANT)
  // The play-along studio's controller, its request store and the backings' videos.
  Q_PROPERTY(QObject* studio READ studioObject CONSTANT)
  Q_PROPERTY(QObject* scores READ scoresObject CONSTANT)
  Q_PROPERTY(QObject* chartExport READ chartExportObject CONSTANT)
  Q_PROPERTY(QObject* studioIntent READ studioIntentObject CONSTANT)
  Q_PROPERTY(QObject* backingVideos READ backingVideosObject CONSTANT)
  // The studio's video backing: its player, floating window and thumbnail.
  Q_PROPERTY(QObject* video READ videoObject CONSTANT)
  Q_PROPERTY(bool shortcutsOpen READ shortcutsOpen WRITE setShortcutsOpen NOTIFY shortcutsChanged)
  Q_PROPERTY(QVariantList shortcutGroups READ shortcutGroups CONSTANT)
  Q_PROPERTY(bool playlistColumnOpen READ playlistColumnOpen WRITE setPlaylistColumnOpen NOTIFY playlistColumnChanged)
  // The playlist column's model (`usePlaylist` is its `store`).
  Q_PROPERTY(QObject* playlists READ playlistsObject CONSTANT)
 public:
  Interface(InterfaceDeps deps, QObject* parent);
  ~Interface() override;

  AppRoot& root() const { return *root_; }
  Navigator& navigator() const { return *navigator_; }
  DesktopLayout& desktopLayout() const { return *layout_; }
  MasterVolumeStore& masterVolume() const { return *volume_; }
  QObject* rootObject() const;
  QObject* navigatorObject() const;
  QObject* desktopLayoutObject() const;
  QObject* masterVolumeObject() const;
  QObject* themeObject() const;
  QObject* alertsObject() const;
  QObject* toastsObject() const;
  QObject* tourObject() const;
  QObject* actionsObject() const;
  QVariantList sections() const;
  // The shortcuts sheet's store, and what it lists.
  bool shortcutsOpen() const { return shortcutsOpen_; }
  void setShortcutsOpen(bool open);
  QVariantList shortcutGroups() const;
  Q_INVOKABLE QString text(const QString& key, const QString& fallback = {}) const;
  // Whether the studio's playlist column is open (kept across runs); the sidebar takes its form from it.
  bool playlistColumnOpen() const;
  void setPlaylistColumnOpen(bool open);
  QObject* playlistsObject() const;
  playlists::PlaylistColumnModel* playlists() const { return playlists_; }
  playlists::PlaylistStore* playlistStore() const { return playlistStore_; }
  // The metronome pane's rules for the sidebar.
  Q_INVOKABLE QString paneTempoText(double bpm) const;
  Q_INVOKABLE double paneNudged(double bpm, double step) const;
  Q_INVOKABLE QVariant typedTempo(const QString& text) const;
  QObject* practiceSessionObject() const;
  QObject* journalObject() const;
  QObject* teachingObject() const;
  QObject* teachingActionsObject() const;
  QObject* sessionRecapObject() const;
  QObject* planRunObject() const;
  QObject* plannerObject() const;
  QObject* prepromptObject() const;
  QObject* reviewNudgeObject() const;
  bool notificationsSupported() const;
  // Analytics from the screens.
  Q_INVOKABLE void track(const QString& event, const QVariantMap& properties = {});
  // After the welcome page: offers the tour behind the hand-over veil and answers how long the veil
  // takes to rise, or 0 when no tour host is mounted to show the offer (the page then goes home at once).
  Q_INVOKABLE double offerTourAfterOnboarding();
  Q_INVOKABLE void handOverTourToHome();
  // The tour's overlay says it is there to draw the offer.
  Q_INVOKABLE void setTourHostMounted(bool mounted) { tourHostMounted_ = mounted; }
  // The same from the overlay at mount, with its window and its model: the model learns whether the
  // desktop wants reduced motion, and a developer build puts the tour's debug hook `__tqTour` on the
  // window (and stages the scene named by TQ_TOUR_STAGE).
  Q_INVOKABLE void mountTourHost(QObject* window, QObject* model);
  // After the tour's farewell or end card: the tuner back on when it was on before the offer, as
  // the tour's doing rather than the user's choice.
  Q_INVOKABLE void restoreTunerAfterTour();
  // The session recap sheet showed: a launch prompt spoke, and "recap_shown".
  Q_INVOKABLE void noteRecapShown();
  // The 12-hour reminder time text.
  Q_INVOKABLE QString reminderTimeText(int hour, int minute) const;
  journal::NotifPrepromptStore* preprompt() const { return preprompt_; }
  journal::ReviewNudgeStore* reviewNudge() const { return reviewNudge_; }
  journal::PromptTraffic& promptTraffic() const { return *promptTraffic_; }
  QObject* tunerObject() const;
  tuner::TunerService* tuner() const { return tuner_; }
  QObject* transportObject() const;
  QObject* metronomeUiObject() const;
  QObject* sectionChipsObject() const;
  QObject* settingsObject() const;
  QObject* audioDevicesObject() const;
  devices::AudioDevicesStore* audioDevices() const { return devices_; }
  QObject* settingsScreenObject() const;
  QObject* audioSectionObject() const;
  QObject* takeRecorderObject() const;
  QObject* savedTakeObject() const;
  QObject* takesObject() const;
  recording::TakeHost* takes() const { return takes_; }
  QObject* recordingsObject() const;
  QObject* homeTakesObject() const;
  QObject* stemsObject() const;
  stemsplit::StemsClient* stems() const { return stems_; }
  // The tour's demo content: its seedings and its removal, over the program's database, files,
  // storage, split songs and studio tabs.
  tourdemo::TourContent* tourContent() const { return tourContent_.get(); }
  QObject* studioObject() const;
  QObject* scoresObject() const;
  QObject* chartExportObject() const;
  QObject* studioIntentObject() const;
  QObject* backingVideosObject() const;
  QObject* videoObject() const;
  metronome::TransportStore& transport() const { return *transport_; }
  metronome::MetronomeCommands& metronomeCommands() const { return *metronomeCommands_; }
  // The window's keys (Space), once mounted.
  WindowKeys* windowKeys() const { return keys_; }
  journal::PracticeSessionStore* practiceSession() const { return session_; }
  journal::SessionRecapStore* sessionRecap() const { return recap_; }
  journal::PlanRunStore* planRun() const { return planRun_; }
  journal::PracticeReminders* reminders() const { return reminders_.get(); }
  journal::NotificationClient* notifications() const { return notifications_.get(); }

  // The window's layout, which the tour reads for its camera and for the script it builds.
  void setLayoutStore(foundation::LayoutStore* layout) { layoutStore_ = layout; }
  // Plays the guided tour once its overlay asks for it (phase "pending").
  tour::TourRunner* tourRunner() const { return tourRunner_; }

  // The boot's steps in their order with their kinds, once mounted.
  QStringList bootSteps() const;
  // On mount: the splash store, then the boot, then the visibility handler on `window`.
  void mount(QWindow* window);
  // One command of the shared vocabulary, from a menu item, its accelerator or a Ctrl key: the
  // sections, the settings, the shortcuts sheet and the metronome.
  Q_INVOKABLE void performCommand(const QString& command);
  // Files dropped on the window: one batch; local files carry their own path.
  Q_INVOKABLE void openDroppedFiles(const QList<QUrl>& urls);
  ExternalFileQueue& externalFiles() const { return *files_; }
  ExternalFileRouter& fileRouter() const { return *router_; }
  // Space anywhere in the window (unless a text field has the focus or a dialog claims the
  // keyboard): start or stop the metronome. Answers whether it took the key.
  bool spaceKey();
  // A screen failed while being drawn; the error boundary shows the error screen.
  Q_INVOKABLE void reportRenderError(const QString& error);
  // "Try again": the window's layout is read afresh before the screens are rebuilt.
  Q_INVOKABLE void retryAfterRenderError(QObject* layoutStore);
  // The page became visible ("active") or hidden.
  void pageVisibilityChanged(bool visible);

 Q_SIGNALS:
  void playlistColumnChanged();
  void shortcutsChanged();

 private:
  void afterBoot();
  void makeSettingsScreen();
  void makeRecordings();
  void makeStems();
  void makeStudio();
  void makeVideo();
  void makeScoreTakes();
  void makeScores();
  void makePlaylists();
  bool playlistKey(const KeyStroke& key);
  void makePlanRun();
  void makeLaunchPrompts();
  void noteSessionCompleted();
  void makeTourRunner();
  // The metronome record as the tour found it, back on the transport.
  void restoreTourMetronome(const QString& record);
  // A tour cut short by a crash or a kill left its snapshot: the metronome and the last backing go
  // back as the tour found them.
  void restoreRoomLeftByTour();
  // Whether the last run ended inside a tour, which always ends on Home.
  static bool tourCutShort();
  InterfaceDeps deps_;
  AppRoot* root_;
  DesktopLayout* layout_;
  std::unique_ptr<RouteOrientation> orientation_;
  Navigator* navigator_;
  MasterVolumeStore* volume_;
  kit::ThemeStore* theme_;
  foundation::ActionIds* actions_;
  std::unique_ptr<telemetry::Analytics> analytics_;
  std::unique_ptr<journal::NotificationHost> notificationHost_;
  std::unique_ptr<journal::NotificationClient> notifications_;
  std::unique_ptr<journal::PracticeReminders> reminders_;
  journal::SessionRecapStore* recap_ = nullptr;
  tuner::TunerService* tuner_ = nullptr;
  devices::AudioDevicesStore* devices_ = nullptr;
  std::unique_ptr<foundation::HostFileServices> shellFiles_;
  std::unique_ptr<foundation::AppFolders> folders_;
  settingsscreen::SettingsScreenModel* settingsScreen_ = nullptr;
  settingsscreen::AudioSection* audioSection_ = nullptr;
  recording::TakeHost* takes_ = nullptr;
  recording::RecordingsStore* recordings_ = nullptr;
  home::HomeTakeFlow* homeTakes_ = nullptr;
  std::unique_ptr<stemsplit::StemsHost> stemsHost_;
  stemsplit::StemsClient* stems_ = nullptr;
  studio::BackingVideosStore* backingVideos_ = nullptr;
  video::VideoBacking* video_ = nullptr;
  studio::StudioIntentStore* studioIntent_ = nullptr;
  studio::StudioController* studio_ = nullptr;
  studio::StudioTabs* studioTabs_ = nullptr;
  std::unique_ptr<tourdemo::TourContent> tourContent_;
  scores::ScoreLibrary* scores_ = nullptr;
  chartview::ChartExporter* chartExport_ = nullptr;
  std::unique_ptr<AlertSequence> takeAlerts_;
  journal::PracticeSessionStore* session_ = nullptr;
  journal::JournalActions* journal_ = nullptr;
  teaching::TeachingActions* teachingActions_ = nullptr;
  std::unique_ptr<journal::PracticeActivityWiring> activity_;
  std::function<void()> stopPlayerActivity_;
  std::unique_ptr<journal::MetronomeRunLog> metronomeRuns_;
  metronome::TransportStore* transport_ = nullptr;
  metronome::PracticeTimer* practiceTimer_ = nullptr;
  QObject* sectionChips_ = nullptr;
  std::unique_ptr<metronome::MetronomeCommands> metronomeCommands_;
  WindowKeys* keys_ = nullptr;
  std::function<void()> stopReminderOpens_;
  std::unique_ptr<journal::PlanBlockNotices> planNotices_;
  journal::PlanRunStore* planRun_ = nullptr;
  journal::PlannerActions* planner_ = nullptr;
  std::unique_ptr<journal::PromptTraffic> promptTraffic_;
  journal::NotifPrepromptStore* preprompt_ = nullptr;
  journal::ReviewNudgeStore* reviewNudge_ = nullptr;
  std::function<void()> stopFeedbackNudge_;
  std::unique_ptr<journal::PlanBlockActions> planActions_;
  std::function<void()> stopPlanActions_;
  std::unique_ptr<ExternalFileQueue> files_;
  std::unique_ptr<ExternalFileRouter> router_;
  std::unique_ptr<OpenInWith> openInWith_;
  std::function<void()> removeFileHandler_;
  BootSequence* boot_ = nullptr;
  std::int64_t lastActiveAt_ = 0;
  bool visible_ = true;
  std::unique_ptr<playlists::PlaylistRepository> playlistRepo_;
  playlists::PlaylistStore* playlistStore_ = nullptr;
  playlists::PlaylistColumnModel* playlists_ = nullptr;
  bool shortcutsOpen_ = false;
  bool tourHostMounted_ = false;
  foundation::LayoutStore* layoutStore_ = nullptr;
  tour::TourRunner* tourRunner_ = nullptr;
  DesktopKeyHandler* ctrlKeys_ = nullptr;
};

}  // namespace tq::ui_app
