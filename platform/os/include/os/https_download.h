#pragma once
// One HTTPS GET streamed straight into a file through a fixed 256 KiB buffer, with its SHA-256
// computed on the way, or the same from a file on this machine. Certificates are always verified (against the system's store, or a given CA
// file); no redirect is followed and no protocol other than HTTPS is spoken. Blocks the calling
// thread: run it on a thread of its own.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace tq::os {

struct HttpsRequest {
  std::string host;
  int port = 443;
  std::string path;  // begins with "/"
  std::string userAgent;
  std::filesystem::path caFile;  // empty: the system's certificate store
  // The connection, TLS included, must stand within connectTimeoutSec; afterwards the transfer
  // ends once it has moved fewer than lowSpeedBytesPerSec for stallSec, headers or body alike.
  int connectTimeoutSec = 30;
  int stallSec = 30;
  long lowSpeedBytesPerSec = 1024;
};

struct DownloadResult {
  std::uint64_t bytes = 0;
  std::string sha256Hex;  // of exactly the bytes written
};

// Failure reasons are codes: "net_open <n>", "net_connect <n>", "net_send <n>", "net_response <n>",
// "net_read <n>" (n: the transfer library's error number; 28 for a time limit), "net_http <status>",
// "write_failed", "net_cancelled". The file is created (emptied) only once the server answered 200.
// `progress` gets the byte count after every piece written; `stop` ends the transfer early.
Result<DownloadResult> downloadToFile(const HttpsRequest& request, const std::filesystem::path& destination,
                                      const std::function<void(std::uint64_t)>& progress,
                                      const std::atomic<bool>* stop = nullptr);

// A copy of a local file as a download of it: the same result, progress and stop. Failure reasons:
// "copy_open <errno>" and "copy_read <errno>" for the source, "write_failed", "net_cancelled".
Result<DownloadResult> copyToFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                  const std::function<void(std::uint64_t)>& progress,
                                  const std::atomic<bool>* stop = nullptr);

}  // namespace tq::os
