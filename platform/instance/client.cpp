/*
 * Plays the later start's side of the local socket: each public call encodes one request, and
 * exchange() connects, checks who is listening, sends the frame and waits for one answer frame.
 * The outcome separates a request that never got through from one delivered without a usable
 * answer, because only the first may be sent again. Every call opens its own connection and blocks
 * the calling thread, with no state kept between calls.
 */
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

// Owns one descriptor and closes it on every return path of exchange(). It cannot be copied, as
// two owners would close the same number twice.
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

// Never negative, because poll() takes a negative timeout as waiting without end. At 0 poll()
// still reports what is ready now.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// How far one request got: never reached the instance (nothing of it was delivered), delivered
// whole but not answered in time, or answered.
struct Exchange {
  // Starts as unreached, so each bare `return {}` in exchange() reports that nothing was
  // delivered.
  enum class Outcome { unreached, unanswered, answered } outcome = Outcome::unreached;
  std::string reply;
};

// One request, one answer frame; unreached when the instance is absent or of another user.
Exchange exchange(const std::string& payload, int timeoutMs) {
  using Outcome = Exchange::Outcome;
  auto folder = runtimeFolder();
  if (!folder) return {};
  auto path = socketPath(*folder).string();
  sockaddr_un addr{};
  // The path needs room for its terminating zero, hence >=: a path as long as the array itself is
  // refused, not cut off.
  if (path.size() >= sizeof(addr.sun_path)) return {};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return {};
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return {};

  // One deadline covers sending and waiting for the answer, so time spent on the first is taken
  // from the second.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string out = wire::frame(payload);
  std::size_t sent = 0;
  // A frame cut short is dropped by the instance when the socket closes, so it counts as unreached.
  while (sent < out.size()) {
    pollfd p{fd.get(), POLLOUT, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return {};
    // send() may take only part of the frame, so the loop goes on from `sent`. MSG_NOSIGNAL turns
    // a closed peer into an error return where SIGPIPE would end the process.
    auto n = ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return {};
    sent += static_cast<std::size_t>(n);
  }
  std::string in;
  char buf[256];
  for (;;) {
    bool bad = false;
    // From here on the whole frame has been sent, so failures count as unanswered, no longer as
    // unreached.
    if (auto reply = wire::takeFrame(in, bad)) return {Outcome::answered, std::move(*reply)};
    if (bad) return {Outcome::unanswered, {}};
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) return {Outcome::unanswered, {}};
    auto n = ::recv(fd.get(), buf, sizeof(buf), 0);
    if (n <= 0) return {Outcome::unanswered, {}};
    in.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

Delivery deliverHandover(const Handover& handover, int ackWaitMs) {
  auto result = exchange(wire::encodeHandover(handover), ackWaitMs);
  switch (result.outcome) {
    case Exchange::Outcome::unreached:
      return Delivery::unreached;
    case Exchange::Outcome::unanswered:
      return Delivery::unanswered;
    case Exchange::Outcome::answered:
      break;
  }
  // Only a reply of exactly the one acknowledging byte counts as taken. Anything else is
  // unanswered, which tells the caller not to send the arguments again.
  return result.reply == std::string(1, static_cast<char>(wire::Kind::ack)) ? Delivery::taken
                                                                             : Delivery::unanswered;
}

bool sendHandover(const Handover& handover, int timeoutMs) {
  return deliverHandover(handover, timeoutMs) == Delivery::taken;
}

std::optional<bool> askRunningInstanceInFront(int timeoutMs) {
  auto result = exchange(std::string(1, static_cast<char>(wire::Kind::inFront)), timeoutMs);
  // No answer and a malformed one both give nothing, so a caller can tell "not in front" from
  // "unknown".
  if (result.outcome != Exchange::Outcome::answered || result.reply.size() != 1) return std::nullopt;
  if (result.reply[0] == static_cast<char>(wire::Kind::yes)) return true;
  if (result.reply[0] == static_cast<char>(wire::Kind::no)) return false;
  return std::nullopt;
}

}  // namespace tq::instance
