#include <gtest/gtest.h>
#include <sys/mount.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "command_fixture.hpp"
#include "commands/reply_json.hpp"
#include "commands/update_commands.hpp"
#include "i18n/catalogue.hpp"
#include "platform/process.hpp"
#include "platform/product.hpp"
#include "release_fixture.hpp"
#include "shell/package_install.hpp"
#include "support/blocked_thread.hpp"
#include "support/patience.hpp"

namespace tidyloom::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the endpoint's {{target}}-{{arch}} becomes on this platform: target linux and arch x86_64
// give /updates/linux-x86_64/latest.json.
const std::string kManifestPath = "/updates/linux-x86_64/latest.json";

// A Debian package as far as its magic goes.
std::string deb_bytes(const std::string& payload) { return std::string("!<arch>\ndebian-binary   ") + payload; }

// Entry names go in as given, so a case can store "../tidyloom.deb". libzip reads the buffers only
// at zip_close and does not free them (the last argument is 0), so the entries must live until
// then; the file is complete only after the close.
std::string make_zip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    EXPECT_EQ(zip_close(z), 0);
    return read_text_file(path);
}

// The system's words under the user's sentence: the text after its first line.
std::string detail(const std::string& told) {
    const auto line = told.find('\n');
    return line == std::string::npos ? "" : told.substr(line + 1);
}
// Without a line break find gives npos, and the whole text is the headline.
std::string headline(const std::string& told) { return told.substr(0, told.find('\n')); }

// Versions around `running` (major.minor.patch) and whether each is newer, in semantic-version
// order: the next patch, minor and major are newer, and so is the same version with build
// metadata; the same version, its pre-release and every older one are not.
struct AroundVersion {
    std::string version;
    bool newer;
};
std::vector<AroundVersion> versions_around(const std::string& running) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    char rest = 0;
    // The trailing %c catches anything after the patch number: "1.0.12" converts three fields,
    // "1.0.12-rc.1" four and is rejected.
    if (std::sscanf(running.c_str(), "%u.%u.%u%c", &major, &minor, &patch, &rest) != 3) {
        ADD_FAILURE() << "not major.minor.patch: " << running;
        return {};
    }
    const auto v = [](unsigned a, unsigned b, unsigned c) {
        return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
    };
    // The next patch must stay first, as CheckAnswers takes front() as a version that is surely
    // newer.
    std::vector<AroundVersion> around = {
        {v(major, minor, patch + 1), true},      {running, false},
        {running + "-rc.1", false},              {running + "+1", true},
        {v(major, minor + 1, 0) + "-beta", true}, {v(major + 1, 0, 0), true},
    };
    // Each older version is added only where its number can go down, since an unsigned 0 minus 1
    // would wrap to a huge version. For 1.0.12 this gives 1.0.11 and 0.99.111 but no older minor;
    // the added 99s show that a higher lower-order number does not outweigh a smaller major or
    // minor.
    if (patch > 0) around.push_back({v(major, minor, patch - 1), false});
    if (minor > 0) around.push_back({v(major, minor - 1, patch + 99), false});
    if (major > 0) around.push_back({v(major - 1, minor + 99, patch + 99), false});
    return around;
}

// One server, two key pairs and one stand-in PackageKit for the whole suite: each key
// takes a second to make.
struct Release {
    std::string folder;
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<MinisignKey> key;
    std::unique_ptr<MinisignKey> other_key;
    std::unique_ptr<PackageKitStandIn> packagekit;
};
// Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite, and valid for each
// test in between.
Release* release = nullptr;

