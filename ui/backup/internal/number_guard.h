#pragma once
// Reads JSON text from a file or a string and passes it on unchanged, except for a number too large
// for a double (1e400), which a JavaScript engine reads as Infinity but our parser refuses: it is
// passed on as the text kInfiniteNumber, so one such value is ignored like any value that cannot be
// stored instead of making the whole file unreadable. Reports how much of the source it has read, and
// ends the text once more than a limit has come in, however large the source said it was at first.

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

namespace tq::backup {

// What stands for a number beyond the range of a double (of either sign).
inline constexpr const char* kInfiniteNumber = "\x01tq-infinite-number\x01";

class NumberGuard final : public std::streambuf {
 public:
  // `progress` gets the bytes read so far; it is called once per chunk.
  NumberGuard(std::istream& source, std::function<void(std::uint64_t)> progress = {},
              std::uint64_t limitBytes = UINT64_MAX);
  // More than the limit came in: what was passed on is cut short.
  bool overLimit() const { return over_; }

 protected:
  int_type underflow() override;

 private:
  void take(const char* data, std::size_t n);
  void endNumber();
  std::istream& source_;
  std::function<void(std::uint64_t)> progress_;
  std::string chunk_, out_, number_;
  std::uint64_t read_ = 0, limit_;
  bool inString_ = false, escaped_ = false, ended_ = false, over_ = false;
};

}  // namespace tq::backup
