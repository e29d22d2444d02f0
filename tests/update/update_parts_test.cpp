/*
 * Feeds literal texts to the update code and checks what comes back: versions, manifests, platform
 * entries, endpoint addresses, HTTP status lines, signature texts and the settings built into the
 * program. The tests share no state, so they can run in any order. They follow the data an update
 * uses: an endpoint template is checked and filled, a manifest is read, one platform entry is
 * picked from it, and a signature must then fit the version. Refusals are checked by their message
 * where the wording matters, otherwise only by the failed result.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/product.hpp"
#include "update/endpoint.hpp"
#include "update/http.hpp"
#include "update/minisign.hpp"
#include "update/manifest.hpp"
#include "update/semver.hpp"
#include "update/updater.hpp"

namespace tidyloom::update {
namespace {

// A text that does not parse marks the test as failed but does not stop it: the caller gets a
// default Version and the comparison still runs. One bad literal can therefore show up as two
// failures.
Version v(const std::string& text) {
    Result<Version> parsed = parse_version(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed ? "" : parsed.error_text());
    return parsed ? *parsed : Version{};
}

TEST(UpdateVersionTest, Order) {
    // Numeric identifiers compare as numbers (2 before 11) and rank below words (11 before a), and
    // a longer list wins when its start is equal. Unlike SemVer precedence, the build part counts
    // too: 1.0.12 is below 1.0.12+1. It decides last, so rc.1+5 stays below rc.2.
    const std::pair<const char*, const char*> ascending[] = {
        {"1.0.12-rc.1", "1.0.12"},          {"1.0.12", "1.0.12+1"},
        {"1.0.12", "1.0.13"},               {"1.9.0", "1.10.0"},
        {"1.0.12-alpha", "1.0.12-alpha.1"}, {"1.0.12-alpha.1", "1.0.12-alpha.beta"},
        {"1.0.12-2", "1.0.12-11"},          {"1.0.12-11", "1.0.12-a"},
        {"1.0.12+9", "1.0.12+10"},          {"1.0.12+1", "1.0.12+a"},
        {"1.0.12+1", "1.0.12+1.0"},         {"1.0.12-rc.1+5", "1.0.12-rc.2"},
    };
    for (const auto& [lower, higher] : ascending) {
        // Both directions are asked because they go through different operators, which must agree.
        EXPECT_LT(v(lower), v(higher)) << lower << " < " << higher;
        EXPECT_GT(v(higher), v(lower)) << higher << " > " << lower;
    }
    EXPECT_EQ(v("1.0.12"), v("1.0.12"));
    EXPECT_EQ(v("1.0.12+b.7"), v("1.0.12+b.7"));
}

TEST(UpdateVersionTest, WhatIsNoVersion) {
    // Nothing is trimmed or repaired: a leading space or "v" is refused, as are empty identifiers
    // and leading zeros, even in a numeric pre-release part such as 01. The last text has twenty
    // digits and exceeds the largest unsigned 64-bit number, so overflow must be an error and not
    // wrap round.
    for (const char* text : {"", "1.0", "1.0.12.1", "1.0.x", "01.0.0", "1.00.0", "1.0.0-",
                             "1.0.0-01", "1.0.0+", "1.0.0-a..b", "1.0.0-a_b", " 1.0.0", "v1.0.0",
                             "99999999999999999999.0.0"}) {
        EXPECT_FALSE(parse_version(text).ok()) << '"' << text << '"';
    }
}

TEST(UpdateManifestTest, Reading) {
    const struct {
        const char* body;
        // Otherwise the start of the message. Dates are checked against the calendar: February 29
        // passes in 2024, a leap year, and fails in 2026. A lowercase t and z are accepted, a
        // space between date and time is not. An entry under platforms must be complete when the
        // manifest is read, not just when it is picked.
        const char* error;  // none: read
    } cases[] = {
        {R"({"version":"1.0.13","url":"https://h/a.deb","signature":"c2ln"})", nullptr},
        {R"({"version":"1.0.13","pub_date":"2024-02-29T10:00:00.123+01:00","url":"u","signature":"s"})", nullptr},
        {R"({"version":"1.0.13","pub_date":"2026-12-01t10:00:00z","url":"u","signature":"s"})", nullptr},
        {R"({"version":"1.0.13","signature":"s"})", "the `url` field was not set on the updater response"},
        {R"({"version":"1.0.13","url":"u"})", "the `signature` field was not set on the updater response"},
        {R"({"version":"1.0.13","platforms":{"linux-x86_64":{"url":"u"}}})",
         "the `signature` field was not set on the updater response"},
        {R"({"url":"u","signature":"s"})", "missing field `version`"},
        {R"({"version":"1.0","url":"u","signature":"s"})", "invalid value for `version`: "},
        {R"({"version":"1.0.13","pub_date":"2026-13-01T00:00:00Z","url":"u","signature":"s"})",
         "invalid value for `pub_date`: the month is out of range"},
        {R"({"version":"1.0.13","pub_date":"2026-02-29T00:00:00Z","url":"u","signature":"s"})",
         "invalid value for `pub_date`: the day is out of range"},
        {R"({"version":"1.0.13","pub_date":"2026-12-01 10:00:00Z","url":"u","signature":"s"})",
         "invalid value for `pub_date`: "},
        {R"({"version":"1.0.13","pub_date":"2026-12-01T10:00:00","url":"u","signature":"s"})",
         "invalid value for `pub_date`: the UTC offset is missing"},
        {R"({"version":"1.0.13","notes":7,"url":"u","signature":"s"})", "invalid type: "},
        {R"(["1.0.13"])", "invalid type: "},
    };
    for (const auto& c : cases) {
        Result<ReleaseManifest> m = parse_manifest(c.body);
        if (c.error == nullptr) {
            EXPECT_TRUE(m.ok()) << c.body << ": " << (m ? "" : m.error_text());
        } else {
            ASSERT_FALSE(m.ok()) << c.body;
            // Searching backwards from position 0 can match only there, so this tests how the
            // message starts and leaves its tail free.
            EXPECT_EQ(m.error_text().rfind(c.error, 0), 0u) << m.error_text();
        }
    }
    EXPECT_FALSE(parse_manifest("{not json").ok());

    Result<ReleaseManifest> plain = parse_manifest(R"({"version":"1.0.13","url":"u","signature":"s"})");
    ASSERT_TRUE(plain.ok());
    // Missing notes stay distinct from empty ones.
    EXPECT_EQ(plain->notes, std::nullopt);
}

TEST(UpdateManifestTest, PlatformKeyFallback) {
    // The order of these keys decides, not the order in the manifest: below, the deb entry stands
    // second in the object and still wins.
    const std::vector<std::string> keys = {"linux-x86_64-deb", "linux-x86_64"};
    // Gives the URL or the error text, so one string comparison covers both outcomes.
    const auto entry_url = [&](const std::string& platforms) -> std::string {
        Result<ReleaseManifest> m =
            parse_manifest(R"({"version":"1.0.13","platforms":)" + platforms + "}");
        EXPECT_TRUE(m.ok());
        Result<PlatformEntry> e = platform_entry(*m, keys);
        return e ? e->url : e.error_text();
    };
    EXPECT_EQ(entry_url(R"({"linux-x86_64":{"url":"plain","signature":"s"},)"
                        R"("linux-x86_64-deb":{"url":"deb","signature":"s"}})"),
              "deb");
    EXPECT_EQ(entry_url(R"({"linux-x86_64":{"url":"plain","signature":"s"}})"), "plain");
    EXPECT_EQ(entry_url(R"({"windows-x86_64":{"url":"win","signature":"s"}})"),
              R"(None of the fallback platforms `["linux-x86_64-deb", "linux-x86_64"]` were found )"
              R"(in the response `platforms` object)");
}

TEST(UpdateEndpointTest, OnlyHttpsAndPlaceholdersFilled) {
    // The check runs on the template, so it must accept an address with its braces still unfilled.
    const std::string https = "https://updates.example/updates/{{target}}-{{arch}}/latest.json";
    EXPECT_TRUE(check_endpoint(https).ok());
    for (const char* insecure : {"http://updates.example/latest.json", "ftp://updates.example/x"}) {
        Status s = check_endpoint(insecure);
        ASSERT_FALSE(s.ok()) << insecure;
        EXPECT_EQ(s.error_text(),
                  "The configured updater endpoint must use a secure protocol like `https`.");
    }
    EXPECT_FALSE(check_endpoint("no url at all").ok());

    const EndpointValues values{"linux", "x86_64", "1.0.12+a b", "deb"};
    EXPECT_EQ(fill_endpoint(https, values), "https://updates.example/updates/linux-x86_64/latest.json");
    // Placeholders are also found when their braces are percent-encoded. The values are encoded as
    // they go in: the plus becomes %2B and the space %20.
    EXPECT_EQ(fill_endpoint("https://h/%7B%7Btarget%7D%7D/{{current_version}}/{{bundle_type}}", values),
              "https://h/linux/1.0.12%2Ba%20b/deb");
}

TEST(UpdateHttpTest, StatusLines) {
    EXPECT_EQ(status_line(404), "404 Not Found");
    EXPECT_EQ(status_line(500), "500 Internal Server Error");
    // A code without a known reason still gives a full line.
    EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace tidyloom::update

namespace tidyloom::update {
namespace {

TEST(UpdateSignatureTest, TextsThatAreNoMinisignData) {
    char path[] = "/tmp/tidyloom-sig-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The open descriptor keeps the empty file alive without its name, so nothing is left in /tmp
    // even if an assertion ends the test early.
    unlink(path);
    // "untrusted comment: x\nRWQAAAAAAAAAAAA=\n" and the like: base64 of minisign-looking text.
    const struct {
        // The last two rows share a key, so the difference in their messages comes from the
        // signature alone.
        const char* key;
        const char* signature;
        const char* error;
    } cases[] = {
        {"not base64!", "c2ln", "Invalid base64 text at offset "},
        {"dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo=", "//79", "the signature \"//79\" cannot be decoded as base64 text"},
        {"dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRPQo=", "c2ln", "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        Status s = verify_release_file(fd, c.key, c.signature, "1.0.13");
        ASSERT_FALSE(s.ok()) << c.key;
        EXPECT_EQ(s.error_text().rfind(c.error, 0), 0u) << s.error_text();
    }
    close(fd);
}

// Parts are separated by tabs, and the text after "version:" must equal the wanted version
// exactly, build part included.
TEST(UpdateSignatureTest, VersionBinding) {
    // A signature bound to no version could be any older release.
    EXPECT_FALSE(check_signed_version("timestamp:1\tfile:a.deb", "1.0.13").ok());
    EXPECT_FALSE(check_signed_version("", "1.0.13").ok());
    EXPECT_TRUE(check_signed_version("timestamp:1\tversion:1.0.13", "1.0.13").ok());
    EXPECT_TRUE(check_signed_version("version:1.0.13+b", "1.0.13+b").ok());
    EXPECT_FALSE(check_signed_version("version:1.0.13+b", "1.0.13").ok());
    EXPECT_FALSE(check_signed_version("version:1.0.14\tfile:a", "1.0.13").ok());
    // The comparison is of plain text: a word that is no version can match, and one trailing space
    // is enough to fail.
    EXPECT_TRUE(check_signed_version("version:latest", "latest").ok());
    EXPECT_FALSE(check_signed_version("version:1.0.13 ", "1.0.13").ok());
    // "version:" only at the start of a part.
    EXPECT_FALSE(check_signed_version("file:version:1.0.13", "1.0.13").ok());
    EXPECT_TRUE(check_signed_version("file:version:9.9.9\tversion:1.0.13", "1.0.13").ok());
}

}  // namespace
}  // namespace tidyloom::update

namespace tidyloom::update {
namespace {

TEST(UpdateSettingsTest, WhatTheProgramCarries) {
    const Settings s = program_settings();
    EXPECT_TRUE(check_endpoint(s.endpoint).ok()) << s.endpoint;
    EXPECT_NE(s.endpoint.find("/updates/{{target}}-{{arch}}/latest.json"), std::string::npos);
    // Fills the template with the program's own values, so the expected ending holds for an x86_64
    // Linux build.
    const std::string filled = fill_endpoint(s.endpoint, s.values);
    EXPECT_TRUE(filled.ends_with("/updates/linux-x86_64/latest.json")) << filled;
    EXPECT_EQ(s.current_version, product::version());
    // The package-specific key comes first so that it is preferred over the plain one.
    EXPECT_EQ(s.platform_keys, (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
    // No CA of a test reaches the program's settings.
    EXPECT_TRUE(s.ca_file.empty());
    // 512 MiB, or 536870912 bytes.
    EXPECT_EQ(s.download_limits.max_bytes, 512u << 20);
}

}  // namespace
}  // namespace tidyloom::update
