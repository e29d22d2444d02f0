// The strict reader and the writer of the JSON module.
#include <gtest/gtest.h>

#include <string>

#include "records/json_parse.hpp"
#include "records/json_write.hpp"
#include "records/utf8.hpp"

namespace tidyloom::json {
namespace {

TEST(JsonParse, KeepsRepeatedKeysAndNumberKinds) {
    auto v = parse(R"({"a":1,"a":-2,"b":2.0,"c":1e2,"d":18446744073709551615})");
    ASSERT_TRUE(v.ok()) << v.error_text();
    const Object& o = v->as_object();
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0].key, "a");
    EXPECT_EQ(o[0].value.kind(), Kind::unsigned_integer);
    EXPECT_EQ(o[1].key, "a");
    EXPECT_EQ(o[1].value.kind(), Kind::integer);
    EXPECT_EQ(o[1].value.as_int(), -2);
    EXPECT_EQ(o[2].value.kind(), Kind::floating);
    EXPECT_EQ(o[3].value.kind(), Kind::floating);
    EXPECT_EQ(o[4].value.as_uint(), UINT64_MAX);
}

TEST(JsonParse, LastKeyWinsKeepsOneMemberAtTheFirstPosition) {
    ParseOptions options;
    options.last_key_wins = true;
    auto v = parse(R"({"a":1,"b":{"x":1,"x":2},"a":3})", options);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(write(*v, Style::compact), R"({"a":3,"b":{"x":2}})");
}

TEST(JsonParse, NestingIsBounded) {
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    EXPECT_TRUE(parse(nested(128)).ok());
    EXPECT_FALSE(parse(nested(129)).ok());
    // Far deeper than any stack would take: a failed read, not a crash.
    EXPECT_FALSE(parse(nested(1'000'000)).ok());
    ParseOptions shallow;
    shallow.max_depth = 2;
    EXPECT_TRUE(parse(R"({"a":[1]})", shallow).ok());
    EXPECT_FALSE(parse(R"({"a":[[1]]})", shallow).ok());
}

TEST(JsonParse, ByteOrderMarksAndTrailingText) {
    ParseOptions skip;
    skip.bom = Bom::skip_all;
    struct Case {
        std::string text;
        bool refuse_ok;
        bool skip_ok;
    };
    const Case cases[] = {
        {"{}", true, true},
        {" {} \r\n\t", true, true},
        {"\xEF\xBB\xBF{}", false, true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false, true},
        {" \xEF\xBB\xBF{}", false, false},
        {"{}\xEF\xBB\xBF", false, false},
        {"{} {}", false, false},
        {"{} x", false, false},
        {"", false, false},
        {"\xEF\xBB\xBF", false, false},
        {"\"\xC3\x28\"", false, false},  // ill-formed UTF-8 inside a text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.text).ok(), c.refuse_ok) << c.text;
        EXPECT_EQ(parse(c.text, skip).ok(), c.skip_ok) << c.text;
    }
}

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
