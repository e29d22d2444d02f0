// The release manifest the update endpoint serves:
//   {"version": "1.0.13", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64-deb": {"url": "https://...", "signature": "..."}}}
// or, for one platform only, "url" and "signature" at the top instead of "platforms".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "update/semver.hpp"

namespace tidyloom::update {

// Where one platform's release is, and its minisign signature (base64 text).
struct PlatformEntry {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    std::string version_text;
    Version version;
    std::optional<std::string> notes;
    // By platform key; empty for a manifest of one platform only, whose entry is `single`.
    std::map<std::string, PlatformEntry, std::less<>> platforms;
    std::optional<PlatformEntry> single;
};

// Reads a manifest body. Every failure is the reader's message, among them
// "the `url` field was not set on the updater response" and
// "invalid value for `pub_date`: <reason>".
Result<ReleaseManifest> parse_manifest(std::string_view body);

// The entry for this build: the first of `keys` present in "platforms", or the top-level
// entry. None of them: "None of the fallback platforms `["a", "b"]` were found in the
// response `platforms` object".
Result<PlatformEntry> platform_entry(const ReleaseManifest& manifest,
                                     const std::vector<std::string>& keys);

// Checks an RFC 3339 date and time ("2026-12-01T10:00:00Z", "...T10:00:00.5+01:00");
// the error is the reason.
Status check_rfc3339(std::string_view text);

}  // namespace tidyloom::update
