#pragma once
// A loopback HTTPS server for the download tests: its own CA and a certificate for "localhost",
// made when it starts, and one scripted reply per connection.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tq::stems::testing_support {

struct Reply {
  int status = 200;
  std::string body;
  std::optional<std::size_t> contentLength;  // default: the body's size
  std::optional<std::size_t> cutAfter;       // send this many body bytes, then drop the connection
  bool holdUntilReleased = false;  // before the status line
  bool stallAfterHeaders = false;  // send the head, then nothing until released
};

class TlsServer {
 public:
  explicit TlsServer(const std::filesystem::path& folder);
  ~TlsServer();
  int port() const { return port_; }
  const std::filesystem::path& caFile() const { return caFile_; }
  void setReply(Reply reply);
  void release();
  std::vector<std::string> requests();  // the head of every request, as received

 private:
  void serve();
  void answer(int client);
  int port_ = 0;
  int listener_ = -1;
  std::filesystem::path caFile_;
  void* context_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  Reply reply_;
  bool released_ = false;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tq::stems::testing_support
