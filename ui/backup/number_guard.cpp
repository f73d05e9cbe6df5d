/*
 * Each refill scans one chunk into the get area, copying strings verbatim and holding back each
 * number until the next character or the source's end completes it. String, escape and number
 * state lives in members, so a token split between chunks is handled as one.
 */
#include "internal/number_guard.h"

#include <cmath>
#include <cstdlib>

namespace tq::backup {
namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

bool numberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

NumberGuard::NumberGuard(std::istream& source, std::function<void(std::uint64_t)> progress, std::uint64_t limitBytes)
    : source_(source), progress_(std::move(progress)), limit_(limitBytes) {
  chunk_.resize(kChunkBytes);
}

void NumberGuard::endNumber() {
  if (number_.empty()) return;
  char* end = nullptr;
  const double value = std::strtod(number_.c_str(), &end);
  // The whole token must convert: 1e400 is swapped, while 1e400-2 passes unchanged for the parser
  // to judge.
  if (end == number_.c_str() + number_.size() && std::isinf(value)) {
    out_ += '"';
    // Written as JSON escapes, because raw control characters are invalid inside a JSON string.
    out_ += "\\u0001tq-infinite-number\\u0001";
    out_ += '"';
  } else {
    out_ += number_;
  }
  number_.clear();
}

void NumberGuard::take(const char* data, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (inString_) {
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') inString_ = false;
      out_ += c;
      continue;
    }
    if (!number_.empty() || (c == '-' || (c >= '0' && c <= '9'))) {
      if (numberChar(c)) {
        number_ += c;
        continue;
      }
      endNumber();
    }
    if (c == '"') inString_ = true;
    out_ += c;
  }
}

NumberGuard::int_type NumberGuard::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  out_.clear();
  // A chunk holding only digits yields no output yet; returning then would signal a false end.
  while (out_.empty() && !ended_) {
    source_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    const auto got = static_cast<std::size_t>(source_.gcount());
    read_ += got;
    if (read_ > limit_) {
      over_ = ended_ = true;
      out_.clear();
      break;
    }
    take(chunk_.data(), got);
    if (got < chunk_.size()) {
      ended_ = true;
      endNumber();
    }
    if (progress_) progress_(read_);
  }
  if (out_.empty()) return traits_type::eof();
  // The get area points into out_, which must stay untouched until the next refill.
  setg(out_.data(), out_.data(), out_.data() + out_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace tq::backup
