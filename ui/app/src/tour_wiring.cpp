// What the guided tour's runner and script reach of the program: the navigator, the transport, the
// tuner, the desktop panes, the demo rows and the reports.

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "audio/engine.h"
#include "base/js_json.h"
#include "db/database.h"
#include "foundation/layout_snapshot.h"
#include "journal/tour_demo.h"
#include "metronome/record_json.h"
#include "metronome/transport.h"
#include "recording/stoppers.h"
#include "stemsplit/stems_client.h"
#include "tour/demo_content.h"
#include "tour/runner.h"
#include "tour/script.h"
#include "tourdemo/tour_content.h"
#include "tuner/tuner_service.h"
#include "tuner/tuner_store.h"
#include "ui_app/desktop_layout.h"
#include "ui_app/interface.h"
#include "ui_app/navigator.h"
#include "ui_app/notices.h"
#include "webview/key_value_store.h"

namespace tq::ui_app {

// The desktop panes as the tour found them.
struct TourPaneSnapshot {
  // Empty when no pane was open, and also when withoutDemo dropped the one that was.
  std::optional<Detail> detail;
  // Holds only the sections whose pane passed withoutDemo; a section without a key here is handed
  // back with no pane.
  QMap<QString, Detail> bySection;
};

namespace {

constexpr const char* kLastBacking = "tq_lastBacking";
// The presence of this key is itself the mark of an unfinished tour: keepSnapshot writes it, and
// dropSnapshot or restoreRoomLeftByTour takes it away.
constexpr const char* kTourRoom = "tq_tourRoom";

// An absent value removes the key instead of storing a blank, so a later read answers nullopt just
// as it did before the tour.
void writeLastBacking(const std::optional<QString>& value) {
  if (value)
    (void)webview::localStorage().set(QString::fromLatin1(kLastBacking), *value);
  else
    (void)webview::localStorage().remove(QString::fromLatin1(kLastBacking));
}

// A pane showing a demo score or the demo backing would outlive the rows it shows.
std::optional<Detail> withoutDemo(const std::optional<Detail>& pane) {
  if (!pane) return pane;
  // Parameters are matched by value, whatever key they sit under, so one matching id among them is
  // enough to drop the pane.
  for (const QVariant& v : pane->params)
    for (const char* id : {tour::DEMO_SCORE_GP_ID, tour::DEMO_SCORE_CHART_ID, tour::DEMO_BACKING_ID})
      if (v.toString() == QLatin1String(id)) return std::nullopt;
  return pane;
}

// A null or closed database counts as "no such row".
bool rowExists(db::Database* database, const char* table, const char* id) {
  if (!database || !database->isOpen()) return false;
  // SQL cannot bind a table name, so it is joined into the text and must be a constant from the
  // code; only the id goes through the placeholder.
  const std::string sql = std::string("SELECT 1 FROM ") + table + " WHERE id = ?";
  return database->getFirstSync(sql, {id}).has_value();
}

}  // namespace

void Interface::restoreTourMetronome(const QString& saved) {
  // Cleared ahead of the parse, so the score's time signature and tempo go away even when the
  // saved text turns out to be unusable.
  transport_->setScoreTimeSig(std::nullopt);
  transport_->setScoreBpm(std::nullopt);
  // With exceptions switched off, malformed text gives a discarded value, which is not an object,
  // and the metronome's own settings stay as they are.
  Json record = Json::parse(saved.toStdString(), nullptr, false);
  if (!record.is_object()) return;
  // The saved record carries the groove inside it, but the transport takes the two separately:
  // {"subdivision":2,"groove":{"enabled":false}} becomes setMetronome({"subdivision":2}) and
  // setGroove({"enabled":false}). A record without a groove passes an empty object.
  Json groove = record.value("groove", Json::object());
  record.erase("groove");
  transport_->setMetronome(record);
  transport_->setGroove(groove);
}

// Tests only that the key exists, not that its content can be read.
bool Interface::tourCutShort() { return webview::localStorage().get(QString::fromLatin1(kTourRoom)).has_value(); }

void Interface::restoreRoomLeftByTour() {
  auto& storage = webview::localStorage();
  const auto kept = storage.get(QString::fromLatin1(kTourRoom));
  if (!kept) return;
  // An unreadable record restores nothing, yet the key is still removed at the end, so the same
  // record is not tried again.
  const Json room = Json::parse(kept->toStdString(), nullptr, false);
  if (room.is_object()) {
    // The metronome is JSON text held as a string inside the room's JSON, so restoreTourMetronome
    // parses it a second time.
    if (room.contains("metronome") && room["metronome"].is_string())
      restoreTourMetronome(QString::fromStdString(room["metronome"].get<std::string>()));
    // keepSnapshot writes null when there was no last backing; null and a missing field both end
    // in the key being removed.
    const Json last = room.value("lastBacking", Json());
    writeLastBacking(last.is_string() ? std::optional<QString>(QString::fromStdString(last.get<std::string>())) : std::nullopt);
    if (const Json tuner = room.value("tunerOn", Json()); tuner.is_boolean() && tuner_) tuner_->store().setOn(tuner.get<bool>(), false);
  }
  (void)storage.remove(QString::fromLatin1(kTourRoom));
}

// The callbacks capture this and read its members when called, not when wired. Apart from the
// layout store, the stems client and the tour content, the members they use are not checked for
// null, so those must be set before the runner calls in.
void Interface::makeTourRunner() {
  auto& store = tour::TourStore::instance();
  tour::RunnerDeps d;
  d.hasPanels = [this] { return layoutStore_ && layoutStore_->isDesktop(); };
  d.sidebarShown = [this] { return layoutStore_ && layoutStore_->sidebarShownNow(); };
  d.phoneWindow = [this] { return layoutStore_ && layoutStore_->phoneWindow(); };

  d.navReady = [this] { return navigator_->isReady(); };
  // The key is copied with the name and parameters, so resetNavigation can hand resetRoot the same
  // routes at the same index.
  d.navState = [this] {
    tour::NavState state;
    for (const Route& r : navigator_->stack()) state.routes << tour::NavRoute{r.name, r.key, r.params};
    state.index = navigator_->index();
    return state;
  };
  d.navigate = [this](const QString& route, const QVariantMap& params) { navigator_->navigate(route, params); };
  d.push = [this](const QString& route, const QVariantMap& params) { navigator_->push(route, params); };
  d.resetNavigation = [this](const tour::NavState& state) {
    QList<Route> routes;
    for (const tour::NavRoute& r : state.routes) routes << Route{r.name, r.key, r.params};
    navigator_->resetRoot(routes, state.index);
  };
  d.popToTop = [this] { navigator_->popToTop(); };
  d.isSectionRoute = [](const QString& route) { return isSectionRoute(route); };
  d.selectSection = [this](const QString& route) {
    // The section's screen too, not only its sidebar entry: the first screen may be another section's.
    if (navigator_->currentName() == route)
      layout_->setSection(route);
    else
      navigator_->goToSection(route, true);
  };

  d.metronomeRunning = [this] { return transport_->isMetronomeRunning(); };
  d.stopMetronome = [this] { transport_->stopMetronome(); };
  // The nested braces build the object {"trainer":{"mode":"off"}}, so no other setting is named in
  // the call.
  d.tempoTrainerOff = [this] { transport_->setMetronome(Json{{"trainer", {{"mode", "off"}}}}); };
  // The state travels as JSON text, which lets restoreTourMetronome serve both the runner's own
  // snapshot and the copy that keepSnapshot puts in storage.
  d.snapshotMetronome = [this] {
    return QVariant(QString::fromStdString(toJsJson(metronome::recordJson(transport_->metronome()))));
  };
  d.restoreMetronome = [this](const QVariant& saved) { restoreTourMetronome(saved.toString()); };
  d.tunerOn = [this] { return tuner_->store().on(); };
  d.setTunerOn = [this](bool on) { tuner_->store().setOn(on, false); };
  d.fadeDuckGain = [](double target, double ms) { audio::TarvelloAudio::instance().fadeDuckGain(target, ms); };
  d.recordingActive = [] { return recording::recordingStoppers().anyActive(); };
  d.stopRecording = [] { (void)recording::recordingStoppers().spaceStops(); };

  d.readLastBacking = [] { return webview::localStorage().get(QString::fromLatin1(kLastBacking)); };
  d.writeLastBacking = writeLastBacking;
  // These field names must match the ones restoreRoomLeftByTour reads. The panes are not part of
  // this record, so a tour that was cut short gets back only the metronome, the last backing and
  // the tuner.
  d.keepSnapshot = [](const tour::RoomSnapshot& snap) {
    const Json room{{"metronome", snap.metronome.toString().toStdString()},
                    {"lastBacking", snap.lastBacking ? Json(snap.lastBacking->toStdString()) : Json()},
                    {"tunerOn", snap.tunerOn}};
    (void)webview::localStorage().set(QString::fromLatin1(kTourRoom), QString::fromStdString(room.dump()));
  };
  d.dropSnapshot = [] { (void)webview::localStorage().remove(QString::fromLatin1(kTourRoom)); };
  // Demo panes are filtered out here, while the snapshot is taken, so restorePanes can put
  // everything back unchecked.
  d.snapshotPanes = [this] {
    TourPaneSnapshot snap{withoutDemo(layout_->detail()), {}};
    const auto& bySection = layout_->detailBySection();
    for (auto it = bySection.begin(); it != bySection.end(); ++it)
      if (auto kept = withoutDemo(it.value())) snap.bySection.insert(it.key(), *kept);
    return QVariant::fromValue(snap);
  };
  d.clearPanes = [this] { layout_->restoreDetails(std::nullopt, {}); };
  d.restorePanes = [this](const QVariant& saved) {
    // A variant of another type yields a default snapshot, which has the same effect as
    // clearPanes.
    const auto snap = saved.value<TourPaneSnapshot>();
    layout_->restoreDetails(snap.detail, snap.bySection);
  };

  d.cleanupTourContent = [this]() -> QCoro::Task<> {
    if (!tourContent_) co_return;
    // The cleanup waits for a seeding in flight and answers when it is through.
    auto through = std::make_shared<QPromise<void>>();
    // The future is taken before the cleanup starts, so it does not matter whether the callback
    // comes during the call or later. The promise is shared because QPromise cannot be copied and
    // a std::function needs a copyable callback.
    QFuture<void> future = through->future();
    through->start();
    tourContent_->cleanupTourContent([through] { through->finish(); });
    co_await future;
  };
  // Nothing is awaited here: the task is complete as soon as the call returns.
  d.seedPocketGroove = [this](bool force) -> QCoro::Task<> {
    if (tourContent_) tourContent_->seedPocketGroove(force);
    co_return;
  };

  d.track = [this](const QString& event, const QVariantMap& properties) { track(event, properties); };
  // The runner passes the tag first, while reportError takes it last.
  d.reportError = [](const QString& tag, const QString& error) { reportError(error, tag); };

  d.beats = [this] {
    tour::ScriptDeps s;
    s.store = &tour::TourStore::instance();
    // tourRunner_ is assigned only once the constructor has returned, so the runner must not ask
    // for the beats while it is being built.
    tour::TourRunner* runner = tourRunner_;
    s.sleep = [runner](double ms) { return runner->sleepFor(ms); };
    // Read once, when the beats are built; the callbacks around it answer anew at each call.
    s.hasPanels = layoutStore_ && layoutStore_->isDesktop();
    s.stemsAvailable = [this] { return stems_ && stems_->nativeSeparationAvailable(); };
    db::Database* database = deps_.database;
    // Queried at each call, so a demo row that is seeded or removed while the script runs is
    // noticed.
    s.demoScorePresent = [database] { return rowExists(database, "scores", tour::DEMO_SCORE_GP_ID); };
    s.demoChartPresent = [database] { return rowExists(database, "scores", tour::DEMO_SCORE_CHART_ID); };
    s.demoSongPresent = [database] { return rowExists(database, "pieces", tour::DEMO_PIECE_BLACKBIRD_ID); };
    s.seedBlackbird = [this]() -> QCoro::Task<> {
      if (tourContent_) tourContent_->seedBlackbird();
      co_return;
    };
    s.metronomeRunning = [this] { return transport_->isMetronomeRunning(); };
    s.startMetronome = [this] { transport_->startMetronome(); };
    s.stopMetronome = [this] { transport_->stopMetronome(); };
    s.tempoTrainerOff = [this] { transport_->setMetronome(Json{{"trainer", {{"mode", "off"}}}}); };
    // Like the setters below, this sends a record with a single field: setSubdivision(2) passes
    // {"subdivision":2}.
    s.setGroove = [this](bool on) { transport_->setGroove(Json{{"enabled", on}}); };
    s.subdivision = [this] { return transport_->metronome().subdivision; };
    s.setSubdivision = [this](int n) { transport_->setMetronome(Json{{"subdivision", n}}); };
    s.setSwing = [this](double swing) { transport_->setMetronome(Json{{"swing", swing}}); };
    return tour::getBeats(std::move(s));
  };

  tourRunner_ = new tour::TourRunner(store, std::move(d), this);
  connect(navigator_, &Navigator::stateChanged, tourRunner_, &tour::TourRunner::checkWander);
  // Comes last, so that a start found in the store meets an assigned tourRunner_ and a connected
  // wander check.
  tourRunner_->followStore();
}

}  // namespace tq::ui_app
