/*
 * Decides which process is the primary instance and runs its side of the socket. acquire() tries
 * the lock file: the winner opens the listening socket, a loser hands its arguments over through
 * the client calls. serve() later passes the waiting socket to a QLocalServer, whose connections
 * arrive in onConnection(), where frames are collected, answered and given to the two callbacks.
 * Calls go in the order acquire(), then serve().
 */
#include "instance/guard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <chrono>
#include <thread>

#include "base/app_identity.h"
#include "internal/wire.h"

namespace tq::instance {

namespace {

// A listening socket at `path` that only we may reach; -1 when it cannot be made.
int listenAt(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  ::unlink(path.c_str());  // a dead holder's socket; we hold the lock
  // bind() creates the socket file under this mask, so it has mode 0600 from its first moment
  // (0777 without 0177). The mask belongs to the whole process and is put back at once.
  const mode_t old = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::umask(old);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Guard::Guard(QObject* parent) : QObject(parent) {}
Guard::~Guard() {
  // Still set only when serve() has not run; after that the descriptor is no longer this object's
  // to close.
  if (listening_ >= 0) ::close(listening_);
}

Role Guard::acquire(const Handover& self, int connectWaitMs, int ackWaitMs) {
  auto folder = runtimeFolder();
  if (!folder) return Role::standalone;
  lock_ = std::make_unique<QLockFile>(
      QString::fromStdString((*folder / (std::string(kAppIdentifier) + ".lock")).string()));
  lock_->setStaleLockTime(0);  // only a dead holder makes the lock stale
  // Waits no time for the lock: a held lock means another start came first, and the hand-over
  // below is the next step.
  if (lock_->tryLock(0)) {
    listening_ = listenAt(socketPath(*folder).string());
    return Role::primary;
  }
  lock_.reset();
  // The holder may still be between taking the lock and listening: retry for a short while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMs);
  // Tries at least once, even with a wait of 0. With 100 ms and attempts that fail at once, it
  // tries at about 0, 40 and 80 ms and gives up at 120.
  do {
    switch (deliverHandover(self, ackWaitMs)) {
      case Delivery::taken:
        return Role::handedOver;
      case Delivery::unanswered:
        return Role::standalone;  // the holder has our arguments or is hung: sending again opens them twice
      case Delivery::unreached:
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  } while (std::chrono::steady_clock::now() < deadline);
  return Role::standalone;
}

void Guard::serve() {
  // Does nothing without a listening socket or when called a second time.
  if (listening_ < 0 || server_) return;
  server_ = new QLocalServer(this);
  connect(server_, &QLocalServer::newConnection, this, &Guard::onConnection);
  if (!server_->listen(listening_)) {
    ::close(listening_);
  }
  listening_ = -1;  // the server owns it now
}

void Guard::onConnection() {
  // One signal may stand for several waiting connections, so all pending ones are taken.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::getuid()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Shared with the handler below, which outlives this call; it keeps the bytes of an unfinished
    // frame until the next read completes it.
    auto buffer = std::make_shared<std::string>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      const QByteArray chunk = socket->readAll();
      buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      bool bad = false;
      // A read may bring part of a frame or several at once, so complete frames are cut off until
      // none is left.
      while (auto payload = wire::takeFrame(*buffer, bad)) {
        if (!payload->empty() && (*payload)[0] == static_cast<char>(wire::Kind::inFront)) {
          const bool front = inFront_ ? inFront_() : false;
          socket->write(QByteArray::fromStdString(
              wire::frame(std::string(1, static_cast<char>(front ? wire::Kind::yes : wire::Kind::no)))));
          socket->flush();
          continue;
        }
        auto handover = wire::decodeHandover(*payload);
        if (!handover) {
          bad = true;
          break;
        }
        // Acknowledged before the callback runs, so the later start need not wait for whatever the
        // callback does with the arguments.
        socket->write(QByteArray::fromStdString(wire::frame(std::string(1, static_cast<char>(wire::Kind::ack)))));
        socket->flush();
        if (onHandover_) onHandover_(std::move(*handover));
      }
      if (bad) socket->abort();
    });
  }
}

}  // namespace tq::instance
