/*
 * Turns the update endpoint's JSON response into a ReleaseManifest and later picks the one
 * download entry that suits the running build. parse_manifest reads the version, the notes, the
 * date and then the entries, and returns the first error it meets, so a caller gets a whole
 * manifest or none. The entries end up either in the `platforms` map or in `single`, not in both,
 * and platform_entry relies on that split.
 */
#include "update/manifest.hpp"

#include "platform/json_parse.hpp"

namespace tidyloom::update {

namespace {

// A well-formed manifest nests three levels: the root, `platforms` and one entry.
constexpr std::size_t kMaxManifestDepth = 16;

// A JSON null counts as missing, so both give the "was not set" message, while a number or an
// array gives the type error. An empty string passes.
Result<std::string> required_text(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || value->is_null()) {
        return make_error("the `" + std::string(key) + "` field was not set on the updater response");
    }
    if (!value->is_string()) {
        return make_error("invalid type: " + std::string(json::kind_description(value->kind())) +
                          " for `" + std::string(key) + "`, expected a string");
    }
    return value->as_string();
}

// The two layers of the result differ in meaning: an outer error is a value of the wrong type, an
// empty inner optional is an absent or null field.
Result<std::optional<std::string>> optional_text(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    if (value == nullptr || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) {
        return make_error("invalid type: " + std::string(json::kind_description(value->kind())) +
                          " for `" + std::string(key) + "`, expected a string");
    }
    return std::optional<std::string>(value->as_string());
}

// Takes a member of `platforms` or the manifest's root alike, since other fields in the object are
// ignored. An entry lacking both fields reports `url`, which is looked up first.
Result<PlatformEntry> read_entry(const json::Value& object) {
    if (!object.is_object()) {
        return make_error("invalid type: " + std::string(json::kind_description(object.kind())) +
                          ", expected a platform object");
    }
    Result<std::string> url = required_text(object, "url");
    if (!url) return url.error();
    Result<std::string> signature = required_text(object, "signature");
    if (!signature) return signature.error();
    return PlatformEntry{std::move(url).value(), std::move(signature).value()};
}

// Reads exactly `count` decimal digits; signs and spaces fail. The length test comes first, so
// callers may pass a position near or past the end. On failure `out` may hold part of a number and
// must not be used.
bool digits_at(std::string_view s, std::size_t at, std::size_t count, int& out) {
    if (at + count > s.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// `month` must already be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000,
// but 28 in 1900 and 2026.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

Status check_rfc3339(std::string_view s) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order of this chain matters: each character is indexed only after a size test, so a
    // short text fails instead of being read past its end.
    if (!digits_at(s, 0, 4, year) || s.size() < 5 || s[4] != '-' || !digits_at(s, 5, 2, month) ||
        s.size() < 8 || s[7] != '-' || !digits_at(s, 8, 2, day)) {
        return make_error("expected a date written YYYY-MM-DD");
    }
    if (month < 1 || month > 12) return make_error("the month is out of range");
    if (day < 1 || day > days_in_month(year, month)) return make_error("the day is out of range");
    if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) {
        return make_error("expected a time after the date, separated by 'T'");
    }
    if (!digits_at(s, 11, 2, hour) || s.size() < 14 || s[13] != ':' || !digits_at(s, 14, 2, minute) ||
        s.size() < 17 || s[16] != ':' || !digits_at(s, 17, 2, second)) {
        return make_error("expected a time written hh:mm:ss");
    }
    if (hour > 23) return make_error("the hour is out of range");
    if (minute > 59) return make_error("the minute is out of range");
    // 60 is let through for leap seconds, whatever the hour and minute.
    if (second > 60) return make_error("the second is out of range");
    // 19 is the length of "2026-12-01T10:00:00". With ".5Z" after it, `start` becomes 20 and `at`
    // stops at 21, on the 'Z'.
    std::size_t at = 19;
    if (at < s.size() && s[at] == '.') {
        const std::size_t start = ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at == start) return make_error("expected digits after the decimal point");
    }
    if (at == s.size()) return make_error("the UTC offset is missing");
    if (s[at] == 'Z' || s[at] == 'z') {
        ++at;
    } else if (s[at] == '+' || s[at] == '-') {
        int oh = 0, om = 0;
        if (!digits_at(s, at + 1, 2, oh) || s.size() < at + 4 || s[at + 3] != ':' ||
            !digits_at(s, at + 4, 2, om)) {
            return make_error("expected a UTC offset written +hh:mm");
        }
        if (oh > 23 || om > 59) return make_error("the UTC offset is out of range");
        at += 6;
    } else {
        return make_error("expected 'Z' or a UTC offset");
    }
    if (at != s.size()) return make_error("unexpected text after the date and time");
    return Status::success();
}

