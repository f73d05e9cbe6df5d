/*
 * Pins the exact wording of argument errors: how a JSON value is named, and how a failed read
 * names the key and the command. Requests with a JSON body and with a bytes body are both covered.
 */
#include "base/args.h"

#include <gtest/gtest.h>

namespace tq::args {
namespace {

// Both JSON flavours name a value alike, so the reminder record and the command table write one text.
TEST(Args, ValuesAreNamedAsTheJsonReaderNamesThem) {
  // Numbers are named from the parsed value and not from the source text, so 1e3 and 1000.0 read
  // the same.
  const struct {
    const char* json;
    const char* named;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"-3", "integer `-3`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1000.0", "floating point `1000.0`"},
      {"1e3", "floating point `1000.0`"},
      {"0.5", "floating point `0.5`"},
      {"1e300", "floating point `1e+300`"},
      {R"("a\"b")", R"(string "a\"b")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(Json::parse(c.json)), c.named) << c.json;
    EXPECT_EQ(describe(nlohmann::json::parse(c.json)), c.named) << c.json;
  }
  EXPECT_EQ(invalidType(nlohmann::json::parse("1e3"), "u64"), "invalid type: floating point `1000.0`, expected u64");
}

TEST(Args, ReadersNameTheKeyAndTheCommand) {
  // The string under frames has the wrong type, while big, which is 2^32, and neg are integers
  // outside the range asked for. The first gives "invalid type", the others "invalid value".
  const Request r{"stems_start", Json{{"frames", "0"}, {"big", 4294967296LL}, {"neg", -1}, {"on", true}}, {}};
  EXPECT_EQ(i32(r, "frames", r.name).reason(),
            "invalid args `frames` for command `stems_start`: invalid type: string \"0\", expected i32");
  EXPECT_EQ(i32(r, "big", r.name).reason(),
            "invalid args `big` for command `stems_start`: invalid value: integer `4294967296`, expected i32");
  EXPECT_EQ(u64(r, "neg", "x").reason(), "invalid args `neg` for command `x`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(text(r, "gone", "x").reason(), "invalid args `gone` for command `x`: command x missing required key gone");
  EXPECT_EQ(*boolean(r, "on", "x"), true);
  // A bytes payload has no keys to look up: text reports that as an error, while optional just
  // returns null.
  const Request bytes{"stems_write", Bytes{1, 2}, {}};
  EXPECT_EQ(text(bytes, "rel", bytes.name).reason(),
            "invalid args `rel` for command `stems_write`: command stems_write expected a value for key rel but the "
            "IPC call used a bytes payload");
  EXPECT_EQ(optional(bytes, "rel"), nullptr);
}

}  // namespace
}  // namespace tq::args
