/*
 * Sets up a stems client against a real in-process host and puts a recorder between them. A
 * request passes from the client through WatchedHost, which may answer it itself, then over the
 * window's channel to the command table and the stems service, and the answer comes back as a
 * reply. The pieces refer to one another by plain pointers and references, so construction goes
 * from the service outwards to the client, and destruction starts with the client. Helpers write
 * fake separation programs and repeatable test songs.
 */
#include "stemsplit_testing/host_rig.h"

#include <QTest>
#include <cmath>
#include <numbers>
#include <fstream>

#include "audio/export_job.h"
#include "test_support/qt_app.h"

namespace tq::stemsplit::testing {

namespace fs = std::filesystem;

// The request is recorded first, whatever becomes of it. A prepared answer takes precedence over a
// prepared failure, and with neither the real host is asked.
void WatchedHost::invoke(std::string name, Body body, Headers headers, std::function<void(Reply)> done) {
  Sent s{processClock().monotonicMs(), name, {}, 0, {}, {}};
  if (const auto* json = std::get_if<Json>(&body)) s.body = *json;
  // For raw bodies only the size is kept; the target and append mode come from the headers.
  if (const auto* raw = std::get_if<Bytes>(&body)) s.bytes = raw->size();
  if (const auto* rel = headers.find("x-tq-rel")) s.rel = *rel;
  if (const auto* append = headers.find("x-tq-append")) s.append = *append;
  sent.push_back(s);
  std::string key = name;
  if (s.body.is_object() && s.body.contains("rel")) {
    // A failure set for one file beats one for the whole command: "stems_read model.bin.part" is
    // looked up first, and without it the plain "stems_read" applies.
    if (auto it = failing.find(name + " " + s.body["rel"].get<std::string>()); it != failing.end()) key = it->first;
  }
  if (auto it = answering.find(name); it != answering.end()) {
    // Queued, so the callback runs after invoke has returned, as with a reply from outside; the
    // event loop must turn for it to arrive.
    QMetaObject::invokeMethod(qApp, [done, json = it->second] { done(Reply::json(json)); }, Qt::QueuedConnection);
    return;
  }
  if (auto it = failing.find(key); it != failing.end()) {
    QMetaObject::invokeMethod(qApp, [done, text = it->second] { done(Reply::error(text)); }, Qt::QueuedConnection);
    return;
  }
  real_.invoke(std::move(name), std::move(body), std::move(headers), std::move(done));
}

std::size_t WatchedHost::count(const std::string& name) const {
  std::size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& s : sent) n += s.name == name;
  return n;
}

fs::path writeProgram(const fs::path& folder, const std::string& name, const std::string& script) {
  fs::create_directories(folder);
  const fs::path path = folder / name;
  // The stream is a temporary, closed at the end of this statement, so the script is complete
  // before it becomes executable.
  std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

bool writeSong(foundation::AppFiles& files, const QString& uri, double seconds) {
  // Samples per channel: 2 seconds give 88200.
  const auto n = static_cast<std::size_t>(seconds * 44100);
  std::vector<std::vector<float>> channels(2, std::vector<float>(n));
  // The fixed seed makes the noise, and with it the song, the same on each run.
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 44100;
    noise = noise * 1664525u + 1013904223u;
    // Noise sounds for the first 30 ms of each half second. The shift leaves 24 bits, so dividing
    // by 2^23 and subtracting 1 gives values from -1 up to just below 1.
    const double hit = std::fmod(t, 0.5) < 0.03 ? (static_cast<double>(noise >> 8) / 8388608.0 - 1) * 0.4 : 0;
    const double bass = 0.3 * std::sin(2 * std::numbers::pi * 55 * t);
    const double voice = 0.2 * std::sin(2 * std::numbers::pi * (440 + 20 * std::sin(2 * std::numbers::pi * 5 * t)) * t);
    // The peaks add up to at most 0.3 + 0.2 + 0.4 = 0.9, so nothing clips. The voice is weaker on
    // the right, which makes the two channels differ.
    channels[0][i] = static_cast<float>(bass + voice + hit);
    channels[1][i] = static_cast<float>(bass + 0.8 * voice + hit);
  }
  auto mp3 = audio::encodeMp3Bytes(channels, 44100);
  return mp3.ok() &&
         files.writeAsBytes(uri, QByteArray(reinterpret_cast<const char*>(mp3->data()), static_cast<qsizetype>(mp3->size()))).ok();
}

