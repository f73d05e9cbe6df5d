#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/js_json.h"

namespace tq {
namespace {

constexpr std::string_view R = kReplacementCharacter;

std::string rep(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += R;
  return out;
}

// One table for the validator, the lossy decoder and the JSON writer: each ill-formed maximal subpart
// becomes one U+FFFD.
TEST(Utf8, ValidityAndMaximalSubpartReplacement) {
  const struct {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8", true, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB8"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // U+FFFF, U+10FFFF
      {"a\xFF" "b", false, "a" + rep(1) + "b"},
      {"\x80", false, rep(1)},                                // a lone continuation byte
      {"\xE2\x82", false, rep(1)},                            // cut short at the end
      {"\xE2\x82x", false, rep(1) + "x"},                     // cut short before ASCII
      {"\xF0\x9F\x98x", false, rep(1) + "x"},
      {"\xF0\x9F\x98\xE2\x82\xAC", false, rep(1) + "\xE2\x82\xAC"},  // cut short before a whole sequence
      {"\xC0\xAF", false, rep(2)},                            // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", false, rep(3)},                        // overlong three-byte form
      {"\xED\xA0\x80", false, rep(3)},                        // a surrogate
      {"\xF4\x90\x80\x80", false, rep(4)},                    // past U+10FFFF
      {"\xF5\x80", false, rep(2)},
      {"\xC3\xA9\xA9", false, "\xC3\xA9" + rep(1)},           // one trail byte too many
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.in), c.valid) << testing::PrintToString(c.in);
    EXPECT_EQ(lossyUtf8(c.in), c.lossy) << testing::PrintToString(c.in);
    EXPECT_EQ(jsQuote(c.in), jsQuote(c.lossy)) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace tq
