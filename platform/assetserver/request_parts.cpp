/*
 * Holds the string and byte rules that answerAssetRequest strings together. A target goes through
 * requestPath and then keyOf to become a table key; the body found there is typed by sniffedType,
 * with extensionType as the fallback, and an HTML page gets its policy header from pagePolicy. The
 * functions keep no state, and those that return views of the input rely on the caller's text
 * staying alive.
 */
#include "internal/request_parts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "base/utf8.h"

namespace tq::assetserver::detail {
namespace {

// The value of one hex digit, or -1 for any other character, which percentDecodeLossy uses to
// recognise a malformed escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool startsWith(std::span<const std::uint8_t> body, std::string_view magic, std::size_t at = 0) {
  // The length is checked first, so a body shorter than the signature is a plain mismatch and is
  // never read past its end.
  if (body.size() < at + magic.size()) return false;
  return std::equal(magic.begin(), magic.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool asciiIEquals(std::span<const std::uint8_t> body, std::size_t at, std::string_view word) {
  if (body.size() < at + word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(body[at + i]) != std::toupper(static_cast<unsigned char>(word[i]))) return false;
  return true;
}

// The HTML signatures of the MIME sniffing standard: a tag name after leading white space, ended by a
// blank or ">".
bool looksLikeHtml(std::span<const std::uint8_t> body) {
  // Leading blanks are skipped without copying; a body of nothing but blanks leaves `at` at the
  // end, where no tag can match.
  std::size_t at = 0;
  while (at < body.size() && (body[at] == ' ' || body[at] == '\t' || body[at] == '\n' || body[at] == '\r' ||
                              body[at] == '\f'))
    ++at;
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (std::string_view tag : kTags) {
    if (!asciiIEquals(body, at, tag)) continue;
    // A comment opener needs no character after it, unlike the tag names.
    if (tag == "<!--") return true;
    const std::size_t end = at + tag.size();
    // The ending check tells short names from longer ones: "<BODY>" also matches "<B", but the
    // next character is "O", so the loop goes on until "<BODY" itself matches. A body that stops
    // right after the name does not count.
    if (end < body.size() && (body[end] == ' ' || body[end] == '>')) return true;
  }
  return false;
}

// Empty pieces are kept: "a;b;" gives "a", "b" and "", and an empty text gives one empty piece.
// The pieces are views into `text`. After the last one, start is text.size() + 1, which ends the
// loop.
std::vector<std::string_view> splitOn(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string percentDecodeLossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid, otherwise the "%" is kept as it stands: "%20" becomes
    // 2 * 16 + 0 = 32, a space, while "%2" and "%zz" pass through unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      raw.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      raw.push_back(text[i]);
    }
  }
  // UTF-8 is repaired only after all escapes are decoded, since one character may span several of
  // them, as "%C3%A9" does.
  return lossyUtf8(raw);
}

std::string requestPath(std::string_view target) {
  // The cut comes before decoding, so an encoded "%3F" stays part of the file name instead of
  // starting a query.
  const std::size_t cut = target.find_first_of("?#");
  if (cut != std::string_view::npos) target = target.substr(0, cut);
  if (!target.empty() && target.back() == '/') target.remove_suffix(1);
  std::string path = percentDecodeLossy(target);
  // Reached for "/" as well as for an empty target, since the single slash was already taken off
  // as the trailing one.
  if (path.empty()) return std::string(kEntryDocument);
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

// Brings different spellings of a path to one key: "a//./b\c" becomes "/a/b/c". A ".." part is not
// resolved; it stays in the key as ordinary text. With no parts left the key is "/".
std::string keyOf(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

// Rebuilds the policy directive by directive, so spacing is normalised and empty directives vanish
// even where no digest is added. For a page with digest D, "script-src https:" becomes "script-src
// https: 'self' D". A policy without "script-src" gains no such directive.
std::string pagePolicy(std::string_view policy, std::span<const std::string> servedAsWritten,
                       const AssetTable& table, std::string_view pageKey) {
  std::vector<std::string> written;
  for (std::string_view raw : splitOn(policy, ';')) {
    const std::string_view directive = trimmed(raw);
    if (directive.empty()) continue;
    std::vector<std::string_view> words;
    for (std::string_view w : splitOn(directive, ' '))
      if (!trimmed(w).empty()) words.push_back(trimmed(w));
    // front() is valid because a directive that is not empty after trimming holds at least one
    // word.
    const std::string_view name = words.front();
    std::vector<std::string_view> sources(words.begin() + 1, words.end());
    const bool asWritten =
        std::find(servedAsWritten.begin(), servedAsWritten.end(), name) != servedAsWritten.end();
    std::vector<std::string_view> added;
    // The digests are kept as views until `out` is built below, so they must stay valid after the
    // callback returns.
    if (name == "script-src" && !asWritten) forEachPageDigest(table, pageKey, [&](std::string_view d) { added.push_back(d); });
    // Style digests: the table keeps none, so "style-src" never changes.
    if (!added.empty()) {
      // "'self'" goes in only together with digests, and only when it is not listed already, so a
      // directive without digests keeps its sources and their order.
      if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
      sources.insert(sources.end(), added.begin(), added.end());
    }
    std::string out(name);
    for (std::string_view s : sources) {
      out += ' ';
      out += s;
    }
    written.push_back(std::move(out));
  }
  std::string header;
  for (const std::string& d : written) {
    if (!header.empty()) header += "; ";
    header += d;
  }
  return header;
}

// Compares fixed signatures first and tries the looser HTML test last. The literals carry the sv
// suffix because several contain NUL bytes, at which a plain C string would end.
std::string_view sniffedType(std::span<const std::uint8_t> body) {
  using namespace std::string_view_literals;
  if (startsWith(body, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (startsWith(body, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (startsWith(body, "GIF87a"sv) || startsWith(body, "GIF89a"sv)) return "image/gif";
  // A RIFF file names its content at offset 8, after the four-byte tag and a four-byte size, so
  // WebP and WAVE need both comparisons.
  if (startsWith(body, "RIFF"sv) && startsWith(body, "WEBP"sv, 8)) return "image/webp";
  if (startsWith(body, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (startsWith(body, "RIFF"sv) && startsWith(body, "WAVE"sv, 8)) return "audio/x-wav";
  if (startsWith(body, "ID3"sv) || startsWith(body, "\xFF\xFB"sv) || startsWith(body, "\xFF\xF3"sv) ||
      startsWith(body, "\xFF\xF2"sv))
    return "audio/mpeg";
  if (startsWith(body, "OggS"sv)) return "audio/ogg";
  if (startsWith(body, "fLaC"sv)) return "audio/x-flac";
  if (startsWith(body, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (startsWith(body, "PK\x03\x04"sv)) return "application/zip";
  if (startsWith(body, "%PDF-"sv)) return "application/pdf";
  // The literal is split because a hex escape takes every hex digit that follows, and the "a" of
  // "asm" is one.
  if (startsWith(body, "\x00" "asm"sv)) return "application/wasm";
  if (startsWith(body, "\x00\x01\x00\x00\x00"sv) || startsWith(body, "OTTO"sv)) return "application/font-sfnt";
  if (startsWith(body, "wOFF"sv)) return "application/font-woff";
  if (startsWith(body, "wOF2"sv)) return "font/woff2";
  if (looksLikeHtml(body)) return "text/html";
  return {};
}

// Matches the text after the last dot, case included. A dot in a directory name counts too:
// "/v1.2/file" yields "2/file", which matches no row and gets the default type. Without a dot the
// whole path is compared.
std::string_view extensionType(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kRows[] = {
      {"css", "text/css"},        {"less", "text/css"},
      {"sass", "text/css"},       {"styl", "text/css"},
      {"csv", "text/csv"},        {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},  {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},       {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},   {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
      {"qml", "text/x-qml"},      {"md", "text/markdown"},
  };
  for (const Row& r : kRows)
    if (r.ext == ext) return r.type;
  return "application/octet-stream";
}

}  // namespace tq::assetserver::detail
