/*
 * Compares the JSON writer with the text JavaScript gives: a table of numbers for jsNumber, then
 * whole values, compact and indented, and the escaping of strings. Expected texts are written out
 * in full, so any change of spacing, key order or digits shows up.
 */
#include "base/js_json.h"

#include <gtest/gtest.h>

#include <limits>

namespace tq {
namespace {

// One row of the number table. Rows sit on both sides of each change of layout: 1e20 is written in
// full but 1e21 with an exponent, 0.000001 plainly but 1e-7 not.
struct NumberCase {
  double value;
  const char* text;
};

class JsNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(JsNumber, PrintsAsJavaScriptDoes) { EXPECT_EQ(jsNumber(GetParam().value), GetParam().text); }

// Expected texts are what String(x) gives in a JavaScript engine.
INSTANTIATE_TEST_SUITE_P(Table, JsNumber,
                         testing::Values(NumberCase{120.0, "120"}, NumberCase{0.0, "0"}, NumberCase{-0.0, "0"},
                                         NumberCase{1e-7, "1e-7"}, NumberCase{1.5e-7, "1.5e-7"},
                                         NumberCase{0.000001, "0.000001"}, NumberCase{0.1, "0.1"},
                                         NumberCase{0.1 + 0.2, "0.30000000000000004"},
                                         NumberCase{123.456, "123.456"}, NumberCase{-2.5, "-2.5"},
                                         NumberCase{1e21, "1e+21"}, NumberCase{1e20, "100000000000000000000"},
                                         NumberCase{123456789012345680000.0, "123456789012345680000"},
                                         NumberCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                                         NumberCase{5e-324, "5e-324"}, NumberCase{2.0 / 3.0, "0.6666666666666666"},
                                         NumberCase{std::numeric_limits<double>::infinity(), "Infinity"}));

TEST(JsJson, KeepsInsertionOrderAndWritesCompactly) {
  // The keys are out of alphabetical order on purpose, so a sorting container would fail here. The
  // 2.0 must lose its fraction.
  Json value = Json::object();
  value["zeta"] = 1;
  value["alpha"] = 2.0;
  value["mid"] = Json::array({0.5, nullptr, true, "x"});
  EXPECT_EQ(toJsJson(value), R"({"zeta":1,"alpha":2,"mid":[0.5,null,true,"x"]})");
}

TEST(JsJson, PrettyPrintsLikeStringifyWithTwoSpaces) {
  Json value = Json::object();
  value["kind"] = "tq-backup";
  value["empty"] = Json::array();
  value["none"] = Json::object();
  value["list"] = Json::array({1, Json::object({{"a", 1e-7}})});
  // Each level adds two spaces, so "a", three levels deep, stands six in; the empty list and
  // object stay on one line.
  EXPECT_EQ(toJsJson(value, 2),
            "{\n"
            "  \"kind\": \"tq-backup\",\n"
            "  \"empty\": [],\n"
            "  \"none\": {},\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": 1e-7\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsJson, EscapesAsStringifyDoes) {
  EXPECT_EQ(jsQuote("a\"b\\c\n\t\x01\x7f/é"), "\"a\\\"b\\\\c\\n\\t\\u0001\x7f/é\"");
}

TEST(JsJson, ReplacesInvalidUtf8AndWritesNonFiniteAsNull) {
  // FF is one bad byte and gives one U+FFFD. C0 never starts a sequence, so C0 and 80 give one
  // each. The literal is split because b would otherwise be read as another hex digit.
  EXPECT_EQ(jsQuote(std::string("a\xff" "b\xc0\x80")), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
  Json value = Json::array({std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()});
  EXPECT_EQ(toJsJson(value), "[null,null]");
}

}  // namespace
}  // namespace tq
