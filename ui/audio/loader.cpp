#include "audio/loader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include <QByteArray>

#include "assetserver/request.h"
#include "decoder/decoder.h"

namespace fs = std::filesystem;

namespace tq::audio {

namespace {
constexpr std::string_view kOpfs = "opfs://";
constexpr std::string_view kFileUri = "file://";
constexpr std::string_view kDataUrl = "data:";

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }
}  // namespace

Result<std::vector<std::string>> opfsPathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string rest = startsWith(path, kOpfs) ? path.substr(kOpfs.size()) : path;
  std::size_t at = 0;
  // The test is <= because a path ending in "/" leaves at equal to the size; that last, empty part
  // is then read and dropped.
  while (at <= rest.size()) {
    const auto slash = rest.find('/', at);
    const std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "..") return tq::fail("invalid OPFS path");
    if (part.find('\\') != std::string::npos || part.find('\0') != std::string::npos) return tq::fail("invalid OPFS path");
    if (!part.empty() && part != ".") parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  if (parts.empty()) return tq::fail("empty OPFS path");
  return parts;
}

// Cuts the query or fragment before looking for the last slash, so a slash inside a query is not
// taken for a folder: "songs/take.wav?from=a/b" gives "take.wav". A path that ends in a slash
// gives "file".
std::string audioFileName(const std::string& path) {
  std::string p = path;
  if (auto q = p.find_first_of("?#"); q != std::string::npos) p = p.substr(0, q);
  const auto slash = p.find_last_of('/');
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  return name.empty() ? "file" : name;
}

// Goes by the extension alone, in any letter case, and does not look at the content: "Take.WAV"
// gives "audio/wav". A name without a dot or with an extension not in the table gets the general
// binary type.
std::string mimeTypeForPath(const std::string& path) {
  const std::string name = audioFileName(path);
  const auto dot = name.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::pair<const char*, const char*> table[] = {
      {"wav", "audio/wav"},   {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},       {"aac", "audio/aac"},
      {"aiff", "audio/aiff"}, {"aif", "audio/aiff"},        {"flac", "audio/flac"},     {"ogg", "audio/ogg"},
      {"webm", "audio/webm"}, {"pdf", "application/pdf"},   {"json", "application/json"}, {"html", "text/html"},
      {"htm", "text/html"},   {"xml", "application/xml"}};
  for (const auto& [e, m] : table)
    if (ext == e) return m;
  return "application/octet-stream";
}

Result<Bytes> dataUrlBytes(std::string_view url) {
  if (url.substr(0, kDataUrl.size()) != kDataUrl) return tq::fail("invalid data URL");
  const auto comma = url.find(',');
  if (comma == std::string_view::npos) return tq::fail("invalid data URL");
  const std::string_view header = url.substr(kDataUrl.size(), comma - kDataUrl.size());
  // A view without a copy, valid only as long as the caller's url is; both decoders below return
  // bytes of their own.
  const QByteArray payload = QByteArray::fromRawData(url.data() + comma + 1, static_cast<qsizetype>(url.size() - comma - 1));
  QByteArray decoded;
  // The length test comes first because header.size() - 7 would wrap around on a shorter header.
  // Without the marker the payload is percent-decoded: "data:,a%20b" gives the three bytes "a b".
  if (header.size() >= 7 && header.substr(header.size() - 7) == ";base64") {
    auto r = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return tq::fail("invalid data URL");
    decoded = *r;
  } else {
    decoded = QByteArray::fromPercentEncoding(payload);
  }
  return Bytes(decoded.begin(), decoded.end());
}

AudioLoader::AudioLoader(OpfsResolver resolver, Warn warn, Sleep sleep)
    : resolver_(std::move(resolver)), warn_(std::move(warn)), sleep_(std::move(sleep)) {
  // Fills in a real sleep when none was passed, so loadAndDecode() can call sleep_ without testing
  // it.
  if (!sleep_) sleep_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void AudioLoader::setResolver(OpfsResolver resolver) {
  std::lock_guard lock(mutex_);
  resolver_ = std::move(resolver);
}

void AudioLoader::setAssetReader(AssetReader reader) {
  std::lock_guard lock(mutex_);
  assets_ = std::move(reader);
}

// Needs a url that starts with the application origin, which readFile() has checked, since that
// many characters are cut off unseen.
Result<Bytes> AudioLoader::readAsset(const std::string& url) const {
  std::string rest = url.substr(assetserver::kAppOrigin.size());
  // The query is cut before percent-decoding, so an encoded "%3F" stays part of the name:
  // "/a%3Fb.wav?v=1" gives the key "/a?b.wav".
  if (auto q = rest.find_first_of("?#"); q != std::string::npos) rest.resize(q);
  const QByteArray raw = QByteArray::fromRawData(rest.data(), static_cast<qsizetype>(rest.size()));
  std::string key = QByteArray::fromPercentEncoding(raw).toStdString();
  // The key starts with a slash in every case; the bare origin becomes "/".
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  AssetReader r;
  {
    std::lock_guard lock(mutex_);
    r = assets_;
  }
  if (!r) return tq::fail("assets unavailable");
  return r(key);
}

Result<fs::path> AudioLoader::resolve(const std::string& path) const {
  if (path.empty()) return tq::fail("empty path");
  if (startsWith(path, kOpfs)) {
    auto parts = opfsPathParts(path);
    if (!parts.ok()) return tq::fail(parts.reason());
    OpfsResolver r;
    {
      std::lock_guard lock(mutex_);
      r = resolver_;
    }
    if (!r) return tq::fail("OPFS unavailable");
    return r(*parts);
  }
  if (startsWith(path, kFileUri)) return fs::path(path.substr(kFileUri.size()));
  if (path.find("://") != std::string::npos) return tq::fail("unsupported address");
  return fs::path(path);
}

Result<Bytes> AudioLoader::readFile(const std::string& path) const {
  if (startsWith(path, kDataUrl)) return dataUrlBytes(path);
  // The origin alone, or followed by a path: "tarvello://application/..." is another host.
  if (startsWith(path, assetserver::kAppOrigin) &&
      (path.size() == assetserver::kAppOrigin.size() || std::string_view("/?#").find(path[assetserver::kAppOrigin.size()]) != std::string_view::npos))
    return readAsset(path);
  auto p = resolve(path);
  if (!p.ok()) return tq::fail(p.reason());
  std::error_code ec;
  // Folders and devices are refused here as well as missing files; an error from the file system
  // also counts as not found.
  if (!fs::is_regular_file(*p, ec)) return tq::fail("file not found");
  const auto size = fs::file_size(*p, ec);
  if (ec) return tq::fail("file not readable");
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxFileBytes) return tq::fail("file too large");
  std::ifstream in(*p, std::ios::binary);
  if (!in) return tq::fail("file not readable");
  Bytes bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken gives a failure, not a buffer with a zero-filled
  // end. An empty file passes and gives empty bytes.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return tq::fail("file not readable");
  return bytes;
}

