/*
 * Answers one request for an asset by trying up to four table keys in turn, from the exact path
 * down to the entry document. The first candidate that is both in the table and decodes supplies
 * the body, and its key then steers the rest: the content type, the UTF-8 repair of HTML and the
 * page policy. Nothing is kept between calls.
 */
#include "assetserver/request.h"

#include <QLoggingCategory>

#include "assetserver/decompress.h"
#include "base/utf8.h"
#include "internal/request_parts.h"

Q_LOGGING_CATEGORY(lcAssets, "tq.assets", QtWarningMsg)

namespace tq::assetserver {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

void logFallback(const std::string& path, const std::string& to) {
  qCDebug(lcAssets, "Asset `%s` not found; fallback to %s", path.c_str(), to.c_str());
}

}  // namespace

// Names are compared exactly, case included, and the first match wins. The view points into this
// answer's own header, so it must not outlive it; an absent header gives an empty view.
std::string_view AssetAnswer::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

namespace {

// An SVG file is never sniffed: its text may well begin like an HTML page.
std::string typeOf(std::string_view requestedPath, std::string_view servedKey, std::span<const std::uint8_t> body) {
  // The requested path decides whether to sniff, while the served key decides the extension. A
  // missing "logo.svg" that falls back to "/index.qml" is therefore typed "text/x-qml" without its
  // body being looked at.
  if (!endsWith(requestedPath, ".svg")) {
    const std::string_view sniffed = detail::sniffedType(body);
    if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
  }
  return std::string(detail::extensionType(servedKey));
}

}  // namespace

std::string contentTypeOf(std::string_view path, std::span<const std::uint8_t> body) {
  return typeOf(path, path, body);
}

AssetAnswer answerAssetRequest(const AssetTable& table, std::string_view target, const ServeOptions& options) {
  const std::string path = detail::requestPath(target);
  const std::string entry(kEntryDocument);

  struct Candidate {
    std::string key;
    std::string note;  // how the miss before it is logged
  };
  const Candidate candidates[] = {
      {detail::keyOf(path), {}},
      {detail::keyOf(path + std::string(kDocumentSuffix)), path + std::string(kDocumentSuffix)},
      {detail::keyOf(path + "/" + entry), path + "/" + entry},
      {"/" + entry, entry},
  };

  AssetAnswer answer;
  // Order matters: "a/b/?x=1" gives path "a/b", tried as "/a/b", then with the document suffix,
  // then "/a/b/index.qml", then "/index.qml". An entry that fails to decode is logged and passed
  // over like a miss.
  for (const Candidate& c : candidates) {
    if (!c.note.empty()) logFallback(path, c.note);
    const AssetEntry* found = findAsset(table, c.key);
    if (!found) continue;
    auto bytes = decompressAsset(table, *found);
    if (!bytes) {
      qCWarning(lcAssets, "%s", bytes.reason().c_str());
      continue;
    }
    answer.assetKey = c.key;
    answer.body = std::move(bytes).value();
    break;
  }

  // An empty assetKey can stand for "nothing served" because keyOf never returns an empty string.
  if (answer.assetKey.empty()) {
    answer.status = 500;
    answer.headers = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", options.origin}};
    const std::string text = "asset not found: " + path;
    answer.body.assign(text.begin(), text.end());
    return answer;
  }

  answer.status = 200;
  answer.headers = options.extraHeaders;
  answer.headers.emplace_back("Access-Control-Allow-Origin", options.origin);
  // The repair comes before typing, so the bytes sniffed are the ones sent.
  if (endsWith(answer.assetKey, ".html")) {
    const std::string text = lossyUtf8(
        std::string_view(reinterpret_cast<const char*>(answer.body.data()), answer.body.size()));
    answer.body.assign(text.begin(), text.end());
  }
  // The served file's own name decides the extension rule: a fallback answers the entry document.
  answer.headers.emplace_back("Content-Type", typeOf(path, answer.assetKey, answer.body));
  if (endsWith(answer.assetKey, ".html") && !options.contentSecurityPolicy.empty()) {
    answer.headers.emplace_back(
        "Content-Security-Policy",
        detail::pagePolicy(options.contentSecurityPolicy, options.directivesServedAsWritten, table, answer.assetKey));
  }
  return answer;
}

}  // namespace tq::assetserver
