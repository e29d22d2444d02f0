// The strict JSON reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/json_parse.hpp"

namespace tidyloom::json {
namespace {

TEST(JsonParse, KeepsRepeatedKeysAndNumberKinds) {
    // The object keeps its members as a list in text order, so the repeated "a" fills entries 0
    // and 1 and the count is five, not four.
    auto v = parse(R"({"a":1,"a":-2,"b":2.0,"c":1e2,"d":18446744073709551615})");
    ASSERT_TRUE(v.ok()) << v.error_text();
    const Object& o = v->as_object();
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0].key, "a");
    // The spelling of a number decides its kind: digits without a sign give an unsigned integer
    // and a minus sign gives a signed one. A fraction or exponent gives a floating number even
    // where the value is whole, as in 2.0 and 1e2.
    EXPECT_EQ(o[0].value.kind(), Kind::unsigned_integer);
    EXPECT_EQ(o[1].key, "a");
    EXPECT_EQ(o[1].value.kind(), Kind::integer);
    EXPECT_EQ(o[1].value.as_int(), -2);
    EXPECT_EQ(o[2].value.kind(), Kind::floating);
    EXPECT_EQ(o[3].value.kind(), Kind::floating);
    // 18446744073709551615 is 2^64 - 1, too large for a signed 64-bit integer and not exact as a
    // double, so it comes back intact only through the unsigned kind.
    EXPECT_EQ(o[4].value.as_uint(), UINT64_MAX);
}

TEST(JsonParse, LastKeyWinsKeepsOneMemberAtTheFirstPosition) {
    ParseOptions options;
    options.last_key_wins = true;
    auto v = parse(R"({"a":1,"b":{"x":1,"x":2},"a":3})", options);
    ASSERT_TRUE(v.ok());
    const Object& o = v->as_object();
    // The second "a" overwrites the value in place: entry 0 becomes 3 and still stands before "b".
    // The rule holds at every level here, as the inner object also shrinks to one "x" with the
    // value 2.
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].key, "a");
    EXPECT_EQ(o[0].value, Value(std::uint64_t{3}));
    EXPECT_EQ(o[1].key, "b");
    ASSERT_EQ(o[1].value.as_object().size(), 1u);
    EXPECT_EQ(o[1].value.as_object()[0].value, Value(std::uint64_t{2}));
}

TEST(JsonParse, NestingIsBounded) {
    // A depth of 2 gives "[[]]": the text is well formed at every depth, so the nesting bound
    // alone can make it fail.
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The default bound is inclusive: 128 levels are read and the 129th is refused.
    EXPECT_TRUE(parse(nested(128)).ok());
    EXPECT_FALSE(parse(nested(129)).ok());
    // Far deeper than any stack would take: a failed read, not a crash.
    EXPECT_FALSE(parse(nested(1'000'000)).ok());
    ParseOptions shallow;
    shallow.max_depth = 2;
    // Objects and arrays count alike towards the depth and a plain value adds nothing, so
    // {"a":[1]} has two levels and one more array makes three.
    EXPECT_TRUE(parse(R"({"a":[1]})", shallow).ok());
    EXPECT_FALSE(parse(R"({"a":[[1]]})", shallow).ok());
}

TEST(JsonParse, ByteOrderMarksAndTrailingText) {
    ParseOptions one;
    one.bom = Bom::skip_one;
    ParseOptions all;
    all.bom = Bom::skip_all;
    struct Case {
        std::string text;
        bool refuse_ok;
        bool skip_one_ok;
        bool skip_all_ok;
    };
    // A mark counts only at the very first byte, so a space before it fails in every mode. White
    // space may surround the value, but a mark on its own leaves no value to read.
    const Case cases[] = {
        {"{}", true, true, true},
        {" {} \r\n\t", true, true, true},
        {"\xEF\xBB\xBF{}", false, true, true},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false, false, true},
        {" \xEF\xBB\xBF{}", false, false, false},
        {"{}\xEF\xBB\xBF", false, false, false},
        {"{} {}", false, false, false},
        {"{} x", false, false, false},
        {"", false, false, false},
        {"\xEF\xBB\xBF", false, false, false},
        {"\"\xC3\x28\"", false, false, false},  // ill-formed UTF-8 inside a text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.text).ok(), c.refuse_ok) << c.text;
        EXPECT_EQ(parse(c.text, one).ok(), c.skip_one_ok) << c.text;
        EXPECT_EQ(parse(c.text, all).ok(), c.skip_all_ok) << c.text;
    }
}

TEST(JsonParse, OnlyThePathAskedIsKept) {
    static constexpr std::string_view path[] = {"a", "b"};
    ParseOptions options;
    options.only = path;
    struct Case {
        std::string text;
        std::string kept;
    };
    // With the path a, b the first case drops "x" and "z" at the root and "y" inside "a", then
    // keeps all of "b". The path starts at the root, so in the last case the "a" inside "x" does
    // not match.
    const Case cases[] = {
        // The value at the path's end is kept whole, everything beside the path is not.
        {R"({"x":1,"a":{"y":[1],"b":{"c":[2,{"d":3}]}},"z":{}})", R"({"a":{"b":{"c":[2,{"d":3}]}}})"},
        {R"({"a":{"b":"text","c":"other"}})", R"({"a":{"b":"text"}})"},
        // A value along the path that is no object: kept as it is, an array kept empty.
        {R"({"a":5,"b":{"b":1}})", R"({"a":5})"},
        {R"({"a":[{"b":1}],"x":2})", R"({"a":[]})"},
        {R"([{"a":{"b":1}}])", "[]"},
        {R"("text")", R"("text")"},
        {R"({"x":{"a":{"b":1}}})", "{}"},
    };
    for (const Case& c : cases) {
        const Result<Value> kept = parse(c.text, options);
        ASSERT_TRUE(kept.ok()) << c.text << ": " << kept.error_text();
        // The two sides are compared as parsed values, with the expected text read under the
        // default options.
        EXPECT_EQ(*kept, parse(c.kept).value()) << c.text;
    }
}

TEST(JsonParse, WhatIsNotKeptIsCheckedButMayNestDeeper) {
    static constexpr std::string_view path[] = {"a", "b"};
    ParseOptions options;
    options.only = path;
    // 100,000 levels are far beyond the default bound of 128, so this text can pass only where the
    // bound is not applied.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::string wanted = R"("a":{"b":"kept"})";

    const Result<Value> kept = parse("{\"x\":" + deep + "," + wanted + "}", options);
    ASSERT_TRUE(kept.ok()) << kept.error_text();
    EXPECT_EQ(*kept, parse("{" + wanted + "}").value());
    // The same text without a path fails, which shows that the deep value was let through because
    // it is dropped.
    EXPECT_FALSE(parse("{\"x\":" + deep + "," + wanted + "}").ok());

    // Dropped values must still be well formed, in syntax and in UTF-8. In the last text the error
    // comes after the wanted value, so reading has to go on to the end even when the path has been
    // found.
    const std::string failing[] = {
        R"({"a":{"b":)" + deep + "}}",  // what is kept stays bounded
        R"({"x":[1,],)" + wanted + "}",
        "{\"x\":\"\xC3\x28\"," + wanted + "}",
        "{" + wanted + ",\"x\":[}",
    };
    for (const std::string& text : failing) {
        // The first text is over 200,000 characters long, so a failure message shows only its
        // beginning.
        EXPECT_FALSE(parse(text, options).ok()) << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace tidyloom::json
