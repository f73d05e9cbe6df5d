#pragma once
// One running instance per user. The first start listens on a local socket in the user's runtime
// folder ($XDG_RUNTIME_DIR, mode 0600, peers of another user refused); a later start hands its
// argument list and working folder to it and ends. Short processes (a reminder task) ask the running
// instance whether its main window is in front.
//
// Threads: acquire() and the client calls run on the calling thread and need neither an event loop
// nor a Qt application, so a second start hands over before it opens a display; serve() runs on the
// main thread once the application exists, and the server side reports there. Starts that arrive
// between acquire() and serve() wait in the socket's backlog.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLockFile;

namespace tq::instance {

struct Handover {
  std::vector<std::string> args;  // program path first
  std::string workingFolder;      // empty when the second start could not read it
};

enum class Role {
  primary,     // this process serves later starts
  handedOver,  // a running instance took our arguments: end with exit code 0
  standalone,  // another instance holds the lock but cannot be reached: run without serving
};

// The folder holding the lock and the socket; nothing when no safe folder exists.
std::optional<std::filesystem::path> runtimeFolder();
std::filesystem::path socketPath(const std::filesystem::path& folder);

class Guard : public QObject {
  Q_OBJECT
 public:
  using HandoverFn = std::function<void(Handover)>;
  using InFrontFn = std::function<bool()>;

  explicit Guard(QObject* parent = nullptr);
  ~Guard() override;

  // Becomes the primary instance (taking the lock and opening the socket), or hands `self` to the
  // running one. `connectWaitMs` bounds how long a start that finds the lock held tries to reach the
  // holder; once it has delivered its arguments it waits up to `ackWaitMs` for the holder (busy
  // starting, or on a loaded machine) to confirm, and never sends them twice.
  Role acquire(const Handover& self, int connectWaitMs = 700, int ackWaitMs = 10000);
  // Primary only, once a QCoreApplication exists: takes the starts that arrive, from now on and
  // those already waiting.
  void serve();

  // Primary only: called on this object's thread for every later start, in arrival order.
  void setHandoverHandler(HandoverFn fn) { onHandover_ = std::move(fn); }
  // Primary only: answers askRunningInstanceInFront; false while unset.
  void setInFrontQuery(InFrontFn fn) { inFront_ = std::move(fn); }

 private:
  void onConnection();
  std::unique_ptr<QLockFile> lock_;
  int listening_ = -1;  // the bound socket until serve() hands it to the server
  QLocalServer* server_ = nullptr;
  HandoverFn onHandover_;
  InFrontFn inFront_;
};

// How a hand-over went: no instance could be reached (nothing was delivered, so trying again is
// safe), it was delivered whole but not confirmed within the wait, or the instance took it.
enum class Delivery { unreached, unanswered, taken };
Delivery deliverHandover(const Handover& handover, int ackWaitMs);

// Sends `handover` to the running instance; true once it confirmed receipt.
bool sendHandover(const Handover& handover, int timeoutMs);

// Whether the running instance's main window is in front; nothing when no instance answers in time.
std::optional<bool> askRunningInstanceInFront(int timeoutMs);

}  // namespace tq::instance