Result<fs::path> AudioLoader::fileOnDisk(const std::string& path) const {
  if (startsWith(path, kDataUrl) || startsWith(path, assetserver::kAppOrigin)) return tq::fail("not a file");
  return resolve(path);
}

Status AudioLoader::writeFile(const std::string& opfsPath, const Bytes& bytes) const {
  if (!startsWith(opfsPath, kOpfs)) return tq::fail("not an OPFS path");
  auto p = resolve(opfsPath);
  if (!p.ok()) return tq::fail(p.reason());
  std::error_code ec;
  fs::create_directories(p->parent_path(), ec);
  if (ec) return tq::fail("cannot create folder");
  // Written beside the target, so the rename stays within one folder and a failed write leaves the
  // old file as it was.
  const fs::path tmp = p->string() + ".part";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This also catches a stream that failed to open, because the write before it then did nothing
    // and the stream is still in a failed state.
    if (!out.flush()) {
      fs::remove(tmp, ec);
      return tq::fail("write failed");
    }
  }
  fs::rename(tmp, *p, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return tq::fail("write failed");
  }
  return {};
}

// Warns once per path, even if a later failure has another reason. The set is emptied once it
// holds more than 64 paths, which bounds its size but lets an old path be reported again.
void AudioLoader::warnPath(const std::string& path, const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    if (warned_.size() > 64) warned_.clear();
    if (!warned_.insert(path).second) return;
  }
  // A data URL can be megabytes long: its head names it well enough.
  const std::string shown = startsWith(path, kDataUrl) && path.size() > 48 ? path.substr(0, 48) + "…" : path;
  if (warn_) warn_("[tarvello-audio.web] could not load audio \"" + shown + "\" — " + reason);
}

std::shared_ptr<audiograph::AudioBuffer> AudioLoader::decodeBytes(const Bytes& bytes, double sampleRate, std::string* reason,
                                                                 decoder::DecodeLimits limits) const {
  auto decoded = decoder::decodeAudio(bytes, sampleRate, limits);
  if (!decoded.ok()) {
    if (reason) *reason = decoded.reason();
    return nullptr;
  }
  auto buf = std::make_shared<audiograph::AudioBuffer>();
  buf->sampleRate = decoded->sampleRate;
  buf->channels = std::move(decoded->channels);
  return buf;
}

std::shared_ptr<audiograph::AudioBuffer> AudioLoader::loadAndDecode(const std::string& path, double sampleRate, int retries,
                                                                   decoder::DecodeLimits limits) {
  if (path.empty()) return nullptr;
  Result<Bytes> bytes = tq::fail("not read");
  // The first try is not a retry: retries = 3 gives four attempts with waits of 120, 240 and 360
  // ms between them, all on the calling thread. A negative count still gives one attempt.
  const int attempts = std::max(0, retries) + 1;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    bytes = readFile(path);
    if (bytes.ok()) break;
    if (attempt < attempts) sleep_(120 * attempt);
  }
  if (!bytes.ok()) {
    warnPath(path, bytes.reason());
    return nullptr;
  }
  std::string reason;
  // Decoding is tried once; only reading is repeated.
  auto buf = decodeBytes(*bytes, sampleRate, &reason, limits);
  if (!buf) warnPath(path, reason);
  return buf;
}

// Decodes the whole file to measure it, so it costs as much as loading. The rate returned is that
// of the decoded buffer.
std::optional<ProbeResult> AudioLoader::probeAudio(const std::string& path, double sampleRate) {
  auto buf = loadAndDecode(path, sampleRate);
  if (!buf) return std::nullopt;
  return ProbeResult{buf->durationSec(), buf->sampleRate, buf->numberOfChannels(), mimeTypeForPath(path)};
}

}  // namespace tq::audio
