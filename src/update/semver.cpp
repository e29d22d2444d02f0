/*
 * Parses semantic versions into their parts and gives them a total order. parse_version cuts the
 * text at '+' and '-', checks the identifier lists and stores them as text, and operator<=> splits
 * that text again for each comparison. The ordering leans on the parser's checks, for example that
 * no identifier is empty, so a Version filled in by hand should keep the same rules.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tidyloom::update {

namespace {

// Also true for an empty text, so callers that need a digit must rule that out themselves.
bool is_digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Returns at least one part and keeps empty ones: "1..2" gives "1", "" and "2", which lets the
// callers report the gap. The views point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
    if (s.empty()) return make_error("empty " + std::string(what) + " version number");
    if (!is_digits(s)) {
        return make_error("unexpected character in " + std::string(what) + " version number");
    }
    if (s.size() > 1 && s.front() == '0') {
        return make_error("invalid leading zero in " + std::string(what) + " version number");
    }
    std::uint64_t value = 0;
    // The text is all digits by now, so this can fail only by overflow, above
    // 18446744073709551615.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return make_error("value of " + std::string(what) + " version number exceeds u64");
    }
    return value;
}

// Dot-separated identifiers of the pre-release (no leading zero in a number) or the
// build metadata.
Status check_identifiers(std::string_view s, bool pre_release) {
    const std::string what = pre_release ? "pre-release" : "build metadata";
    for (const std::string_view part : split_dots(s)) {
        if (part.empty()) return make_error("empty identifier segment in " + what);
        if (!std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return make_error("unexpected character in " + what);
        }
        // "01" is refused in a pre-release but allowed in build metadata; "0" and "0a" are allowed
        // in both.
        if (pre_release && part.size() > 1 && part.front() == '0' && is_digits(part)) {
            return make_error("invalid leading zero in pre-release identifier");
        }
    }
    return Status::success();
}

// Numeric identifiers by value (and, for build metadata, the longer written form after an
// equal value), numeric before alphanumeric, alphanumeric in ASCII order; a list that is
// a prefix of the other comes first.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> left = split_dots(a);
    const std::vector<std::string_view> right = split_dots(b);
    for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
        const bool ln = is_digits(left[i]);
        const bool rn = is_digits(right[i]);
        if (ln != rn) return ln ? std::strong_ordering::less : std::strong_ordering::greater;
        if (ln) {
            // Numbers are compared as text without their leading zeros, the longer being greater,
            // so no length can overflow: "9" comes before "10". For an identifier of zeros only,
            // the search returns npos and std::min turns that into an empty remainder.
            const std::string_view lv = left[i].substr(std::min(left[i].find_first_not_of('0'), left[i].size()));
            const std::string_view rv = right[i].substr(std::min(right[i].find_first_not_of('0'), right[i].size()));
            if (auto c = lv.size() <=> rv.size(); c != 0) return c;
            if (auto c = lv.compare(rv) <=> 0; c != 0) return c;
            // Reached only for equal values, so that build "1" comes before "01" and different
            // texts do not compare as equal.
            if (auto c = left[i].size() <=> right[i].size(); c != 0) return c;
        } else if (auto c = left[i].compare(right[i]) <=> 0; c != 0) {
            return c;
        }
    }
    return left.size() <=> right.size();
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // 1.0.0-rc.1 comes before 1.0.0, which comes before 1.0.0+1. Emptiness is settled first
    // because split_dots would turn an empty text into one empty identifier.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (!a.pre.empty()) {
        if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
    }
    if (a.build.empty() != b.build.empty()) {
        return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    if (a.build.empty()) return std::strong_ordering::equal;
    return compare_identifiers(a.build, b.build);
}

Result<Version> parse_version(std::string_view text) {
    if (text.empty()) return make_error("empty string, expected a semver version");
    Version v;
    std::string_view core = text;
    // The '+' is cut first because build metadata may contain '-': in "1.0.12+a-b", cutting at the
    // dash first would take "b" for a pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        core = core.substr(0, plus);
        if (Status ok = check_identifiers(v.build, false); !ok) return ok.error();
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        core = core.substr(0, dash);
        // A '-' with nothing after it fails here, so an empty `pre` in a parsed version means that
        // there was none.
        if (Status ok = check_identifiers(v.pre, true); !ok) return ok.error();
    }
    const std::vector<std::string_view> numbers = split_dots(core);
    if (numbers.size() != 3) {
        return make_error("expected major.minor.patch, found \"" + std::string(core) + "\"");
    }
    Result<std::uint64_t> major = parse_number(numbers[0], "major");
    if (!major) return major.error();
    Result<std::uint64_t> minor = parse_number(numbers[1], "minor");
    if (!minor) return minor.error();
    Result<std::uint64_t> patch = parse_number(numbers[2], "patch");
    if (!patch) return patch.error();
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace tidyloom::update
