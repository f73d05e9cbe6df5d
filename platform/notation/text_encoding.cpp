/*
 * Brings text in UTF-16 or Windows-1252 to UTF-8. For XML, xmlAsUtf8 looks at byte order marks
 * first, then at the shape of the first two bytes, then at the declared encoding; an empty
 * optional means that nothing was converted and the caller keeps its bytes. For loose strings with
 * no declaration, utf8FromCodePage decides by whether the bytes are valid UTF-8.
 */
#include "internal/text_encoding.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"

namespace tq::notation {
namespace {

// Does not check for surrogates, so callers must filter them out first. Example: 0x20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Indexed by the byte minus 0x80, for 0x80 to 0x9F only; bytes from 0xA0 on equal their code
// point.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string utf8FromUtf16(std::span<const std::uint8_t> bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(bigEndian ? (bytes[i] << 8) | bytes[i + 1] : (bytes[i + 1] << 8) | bytes[i]);
  };
  // A single byte left over at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char16_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // Half a pair on its own has no valid UTF-8 form. The unit after an unpaired high one is not
    // consumed and is read afresh in the next round.
    if (u >= 0xD800 && u <= 0xDFFF) out += kReplacementCharacter;
    else appendUtf8(out, u);
  }
  return out;
}

// The encoding an XML declaration names, lowered; empty without one.
std::string declaredEncoding(std::string_view head) {
  if (!head.starts_with("<?xml")) return {};
  auto end = head.find("?>");
  auto at = head.find("encoding");
  // A match beyond the closing ?> belongs to the document, not to its declaration.
  if (at == std::string_view::npos || (end != std::string_view::npos && at > end)) return {};
  auto quote = head.find_first_of("\"'", at);
  if (quote == std::string_view::npos) return {};
  auto close = head.find(head[quote], quote + 1);
  if (close == std::string_view::npos) return {};
  std::string name(head.substr(quote + 1, close - quote - 1));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

std::string utf8FromWindows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0xA0) appendUtf8(out, kWindows1252High[c - 0x80]);
    else appendUtf8(out, c);
  }
  return out;
}

std::string utf8FromCodePage(std::string_view bytes) {
  // Stops at the first NUL, as in fixed-size fields; without one, find gives npos and min picks
  // the full size.
  bytes = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
  // UTF-8 is tried first because accented Windows-1252 text seldom passes for it: a lone E9 is
  // invalid there and becomes é.
  return isValidUtf8(bytes) ? std::string(bytes) : utf8FromWindows1252(bytes);
}

std::optional<std::string> xmlAsUtf8(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2) {
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf8FromUtf16(bytes.subspan(2), false);
    if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf8FromUtf16(bytes.subspan(2), true);
    // Without a mark, the zero beside the opening '<' tells the byte order.
    if (bytes[0] == '<' && bytes[1] == 0) return utf8FromUtf16(bytes, false);
    if (bytes[0] == 0 && bytes[1] == '<') return utf8FromUtf16(bytes, true);
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::string encoding = declaredEncoding(text.substr(0, 200));
  // The Latin-1 names are read as Windows-1252 too, which differs only in 0x80 to 0x9F.
  if (encoding == "windows-1252" || encoding == "cp1252" || encoding == "iso-8859-1" || encoding == "latin1" ||
      encoding == "latin-1" || encoding == "iso_8859-1") {
    // The declaration stays, naming an encoding the text no longer has: the parser is told UTF-8.
    return utf8FromWindows1252(text);
  }
  return std::nullopt;
}

}  // namespace tq::notation
