#pragma once
// Files that reach the interface from outside: opened from the desktop shell (the host keeps them
// and announces later ones with "external-open" and "plan-open") or dropped on the window. Batches
// wait in one queue until a handler is installed (the root navigator is ready) and are handled one
// at a time in order; each file is routed by its kind. A session plan is imported only after the
// user confirms it. Main thread; answers arrive later, never inside the call that asked.

#include <QList>
#include <QString>
#include <QVariantMap>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/js_json.h"
#include "base/result.h"

namespace tq::journal {
class NotificationHost;
struct PlanMapping;
}

namespace tq::ui_app {

struct ExternalFile {
  QString path;  // a location the interface can read: a URL or a local path
  QString name;  // the file's name with its extension
  bool operator==(const ExternalFile&) const = default;
};
using FileBatch = QList<ExternalFile>;
using Settle = std::function<void(Status)>;
struct AlertRequest;

inline constexpr const char* kCouldNotOpenFile = "Could not open that file.";

// Audio and video extensions.
bool isMediaFileName(const QString& name);
// The path when it is a URL already (file, blob, data, http, https, asset); else a file URL of it
// with "#" and "?" escaped.
QString fileUrlOf(const QString& path);

class ExternalFileQueue {
 public:
  // Handles one batch and settles it: a failure ends the batch and reaches its caller.
  using Handler = std::function<void(const FileBatch&, Settle done)>;

  // Queues one batch; `settled` is told once a handler has handled it.
  void openExternalFiles(FileBatch files, Settle settled = {});
  ExternalFileQueue() = default;
  ~ExternalFileQueue() { *alive_ = false; }
  ExternalFileQueue(const ExternalFileQueue&) = delete;
  ExternalFileQueue& operator=(const ExternalFileQueue&) = delete;
  // Answers the function that removes this handler when it is still the one installed.
  std::function<void()> installExternalFileHandler(Handler handler);
  bool hasHandler() const { return static_cast<bool>(handler_); }
  std::size_t waiting() const { return batches_.size(); }

 private:
  void drain();
  void takeNext();
  struct Waiting {
    FileBatch files;
    Settle settled;
  };
  std::deque<Waiting> batches_;
  Handler handler_;
  std::shared_ptr<int> handlerToken_;
  bool draining_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// What the plan import and the file routing call beyond the alerts.
struct ExternalFileDeps {
  // Creates the plan from a parsed file; throws on a database failure.
  std::function<journal::PlanMapping(const Json& planFile)> importPlan;
  // Opens the planner on the new plan once the root navigator is ready (within 8 s).
  std::function<void(const std::string& planId, std::function<void()> after)> openPlan;
  // Reads a dropped plan file's bytes; nothing when it cannot be read.
  std::function<std::optional<std::string>(const QString& url)> readText;
  // Imports an audio or video file as a backing (telling the user of a refusal or failure) and
  // answers the new backing's id; none: media files are refused.
  std::function<void(const QString& url, const QString& name, std::function<void(std::optional<QString>)> done)> importMedia;
  // Opens the studio on a backing once the root navigator is ready.
  std::function<void(const QString& backingId)> openStudio;
  // The playlist column's drop target while it shows a playlist: it takes the media files of a
  // batch and answers true; false (or none) when no playlist is shown.
  std::function<bool(const FileBatch& media)> playlistDrop;
  // Imports a score file into the library (records attached to the song being practised) and
  // answers the library's outcome ({action: "open", scoreId}, "alert", "playlist" or "none"); none:
  // score files are refused.
  std::function<QVariantMap(const QString& url, const QString& name)> importScore;
  // Acts on an outcome once the root navigator is ready: opens the score or the playlist picker.
  std::function<void(const QVariantMap& outcome)> openScore;
};

// Session plans (opened or dropped) and the routing of every other file by kind.
class ExternalFileRouter {
 public:
  explicit ExternalFileRouter(ExternalFileDeps deps);
  ~ExternalFileRouter();

  // Imports the plan text after the user confirms; `pathOrName` must end ".tqplan".
  void importPlanText(const QString& pathOrName, const std::string& text, std::function<void()> finished = {});
  // The queue's handler for one batch.
  void handleBatch(const FileBatch& files, Settle done);
  // A dropped plan's text from its URL, at most 4 MiB.
  static std::optional<std::string> readLocalText(const QString& url);

 private:
  // A question another alert pushed aside is asked again once no alert shows or waits.
  void ask(std::shared_ptr<const AlertRequest> question);
  // Imports the media files one after the other; the studio opens on the last that became a backing.
  void importMediaFiles(std::shared_ptr<FileBatch> media, int next, std::optional<QString> opened, Settle done);
  ExternalFileDeps deps_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Fetches what the host keeps (the pending plan, the pending files) at once and again on each
// announcing event; rounds of fetching files never overlap.
class OpenInWith {
 public:
  OpenInWith(journal::NotificationHost& host, ExternalFileQueue& queue, ExternalFileRouter& router);
  ~OpenInWith();
  void start();
  void stop();
  // The plan path being imported now, if any.
  const std::optional<QString>& importingPlan() const { return importing_; }

 private:
  void fetchPlan();
  void fetchFiles();
  void round();
  journal::NotificationHost& host_;
  ExternalFileQueue& queue_;
  ExternalFileRouter& router_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::optional<QString> importing_;
  bool roundRunning_ = false;
  bool roundWanted_ = false;
};

}  // namespace tq::ui_app
