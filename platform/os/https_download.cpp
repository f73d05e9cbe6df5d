/*
 * Fetches a body over HTTPS, or reads a local file, and writes it to a destination while hashing
 * it with SHA-256. Both routes share a Transfer and pass each piece through writeHashed, so the
 * byte count, digest and progress calls work the same way for either. In the HTTPS route libcurl
 * drives the work from curl_easy_perform: onBody receives the pieces, onTick polls the stop flag,
 * and both leave their findings in the Transfer. Afterwards downloadToFile turns those findings
 * and the curl code into one reason text, and the order of its checks decides which reason wins.
 */
#include "os/https_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "os/child_process.h"

namespace tq::os {
namespace {

// Serves as libcurl's receive buffer size and as the read size in copyToFile. It is a long because
// curl_easy_setopt takes its numbers through variable arguments and expects that type.
constexpr long kBufferBytes = 256 * 1024;

// State of one transfer, handed to the curl callbacks as their user pointer. The raw pointers are
// borrowed from the calling function and must outlive it; the descriptor in file is owned and
// closes on every early return. copyToFile leaves curl and stop null and checks the stop flag
// itself.
struct Transfer {
  CURL* curl = nullptr;
  const std::filesystem::path* destination = nullptr;
  const std::function<void(std::uint64_t)>* progress = nullptr;
  const std::atomic<bool>* stop = nullptr;
  UniqueFd file;
  EVP_MD_CTX* digest = nullptr;
  std::uint64_t bytes = 0;
  // Stays 0 until a response code has been fetched, which downloadToFile reads as no answer from
  // the server.
  long status = 0;
  // Tells a local file error apart from a network one, since curl reports both kinds of refused
  // piece with the same write error.
  bool writeFailed = false;
  // Set by the first body piece, not by the headers themselves, so a response without a body
  // leaves it false.
  bool headersDone = false;
};

// Empties an existing file, so it is called late: after a 200 status in downloadToFile, and after
// the source and digest are ready in copyToFile. A failure before that leaves the old content in
// place.
bool openDestination(Transfer& t) {
  // Never through a link planted in the destination's place.
  t.file = UniqueFd(::open(t.destination->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  return static_cast<bool>(t.file);
}

// Writes a piece to the destination and adds it to the digest and the count.
bool writeHashed(Transfer& t, const char* data, size_t length) {
  // write may take less than it was given. If 100000 of 262144 bytes go out, the next round starts
  // at offset 100000 with 162144 left.
  for (size_t done = 0; done < length;) {
    ssize_t n = ::write(t.file.get(), data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, otherwise the loop could spin without moving on.
    if (n <= 0) {
      t.writeFailed = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // Runs after the whole piece is on file, so the digest and the count cover the same bytes.
  EVP_DigestUpdate(t.digest, data, length);
  t.bytes += length;
  if (*t.progress) (*t.progress)(t.bytes);
  return true;
}

// Returns the length it was given to go on; CURL_WRITEFUNC_ERROR makes curl_easy_perform end with
// a write error.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t length = size * count;
  if (!t.headersDone) {
    t.headersDone = true;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
    // Ends the transfer before the destination is touched. For a 404 with a body, status stays 404
    // and downloadToFile reports "net_http 404" instead of the write error this causes.
    if (t.status != 200) return CURL_WRITEFUNC_ERROR;
    if (!openDestination(t)) {
      t.writeFailed = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
  if (!writeHashed(t, data, length)) return CURL_WRITEFUNC_ERROR;
  return length;
}

// A nonzero return makes curl_easy_perform end with CURLE_ABORTED_BY_CALLBACK, which becomes
// "net_cancelled". Without a stop flag it returns 0.
int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.stop && t.stop->load() ? 1 : 0;
}

std::string withCode(const char* tag, CURLcode code) { return std::string(tag) + " " + std::to_string(code); }

// Which step of the exchange a transfer error belongs to, in the terms the caller reports.
std::string transferError(CURLcode code, bool connected, bool gotHeaders) {
  // A time limit has one code for every phase, so the phase comes from how far the exchange got:
  // code 28 gives "net_connect 28" before TLS is up, "net_response 28" before a status, and
  // "net_read 28" after it.
  if (code == CURLE_OPERATION_TIMEDOUT)
    return withCode(gotHeaders ? "net_read" : connected ? "net_response" : "net_connect", code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return withCode(gotHeaders ? "net_read" : "net_connect", code);
    case CURLE_SEND_ERROR:
      return withCode("net_send", code);
    default:
      return withCode(gotHeaders ? "net_read" : "net_response", code);
  }
}

// Writes two lowercase digits per byte, high half first: 0xa7 becomes "a7".
std::string hex(const unsigned char* bytes, unsigned length) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

using Digest = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Gives null when allocation or initialisation fails, so callers need a single check.
Digest newDigest() {
  Digest digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (digest && EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) digest.reset();
  return digest;
}

// Ends the digest, which can take no more data afterwards. SHA-256 gives 32 bytes, hence 64
// characters.
std::string finalHex(EVP_MD_CTX* digest) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(digest, sum, &length);
  return hex(sum, length);
}

}  // namespace

Result<DownloadResult> downloadToFile(const HttpsRequest& request, const std::filesystem::path& destination,
                                      const std::function<void(std::uint64_t)>& progress,
                                      const std::atomic<bool>* stop) {
  static std::once_flag globalInit;
  // Global setup must come before the first handle and happen once, even when two threads start
  // their first download together.
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  Digest digest = newDigest();
  if (!curl || !digest) return fail(withCode("net_open", CURLE_FAILED_INIT));

  // Declared after curl and digest, so it is destroyed before the objects it points to.
  Transfer t;
  t.curl = curl.get();
  t.destination = &destination;
  t.progress = &progress;
  t.stop = stop;
  t.digest = digest.get();

  std::string url = "https://" + request.host;
  if (request.port != 443) url += ":" + std::to_string(request.port);
  url += request.path;

  // no header beyond Host and User-Agent
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, "Accept:"),
                                                                       curl_slist_free_all);
  CURL* c = curl.get();
  // A header name with nothing after the colon tells libcurl to leave out its default Accept
  // header. The list is not copied and must live until the transfer is over.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferBytes);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress reporting is off by default, and onTick would not be called without this.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTick);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  // Keeps libcurl from using signals for timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A server that stops answering must not hold the one download slot for ever.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request.connectTimeoutSec));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSec);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stallSec));

  CURLcode code = curl_easy_perform(c);
  // Cancellation and write failures are checked before the general curl code, since they would
  // otherwise be reported as network errors.
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail("net_cancelled");
  if (t.writeFailed) return fail("write_failed");
  // No body piece arrived, so onBody has not fetched the status; a bodyless 404 gets its code
  // here.
  if (!t.headersDone) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status != 0 && t.status != 200) return fail("net_http " + std::to_string(t.status));
  if (code != CURLE_OK) {
    curl_off_t tlsUpUs = 0;
    // The time at which the TLS handshake finished, or 0 if it did not, which tells transferError
    // whether the connection stood.
    curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &tlsUpUs);
    return fail(transferError(code, tlsUpUs > 0, t.status == 200));
  }
  // Reached when curl succeeded but status is still 0, as other values have returned above.
  if (t.status != 200) return fail(withCode("net_status", code));
  if (!t.file && !openDestination(t)) return fail("write_failed");  // an empty body
  // close can report a delayed write error, so its result counts. release gives the descriptor up
  // first, so the destructor does not close it a second time.
  if (::close(t.file.release()) != 0) return fail("write_failed");

  return DownloadResult{t.bytes, finalHex(digest.get())};
}

// Opens the source and prepares the digest before the destination, so an unreadable source does
// not empty an existing destination.
Result<DownloadResult> copyToFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                                  const std::function<void(std::uint64_t)>& progress,
                                  const std::atomic<bool>* stop) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return fail("copy_open " + std::to_string(errno));
  Digest digest = newDigest();
  if (!digest) return fail("copy_open " + std::to_string(ENOMEM));
  Transfer t;
  t.destination = &destination;
  t.progress = &progress;
  t.digest = digest.get();
  if (!openDestination(t)) return fail("write_failed");
  std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
  while (true) {
    // Checked once per piece, so a stop takes effect after at most one more read and write.
    if (stop && stop->load()) return fail("net_cancelled");
    ssize_t n = ::read(in.get(), buffer.get(), kBufferBytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("copy_read " + std::to_string(errno));
    if (n == 0) break;
    if (!writeHashed(t, buffer.get(), static_cast<size_t>(n))) return fail("write_failed");
  }
  if (::close(t.file.release()) != 0) return fail("write_failed");
  return DownloadResult{t.bytes, finalHex(digest.get())};
}

}  // namespace tq::os
