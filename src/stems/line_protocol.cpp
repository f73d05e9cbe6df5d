/*
 * Turns the separation program's raw output into values: LineSplitter gathers chunks into lines,
 * parseOutputLine and parseErrorLine read the marked ones, and ProgressGate thins out progress. A
 * malformed line or field gives an empty result or a default, so one bad line does not end the
 * reading.
 */
#include "internal/line_protocol.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.h"

namespace tq::stems {

void LineSplitter::feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!overflow_) {
      // Tested before appending, so pending_ never grows past the limit. Once over, the rest of
      // the line is skipped until emitLine resets the flag.
      if (pending_.size() + piece.size() > maxLineBytes_) {
        overflow_ = true;
        pending_.clear();
      } else {
        pending_.append(piece);
      }
    }
    // An unfinished line stays in pending_ for the next call: "ab", then "c" and a newline, gives
    // "abc".
    if (end == std::string_view::npos) return;
    emitLine(onLine);
    bytes.remove_prefix(end + 1);
  }
}

void LineSplitter::finish(const std::function<void(std::string_view)>& onLine) {
  if (!pending_.empty() || overflow_) emitLine(onLine);
}

void LineSplitter::emitLine(const std::function<void(std::string_view)>& onLine) {
  if (!overflow_) {
    // The view points into pending_, so onLine must not keep it after returning.
    std::string_view line = pending_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (isValidUtf8(line)) onLine(line);
  }
  pending_.clear();
  overflow_ = false;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::optional<double> parseNumber(std::string_view field) {
  if (!field.empty() && field.front() == '+') {
    field.remove_prefix(1);
    // from_chars takes no leading plus, so it was stripped; without this test "+-1" would be read
    // as -1.
    if (!field.empty() && (field.front() == '+' || field.front() == '-')) return std::nullopt;
  }
  double value = 0;
  auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  return value;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::optional<std::int32_t> parseInt32(std::string_view field) {
  std::string_view digits = field;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stops before value can overflow. One past the largest positive number is let through for the
    // sake of -2147483648; without the minus sign the last range test rejects it.
    if (value > 2'147'483'648ll) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

OutputLine parseOutputLine(std::string_view line) {
  OutputLine out;
  if (line.size() < 8) return out;
  if (line.size() >= 12 && startsWith(line, "TQ_PROGRESS ")) {
    auto parts = fields(line.substr(12));
    // A bad or missing done becomes -1 and drops the line; a bad or missing total becomes 1000, so
    // "TQ_PROGRESS 5" means 5 of 1000.
    std::int32_t done = parts.size() > 0 ? parseInt32(parts[0]).value_or(-1) : -1;
    std::int32_t total = parts.size() > 1 ? parseInt32(parts[1]).value_or(1000) : 1000;
    if (done < 0) return out;
    out.kind = OutputLine::Kind::progress;
    out.progress = {done, total};
    return out;
  }
  if (startsWith(line, "TQ_DONE ")) {
    auto parts = fields(line.substr(8));
    // The line counts as done whatever follows; unreadable figures become 0.
    out.kind = OutputLine::Kind::done;
    out.sources = parts.size() > 0 ? parseInt32(parts[0]).value_or(0) : 0;
    out.durationSec = parts.size() > 1 ? parseNumber(parts[1]).value_or(0) : 0;
  }
  return out;
}

std::optional<std::string> parseErrorLine(std::string_view line) {
  if (line.size() < 7 || !startsWith(line, "TQ_ERR ")) return std::nullopt;
  std::string_view text = line.substr(7);
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool ProgressGate::admit(const ProgressLine& line, double nowMs) {
  // A gap of 49.9 ms floors to 49 and is held back, while 50 passes. lastMs_ moves only for
  // admitted lines, so refused ones do not delay the next.
  if (line.done < line.total && std::floor(nowMs - lastMs_) < 50) return false;
  lastMs_ = nowMs;
  return true;
}

}  // namespace tq::stems