class UpdateCommandsTest : public CommandTest {
protected:
    static void SetUpTestSuite() {
        release = new Release;
        release->folder = (fs::temp_directory_path() / "tidyloom-release-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so the folder name is final only from
        // here on; the server, keys and bus below take copies of it or build paths from it.
        ASSERT_NE(mkdtemp(release->folder.data()), nullptr);
        release->server = std::make_unique<ReleaseServer>(release->folder);
        release->key = std::make_unique<MinisignKey>(release->folder, "release");
        release->other_key = std::make_unique<MinisignKey>(release->folder, "other");
        fs::create_directories(release->folder + "/packagekit");
        release->packagekit = std::make_unique<PackageKitStandIn>(release->folder + "/packagekit");
    }
    static void TearDownTestSuite() {
        // The child programs end before their folder is removed, as they work with files in it.
        release->packagekit.reset();
        release->server.reset();
        fs::remove_all(release->folder);
        delete release;
        release = nullptr;
    }

    UpdateCommandsTest() {
        set_language_choice("en");
        // The server outlives each test, so the routes of the test before would still answer.
        server().clear_routes();
        fs::create_directories(temp_parent());
        settings_ = update::program_settings();
        // The version the releases here are newer or older than, whatever the program's own.
        settings_.current_version = "1.0.12";
        settings_.endpoint = server().url("/updates/{{target}}-{{arch}}/latest.json");
        settings_.public_key = release->key->public_key_base64();
        settings_.ca_file = server().ca_file();
        settings_.temp_parent = temp_parent();
        // 1 << 20 is 1048576 bytes, the number the messages about oversized downloads and packages
        // quote.
        settings_.download_limits.max_bytes = 1 << 20;
        // Only a download meant to stall meets the limits of time.
        settings_.download_limits.stall = kPatience;
        settings_.download_limits.total = kPatience;
    }

    static ReleaseServer& server() { return *release->server; }
    std::string temp_parent() const { return home_.root() + "/tmp"; }

    // Publishes `bytes` as the download of `version` at `path`, signed as asked.
    void publish(const std::string& version, const std::string& bytes,
                 const std::string& trusted_comment = "", bool legacy = false,
                 const MinisignKey* key = nullptr, const std::string& path = "/tidyloom.deb") {
        // Each publish overwrites this one file, so a route that names "package" serves the bytes
        // published last, whatever path it stands under.
        const std::string file = release->folder + "/package";
        write_text_file(file, bytes);
        // The default comment names the version, as an install demands; a case passes its own
        // comment to leave the version out or to name another.
        const std::string comment =
            trusted_comment.empty() ? "timestamp:1765000000\tfile:tidyloom.deb\tversion:" + version
                                    : trusted_comment;
        const std::string signature = (key ? key : release->key.get())->sign(file, comment, legacy);
        server().route(path, R"({"file":"package"})");
        // The manifest is JSON carried as a string inside the route's JSON, so json_text escapes
        // its quotes: {"version":...} is stored as "{\"version\":...}" and the server sends the
        // inner text.
        server().route(kManifestPath, R"({"body":)" +
                                          json_text(R"({"version":")" + version +
                                                    R"(","notes":"Faster filing","pub_date":"2026-12-01T10:00:00Z","platforms":{"linux-x86_64-deb":{"url":")" +
                                                    server().url(path) + R"(","signature":")" +
                                                    signature + R"("}}})") +
                                          "}");
    }

    // Escapes quotes and backslashes only. The text must hold no line break, tab or other control
    // character; the tabs of the trusted comment are no trouble, as the signature is base64 by
    // then.
    static std::string json_text(const std::string& s) {
        std::string out = "\"";
        for (const char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    void manifest(const std::string& body, int status = 200) {
        server().route(kManifestPath,
                       R"({"status":)" + std::to_string(status) + R"(,"body":)" + json_text(body) + "}");
    }

    // The whole error text (sentence, then the system's words), or "" on success.
    std::string install_told() {
        // The install runs to its end on the calling thread, so a test that must look at it half
        // way starts it through std::async.
        Status s = update_install(app_, *core_, settings_);
        return s ? "" : s.error_text();
    }
    // The system's words of a failure, or "" on success.
    std::string install_error() {
        // A failure told in one sentence, with no second line, also gives "" here. Cases that
        // expect such a message, as "An update is already being installed.", compare install_told
        // instead.
        const std::string told = install_told();
        return told.empty() ? "" : detail(told);
    }
    std::string check_error() { return detail(update_check(settings_).error_text()); }

    // Nothing of ours stays in the temporary folder after a failure, nothing was handed to
    // the package service, and the program goes on.
    void expect_nothing_left() {
        EXPECT_TRUE(fs::is_empty(temp_parent())) << "temporary files left behind";
        // Each successful install in these tests is followed by one restart, so one baseline
        // serves both lists.
        EXPECT_EQ(app_.installed().size(), installed_before_);
        EXPECT_EQ(app_.restarts().size(), installed_before_);
        EXPECT_TRUE(app_.exits().empty());
        EXPECT_FALSE(core_->update.install_busy);
    }

    // After an installed update: the next case starts afresh.
    void forget_install() {
        // A successful install leaves install_busy set, since the program is about to restart. The
        // app here lives on, so the flag is cleared by hand, and the baseline moves up to the
        // installs made so far.
        fs::remove_all(temp_parent());
        fs::create_directories(temp_parent());
        installed_before_ = app_.installed().size();
        core_->update.install_busy = false;
    }

    // Installs made by earlier cases of the same test. GoogleTest makes a new fixture object for
    // each test, so it starts at 0 again.
    std::size_t installed_before_ = 0;

    update::Settings settings_;
};

TEST_F(UpdateCommandsTest, CheckAnswers) {
    // Status 204 means there is no release: the check answers null, and an install asked for all
    // the same is told that the offer is gone.
    manifest("", 204);
    Result<UpdateCheck> none = update_check(settings_);
    ASSERT_TRUE(none.ok()) << none.error_text();
    EXPECT_EQ(reply_json(*none), "null");
    const std::string withdrawn = "This update is no longer offered.";
    EXPECT_EQ(install_told(), withdrawn);

    manifest("{}", 500);
    const std::string refused = "The update server refused the request or sent something unusable. "
                                "Try again later.\nCould not fetch a valid release JSON from the remote";
    EXPECT_EQ(update_check(settings_).error_text(), refused);
    EXPECT_EQ(install_told(), refused);

    // The download address is never reached: a check only reads the manifest, and an install of a
    // version that is not newer ends before its download. So the address and the signature may be
    // dummies.
    const std::string entry = R"("platforms":{"linux-x86_64-deb":{"url":"https://127.0.0.1:1/x","signature":"s"}})";
    // Against the program's own version, as the program compares.
    settings_.current_version = update::program_settings().current_version;
    ASSERT_EQ(settings_.current_version, product::version());
    for (const auto& c : versions_around(settings_.current_version)) {
        manifest(R"({"version":")" + c.version + R"(","notes":"Faster filing",)" + entry + "}");
        Result<UpdateCheck> info = update_check(settings_);
        ASSERT_TRUE(info.ok()) << c.version << ": " << info.error_text();
        if (c.newer) {
            EXPECT_EQ(reply_json(*info),
                      R"({"version":")" + c.version + R"(","notes":"Faster filing"})");
        } else {
            EXPECT_EQ(reply_json(*info), "null") << c.version;
            EXPECT_EQ(install_told(), withdrawn) << c.version;
        }
    }

    const std::string next = versions_around(settings_.current_version).front().version;
    // A manifest without notes still offers the version, with null in their place.
    manifest(R"({"version":")" + next + R"(",)" + entry + "}");
    Result<UpdateCheck> no_notes = update_check(settings_);
    ASSERT_TRUE(no_notes.ok());
    EXPECT_EQ(reply_json(*no_notes), R"({"version":")" + next + R"(","notes":null})");

    manifest(R"({"version":")" + next + R"(","pub_date":"yesterday",)" + entry + "}");
    EXPECT_EQ(check_error().rfind("invalid value for `pub_date`: ", 0), 0u);

    // Only another architecture is on offer. The message lists the keys looked up in their order,
    // the one for Debian packages before the general one.
    manifest(R"({"version":")" + next + R"(","platforms":{"linux-aarch64":{"url":"u","signature":"s"}}})");
    EXPECT_EQ(check_error(),
              R"(None of the fallback platforms `["linux-x86_64-deb", "linux-x86_64"]` were found )"
              R"(in the response `platforms` object)");
    expect_nothing_left();
}

TEST_F(UpdateCommandsTest, AnHttpEndpointIsRefused) {
    publish("1.0.13", deb_bytes("x"));
    // Nothing needs to listen here: the refusal names the protocol rather than a failed
    // connection, which shows that the address is judged before any request goes out.
    settings_.endpoint = "http://127.0.0.1:1/updates/{{target}}-{{arch}}/latest.json";
    const std::string refusal = "The configured updater endpoint must use a secure protocol like `https`.";
    EXPECT_EQ(check_error(), refusal);
    EXPECT_EQ(install_error(), refusal);
    expect_nothing_left();
}

TEST_F(UpdateCommandsTest, AnUntrustedServerIsRefused) {
    // A good release is on offer, so the missing test CA is the only reason left for the failure.
    publish("1.0.13", deb_bytes("x"));
    settings_.ca_file.clear();  // the system's CAs do not know the test CA
    const std::string told = update_check(settings_).error_text();
    // A certificate that fails counts as the server's fault; the sentence about the internet
    // connection is kept for a server that cannot be reached, as in the next test.
    EXPECT_EQ(headline(told), "The update server refused the request or sent something unusable. Try again later.");
    EXPECT_EQ(detail(told).rfind("error sending request for url (https://127.0.0.1:", 0), 0u) << told;
}

TEST_F(UpdateCommandsTest, FailuresAreToldByKindInTheUsersLanguage) {
    // Nothing listens on port 1 of this machine.
    settings_.endpoint = "https://127.0.0.1:1/updates/{{target}}-{{arch}}/latest.json";
    std::string told = update_check(settings_).error_text();
    EXPECT_EQ(headline(told), "Could not reach the update server. Check your internet connection and try again.");
    EXPECT_EQ(detail(told).rfind("error sending request for url (https://127.0.0.1:1/updates/linux-x86_64/latest.json): ", 0), 0u) << told;

    // Only the sentence follows the language; the system's words below it stay in English.
    set_language_choice("ar");
    told = update_check(settings_).error_text();
    EXPECT_EQ(headline(told), translate("ar", "update.failed.network"));
    // The comparison above would also hold if both sides fell back to another language; an Arabic
    // word in the text rules that out.
    EXPECT_NE(headline(told).find("خادم"), std::string::npos) << told;
    EXPECT_EQ(detail(told).rfind("error sending request for url (", 0), 0u) << told;

    expect_nothing_left();
}

// A build without a release key cannot tell a genuine release, so it installs none: its
// check asks no server (nothing listens on port 1) and says so, and an install is refused.
TEST_F(UpdateCommandsTest, ABuildWithoutAReleaseKeyInstallsNone) {
    set_language_choice("fr");
    settings_.public_key.clear();
    settings_.endpoint = "https://127.0.0.1:1/updates/{{target}}-{{arch}}/latest.json";
    Result<UpdateCheck> check = update_check(settings_);
    ASSERT_TRUE(check.ok()) << check.error_text();
    EXPECT_EQ(reply_json(*check), R"({"installs":false})");

    // Now a signed release can be fetched, so the refusal comes from the missing key and not from
    // an unreachable server.
    settings_.endpoint = server().url("/updates/{{target}}-{{arch}}/latest.json");
    publish("1.0.13", deb_bytes("x"));
    EXPECT_EQ(install_told(), translate("fr", "update.failed.no_key"));
    expect_nothing_left();
}

TEST_F(UpdateCommandsTest, SignaturesDecideWhetherTheInstallerStarts) {
    const std::string package = deb_bytes(std::string(300'000, 'p'));
    // Each row changes one thing about the signing, and the message must name that thing. The
    // flipped byte is tried with both signature forms, as they are verified in different ways.
    const struct {
        const char* name;
        std::string comment;
        bool legacy;
        bool other_key;
        bool flip;
        const char* error;  // none: installs
    } cases[] = {
        {"pre-hashed", "", false, false, false, nullptr},
        {"legacy", "", true, false, false, nullptr},
        {"no version in the comment", "timestamp:1765000000\tfile:tidyloom.deb", false, false, false,
         "The update's signature names no version (no \"version:\" in its trusted comment), so it "
         "cannot be matched to the announced version 1.0.13."},
        {"flipped byte", "", false, false, true, "The signature verification failed"},
        {"flipped byte, legacy", "", true, false, true, "The signature verification failed"},
        {"another key", "", false, true, false,
         "The signature was created with a different key than the one provided"},
        {"another version", "timestamp:1765000000\tversion:1.0.14", false, false, false,
         "The update was signed for version 1.0.14 but the update endpoint announced version "
         "1.0.13. The endpoint response may have been tampered with to force installing a "
         "different release."},
    };
    // The package folder as PackageKit finds it.
    fs::perms folder_perms{};
    // The folder is looked at from inside the installer, because it is gone once the install has
    // returned.
    app_.installer = [&](const std::string& path) {
        folder_perms = fs::status(fs::path(path).parent_path()).permissions();
        return platform::PackageInstallResult{platform::PackageInstallEnd::installed, ""};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("1.0.13", package, c.comment, c.legacy,
                c.other_key ? release->other_key.get() : nullptr);
        // The change comes after publish has signed the original, so the signature no longer fits.
        // Byte 1000 lies well past the 24 bytes of package header: one 'p' turns into 'q', while
        // length and magic stay as they were.
        if (c.flip) {
            std::string altered = package;
            altered[1000] ^= 1;
            write_text_file(release->folder + "/package", altered);
        }
        if (c.error != nullptr) {
            const std::string told = install_told();
            EXPECT_EQ(headline(told), "The downloaded update is not signed with Tidyloom's release key "
                                      "for this version, so it was not installed.");
            EXPECT_EQ(detail(told), c.error);
            expect_nothing_left();
            continue;
        }
        EXPECT_EQ(install_error(), "");
        // An ASSERT, since back() below needs an entry in the list.
        ASSERT_EQ(app_.installed().size(), installed_before_ + 1);
        const std::string installer = app_.installed().back();
        EXPECT_EQ(fs::path(installer).filename(), "tidyloom_1.0.13_amd64.deb");
        // The package lies in a folder of its own directly under temp_parent, open to the owner
        // alone as checked below.
        EXPECT_EQ(fs::path(installer).parent_path().parent_path(), temp_parent());
        EXPECT_EQ(folder_perms, fs::perms::owner_all);
        EXPECT_EQ(app_.installed_bytes().back(), package);
        // Installed: nothing of the download is left.
        EXPECT_TRUE(fs::is_empty(temp_parent()));
        // Installed: the program starts again as its autostart entry starts it.
        EXPECT_EQ(app_.restarts(), std::vector<std::string>(installed_before_ + 1,
                                                            platform::own_executable().value()));
        EXPECT_TRUE(app_.exits().empty());
        // Nothing else may install after that.
        EXPECT_EQ(install_told(), "An update is already being installed.");
        forget_install();
    }
}

TEST_F(UpdateCommandsTest, BadDownloadsAreRefused) {
    // 2 << 20 is twice the download limit, and the header comes on top.
    const std::string big = deb_bytes(std::string(2 << 20, 'b'));
    // A download the limits stop says which limit: the stalled one would otherwise wait for
    // an hour, the oversized ones take the whole body.
    const struct {
        const char* name;
        std::string route;  // of the download
        std::string bytes;  // published and signed
        std::string error;  // the start of the error
        std::string why;    // in the error
        std::chrono::seconds stall = kPatience;
    } cases[] = {
        {"404", R"({"status":404,"body":"gone"})", deb_bytes("x"),
         "`Download request failed with status: 404 Not Found`", ""},
        {"redirect to http", R"({"status":302,"location":"http://127.0.0.1:1/tidyloom.deb"})",
         deb_bytes("x"), "error sending request for url (https://127.0.0.1:", ""},
        {"oversized", R"({"file":"package"})", big, "error sending request for url (",
         "the answer is larger than the limit of 1048576 bytes"},
        {"oversized without a length", R"({"file":"package","no_length":true})", big,
         "error sending request for url (", "the answer is larger than the limit of 1048576 bytes"},
        {"stalled", R"({"file":"package","stall":true})", deb_bytes(std::string(1000, 's')),
         "error sending request for url (", "Timeout was reached", 1s},
        {"not a package", R"({"file":"package"})", "#!/bin/sh\nrm -rf ~\n", "invalid updater binary format", ""},
        {"one byte", R"({"file":"package"})", "!", "invalid updater binary format", ""},
        {"empty", R"({"file":"package"})", "", "invalid updater binary format", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish("1.0.13", c.bytes);
        // Comes after publish, which sets a plain route for the same path; the other way round the
        // case's answer would be lost.
        server().route("/tidyloom.deb", c.route);
        // Set anew for each row, so that the one second of the stalled row does not carry over to
        // the next.
        settings_.download_limits.stall = c.stall;
        const std::string error = install_error();
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // Rows with no reason to check pass here, as an empty text is found in any string.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        expect_nothing_left();
    }
    // A redirect that stays on https is followed.
    publish("1.0.13", deb_bytes("moved"), "", false, nullptr, "/moved.deb");
    server().route("/tidyloom.deb", R"({"status":302,"location":")" + server().url("/moved.deb") + R"("})");
    publish("1.0.13", deb_bytes("moved"), "", false, nullptr, "/moved.deb");
    EXPECT_EQ(install_error(), "");
    EXPECT_EQ(app_.installed().size(), 1u);
}

TEST_F(UpdateCommandsTest, ZipArchivesHoldingAPackage) {
    const std::string package = deb_bytes("zipped");
    const std::string zips = release->folder;
    // Entry names that climb out of the folder are refused by name, also when the climb is hidden:
    // dist/../../x goes down one level and up two. The last row has the right name but not the
    // magic of a package, so the content is checked again after unpacking.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* error;  // none: installs the package
    } cases[] = {
        {"package in a folder", {{"README", "r"}, {"dist/tidyloom_1.0.13_amd64.deb", package}}, nullptr},
        {"parent folder", {{"../tidyloom.deb", package}}, "the archive holds an entry outside its folder: ../tidyloom.deb"},
        {"hidden parent", {{"dist/../../x/tidyloom.deb", package}}, "the archive holds an entry outside its folder: "},
        {"absolute", {{"/tmp/tidyloom.deb", package}}, "the archive holds an entry outside its folder: /tmp/tidyloom.deb"},
        {"no package", {{"tidyloom.exe", "MZ"}}, "binary for the current target not found in the archive"},
        {"not a package inside", {{"tidyloom.deb", "#!/bin/sh\n"}}, "invalid updater binary format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = make_zip(zips + "/release.zip", c.entries);
        publish("1.0.13", bytes);
        const std::string error = install_error();
        if (c.error != nullptr) {
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
            expect_nothing_left();
            // Where "../tidyloom.deb" would land if unpacked in temp_parent itself. Unpacked one
            // folder deeper it would land in temp_parent, which expect_nothing_left has just
            // looked at.
            EXPECT_FALSE(fs::exists(home_.root() + "/tidyloom.deb"));
            EXPECT_FALSE(fs::exists("/tmp/tidyloom.deb"));
            continue;
        }
        EXPECT_EQ(error, "");
        ASSERT_EQ(app_.installed().size(), installed_before_ + 1);
        // The installer gets the package from inside the archive, not the archive that was
        // downloaded and signed.
        EXPECT_EQ(app_.installed_bytes().back(), package);
        EXPECT_TRUE(fs::is_empty(temp_parent()));
        forget_install();
    }
}

// While one install downloads (held by the server until the test lets it go), a second is
// refused at once and the first goes on.
TEST_F(UpdateCommandsTest, TwoInstallsAtOnce) {
    publish("1.0.13", deb_bytes("once"));
    const std::string gate = release->folder + "/download-gate";
    server().route("/tidyloom.deb", R"({"file":"package","gate":"download-gate"})");
    // The held download counts as stalled and uses up its total time, so both limits are raised
    // well above the time the test holds it.
    settings_.download_limits.stall = 600s;
    settings_.download_limits.total = 600s;
    auto first = std::async(std::launch::async, [&] { return install_error(); });
    // Once the server has been asked for the package, the first install is surely under way; a
    // second started earlier could win the race and become the one that installs.
    ASSERT_TRUE(wait_for_file(gate + ".asked")) << "the download never started";
    EXPECT_EQ(install_told(), "An update is already being installed.");
    // A wait of zero only asks for the state: timeout means that the first install still runs.
    EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the first install ended early";
    write_text_file(gate, "");
    EXPECT_EQ(first.get(), "");
    EXPECT_EQ(app_.installed().size(), 1u);
    EXPECT_EQ(app_.restarts().size(), 1u);
    // The folder is shared by the suite, and a gate file left in it would let a later gated
    // download through at once.
    fs::remove(gate);
    fs::remove(gate + ".asked");
}

// The real PackageKit client against the stand-in service: each way an install can end.
TEST_F(UpdateCommandsTest, PackageKitInstallsOrTheProgramGoesOn) {
    PackageKitStandIn& packagekit = *release->packagekit;
    app_.installer = [](const std::string& path) { return shell::install_with_packagekit(path); };
    const std::string package = deb_bytes("through packagekit");
    publish("1.0.13", package);

    // No PackageKit on the bus.
    packagekit.stop_service();
    std::string told = install_told();
    EXPECT_EQ(headline(told), "Updates cannot be installed here: the system's software service "
                              "(PackageKit) is not available. Tidyloom keeps running as before.");
    EXPECT_NE(detail(told).find("org.freedesktop.PackageKit"), std::string::npos) << told;
    EXPECT_TRUE(app_.restarts().empty());
    EXPECT_FALSE(core_->update.install_busy);
    EXPECT_TRUE(fs::is_empty(temp_parent()));

    packagekit.start_service();
    const struct {
        const char* answer;
        const char* headline;
        const char* detail;
    } ends[] = {
        {"refuse", "The system did not allow the installation. Tidyloom keeps running as before.",
         "Failed to obtain authentication."},
        {"cancel", "The installation was cancelled. Tidyloom keeps running as before.",
         "The task was stopped successfully"},
        {"fail", "The system could not install the update. Tidyloom keeps running as before.",
         "dpkg: error processing archive: trying to overwrite a file"},
    };
    // The failing ends come before "install", because a success adds a restart and leaves
    // install_busy set, and these checks would then fail.
    for (const auto& e : ends) {
        SCOPED_TRACE(e.answer);
        packagekit.answer(e.answer);
        told = install_told();
        EXPECT_EQ(headline(told), e.headline);
        EXPECT_EQ(detail(told), e.detail);
        EXPECT_TRUE(app_.restarts().empty());
        EXPECT_TRUE(app_.exits().empty());
        EXPECT_FALSE(core_->update.install_busy);
        EXPECT_TRUE(fs::is_empty(temp_parent()));
    }

    // Installed: the package as verified went to PackageKit, not only-trusted (it comes from
    // no repository), and only then the program restarts.
    packagekit.answer("install");
    EXPECT_EQ(install_told(), "");
    EXPECT_EQ(read_text_file(packagekit.installed_folder() + "/tidyloom_1.0.13_amd64.deb"), package);
    const std::string calls = packagekit.calls();
    // The text ends in a line break, so the search starts one character before it. For "a\nb\n" it
    // finds the break at 1 and leaves "b\n"; with a single line rfind gives npos, and npos + 1 is
    // 0, the start of the text.
    const std::string last = calls.substr(calls.rfind('\n', calls.size() - 2) + 1);
    EXPECT_EQ(last.rfind("0 " + temp_parent() + "/tidyloom-update-", 0), 0u) << calls;
    EXPECT_EQ(app_.restarts(), std::vector<std::string>{platform::own_executable().value()});
    EXPECT_TRUE(core_->update.install_busy);
}

// While PackageKit works (the password may be asked), the install waits and nothing else
// may install; the program restarts only when the service says it is done.
TEST_F(UpdateCommandsTest, TheRestartWaitsForPackageKit) {
    PackageKitStandIn& packagekit = *release->packagekit;
    packagekit.start_service();
    // Both are written on the installing thread and read on this one, hence atomic.
    std::atomic<pid_t> installing{0};
    std::atomic<bool> returned{false};
    app_.installer = [&](const std::string& path) {
        installing = ::gettid();
        platform::PackageInstallResult result = shell::install_with_packagekit(path);
        returned = true;
        return result;
    };
    publish("1.0.13", deb_bytes("held"));
    packagekit.answer("hold");
    // Must be declared before let_go. Locals are destroyed in reverse order, and the destructor of
    // a std::async future waits for its task: let_go first tells PackageKit to finish, then the
    // wait can end. The other order would hang a test that gives up.
    auto install = std::async(std::launch::async, [&] { return install_told(); });
    // A test that gives up lets PackageKit go, so that the install ends.
    struct LetGo {
        PackageKitStandIn& packagekit;
        ~LetGo() { packagekit.answer("install"); }
    } let_go{packagekit};
    // The reply to InstallFiles waits on the installing thread's main loop, which it woke.
    // Once that thread sleeps again, it has taken the reply: a client that did not wait for
    // PackageKit's end would have returned.
    ASSERT_TRUE(packagekit.caller_has_read_held_reply()) << "PackageKit was never asked";
    // Set before the client is called, so it is known by the time PackageKit's reply has been
    // read.
    const pid_t thread = installing.load();
    ASSERT_NE(thread, 0);
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    // Ends in one of two ways: the install has returned, which the check below reports, or its
    // thread sleeps in poll, which means it waits for PackageKit. The deadline catches a thread
    // that does neither.
    while (!returned && !sleeps_in_poll(thread)) {
        ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the install neither waits nor ends";
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(returned) << "the install did not wait for PackageKit";
    EXPECT_EQ(install.wait_for(0ms), std::future_status::timeout);
    EXPECT_TRUE(app_.restarts().empty());
    EXPECT_EQ(install_told(), "An update is already being installed.");
    packagekit.answer("install");
    EXPECT_EQ(install.get(), "");
    EXPECT_EQ(app_.restarts().size(), 1u);
}

TEST_F(UpdateCommandsTest, AZipDeclaringMoreThanTheCapIsRefusedBeforeExtracting) {
    // A disk with room for the archive, not for what it declares: extracting anything of
    // it would fill the disk first.
    fs::remove_all(temp_parent());
    fs::create_directories(temp_parent());
    // Mounting needs rights that an ordinary test run may lack; the test is skipped then, not
    // failed.
    if (::mount("tmpfs", temp_parent().c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    struct Unmount {
        std::string path;
        // Runs at the end of the test body, before the fixture is torn down, and on an early
        // return as well. MNT_DETACH takes the mount away even while something still uses it.
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{temp_parent()};
    const std::string zip = make_zip(release->folder + "/big.zip",
                                     {{"tidyloom.deb", deb_bytes(std::string(2 << 20, '\0'))}});
    // Two mebibytes of zeros shrink to less than 64 KiB, so the archive passes the download limit
    // and fits on the 256 KiB disk; only the size it declares for its entry is too large.
    ASSERT_LT(zip.size(), 64u * 1024);
    publish("1.0.13", zip);
    const std::string told = install_told();
    EXPECT_EQ(headline(told), "The update server refused the request or sent something unusable. Try again later.");
    // The message names the package in the archive: a refused download would speak of the answer's
    // size, and an extraction that had begun would have met the full disk.
    EXPECT_EQ(detail(told), "the package in the archive is larger than the limit of 1048576 bytes");
    expect_nothing_left();
}

}  // namespace
}  // namespace tidyloom::testing
