/*
 * Splits UTF-8 into sequences and judges each one. isValidUtf8 stops at the first ill-formed
 * sequence, while lossyUtf8 replaces it; both move on by the length utf8SequenceAt returns, which
 * is never 0.
 */
#include "base/utf8.h"

namespace tq {

// The offset must lie inside the text, since the lead byte is read unchecked.
Utf8Sequence utf8SequenceAt(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t trail = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte; later ones are always 80..BF
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) lo = 0xA0;  // overlong below U+0800
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) lo = 0x90;  // overlong below U+10000
    if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t k = 1;
  // Stops at the first byte that does not fit, leaving it for the next call: E2 82 followed by x
  // gives length 2, ill-formed, and x is read afresh.
  for (; k <= trail && at + k < s.size(); ++k) {
    const unsigned char c = byte(at + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
  }
  return {k, k == trail + 1};
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto seq = utf8SequenceAt(s, i);
    if (!seq.wellFormed) return false;
    i += seq.length;
  }
  return true;
}

std::string lossyUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto seq = utf8SequenceAt(s, i);
    if (seq.wellFormed) out.append(s.substr(i, seq.length));
    else out += kReplacementCharacter;
    i += seq.length;
  }
  return out;
}

}  // namespace tq
