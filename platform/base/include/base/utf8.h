#pragma once
// UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
#include <cstddef>
#include <string>
#include <string_view>

namespace tq {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The sequence that starts at `s[at]`: its length, and whether it is well formed. An ill-formed one is
// its maximal subpart (the longest start of a well-formed sequence, at least one byte), which stands
// for one U+FFFD: a cut-short "\xE2\x82" is one replacement, "\xC0\xAF" is two.
struct Utf8Sequence {
  std::size_t length;
  bool wellFormed;
};
Utf8Sequence utf8SequenceAt(std::string_view s, std::size_t at);

bool isValidUtf8(std::string_view s);
// `s` with each maximal ill-formed subpart replaced by U+FFFD.
std::string lossyUtf8(std::string_view s);

}  // namespace tq