Result<ReleaseManifest> parse_manifest(std::string_view body) {
    json::ParseOptions options;
    options.max_depth = kMaxManifestDepth;
    options.last_key_wins = true;
    Result<json::Value> parsed = json::parse(body, options);
    if (!parsed) return parsed.error();
    const json::Value& root = *parsed;
    if (!root.is_object()) {
        return make_error("invalid type: " + std::string(json::kind_description(root.kind())) +
                          ", expected a release manifest object");
    }

    ReleaseManifest manifest;
    // required_text is not used here, because a null `version` is reported as a wrong type and an
    // absent one has its own wording.
    const json::Value* version = root.find("version");
    if (version == nullptr) return make_error("missing field `version`");
    if (!version->is_string()) {
        return make_error("invalid type: " + std::string(json::kind_description(version->kind())) +
                          " for `version`, expected a string");
    }
    Result<Version> parsed_version = parse_version(version->as_string());
    if (!parsed_version) {
        return make_error("invalid value for `version`: " + parsed_version.error_text());
    }
    manifest.version_text = version->as_string();
    manifest.version = std::move(parsed_version).value();

    Result<std::optional<std::string>> notes = optional_text(root, "notes");
    if (!notes) return notes.error();
    manifest.notes = std::move(notes).value();

    Result<std::optional<std::string>> pub_date = optional_text(root, "pub_date");
    if (!pub_date) return pub_date.error();
    // The date is checked but not stored: a malformed one rejects the whole manifest, an absent
    // one is accepted.
    if (*pub_date) {
        if (Status date = check_rfc3339(**pub_date); !date) {
            return make_error("invalid value for `pub_date`: " + date.error_text());
        }
    }

    // A null `platforms` counts as absent and leads to the single-entry form. An empty object does
    // not: it gives an empty map, and the failure then comes from platform_entry.
    const json::Value* platforms = root.find("platforms");
    if (platforms != nullptr && !platforms->is_null()) {
        if (!platforms->is_object()) {
            return make_error("invalid type: " +
                              std::string(json::kind_description(platforms->kind())) +
                              " for `platforms`, expected an object");
        }
        // Entries for other platforms must be valid too; one without a signature fails the parse
        // for every build.
        for (const json::Member& member : platforms->as_object()) {
            Result<PlatformEntry> entry = read_entry(member.value);
            if (!entry) return entry.error();
            manifest.platforms.insert_or_assign(member.key, std::move(entry).value());
        }
    } else {
        Result<PlatformEntry> entry = read_entry(root);
        if (!entry) return entry.error();
        manifest.single = std::move(entry).value();
    }
    return manifest;
}

Result<PlatformEntry> platform_entry(const ReleaseManifest& manifest,
                                     const std::vector<std::string>& keys) {
    // A single entry is returned whatever `keys` holds, as it carries no platform key to compare.
    if (manifest.single) return *manifest.single;
    // The order of `keys` decides, not that of the map, so callers put the preferred key first.
    for (const std::string& key : keys) {
        if (auto found = manifest.platforms.find(key); found != manifest.platforms.end()) {
            return found->second;
        }
    }
    std::string list = "[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) list += ", ";
        list += "\"" + keys[i] + "\"";
    }
    list += "]";
    return make_error("None of the fallback platforms `" + list +
                      "` were found in the response `platforms` object");
}

}  // namespace tidyloom::update