HostRig::HostRig(RigOptions options) {
  test_support::temporaryHome();
  auto& qapp = test_support::qtApp();
  appframework::Context context;
  context.config.productName = "Tarvello";
  appframework::AccessEntry main;
  main.windows = {"main"};
  context.access.allowed["plugin:event|listen"] = {main};
  app_ = std::make_unique<appframework::App>(std::move(context), qapp);
  appframework::WindowSettings window;
  window.label = "main";
  auto created = app_->createWindow(window);
  if (!created) appframework::fatal("the test window could not be made: " + created.reason());

  stems::StemsSettings settings;
  // An empty path selects the program built with the tests.
  settings.separationProgram = options.separationProgram.empty() ? fs::path(TQ_STEMS_PROGRAM) : options.separationProgram;
  // When empty, the host keeps its own default, and StemModels likewise falls back to its built-in
  // address.
  if (!options.modelServerBase.empty()) settings.modelServerBase = options.modelServerBase;
  settings.modelServerPort = options.modelServerPort;
  settings.shippedModels = options.shippedModels;
  settings.caFile = options.caFile;
  shellState_.stems = stems::makeStemsService(shellState_.events, settings);
  shellState_.notifications = commands::makeUnavailableNotificationService();
  shellState_.stems->initWorkDir(data_.path());
  // copy_file creates no folders, so this has to follow initWorkDir.
  if (options.installModel) fs::copy_file(options.model.empty() ? fs::path(TQ_STEMS_MODEL) : options.model, workFolder() / "model.bin");
  shellState_.events.attach(app_.get());

  lane_ = std::make_unique<stems::CommandLane>();
  // The table keeps references into shellState_ and a plain pointer to the lane, so both must
  // exist for as long as commands can be dispatched.
  table_ = std::make_shared<shell::CommandTable>(shell::CommandDeps{
      *shellState_.stems, *shellState_.notifications, shellState_.files, shellState_.plan,
      [](const std::string&) { return false; }, [](std::function<void()> job) { job(); },
      [lane = lane_.get()](std::function<void()> job) {
        // post takes a job that yields an Answer and a receiver for it; the wrapper returns null
        // and ignores it.
        lane->post([job = std::move(job)] { job(); return commands::Answer::null(); }, [](commands::Answer) {});
      }});
  // The handler shares ownership of the table, then turns each answer into the matching reply:
  // error, bytes or JSON.
  app_->setCommandHandler([table = table_](appframework::App&, const appframework::Request& r, appframework::Responder respond) {
    return table->dispatch(r, [respond](commands::Answer a) {
      if (!a.ok()) return respond(appframework::Reply::error(a.error()));
      if (a.isBytes()) return respond(appframework::Reply::bytes(a.bytesValue()));
      respond(appframework::Reply::json(a.jsonValue()));
    });
  });
  channelHost_ = channelStemsHost((*created)->channel());
  // Holds a reference to the channel host, which is why the destructor resets this one first.
  host = std::make_unique<WatchedHost>(*channelHost_);

  privateFiles_ = std::make_unique<webview::PrivateFileSystem>(data_.path());
  files = std::make_unique<foundation::AppFiles>(privateFiles_.get());
  storage = webview::KeyValueStore::open(data_.path() / "storage/app.json").value();
  StemsClientDeps deps;
  deps.host = host.get();
  deps.files = files.get();
  deps.storage = storage.get();
  deps.clock = &clock;
  // Events land in tracked for tests to inspect, in place of the real telemetry.
  deps.track = [this](const std::string& event, const Json& props) { tracked.emplace_back(event, props); };
  deps.modelServerBase = options.modelServerBase;
  client = std::make_unique<StemsClient>(std::move(deps));
}

HostRig::~HostRig() {
  // The client goes first because it holds plain pointers to the host, files, storage and clock.
  client.reset();
  // Requests still queued reach the host; then the application goes, so nothing new is dispatched,
  // and only then the lane (whose last answers find no channel) and the service.
  QTest::qWait(50);
  // The events object was given a plain pointer to the application, so it is detached before the
  // application is destroyed.
  shellState_.events.attach(nullptr);
  host.reset();
  channelHost_.reset();
  app_.reset();
  lane_.reset();
  shellState_.stems.reset();
  table_.reset();
  storage.reset();
}

std::vector<std::string> HostRig::jobFolders() const {
  std::vector<std::string> out;
  // With an error code, a folder that does not exist gives an empty list instead of an exception.
  // The order of the names is unspecified.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(workFolder() / "jobs", ec)) out.push_back(e.path().filename().string());
  return out;
}

std::vector<std::string> HostRig::songFolders() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(documents() / "stems", ec)) out.push_back(e.path().filename().string());
  return out;
}

// Returns true once the condition holds and false on timeout. The condition is evaluated
// repeatedly, so it should be cheap and free of side effects.
bool HostRig::waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 60000); }

}  // namespace tq::stemsplit::testing
