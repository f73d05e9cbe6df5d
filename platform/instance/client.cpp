#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "instance/guard.h"
#include "internal/wire.h"

namespace tq::instance {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// One request, one answer frame; nothing when the instance is absent, of another user, or slow.
std::optional<std::string> exchange(const std::string& payload, int timeoutMs) {
  auto folder = runtimeFolder();
  if (!folder) return std::nullopt;
  auto path = socketPath(*folder).string();
  sockaddr_un addr{};
  if (path.size() >= sizeof(addr.sun_path)) return std::nullopt;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid())
    return std::nullopt;

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string out = wire::frame(payload);
  std::size_t sent = 0;
  while (sent < out.size()) {
    pollfd p{fd.get(), POLLOUT, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
    auto n = ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::nullopt;
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  char buf[256];
  for (;;) {
    bool bad = false;
    if (auto reply = wire::takeFrame(in, bad)) return reply;
    if (bad) return std::nullopt;
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return std::nullopt;
    auto n = ::recv(fd.get(), buf, sizeof(buf), 0);
    if (n <= 0) return std::nullopt;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool sendHandover(const Handover& handover, int timeoutMs) {
  auto reply = exchange(wire::encodeHandover(handover), timeoutMs);
  return reply && *reply == std::string(1, static_cast<char>(wire::Kind::ack));
}

std::optional<bool> askRunningInstanceInFront(int timeoutMs) {
  auto reply = exchange(std::string(1, static_cast<char>(wire::Kind::inFront)), timeoutMs);
  if (!reply || reply->size() != 1) return std::nullopt;
  if ((*reply)[0] == static_cast<char>(wire::Kind::yes)) return true;
  if ((*reply)[0] == static_cast<char>(wire::Kind::no)) return false;
  return std::nullopt;
}

}  // namespace tq::instance
