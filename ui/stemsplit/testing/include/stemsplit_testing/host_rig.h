#pragma once
// The client over the real host, in one test process: an application with its window "main", the
// shell's command table on the stems lane, the stems service with the separation program it is
// given, and the client over the window's host channel with its own private files and storage.
// The host the client talks to is watched: every request is recorded, and a command can be made to
// fail as a broken host would.

#include <QByteArray>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appframework/app.h"
#include "appframework/host_channel.h"
#include "appframework/window.h"
#include "foundation/app_files.h"
#include "shell/command_table.h"
#include "shell/shell_state.h"
#include "stems/command_lane.h"
#include "stems/service.h"
#include "stemsplit/host.h"
#include "stemsplit/stems_client.h"
#include "test_support/fake_clock.h"
#include "test_support/temp_dir.h"
#include "webview/key_value_store.h"
#include "webview/private_files.h"

namespace tq::stemsplit::testing {

struct Sent {
  double atMs = 0;  // the process clock's monotonic time of the request
  std::string name;
  Json body;             // JSON requests
  std::size_t bytes = 0; // raw requests
  std::string rel, append;
};

class WatchedHost final : public StemsHost {
 public:
  explicit WatchedHost(StemsHost& real) : real_(real) {}
  void invoke(std::string name, Body body, Headers headers, std::function<void(Reply)> done) override;
  Result<ListenerId> listen(const std::string& event, std::function<void(const Json&)> listener) override {
    return real_.listen(event, std::move(listener));
  }
  void unlisten(ListenerId id) override { real_.unlisten(id); }

  std::vector<Sent> sent;
  // command -> error text answered instead of asking the host (rel-specific reads: "stems_read model.bin.part")
  std::map<std::string, std::string> failing;
  // command -> JSON answered instead of asking the host
  std::map<std::string, Json> answering;
  std::size_t count(const std::string& name) const;

 private:
  StemsHost& real_;
};

// A separation program of the test's own: `script` is the body of a POSIX shell script, run with
// the host's arguments ($1 model, $2 input, $3 output folder) in the work folder.
std::filesystem::path writeProgram(const std::filesystem::path& folder, const std::string& name, const std::string& script);

// A tone song in the private files as the studio would hand it over: an MP3 at 44.1 kHz stereo.
// False when it could not be written.
bool writeSong(foundation::AppFiles& files, const QString& uri, double seconds);

struct RigOptions {
  std::filesystem::path separationProgram;  // empty: the real tarvello-stems
  std::filesystem::path model;              // empty: the built model
  bool installModel = true;                 // the built model as "model.bin"
  std::vector<std::filesystem::path> shippedModels;  // where the host finds a model shipped with it
  std::string modelServerBase;              // the host's and the client's
  int modelServerPort = 443;
  std::filesystem::path caFile;
};

class HostRig {
 public:
  explicit HostRig(RigOptions options = {});
  ~HostRig();

  std::filesystem::path workFolder() const { return data_.path() / "stems-work"; }
  std::filesystem::path documents() const { return data_.path() / "Documents"; }
  // The job folders left in the work folder.
  std::vector<std::string> jobFolders() const;
  std::vector<std::string> songFolders() const;
  // Spins the event loop until `done` or a minute passed.
  bool waitFor(const std::function<bool()>& done);

  test_support::FakeClock clock;
  std::vector<std::pair<std::string, Json>> tracked;
  std::unique_ptr<WatchedHost> host;
  std::unique_ptr<webview::KeyValueStore> storage;
  std::unique_ptr<foundation::AppFiles> files;
  std::unique_ptr<StemsClient> client;

 private:
  test_support::TempDir data_{"tq-stemsplit"};
  std::unique_ptr<webview::PrivateFileSystem> privateFiles_;
  shell::ShellState shellState_;
  std::unique_ptr<appframework::App> app_;
  std::unique_ptr<stems::CommandLane> lane_;
  std::shared_ptr<shell::CommandTable> table_;
  std::unique_ptr<StemsHost> channelHost_;
};

}  // namespace tq::stemsplit::testing
