// The JSON writer and the UTF-8 helpers.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_parse.hpp"
#include "records/json_write.hpp"
#include "records/utf8.hpp"

namespace tidyloom::json {
namespace {

// Pins the writer's output byte for byte in both styles, then the escaping of strings, then the
// two UTF-8 helpers on one shared table. The layout test parses a text and writes the value back,
// so the compact result must equal the input. Ill-formed bytes leave quote and to_valid_utf8 as
// the same three-byte replacement character.
TEST(JsonWrite, PrettyLayout) {
    auto v = parse(R"({"a":1,"b":[],"c":{},"d":["x",{"e":null}],"f":-1,"g":true})");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(write(*v, Style::pretty),
              "{\n"
              "  \"a\": 1,\n"
              "  \"b\": [],\n"
              "  \"c\": {},\n"
              "  \"d\": [\n"
              "    \"x\",\n"
              "    {\n"
              "      \"e\": null\n"
              "    }\n"
              "  ],\n"
              "  \"f\": -1,\n"
              "  \"g\": true\n"
              "}");
    EXPECT_EQ(write(*v, Style::compact), R"({"a":1,"b":[],"c":{},"d":["x",{"e":null}],"f":-1,"g":true})");
}

TEST(JsonWrite, EscapesOnlyQuoteBackslashAndControls) {
    EXPECT_EQ(quote("a\"b\\c/d"), R"("a\"b\\c/d")");
    EXPECT_EQ(quote("\n\t\r\b\f\x01\x1f\x7f"), "\"\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\"");
    EXPECT_EQ(quote("caf\xC3\xA9 \xD9\x81"), "\"caf\xC3\xA9 \xD9\x81\"");
    // Ill-formed UTF-8 is written as U+FFFD, never refused.
    EXPECT_EQ(quote("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\"");
    // These two bytes begin a three-byte character that never ends; together they give one U+FFFD,
    // not two.
    EXPECT_EQ(quote("\xE2\x82"), "\"\xEF\xBF\xBD\"");
    // A written text reads back unchanged.
    const std::string tricky = "C:\\Users\\\"me\"\n\xF0\x9F\x93\x81";
    auto back = parse(quote(tricky));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->as_string(), tricky);
}

TEST(Utf8, ValidityAndReplacement) {
    struct Case {
        std::string in;
        bool valid;
        std::string replaced;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A cut-off but possible beginning gives one mark, E2 82 for example. ED A0 can begin no
    // character, so each of the three bytes there gets its own.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9", true, "\xC3\xA9"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"\xC0\xAF", false, fffd + fffd},          // overlong
        {"\xED\xA0\x80", false, fffd + fffd + fffd},  // surrogate
        {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"a\xE2\x82", false, "a" + fffd},           // cut short
        {"\x80z", false, fffd + "z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(to_valid_utf8(c.in), c.replaced) << c.in;
    }
}

}  // namespace
}  // namespace tidyloom::json
