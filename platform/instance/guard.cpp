#include "instance/guard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <chrono>
#include <thread>

#include "base/app_identity.h"
#include "internal/wire.h"

namespace tq::instance {

Guard::Guard(QObject* parent) : QObject(parent) {}
Guard::~Guard() = default;

Role Guard::acquire(const Handover& self, int connectWaitMs) {
  auto folder = runtimeFolder();
  if (!folder) return Role::standalone;
  lock_ = std::make_unique<QLockFile>(
      QString::fromStdString((*folder / (std::string(kAppIdentifier) + ".lock")).string()));
  lock_->setStaleLockTime(0);  // only a dead holder makes the lock stale
  if (lock_->tryLock(0)) {
    const auto path = QString::fromStdString(socketPath(*folder).string());
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (server_->listen(path)) {
      ::chmod(path.toLocal8Bit().constData(), 0600);
      connect(server_, &QLocalServer::newConnection, this, &Guard::onConnection);
    }
    return Role::primary;
  }
  lock_.reset();
  // The holder may still be between taking the lock and listening: retry for a short while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(connectWaitMs);
  do {
    if (sendHandover(self, 500)) return Role::handedOver;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  } while (std::chrono::steady_clock::now() < deadline);
  return Role::standalone;
}

void Guard::onConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::getuid()) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<std::string>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
      const QByteArray chunk = socket->readAll();
      buffer->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      bool bad = false;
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
        socket->write(QByteArray::fromStdString(wire::frame(std::string(1, static_cast<char>(wire::Kind::ack)))));
        socket->flush();
        if (onHandover_) onHandover_(std::move(*handover));
      }
      if (bad) socket->abort();
    });
  }
}

}  // namespace tq::instance
