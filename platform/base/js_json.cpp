/*
 * Writes JSON values as text in the style of JavaScript's JSON.stringify. Both toJsJson overloads
 * hand an empty string to one recursive template, write, which appends to it; strings and keys go
 * through appendEscaped, finite floats through jsNumber. jsQuote uses the same escaping for a lone
 * string, so text is quoted alike whichever way it gets here. No state is kept between calls.
 */
#include "base/js_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace tq {
namespace {

// Appends `text` with ill-formed UTF-8 replaced by U+FFFD and JSON escapes applied.
void appendEscaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = begin;
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            // Control characters without a short form need four hex digits. The first two are
            // always 00 here, so 0x1F becomes 1 from the high half and f from the low half.
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++p;
      continue;
    }
    // From 0x80 up, a whole sequence is taken at once. An ill-formed one still has a length of at
    // least 1, so the loop always moves on.
    const auto seq = utf8SequenceAt(text, static_cast<std::size_t>(p - begin));
    if (seq.wellFormed) out.append(reinterpret_cast<const char*>(p), seq.length);
    else out += kReplacementCharacter;
    p += seq.length;
  }
}

template <class J>
void write(std::string& out, const J& value, int indent, int depth) {
  auto newline = [&](int level) {
    // With an indent of zero or less, everything stays on one line.
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<std::size_t>(indent * level), ' ');
  };
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; return;
    case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; return;
    // Integers do not pass through jsNumber, so they keep every digit even beyond 2^53, where a
    // double would round.
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.template get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(value.template get<std::uint64_t>());
      return;
    case nlohmann::json::value_t::number_float: {
      double d = value.template get<double>();
      // JSON has no spelling for NaN or infinity; they must be caught before jsNumber turns them
      // into words.
      out += std::isfinite(d) ? jsNumber(d) : "null";
      return;
    }
    case nlohmann::json::value_t::string:
      out += '"';
      appendEscaped(out, value.template get_ref<const std::string&>());
      out += '"';
      return;
    case nlohmann::json::value_t::binary: out += "null"; return;
    case nlohmann::json::value_t::array: {
      // Returning before any newline keeps an empty list as [] in indented output too.
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write(out, item, indent, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        out += '"';
        appendEscaped(out, it.key());
        out += indent > 0 ? "\": " : "\":";
        write(out, it.value(), indent, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string jsNumber(double value) {
  if (std::isnan(value)) return "NaN";
  // Negative zero compares equal to 0 and leaves here, so it never gets a minus sign.
  if (value == 0) return "0";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::string out;
  if (value < 0) {
    out += '-';
    value = -value;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits += c;
  }
  int exp10 = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
  int k = static_cast<int>(digits.size());
  // The value is 0.digits times 10^n, with k digits. For 123.456 the scientific form is
  // 1.23456e+02, so the digits are 123456, k is 6, n is 3, and the point goes after the third
  // digit.
  int n = exp10 + 1;
  // Whole numbers are padded with zeros: 1e20 has k 1 and n 21 and gets 20 zeros, while 1e21 has n
  // 22 and falls through to the exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // For 0.000001 n is -5, which puts five zeros before the digit; 1e-7 has n -6 and takes an
    // exponent instead.
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string toJsJson(const Json& value, int indent) {
  std::string out;
  write(out, value, indent, 0);
  return out;
}

std::string toJsJson(const nlohmann::json& value, int indent) {
  std::string out;
  write(out, value, indent, 0);
  return out;
}

std::string jsQuote(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text);
  out += '"';
  return out;
}

}  // namespace tq
