/*
 * Tests a file's name, extension, category and age against a recipe's conditions, and fills the
 * placeholders in destination texts. rule_matches_file takes the name and age from a path and two
 * times and hands them to rule_matches, which answers at once or, for some PDFs, leaves the
 * decision to their text. Both rule_matches and conditions_match rest on conditions_hold. No state
 * is kept between calls.
 */
#include "engine/matching.hpp"

#include <cstdio>
#include <limits>

#include "engine/categories.hpp"
#include "engine/unicode.hpp"
#include "platform/fs.hpp"
#include "records/time_math.hpp"

namespace tidyloom {

namespace {

bool wildcard_match_points(const std::u32string& pattern, const std::u32string& name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::optional<std::size_t> star;  // pattern position of the last "*"
    std::size_t star_name = 0;        // name position it was met at
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p;
            star_name = n;
            ++p;
        } else if (star) {
            // On a mismatch after a star, the last star takes one more character and the rest is
            // tried again behind it. "*ab" on "aab" first pairs a with a, fails on b against a,
            // then starts again at name position 1 and fits. Earlier stars need no retry, so one
            // remembered position is enough.
            ++star_name;
            n = star_name;
            p = *star + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // Whatever is left of the pattern counts against it: "a*" fits "a", "a*b" does not.
    return p == pattern.size();
}

bool any_pattern_matches(const std::vector<std::string>& patterns, std::string_view name) {
    for (const std::string& pattern : patterns) {
        if (wildcard_match(pattern, name)) return true;
    }
    return false;
}

// An empty list sets no condition; within a list one fitting item is enough, and the kinds of
// condition must all pass. Exclusions come first and win over everything else.
bool conditions_hold(const Conditions& c, std::string_view name, std::uint64_t age_seconds,
                     bool test_name_patterns) {
    if (any_pattern_matches(c.exclude_patterns, name)) return false;

    const std::string ext = lower_extension(name);
    if (!c.extensions.empty()) {
        bool listed = false;
        for (const std::string& wanted : c.extensions) {
            if (equals_ascii_nocase(wanted, ext)) {
                listed = true;
                break;
            }
        }
        if (!listed) return false;
    }

    if (!c.categories.empty()) {
        const Category category = category_of_extension(ext);
        bool listed = false;
        for (const Category wanted : c.categories) {
            if (wanted == category) {
                listed = true;
                break;
            }
        }
        if (!listed) return false;
    }

    if (test_name_patterns && !c.name_patterns.empty() &&
        !any_pattern_matches(c.name_patterns, name)) {
        return false;
    }

    if (c.older_than_days && age_seconds < seconds_in_days(*c.older_than_days)) return false;
    return true;
}

std::uint64_t age_in_seconds(platform::TimePoint last_write, platform::TimePoint now) {
    // A last write in the future counts as age 0; the unsigned difference below would otherwise
    // wrap to a huge age.
    if (last_write >= now) return 0;
    // Unsigned difference of the tick counts: exact even across the clock's whole range.
    const auto ticks = static_cast<std::uint64_t>(now.time_since_epoch().count()) -
                       static_cast<std::uint64_t>(last_write.time_since_epoch().count());
    using Period = platform::TimePoint::period;
    static_assert(Period::num == 1);
    // Whole seconds, rounded down: with nanosecond ticks, 1,999,999,999 gives 1.
    return ticks / static_cast<std::uint64_t>(Period::den);
}

}  // namespace

NameParts split_file_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // ".bashrc" has no extension, "a.tar.gz" has "gz", and "a." has an empty one, which is not the
    // same as none. ".." needs its own test, as its last dot is at position 1.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string lower_extension(std::string_view name) {
    const NameParts parts = split_file_name(name);
    return parts.extension ? ascii_lower(*parts.extension) : std::string();
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
    // Compared by code point, so "?" stands for one character even where UTF-8 uses several bytes.
    return wildcard_match_points(code_points(to_lower_full(pattern)),
                                 code_points(to_lower_full(name)));
}

bool conditions_match(const Rule& rule, std::string_view name, std::uint64_t age_seconds) {
    return conditions_hold(rule.conditions, name, age_seconds, true);
}

Verdict rule_matches(const Rule& rule, std::string_view name, std::uint64_t age_seconds,
                     bool is_pdf) {
    const Conditions& c = rule.conditions;
    if (!c.pdf_text || !is_pdf || c.pdf_words.empty()) {
        return conditions_hold(c, name, age_seconds, true) ? Verdict::match : Verdict::no_match;
    }
    // Name patterns and PDF words are alternatives: a matching name takes the file unread.
    if (!conditions_hold(c, name, age_seconds, false)) return Verdict::no_match;
    // With the pattern "invoice*", "invoice1.pdf" matches here and "scan.pdf" waits for its text.
    // Without patterns, a PDF that gets this far waits too.
    return any_pattern_matches(c.name_patterns, name) ? Verdict::match : Verdict::pdf_text_decides;
}

Verdict rule_matches_file(const Rule& rule, std::string_view path, platform::TimePoint last_write,
                          platform::TimePoint now) {
    const std::string raw_name = platform::file_name(path);
    const std::string_view name = is_valid_utf8(raw_name) ? std::string_view(raw_name) : "";
    const bool is_pdf = lower_extension(raw_name) == "pdf";
    return rule_matches(rule, name, age_in_seconds(last_write, now), is_pdf);
}

bool rule_is_complete(const Rule& rule) {
    bool watches_something = false;
    for (const std::string& entry : rule.watches) {
        if (!is_blank(entry)) {
            watches_something = true;
            break;
        }
    }
    if (!watches_something) return false;
    if (const auto* move = std::get_if<MoveTo>(&rule.action)) return !is_blank(move->dest);
    // A blank pattern would give every file a name made of its extension alone.
    if (const auto* rename = std::get_if<Rename>(&rule.action)) return !is_blank(rename->pattern);
    return true;
}

std::string format_date(const platform::LocalDate& date) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", date.year, date.month, date.day);
    return text;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    // An empty `from` would be found again at the same position, and the loop would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        // Goes on behind the match in the source, so inserted text is not searched again:
        // replacing "aa" by "b" turns "aaa" into "ba".
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string fill_destination(std::string_view text, std::string_view category_folder,
                             const platform::LocalDate& date) {
    char year[16];
    char month[16];
    std::snprintf(year, sizeof year, "%d", date.year);
    std::snprintf(month, sizeof month, "%02u", date.month);
    // The order matters: a category folder that itself holds {year} or {month} has it filled by
    // the later steps.
    std::string result = replace_all(text, "{category}", category_folder);
    result = replace_all(result, "{year}", year);
    return replace_all(result, "{month}", month);
}

// A slash would lead into another folder, and a NUL would end the path early in a system call.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace tidyloom
