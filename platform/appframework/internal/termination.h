#pragma once
// A logout, `kill` or Ctrl+C (SIGTERM, SIGHUP, SIGINT) ends the event loop the way closing the last
// window does, so everything that runs when the loop ends (the database flush) runs first. The
// signal handler only writes a byte; the loop reads it on the main thread.

class QObject;

namespace tq::appframework {

// Installs the handlers and the reader, owned by `owner` (the application object). Once per process.
void endLoopOnTerminationSignals(QObject& owner);

}  // namespace tq::appframework
