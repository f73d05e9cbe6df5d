/*
 * Packs a handover into a length-prefixed byte string and takes it apart again. The payload is a
 * kind byte, an argument count, each argument behind its length and then the working folder; a
 * frame puts the payload's own length in front. Numbers are four bytes, highest first. A receiver
 * cuts one frame off its buffer with takeFrame and hands the payload to decodeHandover.
 */
#include "internal/wire.h"

namespace tq::instance::wire {
namespace {

void putU32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xff));
  out.push_back(static_cast<char>((v >> 16) & 0xff));
  out.push_back(static_cast<char>((v >> 8) & 0xff));
  out.push_back(static_cast<char>(v & 0xff));
}

// Moves at past the number only on success; 00 00 01 02 reads as 258.
std::optional<std::uint32_t> getU32(const std::string& in, std::size_t& at) {
  if (in.size() < at + 4) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  at += 4;
  return v;
}

std::optional<std::string> getText(const std::string& in, std::size_t& at) {
  auto n = getU32(in, at);
  if (!n || in.size() - at < *n) return std::nullopt;
  std::string s = in.substr(at, *n);
  at += *n;
  return s;
}

}  // namespace

std::string frame(const std::string& payload) {
  std::string out;
  putU32(out, static_cast<std::uint32_t>(payload.size()));
  return out + payload;
}

std::string encodeHandover(const Handover& handover) {
  std::string p(1, static_cast<char>(Kind::handover));
  putU32(p, static_cast<std::uint32_t>(handover.args.size()));
  for (const auto& a : handover.args) {
    putU32(p, static_cast<std::uint32_t>(a.size()));
    p += a;
  }
  putU32(p, static_cast<std::uint32_t>(handover.workingFolder.size()));
  p += handover.workingFolder;
  return p;
}

// None with bad untouched means more bytes are needed, and the buffer stays as it was.
std::optional<std::string> takeFrame(std::string& buffer, bool& bad) {
  std::size_t at = 0;
  auto n = getU32(buffer, at);
  if (!n) return std::nullopt;
  if (*n > kMaxFrameBytes) {
    bad = true;
    return std::nullopt;
  }
  if (buffer.size() - 4 < *n) return std::nullopt;
  std::string payload = buffer.substr(4, *n);
  buffer.erase(0, 4 + static_cast<std::size_t>(*n));
  return payload;
}

std::optional<Handover> decodeHandover(const std::string& payload) {
  if (payload.empty() || payload[0] != static_cast<char>(Kind::handover)) return std::nullopt;
  std::size_t at = 1;
  auto count = getU32(payload, at);
  if (!count || *count > kMaxArgs) return std::nullopt;
  Handover h;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto a = getText(payload, at);
    if (!a) return std::nullopt;
    h.args.push_back(std::move(*a));
  }
  auto cwd = getText(payload, at);
  // Bytes left over after the folder refuse the payload.
  if (!cwd || at != payload.size()) return std::nullopt;
  h.workingFolder = std::move(*cwd);
  return h;
}

}  // namespace tq::instance::wire
