/*
 * Checks path handling that works on text alone: paths are split into components, and comparison,
 * sorting and containment are judged on these rather than on the raw characters. Repeated slashes,
 * trailing slashes and inner "." components therefore make no difference, while letter case and
 * the exact bytes of a name do. Equality leaves ".." standing, but the containment check resolves
 * it. The tests use tables of cases and also hold related functions against each other, so that
 * equality, order and containment cannot drift apart.
 */
#include "platform/path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace tidyloom::platform {
namespace {

using Parts = std::vector<std::string>;

TEST(PathText, ComponentsAndEquality) {
    struct Split {
        const char* path;
        Parts parts;
    };
    // A leading "/" is a component of its own, which is what tells "/a" from "a". An empty path
    // has no components at all.
    const Split splits[] = {
        {"", {}},
        {"/", {"/"}},
        {"//", {"/"}},
        {"/a//b/./c/", {"/", "a", "b", "c"}},
        {"/./a", {"/", "a"}},
        {".", {"."}},
        {"./a", {".", "a"}},  // a leading "." of a relative path counts
        {"a/./", {"a"}},
        {"/a/../b", {"/", "a", "..", "b"}},  // ".." is not resolved
        {"a\\b", {"a\\b"}},                   // only "/" separates
    };
    for (const Split& c : splits) {
        EXPECT_EQ(path_components(c.path), c.parts) << c.path;
        // Joined back, the components give a path equal to the original.
        const std::string joined = path_from_components(c.parts);
        // The joined text may be spelled differently, since "/a//b/./c/" loses its extra slashes
        // and its ".", so the check is for an equal path and not for equal text.
        EXPECT_TRUE(same_path(joined, c.path)) << c.path << " -> " << joined;
    }

    struct Pair {
        const char* a;
        const char* b;
        bool same;
    };
    const Pair pairs[] = {
        {"/a//b/", "/a/b", true},  {"/a/./b/.", "/a/b", true}, {"/", "//", true},
        {"", "", true},            {"/a/B", "/a/b", false},    {"a", "/a", false},
        {"./a", "a", false},       {"/a/../b", "/b", false},   {"a\\b", "a/b", false},
        {"/a/b", "/a/bc", false},  {"", "/", false},           {"", ".", false},
        {"/a/\xC3\xA9", "/a/e\xCC\x81", false},  // no Unicode forms: bytes compare
    };
    for (const Pair& c : pairs) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;
        // Equality must not depend on which side comes first, so each pair is also asked the other
        // way round.
        EXPECT_EQ(same_path(c.b, c.a), c.same) << c.b << " | " << c.a;
        // Equal paths are equivalent in path order too, so sorting and dedup agree.
        if (c.same) {
            EXPECT_FALSE(path_less(c.a, c.b) || path_less(c.b, c.a)) << c.a;
        }
    }

    std::vector<std::string> paths = {"/b", "/a/", "./x", "/a", "..", "/a/b", "/A", "/a/b/."};
    sort_unique_paths(paths);
    // Of equal paths the spelling met first stays: "/a/" stands for "/a", and "/a/b" for "/a/b/.".
    // Absolute paths come before relative ones, although "." is the smaller byte than "/", and
    // "/A" comes before "/a" by byte value.
    EXPECT_EQ(paths, (Parts{"/A", "/a/", "/a/b", "/b", "./x", ".."}));
}

TEST(PathText, JoinParentAndName) {
    struct Join {
        const char* base;
        const char* name;
        const char* joined;
    };
    // A slash is put in only where one is needed: an empty base gives the bare name, and a base
    // that already ends in "/" gets no second one.
    for (const Join& c : {Join{"", "config.json", "config.json"}, Join{"/a/", "b", "/a/b"},
                          Join{"/a", "b", "/a/b"}, Join{"/", "b", "/b"},
                          Join{"rel", "b", "rel/b"}}) {
        EXPECT_EQ(join_path(c.base, c.name), c.joined) << c.base << " + " << c.name;
    }
    struct Split {
        const char* path;
        const char* parent;
        const char* name;
    };
    // Going up from "/a/b.txt" gives "/a", then "/", then an empty text, so a loop over parents
    // comes to an end. A trailing slash does not hide the name: "a/b/" still gives "b".
    for (const Split& c : {Split{"/a/b.txt", "/a", "b.txt"}, Split{"/b.txt", "/", "b.txt"},
                           Split{"b.txt", "", "b.txt"}, Split{"/", "", ""},
                           Split{"a/b/", "a", "b"}, Split{"a//b", "a", "b"},
                           Split{"//b", "/", "b"}, Split{"", "", ""}}) {
        EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
    }
}

TEST(PathText, InsideOfResolvesTheTextComponentWise) {
    struct Case {
        const char* folder;
        const char* path;
        std::optional<std::string> below;  // nothing: not inside
    };
    // In "/d/staging/a/../../x" the two ".." take away "a" and "staging", which leaves "/d/x",
    // outside the folder. A ".." at the start of a relative path has nothing to take away and
    // stays, so "../staging/a" is not inside "staging", while "../a" is inside "..".
    const Case cases[] = {
        {"/d/staging", "/d/staging/2024-01-01/a.txt", "2024-01-01/a.txt"},
        {"/d/staging/", "/d//staging/./a.txt", "a.txt"},
        {"/d/staging", "/d/staging", std::nullopt},  // strictly inside
        {"/d/staging", "/d/staging/", std::nullopt},
        {"/d/staging", "/d/staging/..", std::nullopt},
        {"/d/staging", "/d/staging/../staging/x", "x"},
        {"/d/staging", "/d/staging/a/../../x", std::nullopt},
        {"/d/staging", "/d/stagingx/a", std::nullopt},  // a text prefix is no parent
        {"/a/b", "/a/bc", std::nullopt},
        {"/d/staging", "/../d/staging/a", "a"},  // ".." of the root is the root
        {"/d/staging", "d/staging/a", std::nullopt},
        {"/d/Staging", "/d/staging/a", std::nullopt},
        {"/", "/a", "a"},
        {"/", "/", std::nullopt},
        {"staging", "staging/a", "a"},
        {"staging", "./staging/a", "a"},
        {"staging", "../staging/a", std::nullopt},
        {"..", "../a", "a"},
        {"", "a", std::nullopt},  // an empty folder holds nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative_below(c.folder, c.path), c.below) << c.folder << " " << c.path;
        // The yes-or-no answer must agree with whether a remainder was found.
        EXPECT_EQ(lies_inside(c.folder, c.path), c.below.has_value()) << c.folder << " " << c.path;
    }
}

}  // namespace
}  // namespace tidyloom::platform
