#pragma once
// The separation program's output lines: splitting a stream into lines, and reading the
// "TQ_PROGRESS", "TQ_DONE" and "TQ_ERR" lines with the progress rate limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tq::stems {

// Cuts bytes into lines at "\n", dropping a trailing "\r". A line that is not valid UTF-8, or longer
// than maxLineBytes, is dropped and reading goes on, so the program never blocks on a full pipe.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t maxLineBytes = 64 * 1024) : maxLineBytes_(maxLineBytes) {}
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& onLine);
  // The last line when the stream ends without "\n".
  void finish(const std::function<void(std::string_view)>& onLine);

 private:
  void emitLine(const std::function<void(std::string_view)>& onLine);
  std::size_t maxLineBytes_;
  std::string pending_;
  bool overflow_ = false;
};

// A decimal signed 32-bit integer: optional sign, digits only, in range.
std::optional<std::int32_t> parseInt32(std::string_view field);

struct ProgressLine {
  std::int32_t done = 0;
  std::int32_t total = 0;
};

// What one standard-output line means; `kind` none for every line that is dropped.
struct OutputLine {
  enum class Kind { none, progress, done } kind = Kind::none;
  ProgressLine progress;
  std::int32_t sources = 0;
  double durationSec = 0;
};
OutputLine parseOutputLine(std::string_view line);

// The text of a "TQ_ERR " line, trimmed; nullopt for any other line.
std::optional<std::string> parseErrorLine(std::string_view line);

// Lets a progress line through at most once per 50 ms, except one whose done has reached its total.
class ProgressGate {
 public:
  explicit ProgressGate(double startMs) : lastMs_(startMs) {}
  bool admit(const ProgressLine& line, double nowMs);

 private:
  double lastMs_;
};

}  // namespace tq::stems
