/*
 * Checks rename patterns in both directions: building a new name from a pattern, an old name and a
 * date, and telling from a name alone whether a pattern could have produced it. Both tests walk a
 * table and print the failing pattern and name.
 */
#include "engine/rename_pattern.hpp"

#include <gtest/gtest.h>

namespace tidyloom {
namespace {

TEST(RenamePattern, MakesNewNames) {
    struct Case {
        const char* pattern;
        const char* name;
        platform::LocalDate date;
        const char* result;
    };
    // The extension starts at the last dot, so a.tar.gz has the name a.tar, while the leading dot
    // of .profile starts none. It is lower-cased and added unless the pattern places it:
    // {name}-{name} on a.b gives a-a, then .b.
    const Case cases[] = {
        {"{name} {date}", "Scan.PDF", {2025, 3, 7}, "Scan 2025-03-07.pdf"},
        {"{date}-{name}", "Report.Final.DOCX", {2024, 12, 1}, "2024-12-01-Report.Final.docx"},
        {"{name}.{ext}", "a.TXT", {2025, 1, 1}, "a.txt"},  // not added twice
        {"x", "README", {2025, 1, 1}, "x"},
        {"{name}", ".profile", {2025, 1, 1}, ".profile"},
        {"{name}", "a.tar.gz", {2025, 1, 1}, "a.tar.gz"},
        {"{name}", "Photo.JPG", {2025, 1, 1}, "Photo.jpg"},
        {"{name}-{name}", "a.b", {2025, 1, 1}, "a-a.b"},
        {"{ext}", "README", {2025, 1, 1}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(apply_rename_pattern(c.pattern, c.name, c.date), c.result)
            << c.pattern << " " << c.name;
    }
}

TEST(RenamePattern, TellsItsOwnResults) {
    struct Case {
        const char* pattern;
        const char* name;
        bool shaped;
    };
    // One trailing counter in digits, such as (12), is accepted before the extension; a second
    // counter or a word is not. Dates need two-digit months, so 2025-3-07 fails.
    const Case cases[] = {
        {"{name} {date}", "Scan 2025-03-07.pdf", true},
        {"{name} {date}", "Scan 2025-03-07 (12).pdf", true},
        {"{name} {date}", "Scan 2025-3-07.pdf", false},
        {"{name} {date}", "Scan.PDF", false},
        {"{name} {date}", "Scan 2025-03-07.PDF", false},  // the extension is written lower case
        {"{name} {date}", "notes 2025-03-07", true},
        {"{name} {date}", "notes 2025-03-07 (1)", true},
        {"x", "x.pdf", true},
        {"x", "x (1).pdf", true},
        {"x", "x (1) (2).pdf", false},
        {"x", "x (one).pdf", false},
        {"x", "y.pdf", false},
        {"{date}_{name}.{ext}", "2024-12-31_a.b.txt", true},
        {"{date}_{name}.{ext}", "a.txt", false},
        {"{name}", "Photo.jpg", true},
        {"{name}", "Photo.JPG", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_rename_shape(c.pattern, c.name), c.shaped) << c.pattern << " / " << c.name;
    }
}

}  // namespace
}  // namespace tidyloom
