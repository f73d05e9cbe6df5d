#pragma once
// The frames both sides speak: a 4-byte big-endian length, then a kind byte and its fields.
// Handover 'H': argument count, each argument and the working folder as length-prefixed bytes;
// answered by 'K'. In-front query 'F': answered by 'Y' or 'N'.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instance/guard.h"

namespace tq::instance::wire {

inline constexpr std::uint32_t kMaxFrameBytes = 4u << 20;
inline constexpr std::uint32_t kMaxArgs = 4096;

enum class Kind : char { handover = 'H', ack = 'K', inFront = 'F', yes = 'Y', no = 'N' };

std::string frame(const std::string& payload);
std::string encodeHandover(const Handover& handover);

// Cuts one complete frame off the front of `buffer`; nothing while incomplete. A declared length
// above the limit sets `bad`.
std::optional<std::string> takeFrame(std::string& buffer, bool& bad);
std::optional<Handover> decodeHandover(const std::string& payload);

}  // namespace tq::instance::wire
