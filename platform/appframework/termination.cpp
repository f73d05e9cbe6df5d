/*
 * Turns SIGTERM, SIGINT and SIGHUP into a normal end of the Qt event loop. The handler only writes
 * a byte to a socket pair, since little else is allowed inside a signal handler; a notifier on the
 * other end then exits the loop with code 0.
 */
#include "internal/termination.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace tq::appframework {
namespace {

int wakeFd[2] = {-1, -1};

void onSignal(int) {
  // write can change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const char byte = 1;
  (void)!::write(wakeFd[1], &byte, 1);
  errno = saved;
}

}  // namespace

void endLoopOnTerminationSignals(QObject& owner) {
  if (wakeFd[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFd) != 0) return;
  auto* reader = new QSocketNotifier(wakeFd[0], QSocketNotifier::Read, &owner);
  QObject::connect(reader, &QSocketNotifier::activated, &owner, [] {
    char drain[16];
    while (::read(wakeFd[0], drain, sizeof drain) > 0) {
    }
    QCoreApplication::exit(0);
  });
  // The handlers go in last, when the socket they write to exists.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace tq::appframework
